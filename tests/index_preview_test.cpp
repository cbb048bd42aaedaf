// The preview of an indexation document: its figures agree with what the apply then writes (the
// fund read back from the databases, the surcharges formed), it writes nothing, it names the rows the
// apply leaves with their states, and it is shown on the list screen and printed by the command line.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "arrangement/arrangement_indexation.h"
#include "arrangement/index_list_variant.h"
#include "arrangement/line_store.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/index_apply.h"
#include "indexation/index_list_screen.h"
#include "indexation/index_preview.h"
#include "indexation/index_report.h"
#include "indexation/list_forming.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"
#include "messages/messages.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/mainqz_cli.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "support/test_host.h"
#include "workbook/view_dialog.h"

namespace {

using qztest::filesIn;
using qztest::qpath;

namespace fs = std::filesystem;
using namespace qz::indexation;
using qztest::allRows;
using qztest::exec;
using qztest::firstRow;
using qztest::ymd;

constexpr int kOpenDocument = 2;  // the demo's document not applied yet, dated the reference date
// Three closed months after the demo document's date: the apply asks about surcharges.
const db::Date kLateActual = ymd(2027, 3, 1);

// Every row of the tables an apply writes, as text, sorted: equal snapshots mean nothing changed.
std::map<std::string, std::vector<std::string>> snapshot(db::Attachment& att) {
  static const char* const tables[] = {"OTZHTR",   "OTZKPHT",  "ZPLS",   "ZPLSDT", "ZPINDOZ", "OTIZKDR",   "OTIZTRSS",
                                       "OTIZTRZU", "OTIZTRZI", "KDHTRO", "KDSDJZ", "KDSDJS",  "KDT2IIIDVG"};
  std::map<std::string, std::vector<std::string>> all;
  for (const char* table : tables) {
    auto& rows = all[table];
    for (const auto& r : allRows(att, std::string("select * from ") + table)) {
      std::string line;
      for (const db::Value& v : r) line += (v.isNull() ? std::string("<null>") : v.toText()) + "|";
      rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
  }
  return all;
}

bool marked(const IndexListRow& r) {
  return r.cbkor[kMarkStaffing] != 0 || r.cbkor[kMarkPayroll] != 0;
}

// The fund after by department, as the preview has it.
std::map<int32_t, double> afterByDepartment(const IndexPreview& p) {
  std::map<int32_t, double> after;
  for (const PreviewGroup& g : p.groups) after[g.owner] += g.after;
  return after;
}

class Preview : public ::testing::Test {
 protected:
  Preview() : dbs_(qztest::Content::Demo) {}
  qz::Connection& payroll() {
    if (!payroll_)
      payroll_ = std::make_unique<qz::Connection>(db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll)));
    return *payroll_;
  }
  IndexDocHeader header(int und) {
    return qz::readIn(payroll(), [&](db::Attachment& att, db::Transaction& tx) { return readHeader(att, tx, und); })
        .value();
  }
  std::vector<IndexListRow> storedRows(int und, RowLayout layout = RowLayout::staffing) {
    auto rows =
        qz::readIn(payroll(), [&](db::Attachment& att, db::Transaction& tx) { return readDocumentRows(att, tx, und); });
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const IndexListRow& r) { return r.isDepartment(); }),
               rows.end());
    return inKeyOrder(std::move(rows), sortStaffing, layout);
  }
  IndexPreview preview(int und, db::Date actual) {
    return qz::readIn(payroll(),
                      [&](db::Attachment& att, db::Transaction& tx) {
                        return previewStoredDocument(att, tx, und, actual, staffingGroups);
                      })
        .value();
  }

  qztest::TestDatabases dbs_;
  std::unique_ptr<qz::Connection> payroll_;
};

// The staffing table: the apply with surcharges changes exactly the rows the preview says, the fund
// read back (the version in force of a row with the staffing mark, the ZPLS record in force at the
// date of a row with only the payroll mark, the old rate of a row left) is the preview's "after"
// to the kopeck, and ZPINDOZ gets exactly the preview's surcharges.
TEST_F(Preview, AgreesWithTheApplyOnTheStaffingTable) {
  IndexDocHeader doc = header(kOpenDocument);
  const db::Date date = indexationDate(doc);
  // Payroll months up to the actuality month: the closed months a surcharge is due for.
  for (const auto& r : allRows(dbs_.payroll(), "select distinct KP from OTIZTRSS where UND = 2 and KP <> 0")) {
    const int kp = static_cast<int>(r[0].toInt());
    for (const db::Date d : {ymd(2027, 1, 1), ymd(2027, 2, 1)})
      exec(dbs_.payroll(),
           "insert into ZPLS (KP, FD, DOL, KAT, OKL, TAR, OPL, TN) select first 1 KP, :FD, DOL, KAT, OKL, TAR, OPL, "
           "TN from ZPLS where KP = :KP and FD <= :D order by FD desc",
           {{"KP", kp}, {"FD", d}, {"D", date}});
  }
  const auto before = allRows(dbs_.payroll(), "select KP from ZPINDOZ");

  const IndexPreview p = preview(kOpenDocument, kLateActual);
  ASSERT_GT(p.applied, 0);
  ASSERT_TRUE(p.surchargesAsked);
  ASSERT_FALSE(p.surcharges.empty());
  EXPECT_TRUE(p.refusals.empty());

  std::vector<IndexListRow> rows = storedRows(kOpenDocument);
  const ApplyCounts counts = applyDocument(payroll(), doc, rows, {kLateActual, true});
  EXPECT_EQ(counts.applied, p.applied);

  // The rows left: the same rows in the same states.
  std::multiset<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> left, previewLeft;
  for (const IndexListRow& r : rows)
    if (!marked(r)) left.insert({r.owner, r.nkd, r.ns, r.kp, r.kerr});
  for (const IndexListRow& r : p.stopped) previewLeft.insert({r.owner, r.nkd, r.ns, r.kp, r.kerr});
  EXPECT_EQ(left, previewLeft);

  std::map<int32_t, double> readBack;
  double total = 0;
  auto& att = dbs_.payroll();
  for (const IndexListRow& r : rows) {
    double rate = r.sokl;
    if (marked(r) && r.cbkor[kMarkStaffing]) {
      db::Transaction tx(att);
      for (const PlaceVersion& v : readPlaceVersions(att, tx, r.owner, r.pr, r.nkd, r.ns)) {
        if (v.arh == 0 && v.kp == r.kp) {
          rate = v.okl;
          break;
        }
      }
      tx.commit();
    } else if (marked(r)) {
      const auto account = firstRow(att,
                                    "select first 1 OPL, OKL, TAR from ZPLS where KP = :KP and FD <= :FD "
                                    "order by FD desc",
                                    {{"KP", r.kp}, {"FD", date}});
      rate = account.at(0).toInt() == 2 ? account.at(2).toDouble() : account.at(1).toDouble();
    }
    if (marked(r)) EXPECT_NEAR(rate, r.nokl, 0.005) << r.names();
    readBack[r.owner] += monthlyFund(r, rate, p.monthlyHours);
    total += monthlyFund(r, rate, p.monthlyHours);
  }
  const auto previewed = afterByDepartment(p);
  ASSERT_EQ(readBack.size(), previewed.size());
  for (const auto& [owner, fund] : readBack) EXPECT_NEAR(fund, previewed.at(owner), 0.005) << owner;
  EXPECT_NEAR(total, p.total().after, 0.005);
  EXPECT_GT(p.total().after, p.total().before);

  // The surcharges formed: one per previewed one, with its coefficient, summing to the preview's total.
  const auto formed = allRows(att, "select KP, KOF, FD, FD1 from ZPINDOZ where FD = :FD", {{"FD", kLateActual}});
  EXPECT_EQ(static_cast<int64_t>(formed.size()), counts.surcharges);
  ASSERT_EQ(formed.size() + before.size(), allRows(att, "select KP from ZPINDOZ").size());
  ASSERT_EQ(formed.size(), p.surcharges.size());
  std::map<int32_t, double> kofs;
  for (const auto& f : formed) {
    kofs[static_cast<int32_t>(f[0].toInt())] = f[1].toDouble();
    EXPECT_EQ(f[3].toDate(), date);
  }
  double monthly = 0;
  for (const PreviewSurcharge& s : p.surcharges) {
    ASSERT_EQ(kofs.count(s.row.kp), 1u) << s.row.names();
    EXPECT_NEAR(kofs[s.row.kp], s.kof, 1e-9);
    monthly += std::round(kofs[s.row.kp] * monthlyFund(s.row, s.row.nokl, p.monthlyHours) * 100.0) / 100.0;
  }
  EXPECT_NEAR(monthly, p.surchargeTotal, 0.005);
}

// The arrangement: a document formed from the arrangement and saved; the apply changes the rows the
// preview says, and each line's state row at the date carries the fund the preview has "after".
TEST_F(Preview, AgreesWithTheApplyOnTheArrangement) {
  exec(dbs_.payroll(), "update or insert into CONSTH (C_KEY, C_D) values ('OTZKDRS', '0') matching (C_KEY)");
  IndexDocHeader doc = header(kOpenDocument);
  doc.und = 0;
  doc.nt = 90;
  doc.flzotz = 0;
  const db::Date date = indexationDate(doc);
  std::vector<IndexListRow> rows = qz::readIn(payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    return qz::arrangement::formOnArrangement(att, tx, doc, FormingBooks::read(att, tx, doc.nn)).rows;
  });
  ASSERT_FALSE(rows.empty());
  saveDocument(payroll(), doc, rows);

  const IndexPreview p = qz::readIn(payroll(), [&](db::Attachment& att, db::Transaction& tx) {
                           return qz::arrangement::previewOnArrangement(att, tx, doc.und, date);
                         }).value();
  ASSERT_TRUE(p.arrangement);
  ASSERT_GT(p.applied, 0);
  EXPECT_FALSE(p.surchargesAsked);

  rows = storedRows(doc.und, RowLayout::arrangement);
  const ApplyCounts counts = qz::arrangement::applyOnArrangement(payroll(), doc, rows, date);
  EXPECT_EQ(counts.applied, p.applied);
  EXPECT_EQ(static_cast<int>(p.stopped.size()), p.rows - p.applied);

  std::map<int32_t, double> readBack;
  auto& att = dbs_.payroll();
  for (const IndexListRow& r : rows) {
    double rate = r.sokl;
    if (marked(r)) {
      db::Transaction tx(att);
      const auto line = qz::arrangement::lineAtDate(att, tx, r.owner, r.kd, r.nkd, r.kp, date);
      tx.commit();
      ASSERT_TRUE(line) << r.names();
      rate = line->row.okl;
      EXPECT_NEAR(rate, r.nokl, 0.005) << r.names();
    }
    readBack[r.owner] += monthlyFund(r, rate, p.monthlyHours);
  }
  const auto previewed = afterByDepartment(p);
  ASSERT_EQ(readBack.size(), previewed.size());
  for (const auto& [owner, fund] : readBack) EXPECT_NEAR(fund, previewed.at(owner), 0.005) << owner;
}

// The preview leaves every table as it was, the document unprocessed, with its stored states and marks.
TEST_F(Preview, WritesNothing) {
  const auto before = snapshot(dbs_.payroll());
  for (const db::Date actual : {kLateActual, ymd(2026, 12, 1)}) {
    const IndexPreview p = preview(kOpenDocument, actual);
    EXPECT_GT(p.rows, 0);
  }
  dbs_.detachAll();
  EXPECT_EQ(snapshot(dbs_.payroll()), before);
}

// A small department: a row applied, one whose new rate would cut pay (23), one whose place another
// employee holds at the date (24), one without a new rate (18), one already in error and unmarked
// (its stored state stays). Each row left appears under its state with the state's text; the groups
// keep financing and category apart.
TEST(PreviewStates, RowsLeftAppearWithTheirStates) {
  qztest::TestDatabases dbs;
  auto& att = dbs.payroll();
  qztest::addDepartment(att, 10, 0, "Цех 10");
  exec(att, "insert into ZPKD (D, N) values (100, 'Токарь')");
  const db::Date d = ymd(2026, 6, 15);
  const auto place = [&](int nkd, int kp, int iff, int kat) {
    if (kp) qztest::addEmployee(att, kp, 10, kp + 5000, "Работник " + std::to_string(kp));
    qztest::addHtr(att, {.owner = 10,
                         .pr = 1,
                         .nkd = nkd,
                         .ns = 1,
                         .z = 0,
                         .fd = ymd(2025, 1, 1),
                         .kd = 100,
                         .kat = kat,
                         .stv = 1.0,
                         .okl = 30000,
                         .vd = 7,
                         .iff = iff,
                         .rz = 5,
                         .kp = kp,
                         .arh = 0,
                         .vid = 1,
                         .kdht = 700 + nkd,
                         .opl = 1});
  };
  place(1, 1001, 1, 2);
  place(2, 1002, 1, 2);
  place(3, 1003, 2, 3);
  place(4, 1004, 2, 3);
  place(5, 1005, 2, 3);
  // Place 3 passes to another employee after the row's holder, before the date.
  qztest::addEmployee(att, 1099, 10, 6099, "Другой");
  qztest::addHtr(att, {.owner = 10,
                       .pr = 1,
                       .nkd = 3,
                       .ns = 1,
                       .z = 0,
                       .fd = ymd(2026, 3, 1),
                       .kd = 100,
                       .kat = 3,
                       .stv = 1.0,
                       .okl = 30000,
                       .vd = 7,
                       .iff = 2,
                       .rz = 5,
                       .kp = 1099,
                       .arh = 0,
                       .vid = 1,
                       .kdht = 800,
                       .opl = 1});
  exec(att, "update OTZHTR set FD = :FD where NKD = 3 and KP = 1003", {{"FD", ymd(2026, 9, 1)}});

  IndexDocHeader doc;
  doc.und = 1;
  doc.kpd = 10;
  doc.fd = d;
  doc.nt = 7;
  doc.nn = 1;
  doc.kat = {1, 1, 1, 1};
  doc.opl = {1, 1};
  const auto row = [](int nkd, int kp, double nokl, int32_t kerr, std::array<uint8_t, 2> marks) {
    IndexListRow r;
    r.owner = 10;
    r.pr = 1;
    r.nkd = nkd;
    r.ns = 1;
    r.kp = kp;
    r.sokl = 30000;
    r.nokl = nokl;
    r.kerr = kerr;
    r.kd = 100;
    r.opl = 1;
    r.tn = kp + 5000;
    r.stv = 1;
    r.cbkor = marks;
    r.deptName = "Цех 10";
    r.positionName = "Токарь";
    r.employeeName = "Работник " + std::to_string(kp);
    return r;
  };
  const std::vector<IndexListRow> rows = {row(1, 1001, 33000, stOk, {1, 0}), row(2, 1002, 27000, stOk, {1, 0}),
                                          row(3, 1003, 33000, stOk, {1, 0}), row(4, 1004, 0, stOk, {1, 0}),
                                          row(5, 1005, 33000, stPositionGrade, {0, 0})};
  db::Transaction tx(att);
  const IndexPreview p = previewDocument(att, tx, doc, rows, ymd(2026, 6, 1), staffingGroups);
  tx.rollback();

  EXPECT_EQ(p.applied, 1);
  std::vector<std::pair<int32_t, int32_t>> left;
  for (const IndexListRow& r : p.stopped) left.push_back({r.kp, r.kerr});
  EXPECT_EQ(left, (std::vector<std::pair<int32_t, int32_t>>{
                      {1005, stPositionGrade}, {1004, stNoNewRate}, {1002, stRateCut}, {1003, stPlaceHeldByOther}}));
  ASSERT_EQ(p.groups.size(), 2u);
  EXPECT_EQ(std::make_tuple(p.groups[0].iff, p.groups[0].kat, p.groups[0].stopped), std::make_tuple(1, 2, 1));
  EXPECT_NEAR(p.groups[0].after - p.groups[0].before, 3000, 0.001);
  EXPECT_EQ(std::make_tuple(p.groups[1].iff, p.groups[1].kat, p.groups[1].stopped), std::make_tuple(2, 3, 3));
  EXPECT_NEAR(p.groups[1].after, p.groups[1].before, 0.001);

  const qz::workbook::ViewTable table = previewTable(p);
  for (const int32_t state : {stPositionGrade, stNoNewRate, stRateCut, stPlaceHeldByOther}) {
    std::string text = stateText(state);
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string heading = "Состояние " + std::to_string(state) + ": " + text;
    EXPECT_TRUE(std::any_of(table.rows.begin(), table.rows.end(), [&](const qz::workbook::ViewRow& r) {
      return r.kind == qz::workbook::ViewRow::heading && std::get<std::string>(r.cells.at(0)) == heading;
    })) << heading;
  }
}

// The list screen: "Предварительный расчёт" opens the view of the saved document (on both list
// variants), which fits a small screen and closes with Esc; unsaved edits are named in its notes.
TEST(PreviewScreen, ShowsTheSavedDocumentOnBothVariants) {
  struct Unset {
    ~Unset() { setArrangementListFactory(nullptr); }
  } unset;
  qz::arrangement::registerIndexListVariant();
  qz::messages::ScriptedScope scripted;
  qztest::TestDatabases dbs{qztest::Content::Demo};
  const struct {
    const char* variant;
    const char* screen;
    bool edited;
  } cases[] = {{"1", "fmQORLA02e", false}, {"1", "fmQORLA02e", true}, {"0", "fmQORLA02v", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + (c.edited ? " edited" : ""));
    auto& att = dbs.payroll();
    exec(att, "update or insert into CONSTH (C_KEY, C_D) values ('OTZKDRS', :V) matching (C_KEY)", {{"V", c.variant}});
    IndexDocHeader header;
    {
      db::Transaction tx(att);
      header = readHeader(att, tx, kOpenDocument).value();
      tx.commit();
    }
    qztest::TestHost host(dbs, ymd(2026, 12, 1), header.kpd);
    qztest::DialogScript script;
    int lines = 0;
    std::vector<std::string> notes;
    script.then(c.screen, [&](QDialog& d) {
      if (c.edited) d.findChild<QAbstractButton*>("cbKat1")->click();
      d.findChild<QAbstractButton*>("btPreview")->click();
      d.findChild<QAbstractButton*>("btExit")->click();
    });
    script.then("fmPreview", [&](QDialog& v) {
      qztest::expectFitsSmallScreen(v);
      auto* grid = v.findChild<QTableWidget*>("tvView");
      ASSERT_NE(grid, nullptr);
      lines = grid->rowCount();
      const auto& view = static_cast<qz::workbook::ViewDialog&>(v);
      notes = view.table().notes;
      QTest::keyClick(&v, Qt::Key_Escape);
    });
    if (c.edited) qz::messages::queueAnswer(qz::kIdYes);  // leave the edited list without saving
    RunIndexList(host.context(), header, false, true);
    EXPECT_EQ(script.pending(), "");
    EXPECT_GT(lines, 3);
    const bool named = std::any_of(notes.begin(), notes.end(),
                                   [](const std::string& n) { return n.find("незаписанные изменения") != n.npos; });
    EXPECT_EQ(named, c.edited);
  }
}

// mainqz --preview-indexation: the document's table in the terminal, the workbook with --xlsx, and
// the refusals: exit 2, one Russian message, no file.
TEST(PreviewCommandLine, PrintsWritesAndRefuses) {
  qztest::TestDatabases dbs{qztest::Content::Demo};
  const auto before = snapshot(dbs.payroll());
  dbs.detachAll();
  const qztest::MainqzCli mainqz(MAINQZ_PATH, dbs.dir());
  const auto run = [&](const QStringList& args) {
    const auto r = mainqz.run(args);
    return std::make_tuple(r.code, r.out, r.err);
  };
  qztest::TempDir out{"qz_preview_cli"};
  {
    const auto [code, printed, err] = run({"--preview-indexation", "2"});
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(printed.contains("Предварительный расчёт индексации: документ № 2")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Итого"));
  }
  const fs::path file = out.path() / "preview.xlsx";
  {
    const auto [code, printed, err] = run({"--preview-indexation", "2", "--xlsx", qpath(file)});
    ASSERT_EQ(code, 0) << err.toStdString();
    QFile book(qpath(file));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_EQ(book.read(2), QByteArray("PK"));
    // The figures are numbers in the sheet, not texts.
    QProcess unzip;
    unzip.start("unzip", {"-p", qpath(file), "xl/worksheets/sheet1.xml"});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"D\\d+\"[^>]*><v>[0-9.]+</v>")))
        << sheet.left(400).toStdString();
  }
  const struct {
    const char* name;
    QStringList args;
    const char* message;
  } refusals[] = {
      {"unknown", {"--preview-indexation", "999"}, "Документ индексации UND=999 не найден."},
      {"processed", {"--preview-indexation", "1"}, "Документ индексации UND=1 уже обработан"},
      {"not_a_number", {"--preview-indexation", "два"}, "Номер документа индексации должен быть целым числом"},
      {"existing_file", {"--preview-indexation", "2", "--xlsx", qpath(file)}, "уже есть; книга не записана."},
      {"unwritable_folder",
       {"--preview-indexation", "2", "--xlsx", qpath(out.path() / "missing" / "p.xlsx")},
       "нельзя записать файл; книга не записана."},
      {"unknown_with_xlsx",
       {"--preview-indexation", "999", "--xlsx", qpath(out.path() / "none.xlsx")},
       "Документ индексации UND=999 не найден."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(out.path())) files.push_back(e.path());
    qztest::expectRefused(mainqz.run(r.args), r.message);
    std::vector<fs::path> after;
    for (const auto& e : fs::recursive_directory_iterator(out.path())) after.push_back(e.path());
    EXPECT_EQ(after, files);
  }
  EXPECT_EQ(snapshot(dbs.payroll()), before);
}

}  // namespace
