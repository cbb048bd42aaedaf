#pragma once
// Tools shared by the demo's builder and writers: the random stream, dates and row inserts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.h"

namespace schema::detail {

using db::Date;
using db::Value;

// ---------------------------------------------------------------------------------------
// Random numbers: the engine is fixed by the standard; the distributions are not,
// so the mappings are ours.

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t next() { return static_cast<uint32_t>(engine_()); }
  // 0 <= result < n
  int below(int n) { return n <= 1 ? 0 : static_cast<int>((uint64_t{next()} * static_cast<uint64_t>(n)) >> 32); }
  // lo <= result <= hi
  int between(int lo, int hi) { return hi <= lo ? lo : lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }
  bool perMille(int p) { return below(1000) < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }

 private:
  std::mt19937 engine_;
};

// ---------------------------------------------------------------------------------------
// Dates. Date{} (day 0) stands for "no date" and is written as NULL.

inline Date ymd(int y, int m, int d) {
  return Date::fromYmd(y, m, d);
}
inline int yearOf(Date d) {
  int y, m, dd;
  d.toYmd(y, m, dd);
  return y;
}
inline Date plusDays(Date d, int n) {
  return Date{d.days + n};
}
inline Date firstOfMonth(Date d) {
  int y, m, dd;
  d.toYmd(y, m, dd);
  return ymd(y, m, 1);
}
inline Date nextMonth(Date d) {
  int y, m, dd;
  d.toYmd(y, m, dd);
  return m == 12 ? ymd(y + 1, 1, 1) : ymd(y, m + 1, 1);
}
inline Date lastOfMonth(Date d) {
  return plusDays(nextMonth(d), -1);
}
inline bool isSet(Date d) {
  return d.days != 0;
}
inline Value dv(Date d) {
  return isSet(d) ? Value(d) : Value();
}
inline Date later(Date a, Date b) {
  return a.days < b.days ? b : a;
}
inline Date randomDate(Random& rnd, Date lo, Date hi) {
  return hi.days <= lo.days ? lo : Date{rnd.between(lo.days, hi.days)};
}
// An order date: staffing orders are mostly dated on the first of a month.
inline Date orderDate(Random& rnd, Date lo, Date hi) {
  Date d = randomDate(rnd, lo, hi);
  if (rnd.percent(60)) {
    Date first = firstOfMonth(d);
    if (first.days >= lo.days) d = first;
  }
  return d;
}

inline double roundTo(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

// ---------------------------------------------------------------------------------------
// Writing rows: one prepared INSERT per table, values bound by position.

class Inserter {
 public:
  Inserter(db::Attachment& att, db::Transaction& tx, const std::string& table, const std::vector<std::string>& columns)
      : tx_(tx), st_(att.prepare(sqlFor(table, columns))), width_(columns.size()) {}

  void row(std::initializer_list<Value> values) { row(values.begin(), values.size()); }
  void row(const std::vector<Value>& values) { row(values.data(), values.size()); }

 private:
  void row(const Value* values, std::size_t count) {
    if (count != width_) throw std::logic_error("demo row of wrong width for " + st_.sql());
    for (std::size_t i = 0; i < count; ++i) st_.setAt(i, values[i]);
    st_.execute(tx_);
  }
  static std::string sqlFor(const std::string& table, const std::vector<std::string>& columns) {
    std::string names, params;
    for (const auto& c : columns) {
      names += (names.empty() ? "" : ",") + c;
      params += (params.empty() ? ":" : ",:") + c;
    }
    return "insert into " + table + " (" + names + ") values (" + params + ")";
  }
  db::Transaction& tx_;
  db::Statement& st_;
  std::size_t width_;
};

}  // namespace schema::detail
