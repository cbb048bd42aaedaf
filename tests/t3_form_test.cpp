// The staffing table as the unified form Т-3: the form's data from the versions in force at a date,
// the allowances in three columns, the workbook read back, the staffing screen's "Печать", the
// arrangement's F5 with the holders, and the command line with its refusals.
#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "arrangement/arrangement_print.h"
#include "arrangement/arrangement_screen.h"
#include "data/unit_of_work.h"
#include "messages/messages.h"
#include "staffing/staffing_table_screen.h"
#include "staffing/t3_form.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/mainqz_cli.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "support/test_host.h"
#include "support/workbook_reader.h"

namespace {

using qztest::filesIn;
using qztest::qpath;

namespace fs = std::filesystem;
using namespace qz::staffing;
using qztest::ymd;

constexpr int kShop = 10;
constexpr int kOffice = 20;
const db::Date kDate = ymd(2026, 12, 15);

std::map<std::string, std::string> readParts(const QString& path) {
  return qz::test::readParts(path, {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml"});
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One version of the fixture's staffing table.
struct Version {
  int owner = kShop, pr = 1, nkd = 1, ns = 0, z = 0;
  db::Date fd = ymd(2024, 1, 1);
  int kd = 6;
  double stv = 1, okl = 25000;
  int kp = 0, arh = 0, svht = 0, rz = 0;
  db::Value fdu = db::Value::null();
};

// The shop: a fitter's position of two free units with a percent and an amount allowance (its version
// removed in the journal does not count); a turner's position (workers, grade 3) with a free unit,
// a place raised in 2025 and raised again in 2027 (not yet in force), and a vacated half unit; an
// engineer's position abolished in 2025; a replacement and a supernumerary place. The office: one
// economist.
const Version kVersions[] = {
    {.nkd = 2, .kd = 6, .stv = 2, .okl = 25000},
    {.nkd = 2, .fd = ymd(2026, 3, 1), .kd = 6, .stv = 2, .okl = 99999, .arh = 4},
    {.pr = 2, .nkd = 1, .kd = 5, .stv = 1, .okl = 30000, .rz = 3},
    {.pr = 2, .nkd = 1, .ns = 1, .kd = 5, .stv = 1, .okl = 30000, .kp = 100, .arh = 1, .rz = 3},
    {.pr = 2, .nkd = 1, .ns = 1, .fd = ymd(2025, 6, 1), .kd = 5, .stv = 1, .okl = 33000, .kp = 100, .arh = 1, .rz = 3},
    {.pr = 2, .nkd = 1, .ns = 1, .fd = ymd(2027, 1, 1), .kd = 5, .stv = 1, .okl = 40000, .kp = 100, .rz = 3},
    {.pr = 2, .nkd = 1, .ns = 1, .z = 1, .fd = ymd(2026, 1, 1), .kd = 5, .stv = 1, .okl = 30000, .kp = 101, .rz = 3},
    {.pr = 2, .nkd = 1, .ns = 2, .kd = 5, .stv = 0.5, .okl = 30000, .rz = 3},
    {.nkd = 3, .kd = 7, .stv = 1, .okl = 50000, .arh = 1, .fdu = ymd(2025, 1, 1)},
    {.nkd = 4, .ns = 1, .kd = 7, .stv = 1, .okl = 45000, .kp = 102, .svht = 1},
    {.owner = kOffice, .nkd = 1, .kd = 8, .stv = 1, .okl = 40000},
};

void addFixture(db::Attachment& att) {
  qztest::addDepartment(att, kShop, 0, "Цех");
  qztest::addDepartment(att, kOffice, 0, "Бюро");
  qztest::addEmployee(att, 100, kShop, 1001, "Токарев И.И.");
  qztest::addEmployee(att, 101, kShop, 1002, "Замятин П.П.");
  for (const auto& [d, n] :
       std::vector<std::pair<int, const char*>>{{5, "Токарь"}, {6, "Слесарь"}, {7, "Инженер"}, {8, "Экономист"}})
    qztest::exec(att, "insert into ZPKD (D, N) values (:D, :N)", {{"D", d}, {"N", n}});
  for (const Version& v : kVersions)
    qztest::addHtr(att, {.owner = v.owner,
                         .pr = v.pr,
                         .nkd = v.nkd,
                         .ns = v.ns,
                         .z = v.z,
                         .fd = v.fd,
                         .kd = v.kd,
                         .kat = 0,
                         .stv = v.stv,
                         .okl = v.okl,
                         .fdu = v.fdu,
                         .rz = v.rz,
                         .kp = v.kp,
                         .arh = v.arh,
                         .opl = 1,
                         .svht = v.svht});
  qztest::exec(att, "insert into ZPKNUS (KOD, KNU, N) values (1, 0, 'За стаж')");
  qztest::exec(att, "insert into ZPKNUS (KOD, KNU, N) values (2, 0, 'Вредность')");
  // The fitter's: 10 % of the salary and 1500 roubles; a history row and the removed version's own.
  const std::tuple<db::Date, int, int, double, int> allowances[] = {
      {ymd(2024, 1, 1), 1, 0, 10, 0},
      {ymd(2024, 1, 1), 2, 1, 1500, 0},
      {ymd(2024, 1, 1), 3, 1, 700, 1},
      {ymd(2026, 3, 1), 3, 1, 900, 0},
  };
  for (const auto& [fd, kod, prc, summa, prh] : allowances)
    qztest::exec(att,
                 "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) values "
                 "(:O, 1, 2, 0, 0, :FD, :KOD, 0, :PRC, :S, :PRH)",
                 {{"O", kShop}, {"FD", fd}, {"KOD", kod}, {"PRC", prc}, {"S", summa}, {"PRH", prh}});
}

using LineCells = std::tuple<std::string, double, double, double, double, double, double>;

std::vector<std::pair<int, std::vector<LineCells>>> linesOf(const T3Form& form) {
  std::vector<std::pair<int, std::vector<LineCells>>> out;
  for (const T3Department& d : form.departments) {
    std::vector<LineCells> lines;
    for (const T3Line& l : d.lines)
      lines.emplace_back(l.title, l.units, l.rate, l.allowances[0], l.allowances[1], l.allowances[2], l.total);
    out.emplace_back(d.code, lines);
  }
  return out;
}

class T3FormTest : public ::testing::Test {
 protected:
  T3FormTest() { addFixture(dbs_.payroll()); }

  T3Form read(int department, db::Date date) {
    db::Transaction tx(dbs_.payroll());
    T3Form form = readT3Form(dbs_.payroll(), tx, department, date);
    tx.commit();
    return form;
  }

  qztest::TestDatabases dbs_{qztest::Content::Schema};
};

// The versions in force at the date: the removed version, the raise not yet in force, the abolished
// position, the replacement and the supernumerary place stay out; a place's units join its
// position's line of the same rate.
TEST_F(T3FormTest, TakesTheVersionsInForceAtTheDate) {
  const T3Form form = read(kShop, kDate);
  const std::vector<std::pair<int, std::vector<LineCells>>> expected = {
      {kShop,
       {{"Слесарь", 2, 25000, 2500, 1500, 0, 58000},
        {"Токарь, 3 разряд", 1.5, 30000, 0, 0, 0, 45000},
        {"Токарь, 3 разряд", 1, 33000, 0, 0, 0, 33000}}}};
  EXPECT_EQ(linesOf(form), expected);
  EXPECT_EQ(form.allowanceTitles, (std::array<std::string, 3>{"За стаж", "Вредность", ""}));
  EXPECT_DOUBLE_EQ(form.units(), 4.5);
  EXPECT_DOUBLE_EQ(form.total(), 136000);
  EXPECT_EQ(form.departments[0].name, "Цех");

  // Before the raise of 2025 the place had the header's rate; before the abolition the engineer was
  // staff; the whole enterprise has the office too.
  const T3Form earlier = read(0, ymd(2024, 12, 31));
  const std::vector<std::pair<int, std::vector<LineCells>>> expectedEarlier = {
      {kShop,
       {{"Слесарь", 2, 25000, 2500, 1500, 0, 58000},
        {"Инженер", 1, 50000, 0, 0, 0, 50000},
        {"Токарь, 3 разряд", 2.5, 30000, 0, 0, 0, 75000}}},
      {kOffice, {{"Экономист", 1, 40000, 0, 0, 0, 40000}}}};
  EXPECT_EQ(linesOf(earlier), expectedEarlier);

  // Before anything was introduced there is nothing.
  EXPECT_TRUE(read(0, ymd(2023, 12, 31)).departments.empty());
}

// The allowance columns: up to three kinds each their own, by their amount on the form; a fourth
// puts all but the two largest into "Прочие".
TEST(T3AllowanceColumns, TheTwoLargestKeepTheirColumnsWhenThereAreMoreThanThree) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::pair<int, int>, double>> allowances;
    std::array<std::string, 3> titles;
    std::array<double, 3> cells;
  };
  const Case cases[] = {
      {"none", {}, {"", "", ""}, {0, 0, 0}},
      {"three", {{{1, 0}, 100}, {{2, 0}, 300}, {{3, 0}, 200}}, {"Б", "В", "А"}, {300, 200, 100}},
      {"four", {{{1, 0}, 100}, {{2, 0}, 300}, {{3, 0}, 200}, {{4, 0}, 50}}, {"Б", "В", "Прочие"}, {300, 200, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    T3Source s{.department = 1, .kd = 1, .units = 2, .rate = 1000, .allowances = c.allowances};
    T3Form form;
    fillT3Form(form, {s}, {{1, "Цех"}}, {{1, "Токарь"}}, {{256, "А"}, {512, "Б"}, {768, "В"}, {1024, "Г"}});
    EXPECT_EQ(form.allowanceTitles, c.titles);
    ASSERT_EQ(form.departments.size(), 1u);
    const T3Line& l = form.departments[0].lines.at(0);
    EXPECT_EQ(l.allowances, c.cells);
    EXPECT_DOUBLE_EQ(l.total, (1000 + c.cells[0] + c.cells[1] + c.cells[2]) * 2);
  }
}

// The workbook: the form's heads, the two heading rows and the column numbers repeated on every
// page, amounts as numbers, landscape one page wide; an existing file is refused and kept.
TEST_F(T3FormTest, TheWorkbookFollowsThePaperForm) {
  T3Form form = read(kShop, kDate);
  form.organisation = "АО «Станкозавод»";
  form.okpo = "12345678";
  qztest::TempDir out{"qz_t3"};
  const QString path = qpath(out.path() / "t3.xlsx");
  writeT3Workbook(form, path);
  const auto parts = readParts(path);
  const std::string& strings = parts.at("xl/sharedStrings.xml");
  for (const char* text : {"АО «Станкозавод»",
                           "12345678",
                           "Форма по ОКУД",
                           "0301017",
                           "ШТАТНОЕ РАСПИСАНИЕ",
                           "Номер документа",
                           "Дата составления",
                           "на период с 15.12.2026",
                           "УТВЕРЖДЕНО",
                           "Штат в количестве 4,50 единиц",
                           "Структурное подразделение",
                           "наименование",
                           "код",
                           "Должность (специальность, профессия), разряд, класс (категория) квалификации",
                           "Количество штатных единиц",
                           "Тарифная ставка (оклад) и пр., руб.",
                           "Надбавки, руб.",
                           "За стаж",
                           "Вредность",
                           "Всего, руб.",
                           "Примечание",
                           "Слесарь",
                           "Токарь, 3 разряд",
                           "Итого",
                           "Руководитель кадровой службы",
                           "Главный бухгалтер"})
    EXPECT_TRUE(contains(strings, text)) << text;
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  // The column numbers 1..10 under the headings, and the amounts, are numbers.
  for (const char* cell : {R"(<c r="A12" s=")", R"(<c r="J12" s=")"}) EXPECT_TRUE(contains(sheet, cell)) << cell;
  EXPECT_TRUE(contains(sheet, "<v>10</v>"));
  for (const char* value : {"<v>58000</v>", "<v>2500</v>", "<v>1500</v>", "<v>1.5</v>", "<v>136000</v>", "<v>4.5</v>"})
    EXPECT_TRUE(contains(sheet, value)) << value;
  EXPECT_TRUE(contains(sheet, R"(orientation="landscape")"));
  EXPECT_TRUE(contains(sheet, R"(fitToHeight="0")"));
  EXPECT_TRUE(contains(sheet, "<pageSetUpPr fitToPage=\"1\"/>"));
  EXPECT_TRUE(contains(parts.at("xl/workbook.xml"), R"(name="_xlnm.Print_Titles")"));
  EXPECT_TRUE(contains(parts.at("xl/workbook.xml"), "$10:$12"));

  const auto size = fs::file_size(out.path() / "t3.xlsx");
  EXPECT_THROW(writeT3Workbook(form, path), qz::Failure);
  EXPECT_EQ(fs::file_size(out.path() / "t3.xlsx"), size);
  EXPECT_EQ(filesIn(out.path()), std::set<std::string>{"t3.xlsx"});
}

// "Печать" of the staffing table screen: the form of its department at its date in a fresh file of
// the report folder, each time a new one; a folder that cannot be made is said in Russian and
// nothing is written. The screen with the new button fits the small screen.
TEST_F(T3FormTest, ThePrintButtonOfTheStaffingScreenWritesTheForm) {
  QStandardPaths::setTestModeEnabled(true);
  qztest::TempDir temp{"qz_t3_print"};
  const fs::path reports = temp.path() / "Отчеты";
  qputenv("QZ_REPORT_DIR", qpath(reports).toUtf8());
  qz::messages::ScriptedScope scripted;
  qztest::TestHost host(dbs_, kDate, kShop);
  {
    TKdrhtr form(host.context(), 1, 1, 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    qztest::expectFitsSmallScreen(form);
    auto* print = form.findChild<QPushButton*>("btPrn");
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->text(), "Печать");
    print->click();
    QTest::keyClick(form.findChild<QWidget*>("SG"), Qt::Key_F5);  // the list's key for it
    EXPECT_EQ(filesIn(reports), (std::set<std::string>{"Т-3_15.12.2026_001.xlsx", "Т-3_15.12.2026_002.xlsx"}));
    const std::string strings = readParts(qpath(reports / "Т-3_15.12.2026_001.xlsx")).at("xl/sharedStrings.xml");
    EXPECT_TRUE(contains(strings, "Слесарь"));
    EXPECT_TRUE(contains(strings, "Токарь, 3 разряд"));
    EXPECT_FALSE(contains(strings, "Экономист"));  // another department

    // The report folder cannot be made where a file stands.
    const fs::path blocked = temp.path() / "file";
    std::ofstream(blocked) << "x";
    qputenv("QZ_REPORT_DIR", qpath(blocked / "Отчеты").toUtf8());
    const auto before = qz::messages::loggedTexts().size();
    print->click();
    ASSERT_GT(qz::messages::loggedTexts().size(), before);
    EXPECT_FALSE(qz::messages::loggedTexts().back().empty());
    EXPECT_FALSE(fs::exists(blocked / "Отчеты"));
    form.reject();
  }
  qunsetenv("QZ_REPORT_DIR");
}

// F5 of the arrangement: the form of the shown department at the view date with each holder's name,
// tab number and rate on a line under the position.
TEST(ArrangementPrint, F5WritesTheFormWithTheHolders) {
  qztest::TestDatabases dbs{qztest::Content::Schema};
  auto& att = dbs.payroll();
  constexpr int kPlant = 30, kFloor = 31;
  qztest::addDepartment(att, kPlant, 0, "Завод");
  qztest::addDepartment(att, kFloor, kPlant, "Участок");
  qztest::addEmployee(att, 300, kFloor, 3001, "Токарев И.И.");
  qztest::exec(att, "insert into OTZNKP (KP, OWNER) values (30, 0)");
  qztest::exec(att, "insert into OTZNKP (KP, OWNER) values (31, 30)");
  qztest::exec(att, "insert into ZPKD (D, N) values (5, 'Токарь')");
  qztest::exec(att, "insert into ZPKD (D, N) values (6, 'Слесарь')");
  struct Row {
    int owner, kd, nkd, kp;
    db::Date dto;
    int ktd, unsd;
    double stv;
  };
  const Row rows[] = {
      {kPlant, 0, 0, 0, ymd(2020, 1, 1), 1, 1, 0},  {kFloor, 0, 0, 0, ymd(2020, 1, 1), 1, 2, 0},
      {kFloor, 5, 1, 0, ymd(2020, 2, 1), 11, 3, 2}, {kFloor, 5, 1, 300, ymd(2020, 3, 1), 21, 4, 1},
      {kFloor, 6, 1, 0, ymd(2021, 1, 1), 11, 5, 1},
  };
  for (const Row& r : rows)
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
                            .ktpd = 1});
  QStandardPaths::setTestModeEnabled(true);
  qztest::TempDir temp{"qz_t3_arrangement"};
  const fs::path reports = temp.path() / "Отчеты";
  qputenv("QZ_REPORT_DIR", qpath(reports).toUtf8());
  qz::messages::ScriptedScope scripted;
  qztest::TestHost host(dbs, ymd(2026, 12, 1), kFloor);
  host.context().setDeptName("Участок");
  std::array<uint8_t, qz::arrangement::kChosenRecordSize> block{};
  qztest::DialogScript script;
  script.then("fmQORLA03s", [&](QDialog& d) {
    auto* report = d.findChild<QAction*>("aReport");
    ASSERT_NE(report, nullptr);
    report->trigger();
    d.reject();
  });
  qz::arrangement::RunArrangement(host.block, block.data(), 0, 1, 0, 0, host.block.workDate);
  EXPECT_EQ(script.pending(), "");
  const auto written = filesIn(reports);
  // The screen opens on its latest state: the form is of today, as the screens date a new entry then.
  const std::string today = QDate::currentDate().toString("dd.MM.yyyy").toStdString();
  ASSERT_EQ(written, std::set<std::string>{"Т-3_" + today + "_001.xlsx"});
  const auto parts = readParts(qpath(reports / *written.begin()));
  const std::string& strings = parts.at("xl/sharedStrings.xml");
  for (const char* text : {"Токарь, 3 разряд", "Слесарь, 3 разряд", "Токарев И.И., таб. № 3001", "Участок", "Итого"})
    EXPECT_TRUE(contains(strings, text)) << text;
  // Three units: the turner's two and the fitter's one; the holder's own rate on his line.
  EXPECT_TRUE(contains(strings, "Штат в количестве 3,00 единиц"));
  EXPECT_TRUE(contains(parts.at("xl/worksheets/sheet1.xml"), "<v>90000</v>"));
  qunsetenv("QZ_REPORT_DIR");
}

// mainqz --t3: the demo's whole enterprise and one department; every refusal is one Russian message,
// exit code 2 and no file.
TEST(T3CommandLine, WritesTheFormAndRefusesWhatItCannot) {
  qztest::TestDatabases dbs{qztest::Content::Demo};
  const int department = static_cast<int>(
      qztest::firstRow(dbs.payroll(), "select first 1 OWNER from OTZHTR where ARH = 0 order by OWNER").at(0).toInt());
  dbs.detachAll();
  const qztest::MainqzCli mainqz(MAINQZ_PATH, dbs.dir());
  const auto run = [&](const QStringList& args) {
    const auto r = mainqz.run(args);
    return std::make_tuple(r.code, r.out.trimmed(), r.err);
  };
  qztest::TempDir out{"qz_t3_cli"};
  const fs::path all = out.path() / "all.xlsx";
  {
    const auto [code, printed, err] = run({"--t3", "01.12.2026", qpath(all)});
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(printed.startsWith("Штатное расписание (форма Т-3) на 01.12.2026")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Итого"));
    EXPECT_TRUE(printed.endsWith(qpath(all)));
    EXPECT_TRUE(contains(readParts(qpath(all)).at("xl/sharedStrings.xml"), "ШТАТНОЕ РАСПИСАНИЕ"));
  }
  const fs::path one = out.path() / "one.xlsx";
  {
    const auto [code, printed, err] = run({"--t3", "01.12.2026", "--dept", QString::number(department), qpath(one)});
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(fs::exists(one));
    EXPECT_LT(fs::file_size(one), fs::file_size(all));
  }

  const struct {
    const char* name;
    QStringList args;
    const char* message;
  } refusals[] = {
      {"bad_date", {"--t3", "31.02.2026", qpath(out.path() / "a.xlsx")}, "Неверная дата \"31.02.2026\""},
      {"unknown_department",
       {"--t3", "01.12.2026", "--dept", "99999", qpath(out.path() / "b.xlsx")},
       "Подразделение с кодом 99999 не найдено."},
      {"existing_file", {"--t3", "01.12.2026", qpath(all)}, "уже есть; книга не записана."},
      {"missing_folder", {"--t3", "01.12.2026", qpath(out.path() / "missing" / "c.xlsx")}, "нельзя записать файл"},
      {"no_file", {"--t3", "01.12.2026"}, "Укажите дату и файл: --t3 DATE FILE"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto before = filesIn(out.path());
    qztest::expectRefused(mainqz.run(r.args), r.message);
    EXPECT_EQ(filesIn(out.path()), before);
  }
}

}  // namespace
