/*
 * Reads back what the code under test wrote by running python3 as a child process and parsing its
 * JSON output. readBack loads the first sheet with openpyxl into Sheet and Cell values, and
 * readParts returns the raw text of named parts of the workbook's zip. Both readers wait up to 60
 * s and throw with the child's stderr on a timeout or a nonzero exit. attributesOf scans plain XML
 * text for the first element of a name and reads its attributes.
 */
#include "support/workbook_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <stdexcept>

namespace qz::test {
namespace {

// Prints the first sheet as JSON: per row, per used column, the value, bold, number format and whether the cell
// has a thin line on all four sides; then the width of each column.
constexpr char kReader[] = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = []
cols = ws.max_column
for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=cols):
    rows.append([{"v": c.value, "bold": bool(c.font.b), "fmt": c.number_format,
                  "boxed": all(getattr(c.border, s).style == "thin" for s in ("left", "right", "top", "bottom"))}
                 for c in row])
widths = [0] * cols
for d in ws.column_dimensions.values():
    for i in range(d.min or 0, (d.max or 0) + 1):
        if 1 <= i <= cols and d.width:
            widths[i - 1] = d.width
print(json.dumps({"name": ws.title, "rows": rows, "widths": widths}, ensure_ascii=False))
)";

// Prints the named parts of a workbook (a zip archive), as they are stored, as a JSON object.
constexpr char kPartsReader[] = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({name: z.read(name).decode("utf-8") for name in sys.argv[2:]}, ensure_ascii=False))
)";

}  // namespace

// A row left with no text becomes an empty line but stays in the table, so row indices keep
// matching the sheet.
Table Sheet::texts() const {
  Table t;
  for (const auto& row : rows) {
    std::vector<std::string> line;
    for (const Cell& c : row) line.push_back(c.text);
    // Trailing empty cells say nothing; the expected tables leave them out.
    while (!line.empty() && line.back().empty()) line.pop_back();
    t.push_back(line);
  }
  return t;
}

Sheet readBack(const QString& path) {
  QProcess p;
  p.start(QZ_PYTHON3, {"-c", kReader, path});
  // A python3 that cannot start also makes waitForFinished return false and ends up in this throw.
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    throw std::runtime_error("openpyxl (python3-openpyxl, scripts/install-deps.sh) did not read " + path.toStdString() +
                             ": " + p.readAllStandardError().toStdString());
  // Output that is not JSON yields an empty object, and so an empty sheet, not an exception.
  const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  Sheet sheet;
  sheet.name = doc["name"].toString().toStdString();
  for (const QJsonValue& row : doc["rows"].toArray()) {
    std::vector<Cell> cells;
    for (const QJsonValue& v : row.toArray()) {
      const QJsonObject o = v.toObject();
      Cell c;
      // JSON gives every number as a double. Printing with 'g' and 15 digits shows 3 as "3" and
      // 1234.5 as "1234.5". Empty cells and booleans are not strings, so toString makes them "".
      c.number = o["v"].isDouble();
      c.text = c.number ? QString::number(o["v"].toDouble(), 'g', 15).toStdString() : o["v"].toString().toStdString();
      c.bold = o["bold"].toBool();
      c.format = o["fmt"].toString().toStdString();
      c.boxed = o["boxed"].toBool();
      cells.push_back(c);
    }
    sheet.rows.push_back(cells);
  }
  // Columns without a stored width come out as 0.
  for (const QJsonValue& w : doc["widths"].toArray()) sheet.widths.push_back(w.toDouble());
  return sheet;
}

std::map<std::string, std::string> readParts(const QString& path, const QStringList& names) {
  QProcess p;
  // The part names follow the path, as the script's sys.argv[2:].
  p.start(QZ_PYTHON3, QStringList{"-c", kPartsReader, path} + names);
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    throw std::runtime_error("the parts of " + path.toStdString() +
                             " were not read: " + p.readAllStandardError().toStdString());
  std::map<std::string, std::string> parts;
  const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  for (auto it = doc.begin(); it != doc.end(); ++it)
    parts[it.key().toStdString()] = it.value().toString().toStdString();
  return parts;
}

// Searching for "<name " with the space keeps "<row" from matching "<rows". Attributes are
// expected as name="value", with no space around '=' and double quotes. For `<col min="1" max="2"`
// the first '=' gives min=1, and the search resumes after the closing quote.
std::map<std::string, std::string> attributesOf(const std::string& xml, const std::string& name) {
  std::map<std::string, std::string> attributes;
  const std::size_t start = xml.find("<" + name + " ");
  if (start == std::string::npos) return attributes;
  // Without a closing '>', find gives npos and the element runs to the end of the text.
  const std::string element = xml.substr(start, xml.find('>', start) - start);
  for (std::size_t at = element.find('='); at != std::string::npos; at = element.find('=', at + 1)) {
    const std::size_t nameStart = element.rfind(' ', at) + 1;
    const std::size_t valueEnd = element.find('"', at + 2);
    attributes[element.substr(nameStart, at - nameStart)] = element.substr(at + 2, valueEnd - at - 2);
    at = valueEnd;
  }
  return attributes;
}

}  // namespace qz::test
