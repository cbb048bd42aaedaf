#include "indexation/index_row.h"

#include <cstring>
#include <set>
#include <tuple>

#include "text/win1251.h"

namespace qz::indexation {

namespace {

// Offsets in the record; byte 0 is the grid's row mark.
constexpr std::size_t kSortOffset = 1;
constexpr std::size_t kSortBytes = 31;
constexpr std::size_t kOwnerOffset = 32;
constexpr std::size_t kPrOffset = 34;
constexpr std::size_t kNnOffset = 35;
constexpr std::size_t kNkdOffset = 36;
constexpr std::size_t kNsOffset = 37;
constexpr std::size_t kKpOffset = 38;
constexpr std::size_t kNoklOffset = 40;
constexpr std::size_t kKerrOffset = 48;
constexpr std::size_t kSoklOffset = 49;
constexpr std::size_t kTnOffset = 57;
constexpr std::size_t kUrOffset = 61;
constexpr std::size_t kStvOffset = 62;
constexpr std::size_t kVdOffset = 70;
constexpr std::size_t kOplOffset = 71;
constexpr std::size_t kRzOffset = 72;
constexpr std::size_t kKdOffset = 73;
constexpr std::size_t kCbkorOffset = 75;
constexpr std::size_t kDopzpOffset = 77;
constexpr std::size_t kDeptNameOffset = 78;
constexpr std::size_t kDeptNameBytes = 40;
constexpr std::size_t kPositionNameOffset = 118;
constexpr std::size_t kPositionNameBytes = 60;
constexpr std::size_t kEmployeeNameOffset = 178;
constexpr std::size_t kEmployeeNameBytes = 52;
static_assert(kEmployeeNameOffset + kEmployeeNameBytes == kRowRecordSize);

constexpr uint8_t kAfterEmployees = 0xFF;

void storeBe16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
int32_t loadBe16(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}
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
void storeText(uint8_t* p, std::size_t bytes, const std::string& utf8) {
  const std::string s = cp1251Cut(utf8, bytes);
  std::memcpy(p, s.data(), s.size());
}
std::string loadText(const uint8_t* p, std::size_t bytes) {
  std::size_t n = 0;
  while (n < bytes && p[n] != 0) ++n;
  return text::win1251ToUtf8(std::string(reinterpret_cast<const char*>(p), n));
}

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

std::string misfitOf(const char* column, int32_t value, int32_t max) {
  if (value >= 0 && value <= max) return {};
  return std::string("Код ") + column + " = " + std::to_string(value) + " не помещается в строку списка";
}

using Identity = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;
Identity identityOf(const IndexListRow& r) {
  return {r.owner, r.pr, r.nkd, r.ns, r.kp};
}

void writeRecord(fam::Handle file, const IndexListRow& row, uint8_t sortOrder) {
  uint8_t record[kRowRecordSize];
  packRow(row, sortOrder, record);
  fam::_fmrw(file, record);
}

void emptyFile(fam::Handle file) {
  uint8_t record[kRowRecordSize] = {};
  // Everything below the deleted key is gone already, so the walk goes on from it.
  while (fam::_fmrg(file, record) == fam::kOk) fam::_fmrd(file, record);
}

}  // namespace

std::string IndexListRow::names() const {
  std::string out;
  for (const std::string* part : {&deptName, &positionName, &employeeName}) {
    if (part->empty()) continue;
    if (!out.empty()) out += " / ";
    out += *part;
  }
  return out;
}

std::string recordMisfit(const IndexListRow& row) {
  const std::pair<const char*, int32_t> wide[] = {{"OWNER", row.owner}, {"KP", row.kp}, {"KD", row.kd}};
  for (const auto& [column, value] : wide) {
    if (auto m = misfitOf(column, value, 0xFFFF); !m.empty()) return m;
  }
  const std::pair<const char*, int32_t> narrow[] = {
      {"PR", row.pr},   {"NN", row.nn}, {"NKD", row.nkd}, {"NS", row.ns},     {"VD", row.vd},
      {"OPL", row.opl}, {"RZ", row.rz}, {"UR", row.ur},   {"KERR", row.kerr}, {"DOPZP", row.dopzp}};
  for (const auto& [column, value] : narrow) {
    if (auto m = misfitOf(column, value, 0xFF); !m.empty()) return m;
  }
  return {};
}

void packRow(const IndexListRow& row, uint8_t sortOrder, uint8_t* record) {
  std::memset(record, 0, kRowRecordSize);
  storeSortText(row, sortOrder, record + kSortOffset);
  storeBe16(record + kOwnerOffset, row.owner);
  record[kPrOffset] = static_cast<uint8_t>(row.pr);
  record[kNnOffset] = static_cast<uint8_t>(row.nn);
  record[kNkdOffset] = static_cast<uint8_t>(row.nkd);
  record[kNsOffset] = static_cast<uint8_t>(row.ns);
  storeBe16(record + kKpOffset, row.kp);
  storeDouble(record + kNoklOffset, row.nokl);
  record[kKerrOffset] = static_cast<uint8_t>(row.kerr);
  storeDouble(record + kSoklOffset, row.sokl);
  storeLe32(record + kTnOffset, row.tn);
  record[kUrOffset] = static_cast<uint8_t>(row.ur);
  storeDouble(record + kStvOffset, row.stv);
  record[kVdOffset] = static_cast<uint8_t>(row.vd);
  record[kOplOffset] = static_cast<uint8_t>(row.opl);
  record[kRzOffset] = static_cast<uint8_t>(row.rz);
  storeLe16(record + kKdOffset, row.kd);
  record[kCbkorOffset] = row.cbkor[0];
  record[kCbkorOffset + 1] = row.cbkor[1];
  record[kDopzpOffset] = static_cast<uint8_t>(row.dopzp);
  storeText(record + kDeptNameOffset, kDeptNameBytes, row.deptName);
  storeText(record + kPositionNameOffset, kPositionNameBytes, row.positionName);
  storeText(record + kEmployeeNameOffset, kEmployeeNameBytes, row.employeeName);
}

IndexListRow unpackRow(const uint8_t* record) {
  IndexListRow row;
  row.owner = loadBe16(record + kOwnerOffset);
  row.pr = record[kPrOffset];
  row.nn = record[kNnOffset];
  row.nkd = record[kNkdOffset];
  row.ns = record[kNsOffset];
  row.kp = loadBe16(record + kKpOffset);
  row.nokl = loadDouble(record + kNoklOffset);
  row.kerr = record[kKerrOffset];
  row.sokl = loadDouble(record + kSoklOffset);
  row.tn = loadLe32(record + kTnOffset);
  row.ur = record[kUrOffset];
  row.stv = loadDouble(record + kStvOffset);
  row.vd = record[kVdOffset];
  row.opl = record[kOplOffset];
  row.rz = record[kRzOffset];
  row.kd = loadLe16(record + kKdOffset);
  row.cbkor = {record[kCbkorOffset], record[kCbkorOffset + 1]};
  row.dopzp = record[kDopzpOffset];
  row.deptName = loadText(record + kDeptNameOffset, kDeptNameBytes);
  row.positionName = loadText(record + kPositionNameOffset, kPositionNameBytes);
  row.employeeName = loadText(record + kEmployeeNameOffset, kEmployeeNameBytes);
  return row;
}

void writeWorkList(fam::Handle file, const std::vector<IndexListRow>& rows, uint8_t sortOrder,
                   std::vector<std::string>& refused) {
  emptyFile(file);
  std::set<Identity> written;
  std::set<int32_t> headed;
  for (const IndexListRow& row : rows) {
    if (row.isDepartment()) continue;
    if (const std::string misfit = recordMisfit(row); !misfit.empty()) {
      refused.push_back(misfit + ": " + row.names());
      continue;
    }
    if (!written.insert(identityOf(row)).second) {
      refused.push_back("Строка уже есть в списке: " + row.names());
      continue;
    }
    if (sortOrder == sortStaffing && headed.insert(row.owner).second) {
      IndexListRow heading;
      heading.owner = row.owner;
      heading.ur = row.ur;
      heading.deptName = row.deptName;
      writeRecord(file, heading, sortOrder);
    }
    writeRecord(file, row, sortOrder);
  }
}

std::vector<IndexListRow> readWorkList(fam::Handle file) {
  std::vector<IndexListRow> rows;
  uint8_t record[kRowRecordSize] = {};
  while (fam::_fmrg(file, record) == fam::kOk) {
    IndexListRow row = unpackRow(record);
    if (!row.isDepartment()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qz::indexation
