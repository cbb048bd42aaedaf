// The data modules: session mark, personnel queries and the relinking of staffing positions.
#include <gtest/gtest.h>

#include "data/staff_service.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "support/test_databases.h"

using schema::DatabaseKind;

namespace {

class SessionMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.ADOConnectionSys.attach(db::Attachment::open(dbs.params(DatabaseKind::System)));
    dm.sessionTable = "QZSESSIONS";
    dm.sessionStart = qztest::kSessionStart;
    dm.clientAddress = "10.0.5";  // the missing fourth part is stored as -1
    dm.clientPort = 3050;
    dm.sessionState = 0;
    qztest::insertSessionRow(dbs.system(), -1);
  }

  std::string lcall() {
    db::Transaction tx(dbs.system());
    return dbs.system().prepare("select LCALL from QZSESSIONS").fetchOne(tx)->at(0).toText();
  }

  qztest::TestDatabases dbs;
  qz::Tdm dm;
};

TEST_F(SessionMarkTest, MarksTheRowOfAThreePartAddressWithTheSignAndAShortName) {
  // 53 characters between the blanks: only the sign and the first 39 of them fit.
  const std::string name = "  NORVA KPN Выбор подразделения для штатного расписания  ";
  EXPECT_FALSE(dm.MarkSessionCall(true, name));
  EXPECT_EQ(lcall(), "-NORVA KPN Выбор подразделения для штатн");
  EXPECT_FALSE(dm.MarkSessionCall(false, "TILMA TRS"));
  EXPECT_EQ(lcall(), "+TILMA TRS");
}

TEST_F(SessionMarkTest, WritesNothingWithoutASessionOrWithABadTableName) {
  dm.sessionState = -1;
  EXPECT_TRUE(dm.MarkSessionCall(true, "NORVA KPN"));
  EXPECT_EQ(lcall(), "");
  dm.sessionState = 0;
  dm.sessionTable = "QZSESSIONS set LCALL='x'; --";
  EXPECT_TRUE(dm.MarkSessionCall(true, "NORVA KPN"));
  EXPECT_EQ(lcall(), "");
  qz::Tdm unconnected;
  unconnected.sessionState = 0;
  EXPECT_FALSE(unconnected.MarkSessionCall(true, "NORVA KPN"));
}

TEST(AddressSplit, PartsThatAreMissingOrNotNumbersAreMinusOne) {
  struct Case {
    const char* text;
    int parts[4];
  };
  const Case cases[] = {{"192.168.1.20", {192, 168, 1, 20}},
                        {"10.0.5", {10, 0, 5, -1}},
                        {"", {-1, -1, -1, -1}},
                        {"a.1..x7", {-1, 1, -1, -1}}};
  for (const auto& c : cases) {
    int parts[4];
    qz::splitAddress(c.text, parts);
    EXPECT_EQ(std::vector<int>(parts, parts + 4), std::vector<int>(c.parts, c.parts + 4)) << c.text;
  }
}

TEST(PersonnelModule, NullFieldsReadAsZero) {
  qztest::TestDatabases dbs;
  {
    db::Transaction tx(dbs.personnel());
    dbs.personnel().prepare("insert into KDRKPN (KP, IDKBU, UNSD) values (7, 1792, null)").execute(tx);
    tx.commit();
  }
  qz::TDMK dmk;
  dmk.dbKdr.attach(db::Attachment::open(dbs.params(DatabaseKind::Personnel)));
  dmk.OpenPodr("select * from KDRKPN where IDKBU = :IDKBU", {{"IDKBU", 1792}});
  EXPECT_EQ(dmk.PodrValue("KP"), db::Value(7));
  EXPECT_EQ(dmk.PodrValue("UNSD"), db::Value(0));
  EXPECT_EQ(dmk.PodrValue("UNSD").kind(), db::Value::Kind::Int);
  dmk.OpenWrite("select count(*) as N from KDRKPN");
  EXPECT_EQ(dmk.WriteValue("N").toInt(), 1);
  EXPECT_THROW(dmk.PodrValue("NO_SUCH_FIELD"), db::UsageError);
}

// A place with three versions, its stale links, and a second place of the same employee.
class RelinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::Attachment& p = dbs.payroll();
    db::Transaction tx(p);
    auto& ins = p.prepare(
        "insert into OTZHTR (OWNER, PR, NKD, NS, Z, FD, KP, ARH, STV) "
        "values (10, 1, :NKD, 1, 0, :FD, :KP, :ARH, 1)");
    const auto version = [&](int nkd, int year, int kp, int arh) {
      ins.set("NKD", nkd).set("FD", db::Date::fromYmd(year, 1, 1)).set("KP", kp).set("ARH", arh).execute(tx);
    };
    version(5, 2020, 501, 0);
    version(5, 2021, 501, 4);  // removed in the journal: keeps its mark
    version(5, 2022, 502, 0);
    version(5, 2024, 502, 0);
    version(6, 2023, 502, 0);
    auto& link = p.prepare("insert into OTZKPHT (KP, OWNER, PR, NKD, NS, Z, FD) values (:KP, 10, 1, :NKD, 1, 0, :FD)");
    link.set("KP", 777).set("NKD", 5).set("FD", db::Date::fromYmd(2019, 1, 1)).execute(tx);  // stale
    link.set("KP", 502).set("NKD", 9).set("FD", db::Date::fromYmd(2019, 1, 1)).execute(tx);  // stale
    link.set("KP", 900).set("NKD", 7).set("FD", db::Date::fromYmd(2019, 1, 1)).execute(tx);  // another place
    tx.commit();
    dm.ADOConnection.attach(db::Attachment::open(dbs.params(DatabaseKind::Payroll)));
    qz::CreateStaffService(dm);
  }
  void TearDown() override { qz::FreeStaffService(); }

  std::vector<int64_t> archiveFlags(int nkd) {
    std::vector<int64_t> r;
    db::Transaction tx(dbs.payroll());
    for (auto c = dbs.payroll().prepare("select ARH from OTZHTR where NKD = :NKD order by FD").set("NKD", nkd).open(tx);
         c.next();)
      r.push_back(c[0].toInt());
    return r;
  }
  std::vector<std::string> links() {
    std::vector<std::string> r;
    db::Transaction tx(dbs.payroll());
    for (auto c = dbs.payroll().prepare("select KP, NKD, FD from OTZKPHT order by KP, NKD, FD").open(tx); c.next();)
      r.push_back(c[0].toText() + "/" + c[1].toText() + "/" + c[2].toText());
    return r;
  }

  qztest::TestDatabases dbs;
  qz::Tdm dm;
};

TEST_F(RelinkTest, APlaceGetsOneLinkPerVersionAndOnlyItsNewestIsCurrent) {
  EXPECT_EQ(qz::dtUOSRV020->RelinkPositions(10, 1, 5, 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(archiveFlags(5), (std::vector<int64_t>{1, 4, 1, 0}));
  EXPECT_EQ(links(), (std::vector<std::string>{"501/5/01.01.2020", "501/5/01.01.2021", "502/5/01.01.2022",
                                               "502/5/01.01.2024", "502/9/01.01.2019", "900/7/01.01.2019"}));
}

TEST_F(RelinkTest, AnAccountsLinksFollowItsRowsAndFlagsCanBeKept) {
  EXPECT_EQ(qz::dtUOSRV020->RelinkPositions(0, 0, 0, 0, 0, 502, 1, 1), 0);
  EXPECT_EQ(archiveFlags(5), (std::vector<int64_t>{0, 4, 0, 0}));
  EXPECT_EQ(links(), (std::vector<std::string>{"502/5/01.01.2022", "502/5/01.01.2024", "502/6/01.01.2023",
                                               "777/5/01.01.2019", "900/7/01.01.2019"}));
}

TEST_F(RelinkTest, WorkInTheCallersTransactionGoesWithItsRollback) {
  const auto before = links();
  dm.ADOConnection.beginTrans();
  qz::dtUOSRV020->RelinkPositions(10, 1, 5, 1, 0, 0, 0, 0);
  dm.ADOConnection.rollbackTrans();
  EXPECT_EQ(links(), before);
  EXPECT_EQ(archiveFlags(5), (std::vector<int64_t>{0, 4, 0, 0}));
}

TEST_F(RelinkTest, ALockedRowFailsTheWholeRewriteAtOnce) {
  const auto before = links();
  db::Attachment& other = dbs.payroll();
  db::Transaction holder(other);
  other.prepare("update OTZHTR set STV = 2 where NKD = 5 and FD = :FD")
      .set("FD", db::Date::fromYmd(2020, 1, 1))
      .execute(holder);
  try {
    qz::dtUOSRV020->RelinkPositions(10, 1, 5, 1, 0, 0, 0, 1);
    FAIL() << "the locked version was written over";
  } catch (const db::Error& e) { EXPECT_TRUE(e.isLockConflict()) << e.what(); }
  holder.rollback();
  EXPECT_FALSE(dm.ADOConnection.inTransaction());
  EXPECT_EQ(links(), before);
}

}  // namespace
