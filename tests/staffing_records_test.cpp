// Staffing table records: the packed position record and the list record byte by byte, rows of
// OTZHTR read into them, and the statements that write versions and staffing units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "personnel/personnel_store.h"
#include "staffing/position_record.h"
#include "staffing/position_store.h"
#include "support/test_databases.h"
#include "text/win1251.h"

using namespace qz::staffing;

namespace {

// Each field gets a distinct value, and multi-byte fields get distinct bytes, so a field at the
// wrong offset or in the wrong byte order shows up in the byte comparison.
Position sample() {
  Position p;
  p.owner = 0x1234;
  p.pr = 2;
  p.nkd = 254;
  p.ns = 3;
  p.z = 1;
  p.fd = qz::dayNumberOf(db::Date::fromYmd(2026, 12, 1));
  p.kd = 0x0A0B;
  p.kat = 7;
  p.stv = 1.5;
  p.okl = 32500.25;
  p.okl1 = -1;
  p.ut = 11;
  p.rr = 12;
  p.vd = 13;
  p.iff = 14;
  p.fdv = 0x0102;
  p.fdu = 0xFEDC;
  p.rz = 5;
  p.kp = 0xBEEF;
  p.hr = 21;
  p.arh = 98;
  p.vid = 22;
  p.yy = 36;
  p.np = "12-к";
  p.vr = 23;
  p.ksd = 24;
  p.nn = 25;
  p.kdht = 0x01020304;
  p.comments = "Примечание";
  p.cotz = 0x1122;
  p.kpvz = 26;
  p.chz = 0x3344;
  p.vzz = 0x5566;
  p.opl = 6;
  p.svht = 1;
  p.kzu = 27;
  p.kurc = 3;
  return p;
}

std::vector<uint8_t> packed(const Position& p) {
  // The buffer is pre-filled with 0xAA, so any byte the packer leaves unwritten cannot pass as a
  // zero.
  std::vector<uint8_t> out(kPackedSize, 0xAA);
  packPosition(p, out.data());
  return out;
}

std::vector<uint8_t> bytesOf(std::initializer_list<int> v) {
  return {v.begin(), v.end()};
}

TEST(PackedPosition, EveryFieldSitsAtItsOffsetInItsByteOrder) {
  const Position p = sample();
  const auto out = packed(p);
  // FD is copied to 16 bits so its two bytes can be split high-first for the expected table.
  const uint16_t fd = p.fd;
  struct Case {
    std::size_t offset;
    std::vector<uint8_t> bytes;
  };
  // Offset and expected bytes for each field run. Multi-byte integers are mostly little-endian; FD
  // is the exception and is stored high byte first. Bytes 12..19, the double at 20..27 and the
  // comment at 68 are checked separately below.
  const Case cases[] = {
      {0, bytesOf({0x34, 0x12})},  // OWNER low byte first
      {2, bytesOf({2, 254, 3, 1})},
      {6, bytesOf({fd >> 8, fd & 0xFF})},  // FD high byte first
      {8, bytesOf({0})},
      {9, bytesOf({0x0B, 0x0A, 7})},
      {36, bytesOf({11, 12, 13, 14})},
      {40, bytesOf({0x02, 0x01, 0xDC, 0xFE})},  // FDV, FDU low byte first
      {44, bytesOf({5, 0xEF, 0xBE, 21, 98, 22, 36})},
      {51, bytesOf({'1', '2', '-', 0xEA, 0, 0, 0, 0, 0, 0})},  // "12-к" in Windows-1251, NUL-filled
      {61, bytesOf({23, 24, 25, 0x04, 0x03, 0x02, 0x01})},
      {139, bytesOf({0x22, 0x11, 26, 0x44, 0x33, 0x66, 0x55, 6, 1, 27, 3})},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> got(out.begin() + static_cast<long>(c.offset),
                                   out.begin() + static_cast<long>(c.offset + c.bytes.size()));
    EXPECT_EQ(got, c.bytes) << "offset " << c.offset;
  }
  // OKL is compared by copying its 8 bytes at offset 20 into a double in the machine's own
  // representation.
  double d = 0;
  std::memcpy(&d, out.data() + 20, 8);
  EXPECT_EQ(d, 32500.25);
  const std::string comment = text::utf8ToWin1251("Примечание");
  // The comment starts at 68 in Windows-1251 and is followed by a NUL.
  EXPECT_EQ(std::memcmp(out.data() + 68, comment.data(), comment.size()), 0);
  EXPECT_EQ(out[68 + comment.size()], 0);
  // Unpacking must give back the same record, field for field.
  EXPECT_EQ(unpackPosition(out.data()), p);
}

TEST(PackedPosition, TextsAreCutToTheirFieldsAndStayTerminated) {
  Position p = sample();
  p.np = "НОМЕР-ПРИКАЗА-ДЛИННЫЙ";
  p.comments = std::string(80, 'x');
  for (int i = 0; i < 80; ++i) p.comments[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
  // The comment holds 81 characters (82 bytes in UTF-8), more than its 70-character field.
  p.comments = "Ж" + p.comments;  // 81 characters, one of them two bytes in UTF-8
  const auto out = packed(p);
  // NP takes bytes 51..60. At most 9 characters are kept, and byte 60 stays NUL. The comment takes
  // 68..138, keeps 70 characters and ends in a NUL at 138.
  EXPECT_EQ(out[60], 0);
  EXPECT_EQ(out[138], 0);
  const Position back = unpackPosition(out.data());
  // Only the first 9 characters of the order number survive.
  EXPECT_EQ(back.np, "НОМЕР-ПРИ");
  EXPECT_EQ(back.comments, text::utf8Left(p.comments, 70));
  // KPVZ sits at 141, right after COTZ at 139..140, so the cut comment must not spill into it.
  EXPECT_EQ(back.kpvz, 26);  // the field after the comment is untouched
}

TEST(ListRecord, KeyCarriesPrefixAndOrderAndThePackedRecordFollows) {
  ListRecord r;
  r.position = sample();
  r.sortPrefix = tabNumberPrefix(0x00A1B2C3, true);
  r.ordinal = 0x0102;
  r.errorFlag = 1;
  std::vector<uint8_t> out(kListRecordSize, 0xAA);
  packListRecord(r, out.data());
  // The 17-byte key holds an 11-byte sort prefix (here the tab number big-endian in bytes 0..3,
  // then zeros). Next come NN 25, NKD 254 and NS 3, the ordinal low byte first, and the error
  // flag. The packed position follows from byte 17 to the end.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 17),
            bytesOf({0x00, 0xA1, 0xB2, 0xC3, 0, 0, 0, 0, 0, 0, 0, 25, 254, 3, 0x02, 0x01, 1}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 17, out.end()), packed(r.position));
  const ListRecord back = unpackListRecord(out.data());
  EXPECT_EQ(back.position, r.position);
  EXPECT_EQ(back.ordinal, 0x0102);
  EXPECT_EQ(back.errorFlag, 1);
  EXPECT_EQ(back.sortPrefix, r.sortPrefix);
}

// Keys compare bytewise, so the prefixes must order as the clerk expects: by tab number as a number,
// by name in alphabetical order, and unknown employees last.
TEST(ListRecord, SortPrefixesOrderBytewise) {
  // Compares the full 11 bytes as unsigned bytes, the same way keys are ordered.
  const auto less = [](const std::array<uint8_t, 11>& a, const std::array<uint8_t, 11>& b) {
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
  };
  // Big-endian storage makes 255 sort before 256.
  EXPECT_TRUE(less(tabNumberPrefix(255, true), tabNumberPrefix(256, true)));
  // A zero tab number sorts after a real one. An unknown employee (false) sorts after any known
  // one.
  EXPECT_TRUE(less(tabNumberPrefix(70000, true), tabNumberPrefix(0, true)));
  EXPECT_TRUE(less(tabNumberPrefix(70000, true), tabNumberPrefix(12, false)));
  EXPECT_TRUE(less(namePrefix("Абрамов", true), namePrefix("Яковлев", true)));
  EXPECT_TRUE(less(namePrefix("Яковлев", true), namePrefix("Абрамов", false)));
  // A long surname is cut to 10 Windows-1251 bytes, and byte 10 is NUL.
  const auto cut = namePrefix("Константинопольский", true);
  EXPECT_EQ(text::win1251ToUtf8(std::string(cut.begin(), cut.begin() + 10)), "Константин");
  EXPECT_EQ(cut[10], 0);
}

TEST(PersonnelId, ExchangesTheTwoBytesOfTheLow16Bits) {
  // Only the two low bytes are swapped: 0x0102 becomes 0x0201.
  EXPECT_EQ(qz::personnel::personnelId(0x0102), 0x0201);
  EXPECT_EQ(qz::personnel::personnelId(0x00FF), 0xFF00);
  EXPECT_EQ(qz::personnel::personnelId(0), 0);
}

class PositionStore : public ::testing::Test {
 protected:
  // The fixture works on empty tables of the schema. exec commits each statement, and row gives an
  // empty vector when no row matches.
  db::Attachment& att() { return dbs_.payroll(); }

  void exec(const std::string& sql) {
    db::Transaction tx(att());
    att().executeImmediate(tx, sql);
    tx.commit();
  }
  std::vector<db::Value> row(const std::string& sql) {
    db::Transaction tx(att());
    auto r = att().prepare(sql).fetchOne(tx);
    return r.value_or(std::vector<db::Value>{});
  }

  qztest::TestDatabases dbs_{qztest::Content::Schema};
};

// Wide values are cut to 16 bits. KD 70001 keeps 70001 & 0xFFFF, and KP 65537 becomes 1. A NULL
// FDV reads as 0.
TEST_F(PositionStore, RowsBecomePositionsWithTruncatedWidthsAndDatesAsDayNumbers) {
  exec(
      "insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD,KD,KP,STV,FDV,FDU,NP,COMMENTS,ARH) values "
      "(7,1,3,0,0,'2026-12-01',70001,65537,2,NULL,'2031-05-04','123456789','Тест',98)");
  exec("insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD,FDU) values (7,1,3,0,0,'2027-01-01','2040-01-01')");
  db::Transaction tx(att());
  const auto rows = readDepartment(att(), tx, 7);
  ASSERT_EQ(rows.size(), 2u);
  const Position& p = rows[0];
  EXPECT_EQ(p.kd, 70001 & 0xFFFF);
  EXPECT_EQ(p.kp, 1);
  EXPECT_EQ(p.fd, qz::dayNumberOf(db::Date::fromYmd(2026, 12, 1)));
  EXPECT_EQ(p.fdv, 0);
  EXPECT_EQ(qz::dateOfDayNumber(p.fdu), db::Date::fromYmd(2031, 5, 4));  // a current date is kept
  EXPECT_EQ(p.np, "123456789");
  EXPECT_EQ(p.comments, "Тест");
  EXPECT_EQ(p.arh, 98);
  // FDU 2040-01-01 cannot be held as a 16-bit day number, so it reads as 0.
  EXPECT_EQ(rows[1].fdu, 0);  // beyond what a 16-bit day number holds
  EXPECT_EQ(readVersion(att(), tx, p.key()), p);
  // A key whose FD matches no version gives an empty result.
  EXPECT_FALSE(readVersion(att(), tx, PositionKey{7, 1, 3, 0, 0, db::Date::fromYmd(2020, 1, 1)}));
}

TEST_F(PositionStore, StaffingUnitsCountOnFromTheLargestNumber) {
  const PositionKey key{7, 1, 1, 0, 0, db::Date::fromYmd(2026, 12, 1)};
  db::Transaction tx(att());
  // On an empty table the first unit is 1. After a manual 41, the next is 42, so the store sees
  // rows in the same transaction.
  EXPECT_EQ(drawStaffingUnit(att(), tx, key), 1);
  att().prepare("insert into OTZHTRUN (KDHT) values (41)").execute(tx);
  EXPECT_EQ(drawStaffingUnit(att(), tx, key), 42);
  tx.commit();
  // The drawn unit row carries the key's owner, number and date.
  const auto r = row("select OWNER, PR, NKD, NS, Z, FD from OTZHTRUN where KDHT = 42");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].toInt(), 7);
  EXPECT_EQ(r[5].toDate(), key.fd);
}

// The row is found by its old key (FD 2026-12-01) and every carried column is rewritten, FD
// included. FDV becomes the given change day, and UTCH gets the given text.
TEST_F(PositionStore, FullUpdateWritesEveryCarriedColumnAndLeavesPrim) {
  Position p = sample();
  p.owner = 7;
  p.fd = qz::dayNumberOf(db::Date::fromYmd(2026, 12, 1));
  const PositionKey entry = p.key();
  exec("insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD,PRIM) values (7,2,254,3,1,'2026-12-01','заметка')");
  p.fd = qz::dayNumberOf(db::Date::fromYmd(2027, 2, 1));  // the version moves to a new date
  p.fdu = 0;
  {
    db::Transaction tx(att());
    updateRow(att(), tx, entry, p, qz::dayNumberOf(db::Date::fromYmd(2026, 12, 13)), "уточнение");
    tx.commit();
  }
  db::Transaction tx(att());
  const auto back = readVersion(att(), tx, p.key());
  ASSERT_TRUE(back);
  Position expected = p;
  expected.fdv = qz::dayNumberOf(db::Date::fromYmd(2026, 12, 13));
  EXPECT_EQ(*back, expected);
  EXPECT_EQ(readUtch(att(), tx, p.key()), "уточнение");
  // PRIM is not carried, so it keeps its old text. An FDU of 0 is written back as NULL.
  const auto r = row("select PRIM, FDU from OTZHTR where OWNER = 7");
  EXPECT_EQ(r.at(0).toText(), "заметка");
  EXPECT_TRUE(r.at(1).isNull());
}

TEST_F(PositionStore, HistoryIsOldestFirstAndArchivingSetsFlagDateAndRate) {
  exec("insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD,STV,ARH) values (7,1,2,1,0,'2025-03-01',1,1)");
  exec("insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD,STV,ARH) values (7,1,2,1,0,'2024-01-01',1,1)");
  exec("insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD,STV,ARH) values (7,1,2,1,0,'2026-06-01',1,0)");
  exec("insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD,STV,ARH) values (7,1,2,2,0,'2023-01-01',1,0)");
  db::Transaction tx(att());
  // History gathers only versions with the same OWNER, PR, NKD, NS and Z, whatever their FD. The
  // NS 2 row is left out, so three versions remain.
  const auto history = readHistory(att(), tx, PositionKey{7, 1, 2, 1, 0, {}});
  ASSERT_EQ(history.size(), 3u);
  EXPECT_LT(history[0].fd, history[1].fd);
  EXPECT_LT(history[1].fd, history[2].fd);
  const uint16_t fdu = qz::dayNumberOf(db::Date::fromYmd(2026, 12, 1));
  // Archiving the newest version sets its flag to 1, FDU to 2026-12-01 and the rate to 0.5 in one
  // call.
  setArchive(att(), tx, history[2].key(), 1, fdu, 0.5);
  const auto back = readVersion(att(), tx, history[2].key());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->arh, 1);
  EXPECT_EQ(back->fdu, fdu);
  EXPECT_EQ(back->stv, 0.5);
}

}  // namespace
