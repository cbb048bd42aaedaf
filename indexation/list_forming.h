#pragma once
// Building the working list of an indexation document: the header checks, the automatic forming
// over the department tree, and one employee's row for a manual add.
//
// The payroll record in force at the indexation date D is the account's latest ZPLS record with
// FD <= D, everywhere in the indexation.
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
// "Не задана дата индексации" (none, or the empty mark 01.01.1900), "Дата индексации вне допустимых
// дат 02.01.1900–31.12.2037", "Дата индексации больше даты актуальности" ((year, month) of FD later than that of the
// actuality date), "Дата индексации уволенных больше даты актуальности" (the same for FDU when set), "Не выбрано
// подразделение", "Не выбрана тарифная сетка", "Не выбрана категория", "Не выбрана система оплаты".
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
// one row per employee whose staffing place (in his own department; elsewhere it is state 20) or
// payroll account is in a listed category and pay system, and one row per vacant staffing row
// (ARH 0, KP 0, OKL not 0, SVHT 0); a vacant row with STV 0 is kept as a position heading (state 0)
// only when its position has occupied rows. A fixed number of selects, whatever the size of the tree.
FormedList formList(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, const FormingBooks& books,
                    const Progress& progress = {});

// One employee's row, as the automatic forming builds it (his place is his own department's only);
// `manual`: an employee the staffing table does not know gets state 30 instead of 20. Nothing when
// the employee has no payroll account in force at the date, is outside the listed categories and
// pay systems, or was dismissed before the boundary.
std::optional<IndexListRow> employeeRow(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                                        const FormingBooks& books, int32_t kp, bool manual);

// Whether `kp` is an employee (a node of OTZKPN with a personnel number), not a department.
bool isEmployee(db::Attachment& att, db::Transaction& tx, int32_t kp);

// Whether `kp` lies in the tree of `dept` (the department itself and three levels below).
bool inDepartmentTree(db::Attachment& att, db::Transaction& tx, int32_t dept, int32_t kp);

// ---- What both list variants build their rows from ------------------------------------------

// The order kinds whose unprocessed orders from the indexation date on stop an employee (state 17):
// transfers for the staffing table, kind 8 for the arrangement.
inline constexpr int32_t kTransferOrders = 3;
inline constexpr int32_t kArrangementOrders = 8;

struct TreeNode {
  int32_t kp = 0;
  int32_t owner = 0;
  int32_t tn = 0;
  std::string name;
  int32_t ur = 0;  // depth below the document's department
};
struct TreeDepartment {
  std::string name;
  int32_t ur = 0;
};
// The document's department and three levels below it, with the employees directly in them, as
// the tree is shown (by level, then by name).
struct DepartmentTree {
  std::unordered_map<int32_t, TreeDepartment> departments;
  std::vector<TreeNode> employees;
};
DepartmentTree readDepartmentTree(db::Attachment& att, db::Transaction& tx, int32_t kpd);

// The staffing data of a row: a place version of the staffing table or a line of the arrangement.
struct StaffLine {
  int32_t owner = 0, pr = 0, nkd = 0, ns = 0, z = 0;
  db::Date fd;
  int32_t kd = 0, kat = 0;
  double stv = 0, okl = 0;
  int32_t vd = 0, rz = 0, kp = 0, nn = 0, opl = 0;
  bool supernumerary = false;
  int32_t stateAtDate = 0;  // 24 or 25 when the place cannot be indexed at the date (placeStateAtDate)
};

// The payroll account record an employee row is built from: the one in force at the date, or else
// the first one after it (an employee hired later).
struct PayrollAccount {
  db::Date fd;
  int32_t dol = 0, kat = 0, opl = 0, tn = 0;
  double okl = 0, tar = 0;
  double rate() const;
};

// What the employee row is built from, read in bulk for a tree or for one employee.
struct EmployeeFacts {
  TreeNode node;
  std::string deptName;
  const StaffLine* staff = nullptr;  // the employee's staffing data, if any
  bool placedElsewhere = false;      // without staffing data: his places lie outside his department
  std::optional<PayrollAccount> account;
  bool orderAfter = false;  // an unprocessed order from the date on
  std::optional<db::Date> dismissed;
};

// The employees' accounts, dismissals and ordered employees of the tree of `kpd`, in bulk.
struct TreeFacts {
  std::unordered_map<int32_t, PayrollAccount> accounts;
  std::unordered_map<int32_t, db::Date> dismissals;
  std::unordered_set<int32_t> ordered;
  std::unordered_map<int32_t, std::string> jobs;  // ZPKD names by code
  static TreeFacts read(db::Attachment& att, db::Transaction& tx, int32_t kpd, db::Date date, int32_t orderKind);
  // The facts of one node of the tree (without its staffing data).
  EmployeeFacts of(const TreeNode& node, const DepartmentTree& tree) const;
  std::string jobName(int32_t kd) const;
};

// The facts of one employee (without staffing data), wherever he is; nothing when `kp` is no
// employee. `tree`: the document's tree, for his department's name and depth.
std::optional<EmployeeFacts> readEmployeeFacts(db::Attachment& att, db::Transaction& tx, const DepartmentTree& tree,
                                               int32_t kp, db::Date date, int32_t orderKind);
// The name of position code `kd`; empty when the code book has none.
std::string jobName(db::Attachment& att, db::Transaction& tx, int32_t kd);

// Whether the employee's dismissal counts (it is not followed by a rehire) and lies up to the
// boundary (or there is none): nothing is left to change.
bool dismissedByBoundary(const EmployeeFacts& f, const IndexDocHeader& header);

// The employee's row without the position name; nothing when the employee has no account, is
// dismissed by the boundary, or is outside the listed categories and pay systems. Without staffing
// data the row is built from the account (state 20, or 30 when `manual` and the staffing table
// does not know him elsewhere either). A dismissal after the boundary (220) does not hide 14 or 15;
// the rate states and marks are settleRateState's.
std::optional<IndexListRow> buildEmployee(const EmployeeFacts& f, const IndexDocHeader& header,
                                          const FormingBooks& books, bool manual);
// A position row without its name, with its new rate, state and marks; nothing when it is outside
// the listed categories and pay systems, or has no rates and `occupied` is false.
std::optional<IndexListRow> buildPosition(const StaffLine& s, const TreeDepartment& dept, const IndexDocHeader& header,
                                          const FormingBooks& books, bool occupied);

}  // namespace qz::indexation
