// The relinking service of the staffing table's employee links (OTZKPHT).
#include <gtest/gtest.h>

#include "data/tdm.h"
#include "staffing/staff_service.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"

using schema::DatabaseKind;

namespace {

// A place with three versions, its stale links, and a second place of the same employee.
class RelinkTest : public ::testing::Test {
 protected:
  // Builds owner 10's list 1 versions in one transaction, committed before the service starts.
  // Position 5 at NS 1 is held by employee 501 in 2020 and 2021 and by 502 in 2022 and 2024, and
  // position 6 is held by 502. Then come three OTZKPHT links dated 2019 that match none of these
  // versions.
  void SetUp() override {
    db::Attachment& p = dbs.payroll();
    db::Transaction tx(p);
    const auto version = [&](int nkd, int year, int kp, int arh) {
      qztest::insertHtr(tx, {.owner = 10,
                             .pr = 1,
                             .nkd = nkd,
                             .ns = 1,
                             .z = 0,
                             .fd = db::Date::fromYmd(year, 1, 1),
                             .stv = 1,
                             .kp = kp,
                             .arh = arh});
    };
    version(5, 2020, 501, 0);
    version(5, 2021, 501, 4);  // removed in the journal: keeps its mark
    version(5, 2022, 502, 0);
    version(5, 2024, 502, 0);
    version(6, 2023, 502, 0);
    // One prepared statement serves all three links: each set replaces only KP, NKD and FD, while
    // OWNER 10, PR 1, NS 1 and Z 0 are fixed in its text.
    auto& link = p.prepare("insert into OTZKPHT (KP, OWNER, PR, NKD, NS, Z, FD) values (:KP, 10, 1, :NKD, 1, 0, :FD)");
    link.set("KP", 777).set("NKD", 5).set("FD", db::Date::fromYmd(2019, 1, 1)).execute(tx);  // stale
    link.set("KP", 502).set("NKD", 9).set("FD", db::Date::fromYmd(2019, 1, 1)).execute(tx);  // stale
    link.set("KP", 900).set("NKD", 7).set("FD", db::Date::fromYmd(2019, 1, 1)).execute(tx);  // another place
    tx.commit();
    // The service gets an attachment of its own, so the fixture's dbs.payroll() acts as a second
    // user whose locks and uncommitted writes the service meets as another's; the commit above
    // makes the rows visible to it.
    dm.ADOConnection.attach(db::Attachment::open(dbs.params(DatabaseKind::Payroll)));
    qz::CreateStaffService(dm);
  }
  // Paired with CreateStaffService in SetUp, so each test starts with a fresh service.
  void TearDown() override { qz::FreeStaffService(); }

  // ARH of every version of position nkd, oldest first; for position 5 that is 2020, 2021, 2022,
  // 2024.
  std::vector<int64_t> archiveFlags(int nkd) {
    std::vector<int64_t> r;
    db::Transaction tx(dbs.payroll());
    for (auto c = dbs.payroll().prepare("select ARH from OTZHTR where NKD = :NKD order by FD").set("NKD", nkd).open(tx);
         c.next();)
      r.push_back(c[0].toInt());
    return r;
  }
  // Every link as "KP/NKD/FD", sorted so that comparisons do not depend on the order of insertion.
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
  // The first five arguments match place 5's OWNER, PR, NKD, NS and Z. Every version but the
  // newest 2024 gets ARH 1 unless it already has 4. The stale 777 link of position 5 goes, while
  // 502's link of position 9 and 900's of position 7 remain.
  EXPECT_EQ(qz::dtUOSRV020->RelinkPositions(10, 1, 5, 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(archiveFlags(5), (std::vector<int64_t>{1, 4, 1, 0}));
  EXPECT_EQ(links(), (std::vector<std::string>{"501/5/01.01.2020", "501/5/01.01.2021", "502/5/01.01.2022",
                                               "502/5/01.01.2024", "502/9/01.01.2019", "900/7/01.01.2019"}));
}

TEST_F(RelinkTest, AVacantVersionGetsNoLinkAndARemovedNewestVersionStaysRemoved) {
  db::Transaction tx(dbs.payroll());
  const auto version = [&](int year, int kp, int arh) {
    qztest::insertHtr(
        tx,
        {.owner = 10, .pr = 1, .nkd = 8, .ns = 1, .fd = db::Date::fromYmd(year, 1, 1), .stv = 1, .kp = kp, .arh = arh});
  };
  version(2020, 503, 1);
  version(2021, 0, 1);  // vacant
  version(2022, 504, 1);
  version(2023, 504, 4);  // removed in the journal
  tx.commit();

  // The newest version, 2023, keeps its 4, so 2022 is the one left with ARH 0; the vacant 2021
  // version (KP 0) is the only one without a link.
  EXPECT_EQ(qz::dtUOSRV020->RelinkPositions(10, 1, 8, 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(archiveFlags(8), (std::vector<int64_t>{1, 1, 0, 4}));
  std::vector<std::string> place;
  for (const std::string& link : links())
    if (link.find("/8/") != std::string::npos) place.push_back(link);
  EXPECT_EQ(place, (std::vector<std::string>{"503/8/01.01.2020", "504/8/01.01.2022", "504/8/01.01.2023"}));
}

TEST_F(RelinkTest, AnAccountsLinksFollowItsRowsAndFlagsCanBeKept) {
  // Called by account 502 with the seventh argument 1 instead of 0, so ARH stays as set up. 502's
  // stale link of position 9 is replaced by one link per row of 502 in positions 5 and 6, and
  // links of other accounts stay.
  EXPECT_EQ(qz::dtUOSRV020->RelinkPositions(0, 0, 0, 0, 0, 502, 1, 1), 0);
  EXPECT_EQ(archiveFlags(5), (std::vector<int64_t>{0, 4, 0, 0}));
  EXPECT_EQ(links(), (std::vector<std::string>{"502/5/01.01.2022", "502/5/01.01.2024", "502/6/01.01.2023",
                                               "777/5/01.01.2019", "900/7/01.01.2019"}));
}

TEST_F(RelinkTest, WorkInTheCallersTransactionGoesWithItsRollback) {
  const auto before = links();
  {
    // The guard opens a transaction on the service's own connection and, left without a commit,
    // undoes the whole call at the end of the block.
    qz::TransactionGuard caller(dm.ADOConnection);
    qz::dtUOSRV020->RelinkPositions(10, 1, 5, 1, 0, 0, 0, 1);
    EXPECT_TRUE(dm.ADOConnection.inTransaction());  // joined, not ended, although asked for its own
  }                                                 // the caller rolls back
  EXPECT_EQ(links(), before);
  EXPECT_EQ(archiveFlags(5), (std::vector<int64_t>{0, 4, 0, 0}));
}

TEST_F(RelinkTest, ALockedRowFailsTheWholeRewriteAtOnce) {
  const auto before = links();
  db::Attachment& other = dbs.payroll();
  // Through the fixture's attachment, an uncommitted update holds the 2020 version of position 5,
  // which the rewrite must overwrite.
  db::Transaction holder(other);
  other.prepare("update OTZHTR set STV = 2 where NKD = 5 and FD = :FD")
      .set("FD", db::Date::fromYmd(2020, 1, 1))
      .execute(holder);
  try {
    qz::dtUOSRV020->RelinkPositions(10, 1, 5, 1, 0, 0, 0, 1);
    FAIL() << "the locked version was written over";
  } catch (const db::Error& e) { EXPECT_TRUE(e.isLockConflict()) << e.what(); }
  holder.rollback();
  // After the failure the service's connection has no open transaction, and no link was changed.
  EXPECT_FALSE(dm.ADOConnection.inTransaction());
  EXPECT_EQ(links(), before);
}

}  // namespace
