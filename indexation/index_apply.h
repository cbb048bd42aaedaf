#pragma once
// Applying a saved indexation document: new staffing versions, the employees' links, surcharges for
// closed months, the payroll accounts' dated records, the hand-over rows for the personnel database,
// the document's rows and its processed mark, all in one transaction of the payroll connection.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/unit_of_work.h"
#include "db/value.h"
#include "indexation/index_header.h"
#include "indexation/index_row.h"
#include "indexation/row_control.h"
#include "payroll/index_stage.h"

namespace db {
class Attachment;
class Transaction;
}  // namespace db

namespace qz {
class Connection;
}

namespace qz::indexation {

struct ApplyOptions {
  db::Date actualDate;      // the host's date of account
  bool surcharges = false;  // the clerk agreed to surcharges for closed months
};

// Rows written, by table.
struct ApplyCounts {
  bool arrangement = false;  // the variant on the staffing arrangement wrote the staffing side
  int64_t staffing = 0;      // OTZHTR, inserted or changed
  int64_t links = 0;         // OTZKPHT
  int64_t surcharges = 0;    // ZPINDOZ
  int64_t accounts = 0;      // ZPLS
  int64_t details = 0;       // ZPLSDT
  int64_t handOver = 0;      // OTIZKDR
  int64_t documentRows = 0;  // OTIZTRSS
  int64_t versions = 0;      // KDHTRO, inserted or changed
  int64_t orderLines = 0;    // KDSDJS
  int64_t orders = 0;        // KDSDJZ
  int64_t movements = 0;     // KDT2IIIDVG
  int64_t allowances = 0;    // OTZNAD carried to new versions
  int applied = 0;           // list rows applied
  int stopped = 0;           // rows the control inside the apply put into an error state
  int64_t total() const {
    return staffing + links + surcharges + accounts + details + handOver + documentRows + versions + orderLines +
           orders + movements + allowances;
  }
};

// What a variant of the list changes in the staffing data, when it is not the staffing table
// (OTZHTR): how the control finds the rows' versions, and how the apply writes their new ones. Runs
// in the caller's transaction, set-wise: every statement is for all rows at once. Each row of the
// list stands for a line of its own, so that the rows' writes do not touch each other's lines.
class StaffingSide {
 public:
  virtual ~StaffingSide() = default;
  // Once, inside the apply's transaction, before the first row.
  virtual void begin(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, ApplyCounts& counts) {}
  // The versions at the indexation date of the rows of `rows` staged for the control with STAFF
  // (IXCHECK), by their place I in `rows`; a row missing has none. What write() needs is kept by place.
  virtual std::unordered_map<int32_t, VersionFound> find(db::Attachment& att, db::Transaction& tx,
                                                         const IndexDocHeader& header,
                                                         const std::vector<IndexListRow>& rows) = 0;
  // What the last find() kept of the row at place `i`, into its staged row.
  virtual void describe(int32_t i, payroll::AppliedRow& staged) = 0;
  // The new versions of every applied row with the staffing mark, staged in IXAPPLY (every round).
  virtual void write(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, ApplyCounts& counts) = 0;
};

// Applies the stored document `header` (UND set, not processed) with the working list `rows`, in
// key order. Each row is controlled again inside the transaction: a row that can no longer be
// applied gets its error state and is skipped. The rows are staged (payroll/index_stage.h) and
// applied in rounds of a few thousand, every table read and written by one statement per round; an
// account or a place met again within a round waits for the next one, after the rows before it, as
// if row by row. A row with the staffing mark gets its new version at
// the indexation date D: the version in force dated D is changed in place; one dated earlier is
// closed (ARH 11) and copied to D; one dated later gets a copy at D (ARH 12; a version dated D
// keeps its other columns) and is itself rewritten with the new rate. A new version keeps its
// staffing unit KDHT. An employee row with the payroll mark gets the dated ZPLS and ZPLSDT records
// at D (the rate to TAR for pay system 2, otherwise to OKL), and its later records up to the
// actuality month the new rate too; with `surcharges`, a surcharge for closed months when its
// payroll month lies before the actuality month and 0 < SOKL < NOKL. Applied rows with the payroll
// mark are handed over in OTIZKDR. Then every row's state and marks are stored with the
// document, marked processed.
// Refused with nothing written: a document processed already or gone, one stored otherwise than
// `header.stamp` says, what saveDocument refuses (dates, codes), a payroll record in force that
// another user holds (each employee row's ZPLS and ZPLSDT records in force are held before its
// control reads them).
// On success `header` is marked processed (its stamp that of what is stored) and `rows` hold the
// states written; on any failure a qz::Failure with the step's Russian message (a database error
// elsewhere under "Ошибка сохранения документа."), and nothing is written.
// `changing` is called for each row as its round is controlled, `handingOver` for each row handed
// over as the hand-over is staged.
// `side`: the staffing data of another variant, written instead of OTZHTR and OTZKPHT (no
// surcharges then).
ApplyCounts applyDocument(Connection& payroll, IndexDocHeader& header, std::vector<IndexListRow>& rows,
                          const ApplyOptions& options, const Progress& changing = {}, const Progress& handingOver = {},
                          StaffingSide* side = nullptr);

// The surcharge for closed months that an apply with surcharges forms for the applied row `row` of
// an indexation dated `date`, from what its control found: its coefficient KOF (1 - SOKL / NOKL), or
// nothing when none is due (no old rate, no raise, or no payroll month of the account from D's month
// before the actuality month).
std::optional<double> closedMonthsSurcharge(const IndexListRow& row, const ControlFinding& finding, db::Date date,
                                            db::Date actualDate);
// Why the apply of document `und` is refused at the row's surcharge, its account having one in the
// actuality month already (`surcharged`: payroll::surchargedAccounts of that month): the Russian
// message; nothing when it has none.
std::optional<std::string> surchargeRefusal(db::Attachment& att, db::Transaction& tx, const IndexListRow& row,
                                            int32_t und, const std::unordered_set<int32_t>& surcharged);

// The apply's heading: a failure that is not a step's own is shown under it.
inline constexpr char kApplyFailed[] = "Ошибка сохранения документа.";
// Runs an apply (this module's or a variant's); whatever stops it other than a Failure becomes one
// under kApplyFailed.
template <class Work>
auto underApplyHeading(Work&& work) {
  try {
    return work();
  } catch (const Failure&) { throw; } catch (const std::exception& e) {
    throw Failure(kApplyFailed, {}, failureText(e));
  }
}

// The Russian summary of an apply for the clerk: rows applied and stopped, rows written per table.
std::string applySummary(const ApplyCounts& counts);

}  // namespace qz::indexation
