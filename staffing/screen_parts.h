#pragma once
// What the staffing screens share: cell texts, code-book names, the navigation buttons of a grid.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "db/database.h"
#include "fam/work_file.h"

class QPushButton;

namespace qz {
class GridService;
class StringGrid;
}  // namespace qz

namespace qz::staffing {

namespace sql {
inline constexpr char kSelectConditions[] = "select K, N from OTZUT";
inline constexpr char kSelectRegimes[] = "select K, N from OTZRR";
inline constexpr char kSelectFinancing[] = "select K, N from OTZFIN";
inline constexpr char kSelectActivities[] = "select K, N from OTZVD";
inline constexpr char kSelectCategories[] = "select K, N from ZPKAT";
}  // namespace sql

// Names of a code book by code.
using CodeNames = std::unordered_map<int, std::string>;

// The payroll database of the host context; throws when the context has no data module.
db::Attachment& hostPayroll();

QString utf8(const std::string& s);
// The number right-aligned in `width` characters, so that it reads right-aligned in a text column.
QString paddedNumber(int64_t value, int width);
// "dd.mm.yyyy" of a day number of the packed records.
QString dayText(uint16_t dayNumber);
// The name of the code, "" when the book has none.
std::string nameOf(const CodeNames& names, int code);
// A code book read by a select of its code and name.
CodeNames readCodeNames(db::Attachment& att, db::Transaction& tx, const char* sql);

// A grid of one row per record of the work file under a title row, rows selected whole, 20 pixels high.
// The screen's handlers go in before the service hooks the grid, which then calls them. The service
// object belongs to the caller (Gsg_close).
GridService* openRecordGrid(StringGrid* grid, const fam::WorkFile& file, uint8_t* record,
                            std::function<void(int col, int row, bool& canSelect)> onSelect,
                            std::function<void(int& key, Qt::KeyboardModifiers shift)> onKey);

// The six buttons |<, <<, <, >, >>, >| send Ctrl+PgUp, PgUp, Up, Down, PgDn, Ctrl+PgDn to the grid.
struct NavigationButtons {
  QPushButton* first;
  QPushButton* pageUp;
  QPushButton* up;
  QPushButton* down;
  QPushButton* pageDown;
  QPushButton* last;
};
void connectNavigation(StringGrid* grid, const NavigationButtons& buttons);

}  // namespace qz::staffing
