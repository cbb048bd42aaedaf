/*
 * Converts between the kinds a Value can hold and keeps dates as day numbers counted from 30
 * December 1899. Date::fromYmd and toYmd go through civil-calendar helpers that work in days
 * relative to 1 January 1970 and shift the result by kTDateTimeEpoch. Each conversion switches on
 * the variant's kind. NULL yields a zero value, and text is trimmed of blanks and must parse in
 * full, or a ConversionError is thrown.
 */
#include "db/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "db/error.h"

namespace db {
namespace {

// Days from 1 March of year 0 (proleptic Gregorian), the usual civil-days arithmetic.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts the year from March so the leap day falls last; the result is days relative to 1
  // January 1970, e.g. 1970-01-01 gives 0 and 1899-12-30 gives -25569.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil: a 1970-based day number back to year, month and day, the month taken
// from a March-based year and moved to January-based at the end.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kTDateTimeEpoch = -25569;

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Adds 25569 to the 1970-based count, so 1 January 1970 becomes day 25569 and 30 December 1899 day
// 0.
Date Date::fromYmd(int year, int month, int day) {
  return Date{static_cast<int32_t>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                                   kTDateTimeEpoch)};
}

void Date::toYmd(int& year, int& month, int& day) const {
  civilFromDays(days + kTDateTimeEpoch, year, month, day);
}

int64_t Value::toInt() const {
  switch (kind()) {
    case Kind::Null:
      return 0;
    case Kind::Int:
      return std::get<int64_t>(v_);
    case Kind::Double:
      // llround rounds half away from zero (2.5 gives 3, -2.5 gives -3), while a timestamp below
      // drops its time of day by flooring.
      return static_cast<int64_t>(std::llround(std::get<double>(v_)));
    case Kind::Date:
      return std::get<db::Date>(v_).days;
    case Kind::Timestamp:
      return static_cast<int64_t>(std::floor(std::get<db::Timestamp>(v_).value));
    case Kind::Text: {
      const std::string t = trimmed(std::get<std::string>(v_));
      if (t.empty()) return 0;
      int64_t v = 0;
      // from_chars must consume the whole trimmed text, so "12a", "+5" and values beyond 64 bits
      // all throw.
      const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc() && p == t.data() + t.size()) return v;
      throw ConversionError("'" + t + "' is not an integer");
    }
  }
  return 0;
}

double Value::toDouble() const {
  switch (kind()) {
    case Kind::Null:
      return 0;
    case Kind::Int:
      return static_cast<double>(std::get<int64_t>(v_));
    case Kind::Double:
      return std::get<double>(v_);
    case Kind::Date:
      return std::get<db::Date>(v_).days;
    case Kind::Timestamp:
      return std::get<db::Timestamp>(v_).value;
    case Kind::Text: {
      std::string t = trimmed(std::get<std::string>(v_));
      if (t.empty()) return 0;
      // Accepts a decimal comma, so "1,5" reads as 1.5; a text with both separators, like
      // "1,234.5", then fails to parse and throws.
      for (char& c : t)
        if (c == ',') c = '.';
      double v = 0;
      const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc() && p == t.data() + t.size()) return v;
      throw ConversionError("'" + t + "' is not a number");
    }
  }
  return 0;
}

std::string Value::toText() const {
  switch (kind()) {
    case Kind::Null:
      return {};
    case Kind::Int:
      return std::to_string(std::get<int64_t>(v_));
    case Kind::Double: {
      char buf[64];
      // Fifteen significant digits print 0.1 as "0.1" rather than its full binary expansion.
      std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(v_));
      return buf;
    }
    case Kind::Text:
      return std::get<std::string>(v_);
    case Kind::Date:
    // A timestamp prints only its date, as dd.mm.yyyy, because it goes through toDate.
    case Kind::Timestamp: {
      int y, m, d;
      toDate().toYmd(y, m, d);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
      return buf;
    }
  }
  return {};
}

Date Value::toDate() const {
  switch (kind()) {
    case Kind::Date:
      return std::get<db::Date>(v_);
    case Kind::Timestamp:
      return Date{static_cast<int32_t>(std::floor(std::get<db::Timestamp>(v_).value))};
    case Kind::Null:
      return Date{};
    case Kind::Int:
      return Date{static_cast<int32_t>(std::get<int64_t>(v_))};
    case Kind::Double:
      return Date{static_cast<int32_t>(std::floor(std::get<double>(v_)))};
    case Kind::Text: {
      int d = 0, m = 0, y = 0;
      const std::string t = trimmed(std::get<std::string>(v_));
      if (std::sscanf(t.c_str(), "%d.%d.%d", &d, &m, &y) == 3 && m >= 1 && m <= 12 && d >= 1 && d <= 31)
        return Date::fromYmd(y, m, d);
      if (std::sscanf(t.c_str(), "%d-%d-%d", &y, &m, &d) == 3 && m >= 1 && m <= 12 && d >= 1 && d <= 31)
        return Date::fromYmd(y, m, d);
      throw ConversionError("'" + t + "' is not a date");
    }
  }
  return Date{};
}

double Value::toDateTime() const {
  // Only a timestamp keeps its fraction; every other kind, text included, goes through toDate and
  // yields whole days.
  if (kind() == Kind::Timestamp) return std::get<db::Timestamp>(v_).value;
  return toDate().days;
}

}  // namespace db
