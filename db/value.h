#pragma once
// One SQL value as the module sees it: NULL, integer, double, text (UTF-8), date or timestamp.
#include <cstdint>
#include <string>
#include <variant>

namespace db {

// A date as whole days since 30 December 1899 (the integer part of a TDateTime).
struct Date {
  int32_t days = 0;
  static Date fromYmd(int year, int month, int day);
  void toYmd(int& year, int& month, int& day) const;
  friend bool operator==(Date, Date) = default;
  friend auto operator<=>(Date, Date) = default;
};

// What the tables take: 01.01.1900 marks an empty date, and a clerk's dates end on 31.12.2037
// (the records' 16-bit day numbers end on 22.04.2038).
inline const Date kEmptyDateMark = Date::fromYmd(1900, 1, 1);
inline const Date kLastEntryDate = Date::fromYmd(2037, 12, 31);

// A moment as a TDateTime: days since 30 December 1899, the fraction is the time of day.
struct Timestamp {
  double value = 0;
  friend bool operator==(Timestamp, Timestamp) = default;
};

class Value {
 public:
  enum class Kind { Null, Int, Double, Text, Date, Timestamp };

  Value() = default;
  Value(int v) : v_(int64_t{v}) {}
  Value(long v) : v_(int64_t{v}) {}
  Value(long long v) : v_(int64_t{v}) {}
  Value(unsigned v) : v_(int64_t{v}) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(db::Date v) : v_(v) {}
  Value(db::Timestamp v) : v_(v) {}
  Value(bool) = delete;

  static Value null() { return {}; }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  // Conversions never throw for NULL: NULL reads as 0, 0.0, "" or day 0.
  // A text that is not a number throws db::ConversionError.
  int64_t toInt() const;
  double toDouble() const;
  std::string toText() const;
  db::Date toDate() const;
  double toDateTime() const;  // TDateTime of a date or timestamp

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, int64_t, double, std::string, db::Date, db::Timestamp> v_;
};

}  // namespace db
