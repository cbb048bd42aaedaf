/*
 * Converts the binary date, time and number fields of records to and from display text, with the
 * byte-order helpers, bit packings and Julian-day arithmetic those conversions rest on. Dates are
 * read from text with readNumber and fullYear, range-checked, clamped to the month's length,
 * packed and stored through the bytes helpers; DateToText loads and unpacks them the other way.
 * LSIXS decodes a field with readNumberField, prints it with printFixed and groupThousands and
 * lays it out with AlignText; SLIXS filters the text, parses it and stores it with
 * storeNumberField. Every public function given a null output writes into g_result, cleared by
 * clearedResult first, so such a result lasts only until the next null-output call.
 */
#include "records/fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>

#include "messages/messages.h"

namespace qz {
namespace {

// The one shared result buffer handed out for null outputs; resultBuffer returns it without
// clearing.
char g_result[kResultBufferSize];

// Zeroing all 3000 bytes means any shorter result written here is already terminated.
char* clearedResult() {
  std::memset(g_result, 0, sizeof g_result);
  return g_result;
}

// The caller's field, or the freshly cleared shared buffer when out is null.
unsigned char* outOrResult(void* out) {
  return out ? static_cast<unsigned char*>(out) : reinterpret_cast<unsigned char*>(clearedResult());
}

// Years are offsets from these bases: 7 bits give FamDate 1980..2107, 4 bits give FamMonth
// 1990..2005.
constexpr int kFamYearBase = 1980;
constexpr int kFamMonthYearBase = 1990;
// Subtracted from a Julian day to get a day number, so 1 Jan 1980 (Julian day 2444240) is day
// number 44239.
constexpr std::int32_t kDayNumberBase = 2400001;  // Julian day of 17 Nov 1858
// From this Julian day on, ymdFromJulian applies the Gregorian correction.
constexpr std::int32_t kFirstGregorianDay = 2299161;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isDateSeparator(char c) {
  return c == '.' || c == '/';
}
bool isTimeSeparator(char c) {
  return c == ':' || c == '.';
}

// A run of digits after optional blanks. Saturates far above any valid field so that a huge number
// stays out of range instead of overflowing.
std::optional<long> readNumber(const char*& p) {
  while (*p == ' ') ++p;
  // Returns nullopt when no digit follows the blanks; on success p is left on the first byte after
  // the digits, where callers look for a separator.
  if (!isDigit(*p)) return std::nullopt;
  long v = 0;
  for (; isDigit(*p); ++p) {
    if (v < 100'000'000) v = v * 10 + (*p - '0');
  }
  return v;
}

// The Gregorian rule, used by daysInMonth for every year.
bool isLeapYear(long year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(long year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1..12; TextToDate checks that before calling.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Counts years from March, so a is 1 for January and February. Trace 1.1.1980: a 1, y 6779, m 10,
// giving 1 + 306 + 2474335 + 1694 - 67 + 16 - 32045 = 2444240. Dates before 15.10.1582 take the
// Julian-calendar branch.
std::int64_t julianFromYmd(std::int64_t year, std::int64_t month, std::int64_t day) {
  const std::int64_t a = (14 - month) / 12;
  const std::int64_t y = year + 4800 - a;
  const std::int64_t m = month + 12 * a - 3;
  const bool gregorian = year * 10000 + month * 100 + day >= 15821015;
  if (gregorian) return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - 32083;
}

// Inverse of julianFromYmd. Trace 2444240: f = 2445641 + 13 = 2445654, e = 9782619, g = 306, h =
// 1532, giving day 1, month 1, year 6695 - 4716 + 1 = 1980. A negative day gives {0, 0, 0}.
Ymd ymdFromJulian(std::int64_t j) {
  if (j < 0) return {};
  std::int64_t f = j + 1401;
  if (j >= kFirstGregorianDay) f += (((4 * j + 274277) / 146097) * 3) / 4 - 38;
  const std::int64_t e = 4 * f + 3;
  const std::int64_t g = (e % 1461) / 4;
  const std::int64_t h = 5 * g + 2;
  const int day = static_cast<int>((h % 153) / 5 + 1);
  const int month = static_cast<int>(((h / 153 + 2) % 12) + 1);
  const std::int64_t year = e / 1461 - 4716 + (12 + 2 - month) / 12;
  return {static_cast<int>(year), month, day};
}

// Keeps 64-bit day arithmetic from wrapping when narrowed to the 32-bit results.
std::int32_t clampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A date outside 1980..2107, including the {0, 0, 0} of ymdFromJulian, becomes the zero date.
FamDate famDateOfYmd(const Ymd& d) {
  return packFamDate(d.year, d.month, d.day).value_or(0);
}

// --- text to date ---------------------------------------------------------------------------

constexpr const char* kDayMessage = "Ошибка в дате: день !";
constexpr const char* kMonthMessage = "Ошибка в дате: месяц !";
constexpr const char* kYearMessage = "Ошибка в дате: год !";

// Bytes cleared for an empty text: 1 for FamMonth, 4 for FamDateTime, 2 for the other kinds.
int fieldWidthOfKind(int kind) {
  switch (kind) {
    case date_kind::kFamMonth:
      return 1;
    case date_kind::kFamDateTime:
      return 4;
    default:
      return 2;
  }
}

// The year of a typed date: two digits are 1980..2079 (so the two-digit year of a date-time text
// reads back), four digits are taken as written, three are refused.
std::optional<long> fullYear(long typed) {
  // Five or more digits are kept as typed and then fail the callers' range checks.
  if (typed >= 1000) return typed;
  if (typed >= 100) return std::nullopt;
  // For example 79 is 2079, 80 is 1980 and 5 is 2005.
  return typed < 80 ? 2000 + typed : 1900 + typed;
}

// t is reset first, so any part not read stays 0. An empty or all-blank text is 00:00:00.
int parseTime(const char* p, Hms& t) {
  t = {};
  while (*p == ' ') ++p;
  if (*p == '\0') return kDateOk;
  const auto hours = readNumber(p);
  // Hours 0..24 pass; hours without a separator after them end the time.
  if (!hours || *hours > 24) return kBadHour;
  t.hours = static_cast<int>(*hours);
  if (!isTimeSeparator(*p)) return kDateOk;
  // The prefix increment steps over the separator; a separator without digits after it still
  // succeeds with 0 minutes.
  const auto minutes = readNumber(++p);
  if (!minutes) return kDateOk;
  if (*minutes > 59) return kBadMinute;
  t.minutes = static_cast<int>(*minutes);
  if (!isTimeSeparator(*p)) return kDateOk;
  const auto seconds = readNumber(++p);
  if (!seconds) return kDateOk;
  if (*seconds > 59) return kBadSecond;
  t.seconds = static_cast<int>(*seconds);
  // Text after the seconds is ignored.
  return kDateOk;
}

// --- number fields --------------------------------------------------------------------------

bool isNumberType(int type) {
  // The only accepted types: kReversed combines with the 16- and 32-bit integers alone.
  switch (type) {
    case num_type::kInt8:
    case num_type::kInt16:
    case num_type::kInt32:
    case num_type::kDouble:
    case num_type::kMinutes:
    case num_type::kUInt8:
    case num_type::kUInt16:
    case num_type::kUInt32:
    case num_type::kInt16 + num_type::kReversed:
    case num_type::kInt32 + num_type::kReversed:
    case num_type::kUInt16 + num_type::kReversed:
    case num_type::kUInt32 + num_type::kReversed:
      return true;
    default:
      return false;
  }
}

// Integers are kept in i, doubles in d; zero() drives the blank-for-zero rule of LSIXS.
struct NumberValue {
  bool isDouble = false;
  double d = 0;
  std::int64_t i = 0;
  bool zero() const { return isDouble ? d == 0 : i == 0; }
};

// The integer of a field of type T, stored low byte first (high byte first when reversed).
template <typename T>
std::int64_t loadInteger(const unsigned char* b, bool reversed) {
  // Bytes are assembled in the unsigned type of T's width and cast to T only at the end, so the
  // sign comes back: int16 bytes FF FF load as -1.
  std::make_unsigned_t<T> u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    u |= static_cast<std::make_unsigned_t<T>>(std::make_unsigned_t<T>{b[reversed ? sizeof(T) - 1 - i : i]} << (8 * i));
  return static_cast<T>(u);
}

// The reversed flag is the 512 bit of type; kMinutes and the 8-bit types never carry it, and
// doubles are always low byte first.
NumberValue readNumberField(int type, const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  const bool reversed = type & num_type::kReversed;
  NumberValue v;
  switch (type) {
    case num_type::kInt8:
      v.i = loadInteger<std::int8_t>(b, false);
      break;
    case num_type::kUInt8:
      v.i = loadInteger<std::uint8_t>(b, false);
      break;
    case num_type::kInt16:
    case num_type::kInt16 + num_type::kReversed:
    case num_type::kMinutes:
      v.i = loadInteger<std::int16_t>(b, reversed);
      break;
    case num_type::kUInt16:
    case num_type::kUInt16 + num_type::kReversed:
      v.i = loadInteger<std::uint16_t>(b, reversed);
      break;
    case num_type::kInt32:
    case num_type::kInt32 + num_type::kReversed:
      v.i = loadInteger<std::int32_t>(b, reversed);
      break;
    case num_type::kUInt32:
    case num_type::kUInt32 + num_type::kReversed:
      v.i = loadInteger<std::uint32_t>(b, reversed);
      break;
    case num_type::kDouble:
      v.isDouble = true;
      v.d = bytes::loadLeDouble(p);
      break;
  }
  // Minutes become hours * 100 + minutes: 125 minutes gives 205, printed with 2 decimals as 2.05;
  // -125 gives -205 because division truncates toward zero.
  if (type == num_type::kMinutes) v.i = v.i / 60 * 100 + v.i % 60;
  return v;
}

// Longest number text printed; anything longer cannot fit a field and prints as asterisks.
constexpr long long kMaxNumberText = static_cast<long long>(kResultBufferSize);

// printf("%0W.Df") without the C locale: zeros after the sign up to the width (blanks for inf / nan).
std::string printFixed(double x, int width, int decimals) {
  // Room for up to 3000 decimals plus the at most 309 integer digits of a finite double, its sign
  // and point.
  std::array<char, kMaxNumberText + 400> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
  std::string text(buf.data(), r.ptr);
  // The width is a minimum and never shortens the text; -5.5 at width 6 with one decimal becomes
  // "-005.5".
  if (text.size() < static_cast<std::size_t>(width)) {
    const std::size_t fill = static_cast<std::size_t>(width) - text.size();
    if (std::isfinite(x))
      text.insert(text[0] == '-' ? 1 : 0, fill, '0');
    else
      text.insert(0, fill, ' ');
  }
  return text;
}

// Leading blanks are dropped first, so an all-blank text becomes empty.
void groupThousands(std::string& text, char groupChar) {
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  const std::size_t begin = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t point = std::min(text.find('.'), text.size());
  // An integer part that is not all digits, such as inf or nan, is left ungrouped.
  if (!std::all_of(text.begin() + begin, text.begin() + point, isDigit)) return;
  // Inserts from the point leftwards while at least four digits remain: "1234567.89" becomes "1
  // 234 567.89", "-1234" becomes "-1 234".
  for (std::size_t at = point; at >= begin + 4; at -= 3) text.insert(at - 3, 1, groupChar);
}

template <typename T>
bool clampTo(double v, T& out) {
  // Both limits are exact in a double for every type used here, 8 to 32 bits.
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::lowest());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  // The negated test also sends NaN to the lowest value.
  if (!(v >= lo)) {  // also NaN
    out = std::numeric_limits<T>::lowest();
    return false;
  }
  if (v > hi) {
    out = std::numeric_limits<T>::max();
    return false;
  }
  // The cast truncates toward zero, so 2147483647.5 stores as 2147483647 without counting as
  // clamped.
  out = static_cast<T>(v);
  return true;
}

// The integer clamped into T, stored low byte first (high byte first when reversed); false when clamped.
template <typename T>
bool storeInteger(double v, unsigned char* out, bool reversed) {
  T x;
  const bool fits = clampTo(v, x);
  // Converting to the unsigned type of the same width gives the two's-complement bytes of negative
  // values.
  const auto u = static_cast<std::make_unsigned_t<T>>(x);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out[reversed ? sizeof(T) - 1 - i : i] = static_cast<unsigned char>(u >> (8 * i));
  return fits;
}

// The field's integer from the scaled value, truncated; false when it had to be clamped.
bool storeNumberField(int type, double v, unsigned char* out) {
  // Integer cases return their own clamping result; only kMinutes and kDouble fall through to
  // fits.
  bool fits = true;
  const bool reversed = type & num_type::kReversed;
  switch (type) {
    case num_type::kInt8:
      return storeInteger<std::int8_t>(v, out, false);
    case num_type::kUInt8:
      return storeInteger<std::uint8_t>(v, out, false);
    case num_type::kInt16:
    case num_type::kInt16 + num_type::kReversed:
      return storeInteger<std::int16_t>(v, out, reversed);
    case num_type::kUInt16:
    case num_type::kUInt16 + num_type::kReversed:
      return storeInteger<std::uint16_t>(v, out, reversed);
    case num_type::kInt32:
    case num_type::kInt32 + num_type::kReversed:
      return storeInteger<std::int32_t>(v, out, reversed);
    case num_type::kUInt32:
    case num_type::kUInt32 + num_type::kReversed:
      return storeInteger<std::uint32_t>(v, out, reversed);
    case num_type::kMinutes: {
      // hours * 100 + minutes, in minutes
      std::int32_t hm;
      // hm is clamped to 32 bits before the split so the division cannot see an out-of-range
      // value.
      fits = clampTo(v, hm);
      std::int16_t minutes;
      // 205 becomes 2 * 60 + 5 = 125 minutes, -205 becomes -125; a minute part over 59 is taken as
      // given (190 gives 150). The total must fit 16 signed bits.
      fits = clampTo(static_cast<double>(hm / 100) * 60 + hm % 100, minutes) && fits;
      bytes::storeLe16(out, static_cast<std::uint16_t>(minutes));
      break;
    }
    case num_type::kDouble: {
      double x = v;
      // A non-finite value is stored as the largest double with its sign and reported as clamped.
      if (!std::isfinite(v)) {
        x = std::copysign(std::numeric_limits<double>::max(), v);
        fits = false;
      }
      bytes::storeLeDouble(out, x);
      break;
    }
  }
  return fits;
}

}  // namespace

char* resultBuffer() {
  return g_result;
}

// --- bytes ----------------------------------------------------------------------------------

namespace bytes {
// Every helper works one byte at a time, so results do not depend on the host's byte order or on
// alignment.
std::uint16_t loadLe16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
std::uint16_t loadBe16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}
std::uint32_t loadLe32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}
std::uint32_t loadBe32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::uint32_t{b[3]} | std::uint32_t{b[2]} << 8 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[0]} << 24;
}
double loadLeDouble(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  std::uint64_t bits = 0;
  // Shifts from b[7] down so that b[0] ends up in the lowest bits.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  return std::bit_cast<double>(bits);
}
void storeLe16(void* p, std::uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
void storeBe16(void* p, std::uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 8);
  b[1] = static_cast<unsigned char>(v);
}
void storeLe32(void* p, std::uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
void storeBe32(void* p, std::uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[3 - i] = static_cast<unsigned char>(v >> (8 * i));
}
void storeLeDouble(void* p, double v) {
  auto* b = static_cast<unsigned char*>(p);
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
}
}  // namespace bytes

// --- encodings ------------------------------------------------------------------------------

std::optional<FamDate> packFamDate(int year, int month, int day) {
  // The month and day ranges are bit ranges only: 0 and days like 31.02 pack without any calendar
  // check.
  if (year < kFamYearBase || year > kFamYearBase + 127 || month < 0 || month > 12 || day < 0 || day > 31)
    return std::nullopt;
  // For example 15.03.2024 packs to 44 << 9 | 3 << 5 | 15 = 22639.
  return static_cast<FamDate>((year - kFamYearBase) << 9 | month << 5 | day);
}

Ymd unpackFamDate(FamDate date) {
  // A stored 16-bit value has at most 7 year bits, so the year is at most 2107; month bits 13..15,
  // which packing never writes, unpack as stored.
  return {kFamYearBase + (date >> 9), (date >> 5) & 0x0F, date & 0x1F};
}

std::optional<FamTime> packFamTime(int hours, int minutes, int seconds) {
  if (hours < 0 || hours > 24 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return std::nullopt;
  // Seconds are halved, so an odd second loses one: 59 unpacks as 58.
  return static_cast<FamTime>(hours << 11 | minutes << 5 | seconds / 2);
}

Hms unpackFamTime(FamTime time) {
  return {time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

std::optional<FamMonth> packFamMonth(int year, int month) {
  if (year < kFamMonthYearBase || year > kFamMonthYearBase + 15 || month < 0 || month > 12) return std::nullopt;
  // For example July 1995 packs to 5 << 4 | 7 = 87.
  return static_cast<FamMonth>((year - kFamMonthYearBase) << 4 | month);
}

Ymd unpackFamMonth(FamMonth month) {
  return {kFamMonthYearBase + (month >> 4), month & 0x0F, 0};
}

FamDateTime loadFamDateTime(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  // The date occupies the first two bytes and the time the next two, each low byte first.
  return {bytes::loadLe16(b), bytes::loadLe16(b + 2)};
}

void storeFamDateTime(void* p, FamDateTime value) {
  auto* b = static_cast<unsigned char*>(p);
  bytes::storeLe16(b, value.date);
  bytes::storeLe16(b + 2, value.time);
}

// --- day arithmetic -------------------------------------------------------------------------

std::int32_t FamDateToJulian(FamDate date) {
  // The zero date maps to 0 instead of a Julian day.
  if (date == 0) return 0;
  const Ymd d = unpackFamDate(date);
  return clampToInt32(julianFromYmd(d.year, d.month, d.day));
}

FamDate JulianToFamDate(std::int32_t julianDay) {
  return famDateOfYmd(ymdFromJulian(julianDay));
}

// Day number 0 stays the zero date instead of becoming 17.11.1858.
FamDate DayNumberToFamDate(std::int32_t dayNumber) {
  return dayNumber == 0 ? 0 : famDateOfYmd(DayNumberToYmd(dayNumber));
}

std::int32_t FamDateToDayNumber(FamDate date) {
  // For example 1.1.1980 gives 2444240 - 2400001 = 44239.
  return date == 0 ? 0 : clampToInt32(std::int64_t{FamDateToJulian(date)} - kDayNumberBase);
}

std::int32_t YmdToDayNumber(int year, int month, int day) {
  // Other fields are not validated; the arithmetic accepts any values.
  if (year == 0 && month == 0) return 0;
  return clampToInt32(julianFromYmd(year, month, day) - kDayNumberBase);
}

Ymd DayNumberToYmd(std::int32_t dayNumber) {
  // Negative day numbers still convert, down to Julian day 0.
  if (dayNumber == 0) return {};
  return ymdFromJulian(std::int64_t{dayNumber} + kDayNumberBase);
}

int CompareFamDate(FamDate a, FamDate b) {
  const Ymd x = unpackFamDate(a);
  const Ymd y = unpackFamDate(b);
  // Compares the unpacked fields in year, month, day order and folds the three-way result into -1,
  // 0 or 1.
  const auto order = std::tie(x.year, x.month, x.day) <=> std::tie(y.year, y.month, y.day);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// --- date texts -----------------------------------------------------------------------------

char* DateToText(char* out, std::size_t outSize, const void* value, int kind) {
  char* dst = out;
  if (!dst) {
    dst = clearedResult();
    // The shared buffer gets its full size, unlike AlignText, which caps widths.
    outSize = kResultBufferSize;
  }
  if (outSize == 0) return dst;
  // Writing the terminator before any check makes every early return an empty text.
  dst[0] = '\0';
  if (!value) return dst;

  char text[48] = "";
  const auto* b = static_cast<const unsigned char*>(value);
  auto dayMonthYear = [&text](const Ymd& d) {
    // "%2.2d" zero-pads to two digits and prints the full year, so 5.3.2024 reads "05.03.2024";
    // month 0 leaves the text empty.
    if (d.month != 0) std::snprintf(text, sizeof text, "%2.2d.%2.2d.%2.2d", d.day, d.month, d.year);
  };
  switch (kind) {
    case date_kind::kFamDate:
      dayMonthYear(unpackFamDate(bytes::loadLe16(b)));
      break;
    case date_kind::kFamDateSwapped:
      dayMonthYear(unpackFamDate(bytes::loadBe16(b)));
      break;
    case date_kind::kDayNumber:
      // The 16-bit value widens to 0..65535; 0 unpacks with month 0 and so prints nothing.
      dayMonthYear(DayNumberToYmd(bytes::loadLe16(b)));
      break;
    case date_kind::kDayNumberSwapped:
      dayMonthYear(DayNumberToYmd(bytes::loadBe16(b)));
      break;
    case date_kind::kFamDateTime: {
      const FamDateTime dt = loadFamDateTime(b);
      const Ymd d = unpackFamDate(dt.date);
      const Hms t = unpackFamTime(dt.time);
      if (d.day != 0)
        std::snprintf(text, sizeof text, "%2.2d.%2.2d.%2.2d %2.2d:%2.2d:%2.2d", d.day, d.month, d.year % 100, t.hours,
                      t.minutes, t.seconds);
      break;
    }
    case date_kind::kFamMonth: {
      const Ymd m = unpackFamMonth(b[0]);
      // This kind has no empty case: a zero byte prints as "00.90".
      std::snprintf(text, sizeof text, "%2.2d.%2.2d", m.month, m.year % 100);
      break;
    }
    default:
      break;
  }
  const std::size_t length = std::strlen(text);
  // The text is copied only whole; a short output keeps the empty text from above.
  if (length < outSize) std::memcpy(dst, text, length + 1);
  return dst;
}

int TextToTime(const char* text, void* out) {
  Hms t;
  // A null text is read as empty, storing 00:00:00.
  const int result = parseTime(text ? text : "", t);
  if (result != kDateOk) return result;
  // parseTime has already held hours to 0..24 and minutes and seconds to 0..59, so packing cannot
  // refuse here.
  bytes::storeLe16(outOrResult(out), *packFamTime(t.hours, t.minutes, t.seconds));
  return kDateOk;
}

int TextToDate(const char* text, void* out, int mode) {
  return TextToDate(text, out, mode, nullptr);
}

int TextToDate(const char* text, void* out, int mode, bool* dayMoved) {
  if (dayMoved) *dayMoved = false;
  // mode 11 is kind 1 in quiet mode; any nonzero tens part means quiet, and a negative mode fails
  // the kind check.
  const int kind = mode % 10;
  const bool quiet = mode / 10 != 0;
  // Checked before the output is chosen, so a bad kind leaves the shared buffer untouched.
  if (kind < date_kind::kFamDate || kind > date_kind::kDayNumberSwapped) return kBadDateKind;
  unsigned char* dst = outOrResult(out);
  if (!text || text[0] == '\0' || text[0] == ' ') {
    std::memset(dst, 0, static_cast<std::size_t>(fieldWidthOfKind(kind)));
    return kDateOk;
  }
  // Calls ShowBox with the message unless quiet, and passes the code through.
  auto refuse = [quiet](int code, const char* message) {
    if (!quiet) ShowBox(1, nullptr, message);
    return code;
  };
  const char* p = text;

  if (kind == date_kind::kFamMonth) {
    const auto month = readNumber(p);
    // Month 0 is accepted here, unlike in the other kinds.
    if (!month || *month > 12) return refuse(kBadMonth, kMonthMessage);
    std::optional<long> year;
    if (isDateSeparator(*p)) year = readNumber(++p);
    if (year) year = fullYear(*year);
    // A missing year is refused with the year message, like an out-of-range one.
    const auto packed = year ? packFamMonth(static_cast<int>(*year), static_cast<int>(*month)) : std::nullopt;
    if (!packed) return refuse(kBadYear, kYearMessage);
    dst[0] = *packed;
    return kDateOk;
  }

  const auto day = readNumber(p);
  // Day 0 passes here; only the day-number kinds refuse it further down.
  if (!day || *day > 31) return refuse(kBadDay, kDayMessage);
  std::optional<long> month;
  if (isDateSeparator(*p)) month = readNumber(++p);
  if (!month || *month < 1 || *month > 12) return refuse(kBadMonth, kMonthMessage);
  std::optional<long> year;
  if (isDateSeparator(*p)) year = readNumber(++p);
  if (year) year = fullYear(*year);
  const bool dayNumberKind = kind == date_kind::kDayNumber || kind == date_kind::kDayNumberSwapped;
  // Day numbers run from 18.11.1858 to 22.04.2038; the days of those years outside that are
  // refused once the day number is known.
  const long firstYear = dayNumberKind ? 1858 : kFamYearBase;
  const long lastYear = dayNumberKind ? 2038 : kFamYearBase + 127;
  // Whole years only; the partial first and last years of day numbers are checked against the day
  // number itself below.
  if (!year || *year < firstYear || *year > lastYear) return refuse(kBadYear, kYearMessage);

  Ymd date{static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day)};
  if (dayNumberKind && date.day == 0) return refuse(kBadDay, kDayMessage);
  bool moved = false;
  // The day is clamped to the month's end: 31.02.2023 becomes 28.02.2023, 30.02.2024 becomes
  // 29.02.2024.
  if (date.day > daysInMonth(date.year, date.month)) {
    date.day = daysInMonth(date.year, date.month);
    moved = true;
    // Only the message is wanted here; its code is discarded so the date is still stored.
    refuse(kBadDay, kDayMessage);
  }

  if (dayNumberKind) {
    const std::int32_t number = YmdToDayNumber(date.year, date.month, date.day);
    // 17.11.1858 gives 0 and anything after 22.04.2038 gives more than 65535, both refused.
    if (number < 1 || number > kMaxDayNumber) return refuse(kBadYear, kYearMessage);
    if (kind == date_kind::kDayNumber)
      bytes::storeLe16(dst, static_cast<std::uint16_t>(number));
    else
      bytes::storeBe16(dst, static_cast<std::uint16_t>(number));
  } else {
    // Year 1980..2107, month 1..12 and day 0..31 are guaranteed by now, so packing cannot refuse.
    const FamDate famDate = *packFamDate(date.year, date.month, date.day);
    if (kind == date_kind::kFamDateTime) {
      Hms time;
      // The text does not start with a blank, so the first blank follows the date: "05.03.24
      // 14:30" stores 14:30:00; no blank means midnight.
      const char* blank = std::strchr(text, ' ');
      const int timeResult = blank ? parseTime(blank + 1, time) : kDateOk;
      // A time error returns before anything is stored and shows no message.
      if (timeResult != kDateOk) return timeResult;
      storeFamDateTime(dst, {famDate, *packFamTime(time.hours, time.minutes, time.seconds)});
    } else if (kind == date_kind::kFamDateSwapped) {
      bytes::storeBe16(dst, famDate);
    } else {
      bytes::storeLe16(dst, famDate);
    }
  }
  // Reached only on success, so dayMoved stays false after any refusal.
  if (dayMoved) *dayMoved = moved;
  return kDateOk;
}

// --- text fields ----------------------------------------------------------------------------

char* AlignText(char* out, int width, const char* text, int align) {
  char* dst = out;
  if (!dst) {
    dst = clearedResult();
    // Capped at 2999 so the last byte of the shared buffer stays zero.
    width = std::min(width, static_cast<int>(kResultBufferSize) - 1);
  }
  if (width <= 0) return dst;
  const auto field = static_cast<std::size_t>(width);
  std::memset(dst, 0, field);
  if (!text) text = "";
  // strnlen stops at width - 1 bytes, which silently cuts a longer text.
  const std::size_t length = strnlen(text, field - 1);
  if (align < 0) {
    // Width 6 and "12" give "   12" with the zero left by the clear on the last byte. This branch
    // returns before line feeds are replaced.
    std::memset(dst, ' ', field - 1 - length);
    std::memcpy(dst + field - 1 - length, text, length);
    return dst;
  }
  if (align == 0) {
    std::memcpy(dst, text, length);
    // Width 6 and "12" give "12", the zero from the clear, then three blanks to the field's end.
    std::memset(dst + length + 1, ' ', field - length - 1);
  } else {
    const std::size_t spare = field - length;
    std::memset(dst, ' ', field);
    // Width 7 and "ab" start at offset 2; with one spare byte the text starts at offset 1 and
    // fills the field.
    std::memcpy(dst + (spare > 1 ? spare / 2 : spare), text, length);
  }
  std::replace(dst, dst + field, '\n', ' ');
  return dst;
}

char* LSIXS(int type, char* out, int outWidth, int align, const void* value, int width, int decimals, char groupChar) {
  const bool shared = !out;
  char* dst = shared ? clearedResult() : out;
  // The result buffer keeps a terminating zero after any field.
  if (shared) outWidth = std::min(outWidth, static_cast<int>(kResultBufferSize) - 1);
  // The field is cleared before the type check, so an unknown type leaves it cleared.
  if (!shared && outWidth > 0) std::memset(dst, 0, static_cast<std::size_t>(outWidth));
  if (!isNumberType(type)) {
    ShowBox(1, nullptr, "LSIXS: Неверный тип переменной");
    return dst;
  }
  if (outWidth <= 0 || !value) return dst;

  const NumberValue v = readNumberField(type, value);
  long long w = width;
  const bool blankZero = w < 0;
  // Width -8 means width 8 with an empty text for zero.
  if (blankZero) w = -w;
  const int dec = std::max(decimals, 0);

  std::string text;
  bool tooLong = false;
  if ((blankZero && v.zero()) || (v.zero() && w == 0 && dec == 0)) {
    // empty text
  } else if (w > kMaxNumberText || dec > kMaxNumberText) {
    tooLong = true;
  } else {
    if (w == 0 && dec != 0) w = 1;
    // Integers are fixed-point: stored 12345 with 2 decimals prints as 123.45; doubles are printed
    // as held.
    const double x = v.isDouble ? v.d : static_cast<double>(v.i) / std::pow(10.0, dec);
    text = printFixed(x, static_cast<int>(w), dec);
    if (groupChar != '\0') {
      groupThousands(text, groupChar);
      // A grouped text over 300 characters is replaced by as many asterisks.
      if (text.size() > 300) text.assign(text.size(), '*');
    }
  }

  int fieldWidth = outWidth;
  if (shared && align == -1 && type == num_type::kMinutes) ++fieldWidth;
  // The test uses the widened field, the asterisks the caller's width: outWidth 6 and "1234.56"
  // give five asterisks and a zero.
  if (tooLong || text.size() > static_cast<std::size_t>(fieldWidth - 1)) {
    std::memset(dst, '*', static_cast<std::size_t>(outWidth - 1));
    dst[outWidth - 1] = '\0';
    return dst;
  }
  if (type == num_type::kMinutes) {
    // Only the last point changes, so "2.05" becomes "2:05".
    if (const auto point = text.rfind('.'); point != std::string::npos) text[point] = ':';
  }
  return AlignText(dst, fieldWidth, text.c_str(), align);
}

int SLIXS(int type, const char* text, void* out, int decimals) {
  if (!isNumberType(type)) {
    ShowBox(1, nullptr, "SLIXS: Неверный тип переменной");
    return kSlixsBadType;
  }
  // Chosen only after the type check, so a bad type writes nothing.
  unsigned char* dst = outOrResult(out);
  char digits[301];
  std::size_t n = 0;
  // "1 234,5" filters to "1234.5" and "-12:30" to "-12.30".
  for (std::size_t i = 0; text && i < 300 && text[i] != '\0'; ++i) {
    char c = text[i];
    if (c == ',' || c == ':') c = '.';
    if (isDigit(c) || c == '-' || c == '.') digits[n++] = c;
  }
  double v = 0;
  // Reading stops at the first byte that breaks the number, so "1.2.3" gives 1.2; with nothing
  // readable v stays 0.
  const auto r = std::from_chars(digits, digits + n, v, std::chars_format::fixed);
  // When from_chars reports the value out of range, v becomes an infinity with the text's sign,
  // which storing clamps to the type's limit.
  if (r.ec == std::errc::result_out_of_range) v = digits[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (decimals > 0 && v != 0) {
    v *= std::pow(10.0, decimals);
    // Half away from zero: 12.345 with 2 decimals gives 1234.5 + 0.5 = 1235, and -12.345 gives
    // -1235. "2:05" read for kMinutes scales to about 205 and stores 125 minutes.
    if (type != num_type::kDouble) v += v < 0 ? -0.5 : 0.5;
  }
  // Without scaling integer types truncate: "12.9" stores 12.
  if (type != num_type::kDouble) v = std::trunc(v);
  return storeNumberField(type, v, dst) ? 0 : kSlixsOutOfRange;
}

void RoundDecimals(double* value, int decimals) {
  if (!value || *value == 0 || !std::isfinite(*value)) return;
  // Every double prints exactly with 1074 decimals: rounding there changes nothing.
  if (decimals >= 1074) return;
  // Room for 309 integer digits, sign, point and up to 1073 decimals.
  std::array<char, 1500> text;
  const auto printed =
      std::to_chars(text.data(), text.data() + text.size(), *value, std::chars_format::fixed, std::max(decimals, 0));
  // The digits read back replace the value; 2.675 with 2 decimals becomes 2.67, since its binary
  // value lies just below 2.675.
  std::from_chars(text.data(), printed.ptr, *value, std::chars_format::fixed);
}

}  // namespace qz
