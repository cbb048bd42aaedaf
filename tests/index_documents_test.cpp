// The indexation documents: the header buffer, the store's writes (whole or not at all, numbers
// drawn against another user) and the documents screen's list, delete and mark.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "data/connection.h"
#include "forms/date_field.h"
#include "grid/string_grid.h"
#include "indexation/document_store.h"
#include "indexation/index_documents_screen.h"
#include "indexation/index_header.h"
#include "messages/messages.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/test_databases.h"
#include "support/test_host.h"

// Tests the indexation document header's fixed-size buffer, the documents screen and the store's
// saves against a fresh schema database. The header tests pack a filled header, check bytes at
// fixed offsets and unpack it field by field, then spoil one field at a time and expect a refusal
// that leaves the buffer untouched. The IndexDocuments fixture seeds departments, an employee and
// a position, sets the host's view period to March 2025, and writes documents into OTIZTRZI,
// OTIZTRZU and OTIZTRSS through add. Screen tests open TfmQORLA02s over the fixture's buffer and
// read its grid, while saving tests call saveDocument on the host connection and compare stored
// rows. Other users are simulated with triggers, an autonomous transaction or a second open
// transaction; PrintTo lets gtest print QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace qz::indexation;
using qztest::allRows;
using qztest::exec;
using qztest::firstRow;
using Rows = std::vector<std::vector<db::Value>>;

// Department used as the host's department and as the default KPD of documents written by add.
constexpr int kDept = 300;
// Working day handed to TestHost; its year, 2026, is the view interval when the host gives no
// period.
const db::Date kWorkDay = db::Date::fromYmd(2026, 12, 15);

using qztest::ymd;

// ---------------------------------------------------------------------------------------------
// The header buffer.

IndexDocHeader fullHeader() {
  // Every field gets a non-default value, some at the top of their range (UND 65535, NN 255), so a
  // round trip would show any truncated or misplaced field.
  IndexDocHeader h = IndexDocHeader::newDocument(ymd(2025, 3, 1), 1234);
  h.und = 65535;
  h.nt = 17;
  h.flzotz = 1;
  h.fdu = ymd(2024, 11, 30);
  h.nn = 255;
  h.kat = {1, 0, 1, 0};
  h.opl = {0, 1};
  h.salaryDecimals = 1;
  h.tariffDecimals = 3;
  h.rgsrt = sortTabNumber;
  h.sbf = {1, 0, 1, 0, 1, 0, 1, 0, 0, 0};
  // A Cyrillic name, so the test can check that the name is stored single-byte (its first letter
  // gives 0xD0 at offset 33).
  h.deptName = "Ремонтно-механический цех № 2";
  return h;
}

TEST(IndexHeader, ThePackedBufferCarriesEveryFieldAtItsPlace) {
  const IndexDocHeader h = fullHeader();
  std::array<uint8_t, kHeaderBufferSize> buffer{};
  std::string error;
  ASSERT_TRUE(packHeader(h, buffer.data(), error)) << error;
  EXPECT_EQ(error, "");
  // Little-endian codes where the caller reads them; the department code again before the name.
  EXPECT_EQ(buffer[0] | buffer[1] << 8, 65535);
  // KPD sits at offsets 2–3, and the same 1234 is expected again at 31–32, just before the name.
  EXPECT_EQ(buffer[2] | buffer[3] << 8, 1234);
  EXPECT_EQ(buffer[31] | buffer[32] << 8, 1234);
  EXPECT_EQ(buffer[33], 0xD0) << "the name in Windows-1251 ('Р')";
  EXPECT_EQ(buffer[73], 0) << "the name ends with a NUL";

  // Round trip: each field unpacked must equal the field that was packed.
  const IndexDocHeader back = unpackHeader(buffer.data());
  EXPECT_EQ(back.und, h.und);
  EXPECT_EQ(back.kpd, h.kpd);
  EXPECT_EQ(back.fd, h.fd);
  EXPECT_EQ(back.nt, h.nt);
  EXPECT_EQ(back.flzotz, h.flzotz);
  EXPECT_EQ(back.fdu, h.fdu);
  EXPECT_EQ(back.nn, h.nn);
  EXPECT_EQ(back.kat, h.kat);
  EXPECT_EQ(back.opl, h.opl);
  EXPECT_EQ(back.salaryDecimals, h.salaryDecimals);
  EXPECT_EQ(back.tariffDecimals, h.tariffDecimals);
  EXPECT_EQ(back.rgsrt, h.rgsrt);
  EXPECT_EQ(back.sbf, h.sbf);
  EXPECT_EQ(back.deptName, h.deptName);

  // An absent FDU must come back absent rather than as some date.
  IndexDocHeader noDates = h;
  noDates.fdu.reset();
  ASSERT_TRUE(packHeader(noDates, buffer.data(), error));
  EXPECT_FALSE(unpackHeader(buffer.data()).fdu.has_value());
}

// Each case breaks exactly one field: codes above 65535 or below zero, NN above 255, and dates
// before 1980 or in 2108.
TEST(IndexHeader, CodesAndDatesThatDoNotFitAreRefusedAndTheBufferLeftAlone) {
  const struct {
    const char* what;
    void (*spoil)(IndexDocHeader&);
  } cases[] = {
      {"UND 70000", [](IndexDocHeader& h) { h.und = 70000; }},
      {"negative UND", [](IndexDocHeader& h) { h.und = -1; }},
      {"KPD 65536", [](IndexDocHeader& h) { h.kpd = 65536; }},
      {"NT 70000", [](IndexDocHeader& h) { h.nt = 70000; }},
      {"NN 256", [](IndexDocHeader& h) { h.nn = 256; }},
      {"FD in 1979", [](IndexDocHeader& h) { h.fd = ymd(1979, 12, 31); }},
      {"FDU in 2108", [](IndexDocHeader& h) { h.fdu = ymd(2108, 1, 1); }},
  };
  for (const auto& c : cases) {
    // Starting from fullHeader each time means only the spoiled field can cause the refusal.
    IndexDocHeader h = fullHeader();
    c.spoil(h);
    std::array<uint8_t, kHeaderBufferSize> buffer;
    // Filling with 0xAB makes any partial write visible: afterwards every byte must still be 0xAB.
    buffer.fill(0xAB);
    std::string error;
    EXPECT_FALSE(packHeader(h, buffer.data(), error)) << c.what;
    EXPECT_NE(error, "") << c.what;
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB), static_cast<long>(kHeaderBufferSize)) << c.what;
  }
  // The message for an oversized UND must name the limit 65535.
  IndexDocHeader h = fullHeader();
  h.und = 70000;
  std::array<uint8_t, kHeaderBufferSize> buffer{};
  std::string error;
  packHeader(h, buffer.data(), error);
  EXPECT_NE(error.find("65535"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------------------------
// The store and the screen on a fresh database.

struct Doc {
  // Document number; the three tables are joined on it, and add writes it to each.
  int und;
  db::Date fd;
  int nt;
  // Whether add writes the OTIZTRZU settings row; without it the document has no department or
  // mark.
  bool settings = true;
  // Mark flag; 1 shows as "X" in the list and makes the document count as applied.
  int flzotz = 0;
  int kpd = kDept;
  // Number of OTIZTRSS rows add writes, numbered NKD 1..rows.
  int rows = 2;
};

class IndexDocuments : public ::testing::Test {
 protected:
  // Department 300 with its child 301, employee 501 (tab number 17) in 301, and position 10
  // "Инженер"; the host's view period is March 2025, stored as day counts.
  void SetUp() override {
    qztest::addDepartment(att(), kDept, 0, "Цех 3");
    qztest::addDepartment(att(), 301, kDept, "Участок 1");
    qztest::addEmployee(att(), 501, 301, 17, "Петров П.П.");
    exec(att(), "insert into ZPKD (D, N) values (10, 'Инженер')");
    host.block.periodFromDate = ymd(2025, 3, 1).days;
    host.block.periodToDate = ymd(2025, 3, 31).days;
  }

  db::Attachment& att() { return dbs.payroll(); }
  qz::Connection& payroll() { return host.dm.ADOConnection; }

  // Writes one document: the index row, optionally the settings row with fixed KAT, OPL1, Z, RGSRT
  // and SBF, then its rows under owner 301.
  void add(const Doc& d) {
    exec(att(), "insert into OTIZTRZI (FD, NT, UND) values (:FD, :NT, :UND)",
         {{"FD", d.fd}, {"NT", d.nt}, {"UND", d.und}});
    if (d.settings)
      exec(att(),
           "insert into OTIZTRZU (UND, KPD, FD, NT, FLZOTZ, FDU, NN, KAT, OPL1, Z, RGSRT, SBF) values "
           "(:UND, :KPD, :FD, :NT, :F, '2024-12-01', :NN, '1010', '01', '13', 2, '1100110000')",
           {{"UND", d.und}, {"KPD", d.kpd}, {"FD", d.fd}, {"NT", d.nt}, {"F", d.flzotz}, {"NN", d.und % 100 + 2}});
    for (int i = 1; i <= d.rows; ++i)
      exec(att(),
           "insert into OTIZTRSS (UND, OWNER, PR, NKD, NS, KP, NOKL, KERR, SOKL, KD, CBKOR) values "
           "(:UND, 301, 1, :NKD, 1, 0, 1000, 0, 900, 10, '10')",
           {{"UND", d.und}, {"NKD", i}});
  }

  // Everything stored of one document, table by table.
  Rows stored(int und) {
    // Rows of all three tables in that order, so with settings the row at index 1 is the OTIZTRZU
    // row; OTIZTRSS rows are sorted for a stable comparison.
    Rows all;
    for (const char* sql : {"select * from OTIZTRZI where UND = :U", "select * from OTIZTRZU where UND = :U",
                            "select * from OTIZTRSS where UND = :U order by OWNER, PR, NKD, NS, KP"})
      for (auto& row : allRows(att(), sql, {{"U", und}})) all.push_back(std::move(row));
    return all;
  }
  int64_t count(const char* table, int und) {
    return firstRow(att(), std::string("select count(*) from ") + table + " where UND = :U", {{"U", und}})
        .at(0)
        .toInt();
  }

  // Builds the screen over the fixture's buffer and waits until it is shown; EXPECT rather than
  // ASSERT because the helper returns a value.
  std::unique_ptr<TfmQORLA02s> open() {
    auto form = std::make_unique<TfmQORLA02s>(host.context(), buffer.data());
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  static qz::StringGrid* gridOf(QWidget& form) { return form.findChild<qz::StringGrid*>("SG"); }
  static void run(QWidget& form, const char* action) { form.findChild<QAction*>(action)->trigger(); }
  // Date, number, department and mark of every listed document.
  static std::vector<std::vector<QString>> shown(qz::StringGrid* sg) {
    std::vector<std::vector<QString>> rows;
    // Reads from the first non-fixed row and stops at the first disabled row, so only document
    // lines are taken.
    for (int r = sg->fixedRows(); r < sg->rowCount() && sg->rowEnabled(r); ++r)
      rows.push_back(
          {sg->cell(0, r).trimmed(), sg->cell(1, r).trimmed(), sg->cell(2, r).trimmed(), sg->cell(3, r).trimmed()});
    return rows;
  }
  // Makes the listed document of that number current.
  static void choose(qz::StringGrid* sg, int nt) {
    // Finds the line whose number column (1) equals nt; the ASSERT only leaves this helper, and
    // FAIL marks the test when no line matches.
    for (int r = sg->fixedRows(); r < sg->rowCount() && sg->rowEnabled(r); ++r)
      if (sg->cell(1, r).trimmed() == QString::number(nt)) {
        ASSERT_TRUE(sg->setCurrentCell(0, r));
        return;
      }
    FAIL() << "document " << nt << " is not listed";
  }

  // Declared before host because host is built from it and members are initialized in declaration
  // order.
  qztest::TestDatabases dbs{qztest::Content::Schema};
  qztest::TestHost host{dbs, kWorkDay, kDept, false};
  // Keeps message boxes scripted for the fixture: answers come from queueAnswer and texts are
  // logged for the checks.
  qz::messages::ScriptedScope scripted;
  // Header buffer the screen writes the chosen document into.
  std::array<uint8_t, kHeaderBufferSize> buffer{};
};

TEST_F(IndexDocuments, OnlyDocumentsDatedWithinTheViewIntervalAreListedBothBoundsIncluded) {
  // Dates around March 2025: the day before, both bounds and the day after; only the bounds are
  // listed.
  const struct {
    Doc doc;
    bool listed;
  } cases[] = {
      {{1, ymd(2025, 2, 28), 1}, false},
      {{2, ymd(2025, 3, 1), 2, true, 1}, true},
      {{3, ymd(2025, 3, 31), 3, false}, true},
      {{4, ymd(2025, 4, 1), 4}, false},
  };
  for (const auto& c : cases) add(c.doc);
  auto form = open();
  // Document 2 is marked, so it shows "X"; document 3 has no settings row, so its department and
  // mark are empty.
  EXPECT_EQ(shown(gridOf(*form)),
            (std::vector<std::vector<QString>>{{"01.03.2025", "2", "Цех 3", "X"}, {"31.03.2025", "3", "", ""}}));
  for (const auto& c : cases) EXPECT_EQ(form->shownInInterval({c.doc.fd, c.doc.nt, c.doc.und}), c.listed) << c.doc.und;

  // A changed bound filters again at once.
  form->findChild<qz::DateField*>("edDt2")->setDate(QDate(2025, 4, 1));
  EXPECT_EQ(shown(gridOf(*form)).size(), 3u);
  EXPECT_EQ(shown(gridOf(*form)).back()[0], "01.04.2025");
  EXPECT_TRUE(qz::messages::loggedTexts().empty()) << qz::messages::loggedTexts().front();

  // A reversed interval is refused when the grid is entered from the date field.
  auto* from = form->findChild<qz::DateField*>("edDt1");
  // The window has to be active for the focus moves below to take effect.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  from->setFocus();
  // 2 April is after the upper bound of 1 April, so the interval is reversed.
  from->setDate(QDate(2025, 4, 2));
  // Leaving the date field for the grid triggers the check, which reports and keeps focus in the
  // field.
  gridOf(*form)->setFocus();
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Неверный интервал дат"});
  EXPECT_TRUE(from->hasFocus());
}

// A code the 16-bit record cannot keep is named, and the others are listed; without a host interval
// the working year is shown.
TEST_F(IndexDocuments, ADocumentTheRecordCannotKeepIsNamedAndLeftOut) {
  // With both bounds zero the screen falls back to the whole year of kWorkDay.
  host.block.periodFromDate = host.block.periodToDate = 0;
  // 70000 exceeds 16 bits; it must be reported once, with its code, and left out of the list.
  add({70000, ymd(2026, 5, 1), 1});
  add({5, ymd(2026, 5, 2), 2});
  auto form = open();
  EXPECT_EQ(form->findChild<qz::DateField*>("edDt1")->text(), "01.01.2026");
  EXPECT_EQ(form->findChild<qz::DateField*>("edDt2")->text(), "31.12.2026");
  EXPECT_EQ(shown(gridOf(*form)), (std::vector<std::vector<QString>>{{"02.05.2026", "2", "Цех 3", ""}}));
  const auto texts = qz::messages::loggedTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("(код 70000)"), std::string::npos) << texts[0];
}

// Another user removed the index row after the list was shown: the rest of the document still goes.
TEST_F(IndexDocuments, DeletingADocumentWhoseIndexRowIsGoneRemovesTheRestAndItsLine) {
  add({1, ymd(2025, 3, 5), 1, true, 0, kDept, 3});
  add({2, ymd(2025, 3, 6), 2});
  auto form = open();
  auto* sg = gridOf(*form);
  choose(sg, 1);
  // Deleting the index row after the list is read stands in for another user's change.
  exec(att(), "delete from OTIZTRZI where UND = 1");
  const Rows other = stored(2);

  // Answers the delete confirmation with "Да".
  qz::messages::queueAnswer(qz::kIdYes);
  run(*form, "aDel");
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Действительно удалить ?"});
  // The settings and rows of document 1 are gone although its index row already was.
  EXPECT_EQ(stored(1), Rows{});
  EXPECT_EQ(stored(2), other);
  EXPECT_EQ(shown(sg), (std::vector<std::vector<QString>>{{"06.03.2025", "2", "Цех 3", ""}}));
}

// A failure on the last table undoes the first two; the document stays listed.
TEST_F(IndexDocuments, ADeleteThatFailsMidwayLeavesAllThreeTablesAsTheyWere) {
  add({1, ymd(2025, 3, 5), 1});
  // The trigger makes every OTIZTRSS delete fail, so deletion fails on its last table.
  exec(att(), "create exception ROWS_KEPT 'Строки документа удалять нельзя'");
  exec(att(), "create trigger OTIZTRSS_KEEP for OTIZTRSS before delete as begin exception ROWS_KEPT; end");
  const Rows before = stored(1);
  auto form = open();
  choose(gridOf(*form), 1);

  qz::messages::queueAnswer(qz::kIdYes);
  run(*form, "aDel");
  const auto texts = qz::messages::loggedTexts();
  ASSERT_EQ(texts.size(), 2u);
  // rfind at 0 is a prefix check: the error text starts with the table name and a newline.
  EXPECT_EQ(texts[1].rfind("Ошибка удаления данных OTIZTRSS.\n", 0), 0u) << texts[1];
  // The rollback restores the index and settings rows deleted before the failure.
  EXPECT_EQ(stored(1), before);
  EXPECT_EQ(shown(gridOf(*form)).size(), 1u);

  // Declined, nothing is asked of the database at all.
  qz::messages::clearLog();
  // Declining the confirmation leaves the document stored as before.
  qz::messages::queueAnswer(qz::kIdNo);
  run(*form, "aDel");
  EXPECT_EQ(stored(1), before);
}

// The mark flips FLZOTZ of the chosen document and nothing else, whichever row was formatted last;
// a document without settings gets them.
TEST_F(IndexDocuments, TheMarkFlipsOnlyTheChosenDocumentsFlag) {
  // Dated the 20th, A is listed after B (10th) and C (15th), so it is the last line formatted.
  add({1, ymd(2025, 3, 20), 1, true, 0, 301});  // A, listed (and formatted) after B
  add({2, ymd(2025, 3, 10), 2, true, 0, kDept});
  add({3, ymd(2025, 3, 15), 3, false});
  const Rows a = stored(1);
  const Rows b = stored(2);
  auto form = open();
  auto* sg = gridOf(*form);
  ASSERT_EQ(shown(sg).back()[1], "1");
  choose(sg, 2);

  // Marking B must change only B's flag, not that of A, the last formatted line.
  run(*form, "aMark");
  Rows markedB = b;
  markedB[1][4] = db::Value(1);  // FLZOTZ of the settings row
  EXPECT_EQ(stored(2), markedB);
  EXPECT_EQ(stored(1), a);
  EXPECT_EQ(shown(sg)[0], (std::vector<QString>{"10.03.2025", "2", "Цех 3", "X"}));
  EXPECT_EQ(sg->cell(1, sg->row()).trimmed(), "2") << "the marked document stays current";

  qz::messages::queueAnswer(qz::kIdYes);  // the document is marked applied: its mark goes only on "Да"
  // Space toggles the mark like aMark; B is now applied, so the queued "Да" is needed before it is
  // cleared.
  QTest::keyClick(sg, Qt::Key_Space);
  EXPECT_EQ(stored(2), b);
  qz::messages::clearLog();

  choose(sg, 3);
  // Document 3 has no settings; marking writes a settings row with KPD 0, default KAT, OPL1, Z and
  // SBF, and FLZOTZ 1.
  run(*form, "aMark");
  EXPECT_EQ(firstRow(att(), "select KPD, FD, NT, FLZOTZ, KAT, OPL1, Z, SBF from OTIZTRZU where UND = 3"),
            (std::vector<db::Value>{0, ymd(2025, 3, 15), 3, 1, "1111", "11", "02", "1111111000"}));
  EXPECT_EQ(shown(sg)[1][3], "X");
  EXPECT_EQ(stored(1), a);
  EXPECT_TRUE(qz::messages::loggedTexts().empty()) << qz::messages::loggedTexts().front();
}

// Unmarking or deleting an applied document asks first, saying it was applied; "Нет" (the default,
// and Esc) keeps it as it is.
TEST_F(IndexDocuments, AnAppliedDocumentIsUnmarkedOrDeletedOnlyAfterSayingItWasApplied) {
  // An answer of 0 queues nothing, and those cases expect the same result as "Нет".
  const struct {
    const char* action;
    const char* question;
    int answer;
    int marks;      // FLZOTZ rows left set
    int documents;  // index rows left
  } cases[] = {
      {"aMark", "Документ уже проведён (индексация применена). Снять отметку?", 0, 1, 1},
      {"aMark", "Документ уже проведён (индексация применена). Снять отметку?", qz::kIdNo, 1, 1},
      {"aMark", "Документ уже проведён (индексация применена). Снять отметку?", qz::kIdYes, 0, 1},
      {"aDel", "Документ уже проведён (индексация применена). Удалить документ?", 0, 1, 1},
      {"aDel", "Документ уже проведён (индексация применена). Удалить документ?", qz::kIdYes, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.answer));
    // Each case starts from an empty store, children first, and adds one applied document.
    exec(att(), "delete from OTIZTRSS");
    exec(att(), "delete from OTIZTRZU");
    exec(att(), "delete from OTIZTRZI");
    add({1, ymd(2025, 3, 5), 1, true, 1});
    auto form = open();
    choose(gridOf(*form), 1);
    qz::messages::clearLog();
    if (c.answer != 0) qz::messages::queueAnswer(c.answer);
    run(*form, c.action);
    ASSERT_FALSE(qz::messages::log().empty());
    EXPECT_EQ(qz::messages::log().front().text, c.question);
    // "Нет" is the default button of the question.
    EXPECT_EQ(qz::messages::log().front().defaultButton, qz::kIdNo);
    // Only the confirmed unmark clears the flag, and only the confirmed delete removes the index
    // row.
    EXPECT_EQ(firstRow(att(), "select count(*) from OTIZTRZU where FLZOTZ = 1").at(0).toInt(), c.marks);
    EXPECT_EQ(firstRow(att(), "select count(*) from OTIZTRZI").at(0).toInt(), c.documents);
  }
}

// The clerk starts in the list: Down moves to the next document, the view dates stay; the screen
// fits a small screen and offers only what it does.
TEST_F(IndexDocuments, OpensInTheListFitsASmallScreenAndOffersOnlyWhatWorks) {
  add({1, ymd(2025, 3, 5), 1});
  add({2, ymd(2025, 3, 6), 2});
  auto form = open();
  // The screen is checked against the small-screen size before anything else.
  qztest::expectFitsSmallScreen(*form);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* sg = gridOf(*form);
  // Focus starts in the list, not in a view date.
  EXPECT_EQ(QApplication::focusWidget(), sg);
  const QString from = form->findChild<qz::DateField*>("edDt1")->text();
  const int row = sg->row();
  // Down moves to the next line and leaves the view dates as they were.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(sg->row(), row + 1);
  EXPECT_EQ(form->findChild<qz::DateField*>("edDt1")->text(), from);

  QStringList offered;
  // Collects names of visible items in visible menus, skipping separators and unnamed actions.
  for (QAction* top : form->findChild<QMenuBar*>("MainMenu")->actions()) {
    if (!top->isVisible() || !top->menu()) continue;
    for (QAction* a : top->menu()->actions())
      if (a->isVisible() && !a->isSeparator() && !a->objectName().isEmpty()) offered << a->objectName();
  }
  offered.sort();
  QStringList expected{"aNew",      "aKor",  "aDel", "aMark", "aRefresh", "aOk",         "aExit",
                       "aCtrlPgUp", "aPgUp", "aUp",  "aDown", "aPgDown",  "aCtrlPgDown", "aScale"};
  expected.sort();
  EXPECT_EQ(offered, expected);
  // F3 has no filter behind it here.
  QSignalSpy filter(form->findChild<QAction*>("aFiltrStart"), &QAction::triggered);
  QTest::keyClick(sg, Qt::Key_F3);
  EXPECT_EQ(filter.count(), 0);

  // Tab reaches every button and both view dates, and comes back to the list.
  std::set<QWidget*> reached;
  // At most 40 Tab presses; i == 0 lets the first press happen, since focus starts on the grid,
  // and the loop ends when focus returns to it.
  for (int i = 0; i < 40 && (i == 0 || QApplication::focusWidget() != sg); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.insert(QApplication::focusWidget());
  }
  EXPECT_EQ(QApplication::focusWidget(), sg);
  // Every visible, enabled button must have been reached on the way.
  for (QPushButton* button : form->findChildren<QPushButton*>())
    if (button->isVisible() && button->isEnabled()) EXPECT_TRUE(reached.count(button)) << button->text().toStdString();
  EXPECT_TRUE(reached.count(form->findChild<qz::DateField*>("edDt1")));
  EXPECT_TRUE(reached.count(form->findChild<qz::DateField*>("edDt2")));
  // Enter in a view date takes the date; it does not choose a document.
  auto* to = form->findChild<qz::DateField*>("edDt2");
  to->setFocus();
  to->selectAll();
  QTest::keyClicks(to, "31.12.2025");
  // Return in the date field must take the typed date and keep the form open.
  QTest::keyClick(to, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(to->date(), QDate(2025, 12, 31));
}

// OK hands the chosen document's header, as stored now, to the caller; Esc hands nothing.
TEST_F(IndexDocuments, OkHandsTheChosenDocumentsHeaderToTheCaller) {
  add({1, ymd(2025, 3, 5), 1});
  add({2, ymd(2025, 3, 6), 2});
  const struct {
    const char* action;
    int result;
  } cases[] = {{"aOk", 1}, {"aExit", -1}};
  for (const auto& c : cases) {
    // 0xEE shows whether the screen wrote the buffer: Esc must leave byte 0 as it was.
    buffer.fill(0xEE);
    qztest::DialogScript script;
    // Runs when the dialog opens: chooses document 2, changes its NN in the database after the
    // list was read, then triggers the action.
    script.then("fmQORLA02s", [&](QDialog& d) {
      choose(gridOf(d), 2);
      exec(att(), "update OTIZTRZU set NN = 9 where UND = 2");
      run(d, c.action);
    });
    EXPECT_EQ(RunIndexDocuments(host.block, buffer.data(), 0), c.result) << c.action;
    // An empty pending list means the scripted step was consumed.
    EXPECT_EQ(script.pending(), "");
    if (c.result == 1) {
      const IndexDocHeader h = unpackHeader(buffer.data());
      EXPECT_EQ(h.und, 2);
      // NN 9 means the header is read from the database at OK time, not taken from the listed
      // line.
      EXPECT_EQ(h.nn, 9);
      // KAT '1010' written by add comes back as {1, 0, 1, 0}.
      EXPECT_EQ(h.kat, (std::array<uint8_t, 4>{1, 0, 1, 0}));
      EXPECT_EQ(h.deptName, "Цех 3");
    } else {
      EXPECT_EQ(buffer[0], 0xEE);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Saving.

std::vector<IndexListRow> listRows() {
  // A department heading (owner and PR only), a position line built from it, and an employee line
  // built from the position; the heading is not stored by saveDocument.
  IndexListRow heading;
  heading.owner = 301;
  heading.pr = 1;
  IndexListRow position = heading;
  position.nkd = 4;
  position.nokl = 15000;
  position.sokl = 12000;
  position.kd = 10;
  position.stv = 1.5;
  position.cbkor = {1, 0};
  IndexListRow employee = position;
  employee.ns = 1;
  employee.kp = 501;
  employee.tn = 17;
  employee.kerr = 115;
  employee.cbkor = {1, 1};
  return {heading, position, employee};
}

TEST_F(IndexDocuments, ANewDocumentDrawsTheNextNumberOverBothTablesAndWritesAllThree) {
  // UND 5 exists only in OTIZTRZU and UND 7 only in OTIZTRZI; the next number must be the highest
  // over both plus one, 8.
  exec(att(), "insert into OTIZTRZU (UND) values (5)");
  exec(att(), "insert into OTIZTRZI (FD, NT, UND) values ('2025-01-01', 1, 7)");
  IndexDocHeader h = IndexDocHeader::newDocument(ymd(2025, 3, 1), kDept);
  h.nt = 12;
  h.nn = 3;
  h.kat = {0, 1, 1, 0};
  // saveDocument writes the drawn number back into h.und.
  saveDocument(payroll(), h, listRows());
  EXPECT_EQ(h.und, 8);
  EXPECT_EQ(firstRow(att(), "select FD, NT from OTIZTRZI where UND = 8"),
            (std::vector<db::Value>{ymd(2025, 3, 1), 12}));
  // OPL1, Z, SBF and FLZOTZ are not set here, so their values come from newDocument.
  EXPECT_EQ(firstRow(att(), "select KPD, NN, KAT, OPL1, Z, SBF, FLZOTZ from OTIZTRZU where UND = 8"),
            (std::vector<db::Value>{kDept, 3, "0110", "11", "02", "1111111000", 0}));
  // The heading is dropped: the position row has NS 0 and KP 0, and the employee row has NS 1 and
  // KP 501.
  EXPECT_EQ(allRows(att(), "select NKD, NS, KP, KERR, CBKOR from OTIZTRSS where UND = 8 order by NS"),
            (Rows{{4, 0, 0, 0, "10"}, {4, 1, 501, 115, "11"}}))
      << "the department heading is not stored";

  // What was saved reads back, with the names of the department, position and employee.
  qz::TransactionGuard reading(payroll());
  const auto back = readHeader(reading.attachment(), reading.tx(), 8);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kat, h.kat);
  EXPECT_EQ(back->tariffDecimals, 2);
  EXPECT_EQ(back->deptName, "Цех 3");
  const auto rows = readDocumentRows(reading.attachment(), reading.tx(), 8);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].cbkor, (std::array<uint8_t, 2>{1, 1}));
  EXPECT_EQ(rows[1].stv, 1.5);
  // Row 0 is the position line, which has no employee and so no employee name.
  EXPECT_EQ(rows[0].employeeName, "");
  EXPECT_EQ(rows[1].deptName + "/" + rows[1].positionName + "/" + rows[1].employeeName,
            "Участок 1/Инженер/Петров П.П.");
}

// Saving again replaces the index row and exactly the rows of the document.
TEST_F(IndexDocuments, SavingAnExistingDocumentReplacesItsRows) {
  // Document 4 has three rows and document 6 is a neighbour that must not change.
  add({4, ymd(2025, 3, 5), 1, true, 0, kDept, 3});
  add({6, ymd(2025, 3, 5), 2});
  const Rows other = stored(6);
  IndexDocHeader h = IndexDocHeader::newDocument(ymd(2025, 4, 1), kDept);
  h.und = 4;
  h.nt = 40;
  // Saving under UND 4 replaces its index row with the new date and number, and its three rows
  // with two.
  saveDocument(payroll(), h, listRows());
  EXPECT_EQ(h.und, 4);
  EXPECT_EQ(allRows(att(), "select FD, NT from OTIZTRZI where UND = 4"), (Rows{{ymd(2025, 4, 1), 40}}));
  EXPECT_EQ(count("OTIZTRSS", 4), 2);
  EXPECT_EQ(stored(6), other);
}

// Lines of the arrangement that differ only in their job title are two rows of the document.
TEST_F(IndexDocuments, RowsThatDifferOnlyInTheirJobTitleAreSavedAndReadBackBoth) {
  exec(att(), "insert into ZPKD (D, N) values (11, 'Техник')");
  const auto rows = listRows();
  // Same key as the position line except KD, and a different NOKL so each stored row can be told
  // apart.
  IndexListRow other = rows[1];
  other.kd = 11;
  other.nokl = 16000;
  IndexDocHeader h = IndexDocHeader::newDocument(ymd(2025, 4, 1), kDept);
  saveDocument(payroll(), h, {rows[1], other});
  EXPECT_EQ(allRows(att(), "select KD, NOKL from OTIZTRSS where UND = :U order by KD", {{"U", h.und}}),
            (Rows{{10, 15000.0}, {11, 16000.0}}));

  qz::TransactionGuard reading(payroll());
  const auto back = readDocumentRows(reading.attachment(), reading.tx(), h.und);
  reading.commit();
  ASSERT_EQ(back.size(), 2u);
  // sameKey matches each read-back row, in KD order, to the line it was saved from.
  EXPECT_TRUE(back[0].sameKey(rows[1]));
  EXPECT_TRUE(back[1].sameKey(other));
  EXPECT_EQ(back[0].positionName + " / " + back[1].positionName, "Инженер / Техник");
  EXPECT_EQ(back[1].nokl, 16000);
}

// A document another user marked processed after this list was read is not written over.
TEST_F(IndexDocuments, ADocumentMarkedProcessedMeanwhileIsNotWrittenOver) {
  add({4, ymd(2025, 3, 5), 1, true, 0, kDept, 3});
  IndexDocHeader h = IndexDocHeader::newDocument(ymd(2025, 4, 1), kDept);
  h.und = 4;
  // Setting the flag after the header was built stands in for another user processing the
  // document.
  exec(att(), "update OTIZTRZU set FLZOTZ = 1 where UND = 4");
  const Rows before = stored(4);
  try {
    saveDocument(payroll(), h, listRows());
    ADD_FAILURE() << "saved over a processed document";
  } catch (const qz::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("обработанный"), std::string::npos) << e.what();
  }
  // The refused save changed none of the three tables.
  EXPECT_EQ(stored(4), before);
}

// A failing row insert leaves the stored document as it was, and a new one leaves nothing.
TEST_F(IndexDocuments, ASaveThatFailsMidwayLeavesTheStoredDocumentAsItWas) {
  add({4, ymd(2025, 3, 5), 1, true, 0, kDept, 3});
  exec(att(), "create exception ROW_REFUSED 'Строка не принята'");
  // The trigger refuses the employee row (KP 501), so the save fails after the position row was
  // written.
  exec(att(),
       "create trigger OTIZTRSS_REFUSE for OTIZTRSS before insert as begin "
       "if (new.KP = 501) then exception ROW_REFUSED; end");
  const Rows before = stored(4);
  // Once over an existing document (4) and once as a new one (0).
  for (const int und : {4, 0}) {
    IndexDocHeader h = IndexDocHeader::newDocument(ymd(2025, 4, 1), kDept);
    h.und = und;
    h.nn = 7;
    try {
      saveDocument(payroll(), h, listRows());
      ADD_FAILURE() << "saved UND " << und;
    } catch (const qz::Failure& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Ошибка сохранения данных OTIZTRSS.\n", 0), 0u) << e.what();
    }
    // A failed save leaves h.und as given, so a new document keeps 0 rather than the drawn number.
    EXPECT_EQ(h.und, und) << "the number is not handed out";
    EXPECT_EQ(stored(4), before);
    // 5 would have been the drawn number for the new document; nothing may be left under it.
    EXPECT_EQ(stored(5), Rows{});
  }
}

// Another user commits a document under the number drawn: the save draws again and his stays.
TEST_F(IndexDocuments, ANumberAnotherUserTookMeanwhileIsDrawnAgain) {
  add({4, ymd(2025, 3, 5), 1});
  // On the first insert the trigger commits a row with NT 99 under the same UND in its own
  // transaction, so the number is taken when this save reaches it; the NT checks keep it from
  // firing again.
  exec(att(),
       "create trigger OTHER_USER for OTIZTRZI before insert as begin "
       "if (new.NT <> 99 and not exists (select * from OTIZTRZI where NT = 99)) then "
       "in autonomous transaction do insert into OTIZTRZI (FD, NT, UND) values (new.FD, 99, new.UND); end");
  IndexDocHeader h = IndexDocHeader::newDocument(ymd(2025, 4, 1), kDept);
  h.nt = 12;
  saveDocument(payroll(), h, listRows());
  // The save drew 5, found it taken, and drew again: 6.
  EXPECT_EQ(h.und, 6);
  EXPECT_EQ(allRows(att(), "select UND, NT from OTIZTRZI order by UND"), (Rows{{4, 1}, {5, 99}, {6, 12}}));
  // Nothing of this save is left under 5.
  EXPECT_EQ(count("OTIZTRZU", 5), 0);
  EXPECT_EQ(count("OTIZTRSS", 6), 2);
}

// A number held by a save still in progress is reported after the retries; nothing of ours is left.
TEST_F(IndexDocuments, ANumberStillBeingWrittenByAnotherUserIsReported) {
  add({4, ymd(2025, 3, 5), 1});
  // A second transaction holds an uncommitted index row for UND 5, the number the save will draw.
  db::Transaction other(att());
  att().prepare("insert into OTIZTRZI (FD, NT, UND) values ('2025-04-01', 77, 5)").execute(other);
  IndexDocHeader h = IndexDocHeader::newDocument(ymd(2025, 4, 1), kDept);
  try {
    saveDocument(payroll(), h, listRows());
    ADD_FAILURE() << "saved under UND " << h.und;
  } catch (const qz::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("занят другим пользователем"), std::string::npos) << e.what();
  }
  // The other transaction is rolled back only after the save has given up.
  other.rollback();
  // The failed save hands out no number, and only document 4 is left in the settings and rows
  // tables.
  EXPECT_EQ(h.und, 0);
  EXPECT_EQ(allRows(att(), "select UND from OTIZTRZU"), (Rows{{4}}));
  EXPECT_EQ(allRows(att(), "select distinct UND from OTIZTRSS"), (Rows{{4}}));
}

}  // namespace
