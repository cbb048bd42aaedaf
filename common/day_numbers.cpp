/*
 * Converts between the records' day numbers, SQL dates and host TDateTime values by shifting the
 * epoch offset or flooring away the time of day.
 */
#include "common/day_numbers.h"

#include <cmath>

namespace qz {

int32_t dayNumberOf(db::Date date) {
  return date.days + kDayNumberOfDateZero;
}

db::Date dateOfDayNumber(int32_t dayNumber) {
  return db::Date{dayNumber - kDayNumberOfDateZero};
}

db::Date dateOfTDateTime(double value) {
  return db::Date{static_cast<int32_t>(std::floor(value))};
}

}  // namespace qz
