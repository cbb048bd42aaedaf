#pragma once
// What the arrangement reads of the enterprise's other tables (the department tree, code books, the
// tariff grid, the freeze mark) and the one mark it writes there (OTZRUC2.PRZ). Every call runs in
// the caller's transaction.
// Owns tables: OTZRUC2
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"

namespace qz::arrangement {

// The department `kp` and the departments up to three levels below it listed in OTZNKP. The
// department alone is asked for: a code 0 never widens the list to the whole enterprise.
std::vector<int32_t> departmentsBelow(db::Attachment& att, db::Transaction& tx, int32_t kp);
// The department above `kp` (OTZKPN.OWNER of its department row), 0 when none.
int32_t parentDepartment(db::Attachment& att, db::Transaction& tx, int32_t kp);
// A department's or an employee's short name (OTZKPN.SNAME), "" for code 0 or an unknown one.
std::string nodeName(db::Attachment& att, db::Transaction& tx, int32_t kp);
// Employees by (distinct) codes (OTZKPN.KP): the full name (the short one when there is none) and the tab
// number; a code not found is left out.
struct EmployeeName {
  std::string name;
  int32_t tn = 0;
};
std::unordered_map<int32_t, EmployeeName> employeeNames(db::Attachment& att, db::Transaction& tx,
                                                        const std::vector<int32_t>& kps);

// The code books the arrangement's forms name codes from.
enum class ReferenceBook { Positions, Categories, PaySystems, TariffScales, Ranks };
// The name of a code, "" when the book has none for it.
std::string bookName(db::Attachment& att, db::Transaction& tx, ReferenceBook book, int32_t code);
// The code books the arrangement's list names its lines' codes from, in the list's order: position
// names (ZPKD), classifier codes (OTZTAB), kinds of activity, categories, work regimes, pay systems.
enum class ListBook { Jobs, Classifier, Activities, Categories, Regimes, PaySystems, Count };
// Every code of the book with its name.
std::unordered_map<int64_t, std::string> listBook(db::Attachment& att, db::Transaction& tx, ListBook book);
// The name of a parental-leave note (OTZPRDL); none when there is no such note.
std::optional<std::string> noteName(db::Attachment& att, db::Transaction& tx, int32_t code);

// "По сетке": OKLnn of the newest current row (PRI 2) of the tariff scale of the pay system and
// kind of activity, nn the grade; none without a pay system, for a grade outside 1..20, or a
// value under 1.
std::optional<double> gridSalary(db::Attachment& att, db::Transaction& tx, int32_t opl, int32_t vd, int32_t rz);

// Whether the OTZISH row of 2 Nov 2013 with PR 4 freezes adding and abolishing.
bool arrangementFrozen(db::Attachment& att, db::Transaction& tx);
// A department whose abolition is cancelled is no longer marked abolished (OTZRUC2.PRZ 0).
void clearDepartmentAbolished(db::Attachment& att, db::Transaction& tx, int32_t kp);

}  // namespace qz::arrangement
