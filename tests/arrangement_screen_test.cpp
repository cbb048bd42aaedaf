// The arrangement screen on a small department: the latest state and a past date, cancelling an
// abolition and deleting a vacancy through its actions (both questions default to "Нет"), the
// frozen mode, an employee as the current item, the choice of a position for the host, the list
// after the position editor and the colours of the headers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/arrangement_screen.h"
#include "arrangement/line_edits.h"
#include "arrangement/line_store.h"
#include "data/unit_of_work.h"
#include "forms/date_field.h"
#include "messages/messages.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::arrangement;
using qz::messages::queueAnswer;
using qztest::DialogScript;
using qztest::ymd;

constexpr int kPlant = 10;
constexpr int kShop = 11;
constexpr int kTurner = 5;
constexpr int kFitter = 6;
constexpr int kWorker = 100;

// Rows of the shop: a position of two rates held by one worker, a vacancy nobody ever held, and a
// position abolished in 2022.
struct Kdhtro {
  int owner, kd, nkd, kp;
  db::Date dto;
  int ktd, unsd;
  double stv;
  std::optional<db::Date> dtok = std::nullopt;
  std::optional<int> ktdk = std::nullopt, unsdk = std::nullopt;
};

const Kdhtro kRows[] = {
    {kPlant, 0, 0, 0, ymd(2020, 1, 1), 1, 1, 0},
    {kShop, 0, 0, 0, ymd(2020, 1, 1), 1, 2, 0},
    {kShop, kTurner, 1, 0, ymd(2020, 2, 1), 11, 3, 2},
    {kShop, kTurner, 1, kWorker, ymd(2020, 3, 1), 21, 4, 1},
    {kShop, kFitter, 1, 0, ymd(2021, 1, 1), 11, 5, 1},
    {kShop, kFitter, 2, 0, ymd(2020, 1, 1), 11, 6, 1, ymd(2022, 6, 1), 111, 7},
    {kShop, kFitter, 2, 0, ymd(2022, 6, 1), 111, 7, 1, ymd(2022, 6, 1), 111, 7},
};

class ArrangementScreen : public ::testing::Test {
 protected:
  ArrangementScreen() {
    auto& att = dbs_.payroll();
    qztest::addDepartment(att, 10, 0, "Завод");
    qztest::addDepartment(att, 11, 10, "Цех");
    qztest::addEmployee(att, 100, 11, 1001, "Токарев И.И.");
    qztest::exec(att, "insert into OTZNKP (KP, OWNER) values (10, 0)");
    qztest::exec(att, "insert into OTZNKP (KP, OWNER) values (11, 10)");
    qztest::exec(att, "insert into ZPKD (D, N) values (5, 'Токарь')");
    qztest::exec(att, "insert into ZPKD (D, N) values (6, 'Слесарь')");
    for (const Kdhtro& r : kRows) {
      qztest::addKdhtro(att, {.owner = r.owner,
                              .kd = r.kd,
                              .nkd = r.nkd,
                              .kp = r.kp,
                              .dto = r.dto,
                              .ktd = r.ktd,
                              .unsd = r.unsd,
                              .nn = 1,
                              .ktht = 2,
                              .okl = 30000,
                              .stv = r.stv,
                              .kat = 4,
                              .rz = 3,
                              .opl = 1,
                              .ktpd = 1,
                              .ktdk = qztest::orNull(r.ktdk),
                              .unsdk = qztest::orNull(r.unsdk),
                              .dtok = qztest::orNull(r.dtok)});
    }
    host_ = std::make_unique<qztest::TestHost>(dbs_, ymd(2026, 12, 1), kShop);
    host_->context().setDeptName("Цех");
  }

  // Runs the screen of "QORLA030" (or the choice of "QORLA030L") with one step on it.
  void run(std::function<void(TfmQORLA03s&)> act, bool choice = false) {
    DialogScript script;
    script.then("fmQORLA03s", [&](QDialog& d) {
      act(dynamic_cast<TfmQORLA03s&>(d));
      if (d.isVisible()) d.reject();
    });
    RunArrangement(host_->block, block_.data(), 0, choice ? 0 : 1, 0, choice ? 1 : 0, host_->block.workDate);
    EXPECT_EQ(script.pending(), "");
  }

  static std::vector<ArrangementKey> keys(const TfmQORLA03s& s) {
    std::vector<ArrangementKey> k;
    for (const ListLine& l : s.model().lines()) k.push_back(l.row.key());
    return k;
  }
  static ArrangementKey key(int i) {
    const Kdhtro& r = kRows[i];
    return {r.owner, r.kd, r.nkd, r.kp, r.dto, r.ktd, r.unsd, 0};
  }
  static void check(TfmQORLA03s& s, const char* box, bool on) {
    auto* b = s.findChild<QCheckBox*>(box);
    ASSERT_NE(b, nullptr);
    if (b->isChecked() != on) b->click();
  }
  static QAction* action(TfmQORLA03s& s, const char* name) { return s.findChild<QAction*>(name); }
  std::vector<std::vector<db::Value>> stored() {
    return qztest::allRows(dbs_.payroll(),
                           "select OWNER, KD, NKD, KP, DTO, KTD, UNSD, DTOK, KTDK, UNSDK from KDHTRO "
                           "order by UNSD");
  }

  qztest::TestDatabases dbs_{qztest::Content::Schema};
  std::unique_ptr<qztest::TestHost> host_;
  std::array<uint8_t, kChosenRecordSize> block_{};
  qz::messages::ScriptedScope scripted_;
};

TEST_F(ArrangementScreen, OpensOnTheLatestStateAndShowsAPastDateOnRequest) {
  run([&](TfmQORLA03s& s) {
    EXPECT_TRUE(s.findChild<QCheckBox*>("cbEndS")->isChecked());
    // The general list sorts nothing: the order is kept per list type.
    EXPECT_FALSE(action(s, "aRef")->isEnabled());
    EXPECT_FALSE(s.toolButton(10)->isEnabled());
    EXPECT_FALSE(s.findChild<qz::DateField*>("dtp1")->isEnabled());
    EXPECT_EQ(db::Date{static_cast<int32_t>(host_->block.workDate)}, kLatestState);
    // The shop, the held position, its worker and the vacancy; the abolished one is gone.
    EXPECT_EQ(keys(s), (std::vector<ArrangementKey>{key(1), key(2), key(3), key(4)}));
    EXPECT_EQ(s.model().lines()[1].employeeName, "Вакантная");
    EXPECT_NEAR(s.model().lines()[1].rstv.value_or(-1), 1, 0.005);

    check(s, "cbEndS", false);
    s.findChild<qz::DateField*>("dtp1")->setDate(QDate(2020, 2, 15));
    // Before the worker came and the vacancy was made; the later abolished position was open.
    EXPECT_EQ(keys(s), (std::vector<ArrangementKey>{key(1), key(2), key(5)}));
    EXPECT_NEAR(s.model().lines()[1].rstv.value_or(-1), 2, 0.005);
  });
}

TEST_F(ArrangementScreen, RequestsGoToTheShortDialogOrToThePositionEditorByClient) {
  run([&](TfmQORLA03s& s) {
    // The general list takes no new line before its type is known.
    ASSERT_TRUE(action(s, "aAdd")->isEnabled());
    action(s, "aAdd")->trigger();
    EXPECT_EQ(qz::messages::loggedTexts().back(), "Ошибка не указан тип штатного расписания");
    for (const auto& [client, form] : {std::pair{2, "frQorla03d"}, {1, "fmQORLA03e"}}) {
      host_->block.clientId = client;
      ASSERT_TRUE(s.selectKey(key(3)));
      ASSERT_TRUE(action(s, "aEdit")->isEnabled());
      DialogScript editing;
      editing.then(form, [](QDialog& d) { d.reject(); });
      action(s, "aEdit")->trigger();
      EXPECT_EQ(editing.done(), 1u) << form;
      // The worker's row is current again after the rebuild.
      ASSERT_NE(s.currentLine(), nullptr);
      EXPECT_EQ(s.currentLine()->row.key(), key(3));
    }
    // A save that moves the row's key: the row under its new key is the current one.
    ASSERT_TRUE(s.selectKey(key(4)));
    DialogScript moving;
    moving.then("fmQORLA03e", [](QDialog& d) {
      d.findChild<qz::DateField*>("dtp1")->setDate(QDate(2021, 1, 2));
      d.findChild<QAbstractButton*>("bbOk")->click();
    });
    action(s, "aEdit")->trigger();
    EXPECT_EQ(moving.done(), 1u);
    ArrangementKey moved = key(4);
    moved.dto = ymd(2021, 1, 2);
    ASSERT_NE(s.currentLine(), nullptr);
    EXPECT_EQ(s.currentLine()->row.key(), moved) << ::testing::PrintToString(qz::messages::loggedTexts());
  });
}

// The editor stays open after its save; the list shows the saved line once the editor is left.
TEST_F(ArrangementScreen, TheListShowsWhatTheEditorSavedWhenItIsLeft) {
  db::Attachment& att = dbs_.payroll();
  for (const char* table : {"OTZUT", "OTZRR", "OTZFIN", "OTZVD", "ZPKOP"})
    qztest::exec(att, std::string("insert into ") + table + " (K, N) values (1, 'Первый')");
  qztest::exec(att, "insert into ZPKAT (K, N) values (4, 'Рабочие')");
  qztest::exec(att, "update KDHTRO set KUT = 1, KRR = 1, VD = 1, IFF = 1 where UNSD = 5");
  run([&](TfmQORLA03s& s) {
    host_->block.clientId = 2;
    ASSERT_TRUE(s.selectKey(key(4)));
    const auto salary = [&] { return s.model().index(3, ArrangementModel::cOkl).data().toString().toStdString(); };
    ASSERT_EQ(salary(), "30000.00");
    DialogScript editing;
    editing.then("frQorla03d", [&](QDialog& d) {
      d.findChild<QLineEdit*>("edOkl")->setText("45000");
      d.findChild<QAbstractButton*>("btSave")->click();
      EXPECT_TRUE(d.isVisible()) << ::testing::PrintToString(qz::messages::loggedTexts());
      EXPECT_EQ(salary(), "30000.00") << "the list waits for the editor";
      QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
    });
    action(s, "aEdit")->trigger();
    EXPECT_EQ(editing.done(), 1u);
    EXPECT_EQ(salary(), "45000.00");
    ASSERT_NE(s.currentLine(), nullptr);
    EXPECT_EQ(s.currentLine()->row.key(), key(4));
  });
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
}

// A header's colour by its free rate: vacant green, full grey, holding more rates than it has green
// with its rates red.
TEST_F(ArrangementScreen, AnOverOccupiedHeaderIsGreenWithItsRatesRed) {
  db::Attachment& att = dbs_.payroll();
  // Fitter 3 held whole by one worker; fitter 4, of one rate, by two.
  struct Line {
    int nkd, kp, unsd;
  };
  const Line lines[] = {{3, 0, 20}, {3, 101, 21}, {4, 0, 22}, {4, 102, 23}, {4, 103, 24}};
  for (const int kp : {101, 102, 103}) qztest::addEmployee(att, kp, kShop, kp + 1000, "Работник " + std::to_string(kp));
  for (const Line& l : lines)
    qztest::addKdhtro(att, {.owner = kShop,
                            .kd = kFitter,
                            .nkd = l.nkd,
                            .kp = l.kp,
                            .dto = ymd(2021, 2, 1),
                            .ktd = l.kp == 0 ? 11 : 21,
                            .unsd = l.unsd,
                            .nn = 1,
                            .ktht = 2,
                            .okl = 30000,
                            .stv = 1,
                            .kat = 4,
                            .rz = 3,
                            .opl = 1,
                            .ktpd = 1});
  const QColor green(192, 220, 192), grey(191, 205, 219), red(255, 0, 0);
  const struct Case {
    const char* what;
    int nkd;
    QColor row, rates;
  } cases[] = {
      {"vacant", 1, green, green},
      {"full", 3, grey, grey},
      {"over-occupied", 4, green, red},
  };
  run([&](TfmQORLA03s& s) {
    check(s, "cbZgl", true);
    const QAbstractItemModel* grid = s.findChild<QTableView*>("dbgKpn")->model();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const auto& lines = s.model().lines();
      const auto header = std::find_if(lines.begin(), lines.end(), [&](const ListLine& l) {
        return l.row.kd == kFitter && l.row.nkd == c.nkd && l.row.kp == 0;
      });
      ASSERT_NE(header, lines.end());
      const int row = static_cast<int>(header - lines.begin());
      const auto colour = [&](int column) { return grid->index(row, column).data(Qt::BackgroundRole).value<QColor>(); };
      for (const int column : {ArrangementModel::cPosition, ArrangementModel::cEmployee, ArrangementModel::cOkl})
        EXPECT_EQ(colour(column), c.row) << column;
      EXPECT_EQ(colour(ArrangementModel::cStv), c.rates);
    }
  });
}

TEST_F(ArrangementScreen, CancellingAnAbolitionAsksWithNoAsDefaultAndReopensThePosition) {
  const auto before = stored();
  run([&](TfmQORLA03s& s) {
    check(s, "cbDtk", true);
    ASSERT_TRUE(s.selectKey(key(6)));
    ASSERT_TRUE(action(s, "aDel")->isEnabled());
    action(s, "aDel")->trigger();  // no answer queued: the default is "Нет"
    EXPECT_EQ(stored(), before);
    queueAnswer(qz::kIdYes);
    action(s, "aDel")->trigger();
  });
  const auto after = stored();
  ASSERT_EQ(after.size(), before.size() - 1);
  // The position's header is open again.
  const auto reopened = qztest::firstRow(dbs_.payroll(), "select DTOK, KTDK, UNSDK from KDHTRO where UNSD = 6");
  for (const db::Value& v : reopened) EXPECT_TRUE(v.isNull());
}

TEST_F(ArrangementScreen, OnlyAVacancyWithoutMovementCanBeDeletedAndItStaysAsKtd312) {
  const int64_t rows = qztest::allRows(dbs_.payroll(), "select UNSD from KDHTRO").size();
  run([&](TfmQORLA03s& s) {
    ASSERT_TRUE(s.selectKey(key(2)));
    EXPECT_FALSE(action(s, "aIzmObr")->isEnabled()) << "the held position has rows of its worker";
    ASSERT_TRUE(s.selectKey(key(4)));
    ASSERT_TRUE(action(s, "aIzmObr")->isEnabled());
    action(s, "aIzmObr")->trigger();  // default "Нет"
    EXPECT_EQ(qztest::firstRow(dbs_.payroll(), "select KTD from KDHTRO where UNSD = 5").at(0).toInt(), 11);
    queueAnswer(qz::kIdYes);
    action(s, "aIzmObr")->trigger();
    EXPECT_FALSE(s.selectKey(key(4))) << "a deleted vacancy leaves the list";
  });
  EXPECT_EQ(qztest::firstRow(dbs_.payroll(), "select KTD from KDHTRO where UNSD = 5").at(0).toInt(), 312);
  EXPECT_EQ(static_cast<int64_t>(qztest::allRows(dbs_.payroll(), "select UNSD from KDHTRO").size()), rows);
}

TEST_F(ArrangementScreen, TheFrozenModeSwitchesCancellingAndDeletingOff) {
  qztest::exec(dbs_.payroll(), "insert into OTZISH (FD, PR) values ('2013-11-02', 4)");
  run([&](TfmQORLA03s& s) {
    check(s, "cbDtk", true);
    for (const ArrangementKey& k : keys(s)) {
      ASSERT_TRUE(s.selectKey(k));
      EXPECT_FALSE(action(s, "aDel")->isEnabled()) << k.unsd;
      EXPECT_FALSE(action(s, "aIzmObr")->isEnabled()) << k.unsd;
      EXPECT_FALSE(action(s, "aAdd")->isEnabled()) << k.unsd;
    }
  });
}

TEST_F(ArrangementScreen, AnEmployeeAsTheCurrentItemListsHisRows) {
  host_->block.deptCode = kWorker;
  host_->block.deptTN = 1001;
  run([&](TfmQORLA03s& s) {
    std::vector<ArrangementKey> occupations;
    for (const ListLine& l : s.model().lines())
      if (l.row.kp != 0) occupations.push_back(l.row.key());
    EXPECT_EQ(occupations, std::vector<ArrangementKey>{key(3)});
  });
}

// The grid's model asked for the employee of a line whose details are not read yet.
TEST_F(ArrangementScreen, AnEmployeeRowShowsHisFullNameOrElseHisShortOneAndHisNumber) {
  struct Case {
    const char* what;
    ListParams params;
    const char* fullName;  // OTZKPN.FNAME; none: the short name is shown
    const char* shown;
  };
  const Case cases[] = {
      {"the shop, no full name", {.date = kLatestState, .department = kShop}, nullptr, "Токарев И.И."},
      {"the shop", {.date = kLatestState, .department = kShop}, "Токарев Иван Ильич", "Токарев Иван Ильич"},
      {"the worker's rows", {.date = kLatestState, .employee = kWorker}, "Токарев Иван Ильич", "Токарев Иван Ильич"},
  };
  db::Attachment& att = dbs_.payroll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qztest::exec(att, "update OTZKPN set FNAME = :F where KP = :KP",
                 {{"F", c.fullName ? db::Value(c.fullName) : db::Value()}, {"KP", kWorker}});
    ArrangementModel model([&](ListLine& line) {
      db::Transaction tx(att);
      readLineDetails(att, tx, line, kLatestState);
      tx.commit();
    });
    {
      db::Transaction tx(att);
      model.setLines(readArrangement(att, tx, c.params));
      tx.commit();
    }
    const auto& lines = model.lines();
    const auto worker = std::find_if(lines.begin(), lines.end(), [](const ListLine& l) { return l.row.kp == kWorker; });
    ASSERT_NE(worker, lines.end());
    ASSERT_FALSE(worker->detailed);
    const int row = static_cast<int>(worker - lines.begin());
    const auto cell = [&](int column) { return model.index(row, column).data().toString().toStdString(); };
    EXPECT_EQ(cell(ArrangementModel::cEmployee), c.shown);
    EXPECT_EQ(cell(ArrangementModel::cTn), "1001");
    EXPECT_EQ(cell(ArrangementModel::cDept), row == 0 ? "  Цех" : "") << "shown once for the lines that repeat it";
  }
}

TEST_F(ArrangementScreen, TheChoiceReturnsTheChosenRecordOfAnOpenVacantPosition) {
  run(
      [&](TfmQORLA03s& s) {
        EXPECT_FALSE(s.findChild<qz::DateField*>("dtp1")->isEnabled());
        ASSERT_TRUE(s.selectKey(key(3)));
        EXPECT_FALSE(action(s, "aSelect")->isEnabled()) << "an employee row is not a position";
        ASSERT_TRUE(s.selectKey(key(2)));
        ASSERT_TRUE(action(s, "aSelect")->isEnabled());
        QTest::keyClick(s.findChild<QTableView*>("dbgKpn"), Qt::Key_Return);
        EXPECT_FALSE(s.isVisible());
      },
      true);
  ArrangementRow chosen;
  {
    db::Transaction tx(dbs_.payroll());
    auto c = dbs_.payroll().prepare("select * from KDHTRO where UNSD = 3").open(tx);
    ASSERT_TRUE(c.next());
    chosen = rowOf(c);
  }
  std::array<uint8_t, kChosenRecordSize> expected{};
  std::string error;
  ASSERT_TRUE(packChosenRow(chosen, expected.data(), error)) << error;
  EXPECT_EQ(block_, expected);
}

// Delete in the view date gives today, never an empty date: the list is the one of today and the
// host's working date a date the field can hold; an unreadable date is refused and the last good
// one comes back.
TEST_F(ArrangementScreen, TheViewDateIsNeverEmptyAndTheHostsDateStaysOneTheFieldCanHold) {
  run([&](TfmQORLA03s& s) {
    check(s, "cbEndS", false);
    auto* date = s.findChild<qz::DateField*>("dtp1");
    date->setDate(QDate(2020, 2, 15));
    ASSERT_EQ(keys(s), (std::vector<ArrangementKey>{key(1), key(2), key(5)}));
    date->setFocus();
    QTest::keyClick(date, Qt::Key_Delete);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(date->date(), today);
    EXPECT_EQ(db::Date{static_cast<int32_t>(host_->block.workDate)}, qz::dbDateOf(today));
    EXPECT_EQ(keys(s), (std::vector<ArrangementKey>{key(1), key(2), key(3), key(4)})) << "the list of today";

    date->setText("31.13.2024");
    QTest::keyClick(date, Qt::Key_Return);
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Ошибка в дате: месяц !\n(Дата просмотра)"});
    EXPECT_EQ(date->date(), today);
    EXPECT_EQ(db::Date{static_cast<int32_t>(host_->block.workDate)}, qz::dbDateOf(today));
  });
}

// The screen opens on its list; Tab and Shift+Tab leave the list, and Tab reaches the date, the
// latest-state box, the department and the "Показать" boxes. It fits a small screen and cuts no heading.
TEST_F(ArrangementScreen, OpensOnTheListAndTabReachesTheFieldsAboveIt) {
  run([&](TfmQORLA03s& s) {
    qztest::expectFitsSmallScreen(s);
    auto* grid = s.findChild<QTableView*>("dbgKpn");
    EXPECT_EQ(QApplication::focusWidget(), grid);
    for (int column = 0; column < s.model().columnCount(); ++column) {
      if (grid->isColumnHidden(column)) continue;
      EXPECT_GE(grid->columnWidth(column), grid->horizontalHeader()->sectionSizeHint(column))
          << s.model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    }
    const QModelIndex position = s.model().index(1, ArrangementModel::cPosition);
    EXPECT_EQ(position.data(Qt::ToolTipRole).toString(), "Токарь") << "the whole name under the mouse";

    check(s, "cbEndS", false);
    for (const Qt::KeyboardModifier back : {Qt::NoModifier, Qt::ShiftModifier}) {
      grid->setFocus();
      QTest::keyClick(grid, Qt::Key_Tab, back);
      EXPECT_NE(QApplication::focusWidget(), grid) << "the list kept Tab";
    }
    std::set<std::string> reached;
    grid->setFocus();
    for (int step = 0; step < 80; ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      if (QApplication::focusWidget() == grid) break;
      reached.insert(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(QApplication::focusWidget(), grid) << "Tab comes round to the list";
    for (const char* name : {"dtp1", "cbEndS", "eKpn", "sb1", "cbZgl", "cbDtk", "cbKtpdOsn", "cbKtpdVht", "cb"})
      EXPECT_TRUE(reached.count(name)) << name;
  });
}

// F3 asks for a text and finds the first line from the current one that holds it in the employee's
// name, his number, the position or the department, in any case; Ctrl+F finds the next one.
TEST_F(ArrangementScreen, SearchFindsANameANumberOrAPositionFromTheCurrentLineOn) {
  run([&](TfmQORLA03s& s) {
    auto* grid = s.findChild<QTableView*>("dbgKpn");
    const struct Step {
      Qt::Key key;
      Qt::KeyboardModifier modifier;
      const char* text;  // typed in the search's question
      int from;          // the current line before
      std::optional<int> found;
    } steps[] = {
        {Qt::Key_F3, Qt::NoModifier, "токарев", 0, 2},
        {Qt::Key_F3, Qt::NoModifier, "1001", 0, 2},
        {Qt::Key_F3, Qt::NoModifier, "ТОКАРЬ", 0, 1},
        {Qt::Key_F, Qt::ControlModifier, nullptr, 1, 2},
        {Qt::Key_F, Qt::ControlModifier, nullptr, 2, std::nullopt},
        {Qt::Key_F3, Qt::NoModifier, "слесарь", 3, 3},
        {Qt::Key_F3, Qt::NoModifier, "водитель", 0, std::nullopt},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.text ? step.text : "Ctrl+F");
      qz::messages::clearLog();
      grid->setCurrentIndex(s.model().index(step.from, ArrangementModel::cPosition));
      // The screen is active again once the question of the step before has gone.
      s.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
      grid->setFocus();
      DialogScript asking;
      if (step.text) {
        asking.then("fmSearch", [&](QDialog& d) {
          EXPECT_EQ(d.windowTitle(), "Поиск");
          static_cast<QInputDialog&>(d).setTextValue(step.text);
          d.accept();
        });
      }
      QTest::keyClick(grid, step.key, step.modifier);
      EXPECT_EQ(asking.pending(), "");
      if (step.found) {
        EXPECT_EQ(grid->currentIndex().row(), *step.found);
        EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
      } else {
        EXPECT_EQ(grid->currentIndex().row(), step.from);
        EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Не найдено"});
      }
    }
  });
}

// Every action the screen shows works: help lists the keys, the filter is hidden, print and the
// views are shown, the delete of a vacancy has its key and its menu items.
TEST_F(ArrangementScreen, HelpListsTheKeysAndActionsThatDoNothingAreHidden) {
  run([&](TfmQORLA03s& s) {
    QTest::keyClick(s.findChild<QTableView*>("dbgKpn"), Qt::Key_F1);
    const auto texts = qz::messages::loggedTexts();
    ASSERT_EQ(texts.size(), 1u);
    for (const char* key : {"F3", "Ctrl+F", "F4", "F5", "F7", "F8", "Shift+F8", "Ctrl+D", "Ctrl+K", "Esc"})
      EXPECT_NE(texts[0].find(key), std::string::npos) << key;

    for (const char* hidden : {"aFilter"}) EXPECT_FALSE(action(s, hidden)->isVisible()) << hidden;
    for (const char* shown : {"aReport", "pmReport", "aCompare", "mmCompare", "pmCompare", "aCompleteness",
                              "mmCompleteness", "pmCompleteness"})
      EXPECT_TRUE(action(s, shown)->isVisible()) << shown;
    EXPECT_FALSE(s.toolButton(6)->isVisible());
    EXPECT_TRUE(s.toolButton(7)->isVisible());
    EXPECT_EQ(action(s, "aIzmObr")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F8));
    for (const char* item : {"mmIzmObr", "pmIzmObr"}) {
      ASSERT_NE(action(s, item), nullptr) << item;
      EXPECT_TRUE(action(s, item)->isVisible()) << item;
    }
    // The vacancy's delete by its key.
    ASSERT_TRUE(s.selectKey(key(4)));
    QTest::keyClick(s.findChild<QTableView*>("dbgKpn"), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(qz::messages::loggedTexts().back(), "Удалить вакансию ?");
  });
}

// The department field and its "..." button open the organisation's chooser by the common keys; the
// short dialog's code fields do so as their mode allows.
TEST_F(ArrangementScreen, TheCodeFieldsOpenTheirChoosersByTheCommonKeys) {
  run([&](TfmQORLA03s& s) {
    auto* department = s.findChild<QLineEdit*>("eKpn");
    const std::function<void()> opens[] = {
        [&] { QTest::keyClick(department, Qt::Key_F3); },
        [&] { QTest::keyClick(department, Qt::Key_Space); },
        [&] { QTest::mouseDClick(department, Qt::LeftButton); },
        [&] { QTest::mouseClick(s.findChild<QToolButton*>("sb1"), Qt::LeftButton); },
    };
    for (const auto& open : opens) {
      DialogScript chooser;
      chooser.then("fmChoice", [](QDialog& list) { list.reject(); });
      department->setFocus();
      open();
      EXPECT_EQ(chooser.done(), 1u);
    }
    EXPECT_EQ(department->text(), "Цех");

    host_->block.clientId = 1;
    ASSERT_TRUE(s.selectKey(key(4)));
    DialogScript editing;
    editing.then("fmQORLA03e", [&](QDialog& d) {
      for (const auto& [field, chooses] : {std::pair{"eKat", true}, {"eOpl", true}, {"eKpn", false}, {"eDol", false}}) {
        SCOPED_TRACE(field);
        auto* edit = d.findChild<QLineEdit*>(field);
        DialogScript chooser;
        chooser.then("fmChoice", [](QDialog& list) { list.reject(); });
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F3);
        EXPECT_EQ(chooser.done(), chooses ? 1u : 0u);
      }
      d.reject();
    });
    action(s, "aEdit")->trigger();
    EXPECT_EQ(editing.done(), 1u);
  });
}

}  // namespace
