#pragma once
// Workbooks read back as a spreadsheet program reads them (openpyxl, Debian's python3-openpyxl): the
// first sheet's cells with their fonts, formats and borders, and a workbook's stored parts.
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

namespace qz::test {

using Table = std::vector<std::vector<std::string>>;

struct Cell {
  std::string text;  // a number as its shortest decimal
  bool number = false;
  bool bold = false;
  std::string format;
  bool boxed = false;  // a thin line on all four sides
};

struct Sheet {
  std::string name;
  std::vector<std::vector<Cell>> rows;
  std::vector<double> widths;  // per column from A, 0 when unset
  // The texts, trailing empty cells of a row left out.
  Table texts() const;
};

// The first sheet; throws when the workbook cannot be read.
Sheet readBack(const QString& path);
// The named parts of the workbook (a zip archive) as they are stored.
std::map<std::string, std::string> readParts(const QString& path, const QStringList& names);
// The attributes of the first element `name` in `xml` (empty when there is none).
std::map<std::string, std::string> attributesOf(const std::string& xml, const std::string& name);

}  // namespace qz::test
