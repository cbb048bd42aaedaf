#pragma once
// Binary date, time and number fields of work-file records and host blocks, and their conversions to
// and from display text.
//
// Records are byte-exact and little-endian: read and write fields with the load/store helpers below,
// never by casting a struct onto the record. Texts are bytes (record fields hold WIN1251, one byte
// per character), so every width is a byte width; date and number texts are ASCII.
//
// Encodings:
//   FamDate      16 bits  bits 0-4 day, 5-8 month, 9-15 year - 1980 (1980..2107); 0 is no date
//   FamTime      16 bits  bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours
//   FamDateTime  32 bits  a FamDate, then a FamTime
//   FamMonth      8 bits  bits 0-3 month (0-12), 4-7 year - 1990 (1990..2005)
//   DayNumber    16 bits  days since 17 Nov 1858 (Julian day - 2400001), 1 .. 65535 = 22 Apr 2038; 0 is no date
//   "swapped" FamDate / DayNumber: the same 16 bits stored high byte first.
//
// Any conversion given a null output writes into one shared 3000-byte result buffer, cleared first,
// and returns it; the next such call overwrites it.
//
// Conversions are independent of the C locale (the GUI application sets the user's locale, whose
// decimal separator may be a comma).
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qz {

using FamDate = std::uint16_t;
using FamTime = std::uint16_t;
using FamMonth = std::uint8_t;
using DayNumber = std::uint16_t;

struct FamDateTime {
  FamDate date = 0;
  FamTime time = 0;
  friend bool operator==(const FamDateTime&, const FamDateTime&) = default;
};

struct Ymd {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const Ymd&, const Ymd&) = default;
};

struct Hms {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  friend bool operator==(const Hms&, const Hms&) = default;
};

inline constexpr std::size_t kResultBufferSize = 3000;
inline constexpr std::int32_t kMaxDayNumber = 65535;

// The shared result buffer (kResultBufferSize bytes).
char* resultBuffer();

// Byte order of record fields.
namespace bytes {
std::uint16_t loadLe16(const void* p);
std::uint16_t loadBe16(const void* p);
std::uint32_t loadLe32(const void* p);
std::uint32_t loadBe32(const void* p);
double loadLeDouble(const void* p);
void storeLe16(void* p, std::uint16_t v);
void storeBe16(void* p, std::uint16_t v);
void storeLe32(void* p, std::uint32_t v);
void storeBe32(void* p, std::uint32_t v);
void storeLeDouble(void* p, double v);
}  // namespace bytes

// Packing refuses (nullopt) what the bits cannot hold instead of wrapping it into another value:
// FamDate year 1980..2107, month 0..12, day 0..31; FamTime hours 0..24, minutes and seconds 0..59
// (seconds are stored halved); FamMonth year 1990..2005, month 0..12.
std::optional<FamDate> packFamDate(int year, int month, int day);
Ymd unpackFamDate(FamDate date);  // the year is field + 1980, also for the zero date
std::optional<FamTime> packFamTime(int hours, int minutes, int seconds);
Hms unpackFamTime(FamTime time);  // seconds = field * 2
std::optional<FamMonth> packFamMonth(int year, int month);
Ymd unpackFamMonth(FamMonth month);  // day 0; the year is field + 1990
FamDateTime loadFamDateTime(const void* p);
void storeFamDateTime(void* p, FamDateTime value);

// Date kinds of DateToText / TextToDate.
namespace date_kind {
inline constexpr int kFamDate = 1;
inline constexpr int kFamDateTime = 2;
inline constexpr int kFamMonth = 3;
inline constexpr int kFamDateSwapped = 4;
inline constexpr int kDayNumber = 5;
inline constexpr int kDayNumberSwapped = 6;
inline constexpr int kQuiet = 10;  // added to a kind: TextToDate shows no message
}  // namespace date_kind

// Results of TextToDate / TextToTime.
inline constexpr int kDateOk = 0;
inline constexpr int kBadDay = -1;
inline constexpr int kBadMonth = -2;
inline constexpr int kBadYear = -3;
inline constexpr int kBadHour = -4;
inline constexpr int kBadMinute = -5;
inline constexpr int kBadSecond = -6;
inline constexpr int kBadDateKind = -7;

// Text of the date field at `value` of the given kind into out (outSize bytes, always terminated):
// kinds 1, 4, 5, 6 "dd.mm.yyyy"; 2 "dd.mm.yy hh:mm:ss"; 3 "mm.yy". A field without a date (month 0 for
// kinds 1 and 4, day 0 for kind 2, day number 0), an unknown kind, a null value or an output too small
// for the whole text give an empty text. Day numbers show every date they can hold (also before 1980).
// Returns out, or the shared buffer when out is null.
char* DateToText(char* out, std::size_t outSize, const void* value, int kind);

// Reads a typed date into the field at out (1 byte for kind 3, 4 for kind 2, else 2; null out: the
// shared buffer). mode = kind + 10 * quiet. Day, month and year are separated by "." or "/". In every
// kind a year of up to two digits 00..79 is 20yy and 80..99 is 19yy; four-digit years are taken as
// written; three-digit years are refused. Kind 3 reads "mm.yy" (month 0..12). Kind 2 reads the time
// after the first blank. Years the field cannot hold are refused with the year message and kBadYear,
// never wrapped:
//   kinds 1, 2, 4: 1980..2107;  kind 3: 1990..2005;
//   kinds 5, 6: 18.11.1858 (day number 1) to 22.04.2038 (day number 65535); day 0 is refused there
//   (no such day).
// A day past the month's end is set to its last day (leap years by the calendar), with the day
// message, and still succeeds; dayMoved (may be null) tells whether that happened to the stored date.
// Empty text, null text or text starting with a blank clears the field. On any error the field is
// left as it was. Messages (kind 1) unless quiet; time errors have none.
// Returns kDateOk or kBadDay .. kBadSecond, kBadDateKind for a kind outside 1..6.
int TextToDate(const char* text, void* out, int mode);
int TextToDate(const char* text, void* out, int mode, bool* dayMoved);

// Reads "hh:mm:ss" (":" or "." between) into the FamTime at out (2 bytes; null out: the shared buffer).
// Hours 0..24, minutes and seconds 0..59; missing minutes or seconds, or an empty text, count as 0.
// Returns kDateOk, kBadHour, kBadMinute or kBadSecond; on error out is left as it was.
int TextToTime(const char* text, void* out);

// Lays text into a field of `width` bytes (null out: the shared buffer, width at most 2999), after
// clearing it. At most width - 1 bytes of text are kept. align < 0: right, blanks in front and the
// terminating zero on the last byte; 0: left, the text and its zero first, blanks after; > 0: centred
// in blanks without a terminating zero. Left and centred fields turn line feeds into blanks.
char* AlignText(char* out, int width, const char* text, int align);

// Number types of LSIXS / SLIXS. Integer types hold fixed-point values: stored = value * 10^decimals.
namespace num_type {
inline constexpr int kInt8 = 1;
inline constexpr int kInt16 = 2;
inline constexpr int kInt32 = 4;
inline constexpr int kDouble = 8;
inline constexpr int kMinutes = 16;  // signed 16-bit minutes, shown as hours:minutes with 2 decimals
inline constexpr int kUInt8 = 257;
inline constexpr int kUInt16 = 258;
inline constexpr int kUInt32 = 260;
inline constexpr int kReversed = 512;  // added to kInt16, kInt32, kUInt16, kUInt32: high byte first
}  // namespace num_type

// Text of the number field at `value` laid into out (outWidth bytes, see AlignText; null out: the shared
// buffer). The number is printed zero-padded to `width` characters with `decimals` decimals (width 1
// when width is 0 and decimals are not; negative decimals count as 0); value, width and decimals all 0
// give an empty text, and a negative width (its magnitude is the width) gives an empty text for 0.
// groupChar (0 for none) separates thousands of the integer part. kMinutes prints hours * 100 + minutes
// with its last "." as ":". A text that does not fit the field's outWidth - 1 characters (the field keeps
// its terminating zero) prints as outWidth - 1 asterisks; in the shared buffer a right-aligned kMinutes
// field is one byte wider. An unknown type shows "LSIXS: Неверный тип переменной" and leaves the field
// cleared. Returns out or the shared buffer.
char* LSIXS(int type, char* out, int outWidth, int align, const void* value, int width, int decimals, char groupChar);

// Reads typed text into the number field at out (null out: the shared buffer). "," and ":" count as
// ".", every byte but digits, "-" and "." is dropped, only the first 300 bytes are looked at; no number
// is 0. With decimals > 0 the value is scaled by 10^decimals and, for integer types, rounded half away
// from zero; otherwise truncated. kMinutes reads hours * 100 + minutes (decimals 2) and stores minutes.
// Returns 0; kSlixsOutOfRange when the value does not fit the type (the nearest limit is stored);
// kSlixsBadType after showing "SLIXS: Неверный тип переменной" (nothing stored).
inline constexpr int kSlixsBadType = -1;
inline constexpr int kSlixsOutOfRange = -2;
int SLIXS(int type, const char* text, void* out, int decimals);

// Rounds a non-zero value by printing it with `decimals` decimals and reading the digits back
// (negative decimals count as 0). Ties of the stored binary value are decided as printing decides them.
void RoundDecimals(double* value, int decimals);

// Day arithmetic. Julian days are whole days, the Julian calendar before 15 Oct 1582 and the Gregorian
// from then on (Julian day 2299161). Day numbers here are plain counts (day number = Julian day -
// 2400001, 17 Nov 1858 = 0) and may lie outside what a DayNumber field holds (1..kMaxDayNumber).
std::int32_t FamDateToJulian(FamDate date);                 // 0 for the zero date
FamDate JulianToFamDate(std::int32_t julianDay);            // 0 when the date is outside 1980..2107
FamDate DayNumberToFamDate(std::int32_t dayNumber);         // 0 for 0 and for dates outside 1980..2107
std::int32_t FamDateToDayNumber(FamDate date);              // 0 for the zero date
std::int32_t YmdToDayNumber(int year, int month, int day);  // 0 for year 0 and month 0
Ymd DayNumberToYmd(std::int32_t dayNumber);                 // {0, 0, 0} for 0 and for days before Julian day 0
int CompareFamDate(FamDate a, FamDate b);                   // -1, 0, 1 by year, month, day

}  // namespace qz
