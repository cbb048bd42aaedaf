// The display order of a department's positions: which positions the sorting screen lists and in what
// order, moving them, and what "Записать" and "Отказаться" leave in OTZHTR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fam/fam.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "staffing/sorting_screen.h"
#include "support/dialog_script.h"
#include "support/screen_fit.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::staffing;
using qztest::DialogScript;

// Above 16 bits, so that an update by the packed record's OWNER would hit kAlias instead.
constexpr int kDept = 70000;
// 70000 − 65536 = 4464, the low 16 bits of kDept; rows under this owner belong to another
// department and must keep their NN through a save.
constexpr int kAlias = kDept - 65536;
// The FD of every row addHtr writes.
const db::Date kOld = db::Date::fromYmd(2024, 1, 1);
// The working day the host runs the form on.
const db::Date kWorkDay = db::Date::fromYmd(2026, 12, 15);

using qztest::exec;

// One OTZHTR row; by default a vacant header of list 1 of the department.
struct Htr {
  int nkd = 1;
  int ns = 0;
  int nn = 0;
  int kp = 0;
  // Nonzero marks an archived place; a nonzero kp marks a taken one. A position whose rows are all
  // taken or archived is not listed.
  int arh = 0;
  int kd = 0;
  int pr = 1;
  int owner = kDept;
};

// Every row gets Z 0, FD kOld and STV 1; columns not in Htr are left to qztest::addHtr.
void addHtr(db::Attachment& att, const Htr& h) {
  qztest::addHtr(att, {.owner = h.owner,
                       .pr = h.pr,
                       .nkd = h.nkd,
                       .ns = h.ns,
                       .z = 0,
                       .fd = kOld,
                       .kd = h.kd,
                       .stv = 1,
                       .kp = h.kp,
                       .arh = h.arh,
                       .nn = h.nn});
}

// Opens the work file by name in the fam environment and closes it at once; a null handle means
// the file is not there. Used to see whether the form's files rht and rhts are open.
bool exists(int env, const char* name) {
  const fam::Handle h = fam::_fmfo(env, name);
  if (h) fam::_fmfc(h);
  return h != nullptr;
}

// NN of every row: (OWNER, PR, NKD, NS) -> NN.
using Orders = std::map<std::vector<int>, int>;

// One data row of the grid's first four columns; PrintTo lets gtest show a mismatch as text.
struct GridRow {
  QString newOrdinal, oldOrdinal, nkd, name;
  friend bool operator==(const GridRow&, const GridRow&) = default;
  friend void PrintTo(const GridRow& r, std::ostream* os) {
    *os << r.newOrdinal.toStdString() << "|" << r.oldOrdinal.toStdString() << "|" << r.nkd.toStdString() << "|"
        << r.name.toStdString();
  }
};

// Starts below the fixed rows, so header cells such as " N/п новый " are not included.
std::vector<GridRow> gridRows(const qz::StringGrid& sg) {
  std::vector<GridRow> out;
  for (int r = sg.fixedRows(); r < sg.rowCount(); ++r)
    out.push_back({sg.cell(0, r), sg.cell(1, r), sg.cell(2, r), sg.cell(3, r)});
  return out;
}

// The NKD column top to bottom.
std::vector<int> nkdOrder(const qz::StringGrid& sg) {
  std::vector<int> out;
  for (int r = sg.fixedRows(); r < sg.rowCount(); ++r) out.push_back(sg.cell(2, r).toInt());
  return out;
}

class SortingTest : public ::testing::Test {
 protected:
  db::Attachment& payroll() { return dbs.payroll(); }

  // Reads what is committed, in a transaction of its own; the map's ordering makes the comparison
  // independent of the order the rows come in.
  Orders orders() {
    Orders out;
    db::Transaction tx(payroll());
    auto c = payroll().prepare("select OWNER, PR, NKD, NS, NN from OTZHTR").open(tx);
    while (c.next())
      out[{int(c[0].toInt()), int(c[1].toInt()), int(c[2].toInt()), int(c[3].toInt())}] = int(c[4].toInt());
    tx.commit();
    return out;
  }

  // Waiting for exposure lets the later clicks and key presses reach the form's widgets.
  std::unique_ptr<TFHtrSrt> open() {
    auto form = std::make_unique<TFHtrSrt>(host.context(), kDept, 1);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  static qz::StringGrid& grid(QWidget& form) { return *form.findChild<qz::StringGrid*>("SG"); }
  static QPushButton* button(QWidget& form, const char* name) { return form.findChild<QPushButton*>(name); }

  // Declared before host, and members are built in declaration order: host takes dbs.
  qztest::TestDatabases dbs{qztest::Content::Schema};
  qztest::TestHost host{dbs, kWorkDay, kDept};
  qz::messages::ScriptedScope scripted;
};

// Ordered positions come first by NN, ties by NKD (3 and 8 both have NN 1); then NN 0 ones by NKD
// (4, 7). Saving writes 1..5 in that order.
TEST_F(SortingTest, ListsOrderedPositionsByNnThenUnorderedByNkdAndSavesThatOrder) {
  exec(payroll(), "insert into ZPKD (D, N) values (11, 'Инженер')");
  exec(payroll(), "insert into ZPKD (D, N) values (12, 'Бухгалтер')");
  addHtr(payroll(), {.nkd = 7, .nn = 0, .kd = 11});
  addHtr(payroll(), {.nkd = 5, .nn = 2, .kd = 12});
  addHtr(payroll(), {.nkd = 5, .ns = 1, .nn = 2, .kd = 12});
  addHtr(payroll(), {.nkd = 8, .nn = 1, .kd = 11});
  addHtr(payroll(), {.nkd = 4, .nn = 0});  // no job title
  addHtr(payroll(), {.nkd = 3, .nn = 1, .kd = 12});
  // Absent: every row taken or archived, another list, another department.
  addHtr(payroll(), {.nkd = 9, .nn = 3, .arh = 1});
  // The other row of NKD 9 is archived, so with this taken one nothing of NKD 9 is vacant and
  // current.
  addHtr(payroll(), {.nkd = 9, .ns = 1, .nn = 3, .kp = 101});
  addHtr(payroll(), {.nkd = 3, .nn = 0, .pr = 2});
  addHtr(payroll(), {.nkd = 6, .nn = 0, .owner = kAlias});
  addHtr(payroll(), {.nkd = 3, .nn = 0, .owner = kAlias});
  // Taken before the form opens: rows that are not listed must keep these values after the save.
  Orders expected = orders();

  auto form = open();
  EXPECT_EQ(form->objectName(), "HtrSrt");
  EXPECT_EQ(form->windowTitle(), "Сортировка должностей");
  qz::StringGrid& sg = grid(*form);
  EXPECT_EQ(sg.cell(0, 0), " N/п новый ");
  EXPECT_EQ(sg.cell(3, 0), "Наименование");
  EXPECT_EQ(gridRows(sg), (std::vector<GridRow>{{"1", "1", "3", "Бухгалтер"},
                                                {"2", "2", "8", "Инженер"},
                                                {"3", "3", "5", "Бухгалтер"},
                                                {"4", "4", "4", ""},
                                                {"5", "5", "7", "Инженер"}}));
  EXPECT_TRUE(button(*form, "btUp")->isEnabled());
  EXPECT_TRUE(button(*form, "btDown")->isEnabled());

  QTest::mouseClick(button(*form, "btSave"), Qt::LeftButton);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
  // NKD 5 has two rows (NS 0 and 1); both take its new ordinal 3.
  for (const auto& [nkd, nn] : std::vector<std::pair<int, int>>{{3, 1}, {8, 2}, {5, 3}, {4, 4}, {7, 5}}) {
    expected[{kDept, 1, nkd, 0}] = nn;
    if (nkd == 5) expected[{kDept, 1, nkd, 1}] = nn;
  }
  EXPECT_EQ(orders(), expected);
}

// Row is the 1-based grid row below the header; a move past either end changes nothing. Ctrl+Up
// twice from row 4: {1,2,4,3}, then {1,4,2,3}, leaving the current row at 2.
TEST_F(SortingTest, MovesKeepTheNewOrdinalsAndSaveThemOnEveryRowOfEachPosition) {
  // Each position: a vacant header, a taken place and an archived place, all with NN = NKD.
  for (int nkd = 1; nkd <= 4; ++nkd) {
    addHtr(payroll(), {.nkd = nkd, .nn = nkd});
    addHtr(payroll(), {.nkd = nkd, .ns = 1, .nn = nkd, .kp = 100 + nkd});
    addHtr(payroll(), {.nkd = nkd, .ns = 2, .nn = nkd, .arh = 1});
  }
  const struct Case {
    const char* what;
    int row;
    std::vector<std::string> steps;  // a button's name, or a Ctrl key in the grid
    std::vector<int> order;
    int current;
  } cases[] = {
      {"first up", 1, {"btUp"}, {1, 2, 3, 4}, 1},
      {"last down", 4, {"btDown"}, {1, 2, 3, 4}, 4},
      {"middle up", 3, {"btUp"}, {1, 3, 2, 4}, 2},
      {"middle down", 2, {"btDown"}, {1, 3, 2, 4}, 3},
      {"top to bottom", 1, {"btDown", "btDown", "btDown", "btDown"}, {2, 3, 4, 1}, 4},
      {"Ctrl+Up twice", 4, {"Ctrl+Up", "Ctrl+Up"}, {1, 4, 2, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case's save changed NN, so every case starts again from NN = NKD.
    exec(payroll(), "update OTZHTR set NN = NKD");
    auto form = open();
    qz::StringGrid& sg = grid(*form);
    ASSERT_TRUE(sg.setCurrentCell(0, c.row));
    for (const std::string& step : c.steps) {
      if (step == "Ctrl+Up" || step == "Ctrl+Down")
        QTest::keyClick(&sg, step == "Ctrl+Up" ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier);
      else
        QTest::mouseClick(button(*form, step.c_str()), Qt::LeftButton);
    }
    EXPECT_EQ(nkdOrder(sg), c.order);
    EXPECT_EQ(sg.row(), c.current);
    for (int r = 1; r <= 4; ++r) {
      EXPECT_EQ(sg.cell(0, r), QString::number(r));
      // NN starts equal to NKD, so after any moves column 1 still matches column 2 while column 0
      // is renumbered 1..4.
      EXPECT_EQ(sg.cell(1, r), sg.cell(2, r));  // the old ordinal travels with its position
    }

    QTest::mouseClick(button(*form, "btSave"), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    Orders expected;
    // All three rows of the position at grid index i, including its taken and archived places, get
    // ordinal i + 1.
    for (int i = 0; i < 4; ++i)
      for (int ns = 0; ns <= 2; ++ns) expected[{kDept, 1, c.order[i], ns}] = i + 1;
    EXPECT_EQ(orders(), expected);
  }
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
}

// Rows another user holds: the order is not saved, the clerk reads why and stays in the form.
// The ↑ and ↓ buttons are reached by Tab from the grid, name their keys, and their keys move the
// position also while a button has the focus.
TEST_F(SortingTest, TheMoveButtonsTakeTheFocusAndNameTheKeysThatMoveTheLine) {
  // Same form through all cases, so each starts where the last one left: from row 1, down gives
  // {2,1,3}, down again {2,3,1}, then up {2,1,3}.
  for (int nkd = 1; nkd <= 3; ++nkd) addHtr(payroll(), {.nkd = nkd, .nn = nkd});
  auto form = open();
  qztest::expectFitsSmallScreen(*form);
  qz::StringGrid& sg = grid(*form);
  EXPECT_EQ(QApplication::focusWidget(), &sg);
  QTest::keyClick(&sg, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), button(*form, "btUp"));
  ASSERT_TRUE(sg.setCurrentCell(0, 1));
  const struct Case {
    const char* button;
    const char* tip;
    Qt::Key key;
    std::vector<int> order;
    int current;
  } cases[] = {
      {"btDown", "Вниз (Ctrl+Down)", Qt::Key_Down, {2, 1, 3}, 2},
      {"btDown", "Вниз (Ctrl+Down)", Qt::Key_Down, {2, 3, 1}, 3},
      {"btUp", "Вверх (Ctrl+Up)", Qt::Key_Up, {2, 1, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QPushButton* b = button(*form, c.button);
    EXPECT_EQ(b->toolTip(), c.tip);
    b->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), b);
    // Sent to the focused button, not to the grid, so the shortcut must work from there.
    QTest::keyClick(b, c.key, Qt::ControlModifier);
    EXPECT_EQ(nkdOrder(sg), c.order);
    EXPECT_EQ(sg.row(), c.current);
  }
}

// Another attachment updates NKD 2 and holds the row uncommitted while the clerk moves and saves.
TEST_F(SortingTest, AnOrderOnRowsAnotherUserHoldsIsNotSavedAndTheFormStays) {
  for (int nkd = 1; nkd <= 2; ++nkd) addHtr(payroll(), {.nkd = nkd, .nn = nkd});
  const Orders before = orders();
  auto other = db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll));
  db::Transaction holder(*other);
  other->prepare("update OTZHTR set COMMENTS = 'занято' where NKD = 2").execute(holder);

  auto form = open();
  QTest::mouseClick(button(*form, "btDown"), Qt::LeftButton);
  QTest::mouseClick(button(*form, "btSave"), Qt::LeftButton);
  // Released only after the save was tried, so the save met the lock; orders() then reads freely.
  holder.rollback();
  const auto texts = qz::messages::loggedTexts();
  ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0].rfind("Ошибка записи\nЗапись изменяется другим пользователем. Повторите попытку позже. "
                           "Таблица OTZHTR.\n",
                           0),
            0u)
      << texts[0];
  // The form stays open for the clerk to try again, and NKD 1's row is unchanged as well as the
  // held one.
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(orders(), before);
}

TEST_F(SortingTest, CancelAndEscWriteNothingAndTheWorkFilesGoWithTheForm) {
  // NN 3, 2, 1 lists the positions as {3, 2, 1}; moving row 1 down gives {2, 3, 1}.
  for (int nkd = 1; nkd <= 3; ++nkd) addHtr(payroll(), {.nkd = nkd, .nn = 4 - nkd});
  const Orders before = orders();
  const int env = host.block.famEnv;
  for (const bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc" : "Отказаться");
    bool filesOpen = false;
    DialogScript driver;
    // Runs when the modal dialog named HtrSrt opens inside SortPositions; checks made here see the
    // form while it is up.
    driver.then("HtrSrt", [&](QDialog& form) {
      EXPECT_TRUE(form.isModal());
      // Checked while the form is open, since both files must be gone once it closes.
      filesOpen = exists(env, "rht") && exists(env, "rhts");
      qz::StringGrid& sg = grid(form);
      sg.setFocus();
      sg.setCurrentCell(0, 1);
      QTest::mouseClick(button(form, "btDown"), Qt::LeftButton);
      EXPECT_EQ(nkdOrder(sg), (std::vector<int>{2, 3, 1}));
      if (esc)
        QTest::keyClick(&sg, Qt::Key_Escape);
      else
        QTest::mouseClick(button(form, "btCancel"), Qt::LeftButton);
      EXPECT_FALSE(form.isVisible());
      // Closes a form a failed check left open, so SortPositions returns and the test goes on.
      if (form.isVisible()) form.reject();
    });
    SortPositions(host.context(), kDept, 1);
    EXPECT_EQ(driver.done(), 1u);
    EXPECT_TRUE(filesOpen);
    EXPECT_FALSE(exists(env, "rht"));
    EXPECT_FALSE(exists(env, "rhts"));
    EXPECT_EQ(orders(), before);
  }
}

}  // namespace
