#pragma once
// The settings of one indexation document (an OTIZTRZU row) as the screens pass them around, and
// the binary header the documents screen hands back to its caller.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "db/value.h"

namespace qz::indexation {

// Categories "Руководитель", "Специалист", "Служащий", "Рабочий" (codes 1-4).
inline constexpr std::size_t kCategoryCount = 4;
// Pay systems "Оклад", "Тариф".
inline constexpr std::size_t kPaySystemCount = 2;
inline constexpr std::size_t kPaySalary = 0;
inline constexpr std::size_t kPayTariff = 1;
// Display filters, in the order of SBF; positions 7-9 are unused.
inline constexpr std::size_t kFilterCount = 10;
enum Filter : std::size_t { fDepartments, fHeadings, fVacancies, fEmployees, fGood, fErrors, fCorrected };
// Sort orders of the list (RGSRT): by staffing table, by name, by personnel number.
enum SortOrder : uint8_t { sortStaffing = 0, sortName = 1, sortTabNumber = 2 };

// What a reader found stored of document `und` (documentStamp in document_store.h): the save and
// the apply of a header that carries it refuse to write over a document stored since.
struct DocumentStamp {
  int32_t und = 0;
  uint64_t value = 0;
  bool operator==(const DocumentStamp&) const = default;
};

// Codes are kept at full width here; the binary forms narrow them and refuse what does not fit.
struct IndexDocHeader {
  int32_t und = 0;  // 0: a new document
  int32_t kpd = 0;
  std::optional<db::Date> fd;   // indexation date
  int32_t nt = 0;               // document number
  uint8_t flzotz = 0;           // 1: processed
  std::optional<db::Date> fdu;  // dismissal boundary
  int32_t nn = 0;               // tariff grid
  std::array<uint8_t, kCategoryCount> kat{};
  std::array<uint8_t, kPaySystemCount> opl{};
  uint8_t salaryDecimals = 0;
  uint8_t tariffDecimals = 2;
  uint8_t rgsrt = sortStaffing;
  std::array<uint8_t, kFilterCount> sbf{};
  std::string deptName;  // UTF-8, up to 40 characters (OTZKPN.SNAME)
  // The stored document this header was read with; none for a new one or a caller that read nothing.
  std::optional<DocumentStamp> stamp;

  // The defaults of a new document: indexation date `workDate`, department `dept`, all
  // categories, pay systems and the seven filters set, salary decimals 0, tariff decimals 2.
  static IndexDocHeader newDocument(db::Date workDate, int32_t dept);
};

// The dates a document can hold: the day numbers of the records and the date fields end with
// 31.12.2037, and 01.01.1900 is the mark of an empty date, never a date of its own.
bool isEmptyDateMark(db::Date date);
bool isDocumentDate(db::Date date);  // 02.01.1900 to 31.12.2037
// Why the document's dates cannot be stored or applied, naming the date: no indexation date (none,
// or the empty mark), or one or a dismissal boundary outside isDocumentDate (a blank boundary, none
// or the mark, is allowed). Nothing when they fit.
std::optional<std::string> datesRefusal(const IndexDocHeader& header);

// The indexation date; throws std::invalid_argument ("Не задана дата индексации") when there is none.
db::Date indexationDate(const IndexDocHeader& header);

// Flag strings: one "1"/"0" per flag; a character other than '0' and NUL reads as set, a
// missing one as clear.
template <std::size_t N>
std::string flagText(const std::array<uint8_t, N>& flags) {
  std::string s(N, '0');
  for (std::size_t i = 0; i < N; ++i) s[i] = flags[i] ? '1' : '0';
  return s;
}
template <std::size_t N>
std::array<uint8_t, N> flagsOf(const std::string& text) {
  std::array<uint8_t, N> flags{};
  for (std::size_t i = 0; i < N && i < text.size(); ++i) flags[i] = text[i] != '0' && text[i] != '\0' ? 1 : 0;
  return flags;
}

// The header buffer of the documents screen's caller: UND, KPD (16 bits each), FD (FamDate), NT
// (16), FLZOTZ, FDU (FamDate), NN, KAT 4, OPL 2, salary and tariff decimals, RGSRT, SBF 10 (8 bits
// each), then KPD again (16) and the department name (40 Windows-1251 bytes and a NUL), little-endian.
inline constexpr std::size_t kHeaderBufferSize = 74;
// Writes the buffer; false (and the Russian reason in `error`, the buffer untouched) when a code
// does not fit its 16 or 8 bits or a date is outside 1980-2107.
bool packHeader(const IndexDocHeader& header, uint8_t* out, std::string& error);
IndexDocHeader unpackHeader(const uint8_t* in);

}  // namespace qz::indexation
