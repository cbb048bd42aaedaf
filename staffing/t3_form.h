#pragma once
// The staffing table as the unified form Т-3 ("Штатное расписание"): what the labour inspectors ask
// to see. The form's data are the staffing versions in force at a date; the workbook follows the
// paper form's layout.
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "staffing/position_store.h"
#include "workbook/view_table.h"

namespace qz::staffing {

// The version of each place (OWNER, PR, NKD, NS, Z) in force at `date`: its latest version dated
// on or before the date, unless that one was removed in the journal (then the one before it) or
// abolished (FDU) on or before the date (then none). `rows` in key order, as readPositions gives them.
std::vector<OwnedPosition> versionsInForce(const std::vector<OwnedPosition>& rows, db::Date date);

// A holder of a position: the employee's short name, tab number and the units he holds.
struct T3Holder {
  std::string name;
  int64_t tn = 0;
  double units = 0;
};

// One line of the form: a position with one rate and one set of allowances. Amounts are per month
// and per staff unit; `total` is (rate + the three allowances) × units.
struct T3Line {
  int32_t kd = 0;
  std::string title;  // job title, with the grade for a worker
  double units = 0;
  double rate = 0;
  std::array<double, 3> allowances{};
  double total = 0;
  std::string note;
  std::vector<T3Holder> holders;
};

struct T3Department {
  int32_t code = 0;
  std::string name;
  std::vector<T3Line> lines;
};

struct T3Form {
  std::string organisation;  // the enterprise's name and OKPO code, from the host's passport
  std::string okpo;
  db::Date date;  // the form's date: the staffing in force then
  // The document's number, the order's date and number are not kept anywhere: the boxes are left for
  // the hand. The date of compilation is the day the form is made.
  db::Date compiled;
  std::array<std::string, 3> allowanceTitles{"", "", ""};
  std::vector<T3Department> departments;
  bool withHolders = false;  // a line per holder under each position (the arrangement's print)

  double units() const;
  double total() const;
};

// The names the form's columns of allowances get, from the allowance kinds found: at most three
// kinds each a column of its own; more, and the two largest by their amount on the form keep
// theirs while the rest are summed into the third ("Прочие").
struct AllowanceColumns {
  std::vector<std::pair<int, int>> kinds;  // KOD, KNU of columns 1, 2 (and 3 when there are three)
  bool restInThird = false;
  int columnOf(int kod, int knu) const;
};

// A position's staffing data as the form needs them, before the allowances are put into columns.
struct T3Source {
  int32_t department = 0;
  int32_t kd = 0;
  int rz = 0;
  int opl = 0;
  double units = 0;
  double rate = 0;
  // Per allowance kind (KOD, KNU), the amount per month and unit.
  std::vector<std::pair<std::pair<int, int>, double>> allowances;
  std::vector<T3Holder> holders;
};

// Builds the form from positions: lines grouped per department (in the order given), per job
// title, rate and allowances; the allowance columns named from `names` (KOD*256+KNU -> name).
void fillT3Form(T3Form& form, const std::vector<T3Source>& sources,
                const std::vector<std::pair<int32_t, std::string>>& departments,
                const std::vector<std::pair<int32_t, std::string>>& titles,
                const std::vector<std::pair<int, std::string>>& allowanceNames);

// The form of the staffing table (OTZHTR) at `date`: the department `department` alone (as the
// staffing table screen shows a department), or every department when it is 0; both lists.
// Supernumerary places and replacements (Z > 0) are not staff; the units of a position are its
// header's free units and its places' units.
T3Form readT3Form(db::Attachment& att, db::Transaction& tx, int32_t department, db::Date date);

// The form as a workbook of one sheet "Т-3"; refused with nothing left on disk, as workbook::Book.
void writeT3Workbook(const T3Form& form, const QString& path);

// A few lines per department for the terminal: its units and monthly total.
workbook::ViewTable t3Summary(const T3Form& form);

// "Т-3_dd.mm.yyyy": the stem of the form's report file.
QString t3Stem(db::Date date);

}  // namespace qz::staffing
