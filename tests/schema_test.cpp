// The schema of the three databases and the demo enterprise, on real embedded databases.
#include "schema/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "db/database.h"
#include "staffing/archive_store.h"
#include "tests/support/test_databases.h"

namespace fs = std::filesystem;
using qztest::Content;
using qztest::TestDatabases;
using schema::DatabaseKind;

namespace {

// Runs the query in its own transaction and returns the first column of the first row as an
// integer. It returns -1 when no row comes back, so a count check fails whether it expects a value
// above zero or exactly zero.
int64_t scalar(db::Attachment& att, const std::string& sql) {
  db::Transaction tx(att);
  const auto row = att.prepare(sql).fetchOne(tx);
  return row ? row->at(0).toInt() : -1;
}

// Collects the first column of every row as text, in the order the query returns them. An empty
// result gives an empty vector.
std::vector<std::string> column(db::Attachment& att, const std::string& sql) {
  std::vector<std::string> values;
  db::Transaction tx(att);
  for (auto cur = att.prepare(sql).open(tx); cur.next();) values.push_back(cur[0].toText());
  return values;
}

// Firebird system tables store names in fixed-length CHAR columns padded with spaces. Stripping
// only trailing spaces lets those names compare equal to plain literals such as "OWNER".
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Columns of a table's primary key, in key order, joined by ';'.
std::string primaryKey(db::Attachment& att, const std::string& table) {
  // Reads the segments of the index behind the PRIMARY KEY constraint, ordered by segment
  // position, so column order counts. A key of (OWNER, PR) gives "OWNER;PR", and a table with no
  // primary key gives an empty string.
  db::Transaction tx(att);
  auto& st = att.prepare(
      "select s.rdb$field_name from rdb$relation_constraints c "
      "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
      "where c.rdb$relation_name = :T and c.rdb$constraint_type = 'PRIMARY KEY' "
      "order by s.rdb$field_position");
  st.set("T", table);
  std::string key;
  // The separator goes in only before the second and later names, so one column gives "KP" with no
  // leading ';'.
  for (auto cur = st.open(tx); cur.next();) key += (key.empty() ? "" : ";") + trimmed(cur[0].toText());
  return key;
}

// Name, type, length and nullability of every column in order.
std::vector<std::string> columnShapes(db::Attachment& att, const std::string& table) {
  // Each column is joined to its domain in rdb$fields to get the type code and character length; a
  // missing null flag counts as 0.
  db::Transaction tx(att);
  auto& st = att.prepare(
      "select rf.rdb$field_name, f.rdb$field_type, f.rdb$character_length, coalesce(rf.rdb$null_flag, 0) "
      "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
      "where rf.rdb$relation_name = :T order by rf.rdb$field_position");
  st.set("T", table);
  std::vector<std::string> shapes;
  for (auto cur = st.open(tx); cur.next();) {
    // Each entry is name, numeric type code, character length and null flag, separated by spaces.
    // Two tables therefore compare equal only when their column order, names, types, lengths and
    // nullability all match.
    shapes.push_back(trimmed(cur[0].toText()) + " " + cur[1].toText() + " " + cur[2].toText() + " " + cur[3].toText());
  }
  return shapes;
}

// A checksum of a table's rows in key order (FNV-1a over the values as text).
uint64_t checksum(db::Attachment& att, const std::string& selectOrdered) {
  // The 64-bit FNV-1a offset basis; each byte is XORed in and then multiplied by the 64-bit FNV
  // prime, with wraparound on overflow.
  uint64_t h = 1469598103934665603ull;
  db::Transaction tx(att);
  // The rows are hashed in the order the query returns them, so the caller must pass an ordered
  // select for the result to be repeatable.
  for (auto cur = att.prepare(selectOrdered).open(tx); cur.next();) {
    for (const auto& v : cur.row()) {
      // The '|' after each value keeps the boundaries between values in the hash, so the row
      // ("ab","c") hashes differently from ("a","bc").
      for (unsigned char c : v.toText() + "|") h = (h ^ c) * 1099511628211ull;
    }
  }
  return h;
}

// Pairs a database with the table names expected to exist in it.
struct TablesOf {
  DatabaseKind kind;
  std::vector<const char*> tables;
};

// Checks that a fresh set of databases has each listed table in its database, that the archive
// table is absent, and that both generators exist.
TEST(Schema, CreatesEveryTableAndGeneratorTheModuleUses) {
  const std::vector<TablesOf> expected = {
      {DatabaseKind::Payroll,
       {"OTZHTR",   "OTZHTRUN", "OTZKPHT",   "OTZNAD",  "OTZKPN",   "OTZNKP", "ZPKOMU",  "OTZHTNP",
        "OTZYYNRM", "OTZRUC",   "OTZRUC2",   "OTZISH",  "OTZCOM",   "ZPCOT",  "ZPKOP",   "ZPKD",
        "OTZDIAP",  "OTZTAB",   "ZPKAT",     "OTZUT",   "OTZRR",    "OTZVD",  "OTZVDI",  "OTZFIN",
        "OTZZU",    "OTZTS",    "OTZMSTN",   "OTZPRDL", "ZPKNUS",   "ZPKPV",  "OTZITRS", "ZPLS",
        "ZPLSDT",   "ZPLSPRO",  "ZPLSN",     "ZPKPR",   "ZPKPRP",   "ZPSTAG", "ZPINDOZ", "OTIZTRZI",
        "OTIZTRZU", "OTIZTRSS", "OTIZKDR",   "KDHTRO",  "KDSD",     "KDSDJS", "KDSDJZ",  "KDT2IIIDVG",
        "SPCONST",  "CONSTH",   "ZPCLIENTS", "SPUUK",   "VERBASQZ", "ZPPASP", "ZPPASP1", "ZPPASP2"}},
      {DatabaseKind::System, {"QZSESSIONS"}},
      {DatabaseKind::Personnel, {"KDRKPN", "KDRT2OB", "KDRT2DVG", "KDRHTR"}},
  };
  // One TestDatabases instance supplies the attachment for each database kind.
  TestDatabases dbs;
  for (const auto& [kind, tables] : expected) {
    auto& att = dbs.attachment(kind);
    for (const char* table : tables) EXPECT_TRUE(att.tableExists(table)) << table;
  }
  // The archive table is made by the archive transfer when it first runs.
  EXPECT_FALSE(dbs.payroll().tableExists("OTZHTRZ"));
  db::Transaction tx(dbs.payroll());
  // The statement is prepared once and rebound for each generator name. A count query always
  // returns a row, so dereferencing fetchOne's result here is sound.
  auto& generators = dbs.payroll().prepare("select count(*) from rdb$generators where rdb$generator_name = :G");
  for (const char* generator : {"UND_GEN", "UNSD_GEN"}) {
    EXPECT_EQ(generators.set("G", generator).fetchOne(tx)->at(0).toInt(), 1) << generator;
  }
}

// Each expected key lists its columns in key order, because primaryKey follows segment position.
TEST(Schema, DeclaresTheKeysTheScreensLocateBy) {
  const std::vector<std::tuple<DatabaseKind, const char*, const char*>> keys = {
      {DatabaseKind::Payroll, "OTZHTR", "OWNER;PR;NKD;NS;Z;FD"},
      {DatabaseKind::Payroll, "KDHTRO", "OWNER;KD;NKD;KP;DTO;KTD;UNSD;PPZ"},
      {DatabaseKind::Payroll, "OTZHTRUN", "KDHT"},
      {DatabaseKind::Payroll, "OTZKPHT", "KP;FD;OWNER;PR;NKD;NS;Z"},
      {DatabaseKind::Payroll, "OTZNAD", "OWNER;PR;NKD;NS;Z;FD;KOD;KNU"},
      {DatabaseKind::Payroll, "OTIZTRSS", "UND;OWNER;PR;NKD;NS;KP;KD"},
      {DatabaseKind::Payroll, "OTIZKDR", "FD;UND;OWNER;PR;NKD;NS;KP;KD"},
      {DatabaseKind::Payroll, "ZPINDOZ", "FD;KP"},
      {DatabaseKind::Payroll, "ZPLS", "KP;FD"},
      {DatabaseKind::Payroll, "ZPCLIENTS", "USR"},
      {DatabaseKind::Payroll, "OTZITRS", "NN;OPL;VD;PRI"},
      {DatabaseKind::System, "QZSESSIONS", "STDATE;STTIME;IP1;IP2;IP3;IP4;PORT"},
      {DatabaseKind::Personnel, "KDRKPN", "KP"},
      {DatabaseKind::Personnel, "KDRHTR", "KDHT"},
  };
  TestDatabases dbs;
  // The table name is streamed into the failure message so a mismatch shows which table it came
  // from.
  for (const auto& [kind, table, key] : keys) EXPECT_EQ(primaryKey(dbs.attachment(kind), table), key) << table;
}

// Builds the archive table, then checks that it mirrors the staffing table column for column and
// carries the same primary key.
TEST(Schema, ArchiveTableHasTheColumnsAndKeyOfTheStaffingTable) {
  TestDatabases dbs;
  auto& att = dbs.payroll();
  qz::staffing::ensureArchiveTable(att);
  // The second call must succeed on an existing table rather than fail trying to create it again.
  ASSERT_NO_THROW(qz::staffing::ensureArchiveTable(att));  // present now: left alone
  const auto archive = columnShapes(att, "OTZHTRZ");
  // Comparing the shapes also catches renamed, reordered, retyped or nullability-changed columns.
  // The fixed count of 39 further ties both tables to a known width.
  EXPECT_EQ(archive, columnShapes(att, "OTZHTR"));
  EXPECT_EQ(archive.size(), 39u);
  EXPECT_EQ(primaryKey(att, "OTZHTRZ"), "OWNER;PR;NKD;NS;Z;FD");
}

// ---------------------------------------------------------------------------------------
// The demo enterprise.

class Demo : public ::testing::Test {
 protected:
  // The demo databases are built once for the whole suite and shared by every Demo test. A test
  // that changed data would therefore affect the tests after it.
  static void SetUpTestSuite() { dbs_ = new TestDatabases(Content::Demo); }
  static void TearDownTestSuite() {
    // Resetting to null after deletion leaves no dangling pointer between suites.
    delete dbs_;
    dbs_ = nullptr;
  }
  static db::Attachment& payroll() { return dbs_->payroll(); }
  static db::Attachment& personnel() { return dbs_->personnel(); }
  static TestDatabases* dbs_;
};
// Out-of-class definition of the static member that holds the shared databases.
TestDatabases* Demo::dbs_ = nullptr;

// Each listed table in both databases must hold at least one row after demo generation.
TEST_F(Demo, FillsTheTablesTheScreensRead) {
  for (const char* table :
       {"OTZKPN", "OTZNKP",  "OTZHTR",  "OTZHTRUN",  "OTZKPHT",  "OTZNAD",   "OTZYYNRM", "OTZRUC",  "OTZCOM",  "ZPCOT",
        "ZPKOP",  "ZPKD",    "OTZDIAP", "OTZTAB",    "ZPKAT",    "OTZUT",    "OTZRR",    "OTZVD",   "OTZVDI",  "OTZFIN",
        "OTZZU",  "OTZTS",   "OTZMSTN", "OTZPRDL",   "ZPKNUS",   "OTZITRS",  "ZPLS",     "ZPLSDT",  "ZPLSPRO", "ZPLSN",
        "ZPKPR",  "ZPSTAG",  "ZPINDOZ", "OTIZTRZI",  "OTIZTRZU", "OTIZTRSS", "OTIZKDR",  "KDHTRO",  "KDSD",    "KDSDJS",
        "KDSDJZ", "SPCONST", "CONSTH",  "ZPCLIENTS", "SPUUK",    "VERBASQZ", "ZPPASP",   "ZPPASP1", "ZPPASP2"}) {
    // A count of 0, or -1 from scalar, fails the check, and the table name appears in the message.
    EXPECT_GT(scalar(payroll(), std::string("select count(*) from ") + table), 0) << table;
  }
  for (const char* table : {"KDRKPN", "KDRT2OB", "KDRT2DVG", "KDRHTR"}) {
    EXPECT_GT(scalar(personnel(), std::string("select count(*) from ") + table), 0) << table;
  }
  // Staffing rows with ARH 0 or 98 and a positive KP are counted per distinct KP, and that count
  // must equal the configured employee total.
  const auto options = qztest::defaultDemoOptions();
  EXPECT_EQ(scalar(payroll(), "select count(distinct KP) from OTZHTR where ARH in (0, 98) and KP > 0"),
            options.employees);
}

// Each entry pairs a label with a query that counts rows whose reference has no target. Nodes with
// TN = 0 serve as departments and nodes with TN > 0 as employees.
TEST_F(Demo, RowsReferToRowsThatExist) {
  // The generator checks compare stored keys with the generators' current values (gen_id with step
  // 0 reads without advancing), so no row holds a key the generator could hand out again.
  const std::vector<std::pair<const char*, const char*>> orphans = {
      {"staffing rows of unknown departments",
       "select count(*) from OTZHTR h where not exists "
       "(select 1 from OTZKPN k where k.KP = h.OWNER and k.TN = 0)"},
      {"staffing rows of unknown employees",
       "select count(*) from OTZHTR h where h.KP > 0 and not exists "
       "(select 1 from OTZKPN k where k.KP = h.KP and k.TN > 0)"},
      {"staffing units not registered",
       "select count(*) from OTZHTR h where h.KDHT > 0 and not exists "
       "(select 1 from OTZHTRUN u where u.KDHT = h.KDHT)"},
      {"registered units without their row",
       "select count(*) from OTZHTRUN u where not exists (select 1 from OTZHTR h where h.OWNER = u.OWNER and "
       "h.PR = u.PR and h.NKD = u.NKD and h.NS = u.NS and h.Z = u.Z and h.FD = u.FD and h.KDHT = u.KDHT)"},
      {"employee links to missing versions",
       "select count(*) from OTZKPHT l where not exists (select 1 from OTZHTR h where h.OWNER = l.OWNER and "
       "h.PR = l.PR and h.NKD = l.NKD and h.NS = l.NS and h.Z = l.Z and h.FD = l.FD and h.KP = l.KP)"},
      {"nodes of the organisation tree under unknown parents",
       "select count(*) from OTZKPN k where k.OWNER > 0 and not exists "
       "(select 1 from OTZKPN p where p.KP = k.OWNER and p.TN = 0)"},
      {"arrangement rows of unknown departments",
       "select count(*) from KDHTRO h where not exists (select 1 from OTZKPN k where k.KP = h.OWNER and k.TN = 0)"},
      {"arrangement rows of unknown employees",
       "select count(*) from KDHTRO h where h.KP > 0 and not exists "
       "(select 1 from OTZKPN k where k.KP = h.KP and k.TN > 0)"},
      {"closing links to no row",
       "select count(*) from KDHTRO h where h.UNSDK is not null and not exists (select 1 from KDHTRO c where "
       "c.UNSD = h.UNSDK and c.KTD = h.KTDK and c.DTO = h.DTOK)"},
      {"positions without a header",
       "select count(*) from KDHTRO h where h.KP > 0 and not exists (select 1 from KDHTRO p where "
       "p.OWNER = h.OWNER and p.KD = h.KD and p.NKD = h.NKD and p.KP = 0)"},
      {"order lines of unknown orders",
       "select count(*) from KDSDJS s where not exists (select 1 from KDSDJZ z where z.UND = s.UND)"},
      {"order lines of no arrangement row",
       "select count(*) from KDSDJS s where not exists (select 1 from KDHTRO h where h.UNSD = s.UNSD)"},
      {"keys beyond their generators",
       "select count(*) from KDHTRO h where h.UNSD > (select gen_id(UNSD_GEN, 0) from rdb$database)"},
      {"orders beyond their generator",
       "select count(*) from KDSDJZ z where z.UND > (select gen_id(UND_GEN, 0) from rdb$database)"},
      {"document rows without settings",
       "select count(*) from OTIZTRSS s where not exists (select 1 from OTIZTRZU u where u.UND = s.UND)"},
      {"payroll accounts of unknown employees",
       "select count(*) from ZPLS z where not exists (select 1 from OTZKPN k where k.KP = z.KP and k.TN > 0)"},
      {"department of the user unknown",
       "select count(*) from ZPCLIENTS c where not exists (select 1 from OTZKPN k where k.KP = c.KP and k.TN = 0)"},
  };
  // Every orphan count must be 0, and the label names the broken relation in the failure message.
  for (const auto& [what, sql] : orphans) EXPECT_EQ(scalar(payroll(), sql), 0) << what;
}

// Links payroll employees to personnel records through a byte-swapped code, and personnel staffing
// units to the payroll unit register.
TEST_F(Demo, PersonnelRecordsMatchThePayrollCodesAndStaffingUnits) {
  // Persons are looked up by the payroll code with its two bytes exchanged.
  std::set<int64_t> idkbu;
  // Collects every IDKBU as an integer so the swapped payroll codes can be looked up.
  for (const auto& v : column(personnel(), "select IDKBU from KDRKPN")) idkbu.insert(std::stoll(v));
  // Only active rows (ARH = 0) with an employee code are checked; an empty list would make the
  // loop pass vacuously, so it is asserted non-empty.
  const auto employees = column(payroll(), "select distinct KP from OTZHTR where ARH = 0 and KP > 0");
  ASSERT_FALSE(employees.empty());
  for (const auto& text : employees) {
    const int kp = std::stoi(text);
    // The low byte moves up and the high byte moves down. KP 258 (0x0102) becomes 0x0201, which is
    // 513.
    EXPECT_TRUE(idkbu.count(((kp & 0xFF) << 8) | (kp >> 8))) << "no person for KP " << kp;
  }
  // The person count must equal the number of employee nodes, so there are no extra persons beyond
  // those linked.
  EXPECT_EQ(static_cast<int64_t>(idkbu.size()), scalar(payroll(), "select count(*) from OTZKPN where TN > 0"));

  std::set<std::string> units;
  // The KDHT values are kept as text because both sides are read as text and compared directly.
  for (const auto& v : column(payroll(), "select KDHT from OTZHTRUN")) units.insert(v);
  // Each personnel staffing unit must be registered in the payroll unit table.
  for (const auto& kdht : column(personnel(), "select KDHT from KDRHTR")) EXPECT_TRUE(units.count(kdht)) << kdht;
  // Every KDRT2DVG row must point at a KDRHTR unit that exists.
  EXPECT_EQ(scalar(personnel(),
                   "select count(*) from KDRT2DVG d where not exists "
                   "(select 1 from KDRHTR h where h.KDHT = d.KDHT)"),
            0);
}

// Each insert copies the key columns of the first existing row, so it reuses a key already
// present.
TEST_F(Demo, KeysAreEnforced) {
  // Copying an existing key must be refused by the primary key.
  const std::vector<std::pair<DatabaseKind, std::string>> duplicates = {
      {DatabaseKind::Payroll,
       "insert into OTZHTR (OWNER, PR, NKD, NS, Z, FD) select first 1 OWNER, PR, NKD, NS, Z, FD from OTZHTR"},
      {DatabaseKind::Payroll, "insert into OTZHTRUN (KDHT) select first 1 KDHT from OTZHTRUN"},
      {DatabaseKind::Payroll,
       "insert into KDHTRO (OWNER, KD, NKD, KP, DTO, KTD, UNSD, PPZ) "
       "select first 1 OWNER, KD, NKD, KP, DTO, KTD, UNSD, PPZ from KDHTRO"},
      {DatabaseKind::Payroll,
       "insert into OTZKPHT (KP, OWNER, PR, NKD, NS, Z, FD) select first 1 KP, OWNER, PR, NKD, NS, Z, FD from OTZKPHT"},
      {DatabaseKind::Payroll, "insert into ZPLS (KP, FD) select first 1 KP, FD from ZPLS"},
      {DatabaseKind::Personnel, "insert into KDRKPN (KP) select first 1 KP from KDRKPN"},
  };
  // Each statement runs in its own transaction on the attachment of its database kind.
  for (const auto& [kind, sql] : duplicates) {
    auto& att = dbs_->attachment(kind);
    db::Transaction tx(att);
    // The database must reject the duplicate with db::Error; a statement that succeeds fails the
    // test.
    EXPECT_THROW(att.prepare(sql).execute(tx), db::Error) << sql;
  }
}

// Checks that the demo data leaves at least one position eligible for the archive transfer.
TEST_F(Demo, HoldsPositionsForTheArchiveTransfer) {
  // The candidates of the archive transfer with the cut-off two years before the actuality date.
  db::Transaction tx(payroll());
  // The row with UU = 3 holds the actuality date, which PassportAndContextQueriesFindTheirRows
  // checks equals the demo reference date.
  const auto actual = payroll().prepare("select DT from SPUUK where UU = 3").fetchOne(tx);
  ASSERT_TRUE(actual);
  int y, m, d;
  actual->at(0).toDate().toYmd(y, m, d);
  // A candidate is a version row with NS = 0, a nonzero ARH and no staffing unit. Its position's
  // latest dates for NS != 0 and for NS = 0 must both lie before the cutoff, and no row of the
  // position may have ARH = 0.
  auto& candidates = payroll().prepare(
      "select count(*) from otzhtr ht where   ht.ns=0 and ht.arh<>0 and (ht.kdht=0 or ht.kdht is null) and "
      "(select distinct max(ht1.fd) from otzhtr ht1 where  ht1.owner=ht.owner and ht1.pr=ht.pr and "
      "ht1.nkd=ht.nkd and ht1.ns<>0 )<:PFD and (select distinct max(ht2.fd) from otzhtr ht2 where  "
      "ht2.owner=ht.owner and ht2.pr=ht.pr and ht2.nkd=ht.nkd and ht2.ns=0 )<:PFD1 and 0=(select count(ht3.arh) "
      "from otzhtr ht3 where  ht3.owner=ht.owner and ht3.pr=ht.pr and ht3.nkd=ht.nkd and ht3.arh=0 )");
  // The cutoff is January 1 of the year two years before the actuality date. An actuality date of
  // 2031-05-01 gives 2029-01-01.
  const auto cutoff = db::Date::fromYmd(y - 2, 1, 1);
  candidates.set("PFD", cutoff).set("PFD1", cutoff);
  EXPECT_GE(candidates.fetchOne(tx)->at(0).toInt(), 1);
}

// Each listed movement kind must appear in the arrangement rows, and no employee may have two open
// records in the 20..99 range.
TEST_F(Demo, ArrangementUsesEveryMovementWithARule) {
  // KTD values come back as text, so the expected kinds are written as strings.
  const auto kinds = column(payroll(), "select distinct KTD from KDHTRO");
  const std::set<std::string> present(kinds.begin(), kinds.end());
  for (const char* ktd : {"1", "11", "21", "26", "101", "111", "121", "312"}) {
    EXPECT_TRUE(present.count(ktd)) << "KTD " << ktd;
  }
  // Every employee has at most one open record of the range 20..99.
  EXPECT_EQ(scalar(payroll(),
                   "select count(*) from (select KP from KDHTRO where KP > 0 and KTD between 20 and 99 "
                   "and UNSDK is null group by KP having count(*) > 1)"),
            0);
}

TEST_F(Demo, PassportAndContextQueriesFindTheirRows) {
  // The context refresh and the passport read single rows by fixed keys.
  db::Transaction tx(payroll());
  // Left joins keep the passport row even when a referenced person is missing, so a missing person
  // shows up as a null name rather than as no row.
  const auto passport = payroll()
                            .prepare(
                                "select kpnbuh.SNAME, kpnkas.SNAME, kpnzamd.SNAME from ZPPASP pasp "
                                "left join ZPPASP1 pasp1 on pasp1.P=pasp.P left join ZPPASP2 pasp2 on "
                                "pasp2.P=pasp.P left join OTZKPN kpnbuh on kpnbuh.KP=pasp.BUH left join OTZKPN "
                                "kpnkas on kpnkas.KP=pasp1.KASSIR left join OTZKPN kpnzamd on "
                                "kpnzamd.KP=pasp1.ZAMDIR where pasp.P=1")
                            .fetchOne(tx);
  ASSERT_TRUE(passport);
  // The bookkeeper, cashier and deputy director names must all be present.
  for (const auto& name : *passport) EXPECT_FALSE(name.isNull());
  // The version row with IDQZX = 0 must exist; only its presence is checked.
  EXPECT_TRUE(payroll().prepare("select IDCLIENT from VERBASQZ vsm where vsm.IDQZX=0").fetchOne(tx));
  for (const char* key : {"OTZKDRS", "ZPOTZKDR"}) {
    const auto c =
        payroll().prepare("select consth.c_d from consth where consth.c_key=:c_key").set("c_key", key).fetchOne(tx);
    ASSERT_TRUE(c) << key;
    // Each constant's value must convert to an integer without throwing.
    EXPECT_NO_THROW(c->at(0).toInt()) << key;
  }
  const auto user =
      payroll().prepare("select DT, KP from ZPCLIENTS where USR=:USR").set("USR", "TESTUSER").fetchOne(tx);
  ASSERT_TRUE(user);
  // The test user's date and the actuality date both equal the demo reference date.
  EXPECT_EQ(user->at(0).toDate(), qztest::defaultDemoOptions().referenceDate);
  EXPECT_EQ(payroll().prepare("select DT from SPUUK where UU = 3").fetchOne(tx)->at(0).toDate(),
            qztest::defaultDemoOptions().referenceDate);
}

// Checksums four ordered tables to show that the seed alone decides the generated content.
TEST(DemoGenerator, SameSeedGivesTheSameDataAndAnotherSeedOtherData) {
  const std::vector<std::pair<DatabaseKind, std::string>> tables = {
      {DatabaseKind::Payroll, "select * from OTZHTR order by OWNER, PR, NKD, NS, Z, FD"},
      {DatabaseKind::Payroll, "select * from OTZKPN order by KP"},
      {DatabaseKind::Payroll, "select * from KDHTRO order by OWNER, KD, NKD, KP, DTO, KTD, UNSD, PPZ"},
      {DatabaseKind::Personnel, "select * from KDRKPN order by KP"},
  };
  // Each call builds fresh databases, generates 80 employees from the given seed, and returns one
  // checksum per table, in the order the tables are listed.
  auto generated = [&](uint32_t seed) {
    TestDatabases dbs;
    schema::DemoOptions o;
    o.employees = 80;
    o.seed = seed;
    schema::generateDemo(dbs.payroll(), dbs.system(), dbs.personnel(), o);
    std::vector<uint64_t> sums;
    for (const auto& [kind, sql] : tables) sums.push_back(checksum(dbs.attachment(kind), sql));
    return sums;
  };
  const auto first = generated(7);
  // Repeating seed 7 must reproduce every checksum exactly.
  EXPECT_EQ(generated(7), first);
  const auto other = generated(8);
  // Seed 8 must change each table, not just some, and the failing query is reported.
  for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_NE(other[i], first[i]) << tables[i].second;
}

// Generates with a reference date of 2031-05-01 and checks that the dates follow it.
TEST(DemoGenerator, FollowsTheReferenceDate) {
  TestDatabases dbs;
  schema::DemoOptions o;
  o.employees = 30;
  o.referenceDate = db::Date::fromYmd(2031, 5, 1);
  schema::generateDemo(dbs.payroll(), dbs.system(), dbs.personnel(), o);
  db::Transaction tx(dbs.payroll());
  // The actuality date (UU = 3) is set to the reference date itself.
  EXPECT_EQ(dbs.payroll().prepare("select DT from SPUUK where UU = 3").fetchOne(tx)->at(0).toDate(), o.referenceDate);
  const auto months = dbs.payroll().prepare("select min(FD), max(FD) from ZPLS").fetchOne(tx);
  // Payroll account months start on January 1 of the reference year and end on the reference date,
  // so here they run from 2031-01-01 to 2031-05-01.
  EXPECT_EQ(months->at(0).toDate(), db::Date::fromYmd(2031, 1, 1));
  EXPECT_EQ(months->at(1).toDate(), o.referenceDate);
  // No staffing version may start after the reference date.
  EXPECT_LE(dbs.payroll().prepare("select max(FD) from OTZHTR").fetchOne(tx)->at(0).toDate(), o.referenceDate);
}

// ---------------------------------------------------------------------------------------
// Creating the demo databases on disk.

std::vector<std::string> filesIn(const fs::path& dir) {
  // Names are sorted so that comparisons with expected lists do not depend on directory iteration
  // order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A small employee count used by the on-disk creation tests.
schema::DemoOptions smallDemo() {
  schema::DemoOptions o;
  o.employees = 20;
  return o;
}

// Creates the databases in a folder that does not exist yet, then checks that a second call leaves
// the existing set alone.
TEST(InitDemoDatabases, CreatesTheFolderAndTheThreeDatabasesOnce) {
  qztest::TempDir tmp;
  const auto dir = tmp.path() / "data" / "demo";
  // The nested data/demo folder is created by initDemoDatabases, and the first call reports
  // Created.
  ASSERT_EQ(schema::initDemoDatabases(dir.string(), smallDemo()), schema::InitResult::Created);
  // Exactly the three database files remain; no temporary files are left behind.
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"payroll.fdb", "personnel.fdb", "system.fdb"}));
  {
    db::ConnectParams p;
    // databasePath gives the file location of the payroll database inside the folder.
    p.location = schema::databasePath(dir.string(), DatabaseKind::Payroll);
    auto att = db::Attachment::open(p);
    EXPECT_GT(scalar(*att, "select count(*) from OTZHTR"), 0);
  }
  const auto size = fs::file_size(dir / "payroll.fdb");
  // The second call reports AlreadyExists, and the unchanged file size shows the payroll database
  // was not rewritten.
  EXPECT_EQ(schema::initDemoDatabases(dir.string(), smallDemo()), schema::InitResult::AlreadyExists);
  EXPECT_EQ(fs::file_size(dir / "payroll.fdb"), size);
}

// Repeats the failure once for each database, so each one is blocked in turn.
TEST(InitDemoDatabases, LeavesNothingWhenADatabaseCannotBeCreated) {
  // A folder in the way of one temporary file makes that database fail after the ones before it.
  for (const char* blocked : {"payroll.fdb.part", "system.fdb.part", "personnel.fdb.part"}) {
    qztest::TempDir tmp;
    // A non-empty directory sits where that database's temporary file would be written.
    fs::create_directories(tmp.path() / blocked / "inside");
    EXPECT_ANY_THROW(schema::initDemoDatabases(tmp.path().string(), smallDemo())) << blocked;
    // Only the blocking directory may remain. Databases finished before the failure, and any
    // temporary files, must be gone.
    EXPECT_EQ(filesIn(tmp.path()), std::vector<std::string>{blocked}) << blocked;
  }
}

// A lone file named like one of the databases must stop creation rather than be completed or
// overwritten.
TEST(InitDemoDatabases, RefusesToCompleteAPartialSetAndNamesWhatIsThere) {
  qztest::TempDir tmp;
  std::ofstream(tmp.path() / "system.fdb") << "not a database";
  try {
    schema::initDemoDatabases(tmp.path().string(), smallDemo());
    // Reached only if no exception was thrown.
    FAIL() << "a partial set was accepted";
  } catch (const std::runtime_error& e) {
    // The error message must name the file that is already there.
    EXPECT_NE(std::string(e.what()).find("system.fdb"), std::string::npos) << e.what();
  }
  // The stray file survives untouched, and no other database files appear.
  EXPECT_EQ(filesIn(tmp.path()), std::vector<std::string>{"system.fdb"});
}

// An employee count of 0 and one above kMaxDemoEmployees are both rejected.
TEST(InitDemoDatabases, RejectsAnEmployeeCountOutsideTheCodeRange) {
  for (int employees : {0, schema::kMaxDemoEmployees + 1}) {
    qztest::TempDir tmp;
    schema::DemoOptions o;
    o.employees = employees;
    // invalid_argument must be thrown before anything is written, so the folder stays empty.
    EXPECT_THROW(schema::initDemoDatabases(tmp.path().string(), o), std::invalid_argument) << employees;
    EXPECT_TRUE(filesIn(tmp.path()).empty());
  }
}

// ---------------------------------------------------------------------------------------
// Indexes behind the queries that look rows up by key.

TEST(Schema, KeyedQueriesUseIndexes) {
  // Pairs a keyed query with the index its plan must use.
  struct Case {
    DatabaseKind kind;
    const char* sql;
    const char* index;
  };
  const std::vector<Case> cases = {
      // The arrangement's state of a position at a date, and max(DTO) over a position.
      {DatabaseKind::Payroll,
       "select h.* from kdhtro h where h.owner=:POWNER and h.kd=:PKD and h.nkd=:PNKD and h.dto=(select max(h1.dto) "
       "from kdhtro h1 where h1.owner=h.owner and h1.kd=h.kd and h1.nkd=h.nkd and h1.dto<=:PDTO)",
       "KDHTRO_POS_DTO"},
      {DatabaseKind::Payroll, "select max(DTO) from kdhtro where OWNER=:POWN and KD=:PKD  and NKD=:PNKD and DTO<:PDTO ",
       "KDHTRO_POS_DTO_DESC"},
      {DatabaseKind::Payroll,
       "select h.* from kdhtro h where h.dto=(select max(htr1.dto) from KDHTRO htr1 where htr1.dto<=:PDTO and "
       "htr1.kp=h.kp) and  h.kp=:PKP and h.kp>0 order by h.kp,h.dto,h.ktd,h.unsd",
       "KDHTRO_KP_DTO"},
      {DatabaseKind::Payroll, "select k.* from OTZHTR k where k.owner=:POWNER", "PK_OTZHTR"},
      {DatabaseKind::Payroll, "select k.* from OTZHTR k where k.KP=:PKP", "OTZHTR_KP"},
      {DatabaseKind::Payroll, "select * from otzkpn where OWNER=:POW and tn>0", "OTZKPN_OWNER"},
      {DatabaseKind::Payroll, "select * from OTZKPHT where KP=:KP", "PK_OTZKPHT"},
      {DatabaseKind::Payroll, "select * from OTZNAD where OWNER=:O and PR=:P and NKD=:N and NS=:S and Z=:Z and FD=:F",
       "PK_OTZNAD"},
      {DatabaseKind::Payroll, "select max(KDHT) from OTZHTRUN", "OTZHTRUN_KDHT_DESC"},
      {DatabaseKind::Personnel, "select KP,IDKBU,UNSD from KDRKPN WHERE IDKBU=:ID", "KDRKPN_IDKBU"},
  };
  TestDatabases dbs;
  for (const auto& c : cases) {
    // statementPlan returns the plan text. It must name the expected index and contain no NATURAL,
    // which in a Firebird plan marks a full table scan.
    const auto plan = qztest::statementPlan(dbs.attachment(c.kind), c.sql);
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.sql << "\n" << plan;
    EXPECT_EQ(plan.find("NATURAL"), std::string::npos) << c.sql << "\n" << plan;
  }
}

}  // namespace
