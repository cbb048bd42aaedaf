/*
 * Works out what applying a stored indexation document would change, without writing anything, and
 * lays the result out as a view table. previewDocument puts the stored rows in staffing key order,
 * drops department headings and runs controlPass on a copy. It then compares each row with its
 * controlled copy: a row whose copy keeps a staffing or payroll mark counts at its new rate, and
 * any other is kept as stopped with its state. Rows are summed by department in order of first
 * appearance, then by financing and category read through the GroupReader, with funds from
 * monthlyFund. previewTable turns this into a title, notes, eight columns and sections of groups,
 * stopped rows and surcharges.
 */
#include "indexation/index_preview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "codes/code_books.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/index_apply.h"
#include "indexation/index_report.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"
#include "payroll/payroll_account.h"
#include "staffing/position_store.h"

namespace qz::indexation {

namespace {

using workbook::ViewCell;
using workbook::ViewColumn;
using workbook::ViewRow;

std::string dateText(db::Date d) {
  return db::Value(d).toText();
}

// A row counts as changed when the control pass left its staffing or its payroll mark set; with
// both at zero it goes to the stopped rows.
bool applies(const IndexListRow& controlled) {
  return controlled.cbkor[kMarkStaffing] != 0 || controlled.cbkor[kMarkPayroll] != 0;
}

// A state's text on one line.
std::string stateLine(int32_t kerr, RowLayout layout) {
  std::string text = stateText(kerr, layout);
  // stateText may span several lines; flattening it lets it sit in one heading cell.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string withTabNumber(const IndexListRow& row) {
  // Position rows carry tn 0 and show only their names.
  return row.names() + (row.tn != 0 ? " (таб. № " + std::to_string(row.tn) + ")" : std::string());
}

ViewRow groupLine(const std::string& name, const PreviewGroup& g, ViewRow::Kind kind) {
  ViewRow r;
  r.kind = kind;
  // The percent cell stays empty when the old fund is 0, so there is no division by zero; before
  // 10000 and after 10500 give a change of 500 and 5.0%.
  r.cells = {name,
             static_cast<double>(g.heads),
             g.units,
             g.before,
             g.after,
             g.change(),
             g.before > 0 ? ViewCell(g.change() / g.before * 100.0) : ViewCell(),
             static_cast<double>(g.stopped)};
  return r;
}

ViewRow heading(const std::string& text) {
  return ViewRow{ViewRow::heading, {text}};
}

}  // namespace

double monthlyFund(const IndexListRow& row, double rate, double monthlyHours) {
  constexpr int32_t kTariffPay = 2;
  // Only pay system 2 is a per-hour rate multiplied by the monthly hours, and only when a norm
  // exists. For example, rate 200 at 164.5 hours on 1.5 units gives 200 × 164.5 × 1.5 = 49350,
  // while a salary of 30000 on 0.5 units gives 15000.
  const double perMonth = row.opl == kTariffPay && monthlyHours > 0 ? rate * monthlyHours : rate;
  // Multiplying by 100, rounding and dividing back keeps two decimals, the kopecks.
  return std::round(perMonth * row.stv * 100.0) / 100.0;
}

std::vector<RowGroup> staffingGroups(db::Attachment& att, db::Transaction& tx, const IndexDocHeader&,
                                     const std::vector<IndexListRow>& rows) {
  // One read per department of the list; each place's versions found by its key, not by a walk.
  using Place = std::tuple<int32_t, int32_t, int32_t>;  // PR, NKD, NS
  struct PlaceHash {
    std::size_t operator()(const Place& p) const {
      // Packs the three codes into one 64-bit value, shifted 40 and 20 bits apart, before hashing
      // it; the map still compares whole tuples, so a collision costs only speed.
      return std::hash<int64_t>()((int64_t{std::get<0>(p)} << 40) ^ (int64_t{std::get<1>(p)} << 20) ^ std::get<2>(p));
    }
  };
  using Versions = std::vector<staffing::PlaceGrouping>;
  // Department to place to versions. It is filled on the first row of each owner, so
  // readPlaceGroupings runs once per department however many rows share it.
  std::unordered_map<int32_t, std::unordered_map<Place, Versions, PlaceHash>> departments;
  std::vector<RowGroup> groups;
  // One group per row, in row order, as GroupReader requires.
  groups.reserve(rows.size());
  for (const IndexListRow& row : rows) {
    auto it = departments.find(row.owner);
    if (it == departments.end()) {
      it = departments.emplace(row.owner, std::unordered_map<Place, Versions, PlaceHash>{}).first;
      for (const auto& v : staffing::readPlaceGroupings(att, tx, row.owner))
        it->second[{v.pr, v.nkd, v.ns}].push_back(v);
    }
    const auto place = it->second.find({row.pr, row.nkd, row.ns});
    if (place == it->second.end()) {
      // A row whose place has no grouping still gets a zero group, so the indexes stay aligned
      // with rows.
      groups.push_back({});
      continue;
    }
    // The version in force of the row's holder, else the place's first.
    const Versions& versions = place->second;
    // In force means ARH 0 and held by the row's own employee kp.
    const auto inForce = std::find_if(versions.begin(), versions.end(),
                                      [&](const staffing::PlaceGrouping& v) { return v.arh == 0 && v.kp == row.kp; });
    // versions is never empty, since an entry only exists after a push_back.
    const staffing::PlaceGrouping& v = inForce != versions.end() ? *inForce : versions.front();
    groups.push_back({v.iff, v.kat});
  }
  return groups;
}

// Only counts and funds are summed; names and codes stay default, and the caller supplies the
// label.
PreviewGroup IndexPreview::total() const {
  PreviewGroup t;
  for (const PreviewGroup& g : groups) {
    t.heads += g.heads;
    t.units += g.units;
    t.before += g.before;
    t.after += g.after;
    t.stopped += g.stopped;
  }
  return t;
}

IndexPreview previewDocument(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                             const std::vector<IndexListRow>& stored, db::Date actualDate, const GroupReader& groups,
                             StaffingSide* side, const Progress& progress) {
  // The presence of side picks both the record layout and the arrangement flag.
  const RowLayout layout = side ? RowLayout::arrangement : RowLayout::staffing;
  IndexPreview preview;
  preview.header = header;
  preview.actualDate = actualDate;
  preview.arrangement = side != nullptr;

  // After sorting and dropping headings, rows[i] and controlled[i] are the same entry, which the
  // loop below relies on.
  std::vector<IndexListRow> rows = inKeyOrder(stored, sortStaffing, layout);
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const IndexListRow& r) { return r.isDepartment(); }),
             rows.end());
  // The apply's own control, on a copy: the rows as the apply would leave them.
  std::vector<IndexListRow> controlled = rows;
  std::vector<ControlFinding> findings;
  controlPass(att, tx, header, controlled, actualDate, progress, side, &findings);
  const std::vector<RowGroup> keys = groups(att, tx, header, rows);
  const codes::CodeNames financing = codes::readCodeNames(att, tx, codes::CodeBook::Financing);
  const codes::CodeNames categories = codes::readCodeNames(att, tx, codes::CodeBook::Categories);

  // Departments in the order of the list, then financing and category.
  std::unordered_map<int32_t, std::size_t> departmentOrder;
  // Keys are (the department's first-appearance index, iff, kat), so the map yields departments in
  // list order, then financing and category in ascending order. Owners 7, 3, 7 get indexes 0, 1,
  // 0, so both groups of 7 come before 3.
  std::map<std::tuple<std::size_t, int32_t, int32_t>, PreviewGroup> byKey;
  const db::Date date = indexationDate(header);
  int year = 0, month = 0, day = 0;
  date.toYmd(year, month, day);
  // For example, a yearly norm of 1974 hours gives 164.5 hours a month; without a norm this is 0
  // and tariff rates are taken as they stand.
  preview.monthlyHours = codes::yearlyNorm(att, tx, year) / 12.0;
  const auto fund = [&](const IndexListRow& r, double rate) { return monthlyFund(r, rate, preview.monthlyHours); };
  // Surcharges arise only on the staffing table (no side) and only when the indexation date is
  // earlier than the actuality date.
  preview.surchargesAsked = !side && date < actualDate;
  const std::unordered_set<int32_t> surcharged =
      preview.surchargesAsked ? payroll::surchargedAccounts(att, tx, actualDate) : std::unordered_set<int32_t>{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const IndexListRow& row = rows[i];
    const IndexListRow& after = controlled[i];
    const RowGroup key = i < keys.size() ? keys[i] : RowGroup{};
    // emplace keeps an owner's existing index; a new owner gets the current count.
    const std::size_t order = departmentOrder.emplace(row.owner, departmentOrder.size()).first->second;
    PreviewGroup& g = byKey[{order, key.iff, key.kat}];
    // A group takes its labels from a row that lands in it.
    if (g.deptName.empty()) {
      g.owner = row.owner;
      g.deptName = row.deptName;
      g.iff = key.iff;
      g.kat = key.kat;
      g.iffName = codes::nameOf(financing, key.iff);
      g.katName = codes::nameOf(categories, key.kat);
    }
    ++preview.rows;
    if (row.isEmployee()) ++g.heads;
    g.units += row.stv;
    // "Before" is always at the old rate sokl, whatever the control decides.
    g.before += fund(row, row.sokl);
    if (!applies(after)) {
      // A stopped row adds the same fund to both sides, so it adds nothing to the group's change;
      // the controlled copy is kept for its state kerr.
      g.after += fund(row, row.sokl);
      ++g.stopped;
      preview.stopped.push_back(after);
      continue;
    }
    ++preview.applied;
    // The new rate nokl of the uncontrolled row.
    g.after += fund(row, row.nokl);
    // A surcharge is considered only when asked, on an employee row whose payroll mark survived
    // the control.
    if (!preview.surchargesAsked || !after.isEmployee() || !after.cbkor[kMarkPayroll]) continue;
    const auto kof = closedMonthsSurcharge(after, findings[i], date, actualDate);
    if (!kof) continue;
    // A refusal goes only to the notes; the surcharge is still listed below.
    if (const auto refusal = surchargeRefusal(att, tx, after, header.und, surcharged))
      preview.refusals.push_back(*refusal);
    // For example, KOF 0.05 on a fund of 40000 at nokl gives 2000.00 a month.
    const double monthly = std::round(*kof * fund(after, after.nokl) * 100.0) / 100.0;
    preview.surcharges.push_back({after, *kof, monthly});
    preview.surchargeTotal += monthly;
  }
  // The groups leave the map in its key order.
  for (auto& [key, g] : byKey) preview.groups.push_back(std::move(g));
  // The stable sort keeps list order among rows of the same state.
  std::stable_sort(preview.stopped.begin(), preview.stopped.end(),
                   [](const IndexListRow& a, const IndexListRow& b) { return a.kerr < b.kerr; });
  return preview;
}

std::optional<IndexPreview> previewStoredDocument(db::Attachment& att, db::Transaction& tx, int32_t und,
                                                  db::Date actualDate, const GroupReader& groups, StaffingSide* side,
                                                  const Progress& progress) {
  const auto header = readHeader(att, tx, und);
  // Without a stored header, no rows are read and there is no preview.
  if (!header) return std::nullopt;
  return previewDocument(att, tx, *header, readDocumentRows(att, tx, und), actualDate, groups, side, progress);
}

workbook::ViewTable previewTable(const IndexPreview& p) {
  const RowLayout layout = p.arrangement ? RowLayout::arrangement : RowLayout::staffing;
  workbook::ViewTable t;
  // The date joins the title only when the header has one (fd).
  t.title = "Предварительный расчёт индексации: документ № " + std::to_string(p.header.nt) +
            (p.header.fd ? " от " + dateText(*p.header.fd) : std::string());
  t.notes.push_back("Подразделение: " + p.header.deptName +
                    (p.header.fd ? "; дата индексации " + dateText(*p.header.fd) : std::string()) + "; дата учёта " +
                    dateText(p.actualDate) + (p.arrangement ? "; по штатной расстановке" : "; по штатному расписанию"));
  t.notes.push_back("Строк: " + std::to_string(p.rows) + ", будут изменены: " + std::to_string(p.applied) +
                    ", не будут изменены: " + std::to_string(p.rows - p.applied) +
                    ". Расчёт по записанному документу, ничего не записано.");
  if (p.monthlyHours > 0) {
    char hours[64];
    std::snprintf(hours, sizeof hours, "%.2f", p.monthlyHours);
    t.notes.push_back(std::string("Фонд по тарифной ставке: ставка × ") + hours +
                      " ч в месяц (среднегодовая норма / 12) × ставки.");
  } else {
    t.notes.push_back("Нет среднегодовой нормы часов: фонд по тарифной ставке — ставка × ставки.");
  }
  // Eight columns; group lines fill all of them, while surcharge lines fill six.
  t.columns = {{"Подразделение / финансирование / категория", ViewColumn::text},
               {"Численность", ViewColumn::integer},
               {"Ставки", ViewColumn::units},
               {"Фонд в месяц до", ViewColumn::amount},
               {"Фонд в месяц после", ViewColumn::amount},
               {"Изменение", ViewColumn::amount},
               {"Изменение, %", ViewColumn::percent},
               {"Не изменяются", ViewColumn::integer}};

  for (std::size_t i = 0; i < p.groups.size(); ++i) {
    const PreviewGroup& g = p.groups[i];
    // Groups of one department are adjacent because of the map order, so each department gets a
    // single heading.
    if (i == 0 || p.groups[i - 1].owner != g.owner) t.rows.push_back(heading(g.deptName));
    // When a code has no name in its code book, its number stands in the label.
    const std::string fin = g.iffName.empty() ? "финансирование " + std::to_string(g.iff) : g.iffName;
    const std::string kat = g.katName.empty() ? "категория " + std::to_string(g.kat) : g.katName;
    t.rows.push_back(groupLine("  " + fin + " / " + kat, g, ViewRow::line));
  }
  t.rows.push_back(groupLine("Итого", p.total(), ViewRow::total));

  if (!p.stopped.empty()) {
    t.rows.push_back(heading("Не будут изменены"));
    for (std::size_t i = 0; i < p.stopped.size(); ++i) {
      const IndexListRow& r = p.stopped[i];
      // stopped is sorted by kerr, so each state gets exactly one heading.
      if (i == 0 || p.stopped[i - 1].kerr != r.kerr)
        t.rows.push_back(heading("Состояние " + std::to_string(r.kerr) + ": " + stateLine(r.kerr, layout)));
      // A stopped row shows its old fund on both sides, a change of 0, no percent and 1 under "Не
      // изменяются"; heads is 1 only for an employee.
      const double fund = monthlyFund(r, r.sokl, p.monthlyHours);
      t.rows.push_back(ViewRow{ViewRow::line,
                               {"  " + withTabNumber(r), r.isEmployee() ? ViewCell(1.0) : ViewCell(), r.stv, fund, fund,
                                0.0, ViewCell(), 1.0}});
    }
  }

  if (p.surchargesAsked) {
    t.rows.push_back(heading("Доплата за закрытые месяцы (если её формировать), с " +
                             (p.header.fd ? dateText(*p.header.fd) : std::string()) + ": прибавка в месяц"));
    for (const PreviewSurcharge& s : p.surcharges) {
      char kof[32];
      std::snprintf(kof, sizeof kof, "%.4f", s.kof);
      // The monthly raise goes into the "Изменение" column; the before and after funds stay empty.
      t.rows.push_back(ViewRow{
          ViewRow::line,
          {"  " + withTabNumber(s.row) + ", коэффициент " + kof, 1.0, s.row.stv, ViewCell(), ViewCell(), s.monthly}});
    }
    // The number of surcharges goes in the headcount column and their sum in the change column.
    t.rows.push_back(ViewRow{ViewRow::total,
                             {"Итого доплат", static_cast<double>(p.surcharges.size()), ViewCell(), ViewCell(),
                              ViewCell(), p.surchargeTotal}});
    for (const std::string& refusal : p.refusals) {
      std::string line = refusal;
      std::replace(line.begin(), line.end(), '\n', ' ');
      t.notes.push_back(line);
    }
  } else {
    // The note says why no surcharge section is shown: the arrangement variant, or a date not
    // earlier than the actuality date.
    t.notes.push_back(p.arrangement
                          ? "Доплата за закрытые месяцы по штатной расстановке не формируется."
                          : "Доплата за закрытые месяцы не формируется: дата индексации не раньше даты учёта.");
  }
  return t;
}

std::string previewStem(const IndexPreview& p) {
  return "Предварительный_расчёт_" + std::to_string(p.header.nt);
}

}  // namespace qz::indexation
