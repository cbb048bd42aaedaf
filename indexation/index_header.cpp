/*
 * Converts an indexation document's settings between IndexDocHeader and the 74-byte little-endian
 * buffer handed to the documents screen's caller, and checks its dates. packHeader validates every
 * code and date against its field width before writing anything; unpackHeader reads the same
 * offsets back. Dates cross the buffer as FamDate, where 0 stands for no date both ways. It also
 * builds a new document's defaults and says why a document's dates cannot be stored.
 */
#include "indexation/index_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "records/fields.h"
#include "text/win1251.h"

namespace qz::indexation {
namespace {

constexpr std::size_t kNameBytes = 40;

// Byte offsets of the buffer's fields.
enum Offset : std::size_t {
  oUnd = 0,
  oKpd = 2,
  oFd = 4,
  oNt = 6,
  oFlzotz = 8,
  oFdu = 9,
  oNn = 11,
  oKat = 12,
  // The arrays follow each other: KAT at 12..15, OPL at 16..17, the decimals at 18 and 19, RGSRT
  // at 20, SBF at 21..30, KPD again at 31, the name from 33.
  oOpl = oKat + kCategoryCount,
  oSalaryDecimals = oOpl + kPaySystemCount,
  oTariffDecimals = oSalaryDecimals + 1,
  oRgsrt = oTariffDecimals + 1,
  oSbf = oRgsrt + 1,
  oKpdAgain = oSbf + kFilterCount,
  oName = oKpdAgain + 2,
};
// 33 + 40 name bytes + 1 NUL = 74; changing any width above breaks this check at compile time.
static_assert(oName + kNameBytes + 1 == kHeaderBufferSize);

std::optional<FamDate> famDateOf(const std::optional<db::Date>& date) {
  // No date packs as 0, the value dateOf reads back as none.
  if (!date) return FamDate{0};
  int y = 0, m = 0, d = 0;
  date->toYmd(y, m, d);
  return packFamDate(y, m, d);
}

std::optional<db::Date> dateOf(FamDate value) {
  if (value == 0) return std::nullopt;
  const Ymd ymd = unpackFamDate(value);
  return db::Date::fromYmd(ymd.year, ymd.month, ymd.day);
}

std::string dateText(const db::Date& date) {
  int y = 0, m = 0, d = 0;
  date.toYmd(y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", d, m, y);
  return text;
}

}  // namespace

IndexDocHeader IndexDocHeader::newDocument(db::Date workDate, int32_t dept) {
  IndexDocHeader h;
  h.kpd = dept;
  h.fd = workDate;
  h.kat.fill(1);
  h.opl.fill(1);
  // Sets filters 0 to 6 (fDepartments to fCorrected); 7 to 9 stay 0.
  for (std::size_t i = fDepartments; i <= fCorrected; ++i) h.sbf[i] = 1;
  h.salaryDecimals = 0;
  h.tariffDecimals = 2;
  h.rgsrt = sortStaffing;
  return h;
}

bool packHeader(const IndexDocHeader& header, uint8_t* out, std::string& error) {
  const std::string doc = "Документ (UND " + std::to_string(header.und) + "): ";
  const auto fits = [](int32_t value, int32_t max) { return value >= 0 && value <= max; };
  if (!fits(header.und, 0xFFFF)) {
    error = doc + "код документа больше 65535 не помещается в заголовок.";
    return false;
  }
  if (!fits(header.kpd, 0xFFFF)) {
    error = doc + "код подразделения " + std::to_string(header.kpd) + " больше 65535 не помещается в заголовок.";
    return false;
  }
  if (!fits(header.nt, 0xFFFF)) {
    error = doc + "номер документа " + std::to_string(header.nt) + " больше 65535 не помещается в заголовок.";
    return false;
  }
  if (!fits(header.nn, 0xFF)) {
    error = doc + "номер тарифной сетки " + std::to_string(header.nn) + " больше 255 не помещается в заголовок.";
    return false;
  }
  // A missing date passes as 0; only a date packFamDate refuses gives nothing here.
  const auto fd = famDateOf(header.fd);
  const auto fdu = famDateOf(header.fdu);
  if (!fd || !fdu) {
    // When fd packed, the failure was fdu's, so that date is named.
    error = doc + "дата " + dateText(fd ? *header.fdu : *header.fd) + " вне интервала 1980-2107 годов.";
    return false;
  }

  // Filled in a local buffer and copied at the end, so a refusal above leaves `out` as it was; the
  // zeroing also gives the name its closing NUL.
  uint8_t buffer[kHeaderBufferSize] = {};
  bytes::storeLe16(buffer + oUnd, static_cast<uint16_t>(header.und));
  bytes::storeLe16(buffer + oKpd, static_cast<uint16_t>(header.kpd));
  bytes::storeLe16(buffer + oFd, *fd);
  bytes::storeLe16(buffer + oNt, static_cast<uint16_t>(header.nt));
  buffer[oFlzotz] = header.flzotz;
  bytes::storeLe16(buffer + oFdu, *fdu);
  buffer[oNn] = static_cast<uint8_t>(header.nn);
  std::memcpy(buffer + oKat, header.kat.data(), kCategoryCount);
  std::memcpy(buffer + oOpl, header.opl.data(), kPaySystemCount);
  buffer[oSalaryDecimals] = header.salaryDecimals;
  buffer[oTariffDecimals] = header.tariffDecimals;
  buffer[oRgsrt] = header.rgsrt;
  std::memcpy(buffer + oSbf, header.sbf.data(), kFilterCount);
  bytes::storeLe16(buffer + oKpdAgain, static_cast<uint16_t>(header.kpd));
  const std::string name = text::utf8ToWin1251(text::utf8Left(header.deptName, kNameBytes));
  // min keeps the copy within the 40 name bytes; byte 73 stays 0.
  std::memcpy(buffer + oName, name.data(), std::min(name.size(), kNameBytes));
  std::memcpy(out, buffer, kHeaderBufferSize);
  return true;
}

IndexDocHeader unpackHeader(const uint8_t* in) {
  IndexDocHeader h;
  h.und = bytes::loadLe16(in + oUnd);
  h.kpd = bytes::loadLe16(in + oKpd);
  h.fd = dateOf(bytes::loadLe16(in + oFd));
  h.nt = bytes::loadLe16(in + oNt);
  h.flzotz = in[oFlzotz];
  h.fdu = dateOf(bytes::loadLe16(in + oFdu));
  h.nn = in[oNn];
  std::memcpy(h.kat.data(), in + oKat, kCategoryCount);
  std::memcpy(h.opl.data(), in + oOpl, kPaySystemCount);
  h.salaryDecimals = in[oSalaryDecimals];
  h.tariffDecimals = in[oTariffDecimals];
  h.rgsrt = in[oRgsrt];
  std::memcpy(h.sbf.data(), in + oSbf, kFilterCount);
  const char* name = reinterpret_cast<const char*>(in + oName);
  // strnlen stops at 40, so a name filling all 40 bytes is read without relying on the NUL.
  h.deptName = text::win1251ToUtf8(std::string_view(name, ::strnlen(name, kNameBytes)));
  return h;
}

bool isEmptyDateMark(db::Date date) {
  return date == db::kEmptyDateMark;
}

bool isDocumentDate(db::Date date) {
  // The empty-date mark itself is excluded, so the range starts the day after it.
  return date > db::kEmptyDateMark && date <= db::kLastEntryDate;
}

std::optional<std::string> datesRefusal(const IndexDocHeader& header) {
  constexpr char kRange[] = " вне допустимых дат 02.01.1900–31.12.2037. Изменения не записаны.";
  // The missing date is checked first, so a document with no date is never reported as out of
  // range.
  if (!header.fd || isEmptyDateMark(*header.fd)) return "Не задана дата индексации. Изменения не записаны.";
  if (!isDocumentDate(*header.fd)) return "Дата индексации " + dateText(*header.fd) + kRange;
  if (header.fdu && !isEmptyDateMark(*header.fdu) && !isDocumentDate(*header.fdu))
    return "Дата «Изменять уволенным после» " + dateText(*header.fdu) + kRange;
  return std::nullopt;
}

db::Date indexationDate(const IndexDocHeader& header) {
  if (!header.fd) throw std::invalid_argument("Не задана дата индексации");
  return *header.fd;
}

}  // namespace qz::indexation
