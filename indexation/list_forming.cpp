/*
 * Builds the rows of an indexation list from the database: employees of the document's department
 * tree, with their payroll account and staffing place, and vacant positions of the staffing table.
 * formList reads the tree, every staffing version of its places (to find each place's state at the
 * indexation date), and the tree's accounts, dismissals and transfer orders. It builds employee
 * rows first and position rows second, through a Collector that sends misfitting and duplicate
 * rows to the problems. employeeRow does the same for one employee added by hand. headerChecks
 * validates the document header on its own.
 */
#include "indexation/list_forming.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "db/database.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"
#include "payroll/payroll_account.h"

namespace qz::indexation {

namespace {

// The document's department and its departments down to three levels below it, with their depth.
const std::string kTree = payroll::kDepartmentTree;

// Departments (EMP 0) and the employees directly in them (EMP 1).
const std::string kSelectTreeNodes =
    kTree +
    "select 0 as EMP, D.KP, D.KP as OWNER, 0 as TN, D.SNAME, D.UR from D "
    "union all "
    "select 1, e.KP, e.OWNER, e.TN, e.SNAME, D.UR from D join OTZKPN e on e.OWNER = D.KP and e.TN > 0";
// Departments only, without their employees, for the single-employee path in employeeRow.
const std::string kSelectTreeDepartments = kTree + "select D.KP, D.SNAME, D.UR from D";

// The column order here must match the indexes 0–15 that staffRowOf reads.
const std::string kStaffColumns =
    "h.OWNER, h.PR, h.NKD, h.NS, h.Z, h.FD, h.KD, h.KAT, h.STV, h.OKL, h.VD, h.RZ, h.KP, h.NN, h.OPL, h.SVHT ";
const std::string kStaffOrder = "order by h.OWNER, h.PR, h.NKD, h.NS, h.Z, h.FD";
// Every version of the tree's places, archived ones too (ARH last): the places' state at the date.
const std::string kSelectTreeStaffing = kTree + "select " + kStaffColumns +
                                        ", h.ARH, coalesce(h.ARH, 0) from D join OTZHTR h on h.OWNER = D.KP " +
                                        kStaffOrder;
// Only versions in force (ARH 0), for one employee's places.
const std::string kSelectEmployeeStaffing =
    "select " + kStaffColumns + "from OTZHTR h where h.KP = :KP and h.ARH = 0 " + kStaffOrder;

constexpr char kSelectJobNames[] = "select D, N from ZPKD";
constexpr char kSelectJobName[] = "select D, N from ZPKD where D = :D";
constexpr char kSelectNode[] = "select KP, OWNER, TN, SNAME from OTZKPN where KP = :KP";

constexpr int32_t kTariffPay = 2;
constexpr int kLevelsBelow = 3;

int32_t intOf(const db::Value& v) {
  return static_cast<int32_t>(v.toInt());
}

StaffLine staffRowOf(const db::Cursor& c) {
  StaffLine s;
  s.owner = intOf(c[0]);
  s.pr = intOf(c[1]);
  s.nkd = intOf(c[2]);
  s.ns = intOf(c[3]);
  s.z = intOf(c[4]);
  s.fd = c[5].toDate();
  s.kd = intOf(c[6]);
  s.kat = intOf(c[7]);
  s.stv = c[8].toDouble();
  s.okl = c[9].toDouble();
  s.vd = intOf(c[10]);
  s.rz = intOf(c[11]);
  s.kp = intOf(c[12]);
  s.nn = intOf(c[13]);
  s.opl = intOf(c[14]);
  s.supernumerary = intOf(c[15]) != 0;
  return s;
}

PayrollAccount accountOf(const payroll::DatedRecord& r) {
  PayrollAccount a;
  a.fd = r.fd;
  a.dol = r.dol;
  a.kat = r.kat;
  a.okl = r.okl;
  a.tar = r.tar;
  a.opl = r.opl;
  a.tn = r.tn;
  return a;
}

// kat 1..kCategoryCount maps to header.kat[kat - 1]. A kat of 0, a negative kat or one above the
// count is never selected.
bool categorySelected(const IndexDocHeader& header, int32_t kat) {
  return kat >= 1 && kat <= static_cast<int32_t>(kCategoryCount) && header.kat[static_cast<std::size_t>(kat - 1)];
}
// OPL 2 selects the tariff flag; any other value, 0 included, selects the salary flag.
bool paySystemSelected(const IndexDocHeader& header, int32_t opl) {
  return header.opl[opl == kTariffPay ? kPayTariff : kPaySalary] != 0;
}

// A dismissal before the account in force was followed by a new hire: it no longer counts.
std::optional<db::Date> countedDismissal(const EmployeeFacts& f) {
  // Without an account, or when the dismissal precedes the account's date, no dismissal counts.
  return f.dismissed && f.account && *f.dismissed >= f.account->fd ? f.dismissed : std::nullopt;
}

// The listed rows with their identities; rows that cannot be listed go to the problems.
class Collector {
 public:
  Collector(FormedList& out, const Progress& progress) : out_(out), progress_(progress) {}
  // The misfit check uses the staffing layout. seen_ rejects a repeat of the same six codes.
  // Progress is reported only for rows actually kept.
  void add(IndexListRow row) {
    if (const std::string misfit = recordMisfit(row); !misfit.empty()) {
      out_.problems.push_back(misfit + ": " + row.names());
      return;
    }
    if (!seen_.insert({row.owner, row.pr, row.nkd, row.ns, row.kp, row.kd}).second) {
      out_.problems.push_back("Строка уже есть в списке: " + row.names());
      return;
    }
    out_.rows.push_back(std::move(row));
    if (progress_) progress_(out_.rows.back());
  }

 private:
  FormedList& out_;
  // Held by reference: the Collector must not outlive the caller's Progress.
  const Progress& progress_;
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>> seen_;  // sameKey
};

using PositionId = std::tuple<int32_t, int32_t, int32_t>;        // OWNER, PR, NKD
using PlaceId = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // OWNER, PR, NKD, NS

PlaceVersion placeVersionOf(const StaffLine& s, int32_t arh) {
  return {s.z, s.fd, arh, s.kp, s.okl};
}

}  // namespace

// A tariff account (OPL 2) pays by TAR, any other by OKL.
double PayrollAccount::rate() const {
  return opl == kTariffPay ? tar : okl;
}

// Without a dismissal boundary date every counted dismissal applies; with one, only dismissals on
// or before it apply.
bool dismissedByBoundary(const EmployeeFacts& f, const IndexDocHeader& header) {
  const auto dismissed = countedDismissal(f);
  return dismissed && (!header.fdu || *dismissed <= *header.fdu);
}

// Returns no row without an account, when dismissed up to the boundary, or when the category or
// pay system is not selected. Category and pay system come from the staffing place if there is
// one, else from the account.
std::optional<IndexListRow> buildEmployee(const EmployeeFacts& f, const IndexDocHeader& header,
                                          const FormingBooks& books, bool manual) {
  if (!f.account) return std::nullopt;
  const PayrollAccount& p = *f.account;
  // Dismissed up to the boundary: nothing left to change.
  if (dismissedByBoundary(f, header)) return std::nullopt;
  const std::optional<db::Date> dismissed = countedDismissal(f);
  const StaffLine* s = f.staff;
  if (!categorySelected(header, s ? s->kat : p.kat) || !paySystemSelected(header, s ? s->opl : p.opl)) {
    return std::nullopt;
  }

  IndexListRow row;
  row.kp = f.node.kp;
  row.tn = f.node.tn != 0 ? f.node.tn : p.tn;
  row.ur = f.node.ur;
  row.deptName = f.deptName;
  row.employeeName = f.node.name;
  if (s) {
    row.owner = s->owner;
    row.pr = s->pr;
    row.nkd = s->nkd;
    row.ns = s->ns;
    row.nn = s->nn;
    row.kd = s->kd;
    row.vd = s->vd;
    row.rz = s->rz;
    row.opl = s->opl;
    row.stv = s->stv;
    row.sokl = s->okl;
    // Precedence among states: a place without salary, without rates or supernumerary comes first.
    // A job code or rate that differs from the account by more than 0.005 comes next.
    if (s->okl == 0 || s->stv == 0 || s->supernumerary) {
      row.kerr = stNoSalaryOrRates;
    } else if (p.dol != s->kd || std::abs(p.rate() - s->okl) > 0.005) {
      row.kerr = stPayrollMismatch;
    }
    computeNewRate(row, header, books.table, books.groups, books.departments);
    // The place's state at the date is used only when neither the checks above nor computeNewRate
    // set a state.
    if (row.kerr == stOk) row.kerr = s->stateAtDate;
  } else {
    row.owner = f.node.owner;
    // Without a place, a row chosen by hand gets its own state unless the employee holds a place
    // in another department; otherwise it is marked as coming from the payroll.
    row.kerr = manual && !f.placedElsewhere ? stAddedByChoice : stFromPayroll;
    row.sokl = p.rate();
    row.kd = p.dol;
    row.opl = p.opl;
  }
  // The overrides run in order: a hire after the indexation date, then a transfer order, which
  // beats everything. A dismissal after the boundary replaces any state but the two
  // staffing-mismatch ones.
  if (p.fd > indexationDate(header)) row.kerr = stHiredLater;
  if (f.orderAfter) {
    row.kerr = stTransferOrder;
  } else if (dismissed && row.kerr != stNoSalaryOrRates && row.kerr != stPayrollMismatch) {
    // His payroll would still be written: a staffing row that disagrees with it stays in sight.
    row.kerr = stDismissedAfterBoundary;
  }
  settleRateState(row);
  return row;
}

// Returns no row when the category or pay system is not selected, or when the position has no
// rates and none of its places is occupied.
std::optional<IndexListRow> buildPosition(const StaffLine& s, const TreeDepartment& dept, const IndexDocHeader& header,
                                          const FormingBooks& books, bool occupied) {
  if (!categorySelected(header, s.kat) || !paySystemSelected(header, s.opl)) return std::nullopt;
  if (s.stv == 0 && !occupied) return std::nullopt;
  IndexListRow row;
  row.owner = s.owner;
  row.pr = s.pr;
  row.nn = s.nn;
  row.nkd = s.nkd;
  row.ns = s.ns;
  row.sokl = s.okl;
  row.stv = s.stv;
  row.opl = s.opl;
  row.rz = s.rz;
  row.kd = s.kd;
  row.vd = s.vd;
  row.ur = dept.ur;
  row.deptName = dept.name;
  computeNewRate(row, header, books.table, books.groups, books.departments);
  if (row.kerr == stOk) row.kerr = s.stateAtDate;
  settleRateState(row);
  return row;
}

// Column 0 tells departments (0) from employees. Employees are sorted by depth, name and KP, so
// their list order does not depend on the query's order.
DepartmentTree readDepartmentTree(db::Attachment& att, db::Transaction& tx, int32_t kpd) {
  DepartmentTree tree;
  auto& st = att.prepare(kSelectTreeNodes);
  st.setAll({{"KPD", kpd}});
  for (auto c = st.open(tx); c.next();) {
    if (c[0].toInt() == 0) {
      tree.departments[intOf(c[1])] = {c[4].toText(), intOf(c[5])};
    } else {
      tree.employees.push_back({intOf(c[1]), intOf(c[2]), intOf(c[3]), c[4].toText(), intOf(c[5])});
    }
  }
  std::sort(tree.employees.begin(), tree.employees.end(), [](const TreeNode& a, const TreeNode& b) {
    return std::tie(a.ur, a.name, a.kp) < std::tie(b.ur, b.name, b.kp);
  });
  return tree;
}

// Reads, for the whole tree at once, the accounts in force at the date, all dismissals, the
// accounts with orders of orderKind from the date, and every job name.
TreeFacts TreeFacts::read(db::Attachment& att, db::Transaction& tx, int32_t kpd, db::Date date, int32_t orderKind) {
  TreeFacts f;
  {
    for (const auto& [kp, record] : payroll::treeAccountsAtDate(att, tx, kpd, date)) f.accounts[kp] = accountOf(record);
    f.dismissals = payroll::treeDismissals(att, tx, kpd);
  }
  f.ordered = payroll::accountsOrderedFrom(att, tx, date, orderKind);
  for (auto c = att.prepare(kSelectJobNames).open(tx); c.next();) f.jobs[intOf(c[0])] = c[1].toText();
  return f;
}

// Looks up one node's facts; any fact that is missing stays empty, for example no account.
EmployeeFacts TreeFacts::of(const TreeNode& node, const DepartmentTree& tree) const {
  EmployeeFacts f;
  f.node = node;
  if (const auto it = tree.departments.find(node.owner); it != tree.departments.end()) f.deptName = it->second.name;
  if (const auto it = accounts.find(node.kp); it != accounts.end()) f.account = it->second;
  f.orderAfter = ordered.count(node.kp) != 0;
  if (const auto it = dismissals.find(node.kp); it != dismissals.end()) f.dismissed = it->second;
  return f;
}

std::string TreeFacts::jobName(int32_t kd) const {
  const auto it = jobs.find(kd);
  return it == jobs.end() ? std::string() : it->second;
}

// Returns nothing when the node is missing or its TN is not positive. A department inside the tree
// gives its name and depth; one outside it gives only its name, and the depth stays 0.
std::optional<EmployeeFacts> readEmployeeFacts(db::Attachment& att, db::Transaction& tx, const DepartmentTree& tree,
                                               int32_t kp, db::Date date, int32_t orderKind) {
  auto& nodeSt = att.prepare(kSelectNode);
  const auto nodeRow = nodeSt.setAll({{"KP", kp}}).fetchOne(tx);
  if (!nodeRow || (*nodeRow)[2].toInt() <= 0) return std::nullopt;
  EmployeeFacts f;
  f.node = {kp, intOf((*nodeRow)[1]), intOf((*nodeRow)[2]), (*nodeRow)[3].toText(), 0};
  if (const auto dept = tree.departments.find(f.node.owner); dept != tree.departments.end()) {
    f.deptName = dept->second.name;
    f.node.ur = dept->second.ur;
  } else if (const auto owner = nodeSt.setAll({{"KP", f.node.owner}}).fetchOne(tx)) {
    f.deptName = (*owner)[3].toText();  // outside the document's tree
  }
  const auto accounts = payroll::accountsAtDate(att, tx, {kp}, date);
  if (const auto it = accounts.find(kp); it != accounts.end()) f.account = accountOf(it->second);
  f.orderAfter = payroll::orderedFrom(att, tx, kp, date, orderKind);
  const auto dismissed = payroll::dismissals(att, tx, {kp});
  if (const auto it = dismissed.find(kp); it != dismissed.end()) f.dismissed = it->second;
  return f;
}

std::string jobName(db::Attachment& att, db::Transaction& tx, int32_t kd) {
  const auto job = att.prepare(kSelectJobName).setAll({{"D", kd}}).fetchOne(tx);
  return job ? (*job)[1].toText() : std::string();
}

// Compares whole months (y·12 + m), so a date later in the same month as the actual date passes;
// 15.03 against an actual date of 01.03 is accepted. Every failure is collected, not just the
// first.
std::vector<std::string> headerChecks(const IndexDocHeader& header, db::Date actualDate) {
  const auto month = [](db::Date d) {
    int y, m, day;
    d.toYmd(y, m, day);
    return y * 12 + m;
  };
  std::vector<std::string> failed;
  if (!header.fd || isEmptyDateMark(*header.fd)) {
    failed.emplace_back("Не задана дата индексации");
  } else if (!isDocumentDate(*header.fd)) {
    failed.emplace_back("Дата индексации вне допустимых дат 02.01.1900–31.12.2037");
  } else if (month(*header.fd) > month(actualDate)) {
    failed.emplace_back("Дата индексации больше даты актуальности");
  }
  if (header.fdu && month(*header.fdu) > month(actualDate)) {
    failed.emplace_back("Дата индексации уволенных больше даты актуальности");
  }
  if (header.kpd == 0) failed.emplace_back("Не выбрано подразделение");
  if (header.nn == 0) failed.emplace_back("Не выбрана тарифная сетка");
  if (std::none_of(header.kat.begin(), header.kat.end(), [](uint8_t f) { return f != 0; })) {
    failed.emplace_back("Не выбрана категория");
  }
  if (std::none_of(header.opl.begin(), header.opl.end(), [](uint8_t f) { return f != 0; })) {
    failed.emplace_back("Не выбрана система оплаты");
  }
  return failed;
}

FormingBooks FormingBooks::read(db::Attachment& att, db::Transaction& tx, int32_t nn) {
  return {TariffTable::read(att, tx, nn), ActivityGroups::read(att, tx), readDepartmentActivities(att, tx)};
}

FormedList formList(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, const FormingBooks& books,
                    const Progress& progress) {
  const db::Date date = indexationDate(header);
  const DepartmentTree tree = readDepartmentTree(att, tx, header.kpd);

  std::vector<StaffLine> staffing;  // the versions in force (ARH 0)
  std::map<PlaceId, std::vector<PlaceVersion>> history;
  {
    auto& st = att.prepare(kSelectTreeStaffing);
    st.setAll({{"KPD", header.kpd}});
    for (auto c = st.open(tx); c.next();) {
      const StaffLine s = staffRowOf(c);
      history[{s.owner, s.pr, s.nkd, s.ns}].push_back(placeVersionOf(s, intOf(c[17])));
      // Every version goes into the history; only non-null ARH 0 rows become places in force.
      if (!c[16].isNull() && c[16].toInt() == 0) staffing.push_back(s);
    }
  }
  // States are computed only after the loop, when each place's history is complete.
  for (StaffLine& s : staffing)
    s.stateAtDate = placeStateAtDate(history[{s.owner, s.pr, s.nkd, s.ns}], placeVersionOf(s, 0), s.kp, date);
  // These are pointers into `staffing`, which is not resized afterwards, so they stay valid.
  std::unordered_map<int32_t, std::vector<const StaffLine*>> placesOf;  // by KP, in key order
  std::set<PositionId> occupied;
  for (const StaffLine& s : staffing) {
    if (s.kp <= 0) continue;
    placesOf[s.kp].push_back(&s);
    // A position (OWNER, PR, NKD) counts as occupied when any of its places in force has an
    // employee.
    occupied.insert({s.owner, s.pr, s.nkd});
  }
  const TreeFacts facts = TreeFacts::read(att, tx, header.kpd, date, kTransferOrders);

  FormedList out;
  Collector collector(out, progress);
  for (const TreeNode& node : tree.employees) {
    EmployeeFacts f = facts.of(node, tree);
    // An employee with no place in the tree's staffing keeps staff null and placedElsewhere false;
    // one whose places are all in other departments has placedElsewhere true.
    if (const auto it = placesOf.find(node.kp); it != placesOf.end()) {
      // Only his own department's place: one elsewhere means the tree and the staffing table disagree.
      const auto& places = it->second;
      const auto own =
          std::find_if(places.begin(), places.end(), [&](const StaffLine* s) { return s->owner == node.owner; });
      f.staff = own != places.end() ? *own : nullptr;
      f.placedElsewhere = f.staff == nullptr;
    }
    if (auto row = buildEmployee(f, header, books, false)) {
      row->positionName = facts.jobName(row->kd);
      collector.add(std::move(*row));
    }
  }
  for (const StaffLine& s : staffing) {
    // Only vacant places (KP 0) with a salary, not supernumerary, in a department of the tree.
    if (s.kp != 0 || s.okl == 0 || s.supernumerary) continue;
    const auto dept = tree.departments.find(s.owner);
    if (dept == tree.departments.end()) continue;
    if (auto row = buildPosition(s, dept->second, header, books, occupied.count({s.owner, s.pr, s.nkd}) != 0)) {
      row->positionName = facts.jobName(row->kd);
      collector.add(std::move(*row));
    }
  }
  return out;
}

std::optional<IndexListRow> employeeRow(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                                        const FormingBooks& books, int32_t kp, bool manual) {
  const db::Date date = indexationDate(header);
  DepartmentTree tree;
  {
    auto& st = att.prepare(kSelectTreeDepartments);
    st.setAll({{"KPD", header.kpd}});
    for (auto c = st.open(tx); c.next();) tree.departments[intOf(c[0])] = {c[1].toText(), intOf(c[2])};
  }
  auto f = readEmployeeFacts(att, tx, tree, kp, date, kTransferOrders);
  if (!f) return std::nullopt;

  std::vector<StaffLine> places;
  {
    auto& st = att.prepare(kSelectEmployeeStaffing);
    st.setAll({{"KP", kp}});
    for (auto c = st.open(tx); c.next();) places.push_back(staffRowOf(c));
  }
  // As the forming: only his own department's place.
  const auto own =
      std::find_if(places.begin(), places.end(), [&](const StaffLine& s) { return s.owner == f->node.owner; });
  if (own != places.end()) {
    own->stateAtDate = placeStateAtDate(readPlaceVersions(att, tx, own->owner, own->pr, own->nkd, own->ns),
                                        placeVersionOf(*own, 0), own->kp, date);
    f->staff = &*own;
  }
  // True only when he has places in force but none in his own department.
  f->placedElsewhere = !places.empty() && own == places.end();

  auto row = buildEmployee(*f, header, books, manual);
  if (row) row->positionName = jobName(att, tx, row->kd);
  return row;
}

bool isEmployee(db::Attachment& att, db::Transaction& tx, int32_t kp) {
  const auto node = att.prepare(kSelectNode).setAll({{"KP", kp}}).fetchOne(tx);
  // An OTZKPN node is an employee when its TN is nonzero.
  return node && node->at(2).toInt() != 0;
}

// Walks up the OWNER chain at most four steps, stopping at a root (OWNER 0) or a self-owned node.
// For chain kp→X→Y→dept, step 0 finds X, step 1 finds Y, and step 2 finds dept, giving true.
bool inDepartmentTree(db::Attachment& att, db::Transaction& tx, int32_t dept, int32_t kp) {
  if (kp == dept) return true;
  auto& st = att.prepare(kSelectNode);
  int32_t node = kp;
  // The employee's department and up to three departments above it.
  for (int level = 0; level <= kLevelsBelow; ++level) {
    const auto row = st.setAll({{"KP", node}}).fetchOne(tx);
    if (!row) return false;
    const int32_t owner = intOf((*row)[1]);
    if (owner == dept) return true;
    if (owner == 0 || owner == node) return false;
    node = owner;
  }
  return false;
}

}  // namespace qz::indexation
