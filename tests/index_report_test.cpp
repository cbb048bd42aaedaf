// The indexation report: the workbook read back by openpyxl (sections in order, titles, department
// lines, vacancies, amounts, both column orders, widths), failures that leave nothing behind, the print
// action of the list screen, and the command line's report of a stored document.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrangement/index_list_variant.h"
#include "indexation/document_store.h"
#include "indexation/index_list_screen.h"
#include "indexation/index_report.h"
#include "messages/messages.h"
#include "support/dialog_script.h"
#include "support/mainqz_cli.h"
#include "support/org_rows.h"
#include "support/test_databases.h"
#include "support/test_host.h"
#include "support/workbook_reader.h"

namespace {

using qztest::filesIn;
using qztest::qpath;

namespace fs = std::filesystem;
using namespace qz::indexation;
using qz::test::attributesOf;
using qz::test::Cell;
using qz::test::readBack;
using qz::test::readParts;
using qz::test::Sheet;
using qz::test::Table;

// Section titles the report writes, in the order they appear; they are compared byte for byte with
// the workbook's title lines, so they must match the program's texts exactly as written.
const char* const kBoth = "Изменения Штатной растановки и ЛС Зарплаты";
const char* const kStaffingOnly = "Изменения только Штатной растановки";
const char* const kPayrollOnly = "Изменения только ЛС Зарплаты";
const char* const kUnchanged = "Не изменялись";
const char* const kAdditional = "Сформированый список в Зарплате для доначисления за предыдущий период";

// Builds one stored row; kp zero makes it a position row (ns 1), any other kp an employee row (ns
// 2). The first mark is the staffing change and the second the payroll change, as the expected
// tables show: {1,1} lands under kBoth, {1,0} under kStaffingOnly, {0,0} under kUnchanged. A
// non-zero dopzp also lists the row under kAdditional.
IndexListRow row(int32_t owner, const char* dept, int32_t nkd, int32_t kp, const char* position, const char* person,
                 int32_t tn, int32_t rz, double sokl, double nokl, std::array<uint8_t, 2> marks, int32_t dopzp = 0) {
  IndexListRow r;
  r.owner = owner;
  r.pr = 1;
  r.nkd = nkd;
  r.ns = kp == 0 ? 1 : 2;
  r.kp = kp;
  r.stv = 1;  // a vacancy has rates; a position without is a heading
  r.deptName = dept;
  r.positionName = position;
  r.employeeName = person;
  r.tn = tn;
  r.rz = rz;
  r.sokl = sokl;
  r.nokl = nokl;
  r.cbkor = marks;
  r.dopzp = dopzp;
  return r;
}

// Two departments in staffing order, each mark combination but "payroll only", one row for the
// additional payment; a department heading among the rows, as the working file holds them.
std::vector<IndexListRow> twoDepartments() {
  // A department heading with only owner and name set; it gets no line and no progress call of its
  // own, so the department's name appears only as the per-section department lines.
  IndexListRow heading;
  heading.owner = 10;
  heading.deptName = "Цех №1";
  // The order here is the staffing order that ReportKeyOrder checks by index once the heading is
  // erased, so reordering these rows changes that test's expectations.
  return {heading,
          row(10, "Цех №1", 1, 0, "Токарь", "", 0, 4, 25000, 27500.5, {1, 0}),
          row(10, "Цех №1", 1, 501, "Токарь", "Иванов И.И.", 1001, 4, 25000, 27500.5, {1, 1}, 1),
          row(10, "Цех №1", 2, 502, "Слесарь", "Петров П.П.", 1002, 5, 30000, 30000, {0, 0}),
          row(20, "Склад", 1, 601, "Кладовщик", "Сидорова А.В.", 2001, 2, 1234567.891, 1300000, {1, 1}),
          row(20, "Склад", 2, 0, "Грузчик", "", 0, 1, 20000, 21000.25, {0, 0})};
}

// Writes a report through writeIndexReport into the fixture's folder and parses it back into a
// Sheet of cells with their text, boldness, borders, number flag and format, plus column widths.
class Report : public ::testing::Test {
 protected:
  Sheet write(const std::vector<IndexListRow>& rows, uint8_t sortOrder, const ReportProgress& progress = {},
              RowLayout layout = RowLayout::staffing) {
    // Each call gets a fresh name (report-1.xlsx, report-2.xlsx, ...) because the writer refuses a
    // name that is already taken, so a second write in one test would otherwise fail.
    const QString path = qpath(dir_.path() / ("report-" + std::to_string(++written_) + ".xlsx"));
    writeIndexReport(rows, sortOrder, path, progress, layout);
    return readBack(path);
  }

  qztest::TempDir dir_{"qz_report"};
  int written_ = 0;
};

// Trace of twoDepartments: Иванов {1,1} and Сидорова {1,1} go to kBoth, the vacant Токарь {1,0} to
// kStaffingOnly, Петров and the vacant Грузчик {0,0} to kUnchanged, and Иванов again to
// kAdditional for his dopzp; no row is payroll only, so that title stands alone. Within a section
// a department line precedes that department's rows.
TEST_F(Report, SectionsByMarksWithTheirDepartmentsInStaffingOrder) {
  std::vector<std::string> progressed;
  std::size_t lastDone = 0, lastTotal = 0;
  const Sheet sheet =
      write(twoDepartments(), sortStaffing, [&](const IndexListRow& r, std::size_t done, std::size_t total) {
        // done counts the row lines from 1 upwards, one per call with no gaps.
        EXPECT_EQ(done, lastDone + 1);
        lastDone = done;
        lastTotal = total;
        progressed.push_back(r.isEmployee() ? r.employeeName : r.positionName);
      });
  const Table expected = {
      {"Подразделение", "Должность", "ФИО", "Таб.ном.", "Рз", "Старый", "Новый"},
      {kBoth},
      {"Цех №1"},
      {"Цех №1", "Токарь", "Иванов И.И.", "1001", "4", "25000", "27500.5"},
      {"Склад"},
      {"Склад", "Кладовщик", "Сидорова А.В.", "2001", "2", "1234567.891", "1300000"},
      {kStaffingOnly},
      {"Цех №1"},
      {"Цех №1", "Токарь", "[ВАКАНТНАЯ]", "", "4", "25000", "27500.5"},
      {kPayrollOnly},
      {kUnchanged},
      {"Цех №1"},
      {"Цех №1", "Слесарь", "Петров П.П.", "1002", "5", "30000", "30000"},
      {"Склад"},
      {"Склад", "Грузчик", "[ВАКАНТНАЯ]", "", "1", "20000", "21000.25"},
      {kAdditional},
      {"Цех №1"},
      {"Цех №1", "Токарь", "Иванов И.И.", "1001", "4", "25000", "27500.5"},
  };
  EXPECT_EQ(sheet.texts(), expected);
  // The progress walks the row lines as they are written, the twice-listed row twice.
  EXPECT_EQ(progressed, (std::vector<std::string>{"Иванов И.И.", "Сидорова А.В.", "Токарь", "Петров П.П.", "Грузчик",
                                                  "Иванов И.И."}));
  // Six row lines from six input rows: the heading gives no line, and Иванов's row gives two.
  EXPECT_EQ(lastTotal, 6u);
}

// Eighteen lines: the column titles, five section titles, six department lines and six row lines.
TEST_F(Report, TitlesAreBoldSectionRowsBoxedAndAmountsNumbers) {
  const Sheet sheet = write(twoDepartments(), sortStaffing);
  const std::set<std::string> titles = {kBoth, kStaffingOnly, kPayrollOnly, kUnchanged, kAdditional};
  ASSERT_EQ(sheet.rows.size(), 18u);
  for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const auto& r = sheet.rows[i];
    // Every line reads back as seven cells, title lines included, so the checks below can index
    // any column.
    ASSERT_EQ(r.size(), 7u);
    if (i == 0) {
      for (const Cell& c : r) EXPECT_TRUE(c.bold) << c.text;
      continue;
    }
    // A title line carries its text in the first cell only; none of its seven cells has a border.
    if (titles.count(r[0].text)) {
      EXPECT_TRUE(r[0].bold);
      for (const Cell& c : r) EXPECT_FALSE(c.boxed);
      continue;
    }
    for (const Cell& c : r) {
      EXPECT_TRUE(c.boxed) << c.text;
      EXPECT_FALSE(c.bold) << c.text;
    }
    // Department lines are boxed but hold only the name; the number checks apply to row lines,
    // where column 5 (Рз) and both amounts must be stored as numbers.
    if (r[1].text.empty()) continue;  // a department's line
    EXPECT_TRUE(r[4].number);
    for (const Cell& amount : {r[5], r[6]}) {
      EXPECT_TRUE(amount.number) << amount.text;
      EXPECT_EQ(amount.format, "#,##0.00");
    }
  }
}

// One column order: the sort constant and the expected titles of columns one and three, which
// trade places between staffing order and the other orders.
struct OrderCase {
  const char* name;
  uint8_t sortOrder;
  const char* first;
  const char* third;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class ReportOrder : public Report, public ::testing::WithParamInterface<OrderCase> {};

// Sorted by name or tab number the name comes first and no department lines are written.
TEST_P(ReportOrder, ColumnsFollowTheSortOrder) {
  const OrderCase& c = GetParam();
  const Sheet sheet = write(twoDepartments(), c.sortOrder);
  const Table texts = sheet.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], (std::vector<std::string>{c.first, "Должность", c.third, "Таб.ном.", "Рз", "Старый", "Новый"}));
  const bool byStaffing = c.sortOrder == sortStaffing;
  const std::vector<std::string> ivanov =
      byStaffing ? std::vector<std::string>{"Цех №1", "Токарь", "Иванов И.И.", "1001", "4", "25000", "27500.5"}
                 : std::vector<std::string>{"Иванов И.И.", "Токарь", "Цех №1", "1001", "4", "25000", "27500.5"};
  // Иванов's line appears twice in every order, once under kBoth and once under kAdditional, with
  // department and name swapped outside staffing order.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), ivanov), 2);
  const auto departmentLines = std::count_if(texts.begin(), texts.end(), [](const auto& line) {
    return line.size() == 1 && (line[0] == "Цех №1" || line[0] == "Склад");
  });
  // Six department lines in staffing order, as traced in the first test: two under kBoth, one
  // under kStaffingOnly, two under kUnchanged, one under kAdditional.
  EXPECT_EQ(departmentLines, byStaffing ? 6 : 0);
}

// The name generator makes each instance show as staffing, name or tab_number in test output.
INSTANTIATE_TEST_SUITE_P(Orders, ReportOrder,
                         ::testing::Values(OrderCase{"staffing", sortStaffing, "Подразделение", "ФИО"},
                                           OrderCase{"name", sortName, "ФИО", "Подразделение"},
                                           OrderCase{"tab_number", sortTabNumber, "ФИО", "Подразделение"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no rows, the workbook still holds the column titles and all five section titles, but no
// department lines.
TEST_F(Report, AnEmptyListStillHasEverySectionTitle) {
  const Sheet sheet = write({}, sortStaffing);
  EXPECT_EQ(sheet.texts(), (Table{{"Подразделение", "Должность", "ФИО", "Таб.ном.", "Рз", "Старый", "Новый"},
                                  {kBoth},
                                  {kStaffingOnly},
                                  {kPayrollOnly},
                                  {kUnchanged},
                                  {kAdditional}}));
}

// Where the employee's name stands, a position row says what it is: only a vacancy is "[ВАКАНТНАЯ]".
TEST_F(Report, APositionRowNamesItsKind) {
  // The layout decides what ns means: in staffing layout a row without rates (stv 0) is a heading
  // and one with rates a vacancy; in arrangement layout ns 1, 2 and 3 give vacant, occupied and
  // abolished.
  const struct {
    const char* name;
    RowLayout layout;
    int32_t ns;
    double stv;
    const char* label;
  } cases[] = {
      {"staffing_heading", RowLayout::staffing, 0, 0.0, "[ЗАГОЛОВОК]"},
      {"staffing_vacancy", RowLayout::staffing, 1, 1.5, "[ВАКАНТНАЯ]"},
      {"arrangement_vacancy", RowLayout::arrangement, 1, 2.0, "[ВАКАНТНАЯ]"},
      {"arrangement_occupied", RowLayout::arrangement, 2, 1.0, "[ЗАНЯТА]"},
      {"arrangement_abolished", RowLayout::arrangement, 3, 1.0, "[УПРАЗНЕНИЕ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexListRow position = row(10, "Цех №1", 1, 0, "Токарь", "", 0, 4, 25000, 27500, {1, 0});
    position.ns = c.ns;
    position.stv = c.stv;
    // Each result has eight lines: the column titles, kBoth, kStaffingOnly, the department line,
    // the position line (marks {1,0}), then the other three titles; hence the row is checked at
    // index 4.
    const Table texts = write({position}, sortStaffing, {}, c.layout).texts();
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[4], (std::vector<std::string>{"Цех №1", "Токарь", c.label, "", "4", "25000", "27500"}));
  }
}

// A report in a shared folder is readable as any file the user saves there: 0666 less the umask.
TEST_F(Report, TheWorkbookHasTheUsersUsualMode) {
  // Expected modes are 0666 less the umask: 0666 with 022 gives 0644, with 002 gives 0664, with
  // 077 gives 0600.
  const struct {
    mode_t umask;
    fs::perms perms;
  } cases[] = {
      {022, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
      {002, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                fs::perms::others_read},
      {077, fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.umask));
    const fs::path path = dir_.path() / ("mode-" + std::to_string(c.umask) + ".xlsx");
    // umask is process-wide, so the earlier mask is restored on both the normal and the throwing
    // path before the next case or test runs.
    const mode_t previous = ::umask(c.umask);
    try {
      writeIndexReport(twoDepartments(), sortStaffing, qpath(path));
    } catch (...) {
      ::umask(previous);
      throw;
    }
    ::umask(previous);
    EXPECT_EQ(fs::status(path).permissions(), c.perms);
  }
}

// Printed, the report runs across one page wide, as many pages down as it takes, each page with the
// column titles.
TEST_F(Report, ThePrintedReportIsLandscapeOnePageWideWithTitlesOnEveryPage) {
  // Checks the raw XML parts rather than the parsed cells, because the print settings live in the
  // worksheet's pageSetup and the workbook's defined names.
  const QString path = qpath(dir_.path() / "printed.xlsx");
  writeIndexReport(twoDepartments(), sortStaffing, path);
  const auto parts = readParts(path, {"xl/worksheets/sheet1.xml", "xl/workbook.xml"});
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  const auto setup = attributesOf(sheet, "pageSetup");
  EXPECT_EQ(setup.count("orientation") ? setup.at("orientation") : "", "landscape") << sheet;
  // fitToWidth is 1 when the attribute is left out.
  EXPECT_EQ(setup.count("fitToWidth") ? setup.at("fitToWidth") : "1", "1") << sheet;
  // fitToHeight 0 lets the page count down grow as needed; the fitToPage flag checked next is what
  // makes these fit settings apply at all.
  EXPECT_EQ(setup.count("fitToHeight") ? setup.at("fitToHeight") : "", "0") << sheet;
  EXPECT_NE(sheet.find("<sheetPr><pageSetUpPr fitToPage=\"1\"/>"), std::string::npos) << sheet;
  const std::string& workbook = parts.at("xl/workbook.xml");
  // Print_Titles is the spreadsheet's defined name for rows repeated on each printed page.
  const std::size_t titles = workbook.find("<definedName name=\"_xlnm.Print_Titles\"");
  ASSERT_NE(titles, std::string::npos) << workbook;
  // The substring stops at this definition's closing tag, so the $1:$1 check cannot match another
  // defined name; the quoted sheet name ends in Индексация and row 1 is repeated.
  const std::string definition = workbook.substr(titles, workbook.find("</definedName>", titles) - titles);
  EXPECT_NE(definition.find("Индексация'!$1:$1"), std::string::npos) << definition;
}

// Each column must be at least as wide as its longest shown text and at most six characters wider.
TEST_F(Report, ColumnsAreAsWideAsTheirTextUpToACap) {
  auto rows = twoDepartments();
  const Sheet fitted = write(rows, sortStaffing);
  ASSERT_EQ(fitted.widths.size(), 7u);
  for (std::size_t col = 0; col < 7; ++col) {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < fitted.rows.size(); ++i) {
      const Cell& c = fitted.rows[i][col];
      // Skips section titles in the first column, found as lines after the column titles whose
      // second cell has no border; department lines are boxed, so they still count.
      if (col == 0 && !fitted.rows[i][1].boxed && i > 0) continue;  // section titles run over
      // An amount at least as its digits with two decimals, thousands separators aside.
      const auto shown =
          static_cast<std::size_t>(c.number && col >= 5 ? QString::number(std::stod(c.text), 'f', 2).size()
                                                        : QString::fromStdString(c.text).size());
      longest = std::max(longest, shown);
    }
    EXPECT_GE(fitted.widths[col], static_cast<double>(longest)) << "column " << col + 1;
    EXPECT_LE(fitted.widths[col], static_cast<double>(longest) + 6) << "column " << col + 1;
  }
  // rows[2] is Иванов's row; a 200-character position must widen column two to between 40 and 80,
  // not to 200.
  rows[2].positionName = std::string(200, 'x');
  const Sheet capped = write(rows, sortStaffing);
  EXPECT_GE(capped.widths[1], 40);
  EXPECT_LT(capped.widths[1], 80);
}

// A report that cannot be written throws one Russian message and leaves the folder as it was.
TEST_F(Report, AFailedWriteLeavesNothingBehind) {
  // Three ways to fail: a plain file standing where the folder should be, a name already taken,
  // and a name another program takes after writing has begun.
  const fs::path plainFile = dir_.path() / "not-a-folder";
  std::ofstream(plainFile) << "x";
  const fs::path taken = dir_.path() / "taken.xlsx";
  std::ofstream(taken) << "an earlier report";
  const fs::path raced = dir_.path() / "raced.xlsx";
  struct Case {
    const char* name;
    fs::path target;
    // Run at the first row line: another program takes the name meanwhile.
    std::function<void()> whileWriting;
  };
  const Case cases[] = {
      {"folder_is_a_file", plainFile / "report.xlsx", {}},
      {"name_taken", taken, {}},
      {"name_taken_while_writing", raced, [&] { std::ofstream(raced) << "the other program's"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = filesIn(dir_.path());
    // Only qz::Failure is caught here; any other exception fails the test.
    try {
      writeIndexReport(twoDepartments(), sortStaffing, qpath(c.target),
                       [&](const IndexListRow&, std::size_t done, std::size_t) {
                         if (done == 1 && c.whileWriting) c.whileWriting();
                       });
      ADD_FAILURE() << "written";
    } catch (const qz::Failure& e) {
      // The message must name the exact target path after its fixed Russian lead text.
      EXPECT_NE(std::string(e.what()).find("Отчет не записан в файл " + c.target.string()), std::string::npos)
          << e.what();
    }
    // The folder must hold what it held before, plus only the file the other program wrote in the
    // raced case.
    auto after = before;
    if (c.whileWriting) after.insert(raced.filename().string());
    EXPECT_EQ(filesIn(dir_.path()), after);
  }
  // The existing files keep their own contents, so the writer neither overwrote them nor replaced
  // them.
  std::ifstream earlier(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier report");
  std::ifstream other(raced);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "the other program's");

  // An exception out of the progress (a cancelled report) leaves no file either.
  const auto before = filesIn(dir_.path());
  // An exception thrown by the progress callback reaches the caller as it was thrown, not as
  // qz::Failure, and no partial file is left behind.
  EXPECT_THROW(writeIndexReport(twoDepartments(), sortStaffing, qpath(dir_.path() / "cancelled.xlsx"),
                                [](const IndexListRow&, std::size_t, std::size_t) { throw std::logic_error("stop"); }),
               std::logic_error);
  EXPECT_EQ(filesIn(dir_.path()), before);
}

// The key order of the working list, which the command line needs for stored rows.
TEST(ReportKeyOrder, StoredRowsComeInTheOrderOfTheWorkingList) {
  // The heading is erased so the five remaining rows are indexed 0 to 4 in staffing order, then
  // shuffled.
  auto rows = twoDepartments();
  rows.erase(rows.begin());
  const std::vector<IndexListRow> shuffled = {rows[4], rows[2], rows[0], rows[3], rows[1]};
  // Shows an employee row by its person and a position row by its position.
  const auto names = [](const std::vector<IndexListRow>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.isEmployee() ? r.employeeName : r.positionName);
    return out;
  };
  // Staffing order restores the original sequence.
  EXPECT_EQ(names(inKeyOrder(shuffled, sortStaffing)), names(rows));
  // By name: the employees alphabetically, then the positions by their names.
  EXPECT_EQ(names(inKeyOrder(shuffled, sortName)),
            (std::vector<std::string>{"Иванов И.И.", "Петров П.П.", "Сидорова А.В.", "Грузчик", "Токарь"}));
}

// The stored document of the list screen's tests: one department, a position heading, a vacant place
// and an employee marked for the additional payment.
class PrintFixture : public ::testing::Test {
 protected:
  // The department code every stored row and the host use.
  static constexpr int kDept = 40;

  // Standard-path test mode keeps the run away from real user folders, and QZ_REPORT_DIR points
  // reports at home/Отчеты under the temporary folder, which does not exist yet, so the print
  // action must create it.
  PrintFixture() {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QZ_REPORT_DIR", qpath(reports_).toUtf8());
    auto& att = dbs_.payroll();
    // Four entries keyed 101 to 104 in OTZVD and OTZVDI; 101 is the VD used by the grid and the
    // stored rows below.
    for (int k = 101; k <= 104; ++k) {
      qztest::exec(att, "insert into OTZVD (K, N) values (:K, :N)", {{"K", k}, {"N", "Уровень " + std::to_string(k)}});
      qztest::exec(att, "insert into OTZVDI (K1, K2) values (:K, 255)", {{"K", k}});
    }
    qztest::addDepartment(att, kDept, 0, "Цех");
    qztest::addEmployee(att, 501, kDept, 77, "Орлова Е.Н.");
    qztest::exec(att, "insert into ZPKD (D, N) values (5, 'Инженер')");
    qztest::exec(att, "insert into OTZITRS (NN, OPL, VD, PRI, NM, OKL01) values (1, 1, 101, 2, 'Сетка', 30000)");
    // Document UND 1 has NT 12, the number the printed file names must contain.
    qztest::exec(att, "insert into OTIZTRZI (FD, NT, UND) values ('2026-12-01', 12, 1)");
    qztest::exec(att,
                 "insert into OTIZTRZU (UND, KPD, FD, NT, FLZOTZ, NN, KAT, OPL1, Z, RGSRT, SBF) values "
                 "(1, :KPD, '2026-12-01', 12, 0, 1, '1111', '11', '02', 0, '1111111000')",
                 {{"KPD", kDept}});
    // Three stored rows: a position heading (ns 0, no rates), a vacancy (ns 1) and employee 501
    // with tab number 77, marks "11" and the additional payment; marks are stored as two-character
    // text.
    const struct {
      int ns, kp, tn;
      double stv;
      const char* marks;
      int dopzp;
    } rows[] = {{0, 0, 0, 0.0, "10", 0}, {1, 0, 0, 1.0, "10", 0}, {2, 501, 77, 1.0, "11", 1}};
    for (const auto& r : rows)
      qztest::exec(att,
                   "insert into OTIZTRSS (UND, OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, OPL, "
                   "RZ, KD, CBKOR, DOPZP) values (1, :O, 1, 1, :NS, :KP, 30000, 0, 1, 25000, :TN, 0, :STV, 101, 1, "
                   "3, 5, :CBKOR, :DOPZP)",
                   {{"O", kDept},
                    {"NS", r.ns},
                    {"KP", r.kp},
                    {"TN", r.tn},
                    {"STV", r.stv},
                    {"CBKOR", r.marks},
                    {"DOPZP", r.dopzp}});
  }
  // Clears the folder override so later tests do not write into this fixture's removed folder.
  ~PrintFixture() override { qunsetenv("QZ_REPORT_DIR"); }

  // Members are built in declaration order, so temp_ exists before reports_ is derived from its
  // path.
  qztest::TempDir temp_{"qz_print"};
  const fs::path reports_ = temp_.path() / "home" / "Отчеты";
  qztest::TestDatabases dbs_{qztest::Content::Schema};
  qz::messages::ScriptedScope scripted_;
};

// Returns the path part of every logged "report written" message; rfind from position 0 is a
// prefix test.
std::vector<std::string> reportMessages() {
  std::vector<std::string> paths;
  const std::string lead = "Отчет записан в файл\n";
  for (const std::string& t : qz::messages::loggedTexts())
    if (t.rfind(lead, 0) == 0) paths.push_back(t.substr(lead.size()));
  return paths;
}

// The menu action and the button each write a report, so two distinct files must appear, and after
// printing the status line reports success and the progress bar is hidden.
TEST_F(PrintFixture, ThePrintActionWritesANewWorkbookIntoTheReportFolderEachTime) {
  qztest::TestHost host(dbs_, db::Date::fromYmd(2026, 12, 1), kDept);
  IndexDocHeader header;
  {
    db::Transaction tx(dbs_.payroll());
    header = readHeader(dbs_.payroll(), tx, 1).value();
    tx.commit();
  }
  qztest::DialogScript script;
  script.then("fmQORLA02e", [&](QDialog& d) {
    auto* print = d.findChild<QAction*>("aPrnStr");
    auto* button = d.findChild<QAbstractButton*>("btPrn");
    ASSERT_TRUE(print && button);
    EXPECT_TRUE(print->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    print->trigger();
    button->click();
    EXPECT_TRUE(d.findChild<QLabel*>("lbStatus")->text().startsWith("Отчет записан: "));
    EXPECT_FALSE(d.findChild<QWidget*>("pbProgress")->isVisible());
    d.findChild<QAbstractButton*>("btExit")->click();
  });
  RunIndexList(host.context(), header, false, true);
  // An empty pending list means the scripted dialog step actually ran.
  EXPECT_EQ(script.pending(), "");

  const auto paths = reportMessages();
  ASSERT_EQ(paths.size(), 2u) << ::testing::PrintToString(qz::messages::loggedTexts());
  // The second print gets a new name rather than failing on the first one's file.
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_EQ(filesIn(reports_),
            (std::set<std::string>{fs::path(paths[0]).filename().string(), fs::path(paths[1]).filename().string()}));
  for (const std::string& p : paths) {
    EXPECT_EQ(fs::path(p).parent_path(), reports_);
    EXPECT_NE(fs::path(p).filename().string().find("12"), std::string::npos) << "the document's number: " << p;
  }
  // Unlike twoDepartments' department heading, this stored heading has a position and gives a
  // "[ЗАГОЛОВОК]" line under kStaffingOnly, beside the vacancy.
  const Table expected = {
      {"Подразделение", "Должность", "ФИО", "Таб.ном.", "Рз", "Старый", "Новый"},
      {kBoth},
      {"Цех"},
      {"Цех", "Инженер", "Орлова Е.Н.", "77", "3", "25000", "30000"},
      {kStaffingOnly},
      {"Цех"},
      {"Цех", "Инженер", "[ЗАГОЛОВОК]", "", "3", "25000", "30000"},
      {"Цех", "Инженер", "[ВАКАНТНАЯ]", "", "3", "25000", "30000"},
      {kPayrollOnly},
      {kUnchanged},
      {kAdditional},
      {"Цех"},
      {"Цех", "Инженер", "Орлова Е.Н.", "77", "3", "25000", "30000"},
  };
  EXPECT_EQ(readBack(QString::fromStdString(paths[0])).texts(), expected);
}

// The arrangement's list prints each position line by its kind: occupied, vacant, abolished.
TEST_F(PrintFixture, TheArrangementsPrintNamesEachLineKind) {
  // The arrangement variant stays registered only for this test; the guard's destructor resets the
  // factory even when an assertion returns early.
  qz::arrangement::registerIndexListVariant();
  struct Unregister {
    ~Unregister() { setArrangementListFactory(nullptr); }
  } unregister;
  auto& att = dbs_.payroll();
  // OTZKDRS '0' selects the arrangement, and the fixture's stored rows are replaced by four
  // arrangement rows.
  qztest::exec(att, "update or insert into CONSTH (C_KEY, C_D) values ('OTZKDRS', '0') matching (C_KEY)");
  qztest::exec(att, "delete from OTIZTRSS where UND = 1");
  const struct {
    int nkd, ns, kp, tn;
    const char* marks;
  } rows[] = {{1, 2, 0, 0, "10"}, {1, 0, 501, 77, "11"}, {2, 1, 0, 0, "10"}, {3, 3, 0, 0, "00"}};
  for (const auto& r : rows)
    qztest::exec(att,
                 "insert into OTIZTRSS (UND, OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, OPL, "
                 "RZ, KD, CBKOR, DOPZP) values (1, :O, 0, :NKD, :NS, :KP, 30000, 0, 1, 25000, :TN, 0, 1, 101, 1, "
                 "3, 5, :CBKOR, 0)",
                 {{"O", kDept}, {"NKD", r.nkd}, {"NS", r.ns}, {"KP", r.kp}, {"TN", r.tn}, {"CBKOR", r.marks}});
  qztest::TestHost host(dbs_, db::Date::fromYmd(2026, 12, 1), kDept);
  IndexDocHeader header;
  {
    db::Transaction tx(att);
    header = readHeader(att, tx, 1).value();
    tx.commit();
  }
  qztest::DialogScript script;
  script.then("fmQORLA02v", [&](QDialog& d) {
    d.findChild<QAction*>("aPrnStr")->trigger();
    d.findChild<QAbstractButton*>("btExit")->click();
  });
  RunIndexList(host.context(), header, false, true);
  EXPECT_EQ(script.pending(), "");
  const auto paths = reportMessages();
  ASSERT_EQ(paths.size(), 1u) << ::testing::PrintToString(qz::messages::loggedTexts());
  const Table expected = {
      {"Подразделение", "Должность", "ФИО", "Таб.ном.", "Рз", "Старый", "Новый"},
      {kBoth},
      {"Цех"},
      {"Цех", "Инженер", "Орлова Е.Н.", "77", "3", "25000", "30000"},
      {kStaffingOnly},
      {"Цех"},
      {"Цех", "Инженер", "[ЗАНЯТА]", "", "3", "25000", "30000"},
      {"Цех", "Инженер", "[ВАКАНТНАЯ]", "", "3", "25000", "30000"},
      {kPayrollOnly},
      {kUnchanged},
      {"Цех"},
      {"Цех", "Инженер", "[УПРАЗНЕНИЕ]", "", "3", "25000", "30000"},
      {kAdditional},
  };
  EXPECT_EQ(readBack(QString::fromStdString(paths[0])).texts(), expected);
}

// A report folder that cannot be made is one error message and no file.
TEST_F(PrintFixture, AReportFolderThatCannotBeMadeIsReported) {
  // A plain file at home keeps home/Отчеты from being created.
  std::ofstream(temp_.path() / "home") << "a file where the folder would be";
  qztest::TestHost host(dbs_, db::Date::fromYmd(2026, 12, 1), kDept);
  IndexDocHeader header;
  {
    db::Transaction tx(dbs_.payroll());
    header = readHeader(dbs_.payroll(), tx, 1).value();
    tx.commit();
  }
  qztest::DialogScript script;
  script.then("fmQORLA02e", [&](QDialog& d) {
    d.findChild<QAction*>("aPrnStr")->trigger();
    d.findChild<QAbstractButton*>("btExit")->click();
  });
  RunIndexList(host.context(), header, false, true);
  EXPECT_EQ(script.pending(), "");
  // No report message is logged, only the folder error.
  EXPECT_TRUE(reportMessages().empty());
  const auto texts = qz::messages::loggedTexts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("Папка отчетов не создаётся") != std::string::npos;
  })) << ::testing::PrintToString(texts);
}

// mainqz --index-report: the demo's stored document in staffing order, a missing document, a file
// that cannot be written.
TEST(ReportCommandLine, WritesAStoredDocumentAndRefusesWhatItCannot) {
  qztest::TestDatabases dbs{qztest::Content::Demo};
  // Rows with both NKD and KP zero are left out of the count, since they give no line of their
  // own.
  const auto stored =
      qztest::firstRow(dbs.payroll(), "select count(*) from OTIZTRSS where UND = 2 and not (NKD = 0 and KP = 0)")
          .at(0)
          .toInt();
  ASSERT_GT(stored, 0);
  // The databases are detached before mainqz opens the same folder as its own process.
  dbs.detachAll();
  const qztest::MainqzCli mainqz(MAINQZ_PATH, dbs.dir());
  const auto run = [&](const QStringList& args) {
    const auto r = mainqz.run(args);
    // Exit code, trimmed standard output and standard error of one run.
    return std::make_tuple(r.code, r.out.trimmed(), r.err);
  };
  qztest::TempDir out{"qz_report_cli"};
  const fs::path file = out.path() / "document-2.xlsx";
  const auto [code, printed, err] = run({"--index-report", "2", qpath(file)});
  ASSERT_EQ(code, 0) << err.toStdString();
  // On success the command prints the written file's path.
  EXPECT_EQ(printed.toStdString(), file.string());
  const Table texts = readBack(qpath(file)).texts();
  ASSERT_GT(texts.size(), 6u);
  EXPECT_EQ(texts[0][0], "Подразделение");
  // Every stored row is on a line of its mark section, those for the additional payment once more.
  const auto additional = qztest::firstRow(
      dbs.payroll(), "select count(*) from OTIZTRSS where UND = 2 and DOPZP <> 0 and not (NKD = 0 and KP = 0)");
  // Lines of five or more cells are the column titles and row lines; titles and department lines
  // read back as one cell, and the minus one drops the column titles.
  const auto lines = std::count_if(texts.begin(), texts.end(), [](const auto& line) { return line.size() >= 5; });
  EXPECT_EQ(lines - 1, stored + additional.at(0).toInt());
  dbs.detachAll();

  // Each failure exits non-zero, writes its message to standard error and leaves the output folder
  // unchanged; existing_file reuses the file just written.
  const struct {
    const char* name;
    QStringList args;
    const char* message;
  } failures[] = {
      {"no_document",
       {"--index-report", "999", qpath(out.path() / "none.xlsx")},
       "Документ индексации UND=999 не найден"},
      {"existing_file", {"--index-report", "2", qpath(file)}, "Отчет не записан в файл"},
      {"no_folder", {"--index-report", "2", qpath(out.path() / "missing" / "r.xlsx")}, "Отчет не записан в файл"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const auto before = filesIn(out.path());
    const auto [failCode, failOut, failErr] = run(f.args);
    EXPECT_NE(failCode, 0);
    EXPECT_TRUE(failErr.contains(QString::fromUtf8(f.message))) << failErr.toStdString();
    EXPECT_EQ(filesIn(out.path()), before);
  }
}

// mainqz --index-report writes the report the list screen prints for the same stored document: in the
// document's sort order, in the layout of the list variant in use.
TEST(ReportCommandLine, WritesWhatTheScreenPrints) {
  // The guard clears the folder override and the arrangement factory even when an assertion
  // returns early.
  QStandardPaths::setTestModeEnabled(true);
  qztest::TempDir out{"qz_report_same"};
  qputenv("QZ_REPORT_DIR", qpath(out.path() / "screen").toUtf8());
  struct Unset {
    ~Unset() {
      qunsetenv("QZ_REPORT_DIR");
      setArrangementListFactory(nullptr);
    }
  } unset;
  qz::arrangement::registerIndexListVariant();
  qz::messages::ScriptedScope scripted;
  // One database and one scripted-messages scope serve all cases, so logged report messages pile
  // up across the loop.
  qztest::TestDatabases dbs{qztest::Content::Demo};
  {
    std::ofstream ini(dbs.dir() / "mainqz.ini");
    ini << "[Host]\nUserName=TESTUSER\n";
  }
  const struct {
    const char* name;
    const char* variant;  // OTZKDRS: "0" the arrangement
    uint8_t sortOrder;
    const char* screen;
    const char* first;
  } cases[] = {
      {"name", "1", sortName, "fmQORLA02e", "ФИО"},
      {"tab_number", "1", sortTabNumber, "fmQORLA02e", "ФИО"},
      {"arrangement_staffing", "0", sortStaffing, "fmQORLA02v", "Подразделение"},
      {"arrangement_name", "0", sortName, "fmQORLA02v", "ФИО"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& att = dbs.payroll();
    // The stored document's sort order and the list variant are switched per case before the
    // screen and the command line both read them.
    qztest::exec(att, "update OTIZTRZU set RGSRT = :S where UND = 2", {{"S", int{c.sortOrder}}});
    qztest::exec(att, "update or insert into CONSTH (C_KEY, C_D) values ('OTZKDRS', :V) matching (C_KEY)",
                 {{"V", c.variant}});
    {
      IndexDocHeader header;
      {
        db::Transaction tx(att);
        header = readHeader(att, tx, 2).value();
        tx.commit();
      }
      qztest::TestHost host(dbs, db::Date::fromYmd(2026, 12, 1), header.kpd);
      qztest::DialogScript script;
      script.then(c.screen, [](QDialog& d) {
        d.findChild<QAction*>("aPrnStr")->trigger();
        d.findChild<QAbstractButton*>("btExit")->click();
      });
      RunIndexList(host.context(), header, false, true);
      EXPECT_EQ(script.pending(), "");
    }
    const auto printed = reportMessages();
    ASSERT_FALSE(printed.empty());
    // back() takes this case's report, since earlier cases' messages are still logged.
    const Table screen = readBack(QString::fromStdString(printed.back())).texts();
    ASSERT_GT(screen.size(), 6u);
    EXPECT_EQ(screen[0][0], c.first);

    dbs.detachAll();
    const fs::path file = out.path() / (std::string(c.name) + ".xlsx");
    QProcess p;
    p.start(MAINQZ_PATH, {"--data", qpath(dbs.dir()), "--index-report", "2", qpath(file)});
    // The process may take up to two minutes; a timeout fails the case.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The command line's workbook must match the screen's line for line and cell for cell.
    EXPECT_EQ(readBack(qpath(file)).texts(), screen);
  }
}

}  // namespace
