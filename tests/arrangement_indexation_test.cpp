// The indexation on the staffing arrangement: the list formed from the arrangement at the date (the
// arrangement's own rules for vacancies, lines and abolitions), the apply into KDHTRO with its order
// journal and movement records, and what an apply refuses or leaves as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arrangement/arrangement_indexation.h"
#include "arrangement/arrangement_records.h"
#include "arrangement/index_list_variant.h"
#include "arrangement/line_store.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "grid/string_grid.h"
#include "indexation/document_store.h"
#include "indexation/index_documents_screen.h"
#include "indexation/index_list_screen.h"
#include "indexation/row_states.h"
#include "messages/messages.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/org_rows.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::arrangement;
using qz::indexation::IndexDocHeader;
using qz::indexation::IndexListRow;
using qztest::allRows;
using qztest::exec;
using qztest::firstRow;
using Marks = std::array<uint8_t, 2>;
using qz::messages::queueAnswer;
using qztest::DialogScript;

void click(QWidget& w, const char* name) {
  auto* b = w.findChild<QAbstractButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  b->click();
}
void trigger(QWidget& w, const char* name) {
  auto* a = w.findChild<QAction*>(name);
  ASSERT_NE(a, nullptr) << name;
  a->trigger();
}
bool logged(const std::string& text) {
  const auto texts = qz::messages::loggedTexts();
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// The list screens open the arrangement's variant while a test runs.
struct VariantRegistered {
  VariantRegistered() { registerIndexListVariant(); }
  ~VariantRegistered() { qz::indexation::setArrangementListFactory(nullptr); }
};

using qztest::ymd;

constexpr int kDept = 10;
constexpr int kTurner = 100;
constexpr int kFitter = 101;
const db::Date kPlaced = ymd(2025, 2, 1);
const db::Date kD = ymd(2026, 12, 15);
const db::Date kActual = ymd(2026, 12, 1);
// The grid's salary of grade g for kind group 0 and a salary.
double gridSalary(int grade) {
  return 40000 + grade * 1000;
}

// Every row of the tables an apply writes, as sorted text: equal snapshots mean nothing changed.
const char* const kWrittenTables[] = {"KDHTRO", "KDSDJS", "KDSDJZ",  "KDT2IIIDVG", "OTZNAD",
                                      "ZPLS",   "ZPLSDT", "OTIZKDR", "OTIZTRSS",   "OTIZTRZU"};
std::map<std::string, std::vector<std::string>> snapshot(db::Attachment& att) {
  std::map<std::string, std::vector<std::string>> all;
  for (const char* table : kWrittenTables) {
    auto& rows = all[table];
    for (const auto& r : allRows(att, std::string("select * from ") + table)) {
      std::string line;
      for (const db::Value& v : r) line += (v.isNull() ? std::string("<null>") : v.toText()) + "|";
      rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
  }
  return all;
}

// A department with, at the date 15 Dec 2026:
// - turner 1: two rates, one held by 1001 since 2025 (allowance 5/1): part vacant;
// - fitter 1: one rate, vacant (the same NKD under another job title);
// - turner 2: abolished on the date;
// - turner 3: held by 1002, who leaves after the date: occupied;
// - turner 4: held by 1005 from the date itself: occupied;
// - 1003 holds no line; 1004 was dismissed before the boundary.
class ArrangementIndexation : public ::testing::Test {
 protected:
  ArrangementIndexation() {
    db::Transaction tx(att());
    qztest::insertOrgNode(tx, {.kp = kDept, .owner = 0, .sname = "Цех 10"});
    att().prepare("insert into OTZNKP (KP, OWNER) values (:KP, 0)").setAll({{"KP", kDept}}).execute(tx);
    for (int kp : {1001, 1002, 1003, 1004, 1005})
      qztest::insertOrgNode(tx, {.kp = kp, .owner = kDept, .tn = kp + 5000, .sname = "Работник " + std::to_string(kp)});
    att().prepare("insert into ZPKD (D, N) values (:D, :N)").setAll({{"D", kTurner}, {"N", "Токарь"}}).execute(tx);
    att().prepare("insert into ZPKD (D, N) values (:D, :N)").setAll({{"D", kFitter}, {"N", "Слесарь"}}).execute(tx);
    auto& vd = att().prepare("insert into OTZVD (K, N) values (:K, :N)");
    auto& vdi = att().prepare("insert into OTZVDI (K1, K2) values (:K1, :K2)");
    vd.setAll({{"K", 101}, {"N", "Основной"}}).execute(tx);
    vd.setAll({{"K", 7}, {"N", "Токарные"}}).execute(tx);
    vdi.setAll({{"K1", 101}, {"K2", 255}}).execute(tx);
    vdi.setAll({{"K1", 101}, {"K2", 7}}).execute(tx);
    std::string cols = "NN, OPL, VD, PRI, NM", vals = ":NN, :OPL, :VD, :PRI, :NM";
    db::Statement::Params grid = {{"NN", 1}, {"OPL", 1}, {"VD", 101}, {"PRI", 2}, {"NM", "Сетка 1"}};
    for (int g = 1; g <= 20; ++g) {
      const std::string c = (g < 10 ? "OKL0" : "OKL") + std::to_string(g);
      cols += ", " + c;
      vals += ", :" + c;
      grid.push_back({c, gridSalary(g)});
    }
    att().prepare("insert into OTZITRS (" + cols + ") values (" + vals + ")").setAll(grid).execute(tx);
    tx.commit();

    header(kTurner, 1, 2.0, 11);
    occupation(kTurner, 1, 1001, kPlaced, 21, 11);
    exec(att(),
         "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
         "values (11, 1001, 1, 0, :KD, :FD, 5, 1, 1, 10, 0)",
         {{"KD", kTurner}, {"FD", kPlaced}});
    header(kFitter, 1, 1.0, 12);
    header(kTurner, 2, 1.0, 13);
    abolish(kTurner, 2, 13, kD, 14);
    header(kTurner, 3, 1.0, 15);
    occupation(kTurner, 3, 1002, kPlaced, 21, 16);
    leave(kTurner, 3, 1002, kPlaced, 21, 16, ymd(2027, 1, 10), 17);
    header(kTurner, 4, 1.0, 18);
    occupation(kTurner, 4, 1005, kD, 21, 19);
    for (int kp : {1001, 1002, 1003, 1004, 1005}) account(kp, ymd(2026, 1, 1), 35000);
    exec(att(), "insert into ZPSTAG (KP, FD, FD3) values (1004, :FD, :FD3)",
         {{"FD", ymd(2020, 1, 1)}, {"FD3", ymd(2026, 11, 20)}});

    doc_ = IndexDocHeader::newDocument(kD, kDept);
    doc_.und = 1;
    doc_.fdu = ymd(2026, 11, 30);
    doc_.nt = 7;
    doc_.nn = 1;
  }

  db::Attachment& att() { return dbs_.payroll(); }

  void row(int kd, int nkd, int kp, db::Date dto, int ktd, int unsd, double stv, double okl) {
    qztest::addKdhtro(att(), {.owner = kDept,
                              .kd = kd,
                              .nkd = nkd,
                              .kp = kp,
                              .dto = dto,
                              .ktd = ktd,
                              .unsd = unsd,
                              .nn = 1,
                              .ktht = 1,
                              .okl = okl,
                              .stv = stv,
                              .kat = 2,
                              .rz = 5,
                              .opl = 1,
                              .ktpd = 1,
                              .nmdd = "старое",
                              .vd = 7});
  }
  void header(int kd, int nkd, double stv, int unsd) { row(kd, nkd, 0, ymd(2025, 1, 1), 11, unsd, stv, 35000); }
  void occupation(int kd, int nkd, int kp, db::Date dto, int ktd, int unsd) {
    row(kd, nkd, kp, dto, ktd, unsd, 1.0, 35000);
  }
  void close(int kd, int nkd, int kp, db::Date dto, int ktd, int unsd, db::Date dtok, int ktdk, int unsdk) {
    exec(att(),
         "update KDHTRO set DTOK = :DTOK, KTDK = :KTDK, UNSDK = :UNSDK where OWNER = :OWNER and KD = :KD and "
         "NKD = :NKD and KP = :KP and DTO = :DTO and KTD = :KTD and UNSD = :UNSD",
         {{"DTOK", dtok},
          {"KTDK", ktdk},
          {"UNSDK", unsdk},
          {"OWNER", kDept},
          {"KD", kd},
          {"NKD", nkd},
          {"KP", kp},
          {"DTO", dto},
          {"KTD", ktd},
          {"UNSD", unsd}});
  }
  void abolish(int kd, int nkd, int headerUnsd, db::Date date, int unsd) {
    close(kd, nkd, 0, ymd(2025, 1, 1), 11, headerUnsd, date, 111, unsd);
    row(kd, nkd, 0, date, 111, unsd, 1.0, 35000);
    close(kd, nkd, 0, date, 111, unsd, date, 111, unsd);
  }
  void leave(int kd, int nkd, int kp, db::Date from, int ktd, int unsd, db::Date date, int leaveUnsd) {
    close(kd, nkd, kp, from, ktd, unsd, date, 121, leaveUnsd);
    row(kd, nkd, kp, date, 121, leaveUnsd, 1.0, 35000);
  }
  void account(int kp, db::Date fd, double okl) {
    exec(att(), "insert into ZPLS (KP, FD, DOL, KAT, OKL, TAR, OPL, TN) values (:KP, :FD, :DOL, 2, :OKL, 0, 1, :TN)",
         {{"KP", kp}, {"FD", fd}, {"DOL", kTurner}, {"OKL", okl}, {"TN", kp + 5000}});
  }

  qz::indexation::FormedList form(const IndexDocHeader& doc) {
    db::Transaction tx(att());
    const auto books = qz::indexation::FormingBooks::read(att(), tx, doc.nn);
    auto list = formOnArrangement(att(), tx, doc, books);
    tx.commit();
    return list;
  }
  const IndexListRow* find(const std::vector<IndexListRow>& rows, int kd, int nkd, int kp) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const IndexListRow& r) { return r.kd == kd && r.nkd == nkd && r.kp == kp; });
    return it == rows.end() ? nullptr : &*it;
  }
  // The payroll connection the document is saved and applied on.
  qz::Connection& payroll() {
    if (!payroll_)
      payroll_ = std::make_unique<qz::Connection>(db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll)));
    return *payroll_;
  }
  // The document saved with its formed list.
  std::vector<IndexListRow> formAndSave() {
    std::vector<IndexListRow> rows = form(doc_).rows;
    qz::indexation::saveDocument(payroll(), doc_, rows);
    return rows;
  }
  // The document saved with its formed list, then applied.
  qz::indexation::ApplyCounts formSaveApply(std::vector<IndexListRow>& rows) {
    rows = formAndSave();
    return applyOnArrangement(payroll(), doc_, rows, kActual);
  }
  int64_t count(const std::string& sql, const db::Statement::Params& params = {}) {
    return firstRow(att(), sql, params).at(0).toInt();
  }

  qztest::TestDatabases dbs_;
  IndexDocHeader doc_;
  std::unique_ptr<qz::Connection> payroll_;
};

TEST_F(ArrangementIndexation, TheListFollowsTheArrangementAtTheDate) {
  const auto list = form(doc_);
  struct Case {
    const char* what;
    int kd, nkd, kp;
    int32_t kerr;
    Marks marks;
    const char* kind;
  };
  const Case cases[] = {
      {"employee", kTurner, 1, 1001, qz::indexation::stOk, {1, 1}, ""},
      {"part-vacant position", kTurner, 1, 0, qz::indexation::stOk, {1, 0}, "Вакантная"},
      {"same NKD, other job title", kFitter, 1, 0, qz::indexation::stOk, {1, 0}, "Вакантная"},
      {"abolished on the date", kTurner, 2, 0, qz::indexation::stNothingToChange, {0, 0}, "Упразнение"},
      {"leaves after the date", kTurner, 3, 1002, qz::indexation::stMovedAfter, {0, 0}, ""},
      {"arrived on the date", kTurner, 4, 1005, qz::indexation::stOk, {1, 1}, ""},
      // An occupied position's header is changed with its employees, whatever their own rows say.
      {"occupied, its employee moves later", kTurner, 3, 0, qz::indexation::stOk, {1, 0}, "Занята"},
      {"occupied from the date", kTurner, 4, 0, qz::indexation::stOk, {1, 0}, "Занята"},
  };
  for (const Case& c : cases) {
    const IndexListRow* r = find(list.rows, c.kd, c.nkd, c.kp);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->kerr, c.kerr) << c.what;
    EXPECT_EQ(r->cbkor, c.marks) << c.what;
    EXPECT_STREQ(lineKindText(*r), c.kind) << c.what;
    if (c.kerr == qz::indexation::stOk) { EXPECT_DOUBLE_EQ(r->nokl, gridSalary(5)) << c.what; }
  }
  // One row per line: the part-vacant position is listed once, as a vacancy.
  EXPECT_EQ(list.rows.size(), std::size(cases));
  EXPECT_EQ(list.problems,
            (std::vector<std::string>{"Работник 1003 / тн.6003 : у сотрудника нет записи в ШТР на дату индексации",
                                      "Работник 1004 / тн.6004 : сотрудник уволен раньше указанной даты"}));
}

// An employee added by hand: his line at the date, or the reason he cannot be added.
TEST_F(ArrangementIndexation, AnEmployeeAddedByHandTakesHisLineOrSaysWhyNot) {
  struct Case {
    int kp;
    bool added;
    const char* refusal;
  };
  const Case cases[] = {
      {1001, true, ""},
      {1003, false, "Работник 1003 / тн.6003 : у сотрудника нет записи в ШТР на дату индексации"},
      {1004, false, "Работник 1004 / тн.6004 : сотрудник уволен раньше указанной даты"},
      {kDept, false, "Это не сотрудник"},
  };
  db::Transaction tx(att());
  const auto books = qz::indexation::FormingBooks::read(att(), tx, doc_.nn);
  for (const Case& c : cases) {
    std::string refusal;
    const auto row = arrangementEmployeeRow(att(), tx, doc_, books, c.kp, refusal);
    EXPECT_EQ(row.has_value(), c.added) << c.kp;
    EXPECT_EQ(refusal, c.refusal) << c.kp;
    if (row) {
      EXPECT_EQ(row->owner, kDept);
      EXPECT_EQ(row->kd, kTurner);
      EXPECT_EQ(row->nkd, 1);
      EXPECT_EQ(row->cbkor, (Marks{1, 1}));
    }
  }
  tx.commit();
}

TEST_F(ArrangementIndexation, AnAppliedDocumentIsTheLatestStateOfEachLine) {
  std::vector<IndexListRow> rows;
  const auto counts = formSaveApply(rows);
  EXPECT_EQ(counts.applied, 6);
  const double rate = gridSalary(5);

  // The arrangement's list at the latest state shows the new rate on every line changed, and on no other.
  const auto lines = [&] {
    db::Transaction tx(att());
    ListParams p;
    p.date = kLatestState;
    p.department = kDept;
    p.headers = true;
    auto l = readArrangement(att(), tx, p);
    tx.commit();
    return l;
  }();
  std::map<std::tuple<int, int, int>, double> okl;
  for (const auto& l : lines) okl[{l.row.kd, l.row.nkd, l.row.kp}] = l.row.okl;
  EXPECT_DOUBLE_EQ((okl[{kTurner, 1, 1001}]), rate);
  EXPECT_DOUBLE_EQ((okl[{kTurner, 1, 0}]), rate);
  EXPECT_DOUBLE_EQ((okl[{kFitter, 1, 0}]), rate);
  EXPECT_DOUBLE_EQ((okl[{kTurner, 4, 1005}]), rate);
  // The occupied positions' headers take the rate their employees take.
  EXPECT_DOUBLE_EQ((okl[{kTurner, 3, 0}]), rate);
  EXPECT_DOUBLE_EQ((okl[{kTurner, 4, 0}]), rate);

  // Superseded: a KTD 26 copy dated D closes the old row; in place when the version is dated D.
  const auto version =
      firstRow(att(), "select UNSD, RZ, NMDD, DTOK from KDHTRO where KP = 1001 and KTD = 26 and DTO = :D", {{"D", kD}});
  ASSERT_FALSE(version.empty());
  EXPECT_TRUE(version[3].isNull());
  EXPECT_EQ(version[2].toText(), "старое");
  const int64_t unsd = version[0].toInt();
  EXPECT_EQ(count("select count(*) from KDHTRO where KP = 1001 and KTD = 21 and DTOK = :D and KTDK = 26 and "
                  "UNSDK = :U",
                  {{"D", kD}, {"U", unsd}}),
            1);
  EXPECT_EQ(count("select count(*) from KDHTRO where KP = 1005"), 1);
  // Every line keeps exactly one open row.
  for (int kp : {1001, 1005})
    EXPECT_EQ(count("select count(*) from KDHTRO where KP = :KP and DTOK is null", {{"KP", kp}}), 1) << kp;
  EXPECT_EQ(
      count("select count(*) from KDHTRO where KD = :KD and NKD = 1 and KP = 0 and DTOK is null", {{"KD", kTurner}}),
      1);
  // The abolished and the moved lines are as they were.
  EXPECT_EQ(count("select count(*) from KDHTRO where KTD = 26 and (NKD = 2 or KP = 1002)"), 0);
  // The allowance goes with the new version.
  EXPECT_EQ(count("select count(*) from OTZNAD where OWNER = :U and PR = 1001 and FD = :D and KOD = 5",
                  {{"U", unsd}, {"D", kD}}),
            1);

  // The records that say it was this document's indexation.
  EXPECT_EQ(count("select count(*) from KDSDJZ"), 1);
  const auto journal = firstRow(att(), "select UND, KTD, DTV, STD, ND, KOMM from KDSDJZ");
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal[1].toInt(), 26);
  EXPECT_EQ(journal[2].toDate(), kD);
  EXPECT_EQ(journal[4].toText(), "IND-7");
  EXPECT_EQ(journal[5].toText(), kIndexationOrderText);
  EXPECT_EQ(count("select count(*) from KDSDJS where UND = :U and KTD = 26 and DTO = :D",
                  {{"U", journal[0].toInt()}, {"D", kD}}),
            6);
  const auto movement =
      firstRow(att(), "select KP, OKL, DTI, DOCN, DOCPR from KDT2IIIDVG where UNSD = :U", {{"U", unsd}});
  ASSERT_FALSE(movement.empty());
  EXPECT_EQ(movement[0].toInt(), 1001);
  EXPECT_DOUBLE_EQ(movement[1].toDouble(), rate);
  EXPECT_EQ(movement[2].toDate(), ymd(1900, 1, 1));
  EXPECT_EQ(movement[3].toText(), "IND-7");
  EXPECT_EQ(count("select count(*) from KDT2IIIDVG"), 2);  // employees only
  // The payroll account's dated record and the processed mark.
  EXPECT_DOUBLE_EQ(firstRow(att(), "select OKL from ZPLS where KP = 1001 and FD = :D", {{"D", kD}}).at(0).toDouble(),
                   rate);
  EXPECT_EQ(count("select FLZOTZ from OTIZTRZU where UND = 1"), 1);

  // The indexation's versions occupy nothing: each position is what it was for the next indexation,
  // the part-vacant one still a vacancy with its free rate.
  IndexDocHeader next = doc_;
  next.fd = ymd(2026, 12, 20);
  const auto again = form(next);
  const struct {
    int kd, nkd;
    const char* kind;
  } positions[] = {
      {kTurner, 1, "Вакантная"}, {kFitter, 1, "Вакантная"}, {kTurner, 3, "Занята"}, {kTurner, 4, "Занята"}};
  for (const auto& p : positions) {
    const IndexListRow* position = find(again.rows, p.kd, p.nkd, 0);
    ASSERT_NE(position, nullptr) << p.kd << "/" << p.nkd;
    EXPECT_STREQ(lineKindText(*position), p.kind) << p.kd << "/" << p.nkd;
    EXPECT_EQ(position->cbkor, (Marks{1, 0})) << p.kd << "/" << p.nkd;
  }
  db::Transaction tx(att());
  EXPECT_DOUBLE_EQ(freeRate(att(), tx, kDept, kTurner, 1, next.fd.value(), 2.0), 1.0);
  EXPECT_DOUBLE_EQ(freeRate(att(), tx, kDept, kTurner, 4, next.fd.value(), 1.0), 0.0);
  tx.commit();
}

// An occupied position (its header 35,000 like its employee's) gets its new header version with the
// employee's new rate, as a vacancy would: a KTD 26 row at the date with its order line (KP 0). A
// header whose mark the clerk took off keeps its version.
TEST_F(ArrangementIndexation, AnOccupiedPositionIsIndexedWithItsEmployees) {
  std::vector<IndexListRow> rows = formAndSave();
  for (IndexListRow& r : rows)
    if (r.kd == kTurner && r.nkd == 3 && r.kp == 0) r.cbkor = {0, 0};
  qz::indexation::saveDocument(payroll(), doc_, rows);
  applyOnArrangement(payroll(), doc_, rows, kActual);

  const double employee = firstRow(att(), "select OKL from KDHTRO where KP = 1005 and DTOK is null").at(0).toDouble();
  EXPECT_DOUBLE_EQ(employee, gridSalary(5));
  const auto header = firstRow(att(),
                               "select OKL, STV, UNSD from KDHTRO where KD = :KD and NKD = 4 and KP = 0 and KTD = 26 "
                               "and DTO = :D and DTOK is null",
                               {{"KD", kTurner}, {"D", kD}});
  ASSERT_FALSE(header.empty());
  EXPECT_DOUBLE_EQ(header[0].toDouble(), employee);
  EXPECT_DOUBLE_EQ(header[1].toDouble(), 1.0);
  EXPECT_EQ(count("select count(*) from KDSDJS where UNSD = :U and KP = 0 and KTD = 26", {{"U", header[2].toInt()}}),
            1);
  // The old header is closed by the new one.
  EXPECT_EQ(count("select count(*) from KDHTRO where KD = :KD and NKD = 4 and KP = 0 and KTD = 11 and DTOK = :D and "
                  "KTDK = 26 and UNSDK = :U",
                  {{"KD", kTurner}, {"D", kD}, {"U", header[2].toInt()}}),
            1);
  // Unmarked: as it was.
  EXPECT_EQ(count("select count(*) from KDHTRO where KD = :KD and NKD = 3 and KP = 0 and KTD = 26", {{"KD", kTurner}}),
            0);
  EXPECT_DOUBLE_EQ(firstRow(att(), "select OKL from KDHTRO where KD = :KD and NKD = 3 and KP = 0 and DTOK is null",
                            {{"KD", kTurner}})
                       .at(0)
                       .toDouble(),
                   35000);
}

// A document that changes nothing on the arrangement writes no order journal: an empty list, or one
// whose every mark is off. It is still marked processed.
TEST_F(ArrangementIndexation, ADocumentThatChangesNothingWritesNoOrderJournal) {
  const struct {
    const char* name;
    int32_t nt;
    bool keepRows;
  } cases[] = {{"empty", 7, false}, {"unmarked", 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc_.und = 0;
    doc_.nt = c.nt;
    doc_.flzotz = 0;
    std::vector<IndexListRow> rows;
    if (c.keepRows) {
      rows = form(doc_).rows;
      for (IndexListRow& r : rows) r.cbkor = {0, 0};
    }
    qz::indexation::saveDocument(payroll(), doc_, rows);
    const auto counts = applyOnArrangement(payroll(), doc_, rows, kActual);
    EXPECT_EQ(counts.applied, 0);
    EXPECT_EQ(counts.orders, 0);
    EXPECT_EQ(count("select count(*) from KDSDJZ"), 0);
    EXPECT_EQ(count("select count(*) from KDSDJS"), 0);
    EXPECT_EQ(count("select FLZOTZ from OTIZTRZU where UND = :U", {{"U", doc_.und}}), 1);
  }
}

TEST_F(ArrangementIndexation, ADateBeforeTheActualityDateIsNotApplied) {
  doc_.fd = ymd(2026, 11, 20);
  std::vector<IndexListRow> rows = formAndSave();
  const auto before = snapshot(att());
  try {
    applyOnArrangement(payroll(), doc_, rows, kActual);
    FAIL() << "applied";
  } catch (const qz::Failure& e) { EXPECT_STREQ(e.what(), kBeforeActualDate); }
  EXPECT_EQ(snapshot(att()), before);
}

TEST_F(ArrangementIndexation, AFailureLeavesEverythingAsItWas) {
  exec(att(), "create exception E_TEST 'injected'");
  exec(att(),
       "create trigger T_FAIL for KDT2IIIDVG before insert as begin if (new.KP = 1005) then exception E_TEST; end");
  std::vector<IndexListRow> rows = formAndSave();
  const auto before = snapshot(att());
  try {
    applyOnArrangement(payroll(), doc_, rows, kActual);
    FAIL() << "applied";
  } catch (const qz::Failure& e) { EXPECT_NE(std::string(e.what()).find("KDT2IIIDVG"), std::string::npos) << e.what(); }
  EXPECT_EQ(snapshot(att()), before);
  EXPECT_EQ(doc_.flzotz, 0);
}

TEST_F(ArrangementIndexation, ALineChangedSinceTheListIsStoppedInsideTheApply) {
  std::vector<IndexListRow> rows = formAndSave();
  // 1001 leaves after the date, and the fitter's vacancy is taken, after the list was formed.
  leave(kTurner, 1, 1001, kPlaced, 21, 11, ymd(2027, 2, 1), 30);
  occupation(kFitter, 1, 1003, ymd(2026, 12, 1), 21, 31);
  const auto counts = applyOnArrangement(payroll(), doc_, rows, kActual);
  EXPECT_EQ(counts.applied, 4);
  EXPECT_EQ(counts.stopped, 2);
  EXPECT_EQ(find(rows, kTurner, 1, 1001)->kerr, qz::indexation::stMovedAfter);
  EXPECT_EQ(find(rows, kFitter, 1, 0)->kerr, qz::indexation::stNothingToChange);
  EXPECT_EQ(count("select count(*) from KDHTRO where KTD = 26 and (KP = 1001 or KD = :KD)", {{"KD", kFitter}}), 0);
}

// The whole road through the screen: forming shows the kinds of positions, the control pass counts
// the errors it found and made, and the apply writes the arrangement.
TEST_F(ArrangementIndexation, TheScreenFormsAndAppliesOnTheArrangement) {
  VariantRegistered variant;
  qz::messages::ScriptedScope scripted;
  exec(att(), "update or insert into CONSTH (C_KEY, C_D) values ('OTZKDRS', '0') matching (C_KEY)");
  qztest::TestHost host(dbs_, kActual, kDept, false);
  IndexDocHeader doc = doc_;
  doc.und = 0;
  DialogScript script;
  script.then("fmQORLA02v", [&](QDialog& d) {
    queueAnswer(qz::kIdYes);  // "Формировать список автоматически ?"
    click(d, "btGenGr");
    auto* grid = d.findChild<qz::StringGrid*>("SG");
    ASSERT_NE(grid, nullptr);
    QStringList names;
    for (int row = 1; row < grid->rowCount(); ++row) names << grid->cell(0, row).trimmed();
    EXPECT_TRUE(names.contains("[Упразнение] Токарь")) << names.join("|").toStdString();
    EXPECT_TRUE(names.contains("[Вакантная] Слесарь")) << names.join("|").toStdString();
    EXPECT_TRUE(names.contains("[Занята] Токарь")) << names.join("|").toStdString();
    // The row dialog of this list knows the line that moved after the date.
    for (int row = 1; row < grid->rowCount(); ++row)
      if (grid->cell(2, row).trimmed() == "6002") grid->setCurrentCell(0, row);
    DialogScript rowDialog;
    QString state;
    rowDialog.then("fmQORLA02n", [&](QDialog& n) {
      if (auto* lb = n.findChild<QLabel*>("lb")) state = lb->text();
      click(n, "btCn");
    });
    trigger(d, "aKor");
    EXPECT_EQ(rowDialog.pending(), "");
    EXPECT_TRUE(state.contains("Имеет пиказ движения после даты внесения изменений")) << state.toStdString();
    click(d, "btSave");
    queueAnswer(qz::kIdYes);  // "Запустить изменение оклада/тарифа у сотрудников?"
    queueAnswer(qz::kIdYes);  // the control's question
    click(d, "btOk");
    click(d, "btExit");
  });
  EXPECT_EQ(qz::indexation::RunIndexList(host.context(), doc, false, false), -1);
  EXPECT_EQ(script.pending(), "");
  // The abolished position and the line that moves later were errors before the control pass.
  EXPECT_TRUE(logged("Проверка закончена, найдены ошибки. Старых(2) / Новых(0)"));
  EXPECT_EQ(count("select count(*) from KDHTRO where KTD = 26"), 5);
  EXPECT_EQ(count("select count(*) from OTIZTRZU where FLZOTZ = 1"), 1);
}

TEST_F(ArrangementIndexation, TheScreenRefusesADateBeforeTheActualityDate) {
  VariantRegistered variant;
  qz::messages::ScriptedScope scripted;
  exec(att(), "update or insert into CONSTH (C_KEY, C_D) values ('OTZKDRS', '0') matching (C_KEY)");
  qztest::TestHost host(dbs_, kActual, kDept, false);
  IndexDocHeader doc = doc_;
  doc.und = 0;
  doc.fd = ymd(2026, 11, 20);
  DialogScript script;
  script.then("fmQORLA02v", [&](QDialog& d) {
    queueAnswer(qz::kIdYes);
    click(d, "btGenGr");
    click(d, "btSave");
    queueAnswer(qz::kIdYes);
    click(d, "btOk");
    click(d, "btExit");
  });
  qz::indexation::RunIndexList(host.context(), doc, false, false);
  EXPECT_EQ(script.pending(), "");
  EXPECT_TRUE(logged(kBeforeActualDate));
  EXPECT_EQ(count("select count(*) from KDHTRO where KTD = 26"), 0);
  EXPECT_EQ(count("select count(*) from OTIZTRZU where FLZOTZ = 1"), 0);
}

// With "OTZKDRS" 0 the documents screen opens the arrangement's list for a new document and for a
// stored one.
TEST(ArrangementIndexationDemo, TheDocumentsScreenOpensTheVariant) {
  VariantRegistered variant;
  qz::messages::ScriptedScope scripted;
  qztest::TestDatabases dbs{qztest::Content::Demo};
  exec(dbs.payroll(), "update CONSTH set C_D = '0' where C_KEY = 'OTZKDRS'");
  const int32_t dept =
      static_cast<int32_t>(firstRow(dbs.payroll(), "select KPD from OTIZTRZU where UND = 2").at(0).toInt());
  qztest::TestHost host(dbs, db::Date::fromYmd(2026, 12, 1), dept);
  host.block.periodFromDate = ymd(2020, 1, 1).days;
  host.block.periodToDate = ymd(2030, 12, 31).days;
  DialogScript script;
  script.then("fmQORLA02s", [](QDialog& d) { trigger(d, "aNew"); });
  script.then("fmQORLA02v", [](QDialog& d) { click(d, "btExit"); });
  script.then("fmQORLA02s", [](QDialog& d) {
    auto* grid = d.findChild<qz::StringGrid*>("SG");
    ASSERT_NE(grid, nullptr);
    grid->setCurrentCell(0, 1);
    trigger(d, "aKor");
  });
  script.then("fmQORLA02v", [](QDialog& d) {
    EXPECT_GT(dynamic_cast<qz::indexation::TfmQORLA02e&>(d).rows().size(), 0u);
    click(d, "btExit");
  });
  script.then("fmQORLA02s", [](QDialog& d) { d.reject(); });
  std::vector<uint8_t> buffer(qz::indexation::kHeaderBufferSize);
  qz::indexation::RunIndexDocuments(host.block, buffer.data(), 0);
  EXPECT_EQ(script.pending(), "");
}

// Another user holds a line the apply would close: the apply stops at once with the Russian reason
// and leaves everything as it was.
TEST_F(ArrangementIndexation, ALineHeldByAnotherUserStopsTheApply) {
  std::vector<IndexListRow> rows = formAndSave();
  const auto before = snapshot(att());
  auto other = db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll));
  db::Transaction holding(*other);
  other->prepare("update KDHTRO set PRIMD = 'занято' where KP = 1001").execute(holding);
  try {
    applyOnArrangement(payroll(), doc_, rows, kActual);
    FAIL() << "applied";
  } catch (const qz::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("другим пользователем"), std::string::npos) << e.what();
  }
  holding.rollback();
  EXPECT_EQ(snapshot(att()), before);
}

}  // namespace
