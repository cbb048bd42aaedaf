// The Firebird layer against real embedded databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "db/database.h"
#include "db/dataset.h"

namespace fs = std::filesystem;
using db::Value;

namespace {

// Each test builds a new embedded database in a uniquely named temporary directory. It holds table
// EMP with rows KP 1 to 3, and each row's FD date is day KP of March 2024.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test runs that happen at the same time from sharing one database
    // file.
    dir_ = fs::temp_directory_path() / ("qz_db_test_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    params_.location = (dir_ / "t.fdb").string();
    // create makes a new database file; open on a file that does not exist fails, as
    // UnknownTableAndMissingDatabaseAreRecognised shows.
    att_ = db::Attachment::create(params_);
    db::Transaction tx(*att_);
    att_->executeImmediate(tx,
                           "create table EMP (KP integer not null primary key, SNAME varchar(40), "
                           "PR smallint, OKL double precision, FD date)");
    // The table definition is committed before a second transaction inserts the rows.
    tx.commit();
    db::Transaction fill(*att_);
    // prepare hands back a reference to a statement kept by the attachment; the loop rebinds every
    // parameter and executes it again for each row.
    auto& ins = att_->prepare("insert into EMP (KP, SNAME, PR, OKL, FD) values (:KP, :SNAME, :PR, :OKL, :FD)");
    const std::vector<std::tuple<int, const char*, int, double>> rows = {
        {1, "Иванов И.И.", 1, 10000.5}, {2, "Петров П.П.", 2, 12000}, {3, "Сидорова А.Б.", 1, 9000}};
    for (const auto& [kp, name, pr, okl] : rows)
      ins.set("KP", kp)
          .set("SNAME", name)
          .set("PR", pr)
          .set("OKL", okl)
          .set("FD", db::Date::fromYmd(2024, 3, kp))
          .execute(fill);
    fill.commit();
  }
  // The attachment is released before the directory is removed, so the database file is no longer
  // held open when it is deleted.
  void TearDown() override {
    att_.reset();
    fs::remove_all(dir_);
  }

  // The where text is spliced into the SQL as it stands; the default "1=1" counts every row. Each
  // call uses its own transaction, so it sees only committed rows.
  int64_t count(const char* where = "1=1") {
    db::Transaction tx(*att_);
    return att_->prepare(std::string("select count(*) from EMP where ") + where).fetchOne(tx)->at(0).toInt();
  }

  fs::path dir_;
  db::ConnectParams params_;
  std::unique_ptr<db::Attachment> att_;
};

// The first attachment holds an uncommitted update of row 1. The second attachment's update of
// that row fails at once with a lock conflict instead of waiting, and the error names the table.
TEST_F(DbTest, SecondWriterOnALockedRowGetsAConflictAtOnce) {
  auto other = db::Attachment::open(params_);
  db::Transaction first(*att_);
  att_->prepare("update EMP set OKL = 1 where KP = :KP").set("KP", 1).execute(first);

  db::Transaction second(*other);
  auto& upd = other->prepare("update EMP set OKL = 2 where KP = :KP");
  upd.set("KP", 1);
  try {
    upd.execute(second);
    FAIL() << "the second writer was not refused";
  } catch (const db::Error& e) {
    EXPECT_TRUE(e.isLockConflict()) << e.what();
    EXPECT_NE(std::string(e.what()).find("update conflicts with concurrent update"), std::string::npos) << e.what();
    EXPECT_EQ(e.table(), "EMP");
  }
  // A select that locks names its table too.
  try {
    // The statement writes the table as lowercase emp under an alias, yet the error still names it
    // EMP.
    other->prepare("select * from emp e where e.KP = 1 with lock").fetchOne(second);
    FAIL() << "the locked row was read for update";
  } catch (const db::Error& e) {
    EXPECT_TRUE(e.isLockConflict()) << e.what();
    EXPECT_EQ(e.table(), "EMP");
  }
  // Another row is free for the second writer.
  EXPECT_EQ(upd.set("KP", 2).execute(second), 1);
}

// The inner block ends without a commit, so leaving it undoes both the insert of KP 10 and the
// delete of KP 2.
TEST_F(DbTest, AFailedTransactionLeavesNothingBehind) {
  {
    db::Transaction tx(*att_);
    auto& ins = att_->prepare("insert into EMP (KP, SNAME) values (:KP, :SNAME)");
    ins.set("KP", 10).set("SNAME", "новый").execute(tx);
    att_->prepare("delete from EMP where KP = :KP").set("KP", 2).execute(tx);
    // A duplicate key fails; the guard then rolls everything back.
    EXPECT_THROW(ins.set("KP", 1).execute(tx), db::Error);
  }
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(count("KP = 10"), 0);
  EXPECT_EQ(count("KP = 2"), 1);
}

// The name is UTF-8 in the program and is stored in the column as Windows-1251, one byte for each
// of its 25 characters; reading it back must give the same UTF-8 text.
TEST_F(DbTest, CyrillicSurvivesTheWin1251RoundTrip) {
  const std::string name = "Ёлкин Щ.Ю. «цех №1» — ъыь";
  db::Transaction tx(*att_);
  att_->prepare("insert into EMP (KP, SNAME) values (:KP, :SNAME)").set("KP", 20).set("SNAME", name).execute(tx);
  auto row = att_->prepare("select SNAME, char_length(SNAME), octet_length(SNAME) from EMP where KP = :KP")
                 .set("KP", 20)
                 .fetchOne(tx);
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[0].toText(), name);
  // Stored one byte per character: the column really holds Windows-1251.
  EXPECT_EQ((*row)[1].toInt(), 25);
  EXPECT_EQ((*row)[2].toInt(), 25);
  // A Cyrillic literal inside the statement text is converted too.
  EXPECT_EQ(count("SNAME starting with 'Сидор'"), 1);
}

// Each parameter name is listed once, in the order it first appears, and binding ignores case, so
// "kp" binds :kp as KP; text inside quotes and comments is not scanned for parameters.
TEST_F(DbTest, NamedParametersBindByNameWhereverTheyStand) {
  db::Transaction tx(*att_);
  // :PR appears twice and after :KP; the literal and the comment hold no parameters.
  auto& st = att_->prepare(
      "select KP, ':NOTAPARAM' from EMP /* :NOR_THIS */ where (PR = :PR or :PR = 0) and KP >= :kp -- :NOR_THAT\n"
      "order by KP");
  EXPECT_EQ(st.parameterNames(), (std::vector<std::string>{"PR", "KP"}));
  // Binding order does not have to follow the order of the names in the text.
  st.set("kp", 2).set("PR", 1);
  std::vector<int64_t> kps;
  for (auto c = st.open(tx); c.next();) {
    kps.push_back(c["KP"].toInt());
    EXPECT_EQ(c[1].toText(), ":NOTAPARAM");
  }
  // Rows are KP 1 with PR 1, KP 2 with PR 2 and KP 3 with PR 1; PR 1 and KP at least 2 leave only
  // KP 3.
  EXPECT_EQ(kps, (std::vector<int64_t>{3}));
  st.set("PR", 0);
  kps.clear();
  // With PR 0 the test ":PR = 0" is true for every row, so KP at least 2 alone decides: rows 2 and
  // 3.
  for (auto c = st.open(tx); c.next();) kps.push_back(c[0].toInt());
  EXPECT_EQ(kps, (std::vector<int64_t>{2, 3}));
  // A name that appears only inside a literal is not a parameter, so binding it throws.
  EXPECT_THROW(st.set("NOTAPARAM", 1), db::UsageError);
}

TEST_F(DbTest, ValuesRoundTripByType) {
  db::Transaction tx(*att_);
  auto& ins = att_->prepare("insert into EMP (KP, SNAME, PR, OKL, FD) values (:KP, :SNAME, :PR, :OKL, :FD)");
  ins.set("KP", 30)
      .set("SNAME", Value::null())
      .set("PR", Value::null())
      .set("OKL", 1234.56)
      .set("FD", db::Date::fromYmd(1999, 12, 31));
  ins.execute(tx);
  auto row = att_->prepare("select SNAME, PR, OKL, FD from EMP where KP = :KP").set("KP", 30).fetchOne(tx);
  ASSERT_TRUE(row);
  EXPECT_TRUE((*row)[0].isNull());
  EXPECT_TRUE((*row)[1].isNull());
  // toInt on a null gives 0, and the value still reports itself null.
  EXPECT_EQ((*row)[1].toInt(), 0);
  EXPECT_DOUBLE_EQ((*row)[2].toDouble(), 1234.56);
  EXPECT_EQ((*row)[3].toDate(), db::Date::fromYmd(1999, 12, 31));
  // 31.12.1999 is day 36525 of the TDateTime count.
  EXPECT_EQ((*row)[3].toDate().days, 36525);
  // A value that does not fit its column is refused before it reaches the database.
  EXPECT_THROW(ins.set("KP", 31).set("PR", 70000).execute(tx), db::ConversionError);
  // KP keeps the 31 bound in the line above, and PR is reset to a legal 1, so only the
  // 41-character name, one over varchar(40), is wrong here.
  EXPECT_THROW(ins.set("PR", 1).set("SNAME", std::string(41, 'x')).execute(tx), db::ConversionError);
}

// Statements are cached by their exact text: 50 calls with the same text add one prepared
// statement.
TEST_F(DbTest, AStatementIsPreparedOncePerText) {
  const std::size_t before = att_->preparedCount();
  db::Transaction tx(*att_);
  // Keys 100 to 149 stay clear of the three fixture rows.
  for (int kp = 100; kp < 150; ++kp) att_->prepare("insert into EMP (KP) values (:KP)").set("KP", kp).execute(tx);
  EXPECT_EQ(att_->preparedCount(), before + 1);
  // The prepared statement outlives the commit.
  tx.commit();
  db::Transaction tx2(*att_);
  // The cached statement is reused in a new transaction after the commit and still changes one
  // row.
  EXPECT_EQ(att_->prepare("insert into EMP (KP) values (:KP)").set("KP", 150).execute(tx2), 1);
}

// An unknown table is reported by prepare itself, before anything is executed.
TEST_F(DbTest, UnknownTableAndMissingDatabaseAreRecognised) {
  try {
    db::Transaction tx(*att_);
    att_->prepare("select * from NO_SUCH_TABLE");
    FAIL();
  } catch (const db::Error& e) { EXPECT_TRUE(e.isUnknownTable()) << e.what(); }
  EXPECT_FALSE(att_->tableExists("NO_SUCH_TABLE"));
  // tableExists matches the lowercase name emp against the table EMP.
  EXPECT_TRUE(att_->tableExists("emp"));
  db::ConnectParams missing;
  missing.location = (dir_ / "missing.fdb").string();
  try {
    db::Attachment::open(missing);
    FAIL();
  } catch (const db::Error& e) { EXPECT_TRUE(e.isUnavailable()) << e.what(); }
}

// A connection that was never made is no lost one: the program was never told it is connected.
TEST_F(DbTest, AConnectionNeverMadeIsNotALostOne) {
  // A refused server connection and a missing local file both count as unavailable, and neither
  // counts as a lost connection.
  db::ConnectParams refused;
  refused.location = "localhost/1:/nowhere/t.fdb";  // nobody listens on port 1
  refused.user = "SYSDBA";
  refused.password = "none";
  db::ConnectParams missing;
  missing.location = (dir_ / "missing.fdb").string();
  for (const db::ConnectParams& p : {refused, missing}) {
    try {
      db::Attachment::open(p);
      ADD_FAILURE() << p.location;
    } catch (const db::Error& e) {
      EXPECT_TRUE(e.isUnavailable()) << e.what();
      EXPECT_FALSE(e.isConnectionLost()) << e.what();
    }
  }
}

// The dataset is keyed by KP; its rows are loaded into memory, filtered and located there, and
// post and remove write changes back to EMP by key.
TEST_F(DbTest, DatasetLocatesFiltersAndWritesBackByKey) {
  db::Dataset ds(*att_, "EMP", {"KP"});
  {
    db::Transaction tx(*att_);
    // The transaction ends right after open, yet the rows can still be read below because the
    // dataset keeps them.
    ds.open(tx, "select * from EMP where KP < :MAXKP order by KP", {{"MAXKP", 100}});
  }
  ASSERT_EQ(ds.size(), 3u);
  // KP 1 (PR 1, OKL 10000.5) passes; KP 3 has PR 1 but OKL 9000; KP 2 has PR 2.
  ds.setFilter("[PR]=1 AND [OKL]>9500");
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds.field("KP").toInt(), 1);
  // PR 2 matches KP 2 and KP 3 matches itself; SNAME is never 'x', so 2 rows.
  ds.setFilter("([PR]=2 OR [KP]=3) AND [SNAME]<>'x'");
  EXPECT_EQ(ds.size(), 2u);
  EXPECT_THROW(ds.setFilter("[NOPE]=1"), db::UsageError);
  // FD is 1, 2 and 3 March for KP 1 to 3; after 1 March and up to 3 March leaves KP 2 and 3.
  ds.setFilter("[FD]>'01.03.2024' AND [FD]<='03.03.2024'");  // dates by day, not as texts
  EXPECT_EQ(ds.size(), 2u);
  ds.setFilter("");
  ASSERT_TRUE(ds.locate("PR;SNAME", {1, "Сидорова А.Б."}));
  EXPECT_EQ(ds.field("KP").toInt(), 3);
  // A failed locate leaves the current row where it was.
  EXPECT_FALSE(ds.locate("PR;SNAME", {2, "Сидорова А.Б."}));
  EXPECT_EQ(ds.field("KP").toInt(), 3);

  db::Transaction tx(*att_);
  // The edit applies to the current row, KP 3, which the failed locate left in place.
  ds.edit();
  ds.setField("OKL", 9999.0);
  ds.post(tx);
  ds.append();
  ds.setField("KP", 4);
  ds.setField("SNAME", "Кузнецов");
  ds.post(tx);
  ASSERT_TRUE(ds.locate("KP", {2}));
  ds.remove(tx);
  // A post that the database refuses leaves the row in memory as it was.
  ASSERT_TRUE(ds.locate("KP", {1}));
  ds.edit();
  // KP 3 already exists, so the post fails; cancel then gives back the row's old values in memory.
  ds.setField("KP", 3);
  EXPECT_THROW(ds.post(tx), db::Error);
  ds.cancel();
  EXPECT_EQ(ds.field("KP").toInt(), 1);
  tx.commit();

  EXPECT_EQ(count("KP = 3 and OKL = 9999"), 1);
  EXPECT_EQ(count("KP = 4 and SNAME = 'Кузнецов'"), 1);
  EXPECT_EQ(count("KP = 2"), 0);
  // Three rows, plus KP 4, minus KP 2, gives three; the empty filter shows all of them.
  EXPECT_EQ(ds.size(), 3u);
}

// Plain paths, including ones starting with a drive letter, have no host. "host:path" gives a
// host, and "host/port:path" also gives a port.
TEST(DbLocation, FilePathsOpenEmbeddedAndServerFormsAreSplit) {
  struct Case {
    const char* location;
    const char* host;
    const char* port;
    const char* path;
  };
  const Case cases[] = {
      {"/home/u/data/payroll.fdb", "", "", "/home/u/data/payroll.fdb"},
      {"data/payroll.fdb", "", "", "data/payroll.fdb"},
      {"C:\\bas\\qzk_015.gdb", "", "", "C:\\bas\\qzk_015.gdb"},
      {"server:/srv/payroll.fdb", "server", "", "/srv/payroll.fdb"},
      {"10.0.0.5/3051:/srv/payroll.fdb", "10.0.0.5", "3051", "/srv/payroll.fdb"},
      {"server:C:\\bas\\qzk_015.gdb", "server", "", "C:\\bas\\qzk_015.gdb"},
  };
  for (const auto& c : cases) {
    const db::Location l = db::parseLocation(c.location);
    EXPECT_EQ(l.host, c.host) << c.location;
    EXPECT_EQ(l.port, c.port) << c.location;
    EXPECT_EQ(l.path, c.path) << c.location;
  }
}

}  // namespace
