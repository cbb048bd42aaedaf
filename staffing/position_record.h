#pragma once
// One version of one place of the staffing table (an OTZHTR row) and its two binary forms: the
// 150-byte packed position record that travels between the screens and the host, and the 167-byte
// record of the staffing list work file "rhtrx".
//
// The struct holds exactly what the packed record holds: integer fields at the packed widths (a row's
// wider values are truncated, as the host's format demands), dates as day numbers (days since
// 17 Nov 1858, 0 = no date), texts in UTF-8 (cut to 9 and 70 Windows-1251 characters when packed).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/day_numbers.h"
#include "db/value.h"

namespace db {
class Cursor;
class Dataset;
}  // namespace db

namespace qz::staffing {

inline constexpr std::size_t kPackedSize = 150;
inline constexpr std::size_t kListRecordSize = 167;
inline constexpr std::size_t kListKeySize = 14;
inline constexpr std::size_t kListPackedOffset = 17;
inline constexpr std::size_t kNpChars = 9;
inline constexpr std::size_t kCommentChars = 70;
// ARH of a version sent away in the journal of changes: it stays out of the current ones for good.
inline constexpr uint8_t kRemovedInJournal = 4;

// The key of one version: OWNER, PR, NKD, NS, Z, FD.
struct PositionKey {
  int32_t owner = 0;
  int32_t pr = 0;
  int32_t nkd = 0;
  int32_t ns = 0;
  int32_t z = 0;
  db::Date fd;
  friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

struct Position {
  uint16_t owner = 0;
  uint8_t pr = 0;
  uint8_t nkd = 0;
  uint8_t ns = 0;
  uint8_t z = 0;
  uint16_t fd = 0;  // day number; high byte first in the packed record
  uint16_t kd = 0;
  uint8_t kat = 0;
  double stv = 0;
  double okl = 0;
  double okl1 = 0;
  uint8_t ut = 0;
  uint8_t rr = 0;
  uint8_t vd = 0;
  uint8_t iff = 0;
  uint16_t fdv = 0;  // day number, low byte first
  uint16_t fdu = 0;  // day number, low byte first
  uint8_t rz = 0;
  uint16_t kp = 0;
  uint8_t hr = 0;
  uint8_t arh = 0;
  uint8_t vid = 0;
  uint8_t yy = 0;
  std::string np;  // order number
  uint8_t vr = 0;
  uint8_t ksd = 0;
  uint8_t nn = 0;
  int32_t kdht = 0;
  std::string comments;
  uint16_t cotz = 0;
  uint8_t kpvz = 0;
  uint16_t chz = 0;
  uint16_t vzz = 0;
  uint8_t opl = 0;
  uint8_t svht = 0;
  uint8_t kzu = 0;
  uint8_t kurc = 0;

  PositionKey key() const;
  // Row kinds as the screens classify them.
  bool isHeader() const { return ns == 0 && z == 0; }
  bool vacant() const { return kp == 0 && stv != 0; }
  bool pureHeader() const { return kp == 0 && stv == 0; }
  friend bool operator==(const Position&, const Position&) = default;
};

// The day number of a date when the date is set and a 16-bit day number holds it, else 0.
uint16_t optionalDayNumber(const db::Value& date);
// NULL for 0, else the date.
db::Value dateValueOrNull(uint16_t dayNumber);

// The packed position record, byte-exact.
void packPosition(const Position& p, uint8_t* out);  // kPackedSize bytes
Position unpackPosition(const uint8_t* in);

// A table row (OTZHTR columns by name; a missing column reads as NULL) as a position: integers
// truncated to their packed widths, FD by truncation of its day number, FDV and FDU by
// optionalDayNumber, NP and COMMENTS cut.
Position positionFromRow(const db::Dataset& row);
// The same for every row of a cursor: the columns are looked up once, not per row.
class PositionColumns {
 public:
  explicit PositionColumns(const db::Cursor& cursor);
  Position read(const db::Cursor& row) const;

 private:
  std::array<int, 37> index_;
};

// The list record of "rhtrx".
struct ListRecord {
  // The employee's name or tab number, or NN, NKD, NS when unsorted; Z in its last byte.
  std::array<uint8_t, 11> sortPrefix{};
  uint16_t ordinal = 0;   // "Н/п", low byte first
  uint8_t errorFlag = 0;  // 1: the employee is inconsistent with the personnel database
  Position position;      // bytes 11..13 of the key are its NN, NKD and NS
};
void packListRecord(const ListRecord& r, uint8_t* out);  // kListRecordSize bytes
ListRecord unpackListRecord(const uint8_t* in);

// Sort prefixes of the list: the first 10 bytes of the employee's short name (Windows-1251), or
// the tab number high byte first. `known` is false for a KP missing from OTZKPN or one with TN 0:
// such rows sort last (name byte 0xFF, tab number 0xFFFFFFFF).
std::array<uint8_t, 11> namePrefix(std::string_view shortNameUtf8, bool known);
std::array<uint8_t, 11> tabNumberPrefix(uint32_t tn, bool known);

}  // namespace qz::staffing
