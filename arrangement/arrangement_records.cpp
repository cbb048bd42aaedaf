/*
 * Holds the arrangement's row rules and packs a row into the host's chosen-row record. Free rates
 * are compared through the money rounding. The state text checks abolition first, then a zero
 * rate, then the free rate. packChosenRow zero-fills the record and writes every field at a fixed
 * offset through ChosenRecord, whose writers check ranges. If any field is refused, the whole
 * record is zeroed again and the reason is left in `error`.
 */
#include "arrangement/arrangement_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/compark.h"
#include "records/fields.h"
#include "text/win1251.h"

namespace qz::arrangement {

bool hasFreeRate(double freeRate) {
  return compark::dzero(freeRate) > 0;
}

std::string positionStateText(const ArrangementRow& header, double freeRate) {
  // The abolition check comes first, so an abolished header reads as abolished even with STV 0 or
  // a free rate.
  if (header.ktd == ktdPositionAbolished) return "Упразнение должности";
  if (compark::dzero(header.stv) == 0) return "должность 0";
  return hasFreeRate(freeRate) ? "Вакантная" : "Занята";
}

db::Date entryDate(double workDate, db::Date today) {
  // The TDateTime's fraction of a day is dropped: 45000.75 gives day 45000.
  const db::Date date{static_cast<int32_t>(std::floor(workDate))};
  // A non-positive day or a day after kLastEntryDate, such as kLatestState's, falls back to
  // `today`.
  return date.days <= 0 || kLastEntryDate < date ? today : date;
}

namespace {

// Writers of the chosen-row record: each refuses a value its field cannot hold.
class ChosenRecord {
 public:
  ChosenRecord(uint8_t* out, std::string& error) : out_(out), error_(error) {}

  // Codes of departments, positions and employees: 0..65535.
  bool code(std::size_t at, const char* name, int64_t v) { return put16(at, name, v, 0, 65535); }
  // Movement types may be negative (excluded rows): a signed 16-bit field.
  bool signed16(std::size_t at, const char* name, int64_t v) { return put16(at, name, v, -32768, 32767); }
  bool i32(std::size_t at, int32_t v) {
    // The signed value is stored by its two's-complement bits, so a negative UNSD survives the
    // unsigned cast.
    bytes::storeLe32(out_ + at, static_cast<uint32_t>(v));
    return true;
  }
  bool dbl(std::size_t at, double v) {
    bytes::storeLeDouble(out_ + at, v);
    return true;
  }
  bool date(std::size_t at, const char* name, std::optional<db::Date> d) {
    if (!d) return true;  // no date: the zero FamDate
    int y = 0, m = 0, day = 0;
    d->toYmd(y, m, day);
    // packFamDate gives nothing for a year outside what a FamDate holds; the message names that
    // range.
    const auto packed = packFamDate(y, m, day);
    if (!packed) {
      error_ = std::string("Дата ") + name + " вне диапазона 1980-2107 годов";
      return false;
    }
    bytes::storeLe16(out_ + at, *packed);
    return true;
  }
  // Windows-1251, zero-padded; a text longer than the field keeps the characters that fit.
  bool text(std::size_t at, std::size_t width, const std::string& utf8) {
    const std::string bytes = text::utf8ToWin1251(utf8);
    // Bytes past the text stay zero from the memset in packChosenRow; a text of the full width is
    // stored without a terminator.
    std::memcpy(out_ + at, bytes.data(), std::min(width, bytes.size()));
    return true;
  }

 private:
  bool put16(std::size_t at, const char* name, int64_t v, int64_t low, int64_t high) {
    // Checked against the field's own range: a code of 70000 is refused, and so is a KTD of
    // -40000.
    if (v < low || v > high) {
      error_ = std::string("Значение ") + name + " = " + std::to_string(v) + " не помещается в запись выбора";
      return false;
    }
    bytes::storeLe16(out_ + at, static_cast<uint16_t>(v));
    return true;
  }
  uint8_t* out_;
  std::string& error_;
};

}  // namespace

bool packChosenRow(const ArrangementRow& row, uint8_t* out, std::string& error) {
  // The zero fill covers the bytes no writer touches and any missing date or optional value.
  std::memset(out, 0, kChosenRecordSize);
  ChosenRecord w(out, error);
  // The && chain stops at the first refused field, so `error` names that field and later fields
  // are not written.
  const bool packed =
      w.code(0, "OWNER", row.owner) && w.code(2, "KD", row.kd) && w.code(4, "NKD", row.nkd) &&
      w.code(6, "KP", row.kp) && w.date(8, "DTO", row.dto) && w.signed16(10, "KTD", row.ktd) && w.i32(12, row.unsd) &&
      w.signed16(16, "PPZ", row.ppz) && w.signed16(19, "NN", row.nn) && w.signed16(21, "KTHT", row.ktht) &&
      w.dbl(23, row.okl) && w.dbl(31, row.okl1) && w.dbl(39, row.fot) && w.dbl(47, row.nadv) && w.dbl(55, row.stv) &&
      w.dbl(63, row.stv1) && w.signed16(71, "KAT", row.kat) && w.signed16(73, "RZ", row.rz) &&
      w.signed16(75, "RZ1", row.rz1) && w.signed16(77, "OPL", row.opl) && w.signed16(79, "KUT", row.kut) &&
      w.signed16(81, "KVR", row.kvr) && w.signed16(83, "KPZ", row.kpz) && w.signed16(85, "KHR", row.khr) &&
      w.signed16(87, "KRT", row.krt) && w.signed16(89, "KRR", row.krr) && w.signed16(91, "KVD", row.kvd) &&
      w.signed16(93, "KTPD", row.ktpd) && w.text(95, 100, row.nmdd) && w.text(195, 200, row.primd) &&
      w.signed16(395, "KTDK", row.ktdk.value_or(0)) && w.i32(397, row.unsdk.value_or(0)) &&
      w.date(401, "DTOK", row.dtok) && w.signed16(403, "VD", row.vd) && w.signed16(405, "IFF", row.iff) &&
      w.signed16(407, "COTZ", row.cotz) && w.signed16(409, "KPVZ", row.kpvz) && w.signed16(411, "CHZ", row.chz) &&
      w.signed16(413, "VZZ", row.vzz) && w.signed16(415, "KZU", row.kzu) && w.signed16(423, "TS", row.ts);
  // A partly written record is not handed on: on failure the output is all zeros.
  if (!packed) std::memset(out, 0, kChosenRecordSize);
  return packed;
}

}  // namespace qz::arrangement
