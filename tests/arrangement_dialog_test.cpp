// The short dialog of the arrangement on a small enterprise: deleting a level (the department and
// every department below it, never the whole enterprise, never a position with employees),
// abolishing by DTOK alone, editing without breaking a closing link, adding department headers,
// a position and an employee, and saves that fail midway leaving nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/arrangement_dialog.h"
#include "arrangement/arrangement_records.h"
#include "arrangement/line_edits.h"
#include "arrangement/line_store.h"
#include "data/connection.h"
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

// The plant (10) with its shop (11) and the shop's section (12); the office (20) beside them.
constexpr int kPlant = 10, kShop = 11, kSection = 12, kOffice = 20;
// Codes of the two ZPKD positions the fixture inserts (Токарь 5, Слесарь 6) and two employees of
// the shop: 100 holds the turner line, 101 has no KDHTRO row yet and is the one the tests add.
constexpr int kTurner = 5, kFitter = 6;
constexpr int kWorker = 100, kNewcomer = 101;

// One KDHTRO row of the fixture. In kRows each row's UNSD is its index plus one, which is what
// key(i) and the UNSD lists checked by the tests rely on.
struct Kdhtro {
  int owner, kd, nkd, kp;
  db::Date dto;
  int ktd, unsd;
  // Only the fourth kRows entry sets these, all three together: it is closed on 2021-03-01 with
  // KTDK 22 by UNSD 5, the worker's move; every other row stays open with nulls.
  std::optional<db::Date> dtok = std::nullopt;
  std::optional<int> ktdk = std::nullopt, unsdk = std::nullopt;
};

// The shop's turner line holds the worker, who was moved on it in 2021 (the first row closed by the
// second); the fitter line is a vacancy with a history.
const Kdhtro kRows[] = {
    {kPlant, 0, 0, 0, ymd(2020, 1, 1), 1, 1},
    {kShop, 0, 0, 0, ymd(2020, 1, 1), 1, 2},
    {kShop, kTurner, 1, 0, ymd(2020, 2, 1), 11, 3},
    {kShop, kTurner, 1, kWorker, ymd(2020, 3, 1), 21, 4, ymd(2021, 3, 1), 22, 5},
    {kShop, kTurner, 1, kWorker, ymd(2021, 3, 1), 22, 5},
    {kShop, kFitter, 1, 0, ymd(2020, 1, 1), 11, 6},
    {kShop, kFitter, 1, 0, ymd(2022, 1, 1), 11, 7},
    {kSection, 0, 0, 0, ymd(2020, 1, 1), 1, 8},
    {kSection, kFitter, 1, 0, ymd(2020, 1, 1), 11, 9},
    {kOffice, 0, 0, 0, ymd(2020, 1, 1), 1, 10},
    {kOffice, kFitter, 1, 0, ymd(2020, 1, 1), 11, 11},
};

// The key of kRows[i] with the last field 0; e.g. key(6) is the shop fitter row of 2022 with UNSD
// 7, and key(10) the office fitter with UNSD 11.
ArrangementKey key(int i) {
  const Kdhtro& r = kRows[i];
  return {r.owner, r.kd, r.nkd, r.kp, r.dto, r.ktd, r.unsd, 0};
}

// A key naming only a department, every other field left at its default; emNew adds rows under it.
ArrangementKey departmentKey(int owner) {
  ArrangementKey k;
  k.owner = owner;
  return k;
}

// An EditRequest as the dialog and addRows receive it; listType is passed on as given, 1 or 2 in
// these tests.
EditRequest requestOf(int mode, const ArrangementKey& k, int listType) {
  EditRequest r;
  r.mode = mode;
  r.key = k;
  r.listType = listType;
  return r;
}

// Each test gets a fresh schema database with the kRows lines plus a branch 30, 31, 32, 33 that
// has org nodes but no KDHTRO headers, so that adding on the group shows which headers get made.
class ArrangementDialog : public ::testing::Test {
 protected:
  ArrangementDialog() {
    auto& att = dbs_.payroll();
    const qztest::OrgNode nodes[] = {{10, 0, 0, "Завод"},   {11, 10, 0, "Цех"},         {12, 11, 0, "Участок"},
                                     {20, 0, 0, "Контора"}, {100, 11, 1001, "Токарев"}, {101, 11, 1002, "Новиков"},
                                     {30, 0, 0, "Филиал"},  {31, 30, 0, "Отдел"},       {32, 31, 0, "Сектор"},
                                     {33, 32, 0, "Группа"}};
    for (const qztest::OrgNode& n : nodes) qztest::addOrgNode(att, n);
    // Only departments get an OTZNKP row; the employees 100 and 101 get none.
    for (int kp : {10, 11, 12, 20, 30, 31, 32, 33})
      qztest::exec(att, "insert into OTZNKP (KP, OWNER) values (:K, 0)", {{"K", kp}});
    qztest::exec(att, "insert into ZPKD (D, N) values (5, 'Токарь')");
    qztest::exec(att, "insert into ZPKD (D, N) values (6, 'Слесарь')");
    for (const Kdhtro& r : kRows)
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
                              .stv = 1,
                              .kat = 4,
                              .opl = 1,
                              .ktpd = 1,
                              .ktdk = qztest::orNull(r.ktdk),
                              .unsdk = qztest::orNull(r.unsdk),
                              .dtok = qztest::orNull(r.dtok)});
    // Keeps any number drawn from UNSD_GEN above the fixture's UNSDs 1 to 11 and the 50 and 51 one
    // test adds.
    qztest::exec(att, "set generator UNSD_GEN to 1000");
  }

  // Made on first use, so that a trigger a test creates is there for its connection.
  qztest::TestHost& host() {
    // The host opens on 2024-06-01 with the shop as its department; payroll() and run() both come
    // through here, so whichever a test calls first makes it.
    if (!host_) host_ = std::make_unique<qztest::TestHost>(dbs_, ymd(2024, 6, 1), kShop, false);
    return *host_;
  }
  qz::Connection& payroll() { return host().dm.ADOConnection; }

  // Runs the dialog for the request with one step on it; the entry's result.
  int run(EditRequest& request, std::function<void(TfmQORLA03e&)> act) {
    DialogScript script;
    script.then("fmQORLA03e", [&](QDialog& d) {
      act(dynamic_cast<TfmQORLA03e&>(d));
      if (d.isVisible()) d.reject();
    });
    const int result = RunArrangementDialog(host().context(), request);
    EXPECT_EQ(script.pending(), "");
    return result;
  }
  // Clicks the save button as a user would, so the dialog's own checks and messages run.
  static void ok(TfmQORLA03e& d) { d.findChild<QPushButton*>("bbOk")->click(); }

  // Since fixture UNSDs are index plus one, the sorted list shows which kRows entries survive;
  // where narrows it, e.g. "KTD = 111" for abolition rows.
  std::vector<int64_t> unsds(const std::string& where = "1 = 1") {
    std::vector<int64_t> u;
    for (const auto& r : qztest::allRows(dbs_.payroll(), "select UNSD from KDHTRO where " + where + " order by UNSD"))
      u.push_back(r[0].toInt());
    return u;
  }
  // Every column of every KDHTRO row in a fixed order; comparing it before and after an action
  // proves the action wrote nothing.
  std::vector<std::vector<db::Value>> stored() {
    return qztest::allRows(dbs_.payroll(), "select * from KDHTRO order by OWNER, KD, NKD, KP, DTO, KTD, UNSD");
  }

  qztest::TestDatabases dbs_{qztest::Content::Schema};
  std::unique_ptr<qztest::TestHost> host_;
  // Message boxes are logged instead of shown and answered from queueAnswer, or with their default
  // button when nothing is queued.
  qz::messages::ScriptedScope scripted_;
};

// key(1) is the shop's header (UNSD 2). The delete takes the shop's UNSDs 2 to 7 and the section's
// 8 and 9, closed rows included, leaving 1, 10 and 11; the refused first press must leave the
// dialog open and the rows untouched.
TEST_F(ArrangementDialog, DeletingADepartmentLevelAsksAndRemovesItAndTheDepartmentsBelowWithTheirHistory) {
  EditRequest request = requestOf(emAbolish, key(1), 2);
  const auto before = stored();
  const int result = run(request, [&](TfmQORLA03e& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Упразднение / Удаление  ...");
    EXPECT_EQ(d.findChild<QPushButton*>("bbOk")->text().toStdString(), "Упразднение");
    auto* del = d.findChild<QCheckBox*>("cbDel");
    ASSERT_TRUE(del->isEnabled());
    del->setChecked(true);
    ok(d);  // no answer queued: "Вы уверены?" defaults to "Нет"
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(stored(), before);
    queueAnswer(qz::kIdYes);
    ok(d);
  });
  ASSERT_EQ(result, 0);
  // One confirmation per press of OK, the declined one included.
  EXPECT_EQ(qz::messages::loggedTexts(), (std::vector<std::string>{"Вы уверены?", "Вы уверены?"}));
  // The shop and its section are gone, closed rows too; the plant and the office stay.
  EXPECT_EQ(unsds(), (std::vector<int64_t>{1, 10, 11}));
  EXPECT_EQ(request.key, key(0)) << "the plant's header is the nearest surviving row";
}

// The cases share one database and run in order, so each sees what the earlier ones deleted: the
// turner header (UNSD 3) is refused while the worker's rows 4 and 5 exist, then key(4) deletes
// both of them, the closed row and the one closing it, and key(5) removes both shop fitter rows 6
// and 7.
TEST_F(ArrangementDialog, ADeleteNeverWidensToTheEnterpriseNorTakesAPositionWithEmployees) {
  struct Case {
    const char* what;
    ArrangementKey received;
    const char* refusal;  // none: the delete goes through
    std::vector<int64_t> left;
  };
  const std::vector<int64_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const Case cases[] = {
      {"no department", {}, "Не выбрано подразделение, удалить нельзя", all},
      {"a position of department 0", {0, kFitter, 1, 0, {}, 0, 0, 0}, "Не выбрано подразделение, удалить нельзя", all},
      {"the held turner line", key(2), "По должности есть движение сотрудников, удалить нельзя", all},
      {"the worker's line, both rows", key(4), nullptr, {1, 2, 3, 6, 7, 8, 9, 10, 11}},
      {"the fitter vacancy with its history", key(5), nullptr, {1, 2, 3, 8, 9, 10, 11}},
  };
  // A refusal comes as qz::Failure with its text; a case without one must not throw, and either
  // way the remaining UNSDs are checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      deleteLevel(payroll(), c.received);
      EXPECT_EQ(c.refusal, nullptr);
    } catch (const qz::Failure& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.refusal);
    }
    EXPECT_EQ(unsds(), c.left);
  }
}

// Abolishing sets DTOK on UNSD 7 and nothing else: KTDK and UNSDK stay null, KTD stays 11, no row
// with KTD 111 is added, and the same key comes back.
TEST_F(ArrangementDialog, AbolishingOnlyClosesTheOpenRowByDtok) {
  const auto rows = unsds().size();
  EXPECT_EQ(abolishRow(payroll(), key(6), ymd(2024, 5, 1)), key(6));
  const auto closed = qztest::firstRow(dbs_.payroll(), "select DTOK, KTDK, UNSDK, KTD from KDHTRO where UNSD = 7");
  EXPECT_EQ(closed.at(0).toDate(), ymd(2024, 5, 1));
  EXPECT_TRUE(closed.at(1).isNull());
  EXPECT_TRUE(closed.at(2).isNull());
  EXPECT_EQ(closed.at(3).toInt(), 11);
  EXPECT_EQ(unsds().size(), rows) << "no abolition row";
  EXPECT_TRUE(unsds("KTD = 111").empty());

  const auto before = stored();
  struct Refused {
    ArrangementKey row;
    std::optional<db::Date> dtok;
    const char* why;
  };
  // Refused in turn: UNSD 7, closed by the step above; the office fitter (UNSD 11, dated
  // 2020-01-01) with no date, with a date past 31.12.2037, and with one before its own DTO. None
  // of them may write.
  const Refused refused[] = {
      {key(6), ymd(2024, 6, 1), "Запись уже закрыта, упразднить нельзя"},
      {key(10), std::nullopt, "Не указана дата упразднения"},
      {key(10), ymd(2038, 1, 1), "Дата не может быть позже 31.12.2037"},
      {key(10), ymd(2019, 1, 1), "Дата упразднения раньше даты записи"},
  };
  for (const Refused& r : refused) {
    try {
      abolishRow(payroll(), r.row, r.dtok);
      ADD_FAILURE() << "not refused: " << r.why;
    } catch (const qz::Failure& e) { EXPECT_STREQ(e.what(), r.why); }
  }
  EXPECT_EQ(stored(), before);
}

// The allowance is dated 2021-03-01, the DTO of the move (UNSD 5), so moving that row shows
// whether its allowances follow.
TEST_F(ArrangementDialog, EditKeepsTheDatesOfALinkedRowAndMovesTheAllowancesOfAnUnlinkedOne) {
  auto& att = dbs_.payroll();
  qztest::exec(att,
               "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA) "
               "values (5, 100, 1, 0, 5, '2021-03-01', 7, 1, 1, 500)");
  const auto before = stored();
  DialogValues v;
  v.employeeStv = 1;
  v.employeeOkl = 30000;
  v.kat = 4;
  v.opl = 1;
  // The first worker's row is closed by the move; the move closes the first row.
  for (int linked : {3, 4}) {
    SCOPED_TRACE(linked);
    v.date = ymd(2021, 4, 1);
    EXPECT_THROW(editRow(payroll(), key(linked), v, false), qz::Failure);
    v.date = kRows[linked].dto;
    v.dtok = ymd(2024, 1, 1);
    EXPECT_THROW(editRow(payroll(), key(linked), v, true), qz::Failure);
    v.dtok.reset();
  }
  EXPECT_EQ(stored(), before);

  // The move itself once unlinked: its date and its allowance go to 1 April, DTOK stays blank.
  qztest::exec(att, "update KDHTRO set DTOK = null, KTDK = null, UNSDK = null where UNSD = 4");
  EditRequest request = requestOf(emEdit, key(4), 2);
  const int result = run(request, [&](TfmQORLA03e& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Редактирование ...");
    EXPECT_FALSE(d.findChild<QCheckBox*>("cbDel")->isVisible());
    d.findChild<qz::DateField*>("dtp1")->setDate(QDate(2021, 4, 1));
    // A comma decimal, stored as 0.5 as the STV check below shows.
    d.findChild<QLineEdit*>("eKpStv")->setText("0,5");
    ok(d);
  });
  ASSERT_EQ(result, 0);
  ArrangementKey moved = key(4);
  moved.dto = ymd(2021, 4, 1);
  // The returned key carries the new DTO, so the caller can find the edited row.
  EXPECT_EQ(request.key, moved);
  const auto row = qztest::firstRow(att, "select DTO, DTOK, STV from KDHTRO where UNSD = 5");
  EXPECT_EQ(row.at(0).toDate(), ymd(2021, 4, 1));
  EXPECT_TRUE(row.at(1).isNull()) << "the blank date is no DTOK";
  EXPECT_DOUBLE_EQ(row.at(2).toDouble(), 0.5);
  EXPECT_EQ(qztest::firstRow(att, "select FD from OTZNAD where OWNER = 5").at(0).toDate(), ymd(2021, 4, 1));
}

// A row's date moves only between the rows of its line around it: the fitter's line of the shop
// has rows of 2020 and 2022. A date on or past a neighbour is refused naming both dates, and
// nothing is written; the dialog shows the refusal and stays open.
TEST_F(ArrangementDialog, AMovedDateStaysBetweenTheRowsOfItsLine) {
  // The shop fitter line has UNSD 6 at 2020-01-01 (key(5)) and UNSD 7 at 2022-01-01 (key(6)); an
  // equal date is refused as well as one beyond, e.g. 2020-01-01 for key(6), so both bounds are
  // strict.
  DialogValues v;
  v.positionStv = 1;
  v.positionOkl = 30000;
  v.kat = 4;
  v.opl = 1;
  const struct {
    int row;
    db::Date to;
    const char* refusal;
  } refused[] = {
      {6, ymd(2020, 1, 1), "Дата изменения 01.01.2020 должна быть позже даты предыдущей записи 01.01.2020"},
      {6, ymd(2019, 6, 1), "Дата изменения 01.06.2019 должна быть позже даты предыдущей записи 01.01.2020"},
      {5, ymd(2022, 1, 1), "Дата изменения 01.01.2022 должна быть раньше даты следующей записи 01.01.2022"},
      {5, ymd(2023, 3, 1), "Дата изменения 01.03.2023 должна быть раньше даты следующей записи 01.01.2022"},
  };
  const auto before = stored();
  for (const auto& c : refused) {
    v.date = c.to;
    try {
      editRow(payroll(), key(c.row), v, false);
      ADD_FAILURE() << c.refusal;
    } catch (const qz::Failure& f) { EXPECT_EQ(std::string(f.what()), c.refusal); }
  }
  EXPECT_EQ(stored(), before);

  // The same rule through the dialog: the refusal is logged, the dialog stays open, and the
  // script's reject makes the result -1.
  EditRequest request = requestOf(emEdit, key(6), 2);
  const int result = run(request, [&](TfmQORLA03e& d) {
    d.findChild<qz::DateField*>("dtp1")->setDate(QDate(2019, 12, 31));
    ok(d);
    EXPECT_EQ(qz::messages::loggedTexts().back(),
              "Дата изменения 31.12.2019 должна быть позже даты предыдущей записи 01.01.2020");
    EXPECT_TRUE(d.isVisible());
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(stored(), before);

  // Between its neighbours the row moves.
  v.date = ymd(2021, 6, 1);
  EXPECT_EQ(editRow(payroll(), key(6), v, false).dto, ymd(2021, 6, 1));
}

// key(8) is the section's fitter (UNSD 9). In each mode the other user's change lands after the
// dialog read the row; the save is refused with kChangedMeanwhile, the dialog stays and the table
// is unchanged. After each pass OKL holds only the other user's increments, never the 33000 typed.
TEST_F(ArrangementDialog, ARowChangedByAnotherUserWhileTheDialogIsOpenIsNotWrittenOver) {
  auto& att = dbs_.payroll();
  for (const int mode : {emEdit, emAbolish}) {
    SCOPED_TRACE(mode);
    EditRequest request = requestOf(mode, key(8), 2);
    const int result = run(request, [&](TfmQORLA03e& d) {
      // The other user's salary lands after the dialog read the position.
      qztest::exec(att, "update KDHTRO set OKL = OKL + 1000 where UNSD = 9");
      qz::messages::clearLog();
      const auto before = stored();
      if (mode == emAbolish) d.findChild<qz::DateField*>("dtpk")->setDate(QDate(2024, 5, 1));
      d.findChild<QLineEdit*>("eDolOkl")->setText("33000");
      ok(d);
      EXPECT_EQ(qz::messages::loggedTexts().back(), kChangedMeanwhile);
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(stored(), before);
    });
    EXPECT_EQ(result, -1);
    EXPECT_DOUBLE_EQ(qztest::firstRow(att, "select OKL from KDHTRO where UNSD = 9").at(0).toDouble(),
                     30000 + 1000 * mode);
  }
}

TEST_F(ArrangementDialog, ANewEmployeeOnANewPositionBringsTheMissingDepartmentHeaders) {
  auto& att = dbs_.payroll();
  // The section of the branch has a row of its own already (without a header); the group has none.
  qztest::addKdhtro(att, {.owner = 31, .kd = 6, .nkd = 1, .dto = ymd(2020, 1, 10), .ktd = 11, .unsd = 50, .stv = 1});
  qztest::addKdhtro(att, {.owner = 33, .kd = 5, .nkd = 4, .dto = ymd(2023, 1, 1), .ktd = 312, .unsd = 51, .stv = 1});
  const EditRequest request = requestOf(emNew, departmentKey(33), 2);
  DialogValues v;
  v.date = ymd(2024, 3, 1);
  v.department = 33;
  v.position = kTurner;
  v.positionStv = 2;
  v.positionOkl = 40000;
  v.employee = kNewcomer;
  v.employeeStv = 0.5;
  v.employeeOkl = 20000;
  v.kat = 4;
  v.opl = 2;
  const ArrangementKey saved = addRows(payroll(), request, v);

  // Headers of the branch: 30 and 32, without rows, are dated at the request date 2024-03-01; 31
  // and 33 are dated one day before their earliest row, 2020-01-09 and 2022-12-31. PRIMD is the
  // org node's name; KTHT 2 matches the request's list type 2.
  const auto headers = qztest::allRows(
      att, "select OWNER, DTO, KTD, KTHT, PRIMD from KDHTRO where KD = 0 and KP = 0 and OWNER >= 30 order by OWNER");
  const std::vector<std::vector<db::Value>> expected = {{30, ymd(2024, 3, 1), 1, 2, "Филиал"},
                                                        {31, ymd(2020, 1, 9), 1, 2, "Отдел"},
                                                        {32, ymd(2024, 3, 1), 1, 2, "Сектор"},
                                                        {33, ymd(2022, 12, 31), 1, 2, "Группа"}};
  EXPECT_EQ(headers, expected);

  // KTD <> 312 drops the row that was already there; the position header (KP 0, KTD 11) sorts
  // before the arrival (KP 101, KTD 21). NKD 5 follows the NKD 4 the group already had for
  // position 5.
  const auto added = qztest::allRows(
      att,
      "select NKD, KP, DTO, KTD, KTHT, KTPD, NN, PPZ, STV, OKL, KAT, OPL, UNSD from KDHTRO where OWNER = 33 "
      "and KD = 5 and KTD <> 312 order by KP");
  ASSERT_EQ(added.size(), 2u);
  const std::vector<db::Value> header = {5, 0, ymd(2024, 3, 1), 11, 2, 1, 0, 0, 2.0, 40000.0, 4, 2};
  const std::vector<db::Value> arrival = {5, kNewcomer, ymd(2024, 3, 1), 21, 2, 1, 0, 0, 0.5, 20000.0, 4, 2};
  // The last column, UNSD, is drawn from the generator and left out of the comparison; only that
  // the two differ is checked.
  EXPECT_EQ(std::vector<db::Value>(added[0].begin(), added[0].end() - 1), header);
  EXPECT_EQ(std::vector<db::Value>(added[1].begin(), added[1].end() - 1), arrival);
  EXPECT_NE(added[0].back().toInt(), added[1].back().toInt()) << "each row its own order line";
  EXPECT_EQ(saved, (ArrangementKey{33, kTurner, 5, kNewcomer, ymd(2024, 3, 1), 21,
                                   static_cast<int32_t>(added[1].back().toInt()), 0}));
}

// The fields as the choosers leave them: the code in the field's tag, the name as its text.
TEST_F(ArrangementDialog, AnEmployeeOnTheReceivedPositionIsTheOnlyRowWritten) {
  // key(5) is the shop fitter's first row; with list type 1 the dialog already shows the shop and
  // the position, and only the employee's arrival is added.
  const auto rows = unsds().size();
  EditRequest request = requestOf(emNew, key(5), 1);
  const int result = run(request, [&](TfmQORLA03e& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Добавить новое ...");
    EXPECT_FALSE(d.findChild<qz::DateField*>("dtpk")->isVisible());
    const auto field = [&](const char* name) { return d.findChild<QLineEdit*>(name); };
    EXPECT_EQ(field("eKpn")->text().toStdString(), "Цех");
    EXPECT_EQ(field("eDol")->text().toStdString(), "Слесарь");
    EXPECT_EQ(field("eDolStv")->text().toStdString(), "1.00");
    // The employee is taken from the tag, as a chooser leaves it; the text only shows the name.
    field("eKp")->setProperty("tag", kNewcomer);
    field("eKp")->setText("Новиков");
    field("eKpStv")->setText("0,75");
    field("eKpOkl")->setText("25000");
    d.findChild<qz::DateField*>("dtp1")->setDate(QDate(2024, 3, 1));
    ok(d);
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(unsds().size(), rows + 1) << "the position and the shop have their rows";
  const auto arrival = qztest::firstRow(
      dbs_.payroll(), "select OWNER, KD, NKD, DTO, KTD, KTHT, STV, OKL, UNSD from KDHTRO where KP = 101");
  // KTHT 1 here matches list type 1, as KTHT 2 matched list type 2 in the test above; "0,75" is
  // stored as 0.75.
  EXPECT_EQ(std::vector<db::Value>(arrival.begin(), arrival.end() - 1),
            (std::vector<db::Value>{kShop, kFitter, 1, ymd(2024, 3, 1), 21, 1, 0.75, 25000.0}));
  EXPECT_EQ(request.key, (ArrangementKey{kShop, kFitter, 1, kNewcomer, ymd(2024, 3, 1), 21,
                                         static_cast<int32_t>(arrival.back().toInt()), 0}));
}

// The trigger fails any insert with KP > 0, so addRows gets past the branch headers and the
// position row before the arrival fails; the table must then be as before, so the whole save is
// undone together. It is created before payroll() first builds the host, so the host's connection
// sees it.
TEST_F(ArrangementDialog, ASaveThatFailsMidwayLeavesNothingAndTheDialogStaysOpen) {
  auto& att = dbs_.payroll();
  qztest::exec(att, "create exception E_NO_ARRIVAL 'no arrival'");
  qztest::exec(att,
               "create trigger T_NO_ARRIVAL for KDHTRO before insert as begin "
               "if (new.KP > 0) then exception E_NO_ARRIVAL; end");
  const auto before = stored();
  DialogValues v;
  v.date = ymd(2024, 3, 1);
  v.department = 33;
  v.position = kTurner;
  v.employee = kNewcomer;
  try {
    addRows(payroll(), requestOf(emNew, departmentKey(33), 2), v);
    ADD_FAILURE() << "the arrival was written";
  } catch (const qz::Failure& e) { EXPECT_EQ(std::string(e.what()).rfind("Ошибка записи : ", 0), 0u) << e.what(); }
  EXPECT_EQ(stored(), before) << "no department header, no position";

  // A row another user holds: refused at once, and saved once he lets it go.
  db::Transaction other(att);
  att.prepare("update KDHTRO set PRIMD = 'x' where UNSD = 11").execute(other);
  EditRequest request = requestOf(emAbolish, key(10), 2);
  const int result = run(request, [&](TfmQORLA03e& d) {
    d.findChild<qz::DateField*>("dtpk")->setDate(QDate(2024, 5, 1));
    ok(d);
    EXPECT_TRUE(d.isVisible());
    const auto texts = qz::messages::loggedTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Ошибка записи : ", 0), 0u) << texts[0];
    other.rollback();
    ok(d);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(qztest::firstRow(att, "select DTOK from KDHTRO where UNSD = 11").at(0).toDate(), ymd(2024, 5, 1));
}

// Each amount is read whole through the field kit or refused on its field, naming it; the rate of a
// new arrival is required, an empty salary stays allowed.
TEST_F(ArrangementDialog, AmountsAreReadWholeOrRefusedOnTheirFieldWithNothingWritten) {
  // Before each case all four amounts are set to valid values so that only the field under test is
  // wrong; the message names the field in parentheses, the focus goes to it, and nothing is
  // written.
  const struct Case {
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"eKpStv", "-5000", "Число не может быть отрицательным\n(Ставка сотрудника)"},
      {"eKpStv", "-0,5", "Число не может быть отрицательным\n(Ставка сотрудника)"},
      {"eKpStv", "abc", "Не число: «abc»\n(Ставка сотрудника)"},
      {"eKpStv", "0", "Нужно число больше нуля\n(Ставка сотрудника)"},
      {"eKpStv", "", "Не заполнены поля :\n(Ставка сотрудника)"},
      {"eKpStv", "0,33333", "Слишком много цифр: не больше 6 цифр до запятой и 4 после\n(Ставка сотрудника)"},
      {"eKpOkl", "99999999999999999999999",
       "Слишком много цифр: не больше 10 цифр до запятой и 2 после\n(Оклад/Тариф сотрудника)"},
      {"eKpOkl", "25 000", "Не число: «25 000»\n(Оклад/Тариф сотрудника)"},
      {"eDolOkl", "25000р", "Не число: «25000р»\n(Оклад/Тариф должности)"},
      {"eDolStv", "-1", "Число не может быть отрицательным\n(Ставка должности)"},
  };
  const auto before = stored();
  EditRequest request = requestOf(emNew, key(5), 1);
  const int result = run(request, [&](TfmQORLA03e& d) {
    const auto field = [&](const char* name) { return d.findChild<QLineEdit*>(name); };
    field("eKp")->setProperty("tag", kNewcomer);
    field("eKp")->setText("Новиков");
    d.findChild<qz::DateField*>("dtp1")->setDate(QDate(2024, 3, 1));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      qz::messages::clearLog();
      field("eKpStv")->setText("0,5");
      field("eKpOkl")->setText("25000");
      field("eDolStv")->setText("1");
      field("eDolOkl")->setText("30000");
      field(c.field)->setText(c.text);
      ok(d);
      EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{c.message});
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(QApplication::focusWidget(), field(c.field));
      EXPECT_EQ(stored(), before);
    }
    // The last case left eDolStv at "-1", so it is reset; "0,3333" has the four decimals a rate
    // allows where "0,33333" was refused, and the empty salary is accepted and stored as 0.
    qz::messages::clearLog();
    field("eDolStv")->setText("1");
    field("eKpStv")->setText("0,3333");
    field("eKpOkl")->setText("");
    ok(d);
  });
  ASSERT_EQ(result, 0) << ::testing::PrintToString(qz::messages::loggedTexts());
  const auto arrival = qztest::firstRow(dbs_.payroll(), "select STV, OKL from KDHTRO where KP = 101");
  EXPECT_EQ(arrival, (std::vector<db::Value>{0.3333, 0.0})) << "four decimals of a rate kept, no salary is 0";
}

// The dates are read by the date field and refused naming it; the focus goes to the field.
TEST_F(ArrangementDialog, DatesAreRefusedOnTheirFieldNamedByTheirLabel) {
  // Each case opens a fresh dialog on the office fitter row and rejects it after the refusal;
  // shown is the field's text afterwards: "31.02.2024" is refused yet shows 29.02.2024, the last
  // day of that February, while badly typed text stays as typed.
  const struct Case {
    int mode;
    const char* field;
    const char* text;
    const char* message;
    const char* shown;
  } cases[] = {
      {emEdit, "dtp1", "", "Не заполнены поля :\n(Дата изменения)", ""},
      {emEdit, "dtp1", "31.02.2024", "Ошибка в дате: день !\n(Дата изменения)", "29.02.2024"},
      {emEdit, "dtp1", "1 марта", "Дата набрана неверно: нужно дд.мм.гггг\n(Дата изменения)", "1 марта"},
      {emEdit, "dtpk", "01.01.2038", "Ошибка в дате: год !\n(Дата упразднения)", "01.01.2038"},
      {emAbolish, "dtpk", "", "Не заполнены поля :\n(Дата упразднения)", ""},
      {emAbolish, "dtpk", "30.04.24x", "Дата набрана неверно: нужно дд.мм.гггг\n(Дата упразднения)", "30.04.24x"},
  };
  const auto before = stored();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    qz::messages::clearLog();
    EditRequest request = requestOf(c.mode, key(10), 2);
    const int result = run(request, [&](TfmQORLA03e& d) {
      auto* field = d.findChild<qz::DateField*>(c.field);
      field->setText(c.text);
      ok(d);
      EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{c.message});
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(QApplication::focusWidget(), field);
      EXPECT_EQ(field->text(), c.shown);
      d.reject();
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(stored(), before);
  }
}

// The dialog opens on its first field (the abolition's date when the change date is off), Enter in
// any field walks on and never saves, and the dialog fits a small screen.
TEST_F(ArrangementDialog, OpensOnItsFirstFieldAndEnterInAFieldNeverSaves) {
  const auto before = stored();
  // The first field per mode: the change date dtp1, except for abolition, which opens on dtpk.
  for (const auto& [mode, first] : {std::pair{emNew, "dtp1"}, {emEdit, "dtp1"}, {emAbolish, "dtpk"}}) {
    SCOPED_TRACE(mode);
    EditRequest request = requestOf(mode, key(10), 2);
    // first is copied into the capture because a structured binding cannot itself be captured in
    // C++17.
    const int result = run(request, [&, first = first](TfmQORLA03e& d) {
      qztest::expectFitsSmallScreen(d);
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), first);
      auto* save = d.findChild<QPushButton*>("bbOk");
      // At most 12 presses of Enter; after each the dialog must still be open, and the walk must
      // end on the save button with no message logged.
      for (int step = 0; step < 12 && QApplication::focusWidget() != save; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(d.isVisible()) << "Enter saved";
      }
      EXPECT_EQ(QApplication::focusWidget(), save) << "Enter walks the fields to the button";
      EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
    });
    EXPECT_EQ(result, -1);
  }
  EXPECT_EQ(stored(), before);
}

// Esc and "Отмена" leave at once when nothing was changed; with an edit they ask, "Нет" (the default)
// keeps the dialog and the edit, "Да" drops it.
TEST_F(ArrangementDialog, LeavingWithEditsAsksFirst) {
  // Both ways out: with nothing changed the dialog closes without a message; after typing a salary
  // the first leave asks, No being the default, and keeps the dialog and the text; with Yes queued
  // the second leave closes it. Either way nothing is stored.
  const auto before = stored();
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "Отмена");
    const auto leave = [esc](TfmQORLA03e& d) {
      if (esc)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      else
        QTest::mouseClick(d.findChild<QPushButton*>("bbCancel"), Qt::LeftButton);
    };
    qz::messages::clearLog();
    EditRequest request = requestOf(emEdit, key(10), 2);
    EXPECT_EQ(run(request, [&](TfmQORLA03e& d) { leave(d); }), -1);
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
    const int result = run(request, [&](TfmQORLA03e& d) {
      auto* salary = d.findChild<QLineEdit*>("eDolOkl");
      salary->setFocus();
      salary->setText("31000");
      leave(d);
      EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Изменения не сохранены. Выйти без сохранения?"});
      EXPECT_EQ(qz::messages::log().back().defaultButton, qz::kIdNo);
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(salary->text(), "31000");
      queueAnswer(qz::kIdYes);
      leave(d);
      EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(result, -1);
  }
  EXPECT_EQ(stored(), before);
}

// Two payroll records of employee 101, January and April 2024, each with a ZPLSPRO row of the same
// date.
TEST_F(ArrangementDialog, ThePayrollAccountOfTheLatestMonthNotAfterTheDateFillsTheEmployee) {
  auto& att = dbs_.payroll();
  qztest::exec(att, "insert into ZPLS (KP, FD, DOL, KAT, OKL, OPL) values (101, '2024-01-01', 5, 3, 21000, 1)");
  qztest::exec(att, "insert into ZPLSPRO (KP, FD, PERI1, SUM1) values (101, '2024-01-01', 11, 1)");
  qztest::exec(att, "insert into ZPLS (KP, FD, DOL, KAT, OKL, OPL) values (101, '2024-04-01', 6, 4, 26000, 2)");
  qztest::exec(att, "insert into ZPLSPRO (KP, FD, PERI1, SUM1) values (101, '2024-04-01', 12, 0.5)");
  db::Transaction tx(att);
  // Before the first record there is no account.
  EXPECT_FALSE(qz::payroll::payrollAccount(att, tx, kNewcomer, ymd(2023, 12, 31)));
  // 2024-03-31 takes the January record: position 5, salary 21000, category 3 and pay system 1
  // from ZPLS, department 11 and rate 1 from ZPLSPRO's PERI1 and SUM1.
  const auto march = qz::payroll::payrollAccount(att, tx, kNewcomer, ymd(2024, 3, 31));
  ASSERT_TRUE(march);
  EXPECT_EQ((std::vector<double>{double(march->position), march->okl, double(march->department), march->stv,
                                 double(march->opl), double(march->kat)}),
            (std::vector<double>{5, 21000, 11, 1, 1, 3}));
  // A record dated on the date itself counts: 2024-04-01 gives April's, department 12 (the
  // section) and rate 0.5.
  const auto april = qz::payroll::payrollAccount(att, tx, kNewcomer, ymd(2024, 4, 1));
  ASSERT_TRUE(april);
  EXPECT_EQ(april->department, kSection);
  EXPECT_DOUBLE_EQ(april->stv, 0.5);
  tx.commit();
}

}  // namespace
