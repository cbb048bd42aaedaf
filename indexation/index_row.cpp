/*
 * Converts indexation list rows to and from the fixed-size records of the two work files, and
 * rebuilds a work file from a list of rows. packRow writes the sort text, then the layout's key
 * codes high byte first, then the shared data block with little-endian numbers and Windows-1251
 * names; unpackRow reads the same offsets back. writeWorkList empties the file and checks each row
 * with recordMisfit and against the identities already written. When sorted by staffing table it
 * adds a department heading before the first row of each OWNER, and it writes every record through
 * the fam calls. readWorkList walks the file in key order and drops the headings.
 */
#include "indexation/index_row.h"

#include <cstring>
#include <limits>
#include <set>
#include <tuple>

#include "text/win1251.h"

namespace qz::indexation {

namespace {

// Offsets in the record; byte 0 is the grid's row mark.
constexpr std::size_t kSortOffset = 1;
// The sort text fills bytes 1 to 31, so the staffing key codes start right after it, at 32.
constexpr std::size_t kSortBytes = 31;
// The staffing key after the sort text.
constexpr std::size_t kOwnerOffset = 32;
// OWNER takes bytes 32–33, so PR is at 34, then NN, NKD and NS one byte each, and KP at 38–39 ends
// the 39-byte key at byte 40.
constexpr std::size_t kPrOffset = 34;
constexpr std::size_t kNnOffset = 35;
constexpr std::size_t kNkdOffset = 36;
constexpr std::size_t kNsOffset = 37;
constexpr std::size_t kKpOffset = 38;
// The arrangement key after the sort text.
constexpr std::size_t kLineOwnerOffset = 32;
// The four 32-bit codes sit at 32, 36, 40 and 44, then NN, PR and NS at 48–50; byte 51 is the
// spare byte and stays zero from packRow's memset.
constexpr std::size_t kLineKdOffset = 36;
constexpr std::size_t kLineNkdOffset = 40;
constexpr std::size_t kLineKpOffset = 44;
constexpr std::size_t kLineNnOffset = 48;
constexpr std::size_t kLinePrOffset = 49;
constexpr std::size_t kLineNsOffset = 50;
// The data, from its start (the same in both layouts).
constexpr std::size_t kNoklOffset = 0;
// Fields sit back to back with no alignment: NOKL 0–7, KERR 8, SOKL 9–16, TN 17–20, and so on.
// This is why doubles go through memcpy rather than pointer casts.
constexpr std::size_t kKerrOffset = 8;
constexpr std::size_t kSoklOffset = 9;
constexpr std::size_t kTnOffset = 17;
constexpr std::size_t kUrOffset = 21;
constexpr std::size_t kStvOffset = 22;
constexpr std::size_t kVdOffset = 30;
constexpr std::size_t kOplOffset = 31;
constexpr std::size_t kRzOffset = 32;
constexpr std::size_t kKdOffset = 33;
constexpr std::size_t kCbkorOffset = 35;
constexpr std::size_t kDopzpOffset = 37;
constexpr std::size_t kDeptNameOffset = 38;
constexpr std::size_t kDeptNameBytes = 40;
constexpr std::size_t kPositionNameOffset = 78;
constexpr std::size_t kPositionNameBytes = 60;
constexpr std::size_t kEmployeeNameOffset = 138;
constexpr std::size_t kEmployeeNameBytes = 52;
// The employee name ends exactly at the data length, and both files share that length, so one set
// of data offsets serves both layouts; changing a field width breaks the build here.
static_assert(kEmployeeNameOffset + kEmployeeNameBytes == static_cast<std::size_t>(fam::kRtrss.dataLength));
static_assert(fam::kRtrss.dataLength == fam::kRtrssn.dataLength);

// Flag bytes plus key length. These come to 40 for staffing and 52 for arrangement, as the assert
// below checks.
constexpr std::size_t dataOffset(RowLayout layout) {
  return static_cast<std::size_t>(workFileShape(layout).flag + workFileShape(layout).keyLength);
}
static_assert(dataOffset(RowLayout::staffing) == 40 && dataOffset(RowLayout::arrangement) == 52);

// Put first in a position row's sort text, so by bytewise key order positions come after the
// employees, whose sort bytes are names or tab numbers.
constexpr uint8_t kAfterEmployees = 0xFF;

// Keeps only the low 16 bits, high byte first, so comparing key bytes compares values: 300 becomes
// 0x01 0x2C and sorts after 255, which becomes 0x00 0xFF.
void storeBe16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
int32_t loadBe16(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}
// Written as unsigned high byte first. recordMisfit refuses negative codes, so the key bytes order
// the same way as the values.
void storeBe32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * (3 - i)));
}
int32_t loadBe32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u = (u << 8) | p[i];
  return static_cast<int32_t>(u);
}
// Little-endian helpers are used only for data fields, which take no part in the key order.
void storeLe16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
int32_t loadLe16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}
void storeLe32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t loadLe32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}
// Native byte order; memcpy because the offsets are unaligned.
void storeDouble(uint8_t* p, double v) {
  std::memcpy(p, &v, sizeof v);
}
double loadDouble(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Windows-1251 has one byte per character, so cutting the characters cuts the bytes.
std::string cp1251Cut(const std::string& utf8, std::size_t bytes) {
  return text::utf8ToWin1251(text::utf8Left(utf8, bytes));
}
// Writes no terminator: a name that fills the whole field has no zero byte. The shorter case
// relies on packRow having zeroed the record first.
void storeText(uint8_t* p, std::size_t bytes, const std::string& utf8) {
  const std::string s = cp1251Cut(utf8, bytes);
  std::memcpy(p, s.data(), s.size());
}
// Stops at the first zero byte or at the field width, whichever comes first, so a name filling the
// field is read whole.
std::string loadText(const uint8_t* p, std::size_t bytes) {
  std::size_t n = 0;
  while (n < bytes && p[n] != 0) ++n;
  return text::win1251ToUtf8(std::string(reinterpret_cast<const char*>(p), n));
}

// By name: an employee's name, or for a position 0xFF followed by the position name, so positions
// sort by name among themselves after the employees. By tab number: TN in four bytes, high byte
// first, or four 0xFF bytes for a position. Any other order leaves the sort text zero so the key
// codes decide.
void storeSortText(const IndexListRow& row, uint8_t sortOrder, uint8_t* p) {
  switch (sortOrder) {
    case sortName:
      if (row.isEmployee()) {
        storeText(p, kSortBytes, row.employeeName);
      } else {
        p[0] = kAfterEmployees;
        storeText(p + 1, kSortBytes - 1, row.positionName);
      }
      break;
    case sortTabNumber:
      if (row.isEmployee()) {
        const auto tn = static_cast<uint32_t>(row.tn);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(tn >> (8 * (3 - i)));
      } else {
        std::memset(p, kAfterEmployees, 4);
      }
      break;
    default:  // by staffing table: the codes after the sort text order the rows
      break;
  }
}

// Empty when 0 ≤ value ≤ max. For example, NKD 300 against the staffing maximum of 255 gives "Код
// NKD = 300 не помещается в строку списка".
std::string misfitOf(const char* column, int32_t value, int32_t max) {
  if (value >= 0 && value <= max) return {};
  return std::string("Код ") + column + " = " + std::to_string(value) + " не помещается в строку списка";
}

using Identity = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;
// The same six codes that sameKey compares.
Identity identityOf(const IndexListRow& r) {
  return {r.owner, r.pr, r.nkd, r.ns, r.kp, r.kd};
}
// What the staffing record's key tells apart: the identity without KD.
using Place = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;
Place placeOf(const IndexListRow& r) {
  return {r.owner, r.pr, r.nkd, r.ns, r.kp};
}

// The buffer has the larger record size so it serves both layouts; packRow fills only
// recordSize(layout) bytes of it.
void writeRecord(fam::Handle file, const IndexListRow& row, uint8_t sortOrder, RowLayout layout) {
  uint8_t record[kMaxRowRecordSize];
  packRow(row, sortOrder, record, layout);
  fam::_fmrw(file, record);
}

void emptyFile(fam::Handle file) {
  uint8_t record[kMaxRowRecordSize] = {};
  // Everything below the deleted key is gone already, so the walk goes on from it.
  while (fam::_fmrg(file, record) == fam::kOk) fam::_fmrd(file, record);
}

}  // namespace

// Skips empty parts. For example, department "Цех", no position and employee "Иванов" give "Цех /
// Иванов".
std::string IndexListRow::names() const {
  std::string out;
  for (const std::string* part : {&deptName, &positionName, &employeeName}) {
    if (part->empty()) continue;
    if (!out.empty()) out += " / ";
    out += *part;
  }
  return out;
}

// Checks in a fixed order and returns the first failing column. The wide codes are limited to 16
// bits on staffing and to any non-negative int32 on arrangement; NKD is limited to 0x7FFF on
// arrangement and to 0xFF on staffing.
std::string recordMisfit(const IndexListRow& row, RowLayout layout) {
  const bool line = layout == RowLayout::arrangement;
  const int32_t wideMax = line ? std::numeric_limits<int32_t>::max() : 0xFFFF;
  const std::pair<const char*, int32_t> wide[] = {{"OWNER", row.owner}, {"KP", row.kp}, {"KD", row.kd}};
  for (const auto& [column, value] : wide) {
    if (auto m = misfitOf(column, value, wideMax); !m.empty()) return m;
  }
  if (auto m = misfitOf("NKD", row.nkd, line ? 0x7FFF : 0xFF); !m.empty()) return m;
  const std::pair<const char*, int32_t> narrow[] = {{"PR", row.pr}, {"NN", row.nn},     {"NS", row.ns},
                                                    {"VD", row.vd}, {"OPL", row.opl},   {"RZ", row.rz},
                                                    {"UR", row.ur}, {"KERR", row.kerr}, {"DOPZP", row.dopzp}};
  for (const auto& [column, value] : narrow) {
    if (auto m = misfitOf(column, value, 0xFF); !m.empty()) return m;
  }
  return {};
}

// Zeroing the whole record first leaves byte 0 (the grid mark), the unused text bytes and the
// arrangement's spare byte at zero.
void packRow(const IndexListRow& row, uint8_t sortOrder, uint8_t* record, RowLayout layout) {
  std::memset(record, 0, recordSize(layout));
  storeSortText(row, sortOrder, record + kSortOffset);
  if (layout == RowLayout::arrangement) {
    storeBe32(record + kLineOwnerOffset, row.owner);
    storeBe32(record + kLineKdOffset, row.kd);
    storeBe32(record + kLineNkdOffset, row.nkd);
    storeBe32(record + kLineKpOffset, row.kp);
    record[kLineNnOffset] = static_cast<uint8_t>(row.nn);
    record[kLinePrOffset] = static_cast<uint8_t>(row.pr);
    record[kLineNsOffset] = static_cast<uint8_t>(row.ns);
  } else {
    // The staffing key has no KD; KD goes only into the data block, little-endian at kKdOffset.
    storeBe16(record + kOwnerOffset, row.owner);
    record[kPrOffset] = static_cast<uint8_t>(row.pr);
    record[kNnOffset] = static_cast<uint8_t>(row.nn);
    record[kNkdOffset] = static_cast<uint8_t>(row.nkd);
    record[kNsOffset] = static_cast<uint8_t>(row.ns);
    storeBe16(record + kKpOffset, row.kp);
  }
  uint8_t* data = record + dataOffset(layout);
  storeDouble(data + kNoklOffset, row.nokl);
  data[kKerrOffset] = static_cast<uint8_t>(row.kerr);
  storeDouble(data + kSoklOffset, row.sokl);
  storeLe32(data + kTnOffset, row.tn);
  data[kUrOffset] = static_cast<uint8_t>(row.ur);
  storeDouble(data + kStvOffset, row.stv);
  data[kVdOffset] = static_cast<uint8_t>(row.vd);
  data[kOplOffset] = static_cast<uint8_t>(row.opl);
  data[kRzOffset] = static_cast<uint8_t>(row.rz);
  // On arrangement this keeps only the low 16 bits; unpackRow takes KD from the 32-bit key copy
  // instead.
  storeLe16(data + kKdOffset, row.kd);
  data[kCbkorOffset] = row.cbkor[0];
  data[kCbkorOffset + 1] = row.cbkor[1];
  data[kDopzpOffset] = static_cast<uint8_t>(row.dopzp);
  storeText(data + kDeptNameOffset, kDeptNameBytes, row.deptName);
  storeText(data + kPositionNameOffset, kPositionNameBytes, row.positionName);
  storeText(data + kEmployeeNameOffset, kEmployeeNameBytes, row.employeeName);
}

// The sort text is not read back, since it is derived from the row and the sort order. KD comes
// from the key on arrangement and from the data block on staffing.
IndexListRow unpackRow(const uint8_t* record, RowLayout layout) {
  IndexListRow row;
  const uint8_t* data = record + dataOffset(layout);
  if (layout == RowLayout::arrangement) {
    row.owner = loadBe32(record + kLineOwnerOffset);
    row.kd = loadBe32(record + kLineKdOffset);
    row.nkd = loadBe32(record + kLineNkdOffset);
    row.kp = loadBe32(record + kLineKpOffset);
    row.nn = record[kLineNnOffset];
    row.pr = record[kLinePrOffset];
    row.ns = record[kLineNsOffset];
  } else {
    row.owner = loadBe16(record + kOwnerOffset);
    row.pr = record[kPrOffset];
    row.nn = record[kNnOffset];
    row.nkd = record[kNkdOffset];
    row.ns = record[kNsOffset];
    row.kp = loadBe16(record + kKpOffset);
    row.kd = loadLe16(data + kKdOffset);
  }
  row.nokl = loadDouble(data + kNoklOffset);
  row.kerr = data[kKerrOffset];
  row.sokl = loadDouble(data + kSoklOffset);
  row.tn = loadLe32(data + kTnOffset);
  row.ur = data[kUrOffset];
  row.stv = loadDouble(data + kStvOffset);
  row.vd = data[kVdOffset];
  row.opl = data[kOplOffset];
  row.rz = data[kRzOffset];
  row.cbkor = {data[kCbkorOffset], data[kCbkorOffset + 1]};
  row.dopzp = data[kDopzpOffset];
  row.deptName = loadText(data + kDeptNameOffset, kDeptNameBytes);
  row.positionName = loadText(data + kPositionNameOffset, kPositionNameBytes);
  row.employeeName = loadText(data + kEmployeeNameOffset, kEmployeeNameBytes);
  return row;
}

void writeWorkList(fam::Handle file, const std::vector<IndexListRow>& rows, uint8_t sortOrder,
                   std::vector<std::string>& refused, RowLayout layout) {
  // Emptying comes first, so whatever the file held before is replaced by this list alone.
  emptyFile(file);
  // written catches a repeated sameKey identity; placed catches staffing rows that differ only in
  // KD; headed records the OWNERs that already have a heading.
  std::set<Identity> written;
  std::set<Place> placed;
  std::set<int32_t> headed;
  for (const IndexListRow& row : rows) {
    if (row.isDepartment()) continue;
    if (const std::string misfit = recordMisfit(row, layout); !misfit.empty()) {
      refused.push_back(misfit + ": " + row.names());
      continue;
    }
    // A second KD of one place would overwrite the first record, whatever the sort order.
    const bool twin = !written.insert(identityOf(row)).second ||
                      (layout == RowLayout::staffing && !placed.insert(placeOf(row)).second);
    if (twin) {
      refused.push_back("Строка уже есть в списке: " + row.names());
      continue;
    }
    // The heading is written once, before the first row of its OWNER. All of its key codes are
    // zero, while every row that is not a heading has NKD or KP nonzero. So under the staffing
    // sort the heading's key sorts first within its OWNER.
    if (sortOrder == sortStaffing && headed.insert(row.owner).second) {
      IndexListRow heading;
      heading.owner = row.owner;
      heading.ur = row.ur;
      heading.deptName = row.deptName;
      writeRecord(file, heading, sortOrder, layout);
    }
    writeRecord(file, row, sortOrder, layout);
  }
}

// Reads record after record until the fam read stops returning kOk. Heading records (NKD and KP
// both 0) are unpacked but not kept.
std::vector<IndexListRow> readWorkList(fam::Handle file, RowLayout layout) {
  std::vector<IndexListRow> rows;
  uint8_t record[kMaxRowRecordSize] = {};
  while (fam::_fmrg(file, record) == fam::kOk) {
    IndexListRow row = unpackRow(record, layout);
    if (!row.isDepartment()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qz::indexation
