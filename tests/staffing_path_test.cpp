// The whole road of a clerk's change: the host's command word opens the staffing table of a demo
// department, "Добавить" opens the correction form, an allowance is chosen through the sibling
// module, "ЗАПИСАТЬ" writes it all, and the list shows the new position.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "grid/string_grid.h"
#include "host/host_session.h"
#include "messages/messages.h"
#include "support/dialog_script.h"
#include "support/test_databases.h"

namespace {

using qztest::DialogScript;

// Looks up a named widget inside a dialog. A missing widget is recorded as a test failure that
// names both the widget and the dialog, and null is returned.
template <class T = QWidget>
T* child(QDialog& d, const char* name) {
  T* w = d.findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name << " in " << d.objectName().toStdString();
  return w;
}

void post(QAbstractButton* b) {
  // Queues the click instead of making it directly. The click may open a modal dialog, and that
  // dialog's event loop must not start inside the script callback. The queued call runs after the
  // callback returns.
  QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
}

void postKey(QWidget* w, Qt::Key key) {
  // Queues the key press for the same reason as post: F3 or Return may open or close a modal
  // dialog.
  QMetaObject::invokeMethod(
      w, [w, key] { QTest::keyClick(w, key); }, Qt::QueuedConnection);
}

class StaffingPath : public ::testing::Test {
 protected:
  qz::hostapp::HostConfig config() const {
    qz::hostapp::HostConfig c;
    c.payrollLocation = dbs_.path(schema::DatabaseKind::Payroll);
    c.systemLocation = dbs_.path(schema::DatabaseKind::System);
    c.personnelLocation = dbs_.path(schema::DatabaseKind::Personnel);
    c.userName = qztest::defaultDemoOptions().userName;
    // QORLA_MODULE_DIR is a string-literal macro, so it joins "/" at compile time. The trailing
    // slash lets modulePath append the file name directly.
    c.moduleDir = QORLA_MODULE_DIR "/";
    c.modulePath = c.moduleDir + "libqorla.so";
    return c;
  }
  // Returns the first column of the single result row as an integer. Each call opens its own
  // transaction on the payroll database, so it sees the rows the session has committed.
  int64_t count(const std::string& sql, const db::Statement::Params& params = {}) {
    db::Transaction tx(dbs_.payroll());
    return dbs_.payroll().prepare(sql).setAll(params).fetchOne(tx)->at(0).toInt();
  }

  // gtest builds a fresh fixture for each test, so every test starts from freshly created demo
  // databases.
  qztest::TestDatabases dbs_{qztest::Content::Demo};
  // Held for the whole test so that loggedTexts can be checked after the command finishes.
  qz::messages::ScriptedScope scripted_;
};

TEST_F(StaffingPath, AddingAPositionFromTheHostWritesRowUnitLinksAndAllowance) {
  qz::hostapp::HostSession session(config());
  const int32_t dept = session.block().deptCode;
  ASSERT_NE(dept, 0);
  const db::Statement::Params owner{{"O", dept}};
  // The baseline is taken before the run, so the later check can demand exactly one more current
  // row.
  const int64_t rowsBefore = count("select count(*) from OTZHTR where OWNER = :O and PR = 1", owner);
  ASSERT_GT(rowsBefore, 0) << "the demo user's department has positions";
  // The new position is expected to take the next number. For example, if the largest NKD is 12,
  // the new one is 13.
  const int64_t maxNkd = count("select max(NKD) from OTZHTR where OWNER = :O and PR = 1", owner);
  // Unit numbers are drawn across the whole OTZHTRUN table, not per department, so the maximum is
  // taken over all owners.
  const int64_t maxUnit = count("select max(KDHT) from OTZHTRUN");

  // Steps are matched in order against the object name of each dialog as it opens. Korhtr, Korndht
  // and Kdrhtr each appear twice because the flow comes back to them.
  DialogScript script;
  script.then("Kdrhtr", [](QDialog& d) { post(child<QAbstractButton>(d, "btAdd")); });
  // The correction form gets rate 2 and order number "77-к". btNadNew then opens the allowance
  // dialog.
  script.then("Korhtr", [](QDialog& d) {
    auto* stv = child<QLineEdit>(d, "edStv");
    stv->setText("2");
    child<QLineEdit>(d, "edNp")->setText("77-к");
    post(child<QAbstractButton>(d, "btNadNew"));
  });
  // F3 on the allowance field opens the choice list, fmChoice. Return on the list takes its
  // current row.
  script.then("Korndht", [](QDialog& d) { postKey(child(d, "edNad"), Qt::Key_F3); });
  script.then("fmChoice", [](QDialog& d) { postKey(child(d, "tvList"), Qt::Key_Return); });
  // The second Korndht step comes after the choice. It sets the allowance value to 15 and saves.
  script.then("Korndht", [](QDialog& d) {
    child<QAbstractButton>(d, "rbPrc")->click();
    child<QLineEdit>(d, "edValue")->setText("15");
    post(child<QAbstractButton>(d, "btSave"));
  });
  script.then("Korhtr", [](QDialog& d) { post(child<QAbstractButton>(d, "btSave")); });
  QString selectedNkd;
  // Back in the list, column 1 of the current grid row is read as the position number of the row
  // the list stands on.
  script.then("Kdrhtr", [&selectedNkd](QDialog& d) {
    auto* grid = child<qz::StringGrid>(d, "SG");
    selectedNkd = grid->cell(1, grid->row()).trimmed();
    post(child<QAbstractButton>(d, "btExit"));
  });

  // runCommand drives the whole chain of modal dialogs before it returns. Each step of the script
  // runs as its dialog opens.
  EXPECT_EQ(session.runCommand("QORLA011"), 0);
  // An empty string from pending means every scripted step was consumed.
  EXPECT_EQ(script.pending(), "") << "the script still waits for a dialog";
  // Any message raised during the run fails the test, and the first one is printed.
  EXPECT_TRUE(qz::messages::loggedTexts().empty())
      << (qz::messages::loggedTexts().empty() ? "" : qz::messages::loggedTexts().front());

  // One new position header with the next number, its staffing unit and its allowance.
  const int64_t nkd = maxNkd + 1;
  EXPECT_EQ(selectedNkd, QString::number(nkd)) << "the list stands on the new position";
  db::Statement::Params key{{"O", dept}, {"N", nkd}};
  EXPECT_EQ(count("select count(*) from OTZHTR where OWNER = :O and PR = 1", owner), rowsBefore + 1);
  // The new header is expected with NS 0, Z 0, rate 2, order "77-к", not archived and held by
  // nobody (KP 0).
  EXPECT_EQ(count("select count(*) from OTZHTR where OWNER = :O and PR = 1 and NKD = :N and NS = 0 and Z = 0 "
                  "and STV = 2 and NP = '77-к' and ARH = 0 and KP = 0",
                  key),
            1);
  // The header stores the unit drawn for it, one past the previous maximum.
  EXPECT_EQ(count("select KDHT from OTZHTR where OWNER = :O and PR = 1 and NKD = :N", key), maxUnit + 1);
  EXPECT_EQ(count("select count(*) from OTZHTRUN where KDHT = :K and OWNER = :O and NKD = :N",
                  {{"K", maxUnit + 1}, {"O", dept}, {"N", nkd}}),
            1);
  EXPECT_EQ(count("select count(*) from OTZKPHT where OWNER = :O and PR = 1 and NKD = :N", key), 0)
      << "a vacant header is held by nobody";
  // At least one allowance row must carry the value 15 for the new position.
  EXPECT_GE(count("select count(*) from OTZNAD where OWNER = :O and PR = 1 and NKD = :N and NS = 0 and Z = 0 "
                  "and PRC = 0 and SUMMA = 15 and PRH = 0",
                  key),
            1);
}

}  // namespace
