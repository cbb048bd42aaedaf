#pragma once
// Dates as the module's records and the host hand them over: day numbers of the packed records
// and TDateTime values of the host.
#include <cstdint>

#include "db/value.h"

namespace qz {

// Day numbers (days since 17 Nov 1858) and SQL dates (days since 30 Dec 1899).
inline constexpr int32_t kDayNumberOfDateZero = 15018;
int32_t dayNumberOf(db::Date date);
db::Date dateOfDayNumber(int32_t dayNumber);
// The day of a TDateTime (days since 30 Dec 1899, the time of day as the fraction).
db::Date dateOfTDateTime(double value);

}  // namespace qz
