// The data modules: session mark, personnel queries and the transactions of a connection.
#include <gtest/gtest.h>

#include "data/connection.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "support/test_databases.h"

using schema::DatabaseKind;

namespace {

// Each test gets fresh test databases and a Tdm attached to the system database, with its session
// fields set to match the one row that insertSessionRow writes, so the tests can check whether
// MarkSessionCall wrote to that row.
class SessionMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.ADOConnectionSys.attach(db::Attachment::open(dbs.params(DatabaseKind::System)));
    dm.sessionTable = "QZSESSIONS";
    dm.sessionStart = qztest::kSessionStart;
    dm.clientAddress = "10.0.5";  // the missing fourth part is stored as -1
    dm.clientPort = 3050;
    dm.sessionState = 0;
    // The row is inserted with -1 as its last argument, the same value the three-part
    // clientAddress yields for its absent part; the marking test relies on the two agreeing.
    qztest::insertSessionRow(dbs.system(), -1);
  }

  // Reads LCALL through the fixture's own attachment, not through dm's, in a new transaction, so
  // it shows only what MarkSessionCall has committed; fetchOne is dereferenced without a check, so
  // the session row must exist.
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
  // Trace: the blanks around the name are dropped, leaving 53 characters; the true flag puts '-'
  // in front and 39 characters follow, 40 in all. A false flag gives '+' instead.
  EXPECT_FALSE(dm.MarkSessionCall(true, name));
  EXPECT_EQ(lcall(), "-NORVA KPN Выбор подразделения для штатн");
  // The shorter second mark replaces the whole value, leaving nothing of the first one behind.
  EXPECT_FALSE(dm.MarkSessionCall(false, "TILMA TRS"));
  EXPECT_EQ(lcall(), "+TILMA TRS");
}

TEST_F(SessionMarkTest, WritesNothingWithoutASessionOrWithABadTableName) {
  // With sessionState -1 the call answers true and writes nothing.
  dm.sessionState = -1;
  EXPECT_TRUE(dm.MarkSessionCall(true, "NORVA KPN"));
  EXPECT_EQ(lcall(), "");
  dm.sessionState = 0;
  // A table name that carries extra SQL is not spliced into a statement: the call answers true and
  // LCALL stays empty.
  dm.sessionTable = "QZSESSIONS set LCALL='x'; --";
  EXPECT_TRUE(dm.MarkSessionCall(true, "NORVA KPN"));
  EXPECT_EQ(lcall(), "");
  qz::Tdm unconnected;
  unconnected.sessionState = 0;
  // Without an attached system connection the call answers false, the same answer the successful
  // marks above give.
  EXPECT_FALSE(unconnected.MarkSessionCall(true, "NORVA KPN"));
}

// splitAddress always fills all four slots. Trace of "a.1..x7": "a" gives -1, "1" gives 1, the
// empty part gives -1 and "x7" gives -1.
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
  // OpenPodr binds IDKBU by name, so the row inserted with 1792 is the one read.
  dmk.OpenPodr("select * from KDRKPN where IDKBU = :IDKBU", {{"IDKBU", 1792}});
  EXPECT_EQ(dmk.PodrValue("KP"), db::Value(7));
  EXPECT_EQ(dmk.PodrValue("UNSD"), db::Value(0));
  // The null UNSD is not merely equal to 0: PodrValue hands back a value of kind Int.
  EXPECT_EQ(dmk.PodrValue("UNSD").kind(), db::Value::Kind::Int);
  // OpenWrite runs a separate query whose fields WriteValue reads; a count of 1 shows that only
  // the inserted row is in the table.
  dmk.OpenWrite("select count(*) as N from KDRKPN");
  EXPECT_EQ(dmk.WriteValue("N").toInt(), 1);
  // An unknown field throws instead of reading as zero the way a null does.
  EXPECT_THROW(dmk.PodrValue("NO_SUCH_FIELD"), db::UsageError);
}

// The transaction of a connection: a unit of work begun with nothing open owns the
// transaction; a unit begun inside another joins it and never ends it.
class TransactionGuardTest : public ::testing::Test {
 protected:
  // The tests read back through dbs.payroll(), another attachment than conn, which is why
  // committed() sees only committed rows.
  void SetUp() override { conn.attach(db::Attachment::open(dbs.params(DatabaseKind::Payroll))); }

  // g.tx() is the transaction the guard works in: its own when it owns it, the outer one when it
  // has joined.
  void addConstant(qz::TransactionGuard& g, const char* key) {
    g.attachment().prepare("insert into CONSTH (C_KEY, C_D) values (:K, '1')").set("K", key).execute(g.tx());
  }
  // Keys as another attachment sees them, that is, committed.
  std::vector<std::string> committed() {
    std::vector<std::string> r;
    db::Transaction tx(dbs.payroll());
    for (auto c = dbs.payroll().prepare("select C_KEY from CONSTH order by C_KEY").open(tx); c.next();)
      r.push_back(c[0].toText());
    return r;
  }

  qztest::TestDatabases dbs;
  qz::Connection conn;
};

// Trace: inner joins outer's transaction, so inner.commit() commits nothing and the transaction
// stays open; when outer leaves scope without committing, INNER is rolled back along with OUTER.
TEST_F(TransactionGuardTest, AJoinedUnitLeavesCommitAndRollbackToTheOwner) {
  {
    qz::TransactionGuard outer(conn);
    EXPECT_FALSE(outer.joined());
    addConstant(outer, "OUTER");
    {
      qz::TransactionGuard inner(conn);
      EXPECT_TRUE(inner.joined());
      addConstant(inner, "INNER");
      inner.commit();
    }
    EXPECT_TRUE(conn.inTransaction());
    EXPECT_EQ(committed(), std::vector<std::string>{});
  }  // the owner leaves without commit: everything goes
  EXPECT_FALSE(conn.inTransaction());
  EXPECT_EQ(committed(), std::vector<std::string>{});
}

TEST_F(TransactionGuardTest, AFailedJoinedUnitTakesBackOnlyItsOwnWork) {
  qz::TransactionGuard outer(conn);
  addConstant(outer, "OUTER");
  try {
    qz::TransactionGuard inner(conn);
    addConstant(inner, "INNER");
    // OUTER was already inserted by the outer unit in the same transaction, so this insert fails
    // on the key and the inner guard is destroyed by the throw.
    addConstant(inner, "OUTER");  // a duplicate key fails the unit
    inner.commit();
    FAIL() << "the duplicate was written";
  } catch (const db::Error&) {}
  outer.commit();
  EXPECT_EQ(committed(), std::vector<std::string>{"OUTER"});
}

// commitWhatIsOpen commits the connection's open transaction from outside the guard that owns it,
// and afterwards that guard owns nothing.
TEST_F(TransactionGuardTest, CommitWhatIsOpenEndsTheOwnersTransaction) {
  qz::TransactionGuard outer(conn);
  addConstant(outer, "OUTER");
  qz::TransactionGuard::commitWhatIsOpen(conn);
  EXPECT_FALSE(conn.inTransaction());
  EXPECT_EQ(committed(), std::vector<std::string>{"OUTER"});
  qz::TransactionGuard next(conn);  // a new unit owns a new transaction
  EXPECT_FALSE(next.joined());
  outer.commit();  // nothing left to commit there
}

}  // namespace
