// The arrangement screen on a small department: the latest state and a past date, cancelling an
// abolition and deleting a vacancy through its actions (both questions default to "Нет"), the
// frozen mode, an employee as the current item, and the choice of a position for the host.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include "forms/date_field.h"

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

}  // namespace
