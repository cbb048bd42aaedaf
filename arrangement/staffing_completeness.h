#pragma once
// Staffing completeness at a date: per department and position the staff units, the units filled
// and vacant, and of the vacant ones those held for employees on leave (the parental-leave note of
// a line), so that a rate kept for a returning employee is never offered as free. Abolished
// positions stand apart and count in no total. Read from the arrangement's state at the date
// (line_store.h), the rule the screen shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "workbook/view_table.h"

namespace qz::arrangement {

struct CompletenessParams {
  db::Date date;
  int32_t department = 0;  // with the three levels below it, as the arrangement screen shows it; 0 all
  bool vacantOnly = false;
};

// A leave that holds units of a position: the note's name and the leave's last day.
struct CompletenessHold {
  std::string kind;
  std::optional<db::Date> end;
};

struct CompletenessUnits {
  double total = 0;   // staff units of the position
  double filled = 0;  // held by employees at work
  double vacant = 0;  // nobody works them: total less filled
  double held = 0;    // of the vacant ones, kept for employees on leave
  double free() const { return vacant - held; }
  CompletenessUnits& operator+=(const CompletenessUnits& o);
};

struct CompletenessLine {
  int32_t owner = 0, kd = 0, nkd = 0;
  std::string department;  // OTZKPN.SNAME
  std::string position;    // ZPKD.N
  CompletenessUnits units;
  std::vector<CompletenessHold> holds;
  std::optional<db::Date> abolished;  // the abolition's date; the line then counts in no total
};

struct CompletenessDepartment {
  int32_t kp = 0;
  std::string name;
  std::vector<CompletenessLine> lines;
  CompletenessUnits totals;
};

struct Completeness {
  CompletenessParams params;
  std::string departmentName;                       // of params.department
  std::vector<CompletenessDepartment> departments;  // by code, each with its positions by NN
  std::vector<CompletenessLine> abolished;          // apart, by department and NN
  CompletenessUnits totals;                         // the enterprise's (or the department tree's)
};

// One pass over the state lines at the date; runs in the caller's transaction and writes nothing.
Completeness readCompleteness(db::Attachment& att, db::Transaction& tx, const CompletenessParams& params);

// The table the dialog shows, the workbook holds and the command line prints.
workbook::ViewTable completenessTable(const Completeness& c);
// The workbook's file stem and sheet name.
std::string completenessStem(db::Date date);
inline constexpr char kCompletenessSheet[] = "Укомплектованность";

}  // namespace qz::arrangement
