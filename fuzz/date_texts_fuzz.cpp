// TextToDate (every kind, quiet), DateToText and TextToTime on arbitrary texts and fields.
//
// The input is a text; its first four bytes also serve as a field's value. Every date kind reads the
// text, the kinds are checked against each other, every field read is shown and read back, and the
// value is shown in every kind and read back.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "messages/messages.h"
#include "records/fields.h"

namespace {

using namespace qz;
using Field = std::vector<std::uint8_t>;

// Kinds 0 and 7 lie outside 1..6 and must be refused.
constexpr int kFirstKind = 0;
constexpr int kLastKind = 7;

bool validKind(int kind) {
  return kind >= date_kind::kFamDate && kind <= date_kind::kDayNumberSwapped;
}

std::size_t widthOfKind(int kind) {
  switch (kind) {
    case date_kind::kFamMonth:
      return 1;
    case date_kind::kFamDateTime:
      return 4;
    case date_kind::kFamDate:
    case date_kind::kFamDateSwapped:
    case date_kind::kDayNumber:
    case date_kind::kDayNumberSwapped:
      return 2;
    default:
      return 4;
  }
}

bool leapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysIn(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

bool calendarDay(const Ymd& d, bool dayZeroAllowed) {
  return d.month >= 1 && d.month <= 12 && d.day >= (dayZeroAllowed ? 0 : 1) && d.day <= daysIn(d.year, d.month);
}

Field swapped(const Field& f) {
  return {f[1], f[0]};
}

struct Read {
  int result = 0;
  Field field;
  bool moved = true;
};

// Fields are heap buffers of exactly the kind's width, so a write past one is caught.
Read readDate(const std::string& text, int kind, const Field& before) {
  Read r;
  r.field = before;
  r.field.resize(widthOfKind(kind));
  const Field untouched = r.field;
  r.result = TextToDate(text.c_str(), r.field.data(), kind + date_kind::kQuiet, &r.moved);
  // The overload without dayMoved and the shared result buffer give the same.
  Field again = untouched;
  FUZZ_CHECK(TextToDate(text.c_str(), again.data(), kind + date_kind::kQuiet) == r.result);
  FUZZ_CHECK(again == r.field);
  FUZZ_CHECK(TextToDate(text.c_str(), nullptr, kind + date_kind::kQuiet) == r.result);
  if (r.result == kDateOk) FUZZ_CHECK(std::memcmp(resultBuffer(), r.field.data(), r.field.size()) == 0);
  if (r.result != kDateOk) {
    FUZZ_CHECK(r.field == untouched);
    FUZZ_CHECK(!r.moved);
  }
  return r;
}

std::string showDate(const Field& field, int kind) {
  std::array<char, 64> text;
  text.fill('\x5A');
  DateToText(text.data(), text.size(), field.data(), kind);
  FUZZ_CHECK(std::memchr(text.data(), '\0', text.size()) != nullptr);
  return text.data();
}

Ymd dateOf(const Field& f, int kind) {
  switch (kind) {
    case date_kind::kFamDate:
      return unpackFamDate(bytes::loadLe16(f.data()));
    case date_kind::kFamDateSwapped:
      return unpackFamDate(bytes::loadBe16(f.data()));
    case date_kind::kFamDateTime:
      return unpackFamDate(loadFamDateTime(f.data()).date);
    case date_kind::kFamMonth:
      return unpackFamMonth(f[0]);
    case date_kind::kDayNumber:
      return DayNumberToYmd(bytes::loadLe16(f.data()));
    case date_kind::kDayNumberSwapped:
      return DayNumberToYmd(bytes::loadBe16(f.data()));
    default:
      return {};
  }
}

// A field whose text reads back into the same field. The date-time text has a two-digit year,
// which reads as 1980..2079, and whole seconds up to 59.
bool showsExactly(const Field& f, int kind) {
  const Ymd d = dateOf(f, kind);
  switch (kind) {
    case date_kind::kFamDate:
    case date_kind::kFamDateSwapped:
      return calendarDay(d, true);
    case date_kind::kFamDateTime: {
      const Hms t = unpackFamTime(loadFamDateTime(f.data()).time);
      return calendarDay(d, false) && d.year < 2080 && t.hours <= 24 && t.minutes <= 59 && t.seconds <= 59;
    }
    case date_kind::kFamMonth:
      return d.month <= 12;
    case date_kind::kDayNumber:
    case date_kind::kDayNumberSwapped:
      return dateOf(f, kind).year != 0;  // every day number but 0
    default:
      return false;
  }
}

// Digits and separators in the places of "dd.mm.yyyy", "dd.mm.yy hh:mm:ss" or "mm.yy".
bool hasShape(const std::string& text, const char* shape) {
  if (text.size() != std::strlen(shape)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (shape[i] == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
  }
  return true;
}

void checkShown(const Field& value, int kind) {
  const std::string text = showDate(value, kind);
  const Ymd d = dateOf(value, kind);
  switch (kind) {
    case date_kind::kFamDate:
    case date_kind::kFamDateSwapped:
      FUZZ_CHECK(text.empty() == (d.month == 0));
      if (!text.empty()) FUZZ_CHECK(hasShape(text, "99.99.9999"));
      break;
    case date_kind::kDayNumber:
    case date_kind::kDayNumberSwapped:
      FUZZ_CHECK(text.empty() == (d.year == 0));
      if (!text.empty()) FUZZ_CHECK(hasShape(text, "99.99.9999"));
      break;
    case date_kind::kFamDateTime:
      FUZZ_CHECK(text.empty() == (d.day == 0));
      if (!text.empty()) FUZZ_CHECK(hasShape(text, "99.99.99 99:99:99"));
      break;
    case date_kind::kFamMonth:
      FUZZ_CHECK(hasShape(text, "99.99"));
      break;
    default:
      FUZZ_CHECK(text.empty());
      return;
  }

  // Output buffers of every size up to the text's: the whole text or nothing, always terminated.
  for (std::size_t size = 0; size <= text.size() + 1; ++size) {
    std::vector<char> out(size + 1, '\x5A');
    DateToText(out.data(), size, value.data(), kind);
    if (size == 0) {
      FUZZ_CHECK(out[0] == '\x5A');
      continue;
    }
    FUZZ_CHECK(std::memchr(out.data(), '\0', size) != nullptr);
    FUZZ_CHECK(out.data() == (text.size() < size ? text : std::string()));
    FUZZ_CHECK(out[size] == '\x5A');
  }
  FUZZ_CHECK(DateToText(nullptr, 0, value.data(), kind) == resultBuffer());
  FUZZ_CHECK(resultBuffer() == text);

  if (text.empty()) return;
  const Read back = readDate(text, kind, Field(widthOfKind(kind), 0));
  const bool exact = back.result == kDateOk && !back.moved && back.field == value;
  FUZZ_CHECK(exact == showsExactly(value, kind));
}

void checkRead(const std::string& text, const Read& r, int kind) {
  if (!validKind(kind)) {
    FUZZ_CHECK(r.result == kBadDateKind);
    return;
  }
  FUZZ_CHECK(r.result <= kDateOk && r.result >= kBadSecond);
  if (kind != date_kind::kFamDateTime) FUZZ_CHECK(r.result >= kBadYear);
  if (r.result != kDateOk) return;

  const char* c = text.c_str();
  if (c[0] == '\0' || c[0] == ' ') {
    FUZZ_CHECK(r.field == Field(widthOfKind(kind), 0));
    FUZZ_CHECK(!r.moved);
    return;
  }
  const Ymd d = dateOf(r.field, kind);
  if (kind == date_kind::kFamMonth) {
    FUZZ_CHECK(d.month <= 12);
  } else {
    const bool dayNumber = kind == date_kind::kDayNumber || kind == date_kind::kDayNumberSwapped;
    FUZZ_CHECK(calendarDay(d, !dayNumber));
    if (r.moved) FUZZ_CHECK(d.day == daysIn(d.year, d.month));
  }
  if (kind == date_kind::kFamDateTime) {
    const Hms t = unpackFamTime(loadFamDateTime(r.field.data()).time);
    FUZZ_CHECK(t.hours <= 24 && t.minutes <= 59 && t.seconds <= 58);
  }

  // What was read, shown and read again, is the same field, but for the documented losses.
  const std::string shown = showDate(r.field, kind);
  if (kind == date_kind::kFamDateTime && d.day == 0) {
    FUZZ_CHECK(shown.empty());
    return;
  }
  FUZZ_CHECK(!shown.empty());
  const Read again = readDate(shown, kind, Field(widthOfKind(kind), 0xEE));
  if (kind == date_kind::kFamDateTime && d.year >= 2080) return;
  FUZZ_CHECK(again.result == kDateOk);
  FUZZ_CHECK(!again.moved);
  FUZZ_CHECK(again.field == r.field);
}

// The kinds read the same date: byte orders, the date of a date-time, and the two calendars.
void checkKindsAgree(const std::string& text, const std::array<Read, kLastKind + 1>& r) {
  using namespace date_kind;
  FUZZ_CHECK(r[kFamDate].result == r[kFamDateSwapped].result);
  FUZZ_CHECK(r[kFamDate].moved == r[kFamDateSwapped].moved);
  if (r[kFamDate].result == kDateOk) FUZZ_CHECK(r[kFamDateSwapped].field == swapped(r[kFamDate].field));
  FUZZ_CHECK(r[kDayNumber].result == r[kDayNumberSwapped].result);
  if (r[kDayNumber].result == kDateOk) FUZZ_CHECK(r[kDayNumberSwapped].field == swapped(r[kDayNumber].field));

  const Read& date = r[kFamDate];
  const Read& dateTime = r[kFamDateTime];
  if (date.result != kDateOk) {
    FUZZ_CHECK(dateTime.result == date.result);
  } else {
    FUZZ_CHECK(dateTime.result == kDateOk || dateTime.result <= kBadHour);
    if (dateTime.result == kDateOk) {
      FUZZ_CHECK(std::memcmp(dateTime.field.data(), date.field.data(), 2) == 0);
      FUZZ_CHECK(dateTime.moved == date.moved);
    }
  }

  const char* c = text.c_str();
  if (c[0] == '\0' || c[0] == ' ') return;
  const Read& number = r[kDayNumber];
  const FamDate famDate = bytes::loadLe16(date.field.data());
  const Ymd famYmd = unpackFamDate(famDate);
  if (date.result == kDateOk && number.result == kDateOk) {
    FUZZ_CHECK(FamDateToDayNumber(famDate) == bytes::loadLe16(number.field.data()));
    FUZZ_CHECK(DayNumberToFamDate(bytes::loadLe16(number.field.data())) == famDate);
    FUZZ_CHECK(date.moved == number.moved);
  }
  // Each kind takes the days of the other that its field holds.
  if (number.result == kDateOk && dateOf(number.field, kDayNumber).year >= 1980) FUZZ_CHECK(date.result == kDateOk);
  if (date.result == kDateOk && famYmd.day != 0 && famYmd.year <= 2037) FUZZ_CHECK(number.result == kDateOk);
}

void checkTime(const std::string& text, const Field& before) {
  Field field(before.begin(), before.begin() + 2);
  const int result = TextToTime(text.c_str(), field.data());
  FUZZ_CHECK(result == kDateOk || result == kBadHour || result == kBadMinute || result == kBadSecond);
  FUZZ_CHECK(TextToTime(text.c_str(), nullptr) == result);
  if (result != kDateOk) {
    FUZZ_CHECK(std::memcmp(field.data(), before.data(), 2) == 0);
  } else {
    const Hms t = unpackFamTime(bytes::loadLe16(field.data()));
    FUZZ_CHECK(t.hours <= 24 && t.minutes <= 59 && t.seconds <= 58);
    FUZZ_CHECK(std::memcmp(resultBuffer(), field.data(), 2) == 0);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
    Field again{0xEE, 0xEE};
    FUZZ_CHECK(TextToTime(shown, again.data()) == kDateOk);
    FUZZ_CHECK(again == field);
  }

  // The time of a date-time is read as TextToTime reads it.
  Field dateTime(4, 0xEE);
  const int dateTimeResult =
      TextToDate(("01.01.2000 " + std::string(text.c_str())).c_str(), dateTime.data(), 2 + date_kind::kQuiet);
  FUZZ_CHECK(dateTimeResult == result);
  if (result == kDateOk) FUZZ_CHECK(std::memcmp(dateTime.data() + 2, field.data(), 2) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Quiet modes show nothing; the scripted mode would record a message if one slipped through.
  messages::ScriptedScope scripted;
  fuzz::Input input(data, size);
  const std::string text = input.rest();
  Field value(4, 0);
  std::memcpy(value.data(), text.data(), std::min<std::size_t>(4, text.size()));

  std::array<Read, kLastKind + 1> reads;
  for (int kind = kFirstKind; kind <= kLastKind; ++kind) {
    reads[kind] = readDate(text, kind, value);
    checkRead(text, reads[kind], kind);
    Field shown = value;
    shown.resize(widthOfKind(kind));
    checkShown(shown, kind);
  }
  checkKindsAgree(text, reads);
  checkTime(text, value);
  FUZZ_CHECK(messages::log().empty());
  return 0;
}
