// The views' one table on screen, in a workbook and in the terminal: the workbook read back as a
// spreadsheet program reads it, a refused workbook leaving nothing behind, the terminal's columns,
// the dialog's keys and its "Книга Excel".
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/unit_of_work.h"
#include "messages/messages.h"
#include "support/screen_fit.h"
#include "support/workbook_reader.h"
#include "workbook/view_dialog.h"
#include "workbook/view_table.h"
#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;
using namespace qz::workbook;
using qz::test::attributesOf;
using qz::test::readBack;
using qz::test::readParts;
using Row = std::vector<ViewCell>;

// Builds the table most tests share: two notes, one column of each kind, a heading row with only
// its name, two lines and a total. The fitter's line ends after its amount and has an empty
// ViewCell in the count column.
ViewTable sample() {
  ViewTable t;
  t.title = "Укомплектованность штата";
  t.notes = {"на 01.07.2026", "Подразделение: Цех №1"};
  t.columns = {{"Должность", ViewColumn::text},
               {"Чел.", ViewColumn::integer},
               {"Ставок", ViewColumn::units},
               {"Фонд, руб.", ViewColumn::amount},
               {"Изм., %", ViewColumn::percent}};
  t.rows = {{ViewRow::heading, Row{std::string("Цех №1")}},
            {ViewRow::line, Row{std::string("Токарь"), 3.0, 2.5, 1234567.891, 10.0}},
            {ViewRow::line, Row{std::string("Слесарь"), ViewCell{}, 0.3333, -20000.0}},  // missing cells are empty
            {ViewRow::total, Row{std::string("Итого"), 3.0, 2.8333, 1214567.891, 9.5}}};
  return t;
}

// Each test gets its own folder, named by the process id and the test name. It is emptied before
// the test and removed after, so files left by another run or test never count as written.
class Workbook : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qz_workbook_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  QString qpath(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }
  // Directory order is unspecified, so callers sort the names or compare a single one.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

TEST_F(Workbook, AViewIsWrittenWithNumbersAsNumbersAndPrintedAcrossWithItsTitlesOnEveryPage) {
  writeViewWorkbook(sample(), qpath("view.xlsx"), "Штат");
  const qz::test::Sheet sheet = readBack(qpath("view.xlsx"));
  EXPECT_EQ(sheet.name, "Штат");
  // Sheet rows as read back: the title, the two notes, one empty row, the column headings, then
  // the table rows from index 5. Numbers come back as their shortest decimal, so 3.0 is "3" and
  // 10.0 is "10". The heading row shows one cell only because texts() drops trailing empty cells.
  const qz::test::Table expected = {{"Укомплектованность штата"},
                                    {"на 01.07.2026"},
                                    {"Подразделение: Цех №1"},
                                    {},
                                    {"Должность", "Чел.", "Ставок", "Фонд, руб.", "Изм., %"},
                                    {"Цех №1"},
                                    {"Токарь", "3", "2.5", "1234567.891", "10"},
                                    {"Слесарь", "", "0.3333", "-20000"},
                                    {"Итого", "3", "2.8333", "1214567.891", "9.5"}};
  EXPECT_EQ(sheet.texts(), expected);
  EXPECT_TRUE(sheet.rows[0][0].bold);
  // Row 4 is the column headings, each bold and boxed.
  for (const auto& c : sheet.rows[4]) EXPECT_TRUE(c.bold && c.boxed) << c.text;
  // Every number a number in its column's format; headings and totals bold, lines plain.
  const std::vector<std::string> formats = {"General", "0", "#,##0.00##", "#,##0.00", "0.0"};
  // Every table row is checked across all five columns, including the heading row's empty cells.
  // Rows 6 and 7 are the two lines and stay plain; the heading (5) and total (8) are bold. A cell
  // counts as a number only outside the first column and only where it has text.
  for (std::size_t r = 5; r < sheet.rows.size(); ++r) {
    for (std::size_t c = 0; c < formats.size(); ++c) {
      const auto& cell = sheet.rows[r][c];
      EXPECT_EQ(cell.number, c > 0 && !cell.text.empty()) << r << "," << c;
      EXPECT_EQ(cell.format, formats[c]) << r << "," << c;
      EXPECT_EQ(cell.bold, r != 6 && r != 7) << r << "," << c;
      EXPECT_TRUE(cell.boxed) << r << "," << c;
    }
  }
  EXPECT_GE(sheet.widths[0], 9);  // the longest name, not the title's run over the empty cells

  // "$5:$5" is the sheet's fifth row, the column headings at index 4 above, repeated on each
  // printed page.
  const auto parts = readParts(qpath("view.xlsx"), {"xl/worksheets/sheet1.xml", "xl/workbook.xml"});
  const std::string& ws = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(attributesOf(ws, "pageSetup")["orientation"], "landscape");
  EXPECT_EQ(attributesOf(ws, "pageSetup")["fitToHeight"], "0");
  EXPECT_EQ(attributesOf(ws, "pageSetUpPr")["fitToPage"], "1");
  EXPECT_NE(parts.at("xl/workbook.xml").find("_xlnm.Print_Titles"), std::string::npos);
  EXPECT_NE(parts.at("xl/workbook.xml").find("$5:$5"), std::string::npos);
}

// Writes that must fail: onto an existing file, below a path that is a file, and into a folder
// that does not exist. The kept file's text and the folder's final listing show that no partial or
// temporary file stays behind.
TEST_F(Workbook, ARefusedWorkbookLeavesNothingBehind) {
  std::ofstream(dir_ / "kept.xlsx") << "the clerk's own file";
  std::ofstream(dir_ / "not-a-folder") << "x";
  struct Case {
    const char* name;
    QString path;
    const char* reason;
  } cases[] = {
      {"an existing file", qpath("kept.xlsx"), "такой файл уже есть"},
      {"a folder that is a file", qpath("not-a-folder/view.xlsx"), ""},
      {"a folder that is not there", qpath("absent/view.xlsx"), ""},
  };
  // An empty reason matches any text, so the last two cases only require the common "not written"
  // message.
  for (const Case& c : cases) {
    try {
      writeViewWorkbook(sample(), c.path, "Штат");
      ADD_FAILURE() << c.name << ": written";
    } catch (const qz::Failure& e) {
      EXPECT_NE(std::string(e.what()).find("Отчет не записан в файл"), std::string::npos) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name;
    }
  }
  std::ifstream kept(dir_ / "kept.xlsx");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "the clerk's own file");
  auto names = files();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.xlsx", "not-a-folder"}));
}

// Screen texts: spaces group thousands and a comma marks decimals. Amounts round to two places, so
// -0.001 shows as "0,00" and 999.995 carries over to "1 000,00". Units keep two decimals and show
// up to four when needed, as with 0,3333. Percent keeps one decimal, so 12.345 becomes "12,3". An
// empty cell shows nothing.
TEST(ViewCells, AreShownAsTheScreensShowMoneyUnitsAndShares) {
  struct Case {
    ViewCell cell;
    ViewColumn::Kind kind;
    const char* shown;
  } cases[] = {
      {1234567.891, ViewColumn::amount, "1 234 567,89"},
      {-20000.0, ViewColumn::amount, "-20 000,00"},
      {-0.001, ViewColumn::amount, "0,00"},  // no "-0,00"
      {999.995, ViewColumn::amount, "1 000,00"},
      {2.0, ViewColumn::units, "2,00"},
      {0.3333, ViewColumn::units, "0,3333"},
      {1234.5, ViewColumn::units, "1 234,50"},
      {12.345, ViewColumn::percent, "12,3"},
      {42.0, ViewColumn::integer, "42"},
      {std::string("Токарь"), ViewColumn::text, "Токарь"},
      {ViewCell{}, ViewColumn::amount, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cellText(c.cell, c.kind), c.shown);
}

TEST(ViewTerminal, PrintsAlignedColumnsWithNumbersRightAndLongTextsCut) {
  ViewTable t = sample();
  // A 45-character name, longer than the first column allows, shows that a long text is cut rather
  // than pushing the numbers aside.
  t.rows.push_back({ViewRow::line, Row{std::string(45, 'x'), 1.0}});
  char* buffer = nullptr;
  std::size_t size = 0;
  // open_memstream collects the output in memory. The buffer and its size are set only once the
  // stream is closed, and the buffer is released with free.
  std::FILE* out = open_memstream(&buffer, &size);
  printViewTable(t, out);
  std::fclose(out);
  const std::string printed(buffer, size);
  std::free(buffer);
  // Unlike the workbook, the terminal leaves out the empty row before the headings and draws a
  // dash rule under them. Numbers use the screen texts and are right-aligned.
  const std::string expected =
      "Укомплектованность штата\n"
      "на 01.07.2026\n"
      "Подразделение: Цех №1\n"
      "Должность                                 Чел.  Ставок    Фонд, руб.  Изм., %\n"
      "-----------------------------------------------------------------------------\n"
      "Цех №1\n"
      "Токарь                                       3    2,50  1 234 567,89     10,0\n"
      "Слесарь                                         0,3333    -20 000,00\n"
      "Итого                                        3  2,8333  1 214 567,89      9,5\n"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx     1\n";
  EXPECT_EQ(printed, expected);
}

TEST_F(Workbook, TheDialogShowsTheTableAndWritesItOnlyByItsButton) {
  qz::messages::ScriptedScope scripted;
  qputenv("QZ_REPORT_DIR", QString::fromStdString(dir_.string()).toUtf8());
  // The second argument is the stem of the file name and the third is the sheet name. The written
  // file takes the stem plus a three-digit sequence number.
  ViewDialog d("fmView", "Штат_01.07.2026", "Штат");
  auto* option = new QLineEdit(&d);
  d.optionsArea()->addWidget(option);
  d.setTable(sample());
  d.show();
  qztest::expectFitsSmallScreen(d);
  EXPECT_EQ(d.windowTitle(), "Укомплектованность штата");
  auto* grid = d.findChild<QTableWidget*>("tvView");
  ASSERT_NE(grid, nullptr);
  // Only the table's four rows go into the grid. The title and notes are shown in the lbNotes
  // label instead.
  ASSERT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->item(1, 3)->text(), "1 234 567,89");
  EXPECT_TRUE(grid->item(0, 0)->font().bold());
  EXPECT_FALSE(grid->item(1, 0)->font().bold());
  for (const char* line : {"Укомплектованность штата", "на 01.07.2026", "Цех №1"})
    EXPECT_TRUE(d.findChild<QLabel*>("lbNotes")->text().contains(line)) << line;

  // Enter in an option's field writes nothing and keeps the view open.
  option->setFocus();
  QTest::keyClick(option, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(files().empty());

  d.findChild<QPushButton*>("btXlsx")->click();
  ASSERT_EQ(files(), std::vector<std::string>{"Штат_01.07.2026_001.xlsx"});
  // Index 6 is the first line, because the title, notes, empty row, headings and heading row come
  // before it, as in the sheet layout checked above.
  EXPECT_EQ(readBack(qpath("Штат_01.07.2026_001.xlsx")).texts()[6][0], "Токарь");
  // Writing logs exactly one message, and that message names the new file.
  ASSERT_EQ(qz::messages::loggedTexts().size(), 1u);
  EXPECT_NE(qz::messages::loggedTexts()[0].find("Штат_01.07.2026_001.xlsx"), std::string::npos);
  d.findChild<QPushButton*>("btClose")->click();
  EXPECT_FALSE(d.isVisible());
  // The variable is cleared so that later tests do not write into this test's folder, which is
  // removed on teardown.
  qunsetenv("QZ_REPORT_DIR");
}

}  // namespace
