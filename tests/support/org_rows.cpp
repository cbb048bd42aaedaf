/*
 * Puts OTZKPN nodes in through one INSERT with named parameters; insertOrgNode runs in the
 * caller's transaction, addOrgNode in one of its own that it commits.
 */
#include "tests/support/org_rows.h"

namespace qztest {
namespace {

constexpr const char* kInsertOrgNode =
    "insert into OTZKPN (KP, OWNER, TN, DEPTUP, SNAME, FNAME) values (:KP, :OWNER, :TN, :DEPTUP, :SNAME, :FNAME)";

}  // namespace

void insertOrgNode(db::Transaction& tx, const OrgNode& n) {
  tx.attachment()
      .prepare(kInsertOrgNode)
      .setAll({{"KP", n.kp},
               {"OWNER", n.owner},
               {"TN", n.tn},
               {"DEPTUP", n.deptup},
               {"SNAME", n.sname},
               {"FNAME", n.fname}})
      .execute(tx);
}

void addOrgNode(db::Attachment& att, const OrgNode& node) {
  db::Transaction tx(att);
  insertOrgNode(tx, node);
  tx.commit();
}

}  // namespace qztest
