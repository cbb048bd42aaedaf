#pragma once
// The activity-kind groups and the tariff table of a grid, and the new rate of a row.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "indexation/index_header.h"
#include "indexation/index_row.h"

namespace db {
class Attachment;
class Transaction;
}  // namespace db

namespace qz::indexation {

// Upper levels of the kinds of activity.
inline constexpr int32_t kMainProduction = 101;
inline constexpr int32_t kAuxiliaryProduction = 102;
inline constexpr int32_t kNonIndustrial = 103;
inline constexpr int32_t kOtherActivities = 104;

// The upper level of each kind (OTZVDI rows with K2 other than 255).
struct ActivityGroups {
  std::map<int32_t, int32_t> upperOf;  // K2 -> K1
  // 1 under 102, 2 under 103, 0 otherwise (101, 104 or unassigned). An upper-level kind is its own
  // upper level.
  int group(int32_t vd) const;
  static ActivityGroups read(db::Attachment& att, db::Transaction& tx);
};

// 12 rows x 20 grades: rows 0-5 are PRI 2, rows 6-11 PRI 1; within each half (OPL 1, VD 101),
// (1, 102), (1, 103), (2, 101), (2, 102), (2, 103). A missing OTZITRS row leaves its row zero.
struct TariffTable {
  std::array<std::array<double, 20>, 12> rates{};
  std::string name;  // OTZITRS.NM of the grid, UTF-8
  double at(int row, int grade) const {
    return rates[static_cast<std::size_t>(row)][static_cast<std::size_t>(grade - 1)];
  }
  static TariffTable read(db::Attachment& att, db::Transaction& tx, int32_t nn);
};

// Department defaults of the kind of activity (OTZRUC.VD above 0), for positions without one.
using DepartmentActivities = std::map<int32_t, int32_t>;
DepartmentActivities readDepartmentActivities(db::Attachment& att, db::Transaction& tx);

// Computes the row's new rate from its OPL, VD and RZ and sets the state these give: 3/13 for no
// pay system, 2/12 for no kind of activity (a position first takes its department's kind), 1/11 for
// a grade outside 1-20 (NOKL 0); NOKL rounded to the header's decimals (tariff decimals for OPL 2).
// The state is left alone when these checks pass. Position rows get the first codes, employee rows
// the second.
void computeNewRate(IndexListRow& row, const IndexDocHeader& header, const TariffTable& table,
                    const ActivityGroups& groups, const DepartmentActivities& departments);

}  // namespace qz::indexation
