// Forming an indexation list: the row record and the work file, the row states, the tariff table,
// the activity-kind reference, the header checks, the automatic list over a department tree, one
// employee's row and the control pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "data/connection.h"
#include "db/database.h"
#include "fam/fam.h"
#include "fam/work_file.h"
#include "indexation/activity_kinds.h"
#include "indexation/index_row.h"
#include "indexation/list_forming.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"
#include "indexation/tariff_table.h"
#include "payroll/payroll_account.h"
#include "support/dates.h"
#include "support/org_rows.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "text/win1251.h"

namespace {

using namespace qz::indexation;
using qztest::Content;
using qztest::exec;
using qztest::TestDatabases;
using Marks = std::array<uint8_t, 2>;

using qztest::ymd;

// ---------------------------------------------------------------------------------------------
// Row record and work file

IndexListRow employee(int owner, int kp, int tn, const std::string& name) {
  // Every row built here has PR 1, NKD 3 and NS 1, so two employees in one department differ in
  // the key only by KP. The department name is "Цех " followed by the owner code, which later
  // tests compare against.
  IndexListRow r;
  r.owner = owner;
  r.pr = 1;
  r.nkd = 3;
  r.ns = 1;
  r.kp = kp;
  r.tn = tn;
  r.deptName = "Цех " + std::to_string(owner);
  r.positionName = "Токарь";
  r.employeeName = name;
  return r;
}

// A position row leaves KP and TN unset and has STV 1. When the tests pass NS 0 and set STV to 0,
// the same builder gives the heading of a place.
IndexListRow vacancy(int owner, int nkd, int ns, const std::string& position) {
  IndexListRow r;
  r.owner = owner;
  r.pr = 1;
  r.nkd = nkd;
  r.ns = ns;
  r.stv = 1;
  r.deptName = "Цех " + std::to_string(owner);
  r.positionName = position;
  return r;
}

// Each code has its own byte order. OWNER 0x1234 is written high byte first as 0x12 0x34 at 32–33.
// TN 0x01020304 is written low byte first, so byte 57 holds 0x04 and byte 60 holds 0x01. KD 65535
// fills 73–74 with 0xFF.
TEST(RowRecord, PacksEveryFieldAtItsPlaceAndReadsItBack) {
  IndexListRow r = employee(0x1234, 0xABCD, 0x01020304, "Иванов Иван Иванович");
  r.pr = 2;
  r.nn = 7;
  r.nkd = 200;
  r.ns = 9;
  r.nokl = 12345.67;
  r.kerr = 220;
  r.sokl = 11000.5;
  r.ur = 3;
  r.stv = 0.5;
  r.vd = 101;
  r.opl = 2;
  r.rz = 20;
  r.kd = 65535;
  r.cbkor = {0, 1};
  r.dopzp = 1;
  uint8_t rec[kRowRecordSize];
  // Under sortStaffing the sort text in bytes 1–31 is left zero, so the records order by the key
  // codes from byte 32 on.
  packRow(r, sortStaffing, rec);

  EXPECT_EQ(rec[0], 0);  // the grid's mark
  EXPECT_TRUE(std::all_of(rec + 1, rec + 32, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(rec[32], 0x12);  // OWNER high byte first
  EXPECT_EQ(rec[33], 0x34);
  EXPECT_EQ(rec[34], 2);
  EXPECT_EQ(rec[35], 7);
  EXPECT_EQ(rec[36], 200);
  EXPECT_EQ(rec[37], 9);
  EXPECT_EQ(rec[38], 0xAB);
  EXPECT_EQ(rec[39], 0xCD);
  EXPECT_EQ(rec[48], 220);
  EXPECT_EQ(rec[57], 0x04);  // TN little-endian
  EXPECT_EQ(rec[60], 0x01);
  EXPECT_EQ(rec[73], 0xFF);
  EXPECT_EQ(rec[74], 0xFF);
  EXPECT_EQ(rec[75], 0);
  EXPECT_EQ(rec[76], 1);
  // Win-1251 uses one byte per Cyrillic letter, so six bytes hold "Цех 46". That is the start of
  // "Цех 4660", the name built for owner 0x1234 = 4660.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 78), 6), text::utf8ToWin1251("Цех 46"));

  // Besides the key, every data field written above must come back from the record unchanged,
  // including the two doubles and the two marks.
  const IndexListRow back = unpackRow(rec);
  EXPECT_TRUE(back.sameKey(r));
  EXPECT_EQ(std::tie(back.nn, back.kerr, back.tn, back.ur, back.vd, back.opl, back.rz, back.kd, back.dopzp),
            std::tie(r.nn, r.kerr, r.tn, r.ur, r.vd, r.opl, r.rz, r.kd, r.dopzp));
  EXPECT_EQ(back.nokl, r.nokl);
  EXPECT_EQ(back.sokl, r.sokl);
  EXPECT_EQ(back.stv, r.stv);
  EXPECT_EQ(back.cbkor, r.cbkor);
  EXPECT_EQ(back.names(), "Цех 4660 / Токарь / Иванов Иван Иванович");
}

// Sixty letters go in, and each name is cut to its field's width in characters, not bytes. The
// employee name keeps 52 and the department name keeps 40.
TEST(RowRecord, CutsNamesToTheirWidthsInCharacters) {
  IndexListRow r = employee(1, 2, 3, "");
  std::string longName;
  for (int i = 0; i < 60; ++i) longName += "Ж";
  r.employeeName = longName;
  r.deptName = longName;
  uint8_t rec[kRowRecordSize];
  packRow(r, sortName, rec);
  const IndexListRow back = unpackRow(rec);
  EXPECT_EQ(back.employeeName, text::utf8Left(longName, 52));
  EXPECT_EQ(back.deptName, text::utf8Left(longName, 40));
  // The name sort text holds the first 31 characters.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 1), 31), text::utf8ToWin1251(text::utf8Left(longName, 31)));
}

// Under sortName a position's sort text starts with 0xFF, so even a name starting late in the
// alphabet, like Яковлев, sorts before any position. Under sortTabNumber an employee's TN is
// written high byte first as 01 02 03 04, while a position gets four 0xFF bytes.
TEST(RowRecord, SortTextsPutPositionsAfterEmployees) {
  const IndexListRow late = employee(1, 5, 0x01020304, "Яковлев");
  const IndexListRow pos = vacancy(1, 1, 1, "Агроном");
  uint8_t e[kRowRecordSize], p[kRowRecordSize];

  packRow(late, sortName, e);
  packRow(pos, sortName, p);
  EXPECT_EQ(p[1], 0xFF);
  EXPECT_LT(std::memcmp(e + 1, p + 1, 39), 0);

  packRow(late, sortTabNumber, e);
  packRow(pos, sortTabNumber, p);
  // The sort text holds TN high byte first, unlike TN's own field at 57–60, which is low byte
  // first. This way memcmp on the sort text orders rows by tab number.
  EXPECT_EQ((std::array<uint8_t, 4>{e[1], e[2], e[3], e[4]}), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ((std::array<uint8_t, 4>{p[1], p[2], p[3], p[4]}), (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_LT(std::memcmp(e + 1, p + 1, 39), 0);
}

TEST(RowRecord, NamesCodesThatDoNotFit) {
  struct Case {
    void (*spoil)(IndexListRow&);
    const char* column;
  };
  const Case cases[] = {
      {[](IndexListRow& r) { r.owner = 70000; }, "OWNER"}, {[](IndexListRow& r) { r.kp = 65536; }, "KP"},
      {[](IndexListRow& r) { r.kd = 100000; }, "KD"},      {[](IndexListRow& r) { r.nkd = 256; }, "NKD"},
      {[](IndexListRow& r) { r.kerr = 320; }, "KERR"},     {[](IndexListRow& r) { r.vd = -1; }, "VD"},
  };
  // 65535 is the largest OWNER and KP these two-byte fields hold. A fitting row gives an empty
  // message.
  EXPECT_EQ(recordMisfit(employee(65535, 65535, 1, "А")), "");
  for (const auto& c : cases) {
    IndexListRow r = employee(1, 2, 3, "А");
    c.spoil(r);
    // Each spoiled row must be named by the column that does not fit. These are 70000 for OWNER
    // and 65536 for KP, both over two bytes, 100000 for KD, 256 for NKD and 320 for KERR, both
    // over a byte, and a negative VD.
    EXPECT_NE(recordMisfit(r).find(c.column), std::string::npos) << c.column;
  }
}

// Each test gets a fresh work environment holding one empty staffing-layout file.
class WorkList : public ::testing::Test {
 protected:
  ~WorkList() override {
    // The file is released before the environment it was created in is destroyed.
    file_.reset();
    fam::destroyEnvironment(env_);
  }
  fam::Handle file() { return file_->handle(); }
  // Every record of the file in key order, headings included.
  std::vector<IndexListRow> raw() {
    std::vector<IndexListRow> rows;
    uint8_t rec[kRowRecordSize] = {};
    // raw() opens its own handle on the file by its name and reads it to the end, so the headings
    // that readWorkList skips are also seen.
    fam::Handle h = fam::_fmfo(env_, fam::kRtrss.name);
    while (fam::_fmrg(h, rec) == fam::kOk) rows.push_back(unpackRow(rec));
    fam::_fmfc(h);
    return rows;
  }

  // env_ is declared before file_, so it is already created when file_'s initializer passes it to
  // the WorkFile.
  std::int32_t env_ = fam::createEnvironment();
  std::unique_ptr<fam::WorkFile> file_ = std::make_unique<fam::WorkFile>(env_, fam::kRtrss);
};

// Six rows are written. twin differs from a only in NN, which is not part of the key, so it is
// refused. wide has KP 70000 and does not fit. The bare department row for owner 30 produces no
// record at all.
TEST_F(WorkList, ByStaffingTableHeadsEachDepartmentAndRefusesDuplicatesAndMisfits) {
  IndexListRow a = employee(20, 1001, 5, "Борисов");
  a.ur = 1;
  IndexListRow b = vacancy(10, 2, 1, "Слесарь");
  IndexListRow c = employee(20, 1002, 6, "Антонов");
  c.nkd = 4;
  IndexListRow twin = a;
  twin.nn = 9;  // another display order does not make another row
  IndexListRow wide = employee(20, 70000, 7, "Широкий");
  IndexListRow heading;  // ignored
  heading.owner = 30;

  std::vector<std::string> refused;
  writeWorkList(file(), {a, b, c, twin, wide, heading}, sortStaffing, refused);

  ASSERT_EQ(refused.size(), 2u);
  // Refusals keep the order the rows were given in: the duplicate comes first and quotes the row's
  // three names.
  EXPECT_EQ(refused[0], "Строка уже есть в списке: " + twin.names());
  EXPECT_NE(refused[1].find("KP"), std::string::npos);
  EXPECT_NE(refused[1].find(wide.names()), std::string::npos);

  const auto all = raw();
  // Five records are left: headings for departments 10 and 20, b under 10, then a and c under 20.
  // Department 10 comes first in key order even though b was passed second.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_TRUE(all[0].isDepartment());
  EXPECT_EQ(all[0].owner, 10);
  EXPECT_EQ(all[1].nkd, 2);
  EXPECT_TRUE(all[2].isDepartment());
  EXPECT_EQ(all[2].owner, 20);
  // The heading carries the department's level and name taken from its rows; a had UR 1.
  EXPECT_EQ(all[2].ur, 1);
  EXPECT_EQ(all[2].deptName, "Цех 20");
  EXPECT_EQ(all[3].kp, 1001);
  EXPECT_EQ(all[4].kp, 1002);

  // readWorkList returns only the three real rows, still in key order, without the headings.
  const auto listed = readWorkList(file());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].nkd, 2);
  EXPECT_EQ(listed[1].kp, 1001);
  EXPECT_EQ(listed[2].kp, 1002);
}

TEST_F(WorkList, ByNameReplacesTheFileAndListsPositionsLast) {
  std::vector<std::string> refused;
  // This first list must be gone after the second write, because each write replaces the file's
  // contents.
  writeWorkList(file(), {employee(1, 1, 1, "Старый")}, sortStaffing, refused);
  writeWorkList(file(), {vacancy(1, 2, 1, "Агроном"), employee(2, 11, 1, "Яковлев"), employee(1, 12, 2, "Борисов")},
                sortName, refused);
  EXPECT_TRUE(refused.empty());
  const auto listed = readWorkList(file());
  // Name order writes no department headings, so the file holds exactly the three rows of the
  // second write.
  ASSERT_EQ(raw().size(), 3u);  // no headings in this order, nothing of the old list
  ASSERT_EQ(listed.size(), 3u);
  // Employees come first, Борисов before Яковлев, and the position Агроном comes last even though
  // its name sorts first.
  EXPECT_EQ(listed[0].employeeName, "Борисов");
  EXPECT_EQ(listed[1].employeeName, "Яковлев");
  EXPECT_EQ(listed[2].positionName, "Агроном");
}

// The arrangement's records ("rtrssn"): 32-bit codes in the key, KD among them.

IndexListRow line(int owner, int kd, int nkd, int kp, const std::string& name) {
  // A row with KP 0 is a line, that is, a position. A nonzero KP makes it an employee on that
  // line. PR, NS and NN are left unset.
  IndexListRow r;
  r.owner = owner;
  r.kd = kd;
  r.nkd = nkd;
  r.kp = kp;
  r.stv = 1;
  r.deptName = "Отдел " + std::to_string(owner);
  r.positionName = "Должность " + std::to_string(kd);
  r.employeeName = name;
  return r;
}

// In the arrangement layout the key starts at 32. OWNER, KD, NKD and KP take four bytes each, high
// byte first, then NN, PR, NS and a spare byte follow. So NKD 32767 becomes 00 00 7F FF and KP
// 0x7FFFFFFE becomes 7F FF FF FE.
TEST(LineRecord, PacksTheWideCodesIntoTheKeyAndReadsEveryFieldBack) {
  IndexListRow r = line(0x01020304, 0x00A1B2C3, 32767, 0x7FFFFFFE, "Петров Пётр");
  r.nn = 7;
  r.nokl = 30500.25;
  r.kerr = 121;
  r.sokl = 28000;
  r.tn = 4711;
  r.ur = 2;
  r.vd = 101;
  r.opl = 2;
  r.rz = 14;
  r.cbkor = {1, 0};
  r.dopzp = 1;
  std::array<uint8_t, kArrangementRecordSize + 1> rec;
  // The extra byte is filled with 0xEE; if it still holds 0xEE after packing, nothing was written
  // past the record.
  rec.fill(0xEE);
  packRow(r, sortStaffing, rec.data(), RowLayout::arrangement);

  EXPECT_EQ(rec[kArrangementRecordSize], 0xEE) << "written past the record";
  EXPECT_TRUE(std::all_of(rec.begin(), rec.begin() + 32, [](uint8_t b) { return b == 0; }));
  const std::array<uint8_t, 20> codes{0x01, 0x02, 0x03, 0x04, 0x00, 0xA1, 0xB2, 0xC3, 0x00, 0x00,
                                      0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFE, 7,    0,    0,    0};
  EXPECT_TRUE(std::equal(codes.begin(), codes.end(), rec.begin() + 32));  // OWNER KD NKD KP, NN PR NS, spare
  // The data block keeps the staffing record's offsets but starts at 52 instead of 40. KERR sits
  // at 52+8, as at 48 in the staffing record. KD's low two bytes, low byte first, sit at 52+33 and
  // 52+34, as at 73–74.
  EXPECT_EQ(rec[52 + 8], 121);                                            // the data as on "rtrss"
  EXPECT_EQ(rec[52 + 33], 0xC3);                                          // KD's low 16 bits
  EXPECT_EQ(rec[52 + 34], 0xB2);

  const IndexListRow back = unpackRow(rec.data(), RowLayout::arrangement);
  EXPECT_TRUE(back.sameKey(r));
  EXPECT_EQ(std::tie(back.owner, back.kd, back.nkd, back.kp, back.nn, back.kerr, back.tn, back.ur, back.vd, back.opl,
                     back.rz, back.dopzp),
            std::tie(r.owner, r.kd, r.nkd, r.kp, r.nn, r.kerr, r.tn, r.ur, r.vd, r.opl, r.rz, r.dopzp));
  EXPECT_EQ(std::tie(back.nokl, back.sokl, back.stv), std::tie(r.nokl, r.sokl, r.stv));
  EXPECT_EQ(back.cbkor, r.cbkor);
  EXPECT_EQ(back.names(), r.names());
}

// In the staffing layout OWNER, KP and KD must fit in two bytes and NKD in one. The arrangement
// takes the same values up to NKD 32767 and a KD of two billion. Negative codes, NS 256 and KERR
// 320 fail in both layouts.
TEST(LineRecord, NamesCodesThatDoNotFitEitherLayout) {
  struct Case {
    void (*spoil)(IndexListRow&);
    const char* staffing;  // the misfit's column; "" when it fits
    const char* arrangement;
  };
  const Case cases[] = {
      {[](IndexListRow&) {}, "", ""},
      {[](IndexListRow& r) { r.owner = 70000; }, "OWNER", ""},
      {[](IndexListRow& r) { r.kd = 2000000000; }, "KD", ""},
      {[](IndexListRow& r) { r.kp = 65536; }, "KP", ""},
      {[](IndexListRow& r) { r.nkd = 256; }, "NKD", ""},
      {[](IndexListRow& r) { r.nkd = 32767; }, "NKD", ""},
      {[](IndexListRow& r) { r.nkd = 32768; }, "NKD", "NKD"},
      {[](IndexListRow& r) { r.owner = -1; }, "OWNER", "OWNER"},
      {[](IndexListRow& r) { r.kp = -5; }, "KP", "KP"},
      {[](IndexListRow& r) { r.ns = 256; }, "NS", "NS"},
      {[](IndexListRow& r) { r.kerr = 320; }, "KERR", "KERR"},
  };
  for (const Case& c : cases) {
    IndexListRow r = line(1, 2, 3, 4, "А");
    c.spoil(r);
    for (const auto& [layout, column] :
         {std::pair{RowLayout::staffing, c.staffing}, std::pair{RowLayout::arrangement, c.arrangement}}) {
      const std::string misfit = recordMisfit(r, layout);
      SCOPED_TRACE(misfit);
      // An empty expected column means the row must fit. Otherwise the message must contain "Код
      // <column> =".
      if (*column == 0) {
        EXPECT_EQ(misfit, "");
      } else {
        EXPECT_NE(misfit.find(std::string("Код ") + column + " ="), std::string::npos);
      }
    }
  }
}

// This fixture is the same as WorkList, but its file has the arrangement's shape. Its raw() reads
// through file()'s own handle instead of opening the file by name.
class LineWorkList : public ::testing::Test {
 protected:
  ~LineWorkList() override {
    file_.reset();
    fam::destroyEnvironment(env_);
  }
  fam::Handle file() { return file_->handle(); }
  // Every record of the file in key order, headings included.
  std::vector<IndexListRow> raw() {
    std::vector<IndexListRow> rows;
    uint8_t rec[kArrangementRecordSize] = {};
    while (fam::_fmrg(file(), rec) == fam::kOk) rows.push_back(unpackRow(rec, RowLayout::arrangement));
    return rows;
  }

  std::int32_t env_ = fam::createEnvironment();
  std::unique_ptr<fam::WorkFile> file_ = std::make_unique<fam::WorkFile>(env_, workFileShape(RowLayout::arrangement));
};

TEST_F(LineWorkList, ByStaffingTableHeadsEachDepartmentAndPutsALineBeforeItsEmployees) {
  // The file's record length must equal the arrangement record size, or every record written would
  // be cut short or padded.
  ASSERT_EQ(fam::recordLength(file()), static_cast<std::int32_t>(recordSize(RowLayout::arrangement)));
  const IndexListRow employeeOfFirst = line(70000, 5, 1, 90000, "Борисов");
  const IndexListRow first = line(70000, 5, 1, 0, "");
  const IndexListRow secondEmployee = line(70000, 5, 1, 70001, "Яковлев");
  const IndexListRow otherTitle = line(70000, 3, 2, 0, "");
  const IndexListRow smaller = line(10, 9, 1, 0, "");
  std::vector<std::string> refused;
  // The rows are given out of order: an employee before his line, a smaller department last.
  writeWorkList(file(), {employeeOfFirst, first, secondEmployee, otherTitle, smaller}, sortStaffing, refused,
                RowLayout::arrangement);
  EXPECT_TRUE(refused.empty());

  using Codes = std::tuple<int32_t, int32_t, int32_t, int32_t>;
  std::vector<Codes> order;
  for (const IndexListRow& r : raw()) order.emplace_back(r.owner, r.kd, r.nkd, r.kp);
  // Each department heading has KD, NKD and KP all zero, so it sorts ahead of its lines. Lines
  // follow by KD, then NKD. A line with KP 0 comes before the employees on it, who are ordered by
  // KP. OWNER 70000 fits the four-byte field.
  EXPECT_EQ(order, (std::vector<Codes>{{10, 0, 0, 0},
                                       {10, 9, 1, 0},
                                       {70000, 0, 0, 0},
                                       {70000, 3, 2, 0},
                                       {70000, 5, 1, 0},
                                       {70000, 5, 1, 70001},
                                       {70000, 5, 1, 90000}}));
  EXPECT_EQ(raw()[2].deptName, "Отдел 70000");
  // Seven records minus the two headings leave the five rows that were written.
  EXPECT_EQ(readWorkList(file(), RowLayout::arrangement).size(), 5u);
}

// On the arrangement a line is told by its job title too; the staffing record has no room for it.
TEST_F(LineWorkList, TwoLinesThatDifferOnlyInTheirJobTitleAreBothKept) {
  const IndexListRow engineer = line(40, 10, 1, 0, "");
  const IndexListRow driver = line(40, 11, 1, 0, "");
  EXPECT_FALSE(engineer.sameKey(driver));
  std::vector<std::string> refused;
  // The second engineer is refused as a duplicate, while driver, whose key differs only in KD, is
  // kept.
  writeWorkList(file(), {engineer, driver, engineer}, sortName, refused, RowLayout::arrangement);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], "Строка уже есть в списке: " + engineer.names());
  const auto listed = readWorkList(file(), RowLayout::arrangement);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].kd, 10);
  EXPECT_EQ(listed[1].kd, 11);

  // For both orders the staffing record has no KD in its key, so driver looks the same as
  // engineer. Driver is refused, and only the first row written, with KD 10, stays.
  for (const uint8_t order : {sortStaffing, sortName}) {
    fam::WorkFile staffingFile(env_, fam::kRtrss);
    refused.clear();
    writeWorkList(staffingFile.handle(), {engineer, driver}, order, refused);
    EXPECT_EQ(refused, std::vector<std::string>{"Строка уже есть в списке: " + driver.names()}) << int{order};
    ASSERT_EQ(readWorkList(staffingFile.handle()).size(), 1u);
    EXPECT_EQ(readWorkList(staffingFile.handle())[0].kd, 10);
  }
}

// ---------------------------------------------------------------------------------------------
// Row states

TEST(RowStates, TextsCorrectionAndMarks) {
  // Each entry gives a KERR, its text and whether the clerk may correct it. 1 and 11 share a text,
  // as do 23 and 123. 120 shows the text of 20. 117 and an unknown 99 cannot be corrected.
  const std::tuple<int, const char*, bool> texts[] = {
      {0, "Ок", true},
      {1, "Ошибка в ШтР.\n Нет разряда", true},
      {11, "Ошибка в ШтР.\n Нет разряда", true},
      {13, "Ошибка в ШтР.\n Нет системы оплаты", true},
      {115, "Ошибка в ЛС Зарплата.\n Данные ЛС не соответствуют ШтР", true},
      {117, "Ошибка имеет не обработанный приказ перевода.\nИзменение можно проводить только после обработки приказа",
       false},
      {220, "Сотрудник уволен после указанной даты. ", true},
      {120, "Ошибка в ШтР.\n Нет данных. Информация взята из ЛС Зарплаты", true},  // a corrected 20
      {30, "Нет данных. Добавлен выбором. Информация взята из ЛС Зарплаты", true},
      {23, "Новая ставка меньше прежней", true},
      {123, "Новая ставка меньше прежней", true},
      {24, "Ошибка в ШтР.\n Место на дату индексации занято другим сотрудником", true},
      {125, "Ошибка в ШтР.\n Нет версии штатной единицы на дату индексации", true},
      {99, "Не определено", false},
  };
  for (const auto& [kerr, text, canCorrect] : texts) {
    EXPECT_STREQ(stateText(kerr), text) << kerr;
    EXPECT_EQ(correctable(kerr), canCorrect) << kerr;
  }
  // Marking 15 as corrected gives 115, and marking 115 again leaves it at 115. 220 counts as
  // already corrected, and plainState takes it back to 120.
  EXPECT_EQ(markedCorrected(markedCorrected(15)), 115);
  EXPECT_EQ(markedCorrected(220), 220);
  EXPECT_EQ(plainState(220), 120);

  // setDefaultMarks starts here from both marks set. The first mark stays only on state 0. The
  // second is only ever set for employees, and only on 0 or 220. So a vacancy on 0 gets {1, 0}, an
  // employee on 220 gets {0, 1}, and codes 1, 15 and 23 clear both marks.
  const std::tuple<IndexListRow, int, Marks> marks[] = {
      {vacancy(1, 1, 1, "П"), 0, {1, 0}},    {vacancy(1, 1, 1, "П"), 1, {0, 0}},   {employee(1, 5, 1, "Е"), 0, {1, 1}},
      {employee(1, 5, 1, "Е"), 220, {0, 1}}, {employee(1, 5, 1, "Е"), 15, {0, 0}}, {employee(1, 5, 1, "Е"), 23, {0, 0}},
  };
  for (auto [row, kerr, expected] : marks) {
    row.kerr = kerr;
    row.cbkor = {1, 1};
    setDefaultMarks(row);
    EXPECT_EQ(row.cbkor, expected) << kerr << " " << row.isEmployee();
  }
}

// Each row needs both its kind filter and its state filter on. For example, a vacancy disappears
// when either "vacancies" or "good" is off, and a wrong employee disappears when either
// "employees" or "errors" is off.
TEST(RowStates, FiltersByKindThenByState) {
  IndexListRow dept;
  dept.owner = 1;
  IndexListRow heading = vacancy(1, 1, 0, "П");
  heading.stv = 0;
  const IndexListRow place = vacancy(1, 1, 1, "П");
  IndexListRow wrong = employee(1, 5, 1, "Е");
  wrong.kerr = 15;
  IndexListRow fixed = employee(1, 5, 1, "Е");
  fixed.kerr = 220;

  const std::tuple<IndexListRow, Filter> cases[] = {
      {dept, fDepartments}, {heading, fHeadings}, {place, fVacancies}, {place, fGood},
      {wrong, fEmployees},  {wrong, fErrors},     {fixed, fCorrected},
  };
  std::array<uint8_t, kFilterCount> all{};
  // Only the first seven filters are switched on; any later entries stay zero.
  std::fill(all.begin(), all.begin() + 7, 1);
  for (const auto& [row, filter] : cases) {
    EXPECT_TRUE(shownByFilters(row, all));
    auto without = all;
    without[filter] = 0;
    EXPECT_FALSE(shownByFilters(row, without)) << filter;
  }
  auto noErrors = all;
  noErrors[fErrors] = 0;
  EXPECT_TRUE(shownByFilters(fixed, noErrors));  // 220 is a corrected code, not an error
}

// ---------------------------------------------------------------------------------------------
// Header checks

TEST(HeaderChecks, CollectsEveryFailure) {
  const db::Date actual = ymd(2026, 6, 10);
  IndexDocHeader good;
  good.kpd = 10;
  good.nn = 1;
  good.kat = {1, 0, 0, 0};
  good.opl = {0, 1};
  good.fd = ymd(2026, 6, 30);  // a later day of the actuality month
  good.fdu = ymd(2026, 6, 30);
  // An indexation date later in the actuality's month, 30 June against 10 June, passes. 1 July
  // does not, so the comparison is by month.
  EXPECT_TRUE(headerChecks(good, actual).empty());

  IndexDocHeader nextMonth = good;
  nextMonth.fd = ymd(2026, 7, 1);
  EXPECT_EQ(headerChecks(nextMonth, actual), std::vector<std::string>{"Дата индексации больше даты актуальности"});

  // A header with nothing chosen collects all six messages at once, in a fixed order. The
  // dismissal date 2027-01-01 adds its own message, being past June 2026.
  IndexDocHeader blank;
  blank.fdu = ymd(2027, 1, 1);
  EXPECT_EQ(headerChecks(blank, actual),
            (std::vector<std::string>{"Не задана дата индексации", "Дата индексации уволенных больше даты актуальности",
                                      "Не выбрано подразделение", "Не выбрана тарифная сетка", "Не выбрана категория",
                                      "Не выбрана система оплаты"}));
}

// ---------------------------------------------------------------------------------------------
// New rate of a row, on a table held in memory

// Row r, grade g of the test grid: (r + 1) * 1000 + g * 10 + 0.456.
double gridValue(int row, int grade) {
  // Row 4, grade 3 gives 5 * 1000 + 30 + 0.456 = 5030.456. Rounded to two tariff decimals that is
  // 5030.46. Row 0, grade 5 rounded to zero salary decimals gives 1050.
  return (row + 1) * 1000 + grade * 10 + 0.456;
}

TariffTable memoryTable() {
  // The table has 12 rows of 20 grades, and grade g goes into column g - 1.
  TariffTable t;
  for (int r = 0; r < 12; ++r)
    for (int g = 1; g <= 20; ++g) t.rates[r][g - 1] = gridValue(r, g);
  return t;
}

// Kinds 5, 6 and 7 fall under 102, 103 and 101. 101 and other kinds count as main (group 0), 102
// as group 1, and 103 as group 2. The row used is the group, plus 3 for tariff (OPL 2). So kind 5
// on tariff uses row 4, and department 40's kind 6 on tariff uses row 5: 6020.456, which rounds to
// 6020.46.
TEST(NewRate, FollowsPaySystemKindAndGrade) {
  ActivityGroups groups;
  groups.upperOf = {{5, 102}, {6, 103}, {7, 101}};
  const DepartmentActivities departments = {{40, 6}};
  IndexDocHeader header;
  header.salaryDecimals = 0;
  header.tariffDecimals = 2;
  const TariffTable table = memoryTable();

  struct Case {
    bool isEmployee;
    int owner, opl, vd, rz;
    int kerr;
    double nokl;
    int vdAfter;
  };
  // In these cases an employee's error code is the position's plus ten: 1/11, 2/12, 3/13. A salary
  // row on grade 5 of row 0 gives 1050.456, rounded to 1050.
  const Case cases[] = {
      {false, 1, 1, 7, 5, 0, 1050, 7},      // salary, main production
      {false, 1, 1, 7, 20, 0, 1200, 7},     // grade 20 is the last column
      {false, 1, 1, 7, 0, 1, 0, 7},         // no grade
      {true, 1, 1, 7, 21, 11, 0, 7},        // grade beyond the grid
      {false, 1, 2, 5, 3, 0, 5030.46, 5},   // tariff under auxiliary production: row 4
      {false, 1, 1, 102, 3, 0, 2030, 102},  // an upper kind is its own group
      {false, 40, 2, 0, 2, 0, 6020.46, 6},  // a position takes its department's kind
      {false, 1, 1, 0, 2, 2, 1020, 0},      // no kind anywhere
      {true, 40, 1, 0, 2, 12, 1020, 0},     // an employee never takes the department's
      {true, 1, 0, 0, 0, 13, 0, 0},         // the pay system wins over kind and grade
      {false, 1, 0, 7, 4, 3, 1040, 7},      // no pay system
      {false, 1, 1, 104, 1, 0, 1010, 104},  // other activities count as main
  };
  for (const auto& c : cases) {
    IndexListRow row = c.isEmployee ? employee(c.owner, 5, 1, "Е") : vacancy(c.owner, 1, 1, "П");
    row.opl = c.opl;
    row.vd = c.vd;
    row.rz = c.rz;
    row.kerr = 0;
    // computeNewRate may rewrite VD, as it does when a position takes its department's kind 6.
    computeNewRate(row, header, table, groups, departments);
    EXPECT_EQ(row.kerr, c.kerr) << c.opl << "/" << c.vd << "/" << c.rz;
    EXPECT_DOUBLE_EQ(row.nokl, c.nokl) << c.opl << "/" << c.vd << "/" << c.rz;
    EXPECT_EQ(row.vd, c.vdAfter);
  }
  IndexListRow kept = vacancy(1, 1, 1, "П");
  kept.opl = 1;
  kept.vd = 7;
  kept.rz = 5;
  kept.kerr = 15;
  computeNewRate(kept, header, table, groups, departments);
  // 15 stays because none of the checks above fails for this row; only a failing check overwrites
  // the state.
  EXPECT_EQ(kept.kerr, 15);  // a row that passes keeps its state
}

// ---------------------------------------------------------------------------------------------
// The database fixture: a department tree 10 > 11 > 12 > 13 > 14, its staffing table, payroll
// accounts, service records and orders, the activity kinds and tariff grid 1.

constexpr int kTop = 10;
constexpr int kWideDept = 70000;  // a department code the list record cannot hold
// kDate is the indexation date and kBoundary the dismissal date in the header. An employee
// dismissed after kBoundary gets state 220, one dismissed before it drops out. Staffing versions
// are dated kPlaced, payroll records kAccount, and the control pass checks up to kActual.
const db::Date kDate = ymd(2026, 6, 15);
const db::Date kBoundary = ymd(2026, 3, 31);
const db::Date kPlaced = ymd(2025, 1, 1);
const db::Date kAccount = ymd(2026, 1, 1);
const db::Date kActual = ymd(2026, 12, 1);

// The defaults describe an employee who passes every check. Salary 1000, grade 5 and kind 7 (main)
// give 1050.456, which rounds to 1050, with both marks set.
struct EmployeeCase {
  const char* what;
  int kp;
  int dept = kTop;
  // the employee's place; placeDept 0: the staffing table does not know him
  int placeDept = kTop;
  double okl = 1000, stv = 1;
  int svht = 0, kat = 2, opl = 1, vd = 7, rz = 5;
  // the payroll account
  std::optional<db::Date> accountFd = kAccount;
  // A nonzero shift makes the account's DOL differ from the staffing KD 100, so the row counts as
  // having another job in payroll.
  int dolShift = 0;
  double accountRate = 1000;
  std::optional<db::Date> dismissed{};
  bool order = false;
  // expected: kerr -1 for no row
  int kerr = 0;
  double nokl = 1050;
  Marks marks{1, 1};
  int ur = 0;
};

// A few traced cases. Kind 6 falls under 103, and grid 1 has no row for OPL 1, VD 103, PRI 2, so
// "no new rate" gets 0 and state 18. An account rate of 1000.01 gives 15, but 1000.004 passes.
// Salary 1100 against a new 1050 is a pay cut, state 23.
const EmployeeCase kEmployees[] = {
    {.what = "good", .kp = 1001},
    {.what = "grade 20", .kp = 1002, .rz = 20, .nokl = 1200},
    {.what = "grade 0", .kp = 1003, .rz = 0, .kerr = 11, .nokl = 0, .marks = {0, 0}},
    {.what = "grade 21", .kp = 1004, .rz = 21, .kerr = 11, .nokl = 0, .marks = {0, 0}},
    {.what = "order over mismatch", .kp = 1005, .dolShift = 1, .order = true, .kerr = 17, .marks = {0, 0}},
    {.what = "dismissed after boundary", .kp = 1006, .dismissed = ymd(2026, 5, 1), .kerr = 220, .marks = {0, 1}},
    {.what = "dismissed before boundary", .kp = 1007, .dismissed = ymd(2026, 2, 1), .kerr = -1},
    {.what = "rehired after an old dismissal", .kp = 1023, .dismissed = ymd(2025, 6, 1)},
    {.what = "no new rate", .kp = 1008, .vd = 6, .kerr = 18, .nokl = 0, .marks = {0, 0}},
    {.what = "no salary", .kp = 1009, .okl = 0, .accountRate = 0, .kerr = 14, .nokl = 1050, .marks = {0, 0}},
    {.what = "supernumerary", .kp = 1010, .svht = 1, .kerr = 14, .marks = {0, 0}},
    {.what = "other job in payroll", .kp = 1011, .dolShift = 1, .kerr = 15, .marks = {0, 0}},
    {.what = "rate off by a cent", .kp = 1012, .accountRate = 1000.01, .kerr = 15, .marks = {0, 0}},
    {.what = "rate off by less", .kp = 1013, .accountRate = 1000.004},
    {.what = "tariff", .kp = 1014, .okl = 95.5, .opl = 2, .vd = 5, .rz = 3, .accountRate = 95.5, .nokl = 5030.46},
    {.what = "unknown to staffing",
     .kp = 1015,
     .placeDept = 0,
     .accountRate = 1234,
     .kerr = 20,
     .nokl = 0,
     .marks = {0, 0}},
    {.what = "hired later", .kp = 1016, .accountFd = ymd(2026, 7, 1), .kerr = 19, .marks = {0, 0}},
    {.what = "no account", .kp = 1017, .accountFd = std::nullopt, .kerr = -1},
    {.what = "category not listed", .kp = 1018, .kat = 4, .kerr = -1},
    // The tree and the staffing table disagree: the clerk sees it, nothing is indexed elsewhere.
    {.what = "place elsewhere in the tree", .kp = 1019, .placeDept = 11, .kerr = 20, .nokl = 0, .marks = {0, 0}},
    {.what = "pay cut", .kp = 1024, .okl = 1100, .accountRate = 1100, .kerr = 23, .marks = {0, 0}},
    {.what = "dismissed later, pay cut",
     .kp = 1025,
     .okl = 1100,
     .accountRate = 1100,
     .dismissed = ymd(2026, 5, 1),
     .kerr = 23,
     .marks = {0, 0}},
    // A dismissal after the boundary does not hide what is wrong with his staffing row.
    {.what = "dismissed later, other job",
     .kp = 1026,
     .dolShift = 1,
     .dismissed = ymd(2026, 5, 1),
     .kerr = 15,
     .marks = {0, 0}},
    {.what = "dismissed later, no salary",
     .kp = 1027,
     .okl = 0,
     .accountRate = 0,
     .dismissed = ymd(2026, 5, 1),
     .kerr = 14,
     .marks = {0, 0}},
    // Without a staffing row there is no new rate to write into his account.
    {.what = "dismissed later, no place",
     .kp = 1028,
     .placeDept = 0,
     .dismissed = ymd(2026, 5, 1),
     .kerr = 18,
     .nokl = 0,
     .marks = {0, 0}},
    {.what = "sub-department", .kp = 1020, .dept = 11, .placeDept = 11, .ur = 1},
    {.what = "third level", .kp = 1021, .dept = 13, .placeDept = 13, .ur = 3},
    {.what = "below the tree", .kp = 1022, .dept = 14, .placeDept = 14, .kerr = -1},
};

// The defaults describe a vacancy on salary 1000, grade 5 and kind 7 that passes. It gets new rate
// 1050 and only the first mark, since the second is for employees.
struct PositionCase {
  const char* what;
  int owner = kTop;
  int nkd, ns = 1;
  double stv = 1, okl = 1000;
  int svht = 0, opl = 1, vd = 7, rz = 5, kat = 2;
  db::Date fd = kPlaced;
  // expected: kerr -1 for no row
  int kerr = 0;
  double nokl = 1050;
  Marks marks{1, 0};
};

// A heading stays only when employees sit on its place. NKD 1 is employee 1001's, NKD 60 has no
// one. Supernumerary places, zero salary and category 4 are not listed. The second twin has the
// same key as the first and is refused. The place in department 70000 cannot be written to the
// list record.
const PositionCase kPositions[] = {
    {.what = "vacancy", .nkd = 50},
    // the heading of the place of employee 1001 (NKD 1)
    {.what = "heading with employees", .nkd = 1, .ns = 0, .stv = 0},
    {.what = "heading without employees", .nkd = 60, .ns = 0, .stv = 0, .kerr = -1},
    {.what = "tariff vacancy", .nkd = 61, .opl = 2, .vd = 5, .rz = 3, .nokl = 5030.46},
    {.what = "kind of the department", .owner = 11, .nkd = 62, .opl = 2, .vd = 0, .rz = 2, .nokl = 6020.46},
    {.what = "no grade", .nkd = 63, .rz = 0, .kerr = 1, .nokl = 0, .marks = {0, 0}},
    {.what = "supernumerary", .nkd = 64, .svht = 1, .kerr = -1},
    {.what = "no salary", .nkd = 65, .okl = 0, .kerr = -1},
    {.what = "category not listed", .nkd = 66, .kat = 4, .kerr = -1},
    {.what = "twin, first", .nkd = 67},
    {.what = "twin, second", .nkd = 67, .fd = ymd(2025, 6, 1), .kerr = -1},
    {.what = "wide department", .owner = kWideDept, .nkd = 68, .kerr = -1},
    {.what = "pay cut", .nkd = 70, .okl = 2000, .kerr = 23, .marks = {0, 0}},
    // the heading of the place of employee 1002 (NKD 102)
    {.what = "pay cut on a heading", .nkd = 102, .ns = 0, .stv = 0, .okl = 1100, .kerr = 23, .marks = {0, 0}},
};

// For example KP 1002 gets NKD 102, the NKD that the heading case "pay cut on a heading" uses.
int nkdOf(const EmployeeCase& c) {
  return 100 + (c.kp - 1000);
}

void fillFixture(db::Attachment& att) {
  db::Transaction tx(att);
  // Departments 10 to 14 form a chain, each under the previous one. 70000 hangs directly under 10.
  const std::pair<int, int> depts[] = {{10, 0}, {11, 10}, {12, 11}, {13, 12}, {14, 13}, {kWideDept, 10}};
  for (const auto& [kp, owner] : depts)
    qztest::insertOrgNode(tx, {.kp = kp, .owner = owner, .sname = "Цех " + std::to_string(kp)});
  auto& kd = att.prepare("insert into ZPKD (D, N) values (:D, :N)");
  kd.setAll({{"D", 100}, {"N", "Токарь"}}).execute(tx);
  kd.setAll({{"D", 101}, {"N", "Слесарь"}}).execute(tx);
  auto& vd = att.prepare("insert into OTZVD (K, N) values (:K, :N)");
  auto& vdi = att.prepare("insert into OTZVDI (K1, K2) values (:K1, :K2)");
  // Upper kinds 101–104 are stored with K2 255. checkActivityKinds writes them the same way.
  for (int k : {101, 102, 103, 104}) {
    vd.setAll({{"K", k}, {"N", "Вид " + std::to_string(k)}}).execute(tx);
    vdi.setAll({{"K1", k}, {"K2", 255}}).execute(tx);
  }
  // Each lower kind is linked under its upper one, with K1 as the upper and K2 as the lower. These
  // are the same groups NewRate builds in memory.
  for (auto [k, upper] : {std::pair{5, 102}, {6, 103}, {7, 101}}) {
    vd.setAll({{"K", k}, {"N", "Вид " + std::to_string(k)}}).execute(tx);
    vdi.setAll({{"K1", upper}, {"K2", k}}).execute(tx);
  }
  att.prepare("insert into OTZRUC (OWNER, VD) values (:OWNER, :VD)").setAll({{"OWNER", 11}, {"VD", 6}}).execute(tx);
  // Grid 1: PRI 2 rows 0-5, PRI 1 rows 6-11; (OPL 1, VD 103, PRI 2) is missing.
  std::string cols = "NN, OPL, VD, PRI, NM", vals = ":NN, :OPL, :VD, :PRI, :NM";
  // The rate columns are named OKL01 to OKL09, then OKL10 to OKL20.
  for (int g = 1; g <= 20; ++g) {
    const std::string c = (g < 10 ? "OKL0" : "OKL") + std::to_string(g);
    cols += ", " + c;
    vals += ", :" + c;
  }
  auto& grid = att.prepare("insert into OTZITRS (" + cols + ") values (" + vals + ")");
  for (int pri : {2, 1})
    for (int opl : {1, 2})
      for (int v : {101, 102, 103}) {
        if (pri == 2 && opl == 1 && v == 103) continue;
        // For example PRI 1, OPL 2, VD 102 gives 6 + 3 + 1 = row 10. The skipped PRI 2, OPL 1, VD
        // 103 would be row 2, which is why the grid test reads 0 there.
        const int row = (pri == 2 ? 0 : 6) + (opl == 2 ? 3 : 0) + (v - 101);
        db::Statement::Params p = {{"NN", 1}, {"OPL", opl}, {"VD", v}, {"PRI", pri}, {"NM", "Сетка 1"}};
        for (int g = 1; g <= 20; ++g) p.push_back({(g < 10 ? "OKL0" : "OKL") + std::to_string(g), gridValue(row, g)});
        grid.setAll(p).execute(tx);
      }

  auto& zpls = att.prepare(
      "insert into ZPLS (KP, FD, DOL, KAT, OKL, TAR, OPL, TN) values (:KP, :FD, :DOL, :KAT, :OKL, :TAR, :OPL, :TN)");
  auto& stag = att.prepare("insert into ZPSTAG (KP, FD, FD3) values (:KP, :FD, :FD3)");
  auto& order = att.prepare("insert into ZPKPR (FD, KP, VID, NP, PR) values (:FD, :KP, 3, '1-п', 0)");
  for (const auto& c : kEmployees) {
    qztest::insertOrgNode(tx,
                          {.kp = c.kp, .owner = c.dept, .tn = c.kp + 5000, .sname = std::string("Работник ") + c.what});
    if (c.placeDept != 0) {
      qztest::insertHtr(tx, {.owner = c.placeDept,
                             .pr = 1,
                             .nkd = c.kp == 1001 ? 1 : nkdOf(c),
                             .ns = 1,
                             .fd = kPlaced,
                             .kd = 100,
                             .kat = c.kat,
                             .stv = c.stv,
                             .okl = c.okl,
                             .vd = c.vd,
                             .rz = c.rz,
                             .kp = c.kp,
                             .arh = 0,
                             .nn = 1,
                             .opl = c.opl,
                             .svht = c.svht});
    }
    if (c.accountFd) {
      // An older record first: the one in force is the latest on or before the date.
      std::vector<db::Date> dates = {*c.accountFd};
      // Only when the current record is on or before kDate, a December record with salary 1.0 is
      // put before it. A wrong choice of record would then show up as a rate mismatch.
      if (*c.accountFd <= kDate) dates.insert(dates.begin(), ymd(2025, 12, 1));
      for (const db::Date fd : dates) {
        const bool current = fd == *c.accountFd;
        zpls.setAll({{"KP", c.kp},
                     {"FD", fd},
                     {"DOL", 100 + c.dolShift},
                     {"KAT", c.kat},
                     {"OKL", c.opl == 2 ? 0.0
                             : current  ? c.accountRate
                                        : 1.0},
                     {"TAR", c.opl == 2 ? (current ? c.accountRate : 1.0) : 0.0},
                     {"OPL", c.opl},
                     {"TN", c.kp + 5000}})
            .execute(tx);
      }
    }
    // The latest of the dates counts, wherever it stands.
    if (c.dismissed) stag.setAll({{"KP", c.kp}, {"FD", ymd(2001, 1, 1)}, {"FD3", *c.dismissed}}).execute(tx);
    // The order dated after kDate is unprocessed (PR 0), which is what gives case 1005 its state
    // 17.
    if (c.order) order.setAll({{"FD", ymd(2026, 6, 20)}, {"KP", c.kp}}).execute(tx);
  }
  // A processed order and one before the date stop nobody.
  att.prepare("insert into ZPKPR (FD, KP, VID, NP, PR) values (:FD, 1001, 3, '2-п', :PR)")
      .setAll({{"FD", ymd(2026, 6, 20)}, {"PR", 1}})
      .execute(tx);
  att.prepare("insert into ZPKPR (FD, KP, VID, NP, PR) values (:FD, 1001, 3, '2-п', :PR)")
      .setAll({{"FD", ymd(2026, 6, 1)}, {"PR", 0}})
      .execute(tx);
  for (const auto& c : kPositions) {
    qztest::insertHtr(tx, {.owner = c.owner,
                           .pr = 1,
                           .nkd = c.nkd,
                           .ns = c.ns,
                           .fd = c.fd,
                           .kd = 101,
                           .kat = c.kat,
                           .stv = c.stv,
                           .okl = c.okl,
                           .vd = c.vd,
                           .rz = c.rz,
                           .kp = 0,
                           .arh = 0,
                           .nn = 2,
                           .opl = c.opl,
                           .svht = c.svht});
  }
  // An archived vacancy is history, not a place.
  qztest::insertHtr(tx, {.owner = kTop,
                         .pr = 1,
                         .nkd = 69,
                         .ns = 1,
                         .fd = kPlaced,
                         .kd = 101,
                         .kat = 2,
                         .stv = 1,
                         .okl = 500,
                         .vd = 7,
                         .rz = 5,
                         .kp = 0,
                         .arh = 1,
                         .nn = 2,
                         .opl = 1,
                         .svht = 0});
  tx.commit();
}

IndexDocHeader fixtureHeader() {
  // The header selects department 10 and grid 1. It enables categories 1–3 but not 4, and both pay
  // systems. The dismissal boundary kBoundary applies.
  IndexDocHeader h;
  h.und = 1;
  h.kpd = kTop;
  h.fd = kDate;
  h.fdu = kBoundary;
  h.nn = 1;
  h.kat = {1, 1, 1, 0};
  h.opl = {1, 1};
  h.salaryDecimals = 0;
  h.tariffDecimals = 2;
  return h;
}

class Forming : public ::testing::Test {
 protected:
  // The fixture is committed before the books (grid, kinds, department kinds) are read. Reading
  // them first would find empty tables.
  Forming() {
    fillFixture(att());
    db::Transaction tx(att());
    books_ = FormingBooks::read(att(), tx, 1);
  }
  db::Attachment& att() { return dbs_.payroll(); }
  // Each call opens its own transaction, so rows added between calls, through this attachment or
  // another, are seen.
  FormedList form(const Progress& progress = {}) {
    db::Transaction tx(att());
    return formList(att(), tx, header_, books_, progress);
  }
  // The list is searched by OWNER, NKD, NS and KP. KP 0 finds positions and headings.
  static const IndexListRow* find(const FormedList& list, int owner, int nkd, int ns, int kp) {
    for (const auto& r : list.rows) {
      if (r.owner == owner && r.nkd == nkd && r.ns == ns && r.kp == kp) return &r;
    }
    return nullptr;
  }
  // The first row with this KP is returned, which is enough since each employee has at most one
  // row.
  static const IndexListRow* findEmployee(const FormedList& list, int kp) {
    for (const auto& r : list.rows) {
      if (r.kp == kp) return &r;
    }
    return nullptr;
  }

  TestDatabases dbs_{Content::Schema};
  IndexDocHeader header_ = fixtureHeader();
  FormingBooks books_;
};

TEST_F(Forming, ReadsTheGridIntoItsRows) {
  EXPECT_EQ(books_.table.name, "Сетка 1");
  EXPECT_DOUBLE_EQ(books_.table.at(0, 1), gridValue(0, 1));
  EXPECT_DOUBLE_EQ(books_.table.at(4, 20), gridValue(4, 20));
  // PRI 1 rows sit from 6 up, as fillFixture lays them out.
  EXPECT_DOUBLE_EQ(books_.table.at(6, 3), gridValue(6, 3));  // PRI 1 in the lower half
  EXPECT_DOUBLE_EQ(books_.table.at(11, 7), gridValue(11, 7));
  EXPECT_EQ(books_.table.at(2, 5), 0.0);  // the missing row
  // Kind 5 is in group 1 and kind 6 in group 2, while kind 7 falls under 101 and so is group 0.
  // Department 11 has kind 6 from OTZRUC.
  EXPECT_EQ(books_.groups.group(5), 1);
  EXPECT_EQ(books_.groups.group(6), 2);
  EXPECT_EQ(books_.groups.group(7), 0);
  EXPECT_EQ(books_.departments.at(11), 6);
}

TEST_F(Forming, EmployeeRowsTakeTheirStates) {
  const FormedList list = form();
  for (const auto& c : kEmployees) {
    const IndexListRow* row = findEmployee(list, c.kp);
    // An expected state below zero means the employee must have no row at all.
    if (c.kerr < 0) {
      EXPECT_EQ(row, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.what;
    EXPECT_EQ(row->kerr, c.kerr) << c.what;
    EXPECT_DOUBLE_EQ(row->nokl, c.nokl) << c.what;
    EXPECT_EQ(row->cbkor, c.marks) << c.what;
    EXPECT_EQ(row->ur, c.ur) << c.what;
    EXPECT_EQ(row->tn, c.kp + 5000) << c.what;
    EXPECT_EQ(row->deptName, "Цех " + std::to_string(c.dept)) << c.what;
    EXPECT_EQ(row->employeeName, std::string("Работник ") + c.what);
    // Only employees placed in their own department are checked against the staffing row's owner,
    // salary and position.
    if (c.placeDept == c.dept) {
      EXPECT_EQ(row->owner, c.placeDept) << c.what;
      EXPECT_EQ(row->sokl, c.okl) << c.what;
      EXPECT_EQ(row->positionName, "Токарь") << c.what;
    }
  }
  // Without a place the row is the payroll account's.
  const IndexListRow* unknown = findEmployee(list, 1015);
  ASSERT_NE(unknown, nullptr);
  // With no place, the row stands under the employee's department with PR, NKD and NS zero. Its
  // salary 1234 comes from the account, and its position from the account's DOL 100.
  EXPECT_EQ(std::make_tuple(unknown->owner, unknown->pr, unknown->nkd, unknown->ns), std::make_tuple(kTop, 0, 0, 0));
  EXPECT_EQ(unknown->sokl, 1234);
  EXPECT_EQ(unknown->kd, 100);
  EXPECT_EQ(unknown->positionName, "Токарь");
}

TEST_F(Forming, PositionRowsAndWhatCannotBeListed) {
  int added = 0;
  // The progress callback runs once for each row kept, so its count equals the list size.
  const FormedList list = form([&](const IndexListRow&) { ++added; });
  EXPECT_EQ(added, static_cast<int>(list.rows.size()));
  for (const auto& c : kPositions) {
    const IndexListRow* row = find(list, c.owner, c.nkd, c.ns, 0);
    if (c.kerr < 0) {
      // The refused second twin has the same key as the first, so find returns the first twin's
      // row. For that reason the null check is skipped for it.
      if (c.nkd != 67) {
        EXPECT_EQ(row, nullptr) << c.what;  // the twin's first row stands for it
      }
      continue;
    }
    ASSERT_NE(row, nullptr) << c.what;
    EXPECT_EQ(row->kerr, c.kerr) << c.what;
    EXPECT_DOUBLE_EQ(row->nokl, c.nokl) << c.what;
    EXPECT_EQ(row->cbkor, c.marks) << c.what;
    EXPECT_EQ(row->sokl, c.okl) << c.what;
    EXPECT_EQ(row->stv, c.stv) << c.what;
    EXPECT_EQ(row->positionName, "Слесарь") << c.what;
  }
  EXPECT_EQ(find(list, kTop, 69, 1, 0), nullptr);
  // Department 11 is one level below the document's department 10.
  EXPECT_EQ(find(list, 11, 62, 1, 0)->ur, 1);
  // Employees first, no department headings.
  const auto firstPosition =
      std::find_if(list.rows.begin(), list.rows.end(), [](const IndexListRow& r) { return !r.isEmployee(); });
  EXPECT_TRUE(std::all_of(firstPosition, list.rows.end(), [](const IndexListRow& r) { return r.isPosition(); }));

  // The twin's refusal comes first. The department 70000 problem names the misfit code and the
  // department.
  ASSERT_EQ(list.problems.size(), 2u);
  EXPECT_EQ(list.problems[0].rfind("Строка уже есть в списке: ", 0), 0u) << list.problems[0];
  EXPECT_NE(list.problems[1].find("OWNER = 70000"), std::string::npos) << list.problems[1];
  EXPECT_NE(list.problems[1].find("Цех 70000"), std::string::npos) << list.problems[1];
}

TEST_F(Forming, ManualRowIsTheFormedOneOrFromPayroll) {
  const FormedList list = form();
  db::Transaction tx(att());
  // Among these, 1005 has an open order, 1006 was dismissed after the boundary, 1014 is on tariff,
  // 1019 sits elsewhere in the tree and 1021 is three levels down. Each must get the same key,
  // state, rates, marks and names whether formed or added by hand.
  for (int kp : {1001, 1005, 1006, 1014, 1019, 1021}) {
    const auto row = employeeRow(att(), tx, header_, books_, kp, true);
    const IndexListRow* formed = findEmployee(list, kp);
    ASSERT_TRUE(row.has_value()) << kp;
    ASSERT_NE(formed, nullptr);
    EXPECT_TRUE(row->sameKey(*formed)) << kp;
    EXPECT_EQ(std::tie(row->kerr, row->nokl, row->sokl, row->ur, row->tn, row->cbkor),
              std::tie(formed->kerr, formed->nokl, formed->sokl, formed->ur, formed->tn, formed->cbkor))
        << kp;
    EXPECT_EQ(row->names(), formed->names());
  }
  const auto unknown = employeeRow(att(), tx, header_, books_, 1015, true);
  ASSERT_TRUE(unknown.has_value());
  // An employee unknown to staffing gets stAddedByChoice when added by hand, instead of the 20 the
  // forming gives.
  EXPECT_EQ(unknown->kerr, stAddedByChoice);
  // No row results for a dismissal before the boundary, no account, a category not listed, a
  // department code, or an unknown code.
  for (int kp : {1007, 1017, 1018, kTop, 99999}) {
    EXPECT_FALSE(employeeRow(att(), tx, header_, books_, kp, true).has_value()) << kp;
  }
  // Without a boundary every dismissed employee is left out.
  IndexDocHeader noBoundary = header_;
  noBoundary.fdu.reset();
  EXPECT_FALSE(employeeRow(att(), tx, noBoundary, books_, 1006, true).has_value());
  EXPECT_TRUE(employeeRow(att(), tx, noBoundary, books_, 1001, true).has_value());
  // Outside the document's tree the employee still gets a row, at level 0.
  const auto outside = employeeRow(att(), tx, header_, books_, 1022, true);
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(outside->owner, 14);
  EXPECT_EQ(outside->ur, 0);
  EXPECT_EQ(outside->deptName, "Цех 14");
}

// Employee 1021 in department 13 is three levels below 10 and belongs. 1022 in 14 is four levels
// below and does not, though it belongs to 13's tree. 1001 in 10 is above 11.
TEST_F(Forming, TreeMembershipGoesThreeLevelsDown) {
  db::Transaction tx(att());
  EXPECT_TRUE(inDepartmentTree(att(), tx, kTop, 1001));
  EXPECT_TRUE(inDepartmentTree(att(), tx, kTop, 1021));
  EXPECT_FALSE(inDepartmentTree(att(), tx, kTop, 1022));
  EXPECT_TRUE(inDepartmentTree(att(), tx, 13, 1022));
  EXPECT_FALSE(inDepartmentTree(att(), tx, 11, 1001));
  EXPECT_FALSE(inDepartmentTree(att(), tx, kTop, 99999));
}

TEST_F(Forming, ControlPassTurnsVanishedRowsTo16) {
  FormedList list = form();
  // Three things are removed after forming: 1001's place, vacancy 50 and 1006's payroll records.
  exec(att(), "delete from OTZHTR where KP = 1001");
  exec(att(), "delete from OTZHTR where OWNER = 10 and NKD = 50");
  exec(att(), "delete from ZPLS where KP = 1006");
  // A stored row marked for change without a new rate.
  for (IndexListRow& r : list.rows) {
    // 1013 stays marked for change but now has no new rate, and the control turns this into 18.
    if (r.kp == 1013) r.nokl = 0;
  }
  const auto before = list.rows;

  db::Transaction tx(att());
  const std::size_t statements = att().preparedCount();
  // The pass reports four changed rows: 1001, 1006, vacancy 50 and 1013.
  EXPECT_EQ(controlPass(att(), tx, header_, list.rows, kActual), 4);
  // A fixed set whatever the list: the stage's clear and insert, the versions, the payroll records.
  EXPECT_EQ(att().preparedCount(), statements + 4);

  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const IndexListRow& r = list.rows[i];
    const IndexListRow& was = before[i];
    const bool vanished = r.kp == 1001 || r.kp == 1006 || (r.isPosition() && r.nkd == 50);
    if (vanished) {
      EXPECT_EQ(r.cbkor, (Marks{0, 0})) << r.names();
      // A vanished row loses both marks. Its state becomes 16 only if it was 0, so 1006 keeps its
      // 220.
      EXPECT_EQ(r.kerr, was.kerr == 0 ? 16 : was.kerr) << r.names();
    } else if (r.kp == 1013) {
      EXPECT_EQ(std::tie(r.kerr, r.cbkor), std::make_tuple(18, Marks{0, 0}));
    } else {
      EXPECT_EQ(std::tie(r.kerr, r.cbkor), std::tie(was.kerr, was.cbkor)) << r.names();
    }
  }
  // The heading of the place of 1001 is still there.
  const IndexListRow* heading = find(list, kTop, 1, 0, 0);
  ASSERT_NE(heading, nullptr);
  // Deleting 1001's place removed only the row with KP 1001. The heading with NS 0 and KP 0 still
  // has a version, so it stays at 0.
  EXPECT_EQ(heading->kerr, 0);
}

TEST_F(Forming, ControlFindsTheVersionWithItsFullKey) {
  IndexListRow wide = vacancy(kWideDept, 68, 1, "П");
  wide.cbkor = {1, 0};
  db::Transaction tx(att());
  // The control looks the version up with OWNER 70000, the full code, even though that code cannot
  // go into the list record.
  const ControlFinding f = controlRow(att(), tx, header_, wide, kActual);
  ASSERT_TRUE(f.found);
  ASSERT_TRUE(f.versionKey.has_value());
  EXPECT_EQ(f.versionKey->owner, kWideDept);
  EXPECT_EQ(f.versionKey->fd, kPlaced);
  EXPECT_EQ(f.version->okl, 1000);

  IndexListRow good = *findEmployee(form(), 1001);
  const ControlFinding e = controlRow(att(), tx, header_, good, kActual);
  EXPECT_TRUE(e.found);
  EXPECT_EQ(e.version->kp, 1001);
  ASSERT_TRUE(e.account.inForce.has_value());
  EXPECT_EQ(e.account.inForce->fd, kAccount);

  // With both marks cleared the row is not looked up at all, and found stays false.
  good.cbkor = {0, 0};
  EXPECT_FALSE(controlRow(att(), tx, header_, good, kActual).found);
}

// A place is indexed on the version it had at the date: held then by someone else than the row's
// holder, or without a version yet, the row is not applied, whatever marks the clerk sets.
TEST_F(Forming, APlaceHeldByAnotherOrWithoutAVersionAtTheDateIsNotIndexed) {
  // An occupied version gets KD 100 and a vacant one KD 101, so holders and vacancies read as
  // Токарь and Слесарь.
  const auto place = [&](int nkd, db::Date fd, int kp, int arh) {
    qztest::addHtr(att(), {.owner = kTop,
                           .pr = 1,
                           .nkd = nkd,
                           .ns = 1,
                           .fd = fd,
                           .kd = kp ? 100 : 101,
                           .kat = 2,
                           .stv = 1,
                           .okl = 1000,
                           .vd = 7,
                           .rz = 5,
                           .kp = kp,
                           .arh = arh,
                           .nn = 1,
                           .opl = 1,
                           .svht = 0});
  };
  // The new employee's single payroll record starts on fd, so a date after kDate makes him hired
  // later.
  const auto hire = [&](int kp, db::Date fd) {
    qztest::addEmployee(att(), kp, kTop, kp + 5000, "Работник " + std::to_string(kp));
    exec(att(), "insert into ZPLS (KP, FD, DOL, KAT, OKL, OPL, TN) values (:KP, :FD, 100, 2, 1000, 1, :TN)",
         {{"KP", kp}, {"FD", fd}, {"TN", kp + 5000}});
  };
  // Vacated after the date by its holder 1030, who is no longer listed.
  place(90, kPlaced, 1030, 1);
  place(90, ymd(2026, 7, 27), 0, 0);
  // Created after the date.
  place(91, ymd(2026, 9, 1), 0, 0);
  // Vacant at the date too.
  place(92, kPlaced, 0, 1);
  place(92, ymd(2026, 8, 1), 0, 0);
  // 1040 took over the place of 1041 after the date.
  hire(1040, kAccount);
  place(93, kPlaced, 1041, 1);
  place(93, ymd(2026, 8, 1), 1040, 0);
  // 1042 was hired after the date onto the place of 1043.
  hire(1042, ymd(2026, 7, 1));
  place(94, kPlaced, 1043, 1);
  place(94, ymd(2026, 7, 1), 1042, 0);

  struct Case {
    int nkd, kp, formed;
    Marks marks;
    int controlled;  // marked by hand, after the control
  };
  // Place 92 was vacant at the date and is formed as 0. After it is marked by hand it keeps stOk +
  // kCorrected. Place 94's holder was hired after the date, which gives stHiredLater at forming.
  // The control, which looks at the version in force at the date, gives stPlaceHeldByOther
  // instead.
  const Case cases[] = {
      {90, 0, stPlaceHeldByOther, {0, 0}, stPlaceHeldByOther},
      {91, 0, stNoVersionAtDate, {0, 0}, stNoVersionAtDate},
      {92, 0, stOk, {1, 0}, stOk + kCorrected},
      {93, 1040, stPlaceHeldByOther, {0, 0}, stPlaceHeldByOther},
      {94, 1042, stHiredLater, {0, 0}, stPlaceHeldByOther},
  };
  FormedList list = form();
  for (const Case& c : cases) {
    const IndexListRow* row = find(list, kTop, c.nkd, 1, c.kp);
    ASSERT_NE(row, nullptr) << c.nkd;
    EXPECT_EQ(std::tie(row->kerr, row->cbkor), std::tie(c.formed, c.marks)) << c.nkd;
    // Every state used here must have its own text rather than "Не определено".
    EXPECT_NE(std::string(stateText(c.formed)), "Не определено") << c.nkd;
  }
  {
    db::Transaction tx(att());
    const auto manual = employeeRow(att(), tx, header_, books_, 1040, true);
    ASSERT_TRUE(manual.has_value());
    EXPECT_EQ(std::tie(manual->kerr, manual->cbkor), std::make_tuple(int32_t{stPlaceHeldByOther}, Marks{0, 0}));
  }

  std::vector<IndexListRow> marked;
  for (const Case& c : cases) {
    IndexListRow r = *find(list, kTop, c.nkd, 1, c.kp);
    // Each row is marked as corrected and selected as a clerk would do it: the first mark on, the
    // second only on employees.
    r.kerr = markedCorrected(r.kerr);
    r.cbkor = {1, uint8_t(r.isEmployee() ? 1 : 0)};
    marked.push_back(r);
  }
  db::Transaction tx(att());
  controlPass(att(), tx, header_, marked, kActual);
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const Case& c = cases[i];
    // Only place 92 keeps its first mark. All the others are refused by the control whatever the
    // clerk set.
    const Marks kept = c.controlled == stOk + kCorrected ? Marks{1, 0} : Marks{0, 0};
    EXPECT_EQ(std::tie(marked[i].kerr, marked[i].cbkor), std::tie(c.controlled, kept)) << c.nkd;
  }
}

TEST_F(Forming, StatementsDoNotGrowWithTheList) {
  form();
  const std::size_t once = att().preparedCount();
  // More rows, written through another attachment so that this one prepares nothing else.
  auto other = db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll));
  qztest::addEmployee(*other, 2001, 10, 7001, "Новый");
  exec(*other, "insert into ZPLS (KP, FD, DOL, KAT, OKL, OPL) values (2001, '2026-01-01', 100, 2, 1000, 1)");
  qztest::addHtr(*other, {.owner = kTop,
                          .pr = 1,
                          .nkd = 80,
                          .ns = 1,
                          .fd = kPlaced,
                          .kd = 100,
                          .kat = 2,
                          .stv = 1,
                          .okl = 1000,
                          .vd = 7,
                          .rz = 5,
                          .kp = 2001,
                          .arh = 0,
                          .nn = 1,
                          .opl = 1,
                          .svht = 0});
  const FormedList more = form();
  EXPECT_NE(findEmployee(more, 2001), nullptr);
  // Forming a longer list prepares no new statements: the count after the second form equals the
  // count after the first.
  EXPECT_EQ(att().preparedCount(), once);
}

// ---------------------------------------------------------------------------------------------
// The payroll record in force: one rule for the forming, the control, the apply and the dialog

TEST(RecordInForce, TheLatestMonthNotAfterTheDateEverywhere) {
  TestDatabases dbs{Content::Schema};
  db::Attachment& att = dbs.payroll();
  constexpr int kKp = 501;
  // The account in February and April, its detail in March.
  for (const auto& [fd, okl] : {std::pair{"2026-02-01", 1000}, std::pair{"2026-04-01", 1200}}) {
    exec(att, "insert into ZPLS (KP, FD, DOL, KAT, OKL, OPL, TN) values (:KP, :FD, 100, 2, :OKL, 1, 77)",
         {{"KP", kKp}, {"FD", fd}, {"OKL", okl}});
    exec(att, "insert into ZPLSPRO (KP, FD, PERI1, SUM1) values (:KP, :FD, 10, 1)", {{"KP", kKp}, {"FD", fd}});
  }
  exec(att, "insert into ZPLSDT (KP, FD, DOL, KAT, OKL, OPL) values (:KP, '2026-03-01', 100, 2, 1100, 1)",
       {{"KP", kKp}});

  const db::Date feb = ymd(2026, 2, 1), mar = ymd(2026, 3, 1), apr = ymd(2026, 4, 1);
  const db::Date till = ymd(2027, 1, 1);
  // For each date, the forming takes the record in force or else the first one after. The dialog
  // takes only the record in force. recordsFromDate lists the in-force record and those after it
  // up to `till`. The March ZPLSDT record is listed for every date: before March it is the first
  // after, from March on it is in force.
  const struct {
    const char* name;
    db::Date date;
    db::Date forming;               // the forming's record: in force, else the first after
    std::optional<double> dialog;   // OKL of the dialog's account in force
    std::vector<db::Date> account;  // ZPLS from the one in force up to `till`
    std::vector<db::Date> detail;   // ZPLSDT likewise
  } cases[] = {
      {"before the first month", ymd(2026, 1, 15), feb, std::nullopt, {feb, apr}, {mar}},
      {"exactly on a month", apr, apr, 1200, {apr}, {mar}},
      {"between months", ymd(2026, 3, 10), feb, 1000, {feb, apr}, {mar}},
      {"after the last month", ymd(2026, 9, 1), apr, 1200, {apr}, {mar}},
  };
  db::Transaction tx(att);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // accountsAtDate must return exactly one record for the account, even when the date comes
    // before its first month.
    const auto formed = qz::payroll::accountsAtDate(att, tx, {kKp}, c.date);
    ASSERT_EQ(formed.count(kKp), 1u);
    EXPECT_EQ(formed.at(kKp).fd, c.forming);
    const auto dialog = qz::payroll::payrollAccount(att, tx, kKp, c.date);
    EXPECT_EQ(dialog ? std::optional<double>(dialog->okl) : std::nullopt, c.dialog);
    const auto records = qz::payroll::recordsFromDate(att, tx, kKp, c.date, till, 1);
    const auto dates = [](const std::vector<qz::payroll::DatedRecord>& rs) {
      std::vector<db::Date> out;
      for (const auto& r : rs) out.push_back(r.fd);
      return out;
    };
    EXPECT_EQ(dates(records.account), c.account);
    EXPECT_EQ(dates(records.detail), c.detail);
  }
  tx.commit();
}

TEST(RecordInForce, ManyAccountsAreReadInChunksWithoutLosingOrMixingAny) {
  TestDatabases dbs{Content::Schema};
  db::Attachment& att = dbs.payroll();
  // Accounts 1..70, every third without records: the chunks of 32 are padded and cross the gaps.
  std::vector<int32_t> accounts;
  // Codes are pushed from 70 down to 1, so neither the input nor the chunks are in ascending
  // order.
  for (int kp = 70; kp >= 1; --kp) {
    accounts.push_back(kp);
    if (kp % 3 == 0) continue;
    exec(att, "insert into ZPLS (KP, FD, DOL, KAT, OKL, OPL) values (:KP, '2026-01-01', :DOL, 2, 1000, 1)",
         {{"KP", kp}, {"DOL", kp * 10}});
  }
  db::Transaction tx(att);
  const auto found = qz::payroll::accountsAtDate(att, tx, accounts, ymd(2026, 6, 1));
  tx.commit();
  for (int kp = 1; kp <= 70; ++kp) {
    SCOPED_TRACE(kp);
    if (kp % 3 == 0) {
      EXPECT_EQ(found.count(kp), 0u);
    } else {
      ASSERT_EQ(found.count(kp), 1u);
      // Each DOL is ten times its KP, so a record given to the wrong account would show up.
      EXPECT_EQ(found.at(kp).dol, kp * 10);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Activity kinds

class ActivityKinds : public ::testing::Test {
 protected:
  ActivityKinds() {
    // The test databases' own attachments are dropped first, so only this Connection holds the
    // payroll database.
    dbs_.detachAll();
    payroll_.attach(db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll)));
  }
  db::Attachment& att() { return payroll_.attachment(); }
  TestDatabases dbs_{Content::Schema};
  qz::Connection payroll_;
};

TEST_F(ActivityKinds, AddsTheUpperLevelsAndKeepsTheEnterprisesRows) {
  exec(att(), "insert into OTZVD (K, N) values (5, 'Ремонт')");
  exec(att(), "insert into OTZVD (K, N) values (102, 'Своё название')");
  exec(att(), "insert into OTZVDI (K1, K2) values (102, 5)");

  // The first check finds an incomplete reference and adds the upper kinds 101–104 with their
  // names, and returns a message asking for the reference to be filled. It keeps the enterprise's
  // own name for 102 and its link 102–5.
  EXPECT_EQ(checkActivityKinds(payroll_), "Вам необходимо заполнить многоуровневый справочник видов деятельности");
  EXPECT_EQ(qztest::allRows(att(), "select K1, K2 from OTZVDI order by K1, K2"),
            (std::vector<std::vector<db::Value>>{{101, 255}, {102, 5}, {102, 255}, {103, 255}, {104, 255}}));
  EXPECT_EQ(qztest::allRows(att(), "select K, N from OTZVD order by K"),
            (std::vector<std::vector<db::Value>>{{5, "Ремонт"},
                                                 {101, "Основное произв-во"},
                                                 {102, "Своё название"},
                                                 {103, "Непром. сфера"},
                                                 {104, "Прочие"}}));
  // After the fill, a second check finds nothing missing.
  EXPECT_EQ(checkActivityKinds(payroll_), "");

  exec(att(), "insert into OTZVD (K, N) values (9, 'Охрана')");
  exec(att(), "insert into OTZVD (K, N) values (12, 'Склад')");
  // Kinds 9 and 12 have no level links, and the message names only the first, 9.
  EXPECT_EQ(checkActivityKinds(payroll_), "Вам необходимо разнести по уровням вид деятельности : 9 Охрана");
  // The check leaves no transaction open on the connection, whether it wrote or only read.
  EXPECT_FALSE(payroll_.inTransaction());
}

// ---------------------------------------------------------------------------------------------
// The demo enterprise's open document

TEST(DemoForming, TheOpenDocumentsDepartmentGivesItsStoredPositionsAndRates) {
  TestDatabases dbs(Content::Demo);
  db::Attachment& att = dbs.payroll();
  // The header fields come from document 2's stored header, read in the order KPD, FD, FDU, NN,
  // KAT, OPL1, Z.
  const auto zu = qztest::firstRow(att, "select KPD, FD, FDU, NN, KAT, OPL1, Z from OTIZTRZU where UND = 2");
  ASSERT_FALSE(zu.empty());
  IndexDocHeader h;
  h.und = 2;
  h.kpd = static_cast<int32_t>(zu[0].toInt());
  h.fd = zu[1].toDate();
  h.fdu = zu[2].toDate();
  h.nn = static_cast<int32_t>(zu[3].toInt());
  h.kat = flagsOf<kCategoryCount>(zu[4].toText());
  h.opl = flagsOf<kPaySystemCount>(zu[5].toText());
  // Z holds two digits: the first gives the salary decimals and the second the tariff decimals.
  h.salaryDecimals = static_cast<uint8_t>(zu[6].toText()[0] - '0');
  h.tariffDecimals = static_cast<uint8_t>(zu[6].toText()[1] - '0');

  db::Transaction tx(att);
  const FormingBooks books = FormingBooks::read(att, tx, h.nn);
  const FormedList list = formList(att, tx, h, books);
  ASSERT_FALSE(list.rows.empty());

  using Key = std::tuple<int, int, int, int, int>;
  std::map<Key, std::vector<db::Value>> stored;
  // The stored rows are keyed by OWNER, PR, NKD, NS and KP, the same key the formed rows carry.
  for (auto& r : qztest::allRows(att, "select OWNER, PR, NKD, NS, KP, NOKL, KERR from OTIZTRSS where UND = 2")) {
    stored[{static_cast<int>(r[0].toInt()), static_cast<int>(r[1].toInt()), static_cast<int>(r[2].toInt()),
            static_cast<int>(r[3].toInt()), static_cast<int>(r[4].toInt())}] = r;
  }
  // The document was stored from the same staffing table and grid: the same places, the same rates.
  int vacancies = 0, employees = 0;
  for (const auto& row : list.rows) {
    (row.isEmployee() ? employees : vacancies) += 1;
    const auto it = stored.find({row.owner, row.pr, row.nkd, row.ns, row.kp});
    ASSERT_NE(it, stored.end()) << row.names();
    // Every formed row must be among the stored ones with the same state. Rows on state 0 must
    // also have the same positive new rate.
    EXPECT_EQ(row.kerr, it->second[6].toInt()) << row.names();
    if (row.kerr == 0) {
      EXPECT_GT(row.nokl, 0) << row.names();
      EXPECT_DOUBLE_EQ(row.nokl, it->second[5].toDouble()) << row.names();
    }
  }
  EXPECT_GT(vacancies, 0);
  EXPECT_GT(employees, 0);
  // Nothing in the demo enterprise's list is refused or fails to fit the record.
  EXPECT_TRUE(list.problems.empty());
}

}  // namespace
