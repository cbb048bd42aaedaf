#pragma once
// Nodes of the organisation (OTZKPN) as tests and benchmarks put them in, through one statement:
// departments (TN 0) and employees (a tab number) under their owner.
#include <string>

#include "db/database.h"

namespace qztest {

// One OTZKPN row. FNAME and DEPTUP stay NULL unless given, as when an INSERT leaves them out.
struct OrgNode {
  int kp = 0;
  int owner = 0;
  int tn = 0;  // 0: a department
  std::string sname;
  db::Value fname{}, deptup{};
};

// Inserts the node in the caller's transaction.
void insertOrgNode(db::Transaction& tx, const OrgNode& node);
// Inserts the node in a transaction of its own, committed.
void addOrgNode(db::Attachment& att, const OrgNode& node);

// A department under its owner (0: at the top).
inline void addDepartment(db::Attachment& att, int kp, int owner, const std::string& name) {
  addOrgNode(att, {.kp = kp, .owner = owner, .sname = name});
}
// An employee of a department, by tab number and short name.
inline void addEmployee(db::Attachment& att, int kp, int owner, int tn, const std::string& shortName) {
  addOrgNode(att, {.kp = kp, .owner = owner, .tn = tn, .sname = shortName});
}

}  // namespace qztest
