#pragma once
// The staffing between two dates: the lines of the arrangement (position headers and employees'
// lines) added, abolished or changed in rate, salary, category, pay system or holder from one date
// to the other, each with the order behind it, and the totals of rates and monthly fund at both
// dates. Both states are the arrangement's list read at each date (readArrangement), so the view
// never disagrees with what the screen shows at either date.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "workbook/view_table.h"

namespace qz::arrangement {

// A line's values at one date.
struct DiffSide {
  int32_t kp = 0;      // the holder of an employee's line; 0 on a position header
  std::string holder;  // "name (таб. N)" of the holder
  double stv = 0, okl = 0;
  int32_t kat = 0, opl = 0;
  std::string katName, oplName;
  // The month's pay as the screen shows a line's: salary × rate.
  double fund() const { return okl * stv; }
};

struct DiffLine {
  enum Kind { added, abolished, changed, holderChanged };
  Kind kind = changed;
  bool position = false;  // a position header; otherwise an employee's line
  int32_t owner = 0, kd = 0, nkd = 0;
  std::string department, positionName;
  std::optional<DiffSide> before, after;  // none where the line is not in force
  std::vector<std::string> changes;  // of a changed line: "ставка", "оклад", "категория", "оплата"
  std::string orderNumber;           // the order behind the change, "" when the line has none
  std::optional<db::Date> orderDate;
};

struct DiffTotals {
  double rates = 0, fund = 0;
};

struct StaffingDiff {
  db::Date from, to;
  int32_t department = 0;       // 0: the whole enterprise
  std::string departmentName;   // "" for the whole enterprise
  std::vector<DiffLine> lines;  // in the order of the list at `to`, abolished lines where they stood
  // Position headers (the staffing) and employees' lines (its occupation) at each date.
  DiffTotals positionsFrom, positionsTo, employeesFrom, employeesTo;
};

// The lines of department `department` and the departments below it (as the screen shows a
// department; 0 the whole enterprise) that differ between `from` and `to`. Reads only.
StaffingDiff staffingDiff(db::Attachment& att, db::Transaction& tx, int32_t department, db::Date from, db::Date to);

// The view's table: a line per change, then the totals at both dates.
workbook::ViewTable diffTable(const StaffingDiff& diff);
// The workbook's file stem ("Сравнение_01.01.2026_01.07.2026") and sheet.
std::string diffStem(const StaffingDiff& diff);
inline constexpr char kDiffSheet[] = "Сравнение";

}  // namespace qz::arrangement
