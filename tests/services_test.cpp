// Shared services of the host context: refresh and passport, key generators, system
// constants, the department scope and document locks, on fresh embedded databases.
#include <gtest/gtest.h>

#include <QDate>
#include <algorithm>
#include <regex>
#include <set>

#include "common/compark.h"
#include "common/handle_registry.h"
#include "common/screen_context.h"
#include "data/tdm.h"
#include "messages/messages.h"
#include "support/org_rows.h"
#include "support/test_databases.h"
#include "text/win1251.h"

using qztest::Content;
using qztest::TestDatabases;

namespace {

// One host context: a block with its registry and a data module on its own attachment.
struct Context {
  // A null database leaves the data module unattached, so a test built this way fails on any
  // database use. The block holds the registry pointer and two registry handles: one for the data
  // module and one for the user name text.
  explicit Context(TestDatabases* dbs, const std::string& user = "TESTUSER") {
    if (dbs) dm.ADOConnection.attach(db::Attachment::open(dbs->params(schema::DatabaseKind::Payroll)));
    block.registry = &registry;
    block.dm = registry.addDataModule(&dm);
    block.userName = registry.addText(user);
  }
  // The members are declared in this order, so the registry and data module exist before the
  // constructor body stores their handles in the block.
  qz::HandleRegistry registry;
  qz::Tdm dm;
  qz::compark block{};
};

using qztest::exec;

// Runs one statement in a transaction of its own and commits it. A Context built afterwards
// therefore sees the dropped table or sequence.
void ddl(db::Attachment& att, const std::string& sql) {
  db::Transaction tx(att);
  att.executeImmediate(tx, sql);
  tx.commit();
}

// Returns the first column of the first row, or a null Value when the query yields no row. It
// reads in a transaction of its own, apart from any the test holds open.
db::Value scalar(db::Attachment& att, const std::string& sql, const db::Statement::Params& params = {}) {
  db::Transaction tx(att);
  auto row = att.prepare(sql).setAll(params).fetchOne(tx);
  return row ? row->at(0) : db::Value();
}

// Gives the day count that the block's date fields hold, so a calendar date can be compared with
// them directly.
double ymd(int y, int m, int d) {
  return db::Date::fromYmd(y, m, d).days;
}

// Copies the three date words (day, month, year, as the tests order them) into a vector so
// EXPECT_EQ can compare and print them.
std::vector<uint16_t> words(const uint16_t (&parts)[3]) {
  return {parts[0], parts[1], parts[2]};
}

// ---------------------------------------------------------------------------------- ref_comp

TEST(RefComp, CreatesAMissingClientsTableAndKeepsTodayAndTheDepartment) {
  TestDatabases dbs(Content::Schema);
  // With the clients table gone, ref_comp has to create it and still finish without any message.
  ddl(dbs.payroll(), "drop table ZPCLIENTS");
  Context c(&dbs);
  c.block.deptCode = 77;
  // This placeholder date must be replaced by today, which shows the refresh sets the date even
  // with no user row.
  c.block.workDate = 1;

  // Captures messages in the log instead of showing them, so the test can check that none
  // appeared.
  qz::messages::ScriptedScope scripted;
  c.block.ref_comp();

  const QDate now = QDate::currentDate();
  EXPECT_EQ(c.block.workDate, ymd(now.year(), now.month(), now.day()));
  EXPECT_EQ(c.block.periodToDate, c.block.workDate);
  EXPECT_EQ(c.block.periodFromDate, ymd(now.year(), now.month(), 1));
  const std::vector<uint16_t> today{uint16_t(now.day()), uint16_t(now.month()), uint16_t(now.year())};
  EXPECT_EQ(words(c.block.workDateParts), today);
  EXPECT_EQ(words(c.block.periodTo), today);
  EXPECT_EQ(words(c.block.periodFrom), (std::vector<uint16_t>{1, today[1], today[2]}));
  // No user row exists in the new table, so the department code set before the call survives.
  EXPECT_EQ(c.block.deptCode, 77);
  EXPECT_EQ(c.block.htrMode, 2);
  EXPECT_EQ(c.block.otzKdrMode, -1);  // no CONSTH row
  EXPECT_TRUE(qz::messages::log().empty());

  // The new table has its key and serves the scope of the user.
  EXPECT_TRUE(dbs.payroll().tableExists("ZPCLIENTS"));
  exec(dbs.payroll(), "insert into ZPCLIENTS (USR, KPSEW) values ('TESTUSER', '4;9;')");
  // A second row for the same USR is refused, so the created table keys on USR.
  EXPECT_THROW(exec(dbs.payroll(), "insert into ZPCLIENTS (USR) values ('TESTUSER')"), db::Error);
  c.block.LoadKpSewFromZPClients();
  // '4;9;' loads as {2, 4, 9}: the first element is the count of codes, then the codes follow in
  // order.
  EXPECT_EQ(c.block.GetCopyKpSew(), (std::vector<int32_t>{2, 4, 9}));
}

TEST(RefComp, TakesTheDatesAndDepartmentOfTheUsersRow) {
  TestDatabases dbs(Content::Demo);
  const std::string name = "Участок сборки редукторов и коробок пере";  // 40 characters
  // Each Cyrillic letter is one byte in Windows-1251, so these 40 characters fill deptName exactly
  // up to its terminator.
  ASSERT_EQ(text::win1251Length(name), 40u);
  qztest::addDepartment(dbs.payroll(), 60001, 1, name);
  exec(dbs.payroll(), "update ZPCLIENTS set DT = :DT, DT1 = :DT1, DT2 = :DT2, KP = 60001 where USR = 'TESTUSER'",
       {{"DT", db::Date::fromYmd(2026, 3, 15)},
        {"DT1", db::Date::fromYmd(2026, 3, 1)},
        {"DT2", db::Date::fromYmd(2026, 3, 31)}});
  Context c(&dbs);
  // The 'x' filler would show through if the name were copied short or left unterminated.
  std::fill(std::begin(c.block.deptName), std::end(c.block.deptName), 'x');
  // The refresh is expected to reset this to zero from the user's department row.
  c.block.deptTN = 5;

  c.block.ref_comp();

  EXPECT_EQ(c.block.workDate, ymd(2026, 3, 15));
  EXPECT_EQ(c.block.periodFromDate, ymd(2026, 3, 1));
  EXPECT_EQ(c.block.periodToDate, ymd(2026, 3, 31));
  EXPECT_EQ(words(c.block.workDateParts), (std::vector<uint16_t>{15, 3, 2026}));
  EXPECT_EQ(words(c.block.periodFrom), (std::vector<uint16_t>{1, 3, 2026}));
  EXPECT_EQ(words(c.block.periodTo), (std::vector<uint16_t>{31, 3, 2026}));
  EXPECT_EQ(c.block.deptCode, 60001);
  EXPECT_EQ(c.block.deptTN, 0);
  // deptName holds Windows-1251 bytes, not UTF-8, so it is compared with the converted name.
  EXPECT_EQ(std::string(c.block.deptName, 40), text::utf8ToWin1251(name));
  EXPECT_EQ(c.block.deptName[40], '\0');
  // The account dates, the client kind, the constant and the passport of the demo.
  EXPECT_EQ(c.block.actualDate, ymd(2026, 12, 1));
  EXPECT_EQ(c.block.spuukDate1, ymd(2026, 1, 1));
  EXPECT_EQ(c.block.spuukDate2, ymd(2026, 11, 30));
  EXPECT_EQ(c.block.clientId, 1);
  EXPECT_EQ(c.block.clientKpv, 1);
  EXPECT_EQ(c.block.otzKdrMode, 1);
  // The refresh also fills the passport; the INN matches what ini_ZPPASP reads from the demo.
  EXPECT_EQ(c.registry.text(c.block.INN), "6623012345");
}

TEST(RefComp, ALoginLongerThanTheClientsKeyFindsNoRowAndKeepsToday) {
  TestDatabases dbs(Content::Demo);
  // This login is longer than the clients key, so the lookup by user finds no row.
  Context c(&dbs, "a.very.long.login.name.of.21");
  c.block.deptCode = 77;

  c.block.ref_comp();

  EXPECT_EQ(c.block.deptCode, 77);
  EXPECT_EQ(words(c.block.periodFrom)[0], 1);
  // The constant was read, so a missing client row does not cut the refresh short.
  EXPECT_EQ(c.block.otzKdrMode, 1);  // the refresh went on past the client row
}

TEST(RefComp, ReadsTheZpotzkdrConstantAsAnIntegerOrMinusOne) {
  TestDatabases dbs(Content::Schema);
  Context c(&dbs);
  const struct {
    const char* value;  // null: no row
    int expected;
  } cases[] = {{"0", 0}, {"12", 12}, {"abc", -1}, {"1a", -1}, {"", -1}, {nullptr, -1}};
  for (const auto& k : cases) {
    // Each case starts from an empty CONSTH, so at most one ZPOTZKDR row exists when ref_comp
    // reads it.
    exec(dbs.payroll(), "delete from CONSTH");
    if (k.value) exec(dbs.payroll(), "insert into CONSTH (C_KEY, C_D) values ('ZPOTZKDR', :V)", {{"V", k.value}});
    // Setting 99 first means a case passes only if ref_comp writes the field on every call.
    c.block.otzKdrMode = 99;
    c.block.ref_comp();
    EXPECT_EQ(c.block.otzKdrMode, k.expected) << (k.value ? k.value : "no row");
  }
}

// -------------------------------------------------------------------------------- ini_ZPPASP

TEST(IniZppasp, FillsThePassportFromTheDemo) {
  TestDatabases dbs(Content::Demo);
  Context c(&dbs);
  // Both fields start non-zero to show that ini_ZPPASP overwrites them with the demo's zeros.
  c.block.flag1404 = 7;
  c.block.USN = 5;

  // Zero is the success result; the failure test expects a non-zero one.
  EXPECT_EQ(c.block.ini_ZPPASP(), 0);

  // Passport text fields hold registry handles; this resolves one to its text.
  const auto t = [&](uint32_t h) { return c.registry.text(h); };
  EXPECT_EQ(t(c.block.INN), "6623012345");
  EXPECT_EQ(c.block.GNI, 6623);
  EXPECT_EQ(c.block.NASH, 1);
  EXPECT_EQ(t(c.block.OGRN), "1026601234567");
  EXPECT_EQ(t(c.block.OKWED), "28.41");
  EXPECT_EQ(t(c.block.KPP), "662301001");
  EXPECT_EQ(t(c.block.RGPF), "075-012-003456");
  EXPECT_EQ(t(c.block.OKTMO), "65701000001");
  EXPECT_EQ(c.block.RASH, 1);
  EXPECT_EQ(c.block.BSKS, 20);
  EXPECT_EQ(c.block.BSKSS, 1);
  EXPECT_EQ(c.block.BSKK, 70);
  EXPECT_EQ(c.block.KBU, 1);
  EXPECT_EQ(c.block.NDFLFB, 13.0);
  EXPECT_EQ(c.block.TRAVM, 0.2);
  EXPECT_EQ(c.block.USN, 0);
  EXPECT_EQ(c.block.flag1404, 0);
  EXPECT_NE(t(c.block.N), "");
  // The names of the chief accountant, cashier and deputy come from their tree rows.
  const auto name = [&](int kp, const char* column) {
    // Only fixed column names are spliced into the statement; the code is bound as a parameter.
    return scalar(dbs.payroll(), std::string("select ") + column + " from OTZKPN where KP = :KP", {{"KP", kp}})
        .toText();
  };
  // An ASSERT here stops the name lookups from running against KP 0.
  ASSERT_NE(c.block.BUH, 0);
  EXPECT_EQ(t(c.block.BUHSNAME), name(c.block.BUH, "SNAME"));
  EXPECT_EQ(t(c.block.KASFNAME), name(c.block.KASSIR, "FNAME"));
  EXPECT_EQ(t(c.block.ZAMDSNAME), name(c.block.ZAMDIR, "SNAME"));
  EXPECT_NE(t(c.block.BUHSNAME), "");
}

TEST(IniZppasp, ShowsADatabaseErrorAndLeavesThePassportEmpty) {
  TestDatabases dbs(Content::Schema);
  // Without ZPPASP2 the passport read fails inside ini_ZPPASP.
  ddl(dbs.payroll(), "drop table ZPPASP2");
  Context c(&dbs);
  c.block.GNI = 5;
  c.block.NDFLFB = 1.5;
  c.block.INN = c.registry.addText("old");
  c.block.flag1404 = 3;

  qz::messages::ScriptedScope scripted;
  EXPECT_NE(c.block.ini_ZPPASP(), 0);

  ASSERT_EQ(qz::messages::log().size(), 1u);
  EXPECT_EQ(qz::messages::log()[0].caption, "Ошибка");
  // rfind at position 0 is a starts-with test: the message opens with the method's prefix, and the
  // database's own text follows it.
  EXPECT_EQ(qz::messages::log()[0].text.rfind("Исключение в методе ini_ZPPASP:\n", 0), 0u)
      << qz::messages::log()[0].text;
  EXPECT_NE(qz::messages::log()[0].text.find("ZPPASP2"), std::string::npos);
  // Every field set before the call is cleared, so a failed read leaves no old passport values
  // behind.
  EXPECT_EQ(c.block.GNI, 0);
  EXPECT_EQ(c.block.NDFLFB, 0.0);
  EXPECT_EQ(c.registry.text(c.block.INN), "");
  EXPECT_EQ(c.block.flag1404, 0);
}

// -------------------------------------------------------------------------------- GetGEN_ID

TEST(GetGenId, RefusesAnIndexWithoutAGeneratorAndOracleWithoutTouchingTheDatabase) {
  Context c(nullptr);  // an unconnected data module: any database use would throw
  // Returns the text of the runtime_error that GetGEN_ID throws, or "no error" if the call returns
  // normally.
  const auto message = [&](int index) {
    try {
      c.block.GetGEN_ID(index, 1, true);
    } catch (const std::runtime_error& e) { return std::string(e.what()); }
    return std::string("no error");
  };
  // Without the throw flag, an index with no generator gives a null Value instead of an error.
  EXPECT_TRUE(c.block.GetGEN_ID(2, 1, false).isNull());
  EXPECT_TRUE(c.block.GetGEN_ID(-1, 1, false).isNull());
  EXPECT_EQ(message(2), "GetGEN_ID :: Генератор для индекса=2 не описан");
  // In Oracle mode every index is refused. Index 0 passes the index check, so this error comes
  // from the Oracle check.
  c.block.oracleMode = 1;
  EXPECT_TRUE(c.block.GetUND_ID(false).isNull());
  EXPECT_EQ(message(0), "GetGEN_ID :: Нет генератора для ORACLE");
}

TEST(GetGenId, DrawsIncreasingKeysFromEachGenerator) {
  TestDatabases dbs(Content::Schema);
  Context c(&dbs);
  const int64_t a = c.block.GetUND_ID(true).toInt();
  const int64_t b = c.block.GetUND_ID(true).toInt();
  EXPECT_EQ(b, a + 1);
  const int64_t u = c.block.GetUNSD_ID(false).toInt();
  // Index 1 draws from the same generator as GetUNSD_ID and the second argument is the step. If u
  // is 100, this call yields 110.
  EXPECT_EQ(c.block.GetGEN_ID(1, 10, true).toInt(), u + 10);
  // Drawing from UNSD left UND untouched, so its next key is still b + 1.
  EXPECT_EQ(c.block.GetUND_ID(true).toInt(), b + 1);  // the generators are separate
}

TEST(GetGenId, AMissingGeneratorGivesNullOrTheRussianError) {
  TestDatabases dbs(Content::Schema);
  // Only UNSD_GEN is dropped; UND_GEN stays, which the last check relies on.
  ddl(dbs.payroll(), "drop sequence UNSD_GEN");
  Context c(&dbs);
  // A failed draw gives null without the throw flag and a message naming the generator with it.
  EXPECT_TRUE(c.block.GetUNSD_ID(false).isNull());
  try {
    c.block.GetUNSD_ID(true);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "GetGEN_ID :: Ошибка при получения значения генератора 'UNSD_GEN'");
  }
  EXPECT_FALSE(c.block.GetUND_ID(false).isNull());
}

// ------------------------------------------------------------------------ system constants

TEST(SystemConstants, MonopolAndDopUsrMonAreWrittenAndReadBack) {
  TestDatabases dbs(Content::Schema);
  // Two contexts with different users share one database, so each sees what the other wrote.
  Context ivanov(&dbs, "Иванова");
  Context petrov(&dbs, "PETROV");

  EXPECT_EQ(ivanov.block.GetMonopol(), "");
  ivanov.block.SetMonopol("Закрытие месяца");  // no row yet: inserted
  // GetMonopol reports the user who last called SetMonopol, not the text passed in. That text is
  // stored in NAME.
  EXPECT_EQ(ivanov.block.GetMonopol(), "Иванова");
  petrov.block.SetMonopol("Индексация");  // the row is updated
  EXPECT_EQ(ivanov.block.GetMonopol(), "PETROV");
  EXPECT_EQ(scalar(dbs.payroll(), "select NAME from SPCONST where IDCONST = 'MONOPOL'").toText(), "Индексация");

  EXPECT_EQ(ivanov.block.GetDopUsrMon(), "");
  ivanov.block.SetDopUsrMon("ПК-7");
  petrov.block.SetDopUsrMon("ПК-8");
  EXPECT_EQ(ivanov.block.GetDopUsrMon(), "ПК-8");
  // Each constant keeps a single row that later calls update, so two setters still leave two rows.
  EXPECT_EQ(scalar(dbs.payroll(), "select count(*) from SPCONST").toInt(), 2);
  // DOPUSRMON leaves CNST null, so the value read back comes from another column.
  EXPECT_TRUE(scalar(dbs.payroll(), "select CNST from SPCONST where IDCONST = 'DOPUSRMON'").isNull());
}

TEST(SystemConstants, SetMonopolCommitsOpenWorkFirstAndRollsBackItsOwnFailure) {
  TestDatabases dbs(Content::Schema);
  Context c(&dbs);
  qz::Connection& conn = c.dm.ADOConnection;
  qz::TransactionGuard open(conn);
  // This insert stays uncommitted in the connection's open transaction until SetMonopol runs.
  conn.attachment().prepare("insert into CONSTH (C_KEY, C_D) values ('OPEN', '1')").execute(open.tx());
  c.block.SetMonopol("Первый");
  EXPECT_FALSE(conn.inTransaction());
  // The count is read in a separate transaction, so the row being visible proves it was committed.
  EXPECT_EQ(scalar(dbs.payroll(), "select count(*) from CONSTH where C_KEY = 'OPEN'").toInt(), 1);

  // NAME holds 200 characters: a longer name fails and leaves the row as it was.
  EXPECT_ANY_THROW(c.block.SetMonopol(std::string(201, 'x')));
  // The failed update leaves no transaction open on the connection.
  EXPECT_FALSE(conn.inTransaction());
  EXPECT_EQ(scalar(dbs.payroll(), "select NAME from SPCONST where IDCONST = 'MONOPOL'").toText(), "Первый");
}

// ------------------------------------------------------------------------ department scope

TEST(DeptScope, HoldsReplacesAndTestsTheCodes) {
  Context c(nullptr);
  auto& b = c.block;
  EXPECT_EQ(b.KpSewCount(), 0);
  EXPECT_TRUE(b.GetCopyKpSew().empty());
  EXPECT_FALSE(b.KpInKpSew(0));

  const int32_t three[] = {3, 12, 15, 40};
  // Element 0 is the count, so this sets the three codes 12, 15 and 40.
  b.SetKpSew(three);
  // The count of registry entries with one scope array held; it is used to check that replacing
  // frees the old array.
  const std::size_t held = c.registry.size();
  EXPECT_EQ(b.KpSewCount(), 3);
  // The index counts codes from zero and skips the count element.
  EXPECT_EQ(b.KpSew(0), 12);
  EXPECT_EQ(b.KpSew(2), 40);
  EXPECT_TRUE(b.KpInKpSew(15));
  EXPECT_FALSE(b.KpInKpSew(3));  // the count is not a code
  EXPECT_EQ(b.GetCopyKpSew(), (std::vector<int32_t>{3, 12, 15, 40}));

  // Replacing frees the old array, also when the new scope is copied from it.
  b.SetKpSew(c.registry.intArray(b.kpsew)->data());
  // A single code becomes the one-code scope {1, 8}.
  b.SetKpSew(8);
  EXPECT_EQ(c.registry.size(), held);
  EXPECT_EQ(b.GetCopyKpSew(), (std::vector<int32_t>{1, 8}));

  const struct {
    int index;
    const char* message;
  } outside[] = {{1, "Выход за пределы диапазона в KpSew. Ind=2, KpSewCount=1"},
                 {-1, "Выход за пределы диапазона в KpSew. Ind=0, KpSewCount=1"}};
  for (const auto& k : outside) {
    try {
      b.KpSew(k.index);
      ADD_FAILURE() << "no error for " << k.index;
    } catch (const std::out_of_range& e) { EXPECT_STREQ(e.what(), k.message); }
  }

  // Zero clears the scope: the handle becomes 0, the condition is empty, and the registry drops
  // the array.
  b.SetKpSew(0);
  EXPECT_EQ(b.KpSewCount(), 0);
  EXPECT_EQ(b.kpsew, 0u);
  EXPECT_EQ(b.GetKpSewForWhere("k.KP"), "");
  EXPECT_EQ(c.registry.size(), held - 1);
  b.SetKpSew(5);
  // A null array clears the scope just as zero does.
  b.SetKpSew(nullptr);
  EXPECT_EQ(b.kpsew, 0u);
  EXPECT_THROW(b.KpSew(0), std::out_of_range);
}

TEST(DeptScope, LoadsTheUsersCodesFromZpclients) {
  TestDatabases dbs(Content::Schema);
  Context c(&dbs);
  const struct {
    const char* text;  // null: NULL column
    std::vector<int32_t> expected;
  } cases[] = {{"12;15", {1, 12}}, {"12;15;40;", {3, 12, 15, 40}}, {" 7 ;", {1, 7}}, {"", {}}, {"12", {}},
               {nullptr, {}}};
  exec(dbs.payroll(), "insert into ZPCLIENTS (USR) values ('TESTUSER')");
  for (const auto& k : cases) {
    // Setting 99 before each load makes a stale scope show if the load kept it.
    c.block.SetKpSew(99);
    exec(dbs.payroll(), "update ZPCLIENTS set KPSEW = :T", {{"T", k.text ? db::Value(k.text) : db::Value()}});
    c.block.LoadKpSewFromZPClients();
    EXPECT_EQ(c.block.GetCopyKpSew(), k.expected) << (k.text ? k.text : "NULL");
  }

  // A piece that is not a number reaches the caller; the old scope is gone, no half scope stays.
  exec(dbs.payroll(), "update ZPCLIENTS set KPSEW = '12;x;40;'");
  c.block.SetKpSew(99);
  // The bad piece throws ConversionError after the old scope has been cleared, so the count is
  // zero.
  EXPECT_THROW(c.block.LoadKpSewFromZPClients(), db::ConversionError);
  EXPECT_EQ(c.block.KpSewCount(), 0);

  exec(dbs.payroll(), "delete from ZPCLIENTS");
  c.block.SetKpSew(99);
  // With no row for the user, the load clears the scope.
  c.block.LoadKpSewFromZPClients();
  EXPECT_EQ(c.block.KpSewCount(), 0);
}

TEST(DeptScope, ConditionListsTheCodesInAllTwelvePlaces) {
  Context c(nullptr);
  const int32_t scope[] = {2, 3, 7};
  // Count 2 with codes 3 and 7; only the codes appear in the generated lists.
  c.block.SetKpSew(scope);
  const std::string sql = c.block.GetKpSewForWhere("k.KP");
  EXPECT_EQ(sql.rfind(" and ( select sew.kp      from otzkpn sew ", 0), 0u);
  EXPECT_NE(sql.find("where sew.kp=k.KP        and (sew.KP in (3,7)"), std::string::npos);
  std::size_t lists = 0;
  // Counts each " in (3,7)" occurrence; the condition repeats the list twelve times.
  for (std::size_t at = 0; (at = sql.find(" in (3,7)", at)) != std::string::npos; ++at) ++lists;
  EXPECT_EQ(lists, 12u);
  EXPECT_EQ(sql.find("ex.KP is null"), std::string::npos);
  EXPECT_TRUE(sql.ends_with("or sewow5.OWNER in (3,7))    ) is not NULL "));

  // A switch value of 1 adds the null tests on the ex joins, which drop excluded nodes.
  c.block.scopeSwitch = 1;
  EXPECT_TRUE(c.block.GetKpSewForWhere("k.KP").ends_with(
      "or sewow5.OWNER in (3,7)) and (ex.KP is null and ex1.KP is null and ex2.KP is null and "
      "ex3.KP is null and ex4.KP is null and ex5.KP is null)    ) is not NULL "));
}

TEST(DeptScope, ConditionAdmitsTheScopeAndSixLevelsBelowItInFirebird) {
  TestDatabases dbs(Content::Demo);
  // A chain 60001 > 60002 > ... > 60008 of its own beside the demo tree, and a second root 60100.
  for (int kp = 60001; kp <= 60008; ++kp)
    qztest::addOrgNode(dbs.payroll(),
                       {.kp = kp, .owner = kp == 60001 ? 0 : kp - 1, .tn = kp == 60008 ? 42 : 0, .sname = "Узел"});
  qztest::addDepartment(dbs.payroll(), 60100, 0, "Другой");
  qztest::addDepartment(dbs.payroll(), 60101, 60100, "Другой");
  // Listing 60004 in ZPKOMU is what the scopeSwitch 1 cases exclude.
  exec(dbs.payroll(), "insert into ZPKOMU (KP) values (60004)");
  Context c(&dbs);

  const auto admitted = [&](std::vector<int32_t> codes, int scopeSwitch) {
    // Prepends the count, as SetKpSew expects, before the scope is set.
    codes.insert(codes.begin(), static_cast<int32_t>(codes.size()));
    c.block.SetKpSew(codes.data());
    c.block.scopeSwitch = scopeSwitch;
    qz::Query& q = c.dm.qryTmp;
    // "k.KP > 60000" limits the rows to the nodes added here, and the scope condition is appended
    // to that where clause.
    q.setSql("select k.KP from OTZKPN k where k.KP > 60000" + c.block.GetKpSewForWhere("k.KP") + " order by k.KP");
    qz::TransactionGuard reading(c.dm.ADOConnection);
    q.open(reading.tx());
    std::vector<int> rows;
    for (; !q.eof(); q.next()) rows.push_back(static_cast<int>(q.field("KP").toInt()));
    return rows;
  };
  const struct {
    std::vector<int32_t> scope;
    int scopeSwitch;
    std::vector<int> expected;
  } cases[] = {
      // The root and its first six levels; the seventh is out of reach.
      {{60001}, 0, {60001, 60002, 60003, 60004, 60005, 60006, 60007}},
      {{60003}, 0, {60003, 60004, 60005, 60006, 60007, 60008}},
      {{60007, 60100}, 0, {60007, 60008, 60100, 60101}},
      // Excluded: the listed node and everything up to five levels below it.
      {{60001}, 1, {60001, 60002, 60003}},
      {{60007, 60100}, 1, {60100, 60101}},
      {{60003}, 1, {60003}},
  };
  // 60007 and 60008 lie three and four levels below 60004, so switch 1 drops them. 60001 to 60003
  // lie above it and stay.
  for (const auto& k : cases) EXPECT_EQ(admitted(k.scope, k.scopeSwitch), k.expected) << k.scope[0];
}

// ---------------------------------------------------------------------------- document locks

struct LockParty : Context {
  LockParty(TestDatabases* dbs, const std::string& user, const std::string& text2, const std::string& text3)
      : Context(dbs, user) {
    // Both texts become parts of the holder string, written as user::text2::text3.
    block.userText2 = registry.addText(text2);
    block.userText3 = registry.addText(text3);
  }
};

// Reads one column of the lock row for the key; the column name is spliced in and the key is
// bound.
db::Value lockColumn(TestDatabases& dbs, const std::string& key, const char* column) {
  return scalar(dbs.payroll(), std::string("select ") + column + " from SPCONST where IDCONST = :K", {{"K", key}});
}

TEST(DocLocks, SecondHostContextIsRefusedUntilTheFirstUnlocks) {
  TestDatabases dbs(Content::Schema);
  LockParty first(&dbs, "IVANOVA", "PC-12", "Иванова А.П.");
  LockParty second(&dbs, "PETROV", "PC-40", "Петров С.С.");
  const std::string key = "OTIZ:2026:15";
  qz::messages::ScriptedScope scripted;

  // False while no lock row exists for the key.
  EXPECT_FALSE(first.block.GetLocEx(key));
  EXPECT_TRUE(first.block.SetLocEx(key, true));
  EXPECT_EQ(lockColumn(dbs, key, "CNST").toText(), "IVANOVA::PC-12::Иванова А.П.");
  const std::string since = lockColumn(dbs, key, "NAME").toText();
  // NAME records when the lock was taken, as time, then " :: ", then date.
  EXPECT_TRUE(std::regex_match(since, std::regex(R"(\d\d:\d\d:\d\d :: \d\d\.\d\d\.\d{4})"))) << since;
  // Once the first party holds the lock, the second sees the key as locked, and checking shows no
  // message.
  EXPECT_TRUE(second.block.GetLocEx(key));
  EXPECT_TRUE(qz::messages::log().empty());

  // A refused lock returns false, reports the holder and the time from the row, and leaves the row
  // as it was.
  EXPECT_FALSE(second.block.SetLocEx(key, true));
  ASSERT_EQ(qz::messages::log().size(), 1u);
  EXPECT_EQ(qz::messages::log()[0].caption, "Ошибка");
  EXPECT_EQ(qz::messages::log()[0].text,
            "Приказ корректируется другим пользователем.\r\nIVANOVA::PC-12::Иванова А.П.\r\n" + since);
  EXPECT_EQ(lockColumn(dbs, key, "CNST").toText(), "IVANOVA::PC-12::Иванова А.П.");

  // The holder's unlock succeeds, after which the key is free for the second party.
  EXPECT_TRUE(first.block.SetLocEx(key, false));
  EXPECT_FALSE(second.block.GetLocEx(key));
  EXPECT_TRUE(second.block.SetLocEx(key, true));
  EXPECT_EQ(lockColumn(dbs, key, "CNST").toText(), "PETROV::PC-40::Петров С.С.");

  // Unlocking a key nobody holds cannot be done, and there is no holder to tell about.
  qz::messages::clearLog();
  EXPECT_FALSE(first.block.SetLocEx("OTIZ:2026:16", false));
  EXPECT_TRUE(qz::messages::log().empty());
}

TEST(DocLocks, AConcurrentUncommittedLockEndsInTheErrorPathWithNothingWritten) {
  TestDatabases dbs(Content::Schema);
  LockParty first(&dbs, "IVANOVA", "PC-12", "Иванова А.П.");
  LockParty second(&dbs, "PETROV", "PC-40", "Петров С.С.");
  const std::string key = "OTIZ:2026:15";
  qz::messages::ScriptedScope scripted;

  // The first context's row is written but not committed: the second one cannot see it yet.
  auto holder = std::make_unique<qz::TransactionGuard>(first.dm.ADOConnection);
  holder->attachment()
      .prepare("insert into SPCONST (IDCONST, CNST) values (:K, 'IVANOVA')")
      .set("K", key)
      .execute(holder->tx());

  // The second insert collides with the pending row on the SPCONST key, so SetLocEx takes its
  // error path.
  EXPECT_FALSE(second.block.SetLocEx(key, true));
  ASSERT_EQ(qz::messages::log().size(), 1u);
  EXPECT_EQ(qz::messages::log()[0].text.rfind("Ошибка блокировки приказа\r\n", 0), 0u) << qz::messages::log()[0].text;
  EXPECT_NE(qz::messages::log()[0].text.find("PK_SPCONST"), std::string::npos);  // Firebird's own text
  // After the error, the second connection has no transaction left open.
  EXPECT_FALSE(second.dm.ADOConnection.inTransaction());

  holder.reset();  // rolled back
  EXPECT_EQ(scalar(dbs.payroll(), "select count(*) from SPCONST where IDCONST = :K", {{"K", key}}).toInt(), 0);
  // Once the pending row is rolled back, the same key can be locked.
  EXPECT_TRUE(second.block.SetLocEx(key, true));
  EXPECT_EQ(lockColumn(dbs, key, "CNST").toText(), "PETROV::PC-40::Петров С.С.");
}

TEST(DocLocks, ALockTakenInsideTheCallersTransactionIsTheCallersToCommit) {
  TestDatabases dbs(Content::Schema);
  LockParty party(&dbs, "IVANOVA", "PC-12", "Иванова А.П.");
  const std::string key = "OTIZ:2026:16";
  const auto stored = [&] {
    return scalar(dbs.payroll(), "select count(*) from SPCONST where IDCONST = :K", {{"K", key}}).toInt();
  };
  {
    // SetLocEx runs inside a transaction that the caller opened on the same connection.
    qz::TransactionGuard caller(party.dm.ADOConnection);
    EXPECT_TRUE(party.block.SetLocEx(key, true));
    // SetLocEx leaves the caller's transaction open and uncommitted, unlike SetMonopol, which
    // commits open work first.
    EXPECT_TRUE(party.dm.ADOConnection.inTransaction());
    // Read from a separate transaction, the lock row is not yet visible.
    EXPECT_EQ(stored(), 0);
  }  // the caller gives up its work: the lock goes with it
  EXPECT_EQ(stored(), 0);
}

}  // namespace
