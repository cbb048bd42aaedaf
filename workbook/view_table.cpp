/*
 * Renders a ViewTable as text, as a workbook, and for a terminal. Both screen and terminal format
 * numbers through cellText, which also sizes number columns in the workbook. Missing cells read as
 * the shared empty cell, so rows shorter than the column list are allowed everywhere. Numbers use
 * a comma decimal sign, and amounts group thousands with a space.
 */
#include "workbook/view_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "workbook/workbook.h"

namespace qz::workbook {
namespace {

// A text is cut to this many characters in the terminal.
constexpr std::size_t kTerminalCap = 40;

// A static empty cell, so cellOf can return a reference for any column past a row's end.
const ViewCell kEmpty{};

const ViewCell& cellOf(const ViewRow& row, std::size_t col) {
  return col < row.cells.size() ? row.cells[col] : kEmpty;
}

// Digits grouped by three with a space, as the screens show money.
std::string grouped(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Adds a space before each group of three counted from the right. For example, "1234567" has
    // spaces before index 1 and index 4, giving "1 234 567".
    if (i > 0 && (n - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::string fixed(double value, int decimals, bool groups) {
  char text[64];
  // Values that round to zero are printed as exactly 0, so -0.004 at two decimals gives "0,00"
  // instead of "-0,00".
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < 0.5 * std::pow(10, -decimals) ? 0.0 : value);
  std::string s = text;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  const auto dot = s.find('.');
  std::string whole = s.substr(0, dot);
  // The dot from snprintf becomes a comma, and a format with no decimals gets no separator at all.
  std::string fraction = dot == std::string::npos ? "" : "," + s.substr(dot + 1);
  return (negative ? "-" : "") + (groups ? grouped(whole) : whole) + fraction;
}

std::string units(double value) {
  std::string s = fixed(value, 4, true);
  // Up to four decimals, at least two.
  while (s.size() > 3 && s.back() == '0' && s[s.size() - 3] != ',') s.pop_back();
  return s;
}

std::string cut(const std::string& utf8, std::size_t cap) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    // chars counts lead bytes only. When the character after the first cap characters begins, the
    // text is cut just before it. For example, a 45-character title keeps its first 40.
    if (chars++ == cap) return utf8.substr(0, i);
  }
  return utf8;
}

}  // namespace

std::string cellText(const ViewCell& cell, ViewColumn::Kind kind) {
  // A string is shown as stored, whatever the column's kind. An empty cell gives "".
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  const auto* d = std::get_if<double>(&cell);
  if (!d) return {};
  switch (kind) {
    case ViewColumn::integer:
      // 1234.6 gives "1235", and percent 12.34 gives "12,3".
      return fixed(*d, 0, false);
    case ViewColumn::units:
      return units(*d);
    case ViewColumn::percent:
      return fixed(*d, 1, false);
    case ViewColumn::amount:
    case ViewColumn::text:
      // A number in a text column is shown as an amount, matching the amount format the workbook
      // uses for the same column.
      return fixed(*d, 2, true);
  }
  return {};
}

void writeViewWorkbook(const ViewTable& table, const QString& path, const std::string& sheet) {
  Book book(path);
  lxw_worksheet* ws = book.addSheet(sheet);
  lxw_format* bold = book.addFormat();
  format_set_bold(bold);
  lxw_format* title = book.addFormat();
  format_set_bold(title);
  format_set_border(title, LXW_BORDER_THIN);
  format_set_text_wrap(title);
  format_set_align(title, LXW_ALIGN_CENTER);
  format_set_align(title, LXW_ALIGN_VERTICAL_CENTER);
  // Per column kind: [line, heading or total].
  struct Pair {
    lxw_format* plain;
    lxw_format* strong;
  };
  auto pair = [&](const char* numFormat) {
    Pair p{book.addFormat(), book.addFormat()};
    for (lxw_format* f : {p.plain, p.strong}) {
      format_set_border(f, LXW_BORDER_THIN);
      if (numFormat) format_set_num_format(f, numFormat);
    }
    format_set_bold(p.strong);
    return p;
  };
  // Builds one plain and one bold bordered format for each column kind. formatOf picks the pair,
  // and a row's kind picks the member.
  const Pair textF = pair(nullptr), integerF = pair("0"), unitsF = pair(kUnitsFormat), amountF = pair(kAmountFormat),
             percentF = pair("0.0");
  auto formatOf = [&](ViewColumn::Kind kind) -> const Pair& {
    switch (kind) {
      case ViewColumn::integer:
        return integerF;
      case ViewColumn::units:
        return unitsF;
      case ViewColumn::amount:
        return amountF;
      case ViewColumn::percent:
        return percentF;
      case ViewColumn::text:
        break;
    }
    return textF;
  };

  Widths widths;
  lxw_row_t row = 0;
  // The title and notes may run over the empty cells beside them, so they widen no column.
  book.check(worksheet_write_string(ws, row++, 0, table.title.c_str(), bold));
  for (const std::string& note : table.notes) book.check(worksheet_write_string(ws, row++, 0, note.c_str(), nullptr));
  ++row;
  // With a title and two notes, rows 0 to 2 hold them, row 3 stays blank, the column titles go in
  // row 4, and data starts in row 5.
  const lxw_row_t titleRow = row;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    book.check(worksheet_write_string(ws, row, col, table.columns[c].title.c_str(), title));
    // A title wraps at its longest word rather than widening the column to its whole length.
    std::size_t word = 0, longest = 0;
    // The trailing space ends the last word. Continuation bytes are not counted, so widths are in
    // characters: "Сумма за период" gives 5, 2 and 6, so 6.
    for (const char ch : table.columns[c].title + " ") {
      if (ch == ' ') {
        longest = std::max(longest, word);
        word = 0;
      } else if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
        ++word;
      }
    }
    widths.atLeast(static_cast<int>(c), longest);
  }
  ++row;
  for (const ViewRow& r : table.rows) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      const ViewColumn::Kind kind = table.columns[c].kind;
      lxw_format* f = r.kind == ViewRow::line ? formatOf(kind).plain : formatOf(kind).strong;
      const ViewCell& cell = cellOf(r, c);
      if (const auto* s = std::get_if<std::string>(&cell)) {
        book.check(worksheet_write_string(ws, row, col, s->c_str(), f));
        widths.text(static_cast<int>(c), *s);
      } else if (const auto* d = std::get_if<double>(&cell)) {
        book.check(worksheet_write_number(ws, row, col, *d, f));
        // The formatted text of a number is ASCII, so its byte size is its character count.
        widths.atLeast(static_cast<int>(c), cellText(cell, kind).size());
      } else {
        book.check(worksheet_write_blank(ws, row, col, f));
      }
    }
    ++row;
  }
  widths.apply(book, ws, static_cast<int>(table.columns.size()));
  // Freezes everything down to the column titles, so they stay in view while scrolling.
  worksheet_freeze_panes(ws, titleRow + 1, 0);
  worksheet_set_landscape(ws);
  // One page wide; a height of 0 lets the rows run over as many pages as needed.
  worksheet_fit_to_pages(ws, 1, 0);
  book.check(worksheet_repeat_rows(ws, titleRow, titleRow));
  book.finish();
}

void printViewTable(const ViewTable& table, std::FILE* out) {
  const std::size_t n = table.columns.size();
  std::vector<std::vector<std::string>> lines;
  lines.reserve(table.rows.size() + 1);
  std::vector<std::string> titles;
  for (const ViewColumn& c : table.columns) titles.push_back(cut(c.title, kTerminalCap));
  lines.push_back(titles);
  for (const ViewRow& r : table.rows) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < n; ++c)
      cells.push_back(cut(cellText(cellOf(r, c), table.columns[c].kind), kTerminalCap));
    lines.push_back(std::move(cells));
  }
  std::vector<std::size_t> width(n, 0);
  for (const auto& line : lines)
    for (std::size_t c = 0; c < n; ++c) width[c] = std::max(width[c], characters(line[c]));

  std::fprintf(out, "%s\n", table.title.c_str());
  for (const std::string& note : table.notes) std::fprintf(out, "%s\n", note.c_str());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string text;
    for (std::size_t c = 0; c < n; ++c) {
      const std::string& cell = lines[i][c];
      const std::string pad(width[c] - characters(cell), ' ');
      const bool right = table.columns[c].kind != ViewColumn::text;
      // Columns are separated by two spaces. A left-aligned cell in the last column gets no
      // padding.
      text += (c ? "  " : "") + (right ? pad + cell : cell + (c + 1 < n ? pad : ""));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fprintf(out, "%s\n", text.c_str());
    if (i == 0) {
      std::size_t all = 0;
      // The rule under the header spans every column plus the gaps. For example, widths 5 and 8
      // give 5 + 8 + 2 = 15 dashes.
      for (std::size_t c = 0; c < n; ++c) all += width[c] + (c ? 2 : 0);
      std::string rule;
      for (std::size_t k = 0; k < all; ++k) rule += "-";
      std::fprintf(out, "%s\n", rule.c_str());
    }
  }
}

}  // namespace qz::workbook
