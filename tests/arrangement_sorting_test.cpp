// The order of the positions of a department in the arrangement: which headers the sorting lists,
// the renumbering of every row of a position in force from its header's date, moving rows in the
// form, and a write that fails or loses its work-file row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "arrangement/arrangement_sorting.h"
#include "data/connection.h"
#include "fam/fam.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/screen_fit.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::arrangement;
using qztest::DialogScript;
using qztest::ymd;

// The shop whose positions are sorted, and the list type the sorting is opened for: rows with
// another KTHT value, such as the welder of list 1, must stay out of the form.
constexpr int kShop = 11;
constexpr int kWorkers = 2;
constexpr int kTurner = 5, kFitter = 6, kWelder = 7;

// One KDHTRO row of the fixture; DTOK and UNSDK are given only for a closed row and point at the
// date and the UNSD of the row that closes it.
struct Kdhtro {
  int owner, kd, nkd, kp;
  db::Date dto;
  int ktd, unsd, nn, ktht;
  std::optional<db::Date> dtok = std::nullopt;
  std::optional<int> unsdk = std::nullopt;
};

// The turner's position was restated in 2023; one worker came in 2021 and holds it still, another
// left in 2021. Two fitter lines follow. Not sorted here: the shop's header, a welder of the other
// list, an abolished welder line and a position of another department.
const Kdhtro kRows[] = {
    {kShop, 0, 0, 0, ymd(2020, 1, 1), 1, 1, 0, kWorkers},
    {kShop, kTurner, 1, 0, ymd(2020, 2, 1), 11, 2, 1, kWorkers, ymd(2023, 1, 1), 9},
    {kShop, kTurner, 1, 101, ymd(2020, 3, 1), 21, 3, 1, kWorkers, ymd(2021, 1, 1), 4},
    {kShop, kTurner, 1, 101, ymd(2021, 1, 1), 121, 4, 1, kWorkers, ymd(2021, 1, 1), 4},
    {kShop, kTurner, 1, 100, ymd(2021, 3, 1), 21, 5, 1, kWorkers},
    {kShop, kFitter, 1, 0, ymd(2021, 1, 1), 11, 6, 2, kWorkers},
    {kShop, kFitter, 2, 0, ymd(2021, 1, 1), 11, 7, 3, kWorkers},
    {kShop, kTurner, 1, 0, ymd(2023, 1, 1), 12, 9, 1, kWorkers},
    {kShop, kWelder, 1, 0, ymd(2021, 1, 1), 11, 10, 1, 1},
    {kShop, kWelder, 2, 0, ymd(2021, 1, 1), 111, 11, 0, kWorkers, ymd(2021, 1, 1), 11},
    {12, kWelder, 1, 0, ymd(2021, 1, 1), 11, 12, 1, kWorkers},
};

// Each test gets fresh schema-only databases, which this constructor fills with the three position
// names and the rows of kRows.
class ArrangementSorting : public ::testing::Test {
 protected:
  ArrangementSorting() {
    auto& att = dbs_.payroll();
    qztest::exec(att, "insert into ZPKD (D, N) values (5, 'Токарь')");
    qztest::exec(att, "insert into ZPKD (D, N) values (6, 'Слесарь')");
    qztest::exec(att, "insert into ZPKD (D, N) values (7, 'Сварщик')");
    // Every row is written with STV 1; KTDK is set to 11 only for rows that have UNSDK and left
    // null otherwise, so open rows carry no closing fields at all.
    for (const Kdhtro& r : kRows)
      qztest::addKdhtro(att, {.owner = r.owner,
                              .kd = r.kd,
                              .nkd = r.nkd,
                              .kp = r.kp,
                              .dto = r.dto,
                              .ktd = r.ktd,
                              .unsd = r.unsd,
                              .nn = r.nn,
                              .ktht = r.ktht,
                              .stv = 1,
                              .ktdk = r.unsdk ? db::Value(11) : db::Value(),
                              .unsdk = qztest::orNull(r.unsdk),
                              .dtok = qztest::orNull(r.dtok)});
  }

  // UNSD -> NN of every row.
  std::map<int, int> numbers() {
    // Read back straight from the database after a save, so it is compared with initialNumbers()
    // to show what a save changed or left alone.
    std::map<int, int> out;
    for (const auto& row : qztest::allRows(dbs_.payroll(), "select UNSD, NN from KDHTRO"))
      out[int(row[0].toInt())] = int(row[1].toInt());
    return out;
  }
  // The NN values as the fixture wrote them: what numbers() must return after a cancel or a failed
  // write.
  static std::map<int, int> initialNumbers() {
    std::map<int, int> out;
    for (const Kdhtro& r : kRows) out[r.unsd] = r.nn;
    return out;
  }

  // Waits until the form is exposed so that the mouse clicks and key presses that follow reach its
  // widgets.
  std::unique_ptr<TFHtrSrto> open() {
    auto form = std::make_unique<TFHtrSrto>(host_.context(), kShop, kWorkers);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  static qz::StringGrid& grid(QWidget& form) { return *form.findChild<qz::StringGrid*>("SG"); }
  static void click(QWidget& form, const char* name) {
    QTest::mouseClick(form.findChild<QPushButton*>(name), Qt::LeftButton);
  }
  // (new number, old NN, code, name) of each row of the grid.
  static std::vector<std::vector<QString>> rows(const qz::StringGrid& sg) {
    std::vector<std::vector<QString>> out;
    // Starts after the fixed rows so the column captions are not taken as a position.
    for (int r = sg.fixedRows(); r < sg.rowCount(); ++r)
      out.push_back({sg.cell(0, r), sg.cell(1, r), sg.cell(2, r), sg.cell(3, r)});
    return out;
  }
  // The work file counts as present when fam can open it; the handle is closed at once so the
  // check itself leaves nothing open.
  bool workFileExists() {
    const fam::Handle h = fam::_fmfo(host_.block.famEnv, "rhto");
    if (h) fam::_fmfc(h);
    return h != nullptr;
  }

  // Declared before host_, which is built from it, so the databases exist when the host is made.
  qztest::TestDatabases dbs_{qztest::Content::Schema};
  qztest::TestHost host_{dbs_, ymd(2026, 12, 1), kShop};
  // Messages the form shows are logged rather than shown, which lets the tests read them back
  // through loggedTexts().
  qz::messages::ScriptedScope scripted_;
};

TEST_F(ArrangementSorting, ReadsTheOpenHeadersOfTheListAndRenumbersEveryRowInForceFromTheHeaderDate) {
  {
    db::Transaction tx(dbs_.payroll());
    // Only open headers of list 2 in shop 11 come back, ordered by NN: the turner's restated
    // header (UNSD 9, dated 2023) stands in for the one it closed, and the shop header, the list-1
    // welder, the abolished welder and department 12 are left out.
    const auto read = readSortablePositions(dbs_.payroll(), tx, kShop, kWorkers);
    std::vector<std::tuple<int, int, db::Date, int, std::string>> got;
    for (const SortablePosition& p : read) got.emplace_back(p.kd, p.nkd, p.dto, p.nn, p.name);
    EXPECT_EQ(got, (std::vector<std::tuple<int, int, db::Date, int, std::string>>{
                       {kTurner, 1, ymd(2023, 1, 1), 1, "Токарь"},
                       {kFitter, 1, ymd(2021, 1, 1), 2, "Слесарь"},
                       {kFitter, 2, ymd(2021, 1, 1), 3, "Слесарь"}}));
  }

  renumberPositions(host_.dm.ADOConnection, kShop,
                    {{kTurner, 1, ymd(2023, 1, 1), 3}, {kFitter, 2, ymd(2021, 1, 1), 1}});
  auto expected = initialNumbers();
  // The turner's rows in force on 1 Jan 2023: both headers (the first closed that day) and the worker
  // who came in 2021; the worker who left in 2021 keeps the old number.
  for (int unsd : {2, 5, 9}) expected[unsd] = 3;
  expected[7] = 1;
  EXPECT_EQ(numbers(), expected);
}

TEST_F(ArrangementSorting, MovesExchangeNeighboursAndSaveStoresTheNewOrder) {
  const struct Case {
    const char* what;
    int row;
    std::vector<std::string> steps;  // a button, or Ctrl+Up / Ctrl+Down in the grid
    std::vector<int> unsdOrder;      // the headers top to bottom
    int current;
  } cases[] = {
      {"first up stays", 1, {"btUp"}, {9, 6, 7}, 1},
      {"last down stays", 3, {"btDown"}, {9, 6, 7}, 3},
      {"middle down", 2, {"btDown"}, {9, 7, 6}, 3},
      {"top to bottom", 1, {"btDown", "btDown"}, {6, 7, 9}, 3},
      {"Ctrl+Up twice", 3, {"Ctrl+Up", "Ctrl+Up"}, {7, 9, 6}, 1},
  };
  // The code column shows KD, so both fitter lines read "6"; the names tell the turner from the
  // fitters.
  const std::map<int, QString> code = {{9, "5"}, {6, "6"}, {7, "6"}};
  const std::map<int, QString> oldNn = {{9, "1"}, {6, "2"}, {7, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from NN 1, 2, 3, because the previous case's save renumbered the rows; the
    // next statement brings every turner row, including its workers, back to 1.
    qztest::exec(dbs_.payroll(), "update KDHTRO set NN = case UNSD when 6 then 2 when 7 then 3 else NN end");
    qztest::exec(dbs_.payroll(), "update KDHTRO set NN = 1 where KD = 5");
    auto form = open();
    EXPECT_EQ(form->windowTitle(), "Сортировка должностей");
    EXPECT_TRUE(workFileExists());
    qz::StringGrid& sg = grid(*form);
    EXPECT_EQ(sg.cell(1, 0), " N/п старый ");
    EXPECT_EQ(sg.cell(3, 0).trimmed(), "Наименование");
    // Asserted because every step works on the current row.
    ASSERT_TRUE(sg.setCurrentCell(0, c.row));
    for (const std::string& step : c.steps) {
      if (step.starts_with("Ctrl"))
        QTest::keyClick(&sg, step == "Ctrl+Up" ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier);
      else
        click(*form, step.c_str());
    }
    // The selection follows the moved line: moving row 1 down twice in "top to bottom" leaves row
    // 3 current, and the order becomes 6, 7, 9.
    EXPECT_EQ(sg.row(), c.current);
    std::vector<std::vector<QString>> expectedRows;
    for (std::size_t i = 0; i < c.unsdOrder.size(); ++i) {
      const int u = c.unsdOrder[i];
      // The first column is the new position, counted from 1 down the grid, while the old NN
      // travels with its line.
      expectedRows.push_back({QString::number(i + 1), oldNn.at(u), code.at(u), u == 9 ? "Токарь" : "Слесарь"});
    }
    EXPECT_EQ(rows(sg), expectedRows);

    click(*form, "btSave");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    const auto stored = numbers();
    // The saved NN of each header equals its place in the grid, so in "middle down" UNSD 9 gets 1,
    // UNSD 7 gets 2 and UNSD 6 gets 3.
    for (std::size_t i = 0; i < c.unsdOrder.size(); ++i) EXPECT_EQ(stored.at(c.unsdOrder[i]), int(i) + 1);
    // The turner's worker goes with his header.
    EXPECT_EQ(stored.at(5), stored.at(9));
  }
  // None of the five saves logged a message.
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
}

// The ↑ and ↓ buttons are reached by Tab from the grid, name their keys, and their keys move the
// position also while a button has the focus.
TEST_F(ArrangementSorting, TheMoveButtonsTakeTheFocusAndNameTheKeysThatMoveTheLine) {
  auto form = open();
  qztest::expectFitsSmallScreen(*form);
  qz::StringGrid& sg = grid(*form);
  // The form opens with the focus in the grid, and the first Tab from the grid lands on the up
  // button.
  EXPECT_EQ(QApplication::focusWidget(), &sg);
  QTest::keyClick(&sg, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->findChild<QPushButton*>("btUp"));
  ASSERT_TRUE(sg.setCurrentCell(0, 1));
  // Taken from the code column before any move; names[0] is the code of the line in row 1, which
  // each case below expects to find in the new current row.
  const std::vector<QString> names = {sg.cell(2, 1), sg.cell(2, 2), sg.cell(2, 3)};
  const struct Case {
    const char* button;
    const char* tip;
    Qt::Key key;
    int current;
  } cases[] = {
      {"btDown", "Вниз (Ctrl+Down)", Qt::Key_Down, 2},
      {"btDown", "Вниз (Ctrl+Down)", Qt::Key_Down, 3},
      {"btUp", "Вверх (Ctrl+Up)", Qt::Key_Up, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto* b = form->findChild<QPushButton*>(c.button);
    EXPECT_EQ(b->toolTip(), c.tip);
    b->setFocus();
    // Asserted because the key press must reach the button itself, not the grid.
    ASSERT_EQ(QApplication::focusWidget(), b);
    QTest::keyClick(b, c.key, Qt::ControlModifier);
    EXPECT_EQ(sg.row(), c.current);
    EXPECT_EQ(sg.cell(2, c.current), names[0]) << "the first position moved with the keys";
  }
}

TEST_F(ArrangementSorting, CancelWritesNothingAndTheWorkFileGoesWithTheModalOrModelessForm) {
  const auto before = numbers();
  DialogScript driver;
  // Mode 0 runs the form modally, so the script acts while SortArrangementPositions waits; the
  // form is rejected if Cancel left it visible, so that the call can return.
  driver.then("HtrSrto", [&](QDialog& form) {
    EXPECT_TRUE(form.isModal());
    grid(form).setCurrentCell(0, 1);
    click(form, "btDown");
    click(form, "btCancel");
    if (form.isVisible()) form.reject();
  });
  SortArrangementPositions(host_.context(), kShop, kWorkers, 0);
  // One scripted step ran, which shows the modal form did appear.
  EXPECT_EQ(driver.done(), 1u);
  EXPECT_FALSE(workFileExists());
  EXPECT_EQ(numbers(), before);

  // Mode 1 returns with the form still open, so the form is looked up among the visible top-level
  // widgets by its object name.
  SortArrangementPositions(host_.context(), kShop, kWorkers, 1);
  QPointer<QDialog> form;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "HtrSrto" && w->isVisible()) form = qobject_cast<QDialog*>(w);
  ASSERT_TRUE(form);
  EXPECT_FALSE(form->isModal());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_EQ(form->focusWidget(), &grid(*form));
  EXPECT_TRUE(workFileExists());
  click(*form, "btCancel");
  // The QPointer turns null once the form is deleted after Cancel; the wait is cut off after about
  // one second.
  for (int i = 0; i < 100 && form; ++i) QTest::qWait(10);
  EXPECT_TRUE(form.isNull());
  EXPECT_FALSE(workFileExists());
  EXPECT_EQ(numbers(), before);
}

// A failed save logs exactly one message and leaves the form open, the moves kept in the grid, so
// the user can try again.
TEST_F(ArrangementSorting, AWriteThatFailsOrLosesItsRowKeepsTheOldNumbersAndTheFormOpen) {
  const auto before = numbers();
  auto form = open();
  qz::StringGrid& sg = grid(*form);
  sg.setCurrentCell(0, 1);
  click(*form, "btDown");
  {
    // Another user holds a fitter's row: the write fails at once.
    auto other = db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll));
    db::Transaction holding(*other);
    other->prepare("update KDHTRO set STV = 2 where UNSD = 6").execute(holding);
    click(*form, "btSave");
    const auto texts = qz::messages::loggedTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("Ошибка записи : ")) << texts[0];
    EXPECT_TRUE(form->isVisible());
    holding.rollback();
  }
  // After the rollback, none of the new numbers reached the database.
  EXPECT_EQ(numbers(), before);

  // The log is cleared so that only the second save's message is checked.
  qz::messages::clearLog();
  const fam::Handle h = fam::_fmfo(host_.block.famEnv, "rhto");
  ASSERT_NE(h, nullptr);
  std::vector<unsigned char> rec(40, 0);
  while (fam::_fmrg(h, rec.data()) == fam::kOk) fam::_fmrd(h, rec.data());
  fam::_fmfc(h);
  click(*form, "btSave");
  // The save finds the work file without the row it looks for, reports the lost index once, and
  // writes nothing.
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Сортировка: потерян индекс"});
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(numbers(), before);
}

}  // namespace
