// The staffing between two dates: the lines added, abolished or changed with their orders and the
// totals at both dates on a small department, its view on screen, and mainqz --staffing-diff on the
// demo with its refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_store.h"
#include "arrangement/order_journal.h"
#include "arrangement/staffing_diff.h"
#include "arrangement/staffing_diff_dialog.h"
#include "forms/date_field.h"
#include "messages/messages.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/mainqz_cli.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using qztest::filesIn;
using qztest::qpath;

namespace fs = std::filesystem;
using namespace qz::arrangement;
using qztest::exec;
using qztest::ymd;
namespace workbook = qz::workbook;

// Tests the comparison of the staffing arrangement between two dates. SetUp writes departments,
// positions, people, dated rows and their orders, and each test asks staffingDiff for one scope
// and period. The returned lines are flattened to text by sideText and described, then compared
// with expected lists whose order also counts. Totals are checked against sums over
// readArrangement at both dates. diffTable turns one diff into the view table, openStaffingDiff is
// driven from the keyboard through a DialogScript, and the last test runs the mainqz binary with
// --staffing-diff on the demo databases.
const db::Date kOld = ymd(2020, 1, 1);
// kOld lies before both compared dates, so rows dated at it already stand at kFrom; kFrom and kTo
// bound the half-year the fixture's changes fall in.
const db::Date kFrom = ymd(2026, 1, 1);
const db::Date kTo = ymd(2026, 7, 1);

// A row of the fixture; a closed one names the row that closed it.
struct Row {
  // Fields go to the kdhtro columns of the same names; the totals test counts a row with kp 0 as a
  // position, and a nonzero kp is one of the people added in SetUp.
  int owner, kd, kp;
  db::Date dto;
  int ktd, unsd;
  double stv, okl;
  // Category and pay-system codes default to 1, the Рабочие and Оклад entries SetUp writes; only
  // position 7's second row sets both to 2.
  int kat = 1, opl = 1;
  int closedBy = 0;  // UNSD of the closing row
  // dtok and ktdk are written only for a closed row; an open row leaves them and the closing UNSD
  // null.
  db::Date dtok{};
  int ktdk = 0;
};

void insert(db::Attachment& att, const Row& r) {
  // closedBy 0 marks an open row, so fixture UNSD values start at 1 and no row can be closed by a
  // row numbered 0.
  const bool closed = r.closedBy != 0;
  // The columns Row does not carry are fixed for every row: NKD 1, NN 0, KTHT 1, KRR 0, KTPD 1, VD
  // 0.
  qztest::addKdhtro(att, {.owner = r.owner,
                          .kd = r.kd,
                          .nkd = 1,
                          .kp = r.kp,
                          .dto = r.dto,
                          .ktd = r.ktd,
                          .unsd = r.unsd,
                          .nn = 0,
                          .ktht = 1,
                          .okl = r.okl,
                          .stv = r.stv,
                          .kat = r.kat,
                          .opl = r.opl,
                          .krr = 0,
                          .ktpd = 1,
                          .ktdk = closed ? db::Value(r.ktdk) : db::Value(),
                          .unsdk = closed ? db::Value(r.closedBy) : db::Value(),
                          .dtok = closed ? db::Value(r.dtok) : db::Value(),
                          .vd = 0});
}

void department(db::Attachment& att, int kp, int owner, const std::string& name) {
  qztest::addDepartment(att, kp, owner, name);
  // Besides the department itself, OTZNKP gets the KP/OWNER pair, so department(att, 11, 10, ...)
  // puts the section under department 10; the command-line test reads its department code from
  // this same table.
  exec(att, "insert into OTZNKP (KP, OWNER) values (:KP, :O)", {{"KP", kp}, {"O", owner}});
}

// Department 10 "Цех 1" with its section 11 below it, and department 20 beside it. Between 1 Jan
// and 1 Jul 2026 in department 10: position 1 added, 2 abolished, the rate of the employee on 3
// changed by an order, the salary of 4 indexed, the holder of 5 changed, 6 and its employee left
// as they were (the employee got a row that changes nothing shown), the category and pay system of
// 7 changed; in section 11 a position added; in department 20 a salary changed.
class StaffingDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& att = dbs.payroll();
    department(att, 10, 0, "Цех 1");
    department(att, 11, 10, "Участок 1");
    department(att, 20, 0, "Цех 2");
    // Position codes 1 to 7 get the names "Должность 1" to "Должность 7", which the table test
    // reads back.
    for (int kd = 1; kd <= 7; ++kd)
      exec(att, "insert into ZPKD (D, N) values (:D, :N)", {{"D", kd}, {"N", "Должность " + std::to_string(kd)}});
    exec(att, "insert into ZPKAT (K, N) values (1, 'Рабочие')");
    exec(att, "insert into ZPKAT (K, N) values (2, 'Служащие')");
    exec(att, "insert into ZPKOP (K, N) values (1, 'Оклад')");
    exec(att, "insert into ZPKOP (K, N) values (2, 'Тариф')");
    const struct {
      int kp, tn;
      const char* name;
    } people[] = {{501, 1001, "Иванов И.И."},
                  {502, 1002, "Петров П.П."},
                  {503, 1003, "Сидоров С.С."},
                  {504, 1004, "Кузнецов К.К."}};
    // All four people sit under department 10, and their kp values are the ones the employee rows
    // use.
    for (const auto& p : people)
      qztest::addOrgNode(att, {.kp = p.kp, .owner = 10, .tn = p.tn, .sname = p.name, .fname = p.name});

    // Each entry is {owner, kd, kp, dto, ktd, unsd, stv, okl}, optionally followed by kat, opl,
    // closedBy, dtok and ktdk. Position 2's first row is closed on 01.04.2026 by UNSD 3, and row 3
    // names itself as its closer on that same date, which the expected lists report as the
    // abolition. Rows 14 and 15 move employee 504 to a new row with the same rate and salary, so
    // 10/6 never appears.
    const Row rows[] = {
        {10, 1, 0, ymd(2026, 3, 1), 11, 1, 2, 30000},
        {10, 2, 0, kOld, 11, 2, 1, 20000, 1, 1, 3, ymd(2026, 4, 1), 111},
        {10, 2, 0, ymd(2026, 4, 1), 111, 3, 1, 20000, 1, 1, 3, ymd(2026, 4, 1), 111},
        {10, 3, 0, kOld, 11, 4, 1, 25000},
        {10, 3, 501, kOld, 21, 5, 0.5, 25000, 1, 1, 6, ymd(2026, 2, 1), 25},
        {10, 3, 501, ymd(2026, 2, 1), 25, 6, 1, 25000},
        {10, 4, 0, kOld, 11, 7, 1, 30000, 1, 1, 8, ymd(2026, 5, 1), 26},
        {10, 4, 0, ymd(2026, 5, 1), 26, 8, 1, 33000},
        {10, 5, 0, kOld, 11, 9, 1, 40000},
        {10, 5, 502, kOld, 21, 10, 1, 40000, 1, 1, 11, ymd(2026, 3, 15), 121},
        {10, 5, 502, ymd(2026, 3, 15), 121, 11, 1, 40000},
        {10, 5, 503, ymd(2026, 3, 20), 21, 12, 1, 42000},
        {10, 6, 0, kOld, 11, 13, 1, 50000},
        {10, 6, 504, kOld, 21, 14, 1, 50000, 1, 1, 15, ymd(2026, 2, 1), 26},
        {10, 6, 504, ymd(2026, 2, 1), 26, 15, 1, 50000},
        {10, 7, 0, kOld, 11, 16, 1, 35000, 1, 1, 17, ymd(2026, 6, 1), 11},
        {10, 7, 0, ymd(2026, 6, 1), 11, 17, 1, 35000, 2, 2},
        {11, 1, 0, ymd(2026, 6, 1), 11, 18, 1, 28000},
        {20, 1, 0, kOld, 11, 19, 3, 10000, 1, 1, 20, ymd(2026, 3, 1), 26},
        {20, 1, 0, ymd(2026, 3, 1), 26, 20, 3, 11000},
    };
    for (const Row& r : rows) insert(att, r);
    // The orders behind the changes; the section's new position and department 20 have none.
    const struct {
      int unsd, ktd, kp;
      db::Date dto, dtv;
      const char* nd;
    } orders[] = {
        {1, 11, 0, ymd(2026, 3, 1), ymd(2026, 2, 25), "5-шр"},
        {3, 111, 0, ymd(2026, 4, 1), ymd(2026, 3, 30), "7-шр"},
        {6, 25, 501, ymd(2026, 2, 1), ymd(2026, 1, 28), "3-лс"},
        {8, 26, 0, ymd(2026, 5, 1), ymd(2026, 5, 1), "IND-1"},
        {11, 121, 502, ymd(2026, 3, 15), ymd(2026, 3, 15), "2-у"},
        {12, 21, 503, ymd(2026, 3, 20), ymd(2026, 3, 20), "9-к"},
        {15, 26, 504, ymd(2026, 2, 1), ymd(2026, 2, 1), "IND-1"},
        {17, 11, 0, ymd(2026, 6, 1), ymd(2026, 5, 28), "11-шр"},
    };
    db::Transaction tx(att);
    int und = 0;
    // und counts from 1, so each order gets its own number in list order. The expected lines print
    // dtv rather than dto: 5-шр shows 25.02.2026.
    for (const auto& o : orders) insertOrder(att, tx, o.unsd, o.ktd, ++und, o.kp, o.dto, o.dtv, o.nd);
    tx.commit();
  }

  StaffingDiff diff(int32_t dept, db::Date from = kFrom, db::Date to = kTo) {
    auto& att = dbs.payroll();
    db::Transaction tx(att);
    // Each call runs in its own transaction, committed before the diff is returned, so one test
    // can call diff repeatedly on the same fixture.
    auto d = staffingDiff(att, tx, dept, from, to);
    tx.commit();
    return d;
  }

  qztest::TestDatabases dbs;
};

std::string sideText(const std::optional<DiffSide>& s) {
  // A missing side prints as a dash: the before of an added line and the after of an abolished
  // one.
  if (!s) return "-";
  char buf[96];
  // %g drops trailing zeros and %.0f drops the fraction, so rate 0.5 and salary 25000 give
  // "0.5×25000" and a whole rate prints as 1.
  std::snprintf(buf, sizeof buf, "%g×%.0f %s/%s", s->stv, s->okl, s->katName.c_str(), s->oplName.c_str());
  // Only an employee side, with nonzero kp, gets the holder text in front, such as "Иванов И.И.
  // (таб. 1001) ".
  return (s->kp ? s->holder + " " : std::string()) + buf;
}

// "OWNER/KD KP? kind [changes] before -> after | order date".
std::string described(const DiffLine& l) {
  // kinds is indexed by l.kind in the order added, abolished, changed, holder, which the expected
  // texts rely on.
  static const char* const kinds[] = {"added", "abolished", "changed", "holder"};
  std::string changes;
  // Change names are joined by commas without spaces; an empty list drops the bracketed part.
  for (const auto& c : l.changes) changes += (changes.empty() ? "" : ",") + c;
  // A line without an order date ends with the order number, a space and nothing more, so the
  // section's new position, which has no order, ends in "|  " with two spaces.
  return std::to_string(l.owner) + "/" + std::to_string(l.kd) + (l.position ? " position " : " employee ") +
         kinds[l.kind] + (changes.empty() ? "" : " [" + changes + "]") + " " + sideText(l.before) + " -> " +
         sideText(l.after) + " | " + l.orderNumber + " " + (l.orderDate ? db::Value(*l.orderDate).toText() : "");
}

TEST_F(StaffingDiffTest, ListsExactlyTheChangedLinesWithOldAndNewValuesAndTheirOrders) {
  const StaffingDiff d = diff(10);
  std::vector<std::string> got;
  for (const DiffLine& l : d.lines) got.push_back(described(l));
  const std::vector<std::string> expected = {
      "10/2 position abolished 1×20000 Рабочие/Оклад -> - | 7-шр 30.03.2026",
      "10/1 position added - -> 2×30000 Рабочие/Оклад | 5-шр 25.02.2026",
      "10/3 employee changed [ставка] Иванов И.И. (таб. 1001) 0.5×25000 Рабочие/Оклад -> Иванов И.И. (таб. 1001) "
      "1×25000 Рабочие/Оклад | 3-лс 28.01.2026",
      "10/4 position changed [оклад] 1×30000 Рабочие/Оклад -> 1×33000 Рабочие/Оклад | IND-1 01.05.2026",
      "10/5 employee holder Петров П.П. (таб. 1002) 1×40000 Рабочие/Оклад -> Сидоров С.С. (таб. 1003) 1×42000 "
      "Рабочие/Оклад | 9-к 20.03.2026",
      "10/7 position changed [категория,оплата] 1×35000 Рабочие/Оклад -> 1×35000 Служащие/Тариф | 11-шр 28.05.2026",
      "11/1 position added - -> 1×28000 Рабочие/Оклад |  ",
  };
  // Comparing whole vectors checks the order of the lines as well as their text. Position 6 is
  // absent though its employee got a new row, and 10/5 shows only the holder change with order
  // 9-к, not the 2-у order of the leaving.
  EXPECT_EQ(got, expected);
  EXPECT_EQ(d.departmentName, "Цех 1");
}

// Each scope holds its department and those below it; the whole enterprise every department. An
// abolition is one on its own date too, where the list still shows it; an employee who left is
// named with the order of his leaving when nobody took his place.
TEST_F(StaffingDiffTest, ScopesAndDatesPickTheirLines) {
  // The abolition-day window 21.03–01.04 leaves out the 20.03 holder change and keeps the
  // abolition dated 01.04. Between 02.03 and 16.03 the leaving on 15.03 is an abolition with its
  // own order 2-у, because Сидоров arrives only on 20.03. Equal dates give no lines.
  const struct {
    const char* name;
    int32_t dept;
    db::Date from, to;
    std::vector<std::string> lines;  // "OWNER/KD kind order"
  } cases[] = {
      {"section", 11, kFrom, kTo, {"11/1 added "}},
      {"beside", 20, kFrom, kTo, {"20/1 changed "}},
      {"enterprise",
       0,
       kFrom,
       kTo,
       {"10/2 abolished 7-шр", "10/1 added 5-шр", "10/3 changed 3-лс", "10/4 changed IND-1", "10/5 holder 9-к",
        "10/7 changed 11-шр", "11/1 added ", "20/1 changed "}},
      {"abolition day", 10, ymd(2026, 3, 21), ymd(2026, 4, 1), {"10/2 abolished 7-шр"}},
      {"left, nobody in his place yet", 10, ymd(2026, 3, 2), ymd(2026, 3, 16), {"10/5 abolished 2-у"}},
      {"same day", 10, kTo, kTo, {}},
  };
  static const char* const kinds[] = {"added", "abolished", "changed", "holder"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const DiffLine& l : diff(c.dept, c.from, c.to).lines)
      got.push_back(std::to_string(l.owner) + "/" + std::to_string(l.kd) + " " + kinds[l.kind] + " " + l.orderNumber);
    EXPECT_EQ(got, c.lines);
  }
}

TEST_F(StaffingDiffTest, TotalsAtBothDatesAreTheSumsOfTheListsAtThoseDates) {
  for (const int32_t dept : {10, 11, 20, 0}) {
    SCOPED_TRACE(dept);
    const StaffingDiff d = diff(dept);
    // What the arrangement screen lists at each date: position headers and employees' lines.
    const auto sums = [&](db::Date date, bool positions) {
      auto& att = dbs.payroll();
      db::Transaction tx(att);
      const auto list =
          readArrangement(att, tx, {.date = date, .department = dept, .headers = true, .outsideStaff = true});
      tx.commit();
      DiffTotals t;
      for (const ListLine& l : list) {
        // Header lines with kd 0 are skipped; a line with kp 0 counts towards positions and any
        // other towards employees, and the fund adds okl times stv.
        if (l.row.kd == 0 || (l.row.kp == 0) != positions) continue;
        t.rates += l.row.stv;
        t.fund += l.row.okl * l.row.stv;
      }
      return t;
    };
    // Both arrays run positions From, To, then employees From, To, and the index streamed on
    // failure tells which total differs.
    const DiffTotals expected[] = {sums(kFrom, true), sums(kTo, true), sums(kFrom, false), sums(kTo, false)};
    const DiffTotals got[] = {d.positionsFrom, d.positionsTo, d.employeesFrom, d.employeesTo};
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(got[i].rates, expected[i].rates) << i;
      EXPECT_DOUBLE_EQ(got[i].fund, expected[i].fund) << i;
    }
  }
  // And, by the fixture, for the department with its section.
  const StaffingDiff d = diff(10);
  // At 01.01 positions 2 to 7 each have rate 1 and salaries 20000+25000+30000+40000+50000+35000 =
  // 200000. At 01.07 position 2 is gone, position 1 adds 2×30000, position 4 is 33000 and the
  // section adds 28000, giving 8 rates and 271000.
  EXPECT_DOUBLE_EQ(d.positionsFrom.rates, 6);
  EXPECT_DOUBLE_EQ(d.positionsFrom.fund, 200000);
  EXPECT_DOUBLE_EQ(d.positionsTo.rates, 8);
  EXPECT_DOUBLE_EQ(d.positionsTo.fund, 271000);
  // Employees at 01.01 give 0.5×25000 + 40000 + 50000 = 102500 on 2.5 rates. At 01.07 the sum is
  // 25000 + 42000 + 50000 = 117000 on 3 rates, which leaves out the row 502 got on 15.03.
  EXPECT_DOUBLE_EQ(d.employeesFrom.rates, 2.5);
  EXPECT_DOUBLE_EQ(d.employeesFrom.fund, 102500);
  EXPECT_DOUBLE_EQ(d.employeesTo.rates, 3);
  EXPECT_DOUBLE_EQ(d.employeesTo.fund, 117000);
}

TEST_F(StaffingDiffTest, TableHasALinePerChangeThenTheTotals) {
  const workbook::ViewTable t = diffTable(diff(10));
  EXPECT_EQ(t.title, "Изменения штатной расстановки с 01.01.2026 по 01.07.2026");
  EXPECT_EQ(t.notes, (std::vector<std::string>{"Подразделение: Цех 1 (с подчинёнными)", "Изменённых строк: 7"}));
  // Seven change lines plus two total rows; rows keep the order of d.lines, so row 4 is position
  // 5's holder change and row 1 is the added position 1.
  ASSERT_EQ(t.rows.size(), 9u);
  const auto text = [&](std::size_t row, std::size_t col) {
    // Each cell is formatted by its column's kind, so dates and numbers come out as the view shows
    // them.
    return workbook::cellText(t.rows[row].cells.at(col), t.columns.at(col).kind);
  };
  // The holder change: names, rates, salaries and the month's fund as numbers, the order.
  const workbook::ViewRow& holder = t.rows[4];
  EXPECT_EQ(holder.kind, workbook::ViewRow::line);
  EXPECT_EQ(text(4, 0), "Цех 1");
  EXPECT_EQ(text(4, 1), "Должность 5");
  EXPECT_EQ(text(4, 3), "Смена сотрудника");
  EXPECT_EQ(text(4, 4), "Петров П.П. (таб. 1002)");
  EXPECT_EQ(text(4, 5), "Сидоров С.С. (таб. 1003)");
  // Salary in cell 9 and the month's fund in cell 11 stay doubles; with a whole rate both are
  // 42000.
  EXPECT_EQ(std::get<double>(holder.cells[9]), 42000);
  EXPECT_EQ(std::get<double>(holder.cells[11]), 42000);
  EXPECT_EQ(text(4, 16), "9-к");
  EXPECT_EQ(text(4, 17), "20.03.2026");
  // A position line names no employee; an added line has nothing before.
  EXPECT_EQ(text(1, 3), "Введена должность");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[1].cells[4]));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[1].cells[6]));
  // The added position's fund is 2 rates × 30000 = 60000.
  EXPECT_EQ(std::get<double>(t.rows[1].cells[11]), 60000);
  EXPECT_EQ(text(5, 3), "Изменена должность: категория, оплата");
  for (std::size_t r : {7u, 8u}) EXPECT_EQ(t.rows[r].kind, workbook::ViewRow::total);
  EXPECT_EQ(text(7, 0), "Итого по штату");
  // The staff total carries the 6 rates at the start in cell 6 and the 271000 fund at the end in
  // cell 11, matching positionsFrom.rates and positionsTo.fund; the employees' row has the 3 end
  // rates in cell 7.
  EXPECT_EQ(std::get<double>(t.rows[7].cells[6]), 6);
  EXPECT_EQ(std::get<double>(t.rows[7].cells[11]), 271000);
  EXPECT_EQ(text(8, 0), "Итого занято сотрудниками");
  EXPECT_EQ(std::get<double>(t.rows[8].cells[7]), 3);
}

// "Сравнить с датой…": the other date is asked for (a bad one refused on its field), the earlier
// of the two is the start, and the view shows the table within a small screen; the keyboard does
// it all, Esc closes the view.
TEST_F(StaffingDiffTest, DialogAsksTheDateAndShowsTheTable) {
  qz::messages::ScriptedScope scripted;
  // Both cases expect the period 01.01.2026–01.07.2026, whichever of the view date and the typed
  // date is the earlier.
  const struct {
    const char* name;
    db::Date viewDate;
    const char* typed;
  } cases[] = {
      {"latest state, earlier date typed", kLatestState, "01.01.2026"},
      {"view date earlier than the typed one", kFrom, "01.07.2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared for each case, so refusals holds only this case's messages.
    qz::messages::clearLog();
    qztest::TestHost host(dbs, kTo, 10);
    qztest::DialogScript script;
    std::vector<std::string> refusals;
    bool stayed = false;
    int rows = 0;
    QString title;
    // From the keyboard alone: Enter in the field walks on to "Сравнить" and never presses it.
    script.then("fmStaffingDiffDate", [&](QDialog& d) {
      auto* field = d.findChild<qz::DateField*>("dtCompare");
      auto* ok = d.findChild<QPushButton*>("bbOk");
      ASSERT_TRUE(field && ok);
      qztest::expectFitsSmallScreen(d);
      EXPECT_EQ(QApplication::focusWidget(), field);
      // An impossible month; Enter only moves focus to the button, and the dialog stays open.
      field->setText("31.13.2026");
      QTest::keyClick(field, Qt::Key_Return);
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(QApplication::focusWidget(), ok);
      QTest::keyClick(ok, Qt::Key_Return);
      // Pressing the button with the bad date must log exactly one refusal naming the field, keep
      // the dialog open and return focus to the field.
      refusals = qz::messages::loggedTexts();
      stayed = d.isVisible() && QApplication::focusWidget() == field;
      field->setText(c.typed);
      QTest::keyClick(field, Qt::Key_Return);
      // After a valid date, Enter moves to the button again, and this second Enter, sent to
      // whatever has focus, accepts.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    script.then("fmStaffingDiff", [&](QDialog& d) {
      auto* grid = d.findChild<QTableWidget*>("tvView");
      ASSERT_TRUE(grid);
      rows = grid->rowCount();
      title = d.windowTitle();
      qztest::expectFitsSmallScreen(d);
      // Escape is delivered to the grid itself, so closing has to work while the focus is in the
      // table.
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(grid, &esc);
    });
    openStaffingDiff(host.context(), 10, c.viewDate, nullptr);
    // An empty pending list shows that both scripted dialogs appeared, in order.
    EXPECT_EQ(script.pending(), "");
    EXPECT_TRUE(stayed);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("Ошибка в дате"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[0].find("Сравнить с датой"), std::string::npos) << refusals[0];
    EXPECT_EQ(title.toStdString(), "Изменения штатной расстановки с 01.01.2026 по 01.07.2026");
    EXPECT_EQ(rows, 9);
  }
}

// ---- The command line -------------------------------------------------------------------------

TEST(StaffingDiffCommandLine, PrintsAndWritesTheViewAndRefusesWhatItCannot) {
  qztest::TestDatabases dbs{qztest::Content::Demo};
  const db::Date from = ymd(2026, 6, 1), to = ymd(2026, 12, 1);
  std::size_t changed = 0;
  {
    auto& att = dbs.payroll();
    db::Transaction tx(att);
    // The expected count of changed lines comes straight from staffingDiff over the whole
    // enterprise; it must be nonzero for the printed count to mean anything.
    changed = staffingDiff(att, tx, 0, from, to).lines.size();
    tx.commit();
  }
  ASSERT_GT(changed, 0u);
  // The smallest nonzero KP in OTZNKP gives a department the demo database is known to have.
  const auto department = qztest::firstRow(dbs.payroll(), "select min(KP) from OTZNKP where KP <> 0").at(0).toInt();
  // The databases are detached before the separate mainqz process is started on their directory.
  dbs.detachAll();
  const qztest::MainqzCli mainqz(MAINQZ_PATH, dbs.dir());
  const auto run = [&](const QStringList& args) {
    const auto r = mainqz.run(QStringList{"--staffing-diff"} + args);
    return std::make_tuple(r.code, r.out, r.err);
  };
  qztest::TempDir out{"qz_diff_cli"};
  const fs::path file = out.path() / "diff.xlsx";
  {
    const auto [code, printed, err] = run({"01.06.2026", "01.12.2026", "--xlsx", qpath(file)});
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(printed.contains("Изменения штатной расстановки с 01.06.2026 по 01.12.2026")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Изменённых строк: " + QString::number(changed))) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Итого по штату"));
    // The printed output ends with the workbook's path.
    EXPECT_TRUE(printed.trimmed().endsWith(qpath(file)));
    EXPECT_GT(fs::file_size(file), 0u);
  }
  {
    const auto [code, printed, err] = run({"01.06.2026", "01.12.2026", "--dept", QString::number(department)});
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(printed.contains("Подразделение: ")) << printed.toStdString();
  }

  // fresh.xlsx must never appear; the existing-workbook case reuses the file the first run wrote.
  const fs::path fresh = out.path() / "fresh.xlsx";
  const struct {
    const char* name;
    QStringList args;
    const char* message;
  } refusals[] = {
      {"bad date",
       {"31.02.2026", "01.12.2026", "--xlsx", qpath(fresh)},
       "Неверная дата начала \"31.02.2026\": нужна дата вида дд.мм.гггг."},
      {"bad second date", {"01.06.2026", "1.12", "--xlsx", qpath(fresh)}, "Неверная дата конца \"1.12\""},
      {"from after to",
       {"01.12.2026", "01.06.2026", "--xlsx", qpath(fresh)},
       "Дата начала 01.12.2026 позже даты конца 01.06.2026."},
      {"unknown department",
       {"01.06.2026", "01.12.2026", "--dept", "99999", "--xlsx", qpath(fresh)},
       "Подразделение с кодом 99999 не найдено."},
      {"existing workbook", {"01.06.2026", "01.12.2026", "--xlsx", qpath(file)}, "уже есть; книга не записана."},
      {"folder that cannot take it",
       {"01.06.2026", "01.12.2026", "--xlsx", qpath(out.path() / "missing" / "d.xlsx")},
       "нельзя записать файл; книга не записана."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    // Listing the folder before and after shows that a refused run leaves the same set of files.
    const auto before = filesIn(out.path());
    qztest::expectRefused(mainqz.run(QStringList{"--staffing-diff"} + r.args), r.message);
    EXPECT_EQ(filesIn(out.path()), before);
  }
}

}  // namespace
