#pragma once
// One row of an indexation list (a department heading, a position or an employee) and its record
// in the work file of the list: "rtrss" on the staffing table, "rtrssn" on the arrangement.
//
// Record of "rtrss" (flag 1: byte 0 is the grid's row mark): key of 39 bytes = sort text 31, OWNER
// 16 bits, PR, NN, NKD, NS 8 bits each, KP 16 bits (the codes high byte first, so the key sorts by
// them); data of 190 bytes = NOKL double, KERR, SOKL double, TN 32, UR, STV double, VD, OPL, RZ,
// KD 16, CBKOR 2, DOPZP, then the department (40), position (60) and employee (52) names in
// Windows-1251 (little-endian numbers).
//
// Record of "rtrssn": key of 51 bytes = sort text 31, OWNER, KD, NKD, KP 32 bits each high byte
// first (a position line, then its employees), NN, PR, NS 8 bits each, a spare zero byte; data as
// in "rtrss" (its KD field holds the low 16 bits; KD is read from the key).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fam/fam.h"
#include "fam/work_file.h"
#include "indexation/index_header.h"

namespace qz::indexation {

// The two record layouts of a list row: the staffing table's and the arrangement's.
enum class RowLayout { staffing, arrangement };

inline constexpr std::size_t kRowRecordSize = 230;          // "rtrss"
inline constexpr std::size_t kArrangementRecordSize = 242;  // "rtrssn"
// A buffer that may hold a record of either layout.
inline constexpr std::size_t kMaxRowRecordSize = kArrangementRecordSize;

constexpr std::size_t recordSize(RowLayout layout) {
  return layout == RowLayout::arrangement ? kArrangementRecordSize : kRowRecordSize;
}
// The work file whose records have that layout.
constexpr const fam::WorkFileShape& workFileShape(RowLayout layout) {
  return layout == RowLayout::arrangement ? fam::kRtrssn : fam::kRtrss;
}
static_assert(recordSize(RowLayout::staffing) == static_cast<std::size_t>(fam::kRtrss.recordLength()) &&
              recordSize(RowLayout::arrangement) == static_cast<std::size_t>(fam::kRtrssn.recordLength()));

// The row's change marks: the staffing table, and the payroll account with the personnel database.
inline constexpr std::size_t kMarkStaffing = 0;
inline constexpr std::size_t kMarkPayroll = 1;

struct IndexListRow {
  int32_t owner = 0;
  int32_t pr = 0;
  int32_t nn = 0;
  int32_t nkd = 0;  // 0 on a department heading
  int32_t ns = 0;
  int32_t kp = 0;  // 0 on position and heading rows
  double nokl = 0;
  int32_t kerr = 0;
  double sokl = 0;
  int32_t tn = 0;
  int32_t ur = 0;  // depth below the document's department, 0-3
  double stv = 0;
  int32_t vd = 0;
  int32_t opl = 0;  // 2 tariff, 0 none, other salary
  int32_t rz = 0;
  int32_t kd = 0;
  std::array<uint8_t, 2> cbkor{};
  int32_t dopzp = 0;
  std::string deptName;      // UTF-8
  std::string positionName;  // UTF-8
  std::string employeeName;  // UTF-8

  bool isDepartment() const { return nkd == 0 && kp == 0; }
  bool isPosition() const { return nkd != 0 && kp == 0; }
  bool isEmployee() const { return kp != 0; }
  // The row's identity in the document (OTIZTRSS key without UND): on the arrangement a line is
  // OWNER, KD, NKD, KP, so KD belongs to it.
  bool sameKey(const IndexListRow& other) const {
    return owner == other.owner && pr == other.pr && nkd == other.nkd && ns == other.ns && kp == other.kp &&
           kd == other.kd;
  }
  // "department / position / employee" as the status bar and messages name the row.
  std::string names() const;
};

// Shown while rows are added, controlled or written: the row's names.
using Progress = std::function<void(const IndexListRow& row)>;

// Empty, or the Russian reason why the row's codes do not fit its record. Staffing layout: OWNER,
// KP, KD above 65535, NKD above 255. Arrangement layout: NKD above 32767 (OTIZTRSS keeps it in a
// SMALLINT); OWNER, KD, KP take any value of 0 and up. Both: PR, NN, NS, VD, OPL, RZ, UR, KERR,
// DOPZP above 255; any code below 0.
std::string recordMisfit(const IndexListRow& row, RowLayout layout = RowLayout::staffing);
// The record (recordSize(layout) bytes) of the row in the given sort order; the row must fit
// (recordMisfit empty).
void packRow(const IndexListRow& row, uint8_t sortOrder, uint8_t* record, RowLayout layout = RowLayout::staffing);
IndexListRow unpackRow(const uint8_t* record, RowLayout layout = RowLayout::staffing);

// The working list as the screens keep it in the work file of `layout`: the file emptied, then the
// rows written in the sort order with a heading per department when sorted by staffing table (none
// in the other orders). Rows whose identity (sameKey) is already in the list, rows the staffing
// record cannot tell from one already written (it has no KD in its key), and rows that do not fit
// the record are left out and named in `refused` (one Russian line each). Heading rows of `rows`
// are ignored.
void writeWorkList(fam::Handle file, const std::vector<IndexListRow>& rows, uint8_t sortOrder,
                   std::vector<std::string>& refused, RowLayout layout = RowLayout::staffing);
// The position and employee rows of the file in key order (headings are not part of the list).
std::vector<IndexListRow> readWorkList(fam::Handle file, RowLayout layout = RowLayout::staffing);

}  // namespace qz::indexation
