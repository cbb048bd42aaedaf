// Staffing completeness at a date: units filled, vacant and held for employees on leave per
// position, abolished positions apart, totals per department and for the enterprise; the dialog's
// options and the command line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/completeness_dialog.h"
#include "arrangement/staffing_completeness.h"
#include "forms/date_field.h"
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
using qztest::ymd;

// Seeds a small staffing history and checks what readCompleteness makes of it at a date. It
// reports units per position (total, filled, vacant, held, free), totals per department and for
// the enterprise, and lists abolished positions apart. completenessTable turns that result into
// the rows the dialog and the command line show, so the table test pins their order and cells. The
// dialog test drives the on-screen options through a DialogScript. The command-line test runs the
// mainqz executable on the same database folder. kDay, 01.12.2026, is the report date unless a
// case gives another.
const db::Date kDay = ymd(2026, 12, 1);

// Department 10 with 11 below it, and 20 apart:
//   10 Слесарь (KD 1) 2 units: one worker on 1, one on 0.5 whose leave ended before the day;
//   10 Токарь (KD 2) 1 unit: its worker on parental leave until 10.07.2027;
//   10 Фрезеровщик (KD 3) abolished on 01.03.2026;
//   11 Токарь (KD 2) 1 unit, vacant, the position's own note keeps it until 01.03.2028;
//   20 Кладовщик (KD 4) 3 units: one worker, one gone (his old note counts no more);
//   20 Грузчик (KD 5) 1 unit, filled.
class CompletenessTest : public ::testing::Test {
 protected:
  // gtest builds a fresh fixture for each test, so this seeding runs once per test on databases
  // holding the schema only. Dictionaries come first, then the KDHTRO rows. Each note() must
  // follow the header() or worker() that inserted its UNSD, because note() only updates rows that
  // already exist.
  CompletenessTest() {
    auto& att = dbs_.payroll();
    qztest::addDepartment(att, 10, 0, "Цех");
    qztest::addDepartment(att, 11, 10, "Участок");
    qztest::addDepartment(att, 20, 0, "Склад");
    for (int kp : {10, 11, 20}) qztest::exec(att, "insert into OTZNKP (KP, OWNER) values (:K, 0)", {{"K", kp}});
    const std::vector<std::pair<int, const char*>> jobs = {
        {1, "Слесарь"}, {2, "Токарь"}, {3, "Фрезеровщик"}, {4, "Кладовщик"}, {5, "Грузчик"}};
    for (const auto& [d, n] : jobs) qztest::exec(att, "insert into ZPKD (D, N) values (:D, :N)", {{"D", d}, {"N", n}});
    // These are leave kinds 1 and 2. note() stores one of these codes in KODPR, and their names
    // come back as the hold's kind in the report and in its table.
    qztest::exec(att, "insert into OTZPRDL (KOD, N, PR) values (1, 'Отпуск по уходу за ребенком до 1,5 лет', 0)");
    qztest::exec(att, "insert into OTZPRDL (KOD, N, PR) values (2, 'Отпуск по уходу за ребенком до 3 лет', 0)");

    // Слесарь at kDay: 1 + 0.5 = 1.5 of 2 units are filled, so 0.5 is vacant. Worker 102's leave
    // ended on 31.01.2026, before kDay, so nothing is held and the 0.5 is free: {2, 1.5, 0.5, 0,
    // 0.5}.
    header(10, 1, 2, 1);
    worker(10, 1, 101, 1, 2);
    worker(10, 1, 102, 0.5, 3);
    // UNSD 3 is worker 102's arrival row, so the leave is attached to him.
    note(3, 1, ymd(2025, 2, 1), ymd(2026, 1, 31));
    // Worker 103's leave runs to 10.07.2027, past kDay, so his one unit counts as vacant but held,
    // with none free: {1, 0, 1, 1, 0}.
    header(10, 2, 1, 4);
    worker(10, 2, 103, 1, 5);
    note(5, 1, ymd(2025, 1, 10), ymd(2027, 7, 10));
    // The header is closed on 01.03.2026 with ktdk 111 and unsdk 7. The row added next carries KTD
    // 111 and UNSD 7 with the same date, matching that closing. From that date the position leaves
    // the lines and is reported only among the abolished, with this date and department 10's name.
    header(10, 3, 1, 6, 1, ymd(2026, 3, 1));
    qztest::addKdhtro(att, {.owner = 10,
                            .kd = 3,
                            .nkd = 1,
                            .dto = ymd(2026, 3, 1),
                            .ktd = 111,
                            .unsd = 7,
                            .nn = 3,
                            .ktht = 2,
                            .stv = 1.0,
                            .ktdk = 111,
                            .unsdk = 7,
                            .dtok = ymd(2026, 3, 1)});
    // No worker here: the note sits on the header's own row (UNSD 8), so the vacant unit is held
    // with kind 2 until 01.03.2028.
    header(11, 2, 1, 8);
    note(8, 2, ymd(2025, 3, 1), ymd(2028, 3, 1));
    // Кладовщик has 3 units, with worker 201 on 1. Worker 203 left on 01.06.2025, so only 1 is
    // filled and 2 are vacant and free: {3, 1, 2, 0, 2}.
    header(20, 4, 3, 9);
    worker(20, 4, 201, 1, 10);
    worker(20, 4, 203, 0.5, 11, ymd(2025, 6, 1));
    // This note has no dates and sits on the departed worker's row. The expected Кладовщик figures
    // hold nothing, because he is gone.
    note(11, 1, std::nullopt, std::nullopt);
    // This is worker 203's departure row: its KTD 121 and UNSD 12 match the ktdk and unsdk that
    // worker() wrote on his arrival.
    qztest::addKdhtro(att, {.owner = 20,
                            .kd = 4,
                            .nkd = 1,
                            .kp = 203,
                            .dto = ymd(2025, 6, 1),
                            .ktd = 121,
                            .unsd = 12,
                            .nn = 1,
                            .ktht = 2,
                            .stv = 0.5});
    // Грузчик is filled wholly, so it has nothing vacant and drops out of the vacancies-only case.
    header(20, 5, 1, 13);
    worker(20, 5, 202, 1, 14);
  }

  // A position header (KTD 11) from 2024, closed by an abolition when `closed` is given.
  void header(int owner, int kd, double stv, int unsd, int nn = 0, std::optional<db::Date> closed = std::nullopt) {
    // An nn of 0 stands for kd. The closing trio ktdk 111, unsdk 7 and dtok is set together or
    // left null together, so an open header has no closing date.
    qztest::addKdhtro(dbs_.payroll(), {.owner = owner,
                                       .kd = kd,
                                       .nkd = 1,
                                       .dto = ymd(2024, 1, 1),
                                       .ktd = 11,
                                       .unsd = unsd,
                                       .nn = nn == 0 ? kd : nn,
                                       .ktht = 2,
                                       .stv = stv,
                                       .ktdk = closed ? db::Value(111) : db::Value(),
                                       .unsdk = closed ? db::Value(7) : db::Value(),
                                       .dtok = qztest::orNull(closed)});
  }
  // An arrival (KTD 21) from 2024, closed by a departure when `gone` is given.
  void worker(int owner, int kd, int kp, double stv, int unsd, std::optional<db::Date> gone = std::nullopt) {
    // Same layout as header(), with KTD 21 and nn always equal to kd. A departure writes ktdk 121,
    // unsdk 12 and dtok together.
    qztest::addKdhtro(dbs_.payroll(), {.owner = owner,
                                       .kd = kd,
                                       .nkd = 1,
                                       .kp = kp,
                                       .dto = ymd(2024, 1, 1),
                                       .ktd = 21,
                                       .unsd = unsd,
                                       .nn = kd,
                                       .ktht = 2,
                                       .stv = stv,
                                       .ktdk = gone ? db::Value(121) : db::Value(),
                                       .unsdk = gone ? db::Value(12) : db::Value(),
                                       .dtok = qztest::orNull(gone)});
  }
  // Sets KODPR, PRPS = 1 and the DTPS..FDPSK span on every KDHTRO row with that UNSD; a missing
  // end is stored as null. The fixture's UNSD values are all distinct, so each call changes one
  // row.
  void note(int unsd, int kodpr, std::optional<db::Date> from, std::optional<db::Date> to) {
    qztest::exec(dbs_.payroll(), "update KDHTRO set KODPR = :K, PRPS = 1, DTPS = :F, FDPSK = :T where UNSD = :U",
                 {{"K", kodpr}, {"F", qztest::orNull(from)}, {"T", qztest::orNull(to)}, {"U", unsd}});
  }

  // The read runs in a transaction of its own that is rolled back, so reading leaves nothing
  // behind between cases.
  Completeness read(const CompletenessParams& params) {
    auto& att = dbs_.payroll();
    db::Transaction tx(att);
    Completeness c = readCompleteness(att, tx, params);
    tx.rollback();
    return c;
  }

  qztest::TestDatabases dbs_{qztest::Content::Schema};
};

// total, filled, vacant, held, free
using Units = std::tuple<double, double, double, double, double>;
// A tuple lets EXPECT_EQ compare all five numbers at once and print them on a mismatch. In every
// expected value here, free equals vacant minus held; for the enterprise, 4.5 - 2 = 2.5.
Units unitsOf(const CompletenessUnits& u) {
  return {u.total, u.filled, u.vacant, u.held, u.free()};
}

TEST_F(CompletenessTest, UnitsPerPositionWithHeldLeavesAbolishedApartAndTotals) {
  // params are {date, department code, vacant-only}, where 0 means every department. A
  // department's totals cover its own lines only: 10 has 2 + 1 = 3 units. The enterprise total
  // adds the selected departments: 3 + 1 + 4 = 8, or 3 + 1 = 4 for department 10 with the one
  // below it. Vacancies only drops Грузчик, so department 20 falls to 3 units.
  const struct {
    const char* name;
    CompletenessParams params;
    std::map<std::string, Units> lines;  // "department/position"
    std::map<int, Units> departments;
    Units enterprise;
    std::vector<std::string> abolished;
  } cases[] = {
      {"every department",
       {kDay, 0, false},
       {{"10/Слесарь", {2, 1.5, 0.5, 0, 0.5}},
        {"10/Токарь", {1, 0, 1, 1, 0}},
        {"11/Токарь", {1, 0, 1, 1, 0}},
        {"20/Кладовщик", {3, 1, 2, 0, 2}},
        {"20/Грузчик", {1, 1, 0, 0, 0}}},
       {{10, {3, 1.5, 1.5, 1, 0.5}}, {11, {1, 0, 1, 1, 0}}, {20, {4, 2, 2, 0, 2}}},
       {8, 3.5, 4.5, 2, 2.5},
       {"Фрезеровщик"}},
      {"vacancies only",
       {kDay, 0, true},
       {{"10/Слесарь", {2, 1.5, 0.5, 0, 0.5}},
        {"10/Токарь", {1, 0, 1, 1, 0}},
        {"11/Токарь", {1, 0, 1, 1, 0}},
        {"20/Кладовщик", {3, 1, 2, 0, 2}}},
       {{10, {3, 1.5, 1.5, 1, 0.5}}, {11, {1, 0, 1, 1, 0}}, {20, {3, 1, 2, 0, 2}}},
       {7, 2.5, 4.5, 2, 2.5},
       {}},
      {"one department with the one below it",
       {kDay, 10, false},
       {{"10/Слесарь", {2, 1.5, 0.5, 0, 0.5}}, {"10/Токарь", {1, 0, 1, 1, 0}}, {"11/Токарь", {1, 0, 1, 1, 0}}},
       {{10, {3, 1.5, 1.5, 1, 0.5}}, {11, {1, 0, 1, 1, 0}}},
       {4, 1.5, 2.5, 2, 0.5},
       {"Фрезеровщик"}},
      // Before the abolition the position counts; before its leave the worker on 0.5 is at work
      // and the leave of the other has not begun, so nothing is held.
      {"a day before the leaves and the abolition",
       {ymd(2024, 6, 1), 10, false},
       {{"10/Слесарь", {2, 1.5, 0.5, 0, 0.5}},
        {"10/Токарь", {1, 1, 0, 0, 0}},
        {"10/Фрезеровщик", {1, 0, 1, 0, 1}},
        {"11/Токарь", {1, 0, 1, 0, 1}}},
       {{10, {4, 2.5, 1.5, 0, 1.5}}, {11, {1, 0, 1, 0, 1}}},
       {5, 2.5, 2.5, 0, 2.5},
       {}},
  };
  // The maps are rebuilt from the result, so a missing or extra line or department fails the
  // comparison as well as a wrong number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Completeness got = read(c.params);
    std::map<std::string, Units> lines;
    std::map<int, Units> departments;
    for (const CompletenessDepartment& d : got.departments) {
      departments[d.kp] = unitsOf(d.totals);
      // The key carries the department code, so the two Токарь lines of 10 and 11 stay apart.
      for (const CompletenessLine& l : d.lines) lines[std::to_string(d.kp) + "/" + l.position] = unitsOf(l.units);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(departments, c.departments);
    EXPECT_EQ(unitsOf(got.totals), c.enterprise);
    std::vector<std::string> abolished;
    for (const CompletenessLine& l : got.abolished) abolished.push_back(l.position);
    EXPECT_EQ(abolished, c.abolished);
  }
}

// Holds are collected per line with the leave's name and its end. Слесарь has none, because its
// leave ended before kDay. The end for 11/Токарь is the FDPSK of the header's own note. The
// abolished position carries its abolition date and its department's name.
TEST_F(CompletenessTest, AHeldVacancyNamesItsLeaveAndItsEnd) {
  const Completeness got = read({kDay, 0, false});
  std::map<std::string, std::vector<std::pair<std::string, std::optional<db::Date>>>> holds;
  for (const CompletenessDepartment& d : got.departments)
    for (const CompletenessLine& l : d.lines)
      for (const CompletenessHold& h : l.holds)
        holds[std::to_string(d.kp) + "/" + l.position].push_back({h.kind, h.end});
  const decltype(holds) expected = {
      {"10/Токарь", {{"Отпуск по уходу за ребенком до 1,5 лет", ymd(2027, 7, 10)}}},
      {"11/Токарь", {{"Отпуск по уходу за ребенком до 3 лет", ymd(2028, 3, 1)}}},
  };
  EXPECT_EQ(holds, expected);
  ASSERT_EQ(got.abolished.size(), 1u);
  EXPECT_EQ(got.abolished[0].abolished, ymd(2026, 3, 1));
  EXPECT_EQ(got.abolished[0].department, "Цех");
}

// The table the three outlets share: the held units with their leave on the position's line,
// totals bold, the abolished positions after the enterprise's total.
TEST_F(CompletenessTest, TheTableShowsLeavesTotalsAndTheAbolishedAfterTheTotal) {
  using qz::workbook::ViewCell;
  using qz::workbook::ViewRow;
  // This is built from the every-department case, so the first note names all departments and the
  // title carries the report date.
  const qz::workbook::ViewTable t = completenessTable(read({kDay, 0, false}));
  EXPECT_EQ(t.title, "Укомплектованность штатного расписания на 01.12.2026");
  EXPECT_EQ(t.notes.front(), "Все подразделения");
  // Returns the text of a cell, or an empty string when the cell is missing or not text, so
  // numeric rows still line up with the expected list.
  const auto text = [](const ViewRow& r, std::size_t i) {
    return i < r.cells.size() && std::holds_alternative<std::string>(r.cells[i]) ? std::get<std::string>(r.cells[i])
                                                                                 : std::string();
  };
  std::vector<std::string> firsts;
  for (const ViewRow& r : t.rows) firsts.push_back(text(r, 0));
  // Each department gets a heading with its code and name, then its positions indented by two
  // blanks, then the department total. The enterprise total closes the figures, and the abolished
  // section follows it.
  const std::vector<std::string> expected = {"10 Цех",
                                             "  Слесарь",
                                             "  Токарь",
                                             "Итого по подразделению",
                                             "11 Участок",
                                             "  Токарь",
                                             "Итого по подразделению",
                                             "20 Склад",
                                             "  Кладовщик",
                                             "  Грузчик",
                                             "Итого по подразделению",
                                             "Итого по предприятию",
                                             "Упраздненные должности",
                                             "  Фрезеровщик"};
  EXPECT_EQ(firsts, expected);
  // Row 2 is 10/Токарь. Its hold's end and leave name sit in cells 6 and 7 of that same line, not
  // on a row of their own.
  const ViewRow& turner = t.rows[2];
  EXPECT_EQ(text(turner, 6), "10.07.2027");
  EXPECT_EQ(text(turner, 7), "Отпуск по уходу за ребенком до 1,5 лет");
  EXPECT_EQ(std::get<double>(turner.cells[4]), 1.0);
  EXPECT_EQ(std::get<double>(turner.cells[5]), 0.0);
  EXPECT_EQ(t.rows[11].kind, ViewRow::total);
  // The abolished line's cell 7 names the department's code and name and the abolition date.
  EXPECT_EQ(text(t.rows.back(), 7), "10 Цех, упразднена 01.03.2026");
}

// The dialog on screen: its options recompute the table; it fits a small screen and Esc closes it.
TEST_F(CompletenessTest, TheDialogsOptionsRecomputeTheTable) {
  qztest::TestHost host(dbs_, kDay, 11);
  const auto firstColumn = [](QDialog& d) {
    auto* grid = d.findChild<QTableWidget*>("tvView");
    std::vector<std::string> texts;
    // Texts are trimmed, so the indentation of position lines does not count here.
    for (int r = 0; r < grid->rowCount(); ++r) texts.push_back(grid->item(r, 0)->text().trimmed().toStdString());
    return texts;
  };
  qztest::DialogScript script;
  script.then("fmCompleteness", [&](QDialog& d) {
    qztest::expectFitsSmallScreen(d);
    auto* all = d.findChild<QCheckBox*>("cbAll");
    auto* vacant = d.findChild<QCheckBox*>("cbVacant");
    auto* date = d.findChild<qz::DateField*>("edDate");
    ASSERT_TRUE(all && vacant && date);
    EXPECT_EQ(date->text(), "01.12.2026");
    EXPECT_FALSE(all->isChecked());
    // Tab goes round every control from the date and back to it.
    std::set<std::string> reached;
    date->setFocus();
    // Presses Tab up to 10 times. i == 0 lets the first press go while the focus is still on the
    // date, and the loop stops once the focus comes back to it. The cap ends the loop if the focus
    // never returns.
    for (int i = 0; i < 10 && (i == 0 || QApplication::focusWidget() != date); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached.insert(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(reached, (std::set<std::string>{"edDate", "cbAll", "cbVacant", "tvView", "btXlsx", "btClose"}));
    // With one department shown, the view ends with a plain "Итого" row in place of the enterprise
    // total.
    EXPECT_EQ(firstColumn(d), (std::vector<std::string>{"11 Участок", "Токарь", "Итого по подразделению", "Итого"}));
    all->setChecked(true);
    // All departments gives the same 14 rows as the table test.
    EXPECT_EQ(firstColumn(d).size(), 14u);
    // Vacancies only removes Грузчик, which is filled wholly, and keeps Кладовщик once.
    vacant->setChecked(true);
    auto rows = firstColumn(d);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Грузчик"), 0);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Кладовщик"), 1);
    // Vacancies only is cleared again, so the date check below sees every position.
    vacant->setChecked(false);
    // A typed date, confirmed with Enter, recomputes and leaves the dialog open.
    date->setFocus();
    date->selectAll();
    QTest::keyClicks(date, "01.06.2024");
    // At 01.06.2024 Фрезеровщик is not yet abolished, so it is among the lines and no abolished
    // section follows the enterprise total.
    QTest::keyClick(date, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    rows = firstColumn(d);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Фрезеровщик"), 1);
    EXPECT_EQ(rows.back(), "Итого по предприятию");
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
  });
  // Opened on department 11, which the first view shows alone. pending() is empty only when every
  // scripted step ran.
  openCompleteness(host.context(), 11, kLatestState, nullptr);
  EXPECT_EQ(script.pending(), "");
}

// mainqz --completeness: the table in the terminal and the workbook; bad input refused with one
// Russian message, exit 2 and no file.
TEST_F(CompletenessTest, TheCommandLinePrintsWritesAndRefuses) {
  // The fixture's attachments are detached before mainqz, a separate process, opens the databases
  // in dbs_.dir().
  dbs_.detachAll();
  const qztest::MainqzCli mainqz(MAINQZ_PATH, dbs_.dir());
  const auto run = [&](const QStringList& args) {
    const auto r = mainqz.run(args);
    return std::make_tuple(r.code, r.out, r.err);
  };
  qztest::TempDir out{"qz_completeness_cli"};
  const fs::path file = out.path() / "completeness.xlsx";
  {
    // Department 10 with vacancies only. The printout names 10 with the ones below it, carries
    // 11's held leave and its end, leaves out department 20 and ends with the workbook's path.
    const auto [code, printed, err] =
        run({"--completeness", "01.12.2026", "--dept", "10", "--vacant-only", "--xlsx", qpath(file)});
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(printed.contains("Подразделение: 10 Цех с нижестоящими")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Отпуск по уходу за ребенком до 3 лет"));
    EXPECT_TRUE(printed.contains("01.03.2028"));
    EXPECT_FALSE(printed.contains("Склад"));
    EXPECT_TRUE(printed.trimmed().endsWith(qpath(file)));
    EXPECT_TRUE(fs::is_regular_file(file));
  }
  // A plain file, used below as if it were a folder.
  std::ofstream(out.path() / "plain.txt") << "x";
  const struct {
    const char* name;
    QStringList args;
    const char* message;
  } refusals[] = {
      {"bad date", {"--completeness", "31.02.2026"}, "Неверная дата \"31.02.2026\": нужна дата вида дд.мм.гггг."},
      {"unknown department", {"--completeness", "01.12.2026", "--dept", "99"}, "Подразделение с кодом 99 не найдено."},
      {"not a code", {"--completeness", "01.12.2026", "--dept", "abc"}, "Подразделение с кодом abc не найдено."},
      {"existing workbook", {"--completeness", "01.12.2026", "--xlsx", qpath(file)}, "уже есть; книга не записана."},
      {"no folder",
       {"--completeness", "01.12.2026", "--xlsx", qpath(out.path() / "missing" / "c.xlsx")},
       "нельзя записать файл; книга не записана."},
      {"a file for a folder",
       {"--completeness", "01.12.2026", "--xlsx", qpath(out.path() / "plain.txt" / "c.xlsx")},
       "нельзя записать файл; книга не записана."},
  };
  // Each refusal must leave the folder's files as they were. The existing-workbook case refuses
  // the completeness.xlsx that the first run wrote, so that run must come first.
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto before = filesIn(out.path());
    qztest::expectRefused(mainqz.run(r.args), r.message);
    EXPECT_EQ(filesIn(out.path()), before);
  }
}

}  // namespace
