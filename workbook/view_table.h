#pragma once
// A view of the data as a table: what a view computes, shown on screen (ViewDialog), written as a
// workbook and printed in the terminal by one code each, so the three never disagree.
#include <QString>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace qz::workbook {

struct ViewColumn {
  enum Kind { text, integer, units, amount, percent };
  std::string title;
  Kind kind = text;
};

// An empty cell, a text, or a number (written as a number, never as text).
using ViewCell = std::variant<std::monostate, std::string, double>;

struct ViewRow {
  enum Kind { line, heading, total };
  Kind kind = line;
  std::vector<ViewCell> cells;  // one per column; missing ones are empty
};

struct ViewTable {
  std::string title;               // the workbook's first line, the dialog's caption
  std::vector<std::string> notes;  // lines under the title: dates, department, options
  std::vector<ViewColumn> columns;
  std::vector<ViewRow> rows;
};

// Writes the table into a new workbook at `path` (one sheet named `sheet`): the title and notes,
// the column titles, the rows (headings and totals bold, amounts as numbers). Printed landscape,
// one page wide, the column titles on every page. Refused, with nothing left on disk, as Book.
void writeViewWorkbook(const ViewTable& table, const QString& path, const std::string& sheet);

// The table for a terminal: the title, the notes, then the columns aligned, long texts cut.
void printViewTable(const ViewTable& table, std::FILE* out);

// A cell as the screen and the terminal show it: amounts with two decimals and spaced thousands,
// units with up to four decimals, per cent with one decimal.
std::string cellText(const ViewCell& cell, ViewColumn::Kind kind);

}  // namespace qz::workbook
