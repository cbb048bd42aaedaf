/*
 * Compares the arrangement's list at two dates and reports each line that was added, abolished,
 * changed in rate, salary, category or pay, or passed to another holder. Each reported line
 * carries the order behind it, and the rate and fund totals are given at both dates. staffingDiff
 * reads both lists through readArrangement and matches lines by OWNER/KD/NKD/KP. It pairs a gone
 * employee's line with a newcomer on the same position, looks up orders and holder names in two
 * batch reads, and sorts the result into the later list's order. diffTable lays each DiffLine out
 * over before/after column pairs and appends two total rows.
 */
#include "arrangement/staffing_diff.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_store.h"
#include "arrangement/order_journal.h"
#include "arrangement/reference_store.h"

namespace qz::arrangement {
namespace {

// Rates are kept to four decimals, money to the kopeck: closer values are the same.
constexpr double kRateStep = 0.00005;
// Each step is half the smallest kept unit, and changesOf reports a field only when the difference
// reaches it, so a rate moving by 0.00004 is no change.
constexpr double kMoneyStep = 0.005;

// A line of the arrangement: OWNER/KD/NKD/KP.
struct LineKey {
  int32_t owner = 0, kd = 0, nkd = 0, kp = 0;
  friend bool operator==(const LineKey&, const LineKey&) = default;
};
// Every one of the four parts enters the hash: each is folded in by a multiply and an xor, and the
// final shift mixes the high bits into the low ones.
struct LineKeyHash {
  std::size_t operator()(const LineKey& k) const noexcept {
    uint64_t h = static_cast<uint32_t>(k.owner);
    for (int32_t part : {k.kd, k.nkd, k.kp}) h = h * 0x9E3779B97F4A7C15ULL ^ static_cast<uint32_t>(part);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
using Position = std::tuple<int32_t, int32_t, int32_t>;  // OWNER, KD, NKD

LineKey keyOf(const ArrangementRow& r) {
  return {r.owner, r.kd, r.nkd, r.kp};
}

// The position headers and employees' lines of a list. The list shows a position's abolition on its
// own date; an abolished position is no longer in force there.
std::vector<const ListLine*> inForce(const std::vector<ListLine>& list) {
  std::vector<const ListLine*> lines;
  lines.reserve(list.size());
  // The pointers lead into `list`, which must outlive them. Lines with KD 0 are dropped, as are
  // position headers carrying the abolition code; an employee line with that code stays.
  for (const ListLine& l : list)
    if (l.row.kd > 0 && !(l.row.kp == 0 && l.row.ktd == ktdPositionAbolished)) lines.push_back(&l);
  return lines;
}

// holder stays empty here; staffingDiff fills it once the names are read in one batch.
DiffSide sideOf(const ListLine& l) {
  DiffSide s;
  s.kp = l.row.kp;
  s.stv = l.row.stv;
  s.okl = l.row.okl;
  s.kat = l.row.kat;
  s.opl = l.row.opl;
  s.katName = l.katName;
  s.oplName = l.oplName;
  return s;
}

// Fields are named in a fixed order: rate, salary, category, pay. Rates and money compare within
// their step, codes exactly.
std::vector<std::string> changesOf(const DiffSide& was, const DiffSide& is) {
  std::vector<std::string> changes;
  if (std::abs(was.stv - is.stv) >= kRateStep) changes.emplace_back("ставка");
  if (std::abs(was.okl - is.okl) >= kMoneyStep) changes.emplace_back("оклад");
  if (was.kat != is.kat) changes.emplace_back("категория");
  if (was.opl != is.opl) changes.emplace_back("оплата");
  return changes;
}

// The fund is salary × rate, the same product DiffSide::fund gives for one line.
void add(DiffTotals& totals, const ListLine& l) {
  totals.rates += l.row.stv;
  totals.fund += l.row.okl * l.row.stv;
}

std::string dateText(db::Date d) {
  return db::Value(d).toText();
}

// A line of the result with where it goes and what names its order.
struct Placed {
  DiffLine line;
  // The index of the line in the list at `to`; an abolished line follows the last line before it
  // that is in both lists, in its order in the list at `from`.
  std::tuple<std::ptrdiff_t, int, std::size_t> place;
  int32_t unsd = 0;  // the order line behind the change; 0: found through the closing of the line
  int32_t kp = 0;    // the line's KP at `from`, for finding its closing
};

DiffLine lineOf(const ListLine& l, DiffLine::Kind kind) {
  DiffLine d;
  d.kind = kind;
  // A KP of 0 marks a position header.
  d.position = l.row.kp == 0;
  d.owner = l.row.owner;
  d.kd = l.row.kd;
  d.nkd = l.row.nkd;
  std::string_view dept = l.deptName;
  dept.remove_prefix(std::min(dept.find_first_not_of(' '), dept.size()));  // the list indents it
  d.department = std::string(dept);
  d.positionName = std::string(l.positionName);
  return d;
}

}  // namespace

StaffingDiff staffingDiff(db::Attachment& att, db::Transaction& tx, int32_t department, db::Date from, db::Date to) {
  StaffingDiff diff;
  diff.from = from;
  diff.to = to;
  diff.department = department;
  if (department != 0) diff.departmentName = nodeName(att, tx, department);
  // Every line the screen can show at the date: occupied headers and outside staff too.
  const auto listAt = [&](db::Date date) {
    return readArrangement(att, tx, {.date = date, .department = department, .headers = true, .outsideStaff = true});
  };
  // before and after own the lines that was and is point into, so both stay alive until the
  // function returns.
  const std::vector<ListLine> before = listAt(from), after = listAt(to);
  const std::vector<const ListLine*> was = inForce(before), is = inForce(after);

  // Indexes every `to` line by its key for matching the `from` lines, and sums the `to` totals on
  // the way.
  std::unordered_map<LineKey, std::size_t, LineKeyHash> atTo;
  atTo.reserve(is.size());
  for (std::size_t i = 0; i < is.size(); ++i) {
    atTo.emplace(keyOf(is[i]->row), i);
    add(is[i]->row.kp == 0 ? diff.positionsTo : diff.employeesTo, *is[i]);
  }
  std::unordered_set<LineKey, LineKeyHash> atFrom;
  atFrom.reserve(was.size());

  std::vector<Placed> placed;
  std::map<Position, std::vector<std::size_t>> leftHolders;  // gone employees' lines by position
  // Index in `to` of the last `from` line found there; -1 before any match, which sorts leading
  // abolished lines to the head.
  std::ptrdiff_t anchor = -1;
  for (std::size_t i = 0; i < was.size(); ++i) {
    const ListLine& b = *was[i];
    atFrom.insert(keyOf(b.row));
    const auto found = atTo.find(keyOf(b.row));
    add(b.row.kp == 0 ? diff.positionsFrom : diff.employeesFrom, b);
    if (found != atTo.end()) {
      anchor = static_cast<std::ptrdiff_t>(found->second);
      const ListLine& a = *is[found->second];
      DiffSide old = sideOf(b), now = sideOf(a);
      auto changes = changesOf(old, now);
      // A line present at both dates with no field past its step is not reported.
      if (changes.empty()) continue;
      // A changed line takes its place and its order from the `to` row.
      Placed p{lineOf(a, DiffLine::changed), {anchor, 0, 0}, a.row.unsd, 0};
      p.line.before = std::move(old);
      p.line.after = std::move(now);
      p.line.changes = std::move(changes);
      placed.push_back(std::move(p));
      continue;
    }
    // An abolished line lands after its anchor, ordered by its `from` index: with A,B,C at `from`
    // and A,C at `to`, B gets (0,1,1), after A's (0,0,0) and before C's (1,0,0).
    Placed p{lineOf(b, DiffLine::abolished), {anchor, 1, i}, 0, b.row.kp};
    p.line.before = sideOf(b);
    // Only employee lines can be taken over by a newcomer; they are queued per position in `from`
    // order.
    if (b.row.kp > 0) leftHolders[{b.row.owner, b.row.kd, b.row.nkd}].push_back(placed.size());
    placed.push_back(std::move(p));
  }
  for (std::size_t j = 0; j < is.size(); ++j) {
    const ListLine& a = *is[j];
    // Lines present at both dates were handled in the first loop.
    if (atFrom.count(keyOf(a.row)) != 0) continue;
    if (a.row.kp > 0) {
      // Another employee on the place of one who left: the holder changed.
      const auto left = leftHolders.find({a.row.owner, a.row.kd, a.row.nkd});
      // A position's queue empties as newcomers take its lines; any later newcomer on it counts as
      // added.
      if (left != leftHolders.end() && !left->second.empty()) {
        // The earliest gone employee on the position is paired first. The pair moves to the
        // newcomer's place in `to` and takes the newcomer's order line.
        Placed& p = placed[left->second.front()];
        left->second.erase(left->second.begin());
        p.line.kind = DiffLine::holderChanged;
        p.line.after = sideOf(a);
        p.place = {static_cast<std::ptrdiff_t>(j), 0, 0};
        p.unsd = a.row.unsd;
        continue;
      }
    }
    Placed p{lineOf(a, DiffLine::added), {static_cast<std::ptrdiff_t>(j), 0, 0}, a.row.unsd, 0};
    p.line.after = sideOf(a);
    placed.push_back(std::move(p));
  }

  // A line no longer in force was closed by the change that ended it (an abolition closes itself).
  std::map<Position, std::vector<ArrangementRow>> closings;
  // Only lines still abolished after the pairing look for a closing order. positionState is read
  // once per position and cached in closings.
  for (Placed& p : placed) {
    if (p.line.kind != DiffLine::abolished) continue;
    const Position pos{p.line.owner, p.line.kd, p.line.nkd};
    auto state = closings.find(pos);
    if (state == closings.end())
      state = closings.emplace(pos, positionState(att, tx, p.line.owner, p.line.kd, p.line.nkd, to, true)).first;
    // Among the rows with the line's KP and a closing order, the last one read supplies the order
    // line.
    for (const ArrangementRow& r : state->second)
      if (r.kp == p.kp && r.unsdk) p.unsd = *r.unsdk;
  }

  // Order lines and holders go into sets so that each is asked once, in one call per kind.
  std::set<int32_t> unsds, holders;
  for (const Placed& p : placed) {
    if (p.unsd > 0) unsds.insert(p.unsd);
    for (const auto* side : {&p.line.before, &p.line.after})
      if (*side && (*side)->kp > 0) holders.insert((*side)->kp);
  }
  const auto orders = ordersOfLines(att, tx, {unsds.begin(), unsds.end()});
  const auto names = employeeNames(att, tx, {holders.begin(), holders.end()});
  for (Placed& p : placed) {
    // A line whose order is not found keeps an empty number and no date.
    if (const auto order = orders.find(p.unsd); order != orders.end()) {
      p.line.orderNumber = order->second.nd;
      p.line.orderDate = order->second.dtv;
    }
    for (auto* side : {&p.line.before, &p.line.after}) {
      if (!*side || (*side)->kp == 0) continue;
      // A holder with no name found shows its KP; otherwise the name and tab number.
      const auto name = names.find((*side)->kp);
      (*side)->holder = name == names.end() ? std::to_string((*side)->kp)
                                            : name->second.name + " (таб. " + std::to_string(name->second.tn) + ")";
    }
  }
  // Puts the lines into the `to` list's order, each abolished line after the last line before it
  // that is kept at both dates.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.place < b.place; });
  diff.lines.reserve(placed.size());
  for (Placed& p : placed) diff.lines.push_back(std::move(p.line));
  return diff;
}

namespace {

// Each Was column is followed by its Is column, so putSide reaches the later value by adding one.
// cColumns is the column count and sizes every row.
enum Column {
  cDepartment,
  cPosition,
  cNkd,
  cChange,
  cHolderWas,
  cHolderIs,
  cRateWas,
  cRateIs,
  cSalaryWas,
  cSalaryIs,
  cFundWas,
  cFundIs,
  cCategoryWas,
  cCategoryIs,
  cPayWas,
  cPayIs,
  cOrderNumber,
  cOrderDate,
  cColumns
};

// Only a changed line lists its fields: an employee line whose rate and salary moved reads
// "Изменены условия: ставка, оклад".
std::string changeText(const DiffLine& l) {
  std::string listed;
  for (const std::string& c : l.changes) listed += (listed.empty() ? "" : ", ") + c;
  switch (l.kind) {
    case DiffLine::added:
      return l.position ? "Введена должность" : "Назначен сотрудник";
    case DiffLine::abolished:
      return l.position ? "Упразднена должность" : "Выбыл сотрудник";
    case DiffLine::holderChanged:
      return "Смена сотрудника";
    case DiffLine::changed:
      break;
  }
  return (l.position ? "Изменена должность: " : "Изменены условия: ") + listed;
}

// A code as the list names it; the code itself when its book has no name for it.
std::string codeText(const std::string& name, int32_t code) {
  if (!name.empty()) return name;
  // A code of 0 with no name gives an empty text.
  return code != 0 ? std::to_string(code) : std::string();
}

// An absent side leaves its columns untouched.
void putSide(std::vector<workbook::ViewCell>& cells, const std::optional<DiffSide>& side, bool isNew) {
  if (!side) return;
  const int shift = isNew ? 1 : 0;
  cells[cHolderWas + shift] = side->holder;
  cells[cRateWas + shift] = side->stv;
  cells[cSalaryWas + shift] = side->okl;
  cells[cFundWas + shift] = side->fund();
  cells[cCategoryWas + shift] = codeText(side->katName, side->kat);
  cells[cPayWas + shift] = codeText(side->oplName, side->opl);
  // A position header has no holder, so its holder cell is cleared to no value.
  if (side->kp == 0) cells[cHolderWas + shift] = std::monostate{};
}

// Fills only the label, the rates and the fund at both dates; every other cell is left blank.
workbook::ViewRow totalRow(const std::string& what, const DiffTotals& was, const DiffTotals& is) {
  workbook::ViewRow row{workbook::ViewRow::total, std::vector<workbook::ViewCell>(cColumns)};
  row.cells[cDepartment] = what;
  row.cells[cRateWas] = was.rates;
  row.cells[cRateIs] = is.rates;
  row.cells[cFundWas] = was.fund;
  row.cells[cFundIs] = is.fund;
  return row;
}

}  // namespace

// One row per DiffLine in the diff's order, then the staffing total and the occupation total.
workbook::ViewTable diffTable(const StaffingDiff& diff) {
  using workbook::ViewColumn;
  workbook::ViewTable t;
  t.title = "Изменения штатной расстановки с " + dateText(diff.from) + " по " + dateText(diff.to);
  t.notes.push_back(diff.department == 0 ? std::string("Всё предприятие")
                                         : "Подразделение: " + diff.departmentName + " (с подчинёнными)");
  t.notes.push_back(diff.lines.empty() ? std::string("Изменений нет")
                                       : "Изменённых строк: " + std::to_string(diff.lines.size()));
  t.columns = {{"Подразделение", ViewColumn::text},
               {"Должность", ViewColumn::text},
               {"№", ViewColumn::integer},
               {"Изменение", ViewColumn::text},
               {"Сотрудник (было)", ViewColumn::text},
               {"Сотрудник (стало)", ViewColumn::text},
               {"Ставка (было)", ViewColumn::units},
               {"Ставка (стало)", ViewColumn::units},
               {"Оклад (было)", ViewColumn::amount},
               {"Оклад (стало)", ViewColumn::amount},
               {"Фонд (было)", ViewColumn::amount},
               {"Фонд (стало)", ViewColumn::amount},
               {"Категория (было)", ViewColumn::text},
               {"Категория (стало)", ViewColumn::text},
               {"Оплата (было)", ViewColumn::text},
               {"Оплата (стало)", ViewColumn::text},
               {"Приказ №", ViewColumn::text},
               {"Приказ от", ViewColumn::text}};
  for (const DiffLine& l : diff.lines) {
    workbook::ViewRow row{workbook::ViewRow::line, std::vector<workbook::ViewCell>(cColumns)};
    row.cells[cDepartment] = l.department;
    row.cells[cPosition] = l.positionName;
    // NKD goes into the integer column as a double.
    row.cells[cNkd] = static_cast<double>(l.nkd);
    row.cells[cChange] = changeText(l);
    putSide(row.cells, l.before, false);
    putSide(row.cells, l.after, true);
    // The order cells stay empty when no order was found for the line.
    if (!l.orderNumber.empty()) row.cells[cOrderNumber] = l.orderNumber;
    if (l.orderDate) row.cells[cOrderDate] = dateText(*l.orderDate);
    t.rows.push_back(std::move(row));
  }
  t.rows.push_back(totalRow("Итого по штату", diff.positionsFrom, diff.positionsTo));
  t.rows.push_back(totalRow("Итого занято сотрудниками", diff.employeesFrom, diff.employeesTo));
  return t;
}

std::string diffStem(const StaffingDiff& diff) {
  // The stem joins the two dates, earlier first, as dateText renders them.
  return "Сравнение_" + dateText(diff.from) + "_" + dateText(diff.to);
}

}  // namespace qz::arrangement
