/*
 * Reads a grid's tariff rates, the upper levels of the kinds of activity and the departments'
 * default kinds, and from them computes each row's new rate and error state. TariffTable::read
 * places each OTZITRS row into the 12 x 20 table through tableRow. computeNewRate picks a table
 * row from the pay system and ActivityGroups::group, and a column from the grade, then rounds. The
 * three reads do not depend on each other, and each must come before the computeNewRate calls that
 * use its result.
 */
#include "indexation/tariff_table.h"

#include <string>

#include "common/compark.h"
#include "db/database.h"

namespace qz::indexation {

namespace {

constexpr char kSelectGroups[] = "select K1, K2 from OTZVDI where K2 <> 255";
constexpr char kSelectGrid[] = "select * from OTZITRS where NN = :NN";
constexpr char kSelectDepartmentKinds[] = "select OWNER, VD from OTZRUC where VD > 0";

constexpr int kGrades = 20;
constexpr int kHalf = 6;           // rows of one PRI
constexpr int kTariffRowBase = 3;  // OPL 2 rows within a half
constexpr int32_t kTariffPay = 2;  // OPL of tariff pay

// The table row of an OTZITRS row, or -1 for a combination the table does not hold.
int tableRow(int64_t opl, int64_t vd, int64_t pri) {
  if (pri != 1 && pri != 2) return -1;
  if (opl != 1 && opl != 2) return -1;
  // Only the upper levels 101-103 have rows, so 104 and every lower-level kind are dropped.
  if (vd < kMainProduction || vd > kNonIndustrial) return -1;
  // Example: PRI 1, OPL 2, VD 102 gives 6 + 3 + 1 = row 10; PRI 2, OPL 1, VD 101 gives row 0.
  return (pri == 2 ? 0 : kHalf) + (opl == 2 ? kTariffRowBase : 0) + static_cast<int>(vd - kMainProduction);
}

}  // namespace

int ActivityGroups::group(int32_t vd) const {
  int32_t upper = vd;
  // Codes 101-104 are their own upper level. Any other code takes its upper level from OTZVDI, and
  // a code missing there counts as 0, which falls to group 0. Example: a kind listed under 103
  // gives 2.
  if (vd < kMainProduction || vd > kOtherActivities) {
    const auto it = upperOf.find(vd);
    upper = it == upperOf.end() ? 0 : it->second;
  }
  if (upper == kAuxiliaryProduction) return 1;
  if (upper == kNonIndustrial) return 2;
  return 0;
}

ActivityGroups ActivityGroups::read(db::Attachment& att, db::Transaction& tx) {
  ActivityGroups groups;
  auto cursor = att.prepare(kSelectGroups).open(tx);
  while (cursor.next()) {
    // Keyed by K2, so a K2 that appears twice keeps the K1 of the last row read.
    groups.upperOf[static_cast<int32_t>(cursor[1].toInt())] = static_cast<int32_t>(cursor[0].toInt());
  }
  return groups;
}

TariffTable TariffTable::read(db::Attachment& att, db::Transaction& tx, int32_t nn) {
  TariffTable table;
  auto& st = att.prepare(kSelectGrid);
  st.setAll({{"NN", nn}});
  auto cursor = st.open(tx);
  std::array<int, kGrades> gradeColumn{};
  for (int g = 0; g < kGrades; ++g) {
    // Builds the grade column names OKL01-OKL09 and OKL10-OKL20.
    const std::string name = (g + 1 < 10 ? "OKL0" : "OKL") + std::to_string(g + 1);
    gradeColumn[static_cast<std::size_t>(g)] = cursor.columnIndex(name);
  }
  const int opl = cursor.columnIndex("OPL"), vd = cursor.columnIndex("VD"), pri = cursor.columnIndex("PRI"),
            nm = cursor.columnIndex("NM");
  while (cursor.next()) {
    // NM is taken from the first row read; later rows do not change it.
    if (table.name.empty()) table.name = cursor[static_cast<std::size_t>(nm)].toText();
    const int row =
        tableRow(cursor[static_cast<std::size_t>(opl)].toInt(), cursor[static_cast<std::size_t>(vd)].toInt(),
                 cursor[static_cast<std::size_t>(pri)].toInt());
    if (row < 0) continue;
    auto& rates = table.rates[static_cast<std::size_t>(row)];
    for (std::size_t g = 0; g < rates.size(); ++g) {
      // A negative column index leaves that grade at zero, and a later row that maps to the same
      // table row overwrites its rates.
      if (gradeColumn[g] >= 0) rates[g] = cursor[static_cast<std::size_t>(gradeColumn[g])].toDouble();
    }
  }
  return table;
}

DepartmentActivities readDepartmentActivities(db::Attachment& att, db::Transaction& tx) {
  DepartmentActivities kinds;
  auto cursor = att.prepare(kSelectDepartmentKinds).open(tx);
  while (cursor.next()) kinds[static_cast<int32_t>(cursor[0].toInt())] = static_cast<int32_t>(cursor[1].toInt());
  return kinds;
}

void computeNewRate(IndexListRow& row, const IndexDocHeader& header, const TariffTable& table,
                    const ActivityGroups& groups, const DepartmentActivities& departments) {
  const bool employee = row.isEmployee();
  // Only a position row without a kind takes its department's default, looked up by OWNER; an
  // employee row keeps VD 0 and so gets state 12.
  if (row.vd == 0 && !employee) {
    const auto it = departments.find(row.owner);
    if (it != departments.end() && it->second > 0) row.vd = it->second;
  }
  // Later checks overwrite earlier ones: the pay system wins over the kind, the kind over the grade.
  int32_t state = 0;
  const bool gradeKnown = row.rz >= 1 && row.rz <= kGrades;
  // Example: an employee row with RZ 0, VD 5 and OPL 0 gets 11 here and 13 two lines below, which
  // is what it keeps.
  if (!gradeKnown) state = employee ? 11 : 1;
  if (row.vd == 0) state = employee ? 12 : 2;
  if (row.opl == 0) state = employee ? 13 : 3;

  row.nokl = 0;
  // A known grade gets a rate even when VD or OPL is zero and the state records an error: OPL 0
  // uses the salary rows and salary decimals, and a kind without a listed upper level uses group
  // 0. The index is base 0 or 3 plus group 0-2, so it lands in rows 0-5.
  if (gradeKnown) {
    const int base = row.opl == kTariffPay ? kTariffRowBase : 0;
    double rate = table.at(base + groups.group(row.vd), row.rz);
    compark::rndd(&rate, row.opl == kTariffPay ? header.tariffDecimals : header.salaryDecimals);
    row.nokl = rate;
  }
  // When every check passes, the row keeps the state it had before this call.
  if (state != 0) row.kerr = state;
}

}  // namespace qz::indexation
