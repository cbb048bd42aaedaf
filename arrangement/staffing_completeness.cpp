/*
 * Computes, for one date, how many staff units of each position are filled, vacant and kept for
 * employees on leave, grouped by department, and renders the result as a workbook table.
 * readCompleteness first groups the lines at the date by OWNER/KD/NKD, gathering under each
 * position its header and the rates and notes of its employees on leave. It then derives every
 * header's units and sorts the positions of each department. Abolished positions are collected
 * apart, with only their total units and their abolition date. completenessTable turns the
 * Completeness into rows: per department a heading, its positions and a total, then the grand
 * total, then the abolished positions.
 */
#include "arrangement/staffing_completeness.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "arrangement/line_store.h"
#include "arrangement/reference_store.h"
#include "forms/date_field.h"

namespace qz::arrangement {

namespace {

// Rounding leftovers of the rates are no units.
double units(double rate) {
  // Filled, vacant and held all pass through here after a subtraction or a min, so any rate
  // hasFreeRate rejects reads as zero.
  return hasFreeRate(rate) ? rate : 0.0;
}

// The line's note holds its rate at D: a note, and D within the leave's dates where they are given.
bool onLeave(const ArrangementRow& row, db::Date date) {
  // A note code above zero marks the leave; a missing start or end leaves that side open, so with
  // no start and an end on the 20th the line is on leave on the 15th but not on the 21st.
  return row.kodpr > 0 && (!row.dtps || *row.dtps <= date) && (!row.fdpsk || date <= *row.fdpsk);
}

std::string dateString(db::Date date) {
  return dateText(date).toStdString();
}

using PositionKey = std::tuple<int32_t, int32_t, int32_t>;

// One position's lines: its header, when the list has one, and the rate and note of each employee
// line on leave under it.
struct Position {
  // Points into readCompleteness's lines vector, which outlives the map; a position that never
  // gets a header is skipped and reaches no output.
  const LineAtDate* header = nullptr;
  double onLeave = 0;  // the rates of its employees on leave
  std::vector<CompletenessHold> holds;
};

// Orders lines by owner, the header's NN, position name, then KD and NKD; every line passed here
// was built from a position that has a header, so at() and the dereference find one.
void sortLines(std::vector<CompletenessLine>& lines, const std::map<PositionKey, Position>& positions) {
  const auto nn = [&](const CompletenessLine& l) { return positions.at({l.owner, l.kd, l.nkd}).header->row.nn; };
  std::sort(lines.begin(), lines.end(), [&](const CompletenessLine& a, const CompletenessLine& b) {
    return std::tuple(a.owner, nn(a), a.position, a.kd, a.nkd) < std::tuple(b.owner, nn(b), b.position, b.kd, b.nkd);
  });
}

}  // namespace

// Field-wise sum that rolls lines into department totals and departments into the overall total.
CompletenessUnits& CompletenessUnits::operator+=(const CompletenessUnits& o) {
  total += o.total;
  filled += o.filled;
  vacant += o.vacant;
  held += o.held;
  return *this;
}

Completeness readCompleteness(db::Attachment& att, db::Transaction& tx, const CompletenessParams& params) {
  Completeness out;
  out.params = params;
  if (params.department != 0) out.departmentName = nodeName(att, tx, params.department);
  const db::Date date = params.date;
  // The list can hold lines closed before the date: a closed header reads as abolished below, and
  // closed employee lines are filtered out.
  const std::vector<LineAtDate> lines = linesInForceOrClosed(att, tx, params.department, date);
  const auto jobs = listBook(att, tx, ListBook::Jobs);
  std::unordered_map<int32_t, std::string> noteNames;
  // Caches one name lookup per note code, and a note with no name maps to an empty string.
  // References into an unordered_map stay valid across rehashing, so the returned reference stays
  // usable as the cache grows.
  const auto kind = [&](int32_t code) -> const std::string& {
    auto it = noteNames.find(code);
    if (it == noteNames.end()) it = noteNames.emplace(code, noteName(att, tx, code).value_or(std::string())).first;
    return it->second;
  };

  std::map<PositionKey, Position> positions;
  for (const LineAtDate& line : lines) {
    const ArrangementRow& r = line.row;
    // operator[] creates the position on first sight, whichever of header or employee line comes
    // first.
    Position& p = positions[{r.owner, r.kd, r.nkd}];
    if (r.isPositionHeader()) {
      p.header = &line;
    } else if ((!r.dtok || *r.dtok >= date) && onLeave(r, date)) {  // a line closed before D is an employee gone
      // A position whose one employee of 1 unit is on leave gets onLeave 1 and one hold.
      p.onLeave += r.stv;
      p.holds.push_back({kind(r.kodpr), r.fdpsk});
    }
  }

  std::unordered_map<int32_t, std::string> departmentNames;
  const auto department = [&](int32_t kp) -> const std::string& {
    auto it = departmentNames.find(kp);
    if (it == departmentNames.end()) it = departmentNames.emplace(kp, nodeName(att, tx, kp)).first;
    return it->second;
  };
  std::map<int32_t, std::vector<CompletenessLine>> byDepartment;
  for (auto& [key, p] : positions) {
    if (!p.header) continue;
    const ArrangementRow& h = p.header->row;
    CompletenessLine line;
    line.owner = h.owner;
    line.kd = h.kd;
    line.nkd = h.nkd;
    line.department = department(h.owner);
    if (const auto name = jobs.find(h.kd); name != jobs.end()) line.position = name->second;
    // A header counts as abolished either by its abolition code, dated by its DTO, or by being
    // closed before the date, dated by its DTOK.
    if (h.ktd == ktdPositionAbolished || (h.dtok && *h.dtok < date)) {
      line.abolished = h.ktd == ktdPositionAbolished ? h.dto : *h.dtok;
      line.units.total = h.stv;
      // When only vacant positions are asked, abolished ones are left out altogether.
      if (!params.vacantOnly) out.abolished.push_back(std::move(line));
      continue;
    }
    CompletenessUnits& u = line.units;
    u.total = h.stv;
    // Employees on leave are counted in occupied, so their rates are taken out: with total 2,
    // occupied 2 and onLeave 1, filled is 1 and vacant is 1.
    u.filled = units(p.header->occupied - p.onLeave);
    u.vacant = units(u.total - u.filled);
    double held = p.onLeave;
    // A note on the position itself keeps its free rate for the employee it names.
    if (onLeave(h, date)) {
      // A negative free rate adds nothing.
      held += std::max(0.0, p.header->freeRate());
      // The position's own hold is listed ahead of its employees'.
      p.holds.insert(p.holds.begin(), {kind(h.kodpr), h.fdpsk});
    }
    // Held never exceeds vacant: with vacant 1 and held 1.5 it becomes 1, leaving free 0.
    u.held = units(std::min(held, u.vacant));
    line.holds = std::move(p.holds);
    // The test comes after the holds are moved, so in vacant-only mode a position with vacant 0 is
    // dropped with them.
    if (params.vacantOnly && u.vacant == 0) continue;
    byDepartment[h.owner].push_back(std::move(line));
  }

  // std::map walks departments by code, so the output's departments come in code order.
  for (auto& [kp, deptLines] : byDepartment) {
    sortLines(deptLines, positions);
    CompletenessDepartment d;
    d.kp = kp;
    d.name = department(kp);
    d.lines = std::move(deptLines);
    for (const CompletenessLine& l : d.lines) d.totals += l.units;
    out.totals += d.totals;
    out.departments.push_back(std::move(d));
  }
  sortLines(out.abolished, positions);
  return out;
}

std::string completenessStem(db::Date date) {
  return "Укомплектованность_" + dateString(date);
}

// Builds eight columns. Rows made by numbers carry six cells, and a row that shows a leave is
// widened to eight.
workbook::ViewTable completenessTable(const Completeness& c) {
  using workbook::ViewColumn;
  using workbook::ViewRow;
  workbook::ViewTable t;
  t.title = "Укомплектованность штатного расписания на " + dateString(c.params.date);
  t.notes.push_back(c.params.department != 0 ? "Подразделение: " + std::to_string(c.params.department) + " " +
                                                   c.departmentName + " с нижестоящими"
                                             : "Все подразделения");
  if (c.params.vacantOnly) t.notes.push_back("Только вакантные должности");
  t.notes.push_back("Ставки за отсутствующими сохраняются за ними и свободными не считаются");
  t.columns = {{"Подразделение, должность", ViewColumn::text},
               {"Всего ставок", ViewColumn::units},
               {"Занято", ViewColumn::units},
               {"Вакантно", ViewColumn::units},
               {"За отсутствующими", ViewColumn::units},
               {"Свободно", ViewColumn::units},
               {"Конец отпуска", ViewColumn::text},
               {"Вид отпуска", ViewColumn::text}};
  const auto numbers = [](ViewRow::Kind kind, std::string name, const CompletenessUnits& u) {
    // The last cell, free(), is vacant less held.
    return ViewRow{kind, {std::move(name), u.total, u.filled, u.vacant, u.held, u.free()}};
  };
  const auto holdCells = [](ViewRow& row, const CompletenessHold& hold) {
    // Widening to eight cells makes the end-date and kind columns addressable.
    row.cells.resize(8);
    if (hold.end) row.cells[6] = dateString(*hold.end);
    row.cells[7] = hold.kind;
  };
  for (const CompletenessDepartment& d : c.departments) {
    t.rows.push_back({ViewRow::heading, {std::to_string(d.kp) + " " + d.name}});
    for (const CompletenessLine& l : d.lines) {
      ViewRow row = numbers(ViewRow::line, "  " + l.position, l.units);
      // The first hold shares the position's row.
      if (!l.holds.empty()) holdCells(row, l.holds.front());
      t.rows.push_back(std::move(row));
      // Each further leave on a line of its own under the position.
      for (std::size_t i = 1; i < l.holds.size(); ++i) {
        ViewRow more{ViewRow::line, {}};
        holdCells(more, l.holds[i]);
        t.rows.push_back(std::move(more));
      }
    }
    t.rows.push_back(numbers(ViewRow::total, "Итого по подразделению", d.totals));
  }
  // The label tells whether the total covers one department tree or the whole enterprise.
  t.rows.push_back(numbers(ViewRow::total, c.params.department != 0 ? "Итого" : "Итого по предприятию", c.totals));
  if (!c.abolished.empty()) {
    ViewRow heading{ViewRow::heading, {"Упраздненные должности"}};
    heading.cells.resize(8);
    heading.cells[7] = "в итоги не входят";
    t.rows.push_back(std::move(heading));
    // The position's name as above, its department beside the date: the names column stays narrow.
    for (const CompletenessLine& l : c.abolished) {
      ViewRow row{ViewRow::line, {"  " + l.position, l.units.total}};
      row.cells.resize(8);
      // abolished always holds a date here, since it is set on every line placed among the
      // abolished.
      row.cells[7] = std::to_string(l.owner) + " " + l.department + ", упразднена " + dateString(*l.abolished);
      t.rows.push_back(std::move(row));
    }
  }
  return t;
}

}  // namespace qz::arrangement
