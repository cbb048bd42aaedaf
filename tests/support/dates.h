#pragma once
// The one way tests and benchmarks write a calendar date.
#include "db/value.h"

namespace qztest {

inline db::Date ymd(int y, int m, int d) {
  return db::Date::fromYmd(y, m, d);
}

}  // namespace qztest
