/*
 * Writes an indexation list to a one-sheet workbook through libxlsxwriter, and orders list rows by
 * the key of their packed work-file record. writeIndexReport writes the column titles, then five
 * sections in turn, each with the rows its predicate accepts. The first four sections split rows
 * by the staffing and payroll marks; the fifth takes any row with dopzp set, so such a row appears
 * twice. Sheet tracks the current row and the width each column needs, and passes each write's
 * result to the book's check. fitColumns and pageSetup run after all rows, because only then are
 * the widths known.
 */
#include "indexation/index_report.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "indexation/index_header.h"
#include "workbook/workbook.h"

namespace qz::indexation {
namespace {

constexpr int kColumns = 7;
// cFirst and cThird swap meaning with the sort order: department and names, or names and
// department.
enum Column { cFirst, cPosition, cThird, cTn, cRz, cOld, cNew };

// The column titles go on row 0, which is frozen on screen and repeated on each printed page.
constexpr lxw_row_t kTitleRow = 0;

// What stands for the employee's name on a position row: its kind, told apart as the list screen does.
constexpr char kHeading[] = "[ЗАГОЛОВОК]";
constexpr char kVacant[] = "[ВАКАНТНАЯ]";
constexpr char kOccupied[] = "[ЗАНЯТА]";
constexpr char kAbolished[] = "[УПРАЗНЕНИЕ]";
// The kinds of a position line the arrangement's list keeps in NS (arrangement::LineKind).
enum LineKind : int32_t { lkVacant = 1, lkOccupied = 2, lkAbolished = 3 };

const char* positionKind(const IndexListRow& r, RowLayout layout) {
  // On the staffing table, a position with staff units is vacant and one with 0 units is a
  // heading. The arrangement reads the kind from ns, and an unknown kind gives an empty text,
  // which is written as a blank cell.
  if (layout == RowLayout::staffing) return r.stv != 0 ? kVacant : kHeading;
  switch (r.ns) {
    case lkVacant:
      return kVacant;
    case lkOccupied:
      return kOccupied;
    case lkAbolished:
      return kAbolished;
    default:
      return "";
  }
}

struct Section {
  const char* title;
  bool (*holds)(const IndexListRow&);
};

bool staffingMark(const IndexListRow& r) {
  return r.cbkor[kMarkStaffing] != 0;
}
bool payrollMark(const IndexListRow& r) {
  return r.cbkor[kMarkPayroll] != 0;
}

// The first four predicates cover each combination of the two marks exactly once; the fifth can
// hold any of those rows as well.
const Section kSections[] = {
    {"Изменения Штатной растановки и ЛС Зарплаты",
     [](const IndexListRow& r) { return staffingMark(r) && payrollMark(r); }},
    {"Изменения только Штатной растановки", [](const IndexListRow& r) { return staffingMark(r) && !payrollMark(r); }},
    {"Изменения только ЛС Зарплаты", [](const IndexListRow& r) { return !staffingMark(r) && payrollMark(r); }},
    {"Не изменялись", [](const IndexListRow& r) { return !staffingMark(r) && !payrollMark(r); }},
    {"Сформированый список в Зарплате для доначисления за предыдущий период",
     [](const IndexListRow& r) { return r.dopzp != 0; }},
};

std::size_t digits(int64_t value) {
  // Characters of the decimal form, minus sign included: -120 gives 4.
  return std::to_string(value).size();
}

// One worksheet being written: cells with their formats, the width each column needs, the first error.
class Sheet {
 public:
  Sheet(workbook::Book& book, uint8_t sortOrder, RowLayout layout)
      : book_(book), ws_(book.addSheet("Индексация")), layout_(layout) {
    title_ = book.addFormat();
    format_set_bold(title_);
    text_ = book.addFormat();
    format_set_border(text_, LXW_BORDER_THIN);
    amount_ = book.addFormat();
    format_set_border(amount_, LXW_BORDER_THIN);
    format_set_num_format(amount_, workbook::kAmountFormat);
    // Only sortStaffing puts the department first; any other order puts the names first.
    byStaffing_ = sortOrder == sortStaffing;
  }

  bool byStaffing() const { return byStaffing_; }

  void columnTitles() {
    const char* titles[kColumns] = {byStaffing_ ? "Подразделение" : "ФИО",
                                    "Должность",
                                    byStaffing_ ? "ФИО" : "Подразделение",
                                    "Таб.ном.",
                                    "Рз",
                                    "Старый",
                                    "Новый"};
    for (int c = 0; c < kColumns; ++c) text(c, titles[c], title_);
    ++row_;
  }

  void sectionTitle(const char* title) {
    // A title may run over the empty cells beside it, so it does not widen its column.
    check(worksheet_write_string(ws_, row_, cFirst, title, title_));
    ++row_;
  }

  void heading(const std::string& deptName) {
    text(cFirst, deptName, text_);
    // Bordered blanks carry the grid lines across the heading row.
    for (int c = cPosition; c < kColumns; ++c) blank(c);
    ++row_;
  }

  void line(const IndexListRow& r) {
    // A position row shows its kind marker where an employee row shows the name.
    const std::string person = r.isEmployee() ? r.employeeName : positionKind(r, layout_);
    text(cFirst, byStaffing_ ? r.deptName : person, text_);
    text(cPosition, r.positionName, text_);
    text(cThird, byStaffing_ ? person : r.deptName, text_);
    if (r.tn != 0) {
      number(cTn, r.tn, text_, digits(r.tn));
    } else {
      // A table number of 0 is left as a bordered blank.
      blank(cTn);
    }
    number(cRz, r.rz, text_, digits(r.rz));
    number(cOld, r.sokl, amount_, workbook::amountCharacters(r.sokl));
    number(cNew, r.nokl, amount_, workbook::amountCharacters(r.nokl));
    ++row_;
  }

  void fitColumns() {
    widths_.apply(book_, ws_, kColumns);
    // Freezes everything above row 1, so the title row stays on screen while scrolling.
    worksheet_freeze_panes(ws_, kTitleRow + 1, 0);
  }

  // Printed across: the columns on one page wide, as many pages down as it takes, each with the titles.
  void pageSetup() {
    worksheet_set_landscape(ws_);
    // One page wide; 0 pages tall means no limit.
    worksheet_fit_to_pages(ws_, 1, 0);
    check(worksheet_repeat_rows(ws_, kTitleRow, kTitleRow));
  }

 private:
  void check(lxw_error e) { book_.check(e); }
  void wide(int col, std::size_t chars) { widths_.atLeast(col, chars); }
  void text(int col, const std::string& s, lxw_format* f) {
    // Empty text becomes a bordered blank and leaves the column width unchanged.
    if (s.empty()) return blank(col);
    wide(col, workbook::characters(s));
    check(worksheet_write_string(ws_, row_, static_cast<lxw_col_t>(col), s.c_str(), f));
  }
  void number(int col, double value, lxw_format* f, std::size_t chars) {
    wide(col, chars);
    check(worksheet_write_number(ws_, row_, static_cast<lxw_col_t>(col), value, f));
  }
  void blank(int col) { check(worksheet_write_blank(ws_, row_, static_cast<lxw_col_t>(col), text_)); }

  workbook::Book& book_;
  lxw_worksheet* ws_;
  lxw_format* title_;
  lxw_format* text_;
  lxw_format* amount_;
  RowLayout layout_;
  bool byStaffing_ = true;
  lxw_row_t row_ = 0;
  workbook::Widths widths_;
};

}  // namespace

void writeIndexReport(const std::vector<IndexListRow>& rows, uint8_t sortOrder, const QString& path,
                      const ReportProgress& progress, RowLayout layout) {
  workbook::Book book(path);
  Sheet sheet(book, sortOrder, layout);

  std::size_t total = 0;
  // A row is counted once for each section that holds it, matching the progress calls below.
  for (const Section& s : kSections)
    total += static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [&](const IndexListRow& r) { return !r.isDepartment() && s.holds(r); }));

  // Must come first, so the titles land on kTitleRow.
  sheet.columnTitles();
  std::size_t done = 0;
  for (const Section& s : kSections) {
    sheet.sectionTitle(s.title);
    // A department's line only in a section that has rows of it.
    int32_t owner = -1;
    for (const IndexListRow& r : rows) {
      if (r.isDepartment() || !s.holds(r)) continue;
      if (sheet.byStaffing() && r.owner != owner) {
        owner = r.owner;
        sheet.heading(r.deptName);
      }
      sheet.line(r);
      // done runs across all sections and reaches total after the last row.
      if (progress) progress(r, ++done, total);
    }
  }
  sheet.fitColumns();
  sheet.pageSetup();
  book.finish();
}

std::vector<IndexListRow> inKeyOrder(std::vector<IndexListRow> rows, uint8_t sortOrder, RowLayout layout) {
  // The key of a record: its bytes after the grid's row mark (sort text and codes).
  const fam::WorkFileShape& shape = workFileShape(layout);
  const auto keyOffset = static_cast<std::size_t>(shape.flag);
  const auto keyBytes = static_cast<std::size_t>(shape.keyLength);
  using Key = std::array<uint8_t, static_cast<std::size_t>(fam::kRtrssn.keyLength)>;
  static_assert(fam::kRtrssn.keyLength >= fam::kRtrss.keyLength);
  std::vector<std::pair<Key, std::size_t>> keys;
  keys.reserve(rows.size());
  std::array<uint8_t, kMaxRowRecordSize> record{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Key key{};
    // A row that recordMisfit rejects is not packed and keeps the zeroed key.
    if (recordMisfit(rows[i], layout).empty()) {
      packRow(rows[i], sortOrder, record.data(), layout);
      std::memcpy(key.data(), record.data() + keyOffset, keyBytes);
    }
    keys.emplace_back(key, i);
  }
  // std::array compares bytes lexicographically, and the stable sort keeps input order among equal
  // keys.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<IndexListRow> sorted;
  sorted.reserve(rows.size());
  // rows was taken by value, so its elements can be moved out.
  for (const auto& [key, i] : keys) sorted.push_back(std::move(rows[i]));
  return sorted;
}

}  // namespace qz::indexation
