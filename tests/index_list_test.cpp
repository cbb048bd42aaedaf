// The list screen of an indexation document and its row dialog: forming a demo department's
// document through the real screens, what "no" to forming keeps, refused removals, a save that fails
// midway, the view-only road of a processed document, and the row dialog's rules.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/connection.h"
#include "grid/string_grid.h"
#include "indexation/document_store.h"
#include "indexation/index_documents_screen.h"
#include "indexation/index_list_screen.h"
#include "indexation/index_row_dialog.h"
#include "indexation/list_forming.h"
#include "indexation/row_states.h"
#include "messages/messages.h"
#include "support/dialog_script.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::indexation;
using qz::messages::queueAnswer;
using qztest::DialogScript;

// The working date of every host in this file; the tests expect the list screen's edDt to show it
// as "01.12.2026" and a newly formed document to store it as both FD values.
const db::Date kDemoDay = db::Date::fromYmd(2026, 12, 1);

// Looks a child up by object name; when it is absent it records a non-fatal failure naming it and
// still returns null, so callers either guard the pointer (as click does) or let the test stop on
// the dereference.
template <class T = QWidget>
T* child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Clicks only a button that was found; a missing one is already reported by child, so the script
// step goes on without a crash.
void click(QWidget& w, const char* name) {
  if (auto* b = child<QAbstractButton>(w, name)) b->click();
}

// The reference form of dynamic_cast throws std::bad_cast when the dialog is not a TfmQORLA02e;
// subclasses such as LineList pass because they derive from it.
TfmQORLA02e& listOf(QDialog& d) {
  return dynamic_cast<TfmQORLA02e&>(d);
}

// Matches by substring over every logged text, so a message's opening words or a single key such
// as "OTZKDRS" is enough to find it.
bool logged(const std::string& text) {
  const auto texts = qz::messages::loggedTexts();
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Returns the first column of the first row as an integer, so it serves both count(*) queries and
// single-value selects such as FLZOTZ or KPD.
int64_t count(db::Attachment& att, const std::string& sql, const db::Statement::Params& params = {}) {
  return qztest::firstRow(att, sql, params).at(0).toInt();
}

// The demo's open document (UND 2) and its department.
class DemoIndexList : public ::testing::Test {
 protected:
  // The department is read from the demo's document UND 2 before the host is built, because the
  // host is created for that department.
  DemoIndexList() {
    dept_ =
        static_cast<int32_t>(qztest::firstRow(dbs_.payroll(), "select KPD from OTIZTRZU where UND = 2").at(0).toInt());
    host_ = std::make_unique<qztest::TestHost>(dbs_, kDemoDay, dept_);
  }

  // Reads the header in its own committed transaction; when the document is missing, the test
  // fails and gets a default-constructed header instead of an exception.
  IndexDocHeader stored(int32_t und) {
    db::Transaction tx(dbs_.payroll());
    auto header = readHeader(dbs_.payroll(), tx, und);
    tx.commit();
    EXPECT_TRUE(header.has_value());
    return header.value_or(IndexDocHeader{});
  }

  // Declared before host_, so the databases are built first and destroyed last, outliving the host
  // made on them.
  qztest::TestDatabases dbs_{qztest::Content::Demo};
  int32_t dept_ = 0;
  std::unique_ptr<qztest::TestHost> host_;
  // Kept for the whole test, so message answers come from queueAnswer and the texts reach the log
  // that logged() reads.
  qz::messages::ScriptedScope scripted_;
};

// Drives the whole road: documents screen, New, list screen, the chooser behind btTrs, forming,
// the row dialog on an error row, save, exit, and closing the documents screen; each step is keyed
// by the objectName of the dialog that comes up.
TEST_F(DemoIndexList, FormsAndSavesANewDocumentThroughTheScreens) {
  const int64_t documents = count(dbs_.payroll(), "select count(*) from OTIZTRZI");
  std::size_t listed = 0;
  int errorRows = 0;
  DialogScript script;
  // The list screen comes up three times in this script because it regains control after each
  // child dialog (fmChoice, fmQORLA02d) closes.
  script.then("fmQORLA02s", [](QDialog& d) {
    if (auto* a = child<QAction>(d, "aNew")) a->trigger();
  });
  script.then("fmQORLA02e", [&](QDialog& d) {
    EXPECT_EQ(child<QLineEdit>(d, "edDt")->text(), "01.12.2026");  // the working date
    click(d, "btTrs");
  });
  script.then("fmChoice", [](QDialog& d) {
    // Return on the chooser's list takes whatever item is current when the chooser opens.
    if (auto* list = d.findChild<QWidget*>("tvList")) QTest::keyClick(list, Qt::Key_Return);
  });
  script.then("fmQORLA02e", [&](QDialog& d) {
    queueAnswer(qz::kIdYes);  // "Формировать список автоматически ?"
    click(d, "btGenGr");
    const auto rows = listOf(d).rows();
    listed = rows.size();
    // Counts the rows whose kerr, reduced by plainState, is not stOk; the demo data is expected to
    // give at least one, which the error-row search below relies on.
    errorRows = static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const IndexListRow& r) { return plainState(r.kerr) != stOk; }));
    EXPECT_TRUE(listOf(d).changed());
    // The row dialog on the first error row of the grid.
    auto* grid = child<qz::StringGrid>(d, "SG");
    for (int row = 1; row < grid->rowCount(); ++row) {
      if (grid->cell(1, row).trimmed().toInt() == 0) continue;
      grid->setCurrentCell(0, row);
      QTest::keyClick(grid, Qt::Key_Return);
      break;
    }
  });
  script.then("fmQORLA02d", [](QDialog& d) {
    // An error row's label shows its state text, which is expected to differ from the text of a
    // good row.
    EXPECT_NE(child<QLabel>(d, "lb")->text(), "Ок");
    click(d, "btCn");
  });
  script.then("fmQORLA02e", [](QDialog& d) {
    // After the row dialog is cancelled, saving is expected to clear the changed flag before the
    // screen exits.
    click(d, "btSave");
    EXPECT_FALSE(listOf(d).changed());
    click(d, "btExit");
  });
  // Rejecting the documents screen ends RunIndexDocuments, so the script's last step must be this
  // one.
  script.then("fmQORLA02s", [](QDialog& d) { d.reject(); });
  std::vector<uint8_t> buffer(kHeaderBufferSize);
  // The buffer is sized kHeaderBufferSize and handed over raw; the documents screen reads its
  // settings through host_->block.
  RunIndexDocuments(host_->block, buffer.data(), 0);
  EXPECT_EQ(script.pending(), "");

  ASSERT_GT(listed, 0u);
  EXPECT_GT(errorRows, 0);
  // Exactly one new OTIZTRZI row; together with the UND check below, this shows the save created
  // one document and no more.
  EXPECT_EQ(count(dbs_.payroll(), "select count(*) from OTIZTRZI"), documents + 1);
  // Joins the newest OTIZTRZU header to its OTIZTRZI row; the test expects UND 3 after the demo's
  // UND 2, document number 1 and the working day in both FD columns.
  const auto settings = qztest::firstRow(dbs_.payroll(),
                                         "select u.UND, u.KPD, u.NN, u.FD, i.FD from OTIZTRZU u join OTIZTRZI i "
                                         "on i.UND = u.UND where u.UND = (select max(UND) from OTIZTRZU)");
  EXPECT_EQ(settings.at(0).toInt(), 3);
  EXPECT_EQ(settings.at(1).toInt(), dept_);
  EXPECT_EQ(settings.at(2).toInt(), 1);
  EXPECT_EQ(settings.at(3).toDate(), kDemoDay);
  EXPECT_EQ(settings.at(4).toDate(), kDemoDay);
  // Every row the screen listed after forming is expected in OTIZTRSS under the new UND, no more
  // and no fewer.
  EXPECT_EQ(count(dbs_.payroll(), "select count(*) from OTIZTRSS where UND = 3"), static_cast<int64_t>(listed));
}

TEST_F(DemoIndexList, NoToFormingKeepsTheStoredRows) {
  // The document must already have stored rows, otherwise keeping them could not be told apart
  // from forming nothing.
  const int64_t stored = count(dbs_.payroll(), "select count(*) from OTIZTRSS where UND = 2");
  ASSERT_GT(stored, 0);
  IndexDocHeader header = this->stored(2);
  DialogScript script;
  script.then("fmQORLA02e", [&](QDialog& d) {
    EXPECT_EQ(static_cast<int64_t>(listOf(d).rows().size()), stored);
    // Typing into edNt marks the screen changed, so the later btSave really writes, and the stored
    // row count then shows that No kept the rows.
    QTest::keyClicks(child<QLineEdit>(d, "edNt"), "7");  // an unsaved change
    queueAnswer(qz::kIdNo);
    click(d, "btGenGr");
    EXPECT_EQ(static_cast<int64_t>(listOf(d).rows().size()), stored);
    click(d, "btSave");
    click(d, "btExit");
  });
  // Exiting this way is expected to make RunIndexList return -1.
  EXPECT_EQ(RunIndexList(host_->context(), header, false, true), -1);
  EXPECT_EQ(script.pending(), "");
  EXPECT_EQ(count(dbs_.payroll(), "select count(*) from OTIZTRSS where UND = 2"), stored);
}

TEST_F(DemoIndexList, AProcessedDocumentOpensViewOnly) {
  DialogScript script;
  script.then("fmQORLA02s", [](QDialog& d) {
    auto* grid = child<qz::StringGrid>(d, "SG");
    for (int row = 1; row < grid->rowCount(); ++row) {
      // A processed document carries "X" in column 3 of the documents grid; the first such line is
      // opened through aKor.
      if (grid->cell(3, row).trimmed() != "X") continue;
      grid->setCurrentCell(0, row);
      if (auto* a = child<QAction>(d, "aKor")) a->trigger();
      return;
    }
    ADD_FAILURE() << "no processed document listed";
    d.reject();
  });
  script.then("fmQORLA02e", [](QDialog& d) {
    EXPECT_GT(listOf(d).rows().size(), 0u);
    // A processed document allows no forming, saving, adding or removing rows, and its date can no
    // longer be edited.
    for (const char* name : {"btGenGr", "btSave", "btNew", "btDel"})
      EXPECT_FALSE(child<QWidget>(d, name)->isEnabled()) << name;
    // Only the repeat of the transfer to the personnel database.
    EXPECT_TRUE(child<QWidget>(d, "btOk")->isEnabled());
    EXPECT_FALSE(child<QWidget>(d, "edDt")->isEnabled());
    click(d, "btExit");
  });
  script.then("fmQORLA02s", [](QDialog& d) { d.reject(); });
  // The document screen shows the view interval of the host.
  host_->block.periodFromDate = db::Date::fromYmd(2020, 1, 1).days;
  host_->block.periodToDate = db::Date::fromYmd(2030, 12, 31).days;
  std::vector<uint8_t> buffer(kHeaderBufferSize);
  RunIndexDocuments(host_->block, buffer.data(), 0);
  EXPECT_EQ(script.pending(), "");
}

TEST_F(DemoIndexList, TheArrangementVariantIsNotOpened) {
  // With OTZKDRS set to '0' and no arrangement factory registered, RunIndexList is expected to
  // show no screen, return -1 and log a message naming the key.
  qztest::exec(dbs_.payroll(), "update CONSTH set C_D = '0' where C_KEY = 'OTZKDRS'");
  IndexDocHeader header = stored(2);
  EXPECT_EQ(RunIndexList(host_->context(), header, false, true), -1);
  EXPECT_TRUE(logged("OTZKDRS"));
}

// A variant of the list as another layer builds one: lines of the arrangement, two of them differing
// only in their job title, each shown with its own label.
class LineList : public TfmQORLA02e {
 public:
  // Static so that rows the test fills in before RunIndexList reach the instance the factory
  // builds; it lives across tests, so each test clears it first.
  static inline std::vector<IndexListRow> formed;

  LineList(const qz::ScreenContext& ctx, const IndexDocHeader& header, bool viewOnly, bool existing, QWidget* parent)
      : TfmQORLA02e(ctx, header, viewOnly, existing, RowLayout::arrangement, parent) {
    // The distinct objectName lets a DialogScript step target this screen instead of fmQORLA02e.
    setObjectName("fmQORLA02v");
  }
  // Has the factory's signature, so setArrangementListFactory can take &LineList::make.
  static std::unique_ptr<TfmQORLA02e> make(const qz::ScreenContext& ctx, const IndexDocHeader& header, bool viewOnly,
                                           bool existing, QWidget* parent) {
    return std::make_unique<LineList>(ctx, header, viewOnly, existing, parent);
  }

 protected:
  // Ignores the database and returns the prepared rows, stamping each with the header's department
  // and reporting it to progress when one is set.
  FormedList formRows(db::Attachment&, db::Transaction&, const Progress& progress) override {
    FormedList out;
    for (IndexListRow r : formed) {
      r.owner = header().kpd;
      out.rows.push_back(r);
      if (progress) progress(r);
    }
    return out;
  }
  // For kd 5 the label is "<5> "; shownLines picks out grid lines by this leading '<'.
  QString positionLabel(const IndexListRow& row) const override { return QString("<%1> ").arg(row.kd); }
};

TEST_F(DemoIndexList, TheArrangementVariantOpensFromItsFactoryForNewAndStoredDocuments) {
  qztest::exec(dbs_.payroll(), "update CONSTH set C_D = '0' where C_KEY = 'OTZKDRS'");
  // Two job titles are needed, so that the rows can differ only in kd.
  const auto titles = qztest::allRows(dbs_.payroll(), "select first 2 D, N from ZPKD order by D");
  ASSERT_EQ(titles.size(), 2u);
  LineList::formed.clear();
  for (const auto& title : titles) {
    IndexListRow r;
    r.kd = static_cast<int32_t>(title.at(0).toInt());
    // Both rows get the same NKD, rates and grade; only kd and the position name differ, which is
    // what the key and label checks below test.
    r.nkd = 1;
    r.stv = 1;
    r.sokl = 20000;
    r.nokl = 21000;
    r.positionName = title.at(1).toText();
    LineList::formed.push_back(r);
  }
  // RAII registration, so the factory is reset to nullptr even when an ASSERT leaves the test
  // early.
  struct Registered {
    Registered() { setArrangementListFactory(&LineList::make); }
    ~Registered() { setArrangementListFactory(nullptr); }
  } registered;
  // The grid's position lines as shown: the label and the name.
  const auto shownLines = [](QDialog& d) {
    std::vector<QString> lines;
    auto* grid = child<qz::StringGrid>(d, "SG");
    for (int row = 1; row < grid->rowCount(); ++row) {
      const QString name = grid->cell(0, row).trimmed();
      if (name.startsWith('<')) lines.push_back(name);
    }
    return lines;
  };
  std::vector<QString> expected;
  // Each expected line is "<kd> name", for instance "<5> Токарь" for a title with D 5.
  for (const IndexListRow& r : LineList::formed)
    expected.push_back(QString("<%1> %2").arg(r.kd).arg(QString::fromStdString(r.positionName)));

  // A new, unsaved document; RunIndexList is then called with existing set to false.
  IndexDocHeader header = IndexDocHeader::newDocument(kDemoDay, dept_);
  header.nn = 1;
  DialogScript script;
  script.then("fmQORLA02v", [&](QDialog& d) {
    queueAnswer(qz::kIdYes);  // "Формировать список автоматически ?"
    click(d, "btGenGr");
    ASSERT_EQ(listOf(d).rows().size(), 2u);
    EXPECT_EQ(shownLines(d), expected);
    click(d, "btSave");
    EXPECT_FALSE(listOf(d).changed());
    click(d, "btExit");
  });
  // The test expects RunIndexList to write the new document's UND back into header, which the
  // reopening below uses.
  RunIndexList(host_->context(), header, false, false);
  EXPECT_EQ(script.pending(), "");
  ASSERT_NE(header.und, 0);
  // Both rows are stored under the department, with their own kd, NKD 1 and KP 0 (no employee).
  EXPECT_EQ(qztest::allRows(dbs_.payroll(), "select OWNER, KD, NKD, KP from OTIZTRSS where UND = :U order by KD",
                            {{"U", header.und}}),
            (std::vector<std::vector<db::Value>>{{dept_, LineList::formed[0].kd, 1, 0},
                                                 {dept_, LineList::formed[1].kd, 1, 0}}));

  // A further step is added to the same script for the second run, which opens the stored
  // document.
  script.then("fmQORLA02v", [&](QDialog& d) {
    const auto rows = listOf(d).rows();
    ASSERT_EQ(rows.size(), 2u);
    // The rows differ only in kd, so sameKey must take kd into account for them to stay two rows
    // on reading back.
    EXPECT_FALSE(rows[0].sameKey(rows[1]));
    EXPECT_EQ(shownLines(d), expected);
    click(d, "btExit");
  });
  RunIndexList(host_->context(), header, false, true);
  EXPECT_EQ(script.pending(), "");
  // With the factory registered, neither run is expected to log the OTZKDRS message.
  EXPECT_FALSE(logged("OTZKDRS"));
}

TEST_F(DemoIndexList, ProcessingAppliesTheDocumentAndSaysWhenThereIsNoPersonnelDatabase) {
  // The last argument builds a host without a personnel database, which the logged "База Кадров не
  // подключена" depends on.
  host_ = std::make_unique<qztest::TestHost>(dbs_, kDemoDay, dept_, false);
  // Baseline count of VID 5 versions dated the working day; applying the document is expected to
  // add to it.
  const int64_t versions = count(dbs_.payroll(), "select count(*) from OTZHTR where VID = 5 and FD = '2026-12-01'");
  IndexDocHeader header = stored(2);
  std::size_t marked = 0;
  DialogScript script;
  script.then("fmQORLA02e", [&](QDialog& d) {
    // Counts the rows carrying either of the two cbkor marks; the test needs at least one so that
    // applying has something to change.
    for (const IndexListRow& r : listOf(d).rows()) marked += r.cbkor[0] || r.cbkor[1] ? 1 : 0;
    queueAnswer(qz::kIdNo);  // "Запустить изменение оклада/тарифа ...": no changes nothing
    click(d, "btOk");
    // After No, the processed flag stays 0; the second btOk below, answered Yes twice, is expected
    // to set it to 1.
    EXPECT_EQ(count(dbs_.payroll(), "select FLZOTZ from OTIZTRZU where UND = 2"), 0);
    queueAnswer(qz::kIdYes);
    queueAnswer(qz::kIdYes);  // "Проверка закончена. Продолжить?"
    click(d, "btOk");
    // Once processed, the screen goes view-only at once: saving is disabled and the status line
    // reports the document as processed.
    EXPECT_FALSE(child<QWidget>(d, "btSave")->isEnabled());
    EXPECT_TRUE(child<QLabel>(d, "lbStatus")->text().startsWith("Документ обработан"));
    click(d, "btExit");
  });
  RunIndexList(host_->context(), header, false, true);
  EXPECT_EQ(script.pending(), "");
  ASSERT_GT(marked, 0u);
  EXPECT_TRUE(logged("База Кадров не подключена"));
  EXPECT_FALSE(logged("Формировать доплаты"));  // dated the actuality date itself
  EXPECT_EQ(count(dbs_.payroll(), "select FLZOTZ from OTIZTRZU where UND = 2"), 1);
  EXPECT_GT(count(dbs_.payroll(), "select count(*) from OTZHTR where VID = 5 and FD = '2026-12-01'"), versions);
  EXPECT_GT(count(dbs_.payroll(), "select count(*) from OTIZKDR where UND = 2"), 0);
}

// A stored document of one department with two positions: the first has a heading and a vacant
// place, the second only its heading.
class IndexListFixture : public ::testing::Test {
 protected:
  // Department code used for the header, the owner of every row and the host.
  static constexpr int kDept = 40;

  IndexListFixture() {
    auto& att = dbs_.payroll();
    // Levels 101 to 104, each with an OTZVDI entry; the document's rows use level 101, which is
    // also the VD of the pay grid inserted below.
    for (int k = 101; k <= 104; ++k) {
      qztest::exec(att, "insert into OTZVD (K, N) values (:K, :N)", {{"K", k}, {"N", "Уровень " + std::to_string(k)}});
      qztest::exec(att, "insert into OTZVDI (K1, K2) values (:K, 255)", {{"K", k}});
    }
    qztest::addDepartment(att, kDept, 0, "Цех");
    qztest::exec(att, "insert into ZPKD (D, N) values (5, 'Токарь')");
    qztest::exec(att, "insert into OTZITRS (NN, OPL, VD, PRI, NM, OKL01) values (1, 1, 101, 2, 'Сетка', 30000)");
    qztest::exec(att, "insert into OTIZTRZI (FD, NT, UND) values ('2026-12-01', 1, 1)");
    qztest::exec(att,
                 "insert into OTIZTRZU (UND, KPD, FD, NT, FLZOTZ, NN, KAT, OPL1, Z, RGSRT, SBF) values "
                 "(1, :KPD, '2026-12-01', 1, 0, 1, '1111', '11', '02', 0, '1111111000')",
                 {{"KPD", kDept}});
    // Each tuple is (NKD, NS, STV): (1,0,0) is position 1's heading, (1,1,1.0) its vacant place
    // and (2,0,0) position 2's heading; NN repeats NKD.
    for (const auto& [nkd, ns, stv] : {std::tuple{1, 0, 0.0}, {1, 1, 1.0}, {2, 0, 0.0}})
      qztest::exec(att,
                   "insert into OTIZTRSS (UND, OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, OPL, "
                   "RZ, KD, CBKOR, DOPZP) values (1, :O, 1, :NKD, :NS, 0, 30000, 0, :NKD, 25000, 0, 0, :STV, 101, 1, "
                   "1, 5, '10', 0)",
                   {{"O", kDept}, {"NKD", nkd}, {"NS", ns}, {"STV", stv}});
    // The host is created only after the data exists, and the header is read back so that header_
    // matches the stored document.
    host_ = std::make_unique<qztest::TestHost>(dbs_, kDemoDay, kDept);
    db::Transaction tx(att);
    // value() throws when UND 1 cannot be read, which ends the fixture's construction and fails
    // the test.
    header_ = readHeader(att, tx, 1).value();
    tx.commit();
  }

  // Makes the grid line of the row with that NKD and NS current; false when it is not shown.
  static bool select(QDialog& d, int nkd, int ns) {
    auto* grid = child<qz::StringGrid>(d, "SG");
    // Staffing order: the department heading, then NKD 1 NS 0, NKD 1 NS 1, NKD 2 NS 0.
    const int line = nkd == 1 ? 2 + ns : 4;
    // A grid with fewer lines means the row is not shown; the caller ASSERTs on the result.
    if (line >= grid->rowCount()) return false;
    grid->setCurrentCell(0, line);
    return true;
  }

  qztest::TestDatabases dbs_{qztest::Content::Schema};
  std::unique_ptr<qztest::TestHost> host_;
  IndexDocHeader header_;
  qz::messages::ScriptedScope scripted_;
};

// Position 1's heading has its vacancy under it and is refused; position 2's heading is removed.
// Leaving without saving keeps all three stored rows.
TEST_F(IndexListFixture, RemovingAHeadingWithRowsUnderItIsRefused) {
  DialogScript script;
  script.then("fmQORLA02e", [&](QDialog& d) {
    // The fixture's three rows must all be read, otherwise select's fixed line numbers would point
    // at the wrong rows.
    ASSERT_EQ(listOf(d).rows().size(), 3u);
    ASSERT_TRUE(select(d, 1, 0));
    queueAnswer(qz::kIdYes);
    click(d, "btDel");
    EXPECT_TRUE(logged("Заголовок не пустой. Удаление отменено"));
    EXPECT_EQ(listOf(d).rows().size(), 3u);
    ASSERT_TRUE(select(d, 2, 0));
    queueAnswer(qz::kIdYes);
    click(d, "btDel");
    EXPECT_EQ(listOf(d).rows().size(), 2u);
    queueAnswer(qz::kIdYes);  // "Изменения не сохранены. Выйти без сохранения?"
    click(d, "btExit");
  });
  RunIndexList(host_->context(), header_, false, true);
  EXPECT_EQ(script.pending(), "");
  EXPECT_EQ(count(dbs_.payroll(), "select count(*) from OTIZTRSS where UND = 1"), 3);
}

// A vacancy goes no more than its heading while the position has other rows.
TEST_F(IndexListFixture, RemovingAVacancyOfAPositionWithOtherRowsIsRefused) {
  DialogScript script;
  script.then("fmQORLA02e", [&](QDialog& d) {
    ASSERT_TRUE(select(d, 1, 1));
    queueAnswer(qz::kIdYes);
    click(d, "btDel");
    EXPECT_TRUE(logged("Заголовок не пустой. Удаление отменено"));
    EXPECT_EQ(listOf(d).rows().size(), 3u);
    // A refused removal is expected to leave the screen unchanged as well, so btExit closes it
    // without asking.
    EXPECT_FALSE(listOf(d).changed());
    click(d, "btExit");
  });
  RunIndexList(host_->context(), header_, false, true);
  EXPECT_EQ(script.pending(), "");
}

TEST_F(IndexListFixture, ASaveThatFailsMidwayLeavesTheStoredDocumentAndKeepsTheList) {
  // The second row written fails, after the settings and the first row.
  qztest::exec(dbs_.payroll(), "create exception E_FAIL 'Сбой записи'");
  qztest::exec(dbs_.payroll(),
               "create trigger T_FAIL for OTIZTRSS before insert as begin if (new.NKD = 2) then exception E_FAIL; end");
  // Snapshots of rows and settings; after the failed save both tables are expected to be equal to
  // them, so nothing the save wrote is kept.
  const auto before = qztest::allRows(dbs_.payroll(), "select * from OTIZTRSS order by NKD, NS");
  const auto settings = qztest::allRows(dbs_.payroll(), "select * from OTIZTRZU");
  DialogScript script;
  script.then("fmQORLA02e", [&](QDialog& d) {
    ASSERT_TRUE(select(d, 1, 1));
    // Return on the vacancy's line opens the row dialog for it.
    QTest::keyClick(child<qz::StringGrid>(d, "SG"), Qt::Key_Return);
  });
  script.then("fmQORLA02d", [](QDialog& d) {
    auto* rate = child<QLineEdit>(d, "edNOkl");
    rate->setText("31500");
    click(d, "btOk");
  });
  script.then("fmQORLA02e", [&](QDialog& d) {
    QTest::keyClicks(child<QLineEdit>(d, "edNt"), "5");
    click(d, "btSave");
    EXPECT_TRUE(logged("Ошибка сохранения данных OTIZTRSS."));
    // After the failure, the screen is expected to stay changed and keep the edited rate 31500 in
    // its rows, so the clerk loses no work.
    EXPECT_TRUE(listOf(d).changed());
    const auto rows = listOf(d).rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const IndexListRow& r) { return r.nokl == 31500; }));
    queueAnswer(qz::kIdYes);  // leave without saving
    click(d, "btExit");
  });
  RunIndexList(host_->context(), header_, false, true);
  EXPECT_EQ(script.pending(), "");
  EXPECT_EQ(qztest::allRows(dbs_.payroll(), "select * from OTIZTRSS order by NKD, NS"), before);
  EXPECT_EQ(qztest::allRows(dbs_.payroll(), "select * from OTIZTRZU"), settings);
}

// Another user saves the document (a rate changed, a row removed) after the screen read it: the
// screen's save and its "Обработать" are refused and leave his document as he stored it.
TEST_F(IndexListFixture, ASaveOrApplyOverAnotherUsersLaterSaveIsRefused) {
  // A second connection to the same payroll database acts as the other user.
  qz::Connection other{db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll))};
  // Reads the header and rows in its own transaction, changes the first row's rate, drops the last
  // row and saves through saveDocument, all after the screen has read the document.
  const auto othersSave = [&](double rate) {
    IndexDocHeader h;
    std::vector<IndexListRow> rows;
    {
      db::Transaction tx(other.attachment());
      h = readHeader(other.attachment(), tx, 1).value();
      rows = readDocumentRows(other.attachment(), tx, 1);
      tx.commit();
    }
    rows.at(0).nokl = rate;
    rows.pop_back();
    saveDocument(other, h, rows);
  };
  const char* const kChanged =
      "Документ изменил другой пользователь после того, как он был открыт. Изменения не записаны: откройте документ "
      "заново.";
  const struct {
    const char* what;
    std::function<void(QDialog&)> act;
  } cases[] = {
      {"save",
       [](QDialog& d) {
         QTest::keyClicks(child<QLineEdit>(d, "edNt"), "5");
         click(d, "btSave");
         EXPECT_TRUE(listOf(d).changed());
       }},
      {"apply",
       [](QDialog& d) {
         queueAnswer(qz::kIdYes);  // "Запустить изменение оклада/тарифа у сотрудников?"
         queueAnswer(qz::kIdYes);  // "Проверка закончена. Продолжить?"
         click(d, "btOk");
       }},
  };
  // Incremented before each case's save, giving 40001 for "save" and 40002 for "apply", so the
  // NOKL count below finds only that case's rate.
  double rate = 40000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qz::messages::clearLog();
    std::vector<std::vector<db::Value>> theirs;
    DialogScript script;
    script.then("fmQORLA02e", [&](QDialog& d) {
      // The other save happens inside the step, after the screen has read its copy and before the
      // case acts.
      othersSave(++rate);
      theirs = qztest::allRows(dbs_.payroll(), "select * from OTIZTRSS order by NKD, NS");
      c.act(d);
      EXPECT_TRUE(logged(kChanged));
      queueAnswer(qz::kIdYes);  // leave without saving
      click(d, "btExit");
    });
    RunIndexList(host_->context(), header_, false, true);
    EXPECT_EQ(script.pending(), "");
    // OTIZTRSS is expected to hold exactly what the other user saved, with one row at this case's
    // rate.
    EXPECT_EQ(qztest::allRows(dbs_.payroll(), "select * from OTIZTRSS order by NKD, NS"), theirs);
    EXPECT_EQ(count(dbs_.payroll(), "select count(*) from OTIZTRSS where UND = 1 and NOKL = :R", {{"R", rate}}), 1);
    // Stored FLZOTZ is 0 and NT is 1, so a sum of 1 shows that the apply set no processed flag and
    // the save wrote no new number.
    EXPECT_EQ(count(dbs_.payroll(), "select FLZOTZ + NT from OTIZTRZU where UND = 1"), 1);
    db::Transaction tx(dbs_.payroll());
    // Re-read so that the next case opens the screen on what the other user stored, not on the
    // fixture's original header.
    header_ = readHeader(dbs_.payroll(), tx, 1).value();
    tx.commit();
  }
}

// A document stored with the empty date mark (01.01.1900) as its indexation date is not saved.
TEST_F(IndexListFixture, TheEmptyDateMarkIsNoIndexationDate) {
  // 01.01.1900 stands for an empty date in the stored data; the header checks are expected to
  // treat it as no indexation date.
  qztest::exec(dbs_.payroll(), "update OTIZTRZU set FD = '1900-01-01' where UND = 1");
  const auto settings = qztest::allRows(dbs_.payroll(), "select * from OTIZTRZU");
  {
    db::Transaction tx(dbs_.payroll());
    header_ = readHeader(dbs_.payroll(), tx, 1).value();
    tx.commit();
  }
  // headerChecks returns the refusals for a header at a working date; here exactly one is
  // expected.
  EXPECT_EQ(headerChecks(header_, kDemoDay), std::vector<std::string>{"Не задана дата индексации"});
  DialogScript script;
  script.then("fmQORLA02e", [&](QDialog& d) {
    QTest::keyClicks(child<QLineEdit>(d, "edNt"), "5");
    click(d, "btSave");
    EXPECT_TRUE(logged("Не задана дата индексации"));
    queueAnswer(qz::kIdYes);  // leave without saving
    click(d, "btExit");
  });
  RunIndexList(host_->context(), header_, false, true);
  EXPECT_EQ(script.pending(), "");
  EXPECT_EQ(qztest::allRows(dbs_.payroll(), "select * from OTIZTRZU"), settings);
}

// The screen on the fixture's document, shown.
class ShownIndexList : public IndexListFixture {
 protected:
  // The screen on the document as stored now.
  std::unique_ptr<TfmQORLA02e> open() {
    {
      db::Transaction tx(dbs_.payroll());
      header_ = readHeader(dbs_.payroll(), tx, 1).value();
      tx.commit();
    }
    // Built with its defaults for the row layout and the parent, and shown, so that focus and
    // geometry can be tested.
    auto screen = std::make_unique<TfmQORLA02e>(host_->context(), header_, false, true);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    return screen;
  }
  // Types over the whole text of the field, as the clerk does.
  static void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }
  // Columns 0 to 3 are FD, FDU, NT and Z, which Case::column indexes.
  std::vector<db::Value> settings() {
    return qztest::firstRow(dbs_.payroll(), "select FD, FDU, NT, Z from OTIZTRZU where UND = 1");
  }
};

// What the header's fields hold is saved only when it reads whole; a refusal names the field, shows
// a moved day, puts the focus on the field and saves nothing.
TEST_F(ShownIndexList, HeaderFieldsAreSavedOnlyWhenTheyReadWhole) {
  struct Case {
    const char* field;
    const char* text;
    const char* named;  // the message names this; nullptr: saved without a message
    const char* shown;  // the field's text afterwards
    int column;         // of settings(), when saved
    db::Value value;
  };
  // Impossible days such as 31.02.2026 are refused, and the field then shows the moved day
  // 28.02.2026; text that reads as no date, such as 32.13.2026, stays as typed. Z is stored as
  // '02', and typing 3 into edZOkl is expected to save "32".
  const Case cases[] = {
      {"edDt", "31.02.2026", "Дата индексации", "28.02.2026", 0, {}},
      {"edDt", "29.02.2027", "Дата индексации", "28.02.2027", 0, {}},
      {"edDt", "32.13.2026", "Дата индексации", "32.13.2026", 0, {}},
      {"edDt", "", "Не задана дата индексации", "", 0, {}},
      {"edDt", "01.11.2026", nullptr, "01.11.2026", 0, db::Date::fromYmd(2026, 11, 1)},
      {"edDtu", "abc", "Изменять уволенным после", "abc", 0, {}},
      {"edDtu", "30.02.2026", "Изменять уволенным после", "28.02.2026", 0, {}},
      {"edDtu", "31.10.2026", nullptr, "31.10.2026", 1, db::Date::fromYmd(2026, 10, 31)},
      {"edDtu", "", nullptr, "", 1, db::Value()},
      {"edNt", "12 5", "Номер документа", "12 5", 0, {}},
      {"edNt", "70000", "Номер документа", "70000", 0, {}},
      {"edNt", "125", nullptr, "125", 2, 125},
      {"edZOkl", "x", "Округлять знаков: оклад", "x", 0, {}},
      {"edZOkl", "3", nullptr, "3", 3, "32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
    // A boundary before the case's own, so that emptying it is a change.
    qztest::exec(dbs_.payroll(), "update OTIZTRZU set FDU = '2026-09-30' where UND = 1");
    const auto before = settings();
    // open() re-reads the header, so each case starts from what the database holds after the
    // previous case.
    auto screen = open();
    auto* field = child<QLineEdit>(*screen, c.field);
    retype(field, c.text);
    qz::messages::clearLog();
    click(*screen, "btSave");
    const auto texts = qz::messages::loggedTexts();
    EXPECT_EQ(field->text(), c.shown);
    if (c.named == nullptr) {
      EXPECT_TRUE(texts.empty()) << texts.front();
      EXPECT_EQ(settings().at(c.column), c.value);
      EXPECT_FALSE(screen->changed());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(c.named), std::string::npos) << texts[0];
    // Only an empty date may say "Не задана"; any other refusal must name its field and nothing
    // else.
    if (std::string(c.named) != "Не задана дата индексации") {
      EXPECT_EQ(texts[0].find("Не задана"), std::string::npos) << texts[0];
    }
    // A refusal leaves the focus in the refused field and saves none of the four settings.
    EXPECT_EQ(screen->focusWidget(), field);
    EXPECT_EQ(settings(), before);
    queueAnswer(qz::kIdYes);  // leave without saving
    // The screen is still changed, so closing it asks, and the queued Yes drops the edit.
    screen->close();
  }
}

// The department of the document is chosen on the field's keys or its button, and only a
// department is taken: the organisation tree also lists employees.
TEST_F(ShownIndexList, TheDepartmentChooserOpensOnItsKeysAndTakesOnlyADepartment) {
  // Department 41 sits under 40 and holds employee 901, so the chooser's tree shows both a
  // department and a person.
  qztest::addDepartment(dbs_.payroll(), 41, kDept, "Участок");
  qztest::addEmployee(dbs_.payroll(), 901, 41, 77, "Иванов И.И.");
  // Builds a script step that finds the single item matching name exactly in column 1, searching
  // recursively, makes it current and takes it with Return.
  const auto pick = [](const char* name) {
    return [name](QDialog& d) {
      auto* list = child<QTreeWidget>(d, "tvList");
      const auto items = list->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 1);
      ASSERT_EQ(items.size(), 1) << name;
      list->setCurrentItem(items[0]);
      QTest::keyClick(list, Qt::Key_Return);
    };
  };
  auto screen = open();
  auto* field = child<QLineEdit>(*screen, "edKpd");
  // F3, Space and a double click on edKpd are each expected to open the same chooser.
  const std::function<void()> ways[] = {
      [&] { QTest::keyClick(field, Qt::Key_F3); },
      [&] { QTest::keyClick(field, Qt::Key_Space); },
      [&] { QTest::mouseDClick(field, Qt::LeftButton); },
  };
  for (const auto& way : ways) {
    DialogScript script;
    script.then("fmChoice", pick("Иванов И.И."));
    qz::messages::clearLog();
    field->setFocus();
    way();
    EXPECT_EQ(script.pending(), "");
    // Taking the employee logs one "Выберите подразделение" message and leaves the field at "Цех"
    // with no change.
    EXPECT_EQ(qz::messages::loggedTexts().size(), 1u);
    EXPECT_TRUE(logged("Выберите подразделение"));
    EXPECT_EQ(field->text(), "Цех");
    EXPECT_FALSE(screen->changed());
  }
  DialogScript script;
  script.then("fmChoice", pick("Участок"));
  // The button opens the same chooser; taking the department fills the field, and the save stores
  // KPD 41.
  click(*screen, "btKpd");
  EXPECT_EQ(script.pending(), "");
  EXPECT_EQ(field->text(), "Участок");
  click(*screen, "btSave");
  EXPECT_EQ(count(dbs_.payroll(), "select KPD from OTIZTRZU where UND = 1"), 41);
}

// Unsaved edits are dropped only on "Да"; "Нет", the default and Esc's answer, keeps the screen.
TEST_F(ShownIndexList, LeavingWithUnsavedEditsAsksAndStaysOnNo) {
  const auto before = settings();
  auto screen = open();
  retype(child<QLineEdit>(*screen, "edNt"), "9");
  qz::messages::clearLog();
  // Esc asks once, with No as the default button; no answer is queued, and the screen stays open.
  QTest::keyClick(screen.get(), Qt::Key_Escape);
  ASSERT_EQ(qz::messages::log().size(), 1u);
  EXPECT_EQ(qz::messages::log()[0].text, "Изменения не сохранены. Выйти без сохранения?");
  EXPECT_EQ(qz::messages::log()[0].defaultButton, qz::kIdNo);
  EXPECT_TRUE(screen->isVisible());
  queueAnswer(qz::kIdNo);
  click(*screen, "btExit");
  EXPECT_TRUE(screen->isVisible());
  EXPECT_TRUE(screen->changed());
  queueAnswer(qz::kIdYes);
  click(*screen, "btExit");
  EXPECT_FALSE(screen->isVisible());
  EXPECT_EQ(settings(), before);
}

// The screen opens in its list, fits a small screen with the whole name column, and offers only
// what it does.
TEST_F(ShownIndexList, OpensInTheListAndFitsASmallScreenWithTheWholeName) {
  auto screen = open();
  qztest::expectFitsSmallScreen(*screen);
  // The screen is expected to open with focus on the grid.
  EXPECT_EQ(screen->focusWidget(), child<QWidget>(*screen, "SG"));

  screen->resize(qztest::kSmallScreenWidth, qztest::kSmallScreenHeight);
  QApplication::processEvents();
  auto* grid = child<qz::StringGrid>(*screen, "SG");
  // A name of 40 wide letters under a position heading three levels down.
  const QString longest = QString(8, ' ') + "[ЗАГОЛОВОК] " + QString(40, QChar(0x0428));
  EXPECT_GE(grid->colWidth(0), grid->fontMetrics().horizontalAdvance(longest));
  int columns = 0;
  for (int c = 0; c < grid->colCount(); ++c) columns += grid->colWidth(c);
  // The column widths summed must fit the viewport, so no column is hidden behind horizontal
  // scrolling.
  EXPECT_LE(columns, grid->viewport()->width()) << "the columns are all in view";
  // A long status line (a row's names and state) wraps; it does not widen the screen.
  child<QLabel>(*screen, "lbStatus")
      ->setText(QString(30, ' ').prepend("Иванов Иван Иванович — Ошибка в ШтР.").repeated(4));
  qztest::expectFitsSmallScreen(*screen);

  QStringList offered;
  // Collects the named, visible, non-separator actions of each visible top menu; both lists are
  // sorted, so menu order does not matter.
  for (QAction* top : screen->menuBar()->actions()) {
    if (!top->isVisible() || !top->menu()) continue;
    for (QAction* a : top->menu()->actions())
      if (a->isVisible() && !a->isSeparator() && !a->objectName().isEmpty()) offered << a->objectName();
  }
  offered.sort();
  QStringList expected{"aNew",    "aKor", "aDel",  "aSave",     "aOk",   "aScale",  "aExit",
                       "aPrnStr", "aUp",  "aPgUp", "aCtrlPgUp", "aDown", "aPgDown", "aCtrlPgDown"};
  expected.sort();
  EXPECT_EQ(offered, expected);
}

// The row dialog on its own.
struct DialogCase {
  // Case name, the row's kerr, whether it is an employee row, and the expected enabled state of
  // btOk, cbHtr and cbZp.
  const char* name;
  int32_t kerr;
  bool employee;
  bool canConfirm;
  bool staffingMark;
  bool payrollMark;
};

class RowDialog : public ::testing::TestWithParam<DialogCase> {
 protected:
  qz::messages::ScriptedScope scripted_;
};

TEST_P(RowDialog, EnablesWhatTheStateAllows) {
  const DialogCase& c = GetParam();
  IndexListRow row;
  // Chained assignment sets owner, pr, nkd and ns all to 1.
  row.owner = row.pr = row.nkd = row.ns = 1;
  // KP 7 makes an employee row and 0 a position row, which decides whether cbZp can be enabled.
  row.kp = c.employee ? 7 : 0;
  row.nokl = 100;
  row.kerr = c.kerr;
  row.rz = 3;
  // The second argument is false, so the dialog is editable, unlike the view-only call made with
  // true.
  TfmQORLA02d dialog(row, false, 0);
  EXPECT_EQ(child<QWidget>(dialog, "btOk")->isEnabled(), c.canConfirm);
  EXPECT_EQ(child<QWidget>(dialog, "cbHtr")->isEnabled(), c.staffingMark);
  EXPECT_EQ(child<QWidget>(dialog, "cbZp")->isEnabled(), c.payrollMark);
  // The label is expected to be exactly stateText of the row's code.
  EXPECT_EQ(child<QLabel>(dialog, "lb")->text().toStdString(), stateText(c.kerr));
}

// The name field becomes the test's parameter name through the generator lambda.
INSTANTIATE_TEST_SUITE_P(States, RowDialog,
                         ::testing::Values(DialogCase{"good_position", 0, false, true, true, false},
                                           DialogCase{"good_employee", 0, true, true, true, true},
                                           DialogCase{"transfer_order", 17, true, false, true, false},
                                           DialogCase{"dismissed", 220, true, true, false, true},
                                           DialogCase{"from_payroll", 20, true, true, false, true},
                                           DialogCase{"unknown", 55, true, false, false, true},
                                           // a pay cut is the clerk's to confirm, on both marks
                                           DialogCase{"rate_cut", 23, true, true, true, true},
                                           DialogCase{"rate_cut_position", 23, false, true, true, false},
                                           // someone else's place: the staffing table is not his
                                           DialogCase{"place_held", 24, true, true, false, true},
                                           DialogCase{"no_version", 25, false, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Code 21 is read by the arrangement's dialog only, and confirmed like the others there.
TEST(RowDialog21, TheArrangementsDialogReadsTheMovementAfterTheDate) {
  qz::messages::ScriptedScope scripted;
  IndexListRow row;
  row.nkd = 1;
  row.kp = 7;
  row.nokl = 100;
  row.rz = 3;
  // Code 21 is not read by the plain row dialog: it shows "Не определено" and cannot be confirmed
  // there.
  row.kerr = stMovedAfter;
  TfmQORLA02d first(row, false, 0);
  EXPECT_EQ(first.objectName(), "fmQORLA02d");
  EXPECT_EQ(child<QLabel>(first, "lb")->text(), "Не определено");
  EXPECT_FALSE(child<QWidget>(first, "btOk")->isEnabled());

  TfmQORLA02n dialog(row, false, 0);
  EXPECT_EQ(dialog.objectName(), "fmQORLA02n");
  EXPECT_EQ(child<QLabel>(dialog, "lb")->text(), "Ошибка в ШтР.\n Имеет пиказ движения после даты внесения изменений");
  // Confirming with rate 120 is expected to store 120 and move the code from 21 to 121.
  child<QLineEdit>(dialog, "edNOkl")->setText("120");
  click(dialog, "btOk");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.row().kerr, 121);
  EXPECT_EQ(dialog.row().nokl, 120);

  // Corrected, it still reads as 21.
  row.kerr = 121;
  // Opened with view-only true, the corrected row shows the same label, and confirming stays
  // disabled.
  TfmQORLA02n corrected(row, true, 0);
  EXPECT_EQ(child<QLabel>(corrected, "lb")->text(), child<QLabel>(dialog, "lb")->text());
  EXPECT_FALSE(child<QWidget>(corrected, "btOk")->isEnabled());  // view only
}

TEST(RowDialogConfirm, MarksTheRowCorrectedOnceAndRefusesWhatDoesNotRead) {
  qz::messages::ScriptedScope scripted;
  struct Case {
    int32_t kerr;
    const char* rate;
    const char* grade;
    bool accepted;
    int32_t kerrAfter;
  };
  // Confirming moves an unconfirmed code up by 100 (0 becomes 100, 23 becomes 123); 115 and 220
  // stay as they are. A rate with a decimal comma reads; spaces, letters, zero, negatives and 11
  // digits do not. Grades 21, x, -1 and 2.5 are refused.
  const Case cases[] = {
      {0, "31500,50", "4", true, 100},   {115, "2000", "4", true, 115}, {0, "0", "4", false, 0},
      {0, "-5", "4", false, 0},          {0, "abc", "4", false, 0},     {0, "31 500,50", "4", false, 0},
      {0, "12345678901", "4", false, 0}, {0, "2000", "21", false, 0},   {0, "2000", "x", false, 0},
      {0, "2000", "-1", false, 0},       {0, "2000", "2.5", false, 0},  {220, "2000", "0", true, 220},
      {23, "54900", "4", true, 123}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " / " + c.grade);
    IndexListRow row;
    row.nkd = 1;
    row.kp = 7;
    row.nokl = 100;
    row.kerr = c.kerr;
    row.rz = 3;
    // Code 220 has its first mark cleared, and with that its grade "0" is accepted; the next test
    // shows grade 0 refused when both marks are set.
    row.cbkor = {c.kerr == 220 ? uint8_t{0} : uint8_t{1}, 1};
    TfmQORLA02d dialog(row, false, 0);
    child<QLineEdit>(dialog, "edNOkl")->setText(c.rate);
    child<QLineEdit>(dialog, "edNRz")->setText(c.grade);
    qz::messages::clearLog();
    click(dialog, "btOk");
    // Acceptance and the absence of any logged message must go together.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(qz::messages::loggedTexts().empty(), c.accepted);
    EXPECT_EQ(dialog.row().kerr, c.kerrAfter);
    EXPECT_EQ(dialog.row().cbkor, row.cbkor);  // the marks as the clerk leaves them
    // A refused confirmation leaves the row's rate at 100.
    if (!c.accepted) { EXPECT_EQ(dialog.row().nokl, 100); }
  }
}

// A refusal names the field and leaves the focus in it; the dialog opens in its first field and
// fits a small screen.
TEST(RowDialogConfirm, ARefusalNamesTheFieldAndFocusesIt) {
  qz::messages::ScriptedScope scripted;
  const struct {
    const char* rate;
    const char* grade;
    const char* field;
    const char* named;
  } cases[] = {{"25000р", "4", "edNOkl", "Новый оклад (тариф)"},
               {"0", "4", "edNOkl", "Новый оклад (тариф)"},
               {"2000", "4 0", "edNRz", "Разряд"},
               {"2000", "0", "edNRz", "Разряд"}};  // the staffing table needs a grade
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " / " + c.grade);
    IndexListRow row;
    row.nkd = 1;
    row.kp = 7;
    row.nokl = 100;
    row.rz = 3;
    row.cbkor = {1, 1};
    TfmQORLA02d dialog(row, false, 0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    qztest::expectFitsSmallScreen(dialog);
    // The dialog is expected to open with focus in edNOkl.
    EXPECT_EQ(dialog.focusWidget(), child<QWidget>(dialog, "edNOkl"));
    child<QLineEdit>(dialog, "edNOkl")->setText(c.rate);
    child<QLineEdit>(dialog, "edNRz")->setText(c.grade);
    qz::messages::clearLog();
    click(dialog, "btOk");
    const auto texts = qz::messages::loggedTexts();
    ASSERT_EQ(texts.size(), 1u);
    // The message ends with a newline and the field's label in parentheses, for instance
    // "\n(Разряд)".
    const std::string naming = std::string("\n(") + c.named + ")";
    EXPECT_TRUE(texts[0].ends_with(naming)) << texts[0];
    EXPECT_EQ(dialog.focusWidget(), child<QWidget>(dialog, c.field));
    EXPECT_TRUE(dialog.isVisible());
  }
}

// Enter walks from the rate to the grade and saves nothing; Esc drops a typed rate only after "Да".
TEST(RowDialogKeys, EnterWalksOnAndEscAsksBeforeDroppingATypedRate) {
  qz::messages::ScriptedScope scripted;
  IndexListRow row;
  row.nkd = 1;
  row.kp = 7;
  row.nokl = 100;
  row.rz = 3;
  TfmQORLA02d dialog(row, false, 0);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* rate = child<QLineEdit>(dialog, "edNOkl");
  rate->setFocus();
  rate->selectAll();
  // Typing over the selection replaces the rate with 777, which makes leaving a change that must
  // be asked about.
  QTest::keyClicks(rate, "777");
  // Return only moves on to edNRz; the dialog stays open and confirms nothing.
  QTest::keyClick(rate, Qt::Key_Return);
  EXPECT_EQ(dialog.focusWidget(), child<QWidget>(dialog, "edNRz"));
  EXPECT_TRUE(dialog.isVisible());
  // With no answer queued, the question is answered with No and the dialog stays.
  QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible()) << "no answer: Нет stays";
  qz::messages::queueAnswer(qz::kIdYes);
  QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  // Both presses of Esc asked the same leave question, once each.
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>(2, qz::ZoomForm::kLeaveQuestion));
  // Leaving drops the typed 777, and the row keeps its rate of 100.
  EXPECT_EQ(dialog.row().nokl, 100);
}

}  // namespace
