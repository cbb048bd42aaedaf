/*
 * Tests the record-field helpers: turning typed text into stored dates, times and numbers and
 * back, day arithmetic on a count of days from 17 November 1858, fixed-width text layout, and
 * record calls that check the record length before they touch a work file. Each conversion writes
 * into the caller's buffer, or into the shared result buffer when that buffer is null, and it may
 * log a message box, which the Fields fixture reads back through texts(). Table-driven cases pin
 * exact bytes, results and messages. Round-trip loops walk every storable date. Seeded random runs
 * check that no call writes outside a guarded field and that accepted values read back to the same
 * bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fam/fam.h"
#include "fam/work_file.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "records/record_calls.h"

namespace {

using Bytes = std::vector<unsigned char>;

// TextToDate logs these three texts for a bad day, month or year, unless the mode asks for quiet.
constexpr const char* kDayMsg = "Ошибка в дате: день !";
constexpr const char* kMonthMsg = "Ошибка в дате: месяц !";
constexpr const char* kYearMsg = "Ошибка в дате: год !";
// Every output buffer starts as kFill, so any byte still holding it was not written by the call.
constexpr unsigned char kFill = 0xEE;

// Low byte first using shifts only, so a negative value gives its two's-complement bytes. For
// example, -90 is 0xFFA6 and gives {0xA6, 0xFF}.
Bytes le16(int v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}
// Same as le16 for four bytes. 123456 is 0x0001E240 and gives {0x40, 0xE2, 0x01, 0x00}.
Bytes le32(std::int64_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}
// Eight bytes stored by storeLeDouble, the form a type-8 field holds.
Bytes dbl(double v) {
  Bytes b(8);
  qz::bytes::storeLeDouble(b.data(), v);
  return b;
}
// The byte width of a field of the given type. Only the low byte picks the case, so the flag bits
// above it do not change the width: 516 & 0xFF is 4 and gives 4, and 770 & 0x0F is 2 and gives 2.
std::size_t fieldSize(int type) {
  switch (type & 0xFF) {
    case 8:
      return 8;
    case 16:
      return 2;
    default:
      return static_cast<std::size_t>(type & 0x0F);
  }
}
// Pads the bytes a case expects to be written with kFill up to the buffer size. A case then lists
// only the bytes it expects the call to write.
Bytes filled(Bytes head, std::size_t size) {
  head.resize(size, kFill);
  return head;
}

class Fields : public ::testing::Test {
 protected:
  // Each case compares the whole message log since its last clearLog(), not only the last message.
  std::vector<std::string> texts() const { return qz::messages::loggedTexts(); }
  qz::messages::ScriptedScope scripted;
};

// --- TextToDate --------------------------------------------------------------------------------

struct TextToDateCase {
  const char* text;
  // The last digit is the kind. Adding 10 gives the same result and bytes with no messages, as
  // 01.13.2004 shows in modes 1 and 11.
  int mode;
  // 0 on success. -1, -2 and -3 for a bad day, month or year, and -4, -5 and -6 for a bad hour,
  // minute or second.
  int result;
  Bytes field;  // the 4-byte output buffer after the call; untouched bytes stay kFill
  std::vector<std::string> messages;
  bool dayMoved = false;  // what the overload that asks says
};

TEST_F(Fields, TextToDateStoresWhatWasTypedOrRefusesIt) {
  // Each refused case leaves all four bytes kFill, so a refusal writes nothing. Kind 1 writes two
  // bytes, kind 2 four and kind 3 one, which is why the expected buffers have those sizes. For
  // example, 29.02.2004 in kind 1 stores {0x5D, 0x30}, the value 0x305D that packFamDate(2004, 2,
  // 29) returns below, low byte first.
  const std::vector<TextToDateCase> cases = {
      // A day past the month's end becomes its last day, with the day message, and succeeds.
      {"31.02.2004", 1, 0, filled({0x5D, 0x30}, 4), {kDayMsg}, true},
      {"31.02.2005", 1, 0, filled({0x5C, 0x32}, 4), {kDayMsg}, true},
      {"29.02.2100", 1, 0, filled({0x5C, 0xF0}, 4), {kDayMsg}, true},  // 2100 is no leap year
      {"31.04.2004", 11, 0, filled({0x9E, 0x30}, 4), {}, true},        // quiet
      {"31.02.2025", 5, 0, filled({0x3E, 0xED}, 4), {kDayMsg}, true},
      {"29.02.2004", 1, 0, filled({0x5D, 0x30}, 4), {}},
      // Two-digit years: 00..79 are 2000..2079, 80..99 are 1980..1999, in every kind.
      {"01.01.16", 1, 0, filled({0x21, 0x48}, 4), {}},
      {"01.01.85", 1, 0, filled({0x21, 0x0A}, 4), {}},
      {"15.06.25", 1, 0, filled({0xCF, 0x5A}, 4), {}},
      {"15.06.25", 5, 0, filled({0xA9, 0xED}, 4), {}},
      {"01.01.17", 1, 0, filled({0x21, 0x4A}, 4), {}},
      {"01.01.17 10:00:00", 2, 0, {0x21, 0x4A, 0x00, 0x50}, {}},
      {"01.01.79", 1, 0, filled({0x21, 0xC6}, 4), {}},
      {"01.01.80", 1, 0, filled({0x21, 0x00}, 4), {}},
      {"31.12.99", 1, 0, filled({0x9F, 0x27}, 4), {}},
      {"01.01.100", 1, -3, filled({}, 4), {kYearMsg}},
      {"01.01.999", 5, -3, filled({}, 4), {kYearMsg}},
      {"01.01.1917", 1, -3, filled({}, 4), {kYearMsg}},
      // What a FamDate holds: 1980 .. 2107, never wrapped.
      {"01.01.1980", 1, 0, filled({0x21, 0x00}, 4), {}},
      {"31.12.2107", 1, 0, filled({0x9F, 0xFF}, 4), {}},
      {"01.01.1979", 1, -3, filled({}, 4), {kYearMsg}},
      {"01.01.2108", 1, -3, filled({}, 4), {kYearMsg}},
      {"00.05.2004", 1, 0, filled({0xA0, 0x30}, 4), {}},
      {"1/2/2004", 1, 0, filled({0x41, 0x30}, 4), {}},
      {"01.02.2004 trailing", 1, 0, filled({0x41, 0x30}, 4), {}},
      // Bad day, month, missing parts, garbage, huge numbers.
      {"32.01.2004", 1, -1, filled({}, 4), {kDayMsg}},
      {"01.13.2004", 1, -2, filled({}, 4), {kMonthMsg}},
      {"01.00.2004", 1, -2, filled({}, 4), {kMonthMsg}},
      {"01.13.2004", 11, -2, filled({}, 4), {}},
      {"01.02", 1, -3, filled({}, 4), {kYearMsg}},
      {"01", 1, -2, filled({}, 4), {kMonthMsg}},
      {"abc", 1, -1, filled({}, 4), {kDayMsg}},
      {"-1.01.2004", 1, -1, filled({}, 4), {kDayMsg}},
      {"99999999999999999999.01.2004", 1, -1, filled({}, 4), {kDayMsg}},
      {"01.01.99999999999999999999", 1, -3, filled({}, 4), {kYearMsg}},
      // Empty, null-like and blank-led texts clear exactly the field.
      {"", 1, 0, filled({0, 0}, 4), {}},
      {" 01.01.2004", 4, 0, filled({0, 0}, 4), {}},
      {"", 2, 0, {0, 0, 0, 0}, {}},
      {"", 3, 0, filled({0}, 4), {}},
      // Swapped FamDate.
      {"29.02.2004", 4, 0, filled({0x30, 0x5D}, 4), {}},
      // Day numbers: 18.11.1858 .. 22.04.2038, low byte first (5) or high byte first (6).
      {"29.02.2004", 5, 0, filled({0x48, 0xCF}, 4), {}},
      {"29.02.2004", 6, 0, filled({0xCF, 0x48}, 4), {}},
      {"01.01.1979", 5, 0, filled({0x62, 0xAB}, 4), {}},
      {"01.01.79", 5, -3, filled({}, 4), {kYearMsg}},  // 2079
      {"01.01.1918", 5, 0, filled({0x5A, 0x54}, 4), {}},
      {"31.12.1917", 5, 0, filled({0x59, 0x54}, 4), {}},
      {"18.11.1858", 6, 0, filled({0x00, 0x01}, 4), {}},
      {"17.11.1858", 5, -3, filled({}, 4), {kYearMsg}},
      {"01.01.1857", 5, -3, filled({}, 4), {kYearMsg}},
      {"22.04.2038", 6, 0, filled({0xFF, 0xFF}, 4), {}},
      {"23.04.2038", 5, -3, filled({}, 4), {kYearMsg}},
      {"01.01.2039", 15, -3, filled({}, 4), {}},
      {"00.05.2004", 5, -1, filled({}, 4), {kDayMsg}},
      // Date and time.
      {"01.02.2004 12:34:56", 2, 0, {0x41, 0x30, 0x5C, 0x64}, {}},
      {"01.02.2004 12:34:57", 2, 0, {0x41, 0x30, 0x5C, 0x64}, {}},
      {"01.02.2004  12.34.56", 2, 0, {0x41, 0x30, 0x5C, 0x64}, {}},
      {"01.02.2004", 2, 0, {0x41, 0x30, 0, 0}, {}},
      {"01.02.2004 12", 2, 0, {0x41, 0x30, 0x00, 0x60}, {}},
      {"01.02.2004 25:00", 2, -4, filled({}, 4), {}},
      {"01.02.2004 12:60", 2, -5, filled({}, 4), {}},
      {"01.02.2004 12:30:60", 2, -6, filled({}, 4), {}},
      {"30.02.2004 12:30:60", 2, -6, filled({}, 4), {kDayMsg}},
      // Months: month 0..12, years 1990 .. 2005.
      {"05.04", 3, 0, filled({0xE5}, 4), {}},
      {"00.99", 3, 0, filled({0x90}, 4), {}},
      {"12.1990", 3, 0, filled({0x0C}, 4), {}},
      {"05.2005", 3, 0, filled({0xF5}, 4), {}},
      {"13.04", 3, -2, filled({}, 4), {kMonthMsg}},
      {"05.06", 3, -3, filled({}, 4), {kYearMsg}},
      {"05.89", 3, -3, filled({}, 4), {kYearMsg}},
      {"05.1989", 3, -3, filled({}, 4), {kYearMsg}},
      {"05.2006", 13, -3, filled({}, 4), {}},
      {"05", 3, -3, filled({}, 4), {kYearMsg}},
      // Kinds outside 1..6.
      {"01.01.2004", 7, qz::kBadDateKind, filled({}, 4), {}},
      {"01.01.2004", 0, qz::kBadDateKind, filled({}, 4), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
    qz::messages::clearLog();
    // First call: the overload without the day-moved flag.
    Bytes out(4, kFill);
    EXPECT_EQ(qz::TextToDate(c.text, out.data(), c.mode), c.result);
    EXPECT_EQ(out, c.field);
    EXPECT_EQ(texts(), c.messages);

    qz::messages::clearLog();
    Bytes asked(4, kFill);
    // The flag starts opposite to the expected value, so the check proves that the call set it.
    bool dayMoved = !c.dayMoved;
    EXPECT_EQ(qz::TextToDate(c.text, asked.data(), c.mode, &dayMoved), c.result);
    EXPECT_EQ(asked, c.field);
    EXPECT_EQ(texts(), c.messages);
    EXPECT_EQ(dayMoved, c.dayMoved);
  }
}

TEST_F(Fields, TextToDateMessagesAreErrorBoxesWithTheDefaultCaption) {
  // Two bytes hold a kind-1 date. A null text stores nothing and returns 0 without any message.
  Bytes out(2);
  ASSERT_EQ(qz::TextToDate(nullptr, out.data(), 1), 0);
  // 1979 lies below the FamDate range, so this gives -3 and the only box in the log, a Stop box
  // with the default caption.
  ASSERT_EQ(qz::TextToDate("01.01.1979", out.data(), 1), -3);
  ASSERT_EQ(qz::messages::log().size(), 1u);
  EXPECT_EQ(qz::messages::log()[0].caption, "Ошибка");
  EXPECT_EQ(qz::messages::log()[0].icon, qz::MessageIcon::Stop);
}

// A two-byte time. Seconds are kept in two-second steps, so 0:0:1 stores zero. 24:00 and an empty
// text are accepted. A refused text leaves both bytes kFill, and no case logs a message.
TEST_F(Fields, TextToTimeReadsHoursMinutesSeconds) {
  struct Case {
    const char* text;
    int result;
    Bytes field;
  };
  // 12:34:56 stores {0x5C, 0x64}, the value 0x645C that packFamTime(12, 34, 56) returns below.
  const std::vector<Case> cases = {
      {"12:34:56", 0, {0x5C, 0x64}},
      {"12.34", 0, {0x40, 0x64}},
      {"24:00", 0, {0x00, 0xC0}},
      {"12:", 0, {0x00, 0x60}},
      {"", 0, {0x00, 0x00}},
      {"0:0:1", 0, {0x00, 0x00}},
      {"25", -4, {kFill, kFill}},
      {"ab", -4, {kFill, kFill}},
      {"12:60", -5, {kFill, kFill}},
      {"1:2:60", -6, {kFill, kFill}},
      {"99999999999", -4, {kFill, kFill}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes out(2, kFill);
    EXPECT_EQ(qz::TextToTime(c.text, out.data()), c.result);
    EXPECT_EQ(out, c.field);
  }
  EXPECT_TRUE(texts().empty());
}

// --- DateToText --------------------------------------------------------------------------------

TEST_F(Fields, DateToTextShowsEachKind) {
  struct Case {
    Bytes value;
    int kind;
    const char* text;
  };
  // A date of zero, or one whose month is 0, prints an empty text. Kind 2 prints a two-digit year,
  // so 2107 shows as 07, and a kind-2 value with a zero date part prints nothing even when its
  // time is set. The unknown kind 9 prints an empty text.
  const std::vector<Case> cases = {
      {{0x5D, 0x30}, 1, "29.02.2004"},
      {{0x00, 0x00}, 1, ""},
      {{0x1F, 0x00}, 1, ""},  // month 0: no date
      {{0xA0, 0x30}, 1, "00.05.2004"},
      {{0x9F, 0xFF}, 1, "31.12.2107"},
      {{0x30, 0x5D}, 4, "29.02.2004"},
      {{0x48, 0xCF}, 5, "29.02.2004"},
      {{0xCF, 0x48}, 6, "29.02.2004"},
      {{0x01, 0x00}, 5, "18.11.1858"},
      {{0x62, 0xAB}, 5, "01.01.1979"},
      {{0xFF, 0xFF}, 5, "22.04.2038"},
      {{0x00, 0x00}, 6, ""},
      {{0x41, 0x30, 0x5C, 0x64}, 2, "01.02.04 12:34:56"},
      {{0x9F, 0xFF, 0x00, 0x00}, 2, "31.12.07 00:00:00"},
      {{0x00, 0x00, 0x5C, 0x64}, 2, ""},
      {{0xE5}, 3, "05.04"},
      {{0x00}, 3, "00.90"},
      {{0x9C}, 3, "12.99"},
      {{0x5D, 0x30}, 9, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.text);
    char out[32];
    // Filling the buffer with 'x' first means EXPECT_STREQ also proves that the terminating zero
    // was written.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(qz::DateToText(out, sizeof out, c.value.data(), c.kind), out);
    EXPECT_STREQ(out, c.text);
  }
}

// Ten bytes cannot hold 29.02.2004 and its terminator, so the call writes an empty text rather
// than a cut one. Eleven bytes are enough.
TEST_F(Fields, DateToTextWritesAWholeTextOrNone) {
  const Bytes date = {0x5D, 0x30};
  char out[16];
  std::memset(out, 'x', sizeof out);
  qz::DateToText(out, 10, date.data(), 1);
  EXPECT_STREQ(out, "");
  qz::DateToText(out, 11, date.data(), 1);
  EXPECT_STREQ(out, "29.02.2004");
  qz::DateToText(out, sizeof out, nullptr, 1);
  EXPECT_STREQ(out, "");
}

TEST_F(Fields, ConversionsWithoutOutputUseTheClearedSharedBuffer) {
  // Filling the shared buffer with x's first lets the next check show that a conversion clears all
  // of it.
  char* shared = qz::AlignText(nullptr, 200, std::string(150, 'x').c_str(), 0);
  ASSERT_EQ(shared, qz::resultBuffer());
  ASSERT_EQ(shared[100], 'x');

  const Bytes noDate = {0, 0};
  // No date and a null output still return the shared buffer, with all 200 bytes checked as zero,
  // not only the first.
  EXPECT_EQ(qz::DateToText(nullptr, 0, noDate.data(), 1), shared);
  EXPECT_EQ(std::string(shared, 200), std::string(200, '\0'));

  const Bytes date = {0x5D, 0x30};
  EXPECT_STREQ(qz::DateToText(nullptr, 0, date.data(), 1), "29.02.2004");

  // With a null field, TextToDate writes the kind-5 day number into the shared buffer. The two
  // bytes after it stay zero from the clearing.
  ASSERT_EQ(qz::TextToDate("29.02.2004", nullptr, 5), 0);
  EXPECT_EQ(Bytes(shared, shared + 4), Bytes({0x48, 0xCF, 0, 0}));
  // SLIXS likewise fills the shared buffer. 258 as a 16-bit number is {0x02, 0x01}.
  ASSERT_EQ(qz::SLIXS(qz::num_type::kInt16, "258", nullptr, 0), 0);
  EXPECT_EQ(Bytes(shared, shared + 4), Bytes({0x02, 0x01, 0, 0}));

  // A field wider than the buffer stays inside it, and the buffer stays a terminated text.
  EXPECT_EQ(std::strlen(qz::AlignText(nullptr, 100000, "abc", 1)), qz::kResultBufferSize - 1);
  const Bytes amount = le32(1);
  // An oversized LSIXS field is also clipped to the buffer. Its text is pinned one character
  // shorter than AlignText's.
  EXPECT_EQ(std::strlen(qz::LSIXS(4, nullptr, 100000, 1, amount.data(), 5000, 0, 0)), qz::kResultBufferSize - 2);
}

// Every day number, every FamDate and every month shows as a text that reads back to the same bytes;
// a date-time does so over the century its two-digit year tells apart, 1980..2079.
TEST_F(Fields, EveryStorableDateReadsBackFromItsText) {
  char text[32];
  // Every day number is printed as kind 5 and, byte-swapped, as kind 6, then read back in quiet
  // modes 15 and 16, so no message is logged.
  for (int n = 1; n <= qz::kMaxDayNumber; ++n) {
    const Bytes stored = le16(n);
    const Bytes swapped = {stored[1], stored[0]};
    Bytes back(2);
    qz::DateToText(text, sizeof text, stored.data(), 5);
    ASSERT_EQ(qz::TextToDate(text, back.data(), 15), 0) << text;
    ASSERT_EQ(back, stored) << text;
    qz::DateToText(text, sizeof text, swapped.data(), 6);
    ASSERT_EQ(qz::TextToDate(text, back.data(), 16), 0) << text;
    ASSERT_EQ(back, swapped) << text;
  }
  const std::int32_t first = 2444240;         // 01.01.1980
  const std::int32_t lastTwoDigit = 2480764;  // 31.12.2079
  const std::int32_t last = 2490990;          // 31.12.2107
  // 0 means no date, so the first pass skips the ordering check.
  qz::FamDate previous = 0;
  for (std::int32_t j = first; j <= last; ++j) {
    const qz::FamDate date = qz::JulianToFamDate(j);
    ASSERT_NE(date, 0) << j;
    ASSERT_EQ(qz::FamDateToJulian(date), j);
    // Successive Julian days give FamDates that compare strictly ascending, so CompareFamDate
    // agrees with calendar order over the whole range.
    if (previous != 0) { ASSERT_EQ(qz::CompareFamDate(previous, date), -1); }
    previous = date;
    const Bytes stored = le16(date);
    const Bytes swapped = {stored[1], stored[0]};
    Bytes back(2);
    qz::DateToText(text, sizeof text, stored.data(), 1);
    ASSERT_EQ(qz::TextToDate(text, back.data(), 11), 0) << text;
    ASSERT_EQ(back, stored) << text;
    qz::DateToText(text, sizeof text, swapped.data(), 4);
    ASSERT_EQ(qz::TextToDate(text, back.data(), 14), 0) << text;
    ASSERT_EQ(back, swapped) << text;
    // Kind 2 prints a two-digit year, and 80..99 read back as 1980..1999. Date-times are
    // round-tripped only up to 31.12.2079.
    if (j <= lastTwoDigit) {
      Bytes dateTime(4);
      // The hours run 0..24, minutes 0..59 and seconds 0..58 in even steps only, because an odd
      // second would not read back to the same bytes.
      qz::storeFamDateTime(dateTime.data(), {date, *qz::packFamTime(j % 25, j % 60, j % 30 * 2)});
      Bytes backDateTime(4);
      qz::DateToText(text, sizeof text, dateTime.data(), 2);
      ASSERT_EQ(qz::TextToDate(text, backDateTime.data(), 12), 0) << text;
      ASSERT_EQ(backDateTime, dateTime) << text;
    }
  }
  // One day outside either end of 1980..2107 gives 0, no date.
  EXPECT_EQ(qz::JulianToFamDate(first - 1), 0);
  EXPECT_EQ(qz::JulianToFamDate(last + 1), 0);
  // A month byte keeps the month 0..12 in its low four bits and the year from 1990 in its high
  // four: 0xE5 is 05.2004. Bytes whose low bits exceed 12 hold no month and are skipped.
  for (int field = 0; field < 256; ++field) {
    if ((field & 0x0F) > 12) continue;
    const Bytes stored = {static_cast<unsigned char>(field)};
    Bytes back(1);
    qz::DateToText(text, sizeof text, stored.data(), 3);
    ASSERT_EQ(qz::TextToDate(text, back.data(), 13), 0) << text;
    ASSERT_EQ(back, stored) << text;
  }
  EXPECT_TRUE(texts().empty());
}

// --- day arithmetic ----------------------------------------------------------------------------

TEST_F(Fields, DayNumbersCountFromSeventeenthNovember1858AcrossTheCalendarSwitch) {
  struct Case {
    int year, month, day;
    std::int32_t number;
  };
  // Day 0 is 17.11.1858, and 65535, the largest two-byte number, is 22.04.2038. Before 15.10.1582
  // the Julian calendar applies, so 04.10.1582 and 15.10.1582 have adjacent numbers.
  const std::vector<Case> cases = {
      {1858, 11, 17, 0},       {1858, 11, 18, 1},      {1858, 11, 16, -1},    {1980, 1, 1, 44239},
      {2000, 1, 1, 51544},     {2000, 2, 29, 51603},   {2004, 2, 29, 53064},  {2038, 4, 22, 65535},
      {2107, 12, 31, 90989},   {1900, 3, 1, 15079},    {1700, 3, 1, -57969},  {1600, 3, 1, -94493},
      {1582, 10, 15, -100840}, {1582, 10, 4, -100841}, {1000, 1, 1, -313693}, {1, 1, 1, -678577},
      {-4712, 1, 1, -2400001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(qz::YmdToDayNumber(c.year, c.month, c.day), c.number);
    // Day number 0 is skipped in the reverse check, since it converts to the empty Ymd, as the
    // checks below show.
    if (c.number != 0) { EXPECT_EQ(qz::DayNumberToYmd(c.number), (qz::Ymd{c.year, c.month, c.day})); }
  }
  // Year 0 with month 0 gives 0, the same value as no date.
  EXPECT_EQ(qz::YmdToDayNumber(0, 0, 5), 0);
  EXPECT_EQ(qz::DayNumberToYmd(0), qz::Ymd{});
  EXPECT_EQ(qz::DayNumberToYmd(-2400002), qz::Ymd{});  // before Julian day 0
  // 1500 is a leap year in the Julian calendar, 1900 is none in the Gregorian.
  EXPECT_EQ(qz::DayNumberToYmd(qz::YmdToDayNumber(1500, 3, 1) - 1), (qz::Ymd{1500, 2, 29}));
  EXPECT_EQ(qz::DayNumberToYmd(qz::YmdToDayNumber(1900, 3, 1) - 1), (qz::Ymd{1900, 2, 28}));
}

TEST_F(Fields, ConsecutiveDayNumbersAreConsecutiveDates) {
  // Each step must be the next day, the first of the next month after a day of at least 28, or the
  // 1582 calendar switch. Each date must also map back to its number.
  auto walk = [](std::int32_t from, std::int32_t to) {
    qz::Ymd previous = qz::DayNumberToYmd(from);
    for (std::int32_t n = from + 1; n <= to; ++n) {
      const qz::Ymd d = qz::DayNumberToYmd(n);
      ASSERT_EQ(qz::YmdToDayNumber(d.year, d.month, d.day), n);
      const bool nextDay = d.year == previous.year && d.month == previous.month && d.day == previous.day + 1;
      const bool nextMonth = d.day == 1 && previous.day >= 28 &&
                             ((d.year == previous.year && d.month == previous.month + 1) ||
                              (d.year == previous.year + 1 && d.month == 1 && previous.month == 12));
      const bool calendarSwitch = previous == qz::Ymd{1582, 10, 4} && d == qz::Ymd{1582, 10, 15};
      ASSERT_TRUE(nextDay || nextMonth || calendarSwitch) << n;
      previous = d;
    }
  };
  // The walks skip 0 because it converts to no date. The first runs from 01.01.-4712 up to day -1.
  walk(-2400001, -1);
  walk(1, 120000);
}

TEST_F(Fields, FamDateConversionsKeepNoDateAndRefuseWhatTheFieldCannotHold) {
  const qz::FamDate y2000 = 0x2821;  // 01.01.2000
  EXPECT_EQ(qz::FamDateToJulian(y2000), 2451545);
  EXPECT_EQ(qz::JulianToFamDate(2451545), y2000);
  EXPECT_EQ(qz::FamDateToDayNumber(y2000), 51544);
  EXPECT_EQ(qz::DayNumberToFamDate(51544), y2000);
  EXPECT_EQ(qz::FamDateToJulian(0), 0);
  EXPECT_EQ(qz::FamDateToDayNumber(0), 0);
  EXPECT_EQ(qz::DayNumberToFamDate(0), 0);
  EXPECT_EQ(qz::DayNumberToFamDate(44238), 0);  // 31.12.1979
  EXPECT_EQ(qz::DayNumberToFamDate(44239), 0x0021);
  EXPECT_EQ(qz::FamDateToDayNumber(0xFF9F), 90989);  // beyond a DayNumber field: the caller must check

  // packFamDate refuses years outside 1980..2107 with nullopt instead of wrapping them.
  EXPECT_EQ(qz::packFamDate(2004, 2, 29), 0x305D);
  EXPECT_EQ(qz::packFamDate(1979, 12, 31), std::nullopt);
  EXPECT_EQ(qz::packFamDate(2108, 1, 1), std::nullopt);
  EXPECT_EQ(qz::packFamTime(12, 34, 56), 0x645C);
  EXPECT_EQ(qz::unpackFamTime(0x645C), (qz::Hms{12, 34, 56}));
  // Minute 60 is refused.
  EXPECT_EQ(qz::packFamTime(12, 60, 0), std::nullopt);
  // The month byte covers 1990..2005, so 2006 is refused.
  EXPECT_EQ(qz::packFamMonth(2004, 5), 0xE5);
  EXPECT_EQ(qz::packFamMonth(2006, 5), std::nullopt);
  // A date-time field is the FamDate then the time, each stored low byte first.
  const Bytes dt = {0x41, 0x30, 0x5C, 0x64};
  EXPECT_EQ(qz::loadFamDateTime(dt.data()), (qz::FamDateTime{0x3041, 0x645C}));
  Bytes written(4);
  qz::storeFamDateTime(written.data(), {0x3041, 0x645C});
  EXPECT_EQ(written, dt);
}

TEST_F(Fields, CompareFamDateOrdersByYearMonthDay) {
  struct Case {
    qz::FamDate a, b;
    int order;
  };
  // 0, no date, orders before every real date.
  const std::vector<Case> cases = {
      {0x305D, 0x3061, -1},                                             // 29.02.2004 < 01.03.2004
      {0x3061, 0x305D, 1},  {0x305D, 0x305D, 0}, {0x2F9F, 0x3021, -1},  // 31.12.2003 < 01.01.2004
      {0, 0x0021, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(qz::CompareFamDate(c.a, c.b), c.order) << c.a << " " << c.b;
}

// --- AlignText ---------------------------------------------------------------------------------

TEST_F(Fields, AlignTextLaysTextIntoAFixedField) {
  // Align -1 right-aligns and puts a zero in the last byte, cutting the text to width-1
  // characters. Align 0 left-aligns, puts a zero after the text and blanks after that. Align 1
  // centres and fills the whole width with no terminator. Newlines become blanks except when
  // right-aligned, a null text counts as empty, and a width of zero or less writes nothing.
  struct Case {
    int width;
    const char* text;
    int align;
    std::string field;  // the whole field; bytes after it stay kFill
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {6, "abc", -1, "  abc\0"s}, {6, "abc", 0, "abc\0  "s},   {6, "abc", 1, " abc  "s},     {6, "ab", 1, "  ab  "s},
      {5, "ab", 1, " ab  "s},     {4, "abcdef", -1, "abc\0"s}, {4, "abcdef", 0, "abc\0"s},   {4, "abcdef", 1, " abc"s},
      {6, "a\nb", 0, "a b\0  "s}, {6, "a\nb", 1, " a b  "s},   {6, "a\nb", -1, "  a\nb\0"s}, {1, "abc", -1, "\0"s},
      {1, "abc", 1, " "s},        {3, nullptr, -1, "  \0"s},   {0, "abc", 0, ""s},           {-5, "abc", 0, ""s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + (c.text ? c.text : "(null)") + " " + std::to_string(c.align));
    // The 16-byte kFill buffer lets one comparison check both the field and that nothing past it
    // was written.
    std::string out(16, static_cast<char>(kFill));
    EXPECT_EQ(qz::AlignText(out.data(), c.width, c.text, c.align), out.data());
    EXPECT_EQ(out, c.field + std::string(16 - c.field.size(), static_cast<char>(kFill)));
  }
}

// --- LSIXS -------------------------------------------------------------------------------------

struct LsixsCase {
  int type;
  Bytes value;
  // The size of the output buffer. The text keeps its terminating zero inside it.
  int outWidth;
  int width;
  int decimals;
  // The thousands separator. 0 means no grouping.
  char group;
  const char* text;  // left-aligned
};

TEST_F(Fields, LsixsPrintsNumberFields) {
  // The low bits give the size. Adding 256 makes the field unsigned and adding 512 reads it high
  // byte first. Type 8 is a double, and type 16 holds minutes shown as h:mm when decimals are
  // given. A zero prints empty with no decimals but as 0.00 with two. A text that does not fit
  // becomes asterisks across the buffer less its terminator. Negative decimals count as none.
  const std::vector<LsixsCase> cases = {
      {4, le32(123456), 20, 0, 2, ' ', "1 234.56"},
      {16, le16(125), 20, 0, 2, 0, "2:05"},
      {16, le16(-90), 20, 0, 2, 0, "-1:30"},
      {16, le16(600), 20, 0, 2, 0, "10:00"},
      {16, le16(125), 20, 0, 0, 0, "205"},
      {4, le32(0), 20, 0, 0, 0, ""},
      {4, le32(0), 20, 0, 2, 0, "0.00"},
      {4, le32(0), 20, -5, 2, 0, ""},
      {4, le32(5), 20, -6, 2, 0, "000.05"},
      {4, le32(-5), 20, 6, 2, 0, "-00.05"},
      {2, le16(-12345), 20, 0, 0, ' ', "-12 345"},
      {4, le32(-123), 20, 0, 0, ' ', "-123"},
      {4, le32(-1234), 20, 0, 0, ' ', "-1 234"},
      {4, le32(15), 20, 0, -3, 0, "15"},
      {1, {0xFF}, 20, 0, 0, 0, "-1"},
      {257, {0xFF}, 20, 0, 0, 0, "255"},
      {2, {0xFF, 0xFF}, 20, 0, 0, 0, "-1"},
      {258, {0xFF, 0xFF}, 20, 0, 0, 0, "65535"},
      {514, {0x01, 0x02}, 20, 0, 0, 0, "258"},
      {514, {0xFF, 0xFE}, 20, 0, 0, 0, "-2"},
      {770, {0xFF, 0xFE}, 20, 0, 0, 0, "65534"},
      {4, {0xFF, 0xFF, 0xFF, 0xFF}, 20, 0, 0, 0, "-1"},
      {260, {0xFF, 0xFF, 0xFF, 0xFF}, 20, 0, 0, ',', "4,294,967,295"},
      {516, {0x00, 0x00, 0x30, 0x39}, 20, 0, 2, 0, "123.45"},
      {772, {0xFF, 0xFF, 0xFF, 0xFE}, 20, 0, 0, 0, "4294967294"},
      {8, dbl(2.5), 20, 0, 2, 0, "2.50"},
      {8, dbl(2.675), 20, 0, 2, 0, "2.67"},  // the stored binary value lies below the half
      {8, dbl(1234567.891), 20, 0, 2, ',', "1,234,567.89"},
      {8, dbl(0), 20, 0, 0, 0, ""},
      // Too long for the field (which keeps its terminating zero): asterisks.
      {4, le32(123456789), 8, 0, 2, 0, "*******"},
      {4, le32(123456), 7, 0, 2, 0, "******"},
      {4, le32(123456), 8, 0, 2, 0, "1234.56"},
      {8, dbl(1e300), 20, 0, 2, ' ', "*******************"},
      {4, le32(1), 20, 100000, 0, 0, "*******************"},
      {4, le32(1), 20, INT_MIN, 0, 0, "*******************"},
      {4, le32(1), 20, 0, 1000000, 0, "*******************"},
      {4, le32(1), 1, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " -> " + c.text);
    char out[24];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(qz::LSIXS(c.type, out, c.outWidth, 0, c.value.data(), c.width, c.decimals, c.group), out);
    EXPECT_STREQ(out, c.text);
    // The byte just past the output buffer must still hold 'x', so even the asterisk fill stops
    // inside the buffer.
    EXPECT_EQ(out[c.outWidth], 'x');
  }
  EXPECT_TRUE(texts().empty());
}

TEST_F(Fields, LsixsAlignsTheFieldAndWidensAMinutesFieldInTheSharedBuffer) {
  using namespace std::string_literals;
  const Bytes amount = le32(123456);
  const Bytes minutes = le16(125);
  char out[10];
  // Right-aligned in 10 bytes: a leading blank and the terminator in the last byte.
  qz::LSIXS(4, out, 10, -1, amount.data(), 0, 2, ' ');
  EXPECT_EQ(std::string(out, 10), " 1 234.56\0"s);
  // Centred, with the whole 10 bytes used and no terminator.
  qz::LSIXS(16, out, 10, 1, minutes.data(), 0, 2, 0);
  EXPECT_EQ(std::string(out, 10), "   2:05   "s);
  // Four bytes cannot hold 2:05 and its terminator, so the text becomes asterisks.
  qz::LSIXS(16, out, 4, -1, minutes.data(), 0, 2, 0);
  EXPECT_STREQ(out, "***");
  // With a null output the same call uses the shared buffer, and the minutes text comes out whole
  // despite the width of 4.
  char* shared = qz::LSIXS(16, nullptr, 4, -1, minutes.data(), 0, 2, 0);
  EXPECT_EQ(shared, qz::resultBuffer());
  EXPECT_STREQ(shared, "2:05");
}

TEST_F(Fields, LsixsRefusesAnUnknownTypeWithAClearedField) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  const Bytes value = le32(1);
  // Type 3 is not a type: the whole buffer is zeroed and a Stop box names LSIXS.
  EXPECT_EQ(qz::LSIXS(3, out, 8, 0, value.data(), 0, 0, 0), out);
  EXPECT_EQ(std::string(out, 8), std::string(8, '\0'));
  EXPECT_EQ(texts(), std::vector<std::string>{"LSIXS: Неверный тип переменной"});
  EXPECT_EQ(qz::messages::log()[0].icon, qz::MessageIcon::Stop);
}

// --- SLIXS -------------------------------------------------------------------------------------

TEST_F(Fields, SlixsReadsTypedNumbersIntoFields) {
  struct Case {
    int type;
    const char* text;
    int decimals;
    int result;
    Bytes field;  // the 8-byte buffer after the call
  };
  // 299 blanks and then "12" read as 1, so only the first 300 characters count.
  const std::string longText = std::string(299, ' ') + "12";
  // Blanks are skipped and a comma serves as the decimal point. Extra decimals are cut, not
  // rounded ("12.7" gives 12). Letters are skipped ("1e5" gives 15), while a minus after the first
  // sign or digit ends the number ("12-3" gives 12, "--5" gives 0). A double is stored scaled by
  // its decimals, so "1.25" with 2 becomes 125.0. An out-of-range value is stored as the nearest
  // limit.
  const std::vector<Case> cases = {
      {4, "1 234,56", 2, 0, filled(le32(123456), 8)},
      {4, "-1.25", 2, 0, filled(le32(-125), 8)},
      {4, "-1.15", 2, 0, filled(le32(-115), 8)},
      {4, "1.15", 2, 0, filled(le32(115), 8)},
      {4, "12.7", 0, 0, filled(le32(12), 8)},
      {4, "1e5", 0, 0, filled(le32(15), 8)},
      {4, "12-3", 0, 0, filled(le32(12), 8)},
      {4, "--5", 0, 0, filled(le32(0), 8)},
      {4, longText.c_str(), 0, 0, filled(le32(1), 8)},
      {16, "2:05", 2, 0, filled(le16(125), 8)},
      {16, "-1:30", 2, 0, filled(le16(-90), 8)},
      {16, "10:00", 2, 0, filled(le16(600), 8)},
      {8, "3,5", 0, 0, dbl(3.5)},
      {8, "1.25", 2, 0, dbl(125.0)},
      {2, "abc", 0, 0, filled({0, 0}, 8)},
      {2, "", 0, 0, filled({0, 0}, 8)},
      {2, nullptr, 0, 0, filled({0, 0}, 8)},
      {257, "255", 0, 0, filled({0xFF}, 8)},
      {514, "258", 0, 0, filled({0x01, 0x02}, 8)},
      {770, "65535", 0, 0, filled({0xFF, 0xFF}, 8)},
      {516, "-2", 0, 0, filled({0xFF, 0xFF, 0xFF, 0xFE}, 8)},
      {772, "4294967295", 0, 0, filled({0xFF, 0xFF, 0xFF, 0xFF}, 8)},
      // Out of the type's range: the nearest limit, and the caller is told.
      {1, "300", 0, qz::kSlixsOutOfRange, filled({0x7F}, 8)},
      {1, "-129", 0, qz::kSlixsOutOfRange, filled({0x80}, 8)},
      {257, "-5", 0, qz::kSlixsOutOfRange, filled({0x00}, 8)},
      {260, "4294967296", 0, qz::kSlixsOutOfRange, filled({0xFF, 0xFF, 0xFF, 0xFF}, 8)},
      {4, "99999999999999999999999", 2, qz::kSlixsOutOfRange, filled({0xFF, 0xFF, 0xFF, 0x7F}, 8)},
      {4, "1", 1000, qz::kSlixsOutOfRange, filled({0xFF, 0xFF, 0xFF, 0x7F}, 8)},
      {4, "0", 1000, 0, filled(le32(0), 8)},
      {16, "999:00", 2, qz::kSlixsOutOfRange, filled(le16(32767), 8)},
      {3, "1", 0, qz::kSlixsBadType, filled({}, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + (c.text ? std::string(c.text).substr(0, 30) : "(null)"));
    qz::messages::clearLog();
    Bytes out(8, kFill);
    EXPECT_EQ(qz::SLIXS(c.type, c.text, out.data(), c.decimals), c.result);
    EXPECT_EQ(out, c.field);
    // Only an unknown type logs a message. Out-of-range values are reported only through the
    // result.
    const std::vector<std::string> expected = c.result == qz::kSlixsBadType
                                                  ? std::vector<std::string>{"SLIXS: Неверный тип переменной"}
                                                  : std::vector<std::string>{};
    EXPECT_EQ(texts(), expected);
  }
}

// --- RoundDecimals -----------------------------------------------------------------------------

TEST_F(Fields, RoundDecimalsRoundsThePrintedDigits) {
  struct Case {
    double value;
    int decimals;
    double rounded;
  };
  // Exactly representable halves go to the even digit: 2.5 becomes 2, 3.5 becomes 4 and 0.125
  // becomes 0.12. 2.675 and 1.005 lie below the half in binary and round down. Negative decimals
  // count as 0, and huge ones or huge values leave the number as it is.
  const std::vector<Case> cases = {
      {2.675, 2, 2.67},    {-2.675, 2, -2.67},     {2.5, 0, 2.0},     {3.5, 0, 4.0},   {0.125, 2, 0.12},
      {123.456, 1, 123.5}, {1.005, 2, 1.0},        {1e-5, 2, 0.0},    {1e20, 2, 1e20}, {1.23456, -1, 1.0},
      {0.0, 2, 0.0},       {5e-324, 2000, 5e-324}, {1e308, 2, 1e308},
  };
  for (const auto& c : cases) {
    double v = c.value;
    qz::RoundDecimals(&v, c.decimals);
    EXPECT_EQ(v, c.rounded) << c.value << " " << c.decimals;
  }
  // A null pointer is accepted and nothing is rounded.
  qz::RoundDecimals(nullptr, 2);
}

// --- checked record calls ----------------------------------------------------------------------

class RecordCalls : public Fields {
 protected:
  void SetUp() override {
    // _fmsc must succeed before an environment is created. Each test then gets its own
    // environment, which TearDown destroys.
    ASSERT_EQ(fam::_fmsc(2, 0), fam::kOk);
    env = fam::createEnvironment();
  }
  void TearDown() override { fam::destroyEnvironment(env); }
  std::int32_t env = 0;
};

TEST_F(RecordCalls, AWrongRecordLengthIsRefusedBeforeTheFileIsTouched) {
  struct Call {
    int (*fn)(fam::Handle, void*, int);
    const char* tag;
  };
  const std::vector<Call> calls = {
      {qz::FARWL, "FARWL:"}, {qz::FAREL, "FAREL:"}, {qz::FARGL, "FARGL:"}, {qz::FARLL, "FARLL:"}};
  fam::WorkFile journal(env, fam::kRhtrj);  // 150-byte records
  // A 151-byte buffer of 0x01 lets both wrong lengths be passed without overrunning it, and shows
  // afterwards that no call wrote into it.
  Bytes record(151, 0x01);
  for (const auto& call : calls) {
    SCOPED_TRACE(call.tag);
    qz::messages::clearLog();
    EXPECT_EQ(call.fn(journal.handle(), record.data(), 149), -1);
    EXPECT_EQ(call.fn(journal.handle(), record.data(), 151), -1);
    ASSERT_EQ(qz::messages::log().size(), 2u);
    EXPECT_EQ(qz::messages::log()[0].caption, "Ошибка FAM_W");
    EXPECT_EQ(qz::messages::log()[0].icon, qz::MessageIcon::Stop);
    // The text names the call, the length given, the file's record length and the file.
    EXPECT_EQ(texts()[0], std::string(call.tag) + " длины записи 149!=150 файла rhtrj!");
    EXPECT_EQ(texts()[1], std::string(call.tag) + " длины записи 151!=150 файла rhtrj!");
    // No refused call added a record.
    EXPECT_EQ(fam::recordCount(journal.handle()), 0);
    EXPECT_EQ(record, Bytes(151, 0x01));

    qz::messages::clearLog();
    // A null handle is refused even with the right length, under a different text.
    EXPECT_EQ(call.fn(nullptr, record.data(), 150), -1);
    EXPECT_EQ(texts(), std::vector<std::string>{"Ошибка 40 !"});
  }
}

TEST_F(RecordCalls, TheMessageNamesTheFirstEightCharactersOfTheFile) {
  fam::WorkFile documents(env, fam::kRotiztrzi);  // 6-byte records
  Bytes record(7);
  EXPECT_EQ(qz::FARGL(documents.handle(), record.data(), 7), -1);
  // The file's name is cut to eight characters in the message.
  EXPECT_EQ(texts(), std::vector<std::string>{"FARGL: длины записи 7!=6 файла rotiztrz!"});
}

TEST_F(RecordCalls, TheRightLengthReachesTheFile) {
  fam::WorkFile journal(env, fam::kRhtrj);
  Bytes record(150, 0);
  // Reading from the empty file fails with a nonzero result.
  EXPECT_NE(qz::FARGL(journal.handle(), record.data(), 150), 0);  // empty file
  record[0] = 7;                                                  // row mark
  record[1] = 0x42;                                               // key
  record[149] = 0x99;                                             // data
  ASSERT_EQ(qz::FARWL(journal.handle(), record.data(), 150), 0);
  EXPECT_EQ(fam::recordCount(journal.handle()), 1);

  Bytes read(150, 0);
  read[1] = 0x42;
  // With only the key byte set, FAREL fills the whole buffer with the stored record.
  EXPECT_EQ(qz::FAREL(journal.handle(), read.data(), 150), 0);
  EXPECT_EQ(read, record);
  Bytes next(150, 0);
  EXPECT_EQ(qz::FARGL(journal.handle(), next.data(), 150), 0);
  EXPECT_EQ(next, record);
  // A second FARGL after the only record fails.
  EXPECT_NE(qz::FARGL(journal.handle(), next.data(), 150), 0);
  Bytes previous(150, 0xFF);
  // FARLL, starting from a buffer of 0xFF bytes, also returns the one record.
  EXPECT_EQ(qz::FARLL(journal.handle(), previous.data(), 150), 0);
  EXPECT_EQ(previous, record);
  EXPECT_TRUE(texts().empty());
}

// --- whatever a user types ---------------------------------------------------------------------

// Half of the texts look like dates ("d.m.y h:m:s" with random digit counts and separators), the rest
// are random bytes from a date-ish alphabet.
std::string randomText(std::mt19937& rng) {
  // The digits repeat four times, so most picked characters are digits.
  static const std::string alphabet = "0123456789012345678901234567890123456789../..::, -\n";
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  // Random bytes start at 1, so no text is cut short by a zero when passed as a C string.
  std::uniform_int_distribution<int> anyByte(1, 255);
  std::uniform_int_distribution<int> digitCount(0, 5);
  std::bernoulli_distribution raw(0.1);
  if (rng() % 2) {
    std::string text;
    const char* separators[] = {".", ".", "/", ":", " ", ""};
    for (int part = 0; part < 6; ++part) {
      // The loop runs n+1 times: 1..3 digits for most parts and 1..6 for the year (part 2), which
      // is always followed by a blank so a time can follow.
      for (int n = digitCount(rng) % (part == 2 ? 6 : 3); n >= 0; --n) text += static_cast<char>('0' + rng() % 10);
      text += part == 2 ? " " : separators[rng() % 6];
    }
    return text;
  }
  std::string text(static_cast<std::size_t>(length(rng)), ' ');
  for (char& c : text) c = raw(rng) ? static_cast<char>(anyByte(rng)) : alphabet[static_cast<std::size_t>(pick(rng))];
  return text;
}

// Writes into a buffer with guard bytes around the field and checks that nothing outside it changed.
class Guarded {
 public:
  static constexpr std::size_t kGuard = 16;
  // 16 kFill bytes sit on each side of the field. guardsIntact() checks only those guard bytes.
  explicit Guarded(std::size_t field) : field_(field), bytes_(field + 2 * kGuard, kFill) {}
  unsigned char* data() { return bytes_.data() + kGuard; }
  bool guardsIntact() const {
    for (std::size_t i = 0; i < bytes_.size(); ++i)
      if ((i < kGuard || i >= kGuard + field_) && bytes_[i] != kFill) return false;
    return true;
  }

 private:
  std::size_t field_;
  std::vector<unsigned char> bytes_;
};

TEST_F(Fields, RandomTextNeverWritesOutsideTheFieldAndAcceptedDatesReadBack) {
  // A fixed seed makes every run use the same texts, so a failing text can be reproduced from its
  // trace.
  std::mt19937 rng(20240229);
  // The invalid kinds 0, 7, 9 (from 99) and -3 are included to show that they write nothing
  // outside their two-byte field.
  const int modes[] = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 0, 7, -3, 99};
  const int types[] = {1, 2, 4, 8, 16, 257, 258, 260, 514, 516, 770, 772};
  for (int i = 0; i < 20000; ++i) {
    const std::string text = randomText(rng);
    SCOPED_TRACE(text);
    for (int mode : modes) {
      const int kind = mode % 10;
      // Kind 3 takes one byte, kind 2 four, and every other kind two.
      const std::size_t width = kind == 3 ? 1 : (kind == 2 ? 4 : 2);
      Guarded out(width);
      const int result = qz::TextToDate(text.c_str(), out.data(), mode);
      ASSERT_TRUE(out.guardsIntact()) << mode;
      ASSERT_GE(result, -7);
      ASSERT_LE(result, 0);
      // Only accepted dates are read back. Kind 2 is left out for its two-digit year, and empty or
      // blank-led texts are left out because they clear the field instead of storing a date.
      if (result == 0 && kind != 2 && kind >= 1 && kind <= 6 && !text.empty() && text[0] != ' ') {
        char shown[32];
        qz::DateToText(shown, sizeof shown, out.data(), kind);
        Guarded back(width);
        // The reread uses mode kind+10, so it logs nothing.
        ASSERT_EQ(qz::TextToDate(shown, back.data(), kind + 10), 0) << shown;
        ASSERT_EQ(std::memcmp(back.data(), out.data(), width), 0) << shown;
      }
    }
    Guarded time(2);
    const int timeResult = qz::TextToTime(text.c_str(), time.data());
    ASSERT_TRUE(timeResult == 0 || (timeResult >= -6 && timeResult <= -4));
    ASSERT_TRUE(time.guardsIntact());
    for (int type : types) {
      Guarded number(fieldSize(type));
      // The decimals vary with the loop index over 0..4.
      const int r = qz::SLIXS(type, text.c_str(), number.data(), i % 5);
      // Every listed type is valid, so SLIXS never reports a bad type, whatever the text.
      ASSERT_TRUE(r == 0 || r == qz::kSlixsOutOfRange);
      ASSERT_TRUE(number.guardsIntact()) << type;
    }
    std::uniform_int_distribution<int> width(-3, 30);
    Guarded aligned(30);
    const int w = width(rng);
    // Widths of -3..30 all fit the 30-byte guarded field.
    qz::AlignText(reinterpret_cast<char*>(aligned.data()), w, text.c_str(), static_cast<int>(rng() % 3) - 1);
    ASSERT_TRUE(aligned.guardsIntact());
    // The byte just past a w-byte field is still kFill, and with a negative width the field's
    // first byte is.
    ASSERT_EQ(aligned.data()[std::max(w, 0)], kFill);  // the field is exactly w bytes
    // Clearing the log keeps 20000 runs of logged messages from piling up.
    qz::messages::clearLog();
  }
}

TEST_F(Fields, RandomNumberFieldsPrintWithinTheFieldAndReadBack) {
  std::mt19937 rng(61145);
  const int types[] = {1, 2, 4, 8, 16, 257, 258, 260, 514, 516, 770, 772};
  std::uniform_int_distribution<int> pickType(0, 11);
  std::uniform_int_distribution<int> outWidth(0, 40);
  std::uniform_int_distribution<int> width(-60, 60);
  std::uniform_int_distribution<int> decimals(-3, 40);
  std::uniform_int_distribution<int> align(-1, 1);
  const char groups[] = {0, ' ', ','};
  for (int i = 0; i < 50000; ++i) {
    const int type = types[pickType(rng)];
    unsigned char value[8];
    // Random bytes fill the value, so a type-8 field can hold any double.
    for (auto& b : value) b = static_cast<unsigned char>(rng());
    const int ow = outWidth(rng);
    // Every 50th run uses a width near INT_MIN and every 70th decimals near INT_MAX, to push the
    // width and decimal handling to their limits.
    const int w = i % 50 == 0 ? INT_MIN + static_cast<int>(rng() % 3) : width(rng);
    const int d = i % 70 == 0 ? INT_MAX - static_cast<int>(rng() % 3) : decimals(rng);
    const int a = align(rng);
    Guarded out(static_cast<std::size_t>(ow));
    auto* text = reinterpret_cast<char*>(out.data());
    qz::LSIXS(type, text, ow, a, value, w, d, groups[rng() % 3]);
    ASSERT_TRUE(out.guardsIntact()) << type << " " << ow << " " << w << " " << d;
    // Left and right alignment keep a terminator inside the field. Centring may fill it
    // completely.
    if (ow > 0 && a <= 0) { ASSERT_NE(std::memchr(text, '\0', static_cast<std::size_t>(ow)), nullptr); }

    // Integer fields printed plainly read back to the same bytes.
    if (type == 8) continue;
    const int plainDecimals = static_cast<int>(rng() % 7);
    char shown[64];
    qz::LSIXS(type, shown, sizeof shown, 0, value, 0, plainDecimals, i % 2 ? ' ' : 0);
    unsigned char back[8];
    std::memcpy(back, value, sizeof back);
    const std::size_t size = fieldSize(type);
    // The field bytes are zeroed so that a read-back that writes nothing fails the comparison.
    std::memset(back, 0, size);
    ASSERT_EQ(qz::SLIXS(type, shown, back, plainDecimals), 0) << shown;
    ASSERT_EQ(std::memcmp(back, value, size), 0) << type << " " << shown;
  }
  // No run in the whole loop logs a message.
  EXPECT_TRUE(texts().empty());
}

}  // namespace
