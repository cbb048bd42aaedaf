/*
 * Converts one staffing-table version between three forms: a database row, the 150-byte packed
 * record and the 167-byte list record that embeds a packed record at offset 17. Rows go through
 * fromRow, which takes the values in kColumns order; indexesOf turns those names into column
 * indexes, built once per cursor in PositionColumns or once per call in positionFromRow, and a
 * missing column reads as a shared NULL. packPosition and unpackPosition mirror each other byte
 * for byte, so an offset changed in one must change in the other. Texts are UTF-8 in memory and
 * NUL-filled Windows-1251 in the records.
 */
#include "staffing/position_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/database.h"
#include "db/dataset.h"
#include "records/fields.h"
#include "text/win1251.h"

namespace qz::staffing {
namespace {

using qz::bytes::loadBe16;
using qz::bytes::loadLe16;
using qz::bytes::loadLe32;
using qz::bytes::loadLeDouble;
using qz::bytes::storeBe16;
using qz::bytes::storeLe16;
using qz::bytes::storeLe32;
using qz::bytes::storeLeDouble;

// A text field of `size` bytes: at most size - 1 Windows-1251 characters, NUL-filled.
void storeText(uint8_t* out, std::size_t size, const std::string& utf8) {
  std::memset(out, 0, size);
  // The text is cut before conversion, and the copy is capped at size - 1 bytes, so the field's
  // last byte always keeps the 0 from the memset.
  const std::string cp = text::utf8ToWin1251(text::utf8Left(utf8, size - 1));
  std::memcpy(out, cp.data(), std::min(cp.size(), size - 1));
}

std::string loadText(const uint8_t* in, std::size_t size) {
  const auto* begin = reinterpret_cast<const char*>(in);
  // strnlen stops at the first NUL or after size - 1 bytes, so an unterminated field still reads
  // as at most size - 1 characters; NP, with size 10, gives up to 9.
  return text::win1251ToUtf8(std::string(begin, strnlen(begin, size - 1)));
}

// The packed record's fields in the order fromRow reads them.
constexpr std::array<std::string_view, 37> kColumns = {
    "OWNER", "PR",   "NKD",      "NS",   "Z",    "FD",  "KD",  "KAT", "STV",  "OKL", "OKL1", "UT", "RR",
    "VD",    "IFF",  "FDV",      "FDU",  "RZ",   "KP",  "HR",  "ARH", "VID",  "YY",  "NP",   "VR", "KSD",
    "NN",    "KDHT", "COMMENTS", "COTZ", "KPVZ", "CHZ", "VZZ", "OPL", "SVHT", "KZU", "KURC"};

template <class Row>
std::array<int, 37> indexesOf(const Row& row) {
  // A negative index marks a column the row lacks; both readers then hand fromRow the NULL value
  // instead.
  std::array<int, 37> index{};
  for (std::size_t i = 0; i < kColumns.size(); ++i) index[i] = row.columnIndex(kColumns[i]);
  return index;
}

// `at(i)` gives the value of kColumns[i].
template <class At>
Position fromRow(const At& at) {
  // next advances on every value() call, so the reads below must follow kColumns exactly; a new
  // field has to be added at the same place in both, and the array sizes of 37 kept in step.
  std::size_t next = 0;
  const auto value = [&]() -> const db::Value& { return at(next++); };
  const auto u8 = [&] { return static_cast<uint8_t>(value().toInt()); };
  const auto u16 = [&] { return static_cast<uint16_t>(value().toInt()); };
  Position p;
  p.owner = u16();
  p.pr = u8();
  p.nkd = u8();
  p.ns = u8();
  p.z = u8();
  // FD's day number is truncated to 16 bits, whereas FDV and FDU become 0 when their day number
  // does not fit.
  p.fd = static_cast<uint16_t>(dayNumberOf(value().toDate()));
  p.kd = u16();
  p.kat = u8();
  p.stv = value().toDouble();
  p.okl = value().toDouble();
  p.okl1 = value().toDouble();
  p.ut = u8();
  p.rr = u8();
  p.vd = u8();
  p.iff = u8();
  p.fdv = optionalDayNumber(value());
  p.fdu = optionalDayNumber(value());
  p.rz = u8();
  p.kp = u16();
  p.hr = u8();
  p.arh = u8();
  p.vid = u8();
  p.yy = u8();
  // NP and COMMENTS are cut here to the character counts the packed record can hold.
  p.np = text::utf8Left(value().toText(), kNpChars);
  p.vr = u8();
  p.ksd = u8();
  p.nn = u8();
  p.kdht = static_cast<int32_t>(value().toInt());
  p.comments = text::utf8Left(value().toText(), kCommentChars);
  p.cotz = u16();
  p.kpvz = u8();
  p.chz = u16();
  p.vzz = u16();
  p.opl = u8();
  p.svht = u8();
  p.kzu = u8();
  p.kurc = u8();
  return p;
}

// Returned by reference for missing columns, so it must outlive every read.
const db::Value kNull;

}  // namespace

PositionKey Position::key() const {
  // The day number goes back to a date so the key can be bound as a query parameter.
  return {owner, pr, nkd, ns, z, dateOfDayNumber(fd)};
}

uint16_t optionalDayNumber(const db::Value& date) {
  if (date.isNull()) return 0;
  const int32_t n = dayNumberOf(date.toDate());
  // A date whose day number is below 1 or above kMaxDayNumber is stored as 0, the no-date value,
  // rather than wrapped.
  return n >= 1 && n <= kMaxDayNumber ? static_cast<uint16_t>(n) : 0;
}

db::Value dateValueOrNull(uint16_t dayNumber) {
  return dayNumber == 0 ? db::Value::null() : db::Value(dateOfDayNumber(dayNumber));
}

void packPosition(const Position& p, uint8_t* out) {
  // Zeroing first fills the bytes no field writes: byte 8 between FD and KD, and the tails of the
  // two texts.
  std::memset(out, 0, kPackedSize);
  storeLe16(out + 0, p.owner);
  out[2] = p.pr;
  out[3] = p.nkd;
  out[4] = p.ns;
  out[5] = p.z;
  // FD is the one field written high byte first; every other multibyte field is little-endian.
  storeBe16(out + 6, p.fd);
  storeLe16(out + 9, p.kd);
  out[11] = p.kat;
  storeLeDouble(out + 12, p.stv);
  storeLeDouble(out + 20, p.okl);
  storeLeDouble(out + 28, p.okl1);
  out[36] = p.ut;
  out[37] = p.rr;
  out[38] = p.vd;
  out[39] = p.iff;
  storeLe16(out + 40, p.fdv);
  storeLe16(out + 42, p.fdu);
  out[44] = p.rz;
  storeLe16(out + 45, p.kp);
  out[47] = p.hr;
  out[48] = p.arh;
  out[49] = p.vid;
  out[50] = p.yy;
  storeText(out + 51, kNpChars + 1, p.np);
  out[61] = p.vr;
  out[62] = p.ksd;
  out[63] = p.nn;
  // The signed value is stored as its unsigned bit pattern; unpackPosition casts it back, so
  // negative values survive.
  storeLe32(out + 64, static_cast<uint32_t>(p.kdht));
  storeText(out + 68, kCommentChars + 1, p.comments);
  storeLe16(out + 139, p.cotz);
  out[141] = p.kpvz;
  storeLe16(out + 142, p.chz);
  storeLe16(out + 144, p.vzz);
  out[146] = p.opl;
  out[147] = p.svht;
  out[148] = p.kzu;
  out[149] = p.kurc;
}

Position unpackPosition(const uint8_t* in) {
  Position p;
  p.owner = loadLe16(in + 0);
  p.pr = in[2];
  p.nkd = in[3];
  p.ns = in[4];
  p.z = in[5];
  p.fd = loadBe16(in + 6);
  p.kd = loadLe16(in + 9);
  p.kat = in[11];
  p.stv = loadLeDouble(in + 12);
  p.okl = loadLeDouble(in + 20);
  p.okl1 = loadLeDouble(in + 28);
  p.ut = in[36];
  p.rr = in[37];
  p.vd = in[38];
  p.iff = in[39];
  p.fdv = loadLe16(in + 40);
  p.fdu = loadLe16(in + 42);
  p.rz = in[44];
  p.kp = loadLe16(in + 45);
  p.hr = in[47];
  p.arh = in[48];
  p.vid = in[49];
  p.yy = in[50];
  p.np = loadText(in + 51, kNpChars + 1);
  p.vr = in[61];
  p.ksd = in[62];
  p.nn = in[63];
  p.kdht = static_cast<int32_t>(loadLe32(in + 64));
  p.comments = loadText(in + 68, kCommentChars + 1);
  p.cotz = loadLe16(in + 139);
  p.kpvz = in[141];
  p.chz = loadLe16(in + 142);
  p.vzz = loadLe16(in + 144);
  p.opl = in[146];
  p.svht = in[147];
  p.kzu = in[148];
  p.kurc = in[149];
  return p;
}

Position positionFromRow(const db::Dataset& row) {
  // Column indexes are looked up on every call; PositionColumns avoids repeating this for many
  // rows of one cursor.
  const auto index = indexesOf(row);
  return fromRow([&](std::size_t i) -> const db::Value& {
    return index[i] < 0 ? kNull : row.field(static_cast<std::size_t>(index[i]));
  });
}

// The indexes fit this cursor's columns only, so read must be given rows of the same cursor.
PositionColumns::PositionColumns(const db::Cursor& cursor) : index_(indexesOf(cursor)) {}

Position PositionColumns::read(const db::Cursor& row) const {
  return fromRow([&](std::size_t i) -> const db::Value& {
    return index_[i] < 0 ? kNull : row[static_cast<std::size_t>(index_[i])];
  });
}

void packListRecord(const ListRecord& r, uint8_t* out) {
  std::memset(out, 0, kListRecordSize);
  // Bytes 0..10 are the sort prefix and 11..13 NN, NKD and NS, together the 14-byte key; 14..15
  // hold the ordinal, 16 the error flag, and the packed position follows.
  std::memcpy(out, r.sortPrefix.data(), r.sortPrefix.size());
  out[11] = r.position.nn;
  out[12] = r.position.nkd;
  out[13] = r.position.ns;
  storeLe16(out + 14, r.ordinal);
  out[16] = r.errorFlag;
  packPosition(r.position, out + kListPackedOffset);
}

// Key bytes 11..13 are not read back: NN, NKD and NS come again from the embedded packed position.
ListRecord unpackListRecord(const uint8_t* in) {
  ListRecord r;
  std::memcpy(r.sortPrefix.data(), in, r.sortPrefix.size());
  r.ordinal = loadLe16(in + 14);
  r.errorFlag = in[16];
  r.position = unpackPosition(in + kListPackedOffset);
  return r;
}

std::array<uint8_t, 11> namePrefix(std::string_view shortNameUtf8, bool known) {
  std::array<uint8_t, 11> prefix{};
  if (!known) {
    // A first byte of 0xFF with zeros after it puts unknown holders at the end of a byte-wise
    // sort.
    prefix[0] = 0xFF;
    return prefix;
  }
  // At most 10 characters are copied, so byte 10 of the prefix is left 0.
  const std::string cp = text::utf8ToWin1251(text::utf8Left(shortNameUtf8, 10));
  std::memcpy(prefix.data(), cp.data(), std::min<std::size_t>(cp.size(), 10));
  return prefix;
}

std::array<uint8_t, 11> tabNumberPrefix(uint32_t tn, bool known) {
  std::array<uint8_t, 11> prefix{};
  // High byte first makes a byte-wise comparison order by number; TN 1234, for one, gives 00 00 04
  // D2 followed by seven zero bytes, and TN 0 counts as unknown.
  qz::bytes::storeBe32(prefix.data(), known && tn != 0 ? tn : 0xFFFFFFFFu);
  return prefix;
}

}  // namespace qz::staffing
