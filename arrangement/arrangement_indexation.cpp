#include "arrangement/arrangement_indexation.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "arrangement/line_store.h"
#include "arrangement/order_journal.h"
#include "common/compark.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "forms/date_field.h"
#include "indexation/document_store.h"
#include "indexation/row_states.h"
#include "staffing/allowance_store.h"

namespace qz::arrangement {

using indexation::IndexDocHeader;
using indexation::IndexListRow;

namespace {

constexpr int32_t kSupernumerary = 2;  // KTPD of a supernumerary line

indexation::StaffLine staffLineOf(const ArrangementRow& r) {
  indexation::StaffLine s;
  s.owner = r.owner;
  s.nkd = r.nkd;
  s.fd = r.dto;
  s.kd = r.kd;
  s.kat = r.kat;
  s.stv = r.stv;
  s.okl = r.okl;
  s.vd = r.vd;
  s.rz = r.rz;
  s.kp = r.kp;
  s.nn = r.nn;
  s.opl = r.opl;
  s.supernumerary = r.ktpd == kSupernumerary;
  return s;
}

// The kind of a position header at the date; nothing for a header with neither a free rate nor
// anyone on it (a position of no rates), which has nothing to index.
std::optional<LineKind> kindOf(const LineAtDate& line) {
  if (line.row.ktd == ktdPositionAbolished) return lkAbolished;
  if (hasFreeRate(line.freeRate())) return lkVacant;
  if (compark::dzero(line.occupied) > 0) return lkOccupied;
  return std::nullopt;
}

// A line that moved after the date keeps its version: state 21, unless an order (17) or a dismissal
// after the boundary (220, the payroll only) says more.
void markMovedAfter(IndexListRow& row) {
  if (row.kerr == indexation::stTransferOrder || row.kerr == indexation::stDismissedAfterBoundary) return;
  row.kerr = indexation::stMovedAfter;
  indexation::setDefaultMarks(row);
}

// The row of an employee's line; nothing when he is not listed.
std::optional<IndexListRow> employeeLineRow(indexation::EmployeeFacts facts, const LineAtDate& line,
                                            const indexation::DepartmentTree& tree, const IndexDocHeader& header,
                                            const indexation::FormingBooks& books) {
  const indexation::StaffLine staff = staffLineOf(line.row);
  facts.staff = &staff;
  if (const auto dept = tree.departments.find(line.row.owner); dept != tree.departments.end()) {
    facts.deptName = dept->second.name;
    facts.node.ur = dept->second.ur;
  }
  auto row = indexation::buildEmployee(facts, header, books, false);
  if (row && line.movedAfter) markMovedAfter(*row);
  return row;
}

std::string problemOf(const indexation::TreeNode& node, const char* reason) {
  return node.name + " / тн." + std::to_string(node.tn) + " : " + reason;
}
constexpr char kNoLine[] = "у сотрудника нет записи в ШТР на дату индексации";
constexpr char kDismissedBefore[] = "сотрудник уволен раньше указанной даты";

// The rows of a formed list (one per line, so never twice); rows that do not fit the work file's
// record go to the problems.
class Collector {
 public:
  Collector(indexation::FormedList& out, const indexation::Progress& progress) : out_(out), progress_(progress) {}
  void add(IndexListRow row) {
    if (const std::string misfit = indexation::recordMisfit(row, indexation::RowLayout::arrangement); !misfit.empty()) {
      out_.problems.push_back(misfit + ": " + row.names());
      return;
    }
    out_.rows.push_back(std::move(row));
    if (progress_) progress_(out_.rows.back());
  }

 private:
  indexation::FormedList& out_;
  const indexation::Progress& progress_;
};

std::string documentText(const IndexDocHeader& header) {
  return "Документ индексации № " + std::to_string(header.nt) + " от " +
         dateText(indexation::indexationDate(header)).toStdString() + " (UND " + std::to_string(header.und) + ")";
}

}  // namespace

const char* lineKindText(const IndexListRow& row) {
  if (!row.isPosition()) return "";
  switch (row.ns) {
    case lkVacant:
      return "Вакантная";
    case lkOccupied:
      return "Занята";
    case lkAbolished:
      return "Упразнение";
    default:
      return "";
  }
}

indexation::FormedList formOnArrangement(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                                         const indexation::FormingBooks& books, const indexation::Progress& progress) {
  const db::Date date = indexation::indexationDate(header);
  const indexation::DepartmentTree tree = indexation::readDepartmentTree(att, tx, header.kpd);
  const auto facts = indexation::TreeFacts::read(att, tx, header.kpd, date, indexation::kArrangementOrders);
  const std::vector<LineAtDate> lines = linesAtDate(att, tx, header.kpd, date);
  std::unordered_map<int32_t, std::vector<const LineAtDate*>> linesOf;  // by KP
  for (const LineAtDate& line : lines) {
    if (line.row.kp > 0) linesOf[line.row.kp].push_back(&line);
  }

  indexation::FormedList out;
  Collector collector(out, progress);
  for (const indexation::TreeNode& node : tree.employees) {
    const indexation::EmployeeFacts f = facts.of(node, tree);
    if (indexation::dismissedByBoundary(f, header)) {
      out.problems.push_back(problemOf(node, kDismissedBefore));
      continue;
    }
    const auto held = linesOf.find(node.kp);
    if (held == linesOf.end()) {
      out.problems.push_back(problemOf(node, kNoLine));
      continue;
    }
    for (const LineAtDate* line : held->second) {
      if (auto row = employeeLineRow(f, *line, tree, header, books)) {
        row->positionName = facts.jobName(row->kd);
        collector.add(std::move(*row));
      }
    }
  }
  // Positions, one row per header: a vacancy (part-vacant too) and an occupied position are changed,
  // the header going with its employees; an abolition on the date is shown and left.
  for (const LineAtDate& line : lines) {
    if (line.row.kp != 0) continue;
    const auto kind = kindOf(line);
    if (!kind) continue;
    const auto dept = tree.departments.find(line.row.owner);
    if (dept == tree.departments.end()) continue;
    auto row = indexation::buildPosition(staffLineOf(line.row), dept->second, header, books, true);
    if (!row) continue;
    row->ns = *kind;
    if (kind == lkAbolished) {
      row->kerr = indexation::stNothingToChange;
      row->cbkor = {0, 0};
    } else if (line.movedAfter) {
      markMovedAfter(*row);
    }
    row->positionName = facts.jobName(row->kd);
    collector.add(std::move(*row));
  }
  return out;
}

std::optional<IndexListRow> arrangementEmployeeRow(db::Attachment& att, db::Transaction& tx,
                                                   const IndexDocHeader& header, const indexation::FormingBooks& books,
                                                   int32_t kp, std::string& problem) {
  const db::Date date = indexation::indexationDate(header);
  const indexation::DepartmentTree tree = indexation::readDepartmentTree(att, tx, header.kpd);
  const auto facts = indexation::readEmployeeFacts(att, tx, tree, kp, date, indexation::kArrangementOrders);
  if (!facts) {
    problem = "Это не сотрудник";
    return std::nullopt;
  }
  if (indexation::dismissedByBoundary(*facts, header)) {
    problem = problemOf(facts->node, kDismissedBefore);
    return std::nullopt;
  }
  const std::vector<LineAtDate> lines = employeeLinesAtDate(att, tx, kp, date);
  if (lines.empty()) {
    problem = problemOf(facts->node, kNoLine);
    return std::nullopt;
  }
  // His own department's line first, else one in the document's tree, else any.
  const auto own =
      std::find_if(lines.begin(), lines.end(), [&](const LineAtDate& l) { return l.row.owner == facts->node.owner; });
  const auto inTree = std::find_if(lines.begin(), lines.end(),
                                   [&](const LineAtDate& l) { return tree.departments.count(l.row.owner) != 0; });
  const LineAtDate& line = own != lines.end() ? *own : inTree != lines.end() ? *inTree : lines.front();
  auto row = employeeLineRow(*facts, line, tree, header, books);
  if (!row) {
    problem = "Сотрудник не входит в выбранные категории и системы оплаты";
    return std::nullopt;
  }
  row->positionName = indexation::jobName(att, tx, row->kd);
  return row;
}

std::unordered_map<int32_t, indexation::VersionFound> ArrangementSide::find(db::Attachment& att, db::Transaction& tx,
                                                                            const IndexDocHeader& header,
                                                                            const std::vector<IndexListRow>& rows) {
  date_ = indexation::indexationDate(header);
  found_.clear();
  std::unordered_map<int32_t, indexation::VersionFound> found;
  for (auto& [i, line] : stagedLinesAtDate(att, tx, date_)) {
    if (line.row.ktd == ktdPositionAbolished) continue;
    if (line.movedAfter) {
      found[i] = indexation::VersionFound::movedAfter;
      continue;
    }
    // A vacancy taken since the list was formed is left: its new employee is not on the list, and the
    // header would part from his rate. An occupied header is changed whoever holds it now.
    const IndexListRow& row = rows.at(static_cast<std::size_t>(i));
    if (row.isPosition() && row.ns == lkVacant && !hasFreeRate(line.freeRate())) continue;
    found[i] = indexation::VersionFound::yes;
    found_[i] = std::move(line.row);
  }
  return found;
}

void ArrangementSide::describe(int32_t i, payroll::AppliedRow& staged) {
  const ArrangementRow& old = found_.at(i);
  staged.lineDto = old.dto;
  staged.lineKtd = old.ktd;
  staged.lineUnsd = old.unsd;
  staged.linePpz = old.ppz;
  // The state row dated the indexation date takes the new rate itself.
  staged.inPlace = old.dto == date_;
  ++lines_;
  rounds_ = std::max(rounds_, staged.round);
}

void ArrangementSide::write(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                            indexation::ApplyCounts& counts) {
  // A run that changes nothing leaves no order journal.
  if (lines_ == 0) return;
  const db::Date date = indexation::indexationDate(header);
  int32_t und = 0;
  step("Ошибка сохранения данных KDSDJZ.", [&] {
    und = newOrder(att, tx);
    Order order;
    order.und = und;
    order.ktd = ktdIndexation;
    order.dtv = date;
    order.std = 1;
    order.nd = "IND-" + std::to_string(header.nt);
    order.rpr = 0;
    order.komm = kIndexationOrderText;
    order.komm2 = documentText(header);
    order.mdol = "";
    order.mfio = "";
    counts.orders += insertOrderHeader(att, tx, order);
  });
  // The order lines drawn at once and given in list order, every round's lines together.
  step("Ошибка сохранения данных KDSDJS.",
       [&] { payroll::numberStagedLines(att, tx, newOrderLines(att, tx, lines_)); });
  MovementDocument doc;
  doc.ktd = ktdIndexation;
  doc.date = date;
  doc.nmds = "Индексация";
  doc.nmdl = kIndexationOrderText;
  doc.docpr = kIndexationOrderText;
  doc.docosn = documentText(header);
  doc.docn = "IND-" + std::to_string(header.nt);
  // Written a round at a time: what a statement keeps to undo itself does not grow with the list.
  for (int32_t round = 1; round <= rounds_; ++round) {
    step("Ошибка сохранения данных KDSDJS.", [&] {
      counts.orderLines += insertStagedOrderLines(att, tx, round, ktdIndexation, und, date, kIndexationOrderText);
    });
    step("Ошибка сохранения данных KDHTRO.", [&] {
      counts.versions += writeStagedLines(att, tx, round, date, ktdIndexation);
      // The allowances of a line are keyed by its row: the new rows take copies of the old ones'.
      counts.allowances += staffing::carryStagedLineAllowances(att, tx, round, date);
    });
    step("Ошибка сохранения данных KDT2IIIDVG.",
         [&] { counts.movements += insertStagedMovements(att, tx, round, doc); });
  }
}

int controlOnArrangement(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                         std::vector<IndexListRow>& rows, db::Date actualDate, const indexation::Progress& progress) {
  ArrangementSide side;
  return indexation::controlPass(att, tx, header, rows, actualDate, progress, &side);
}

std::optional<indexation::IndexPreview> previewOnArrangement(db::Attachment& att, db::Transaction& tx, int32_t und,
                                                             db::Date actualDate,
                                                             const indexation::Progress& progress) {
  const auto groups = [](db::Attachment& a, db::Transaction& t, const IndexDocHeader& header,
                         const std::vector<IndexListRow>& rows) {
    const db::Date date = indexation::indexationDate(header);
    // The document's tree in one read; a row added by hand from elsewhere reads its own line.
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, indexation::RowGroup> tree;
    for (const LineAtDate& l : linesAtDate(a, t, header.kpd, date))
      tree[{l.row.owner, l.row.kd, l.row.nkd, l.row.kp}] = {l.row.iff, l.row.kat};
    std::vector<indexation::RowGroup> found;
    found.reserve(rows.size());
    for (const IndexListRow& r : rows) {
      if (const auto it = tree.find({r.owner, r.kd, r.nkd, r.kp}); it != tree.end()) {
        found.push_back(it->second);
      } else if (const auto line = lineAtDate(a, t, r.owner, r.kd, r.nkd, r.kp, date)) {
        found.push_back({line->row.iff, line->row.kat});
      } else {
        found.push_back({});
      }
    }
    return found;
  };
  ArrangementSide side;
  return indexation::previewStoredDocument(att, tx, und, actualDate, groups, &side, progress);
}

indexation::ApplyCounts applyOnArrangement(Connection& payroll, IndexDocHeader& header, std::vector<IndexListRow>& rows,
                                           db::Date actualDate, const indexation::Progress& changing,
                                           const indexation::Progress& handingOver) {
  if (indexation::indexationDate(header) < actualDate) throw Failure(kBeforeActualDate);
  ArrangementSide side;
  return indexation::applyDocument(payroll, header, rows, {actualDate, false}, changing, handingOver, &side);
}

}  // namespace qz::arrangement
