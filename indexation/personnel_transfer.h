#pragma once
// The new rates of a processed indexation document carried into the personnel database from its
// hand-over rows (OTIZKDR): the staffing unit (KDRHTR) and the assignment (KDRT2DVG) of each person.
// Runs after the payroll database has committed the apply, in one transaction of the personnel
// connection, and can be run again for the same document.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace db {
class Attachment;
}

namespace qz {
class Connection;
}

namespace qz::indexation {

struct TransferReport {
  int changed = 0;    // people whose rate was written
  int unchanged = 0;  // people who already had the new rate
  // One Russian line per hand-over row that reached nobody: no person for the employee, no
  // assignment, or an assignment without a staffing unit.
  std::vector<std::string> missed;
};

// Transfers the hand-over rows of document `und` (which must be processed). Shows each row's
// personnel number through `progress`. A transfer that fails is rolled back, nothing of it is in the
// personnel database: a qz::Failure with the Russian message.
TransferReport transferToPersonnel(db::Attachment& payroll, Connection& personnel, int32_t und,
                                   const std::function<void(int32_t tn)>& progress = {});

// The Russian summary of a transfer for the clerk.
std::string transferSummary(const TransferReport& report);

}  // namespace qz::indexation
