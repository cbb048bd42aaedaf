#pragma once
// Building the working list of an indexation document: the header checks, the automatic forming
// over the department tree, one employee's row for a manual add, and the control pass that finds
// the records a row would change.
//
// The payroll record in force at the indexation date D is the account's latest ZPLS record with
// FD <= D, everywhere in the indexation.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/value.h"
#include "indexation/index_header.h"
#include "indexation/index_row.h"
#include "indexation/tariff_table.h"
#include "staffing/position_record.h"

namespace db {
class Attachment;
class Transaction;
}  // namespace db

namespace qz::indexation {

// The messages of the failing header checks, in their order (empty: the list may be formed):
// "Не задана дата индексации" (no valid indexation date), "Дата индексации больше даты
// актуальности" ((year, month) of FD later than that of the actuality date), "Дата индексации
// уволенных больше даты актуальности" (the same for FDU when set), "Не выбрано подразделение",
// "Не выбрана тарифная сетка", "Не выбрана категория", "Не выбрана система оплаты".
std::vector<std::string> headerChecks(const IndexDocHeader& header, db::Date actualDate);

// Shown while rows are added or controlled: the row's names.
using Progress = std::function<void(const IndexListRow& row)>;

// What forming needs besides the database: the tariff table of the header's grid, the activity
// groups and the departments' default kinds.
struct FormingBooks {
  TariffTable table;
  ActivityGroups groups;
  DepartmentActivities departments;
  static FormingBooks read(db::Attachment& att, db::Transaction& tx, int32_t nn);
};

struct FormedList {
  std::vector<IndexListRow> rows;     // employees, then positions; no department headings
  std::vector<std::string> problems;  // Russian lines for rows that could not be listed
};

// The automatic list of the document's department tree (the department and three levels below):
// one row per employee whose staffing place or payroll account is in a listed category and pay
// system, and one row per vacant staffing row (ARH 0, KP 0, OKL not 0, SVHT 0); a vacant row with
// STV 0 is kept as a position heading (state 0) only when its position has occupied rows. A fixed
// number of selects, whatever the size of the tree.
FormedList formList(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, const FormingBooks& books,
                    const Progress& progress = {});

// One employee's row, as the automatic forming builds it; `manual`: an employee the staffing
// table does not know gets state 30 instead of 20. Nothing when the employee has no payroll
// account in force at the date, is outside the listed categories and pay systems, or was
// dismissed before the boundary.
std::optional<IndexListRow> employeeRow(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                                        const FormingBooks& books, int32_t kp, bool manual);

// Whether `kp` lies in the tree of `dept` (the department itself and three levels below).
bool inDepartmentTree(db::Attachment& att, db::Transaction& tx, int32_t dept, int32_t kp);

// What the control found for one row: the staffing version in force (first ARH 0 version of the
// place in key order; the employee's own for an employee row), the payroll record in force.
struct ControlFinding {
  bool found = false;  // false: the row has nothing to change
  std::optional<staffing::Position> version;
  std::optional<staffing::PositionKey> versionKey;  // with OWNER in full
  std::optional<db::Date> payrollDate;              // FD of the payroll record in force
};
// The control of one row in check mode: a row with the staffing mark needs its version in force;
// an employee row with the payroll mark its payroll record in force. A row without marks has
// nothing to change.
ControlFinding controlRow(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                          const IndexListRow& row);

// The control pass over the list: a row the control finds nothing for, in state 0 or with a mark
// set, loses both marks and turns 16 when it was 0; a marked row without a new rate above zero loses
// its marks and turns 18 when it was 0 or 100. Returns the number of rows changed.
int controlPass(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, std::vector<IndexListRow>& rows,
                const Progress& progress = {});

}  // namespace qz::indexation
