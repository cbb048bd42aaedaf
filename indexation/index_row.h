#pragma once
// One row of an indexation list (a department heading, a position or an employee) and its record
// in the work file "rtrss".
//
// Record (flag 1: byte 0 is the grid's row mark): key of 39 bytes = sort text 31, OWNER 16 bits,
// PR, NN, NKD, NS 8 bits each, KP 16 bits (the codes high byte first, so the key sorts by them);
// data of 190 bytes = NOKL double, KERR, SOKL double, TN 32, UR, STV double, VD, OPL, RZ, KD 16,
// CBKOR 2, DOPZP, then the department (40), position (60) and employee (52) names in
// Windows-1251 (little-endian numbers).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fam/fam.h"
#include "indexation/index_header.h"

namespace qz::indexation {

inline constexpr std::size_t kRowRecordSize = 230;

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
  // The row's identity in the document (OTIZTRSS key without UND).
  bool sameKey(const IndexListRow& other) const {
    return owner == other.owner && pr == other.pr && nkd == other.nkd && ns == other.ns && kp == other.kp;
  }
  // "department / position / employee" as the status bar and messages name the row.
  std::string names() const;
};

// Shown while rows are added, controlled or written: the row's names.
using Progress = std::function<void(const IndexListRow& row)>;

// Empty, or the Russian reason why the row's codes do not fit its record (OWNER, KP, KD above
// 65535; PR, NN, NKD, NS, VD, OPL, RZ, UR, KERR, DOPZP above 255; any of them below 0).
std::string recordMisfit(const IndexListRow& row);
// The record of the row in the given sort order; the row must fit (recordMisfit empty).
void packRow(const IndexListRow& row, uint8_t sortOrder, uint8_t* record);
IndexListRow unpackRow(const uint8_t* record);

// The working list as the screens keep it in "rtrss": the file emptied, then the rows written in the sort order with a
// heading per department when sorted by staffing table (none in the other orders). Rows whose key
// is already in the list, and rows that do not fit the record, are left out and named in `refused`
// (one Russian line each). Heading rows of `rows` are ignored.
void writeWorkList(fam::Handle file, const std::vector<IndexListRow>& rows, uint8_t sortOrder,
                   std::vector<std::string>& refused);
// The position and employee rows of the file in key order (headings are not part of the list).
std::vector<IndexListRow> readWorkList(fam::Handle file);

}  // namespace qz::indexation
