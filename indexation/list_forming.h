#pragma once
// Building the working list of an indexation document: the header checks, the automatic forming
// over the department tree, and one employee's row for a manual add.
//
// The payroll record in force at the indexation date D is the account's latest ZPLS record with
// FD <= D, everywhere in the indexation.
#include <optional>
#include <string>
#include <vector>

#include "db/value.h"
#include "indexation/index_header.h"
#include "indexation/index_row.h"
#include "indexation/tariff_table.h"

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

}  // namespace qz::indexation
