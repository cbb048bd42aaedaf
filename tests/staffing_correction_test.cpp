// Position correction: the form on the offscreen platform, its allowance editor, the free
// position-number search and the save transaction, on fresh payroll and personnel databases.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/compark.h"
#include "common/failure.h"
#include "common/handle_registry.h"
#include "common/screen_context.h"
#include "data/connection.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "fam/fam.h"
#include "messages/messages.h"
#include "personnel/personnel_store.h"
#include "staffing/allowance_dialog.h"
#include "staffing/correction_form.h"
#include "staffing/correction_save.h"
#include "staffing/position_store.h"
#include "staffing/staffing_list.h"
#include "support/dialog_script.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/test_databases.h"

using namespace qz::staffing;
using qztest::closingAfter;
using qztest::DialogScript;
using schema::DatabaseKind;

namespace {

// Drives the position-correction form CorrectPosition, the allowance editor EditAllowance and the
// calls under them (findFreePositionNumber, saveCorrection, pushToPersonnel) on fresh payroll and
// personnel databases. SetUp fills the compark block that the ScreenContext hands to the form, and
// seeds department 100, employee 200 and small dictionaries. Dialogs are driven through
// DialogScript: correct() scripts the "Korhtr" form, closingAfter closes a dialog after its
// action, and nested scripts answer pickers and editors. Messages land in a scripted log whose
// replies queueAnswer supplies. day() gives the day number that Position stores.
uint16_t day(int y, int m, int d) {
  return static_cast<uint16_t>(qz::dayNumberOf(db::Date::fromYmd(y, m, d)));
}

// Returns the named child of the given type. When none is found it records a failure naming it,
// and the test carries on with the null it gets.
template <class W>
W* child(QWidget& parent, const char* name) {
  W* w = parent.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Types the text over the field's content, one key per character (Cyrillic too).
void retype(QLineEdit* edit, const QString& text) {
  // Both steps are key events, as a clerk's typing would be. Each character goes with its text and
  // Key_unknown, which carries Cyrillic and punctuation without a key code.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

class CorrectionTest : public ::testing::Test {
 protected:
  // dm_'s connection gets its own payroll attachment, apart from the dbs_.payroll() attachment
  // that count() and put() use. Rows a test writes must therefore be committed before the form
  // sees them. workDate 01.03.2024 is the date a new header opens with, and it sets the month
  // whose ZPLSN rows the employee's allowance grid shows.
  void SetUp() override {
    dm_.ADOConnection.attach(db::Attachment::open(dbs_.params(DatabaseKind::Payroll)));
    // The block is zeroed first, so every field not set below, htrMode among them, starts at 0.
    std::memset(&block_, 0, sizeof block_);
    block_.registry = &registry_;
    block_.dm = registry_.addDataModule(&dm_);
    block_.famEnv = fam::createEnvironment();
    std::strcpy(block_.moduleDir, QZ_SIBLINGS_DIR);
    block_.workDate = db::Date::fromYmd(2024, 3, 1).days;

    qztest::addDepartment(att(), 100, 0, "Цех 1");
    qztest::addEmployee(att(), 200, 100, 15, "Иванов И.И.");
    exec("insert into ZPKD (D, N) values (10, 'Инженер')");
    exec("insert into ZPKD (D, N) values (20, 'Техник')");
    // Each dictionary gets codes 1 and 2. position() uses 1, and a picker's Down then Return lands
    // on 2, shown as "Второй".
    for (const char* table : {"OTZUT", "OTZRR", "OTZFIN", "OTZVD", "ZPKAT", "ZPKOP", "OTZZU"}) {
      exec(std::string("insert into ") + table + " (K, N) values (1, 'Первый')");
      exec(std::string("insert into ") + table + " (K, N) values (2, 'Второй')");
    }
    // Two allowance kinds; picking the second row gives KOD 6, "Доплата".
    exec("insert into ZPKNUS (KOD, KNU, N) values (5, 1, 'Премия')");
    exec("insert into ZPKNUS (KOD, KNU, N) values (6, 2, 'Доплата')");
  }

  // Each test creates its own fam environment in SetUp and destroys it here.
  void TearDown() override { fam::destroyEnvironment(block_.famEnv); }

  qz::ScreenContext context() { return qz::ScreenContext(block_); }

  db::Attachment& att() { return dbs_.payroll(); }

  void exec(const std::string& sql, const db::Statement::Params& params = {}) { qztest::exec(att(), sql, params); }

  // Yields -1 when no row comes back, so a missing row cannot pass as 0. Some tests use it to read
  // a single value that is not a count.
  int64_t count(const std::string& sql, const db::Statement::Params& params = {}) {
    const auto row = qztest::firstRow(att(), sql, params);
    return row.empty() ? -1 : row[0].toInt();
  }

  // Returns the versions of one place of department 100, list 1, oldest first. It reads in a
  // transaction of its own that is committed.
  std::vector<Position> history(int nkd, int ns = 0, int z = 0) {
    db::Transaction tx(att());
    auto rows = readHistory(att(), tx, {100, 1, nkd, ns, z, {}});
    tx.commit();
    return rows;
  }

  // A complete version of department 100, list 1.
  static Position position(int nkd, uint16_t fd) {
    // The codes are 1, which the seeded dictionaries hold; the "missing codes" case shows 0 or 9
    // being refused. kd 10 is "Инженер".
    Position p;
    p.owner = 100;
    p.pr = 1;
    p.nkd = static_cast<uint8_t>(nkd);
    p.fd = fd;
    p.kd = 10;
    p.kat = 1;
    p.stv = 1;
    p.okl = 30000;
    p.ut = 1;
    p.rr = 1;
    p.vd = 1;
    p.iff = 1;
    p.opl = 1;
    return p;
  }

  // insertRow creates the row for the key and updateRow fills it. The commit makes the row visible
  // to the form's own attachment.
  void put(const Position& p) {
    db::Transaction tx(att());
    insertRow(att(), tx, p.key());
    updateRow(att(), tx, p.key(), p, p.fdv, "");
    tx.commit();
  }

  // Saves as the form does: a failure is shown as it stands, and false returned.
  bool trySave(CorrectionSave& s) {
    // runGuarded returns false when the save throws, and the failure text goes to the message log
    // that the tests read.
    return qz::runGuarded([&] { saveCorrection(dm_.ADOConnection, s); });
  }

  // Opens the form on the record and acts on it; the entry's result.
  int correct(Position& record, int m1, int m2, const DialogScript::Action& act) {
    // The form must open exactly once. The result is CorrectPosition's: 1 after a save, 0 when
    // left unsaved or refused for its modes, and -1 without a department.
    DialogScript driver;
    driver.then("Korhtr", closingAfter(act));
    const int result = CorrectPosition(context(), record, m1, m2);
    EXPECT_EQ(driver.done(), 1u);
    return result;
  }

  // Members are built in order: the databases first, then the scripted message scope that lasts
  // the whole test, then the data module, the registry and the block that SetUp wires together.
  qztest::TestDatabases dbs_{qztest::Content::Schema};
  qz::messages::ScriptedScope scripted_;
  qz::Tdm dm_;
  qz::HandleRegistry registry_;
  qz::compark block_;
};

TEST_F(CorrectionTest, EntryRefusesARecordWithoutDepartmentAndModesItDoesNotKnow) {
  struct Case {
    uint16_t owner;
    uint16_t kp;
    int m1, m2;
    int result;
    std::string message;
  };
  const std::string badModes = "Ошибка в параметрах.\n Ввод новых данных должности сотрудника только через КАДРЫ";
  // Department 0 is refused with -1. An employee's record (kp 200) with m1 = m2 = 0, and m1 = 2 or
  // m2 = 3, are refused with 0. In every case the form never opens and one message is logged.
  const Case cases[] = {{0, 0, 0, 0, -1, "Нет подразделения"},
                        {100, 200, 0, 0, 0, badModes},
                        {100, 0, 2, 0, 0, badModes},
                        {100, 0, 0, 3, 0, badModes}};
  for (const Case& c : cases) {
    // The log is cleared per case, so each case sees only its own message.
    qz::messages::clearLog();
    Position p = position(1, day(2024, 1, 1));
    p.owner = c.owner;
    p.kp = c.kp;
    DialogScript driver;
    driver.then("Korhtr", closingAfter([](QDialog&) {}));
    EXPECT_EQ(CorrectPosition(context(), p, c.m1, c.m2), c.result) << c.m1 << "/" << c.m2;
    EXPECT_EQ(driver.done(), 0u);
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{c.message});
  }
}

TEST_F(CorrectionTest, FreeNumberSearchGrowsThenFillsAGapThenReusesAnArchivedNumber) {
  struct Case {
    const char* name;
    std::function<bool(int)> used;            // numbers that have a header
    std::function<Position(Position)> shape;  // kind and archive flag of a number's header
    int expected;
  };
  const auto asIs = [](Position p) { return p; };
  // Every number but 1 has a header, giving 1. Numbers 1, 2 and 5 up are taken, so the lowest gap,
  // 3, comes back. All numbers are taken but only 7 is archived and keeps kd 10 while the rest
  // change to kd 20, so 7 is reused. With every number live, the search gives 0.
  const Case cases[] = {
      {"1 free", [](int n) { return n != 1; }, asIs, 1},
      {"3 after 2", [](int n) { return n != 3 && n != 4; }, asIs, 3},
      {"7 archived", [](int) { return true; },
       [](Position p) {
         if (p.nkd == 7) {
           p.arh = 1;
         } else {
           p.kd = 20;
         }
         return p;
       },
       7},
      {"none", [](int) { return true; }, asIs, 0},
  };
  for (const Case& c : cases) {
    // The previous case's headers are removed first, since put() inserts.
    exec("delete from OTZHTR");
    for (int n = 1; n <= kMaxPositionNumber; ++n)
      if (c.used(n)) put(c.shape(position(n, day(2023, 1, 1))));
    db::Transaction tx(att());
    EXPECT_EQ(findFreePositionNumber(att(), tx, 100, 1, 10), c.expected) << c.name;
  }
}

TEST_F(CorrectionTest, NewHeaderWithoutAFreeNumberWritesNothing) {
  // Every number from 1 to kMaxPositionNumber gets a live header, so the search finds none.
  for (int n = 1; n <= kMaxPositionNumber; ++n) put(position(n, day(2023, 1, 1)));
  CorrectionSave save;
  save.record = position(1, day(2024, 3, 1));
  save.entry = save.record;
  // The save is set up with w = 1, like the other new-header saves in this file.
  save.w = 1;
  EXPECT_FALSE(trySave(save));
  // The search's failure is shown under the save's heading. No header, staffing unit or OTZKPHT
  // link is written, and the connection is left outside a transaction.
  EXPECT_EQ(qz::messages::loggedTexts(),
            (std::vector<std::string>{"Ошибка сохранения записи\nОшибка поиска свободного номера должности"}));
  EXPECT_EQ(count("select count(*) from OTZHTR"), kMaxPositionNumber);
  EXPECT_EQ(count("select count(*) from OTZHTRUN"), 0);
  EXPECT_EQ(count("select count(*) from OTZKPHT"), 0);
  EXPECT_FALSE(dm_.ADOConnection.inTransaction());
}

// A caller that holds the payroll transaction gets the save inside it: nothing of the caller's
// is lost and nothing is committed before the caller commits.
TEST_F(CorrectionTest, ASaveInsideTheCallersTransactionJoinsItAndLeavesTheEndToTheCaller) {
  put(position(1, day(2023, 1, 1)));
  // The guard opens a transaction on dm_'s connection; the ZPKD insert is the caller's own work in
  // it.
  qz::TransactionGuard caller(dm_.ADOConnection);
  caller.attachment().prepare("insert into ZPKD (D, N) values (30, 'Мастер')").execute(caller.tx());

  CorrectionSave save;
  save.record = position(1, day(2024, 3, 1));
  save.entry = save.record;
  save.w = 1;
  ASSERT_TRUE(trySave(save)) << ::testing::PrintToString(qz::messages::loggedTexts());
  // Number 1 is taken, so the new header gets 2.
  EXPECT_EQ(save.record.nkd, 2);
  EXPECT_TRUE(dm_.ADOConnection.inTransaction());
  // count() reads through the other attachment, which sees only committed rows.
  EXPECT_EQ(count("select count(*) from OTZHTR"), 1);  // not yet committed

  caller.commit();
  // After the caller's commit, its own row and the save's header and staffing unit are all there.
  EXPECT_EQ(count("select count(*) from ZPKD where D = 30"), 1);
  EXPECT_EQ(count("select count(*) from OTZHTR where NKD = 2"), 1);
  EXPECT_EQ(count("select count(*) from OTZHTRUN"), 1);
}

TEST_F(CorrectionTest, AFailedSaveInsideTheCallersTransactionTakesBackOnlyItsOwnWork) {
  // All numbers are taken, so the second save below fails at the number search.
  for (int n = 1; n <= kMaxPositionNumber; ++n) put(position(n, day(2023, 1, 1)));
  Position held = position(7, day(2023, 1, 1));
  {
    qz::TransactionGuard caller(dm_.ADOConnection);
    caller.attachment().prepare("insert into ZPKD (D, N) values (30, 'Мастер')").execute(caller.tx());
    // A new version of place 7 whose staffing unit is drawn, then the number search of a second
    // save fails: the first save stays in the caller's transaction, the second leaves nothing.
    CorrectionSave version;
    version.record = held;
    version.record.fd = day(2024, 3, 1);
    version.entry = held;
    // m2 = 1 with a later fd makes a new version of place 7, which takes one staffing unit.
    version.m2 = 1;
    ASSERT_TRUE(trySave(version));
    CorrectionSave header;
    header.record = position(1, day(2024, 3, 1));
    header.entry = header.record;
    header.w = 1;
    EXPECT_FALSE(trySave(header));
    EXPECT_TRUE(dm_.ADOConnection.inTransaction());
    caller.commit();
  }
  EXPECT_EQ(count("select count(*) from ZPKD where D = 30"), 1);
  // The count is kMaxPositionNumber headers plus the new version of 7. The one staffing unit is
  // that version's, and the caller's ZPKD row stayed.
  EXPECT_EQ(count("select count(*) from OTZHTR"), kMaxPositionNumber + 1);
  EXPECT_EQ(count("select count(*) from OTZHTRUN"), 1);
}

// Clerks of one department save new positions at the same moment, each on an attachment of his
// own: they take turns at the department's numbering and every one gets a number and a staffing
// unit of his own. A clerk who meets the department's turn taken waits until it is given back.
TEST_F(CorrectionTest, ClerksOfOneDepartmentSavingNewPositionsAtOnceTakeTurns) {
  put(position(1, day(2023, 1, 1)));
  // Four clerks, each with his own attachment, all save a new header of department 100 while
  // number 1 exists.
  constexpr int kClerks = 4;
  std::vector<std::unique_ptr<qz::Connection>> clerks;
  for (int i = 0; i < kClerks; ++i)
    clerks.push_back(std::make_unique<qz::Connection>(db::Attachment::open(dbs_.params(DatabaseKind::Payroll))));
  const auto newHeader = [&] {
    CorrectionSave s;
    s.record = position(1, day(2024, 3, 1));
    s.entry = s.record;
    s.w = 1;
    return s;
  };

  std::vector<CorrectionSave> saves(kClerks, newHeader());
  std::vector<std::string> failures(kClerks);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClerks; ++i) {
    threads.emplace_back([&, i] {
      // Every thread waits until all four have started, so the saves begin together.
      ++ready;
      while (ready.load() < kClerks) std::this_thread::yield();
      try {
        // Each thread writes only its own slot of saves and failures, so the slots need no lock.
        saveCorrection(*clerks[static_cast<std::size_t>(i)], saves[static_cast<std::size_t>(i)]);
      } catch (const std::exception& e) { failures[static_cast<std::size_t>(i)] = e.what(); }
    });
  }
  for (std::thread& t : threads) t.join();

  std::set<int> numbers, units;
  for (int i = 0; i < kClerks; ++i) {
    EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << "clerk " << i;
    numbers.insert(saves[static_cast<std::size_t>(i)].record.nkd);
    units.insert(saves[static_cast<std::size_t>(i)].record.kdht);
  }
  // Number 1 was taken, so the four get 2 to 5 once each, with four distinct staffing units.
  EXPECT_EQ(numbers, (std::set<int>{2, 3, 4, 5}));
  EXPECT_EQ(units.size(), std::size_t{kClerks});
  EXPECT_EQ(count("select count(distinct NKD) from OTZHTR where OWNER = 100"), kClerks + 1);
  EXPECT_EQ(count("select count(*) from OTZHTRUN"), kClerks);

  // Another clerk holds the department's turn for a moment: the save waits for it, then draws.
  db::Transaction holder(att());
  // A lock on department 100's OTZKPN row, held in an open transaction, stands for another clerk's
  // turn. It is committed from another thread after 300 ms.
  att().prepare("select KP from OTZKPN where KP = 100 with lock").fetchOne(holder);
  const auto start = std::chrono::steady_clock::now();
  std::thread giveBack([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.commit();
  });
  CorrectionSave waiting = newHeader();
  EXPECT_NO_THROW(saveCorrection(*clerks[0], waiting));
  const auto waited = std::chrono::steady_clock::now() - start;
  giveBack.join();
  // The save must have waited at least until that commit, then drew 6, the next after 2 to 5.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_EQ(waiting.record.nkd, 6);
}

// The road of "Добавить": the current row's values are copied into a new header of the workers'
// list, the clerk gives the rate and an order number and saves.
TEST_F(CorrectionTest, NewHeaderTypedIntoTheFormGetsTheNextNumberAndItsStaffingUnit) {
  // A pr 2 header, number 1, with staffing unit 41 already in OTZHTRUN. The new header should
  // therefore get number 2 and unit 42.
  Position first = position(1, day(2023, 1, 1));
  first.pr = 2;
  put(first);
  exec("insert into OTZHTRUN (KDHT, OWNER, PR, NKD, NS, Z, FD) values (41, 100, 2, 1, 0, 0, '2023-01-01')");
  Position rec = first;
  rec.opl = 0;  // the workers' list pays by tariff rate
  rec.comments = "старый";

  const int result = correct(rec, 0, 0, [&](QDialog& form) {
    // m1 = m2 = 0 opens a new header. The salary field is labelled as an hourly rate, the grade
    // field shows and the job may be changed. The date is the work date, the order number reads
    // NEW and the comment starts empty.
    EXPECT_EQ(form.windowTitle(), "Ввод нового заголовка должности");
    EXPECT_EQ(child<QLabel>(form, "lbOkl")->text(), "Ч.Т.С. :");
    EXPECT_TRUE(child<QLineEdit>(form, "edRz")->isVisible());
    EXPECT_TRUE(child<QLineEdit>(form, "edKdN")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(form, "edKdN")->text(), "Инженер");
    EXPECT_EQ(child<QLineEdit>(form, "edNOwner")->text(), "Цех 1");
    EXPECT_EQ(child<QLineEdit>(form, "edFd")->text(), "01.03.2024");
    EXPECT_EQ(child<QLineEdit>(form, "edNp")->text(), "NEW");
    EXPECT_EQ(child<QLineEdit>(form, "edComment")->text(), "");
    auto* stv = child<QLineEdit>(form, "edStv");
    retype(stv, "2,5");
    stv->setFocus();
    QTest::keyClick(stv, Qt::Key_Return);  // walks on to the next field; nothing is saved yet
    EXPECT_EQ(form.focusWidget(), child<QLineEdit>(form, "edRz"));
    EXPECT_EQ(count("select count(*) from OTZHTR"), 1);
    retype(child<QLineEdit>(form, "edNp"), "15-к");
    QTest::keyClick(child<QLineEdit>(form, "edNp"), Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), child<QLineEdit>(form, "edFd"));
    click(child<QPushButton>(form, "btSave"));
  });
  ASSERT_EQ(result, 1) << ::testing::PrintToString(qz::messages::loggedTexts());
  // nkd 2 and kdht 42 are max + 1 over the existing 1 and 41. opl comes back as 2 although the
  // record came in with 0.
  EXPECT_EQ(rec.nkd, 2);
  EXPECT_EQ(rec.kdht, 42);
  EXPECT_EQ(rec.opl, 2);

  db::Transaction tx(att());
  const auto row = readVersion(att(), tx, {100, 2, 2, 0, 0, qz::dateOfDayNumber(day(2024, 3, 1))});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->stv, 2.5);
  EXPECT_EQ(row->np, "15-к");
  EXPECT_EQ(row->opl, 2);
  EXPECT_EQ(row->kdht, 42);
  EXPECT_EQ(row->vid, 0);
  EXPECT_EQ(row->yy, 34);
  EXPECT_EQ(row->comments, "");
  const QDate today = QDate::currentDate();
  // fdv is today's day number, taken from the system clock when the save runs.
  EXPECT_EQ(row->fdv, day(today.year(), today.month(), today.day()));
  tx.commit();
  EXPECT_EQ(count("select count(*) from OTZHTRUN where KDHT=42 and NKD=2 and PR=2"), 1);
  EXPECT_EQ(count("select count(*) from OTZKPHT where PR=2 and NKD=2"), 0) << "a vacant header is held by nobody";
}

// Numbers are drawn as max + 1. Another user who writes the same number first (a trigger commits
// his row on its own, just before the save's insert) makes the save draw again; one who keeps
// taking it is named after a few attempts, and nothing is written.
TEST_F(CorrectionTest, ANumberAnotherUserTookFirstIsDrawnAgain) {
  // TAKES: 1 the position number, 2 the staffing unit; ALWAYS: every time, not only the first.
  exec("create table OTHER_USER (TAKES integer, ALWAYS integer)");
  exec("insert into OTHER_USER values (0, 0)");
  // OTHER_USER steers the two triggers below, and G_OTHER counts their calls. gen_id(G_OTHER, 1) =
  // 1 holds only on the first call after a restart, so without ALWAYS the other user takes a
  // number once and then lets the save through.
  exec("create sequence G_OTHER");
  // The other user's own rows (KP, OWNER 999) pass.
  const auto takes = [](int what, const char* notHis) {
    return std::string("new.") + notHis +
           " is distinct from 999 and (select TAKES from OTHER_USER) = " + std::to_string(what) +
           " and (gen_id(G_OTHER, 1) = 1 or (select ALWAYS from OTHER_USER) = 1)";
  };
  // On the save's header insert, the trigger commits a row with the same owner, list and NKD in an
  // autonomous transaction, so the save's own insert meets a number already taken. That row has KP
  // 999, so the trigger's test is false on its own insert.
  exec("create trigger OTHER_POSITION for OTZHTR before insert as begin if (" + takes(1, "KP") +
       ") then in autonomous transaction do insert into OTZHTR (OWNER, PR, NKD, NS, Z, FD, STV, ARH, KP) values "
       "(new.OWNER, new.PR, new.NKD, 0, 0, new.FD, 1, 0, 999); end");
  // Likewise for OTZHTRUN: the same KDHT is committed first under OWNER 999.
  exec("create trigger OTHER_UNIT for OTZHTRUN before insert as begin if (" + takes(2, "OWNER") +
       ") then in autonomous transaction do insert into OTZHTRUN (KDHT, OWNER, PR, NKD, NS, Z, FD) values "
       "(new.KDHT, 999, 1, 1, 0, 0, '2020-01-01'); end");

  // Taking the number once makes the save draw again, landing on number 3 with unit 42. Taking the
  // unit once gives number 2 with unit 43. Taking the unit every time ends in the message, with
  // nothing written.
  const struct {
    const char* what;
    int takes, always;
    int nkd, kdht;        // saved, when it saves
    const char* message;  // else, followed by the last number drawn and kTaken
  } cases[] = {
      {"position number", 1, 0, 3, 42, nullptr},
      {"staffing unit", 2, 0, 2, 43, nullptr},
      {"staffing unit always taken", 2, 1, 0, 0, "Ошибка сохранения записи\nНомер штатной единицы "},
  };
  for (const auto& c : cases) {
    qz::messages::clearLog();
    // TAKES is zeroed before the cleanup and the seed rows, so those inserts do not set the other
    // user off.
    exec("update OTHER_USER set TAKES = 0");
    exec("delete from OTZHTR");
    exec("delete from OTZHTRUN");
    // Restarting at 0 makes the next gen_id return 1 again.
    exec("alter sequence G_OTHER restart with 0");
    put(position(1, day(2023, 1, 1)));
    exec("insert into OTZHTRUN (KDHT, OWNER, PR, NKD, NS, Z, FD) values (41, 100, 1, 1, 0, 0, '2023-01-01')");
    exec("update OTHER_USER set TAKES = :T, ALWAYS = :A", {{"T", c.takes}, {"A", c.always}});

    // A record with kp 0, opened with m1 = m2 = 0 and saved without edits as a new header.
    Position rec = position(1, day(2023, 1, 1));
    const int result = correct(rec, 0, 0, [&](QDialog& form) { click(child<QPushButton>(form, "btSave")); });
    if (!c.message) {
      ASSERT_EQ(result, 1) << c.what << ::testing::PrintToString(qz::messages::loggedTexts());
      EXPECT_EQ(rec.nkd, c.nkd) << c.what;
      EXPECT_EQ(rec.kdht, c.kdht) << c.what;
      EXPECT_EQ(count("select count(*) from OTZHTRUN where KDHT = :K and NKD = :N", {{"K", c.kdht}, {"N", c.nkd}}), 1)
          << c.what;
      EXPECT_TRUE(qz::messages::loggedTexts().empty()) << c.what;
    } else {
      // Drawn again for a few seconds, so the last number taken is not known beforehand.
      const std::string kTaken = " занят другим пользователем. Повторите попытку позже.";
      EXPECT_EQ(result, 0) << c.what;
      const auto texts = qz::messages::loggedTexts();
      ASSERT_EQ(texts.size(), 1u) << c.what;
      EXPECT_EQ(texts[0].rfind(c.message, 0), 0u) << texts[0];
      ASSERT_GT(texts[0].size(), kTaken.size());
      EXPECT_EQ(texts[0].substr(texts[0].size() - kTaken.size()), kTaken) << texts[0];
      // Nothing of the save stays: one header, and one staffing unit of department 100. The other
      // user's committed rows are under OWNER 999 and not counted.
      EXPECT_EQ(count("select count(*) from OTZHTR"), 1) << c.what;
      EXPECT_EQ(count("select count(*) from OTZHTRUN where OWNER = 100"), 1) << c.what;
    }
  }
}

// A changed order date: a journal entry (M2 = 1) adds a version, a correction (M1 = 1) moves the
// one it edits.
TEST_F(CorrectionTest, ChangedOrderDateAddsAVersionFromTheJournalAndMovesItInCorrection) {
  struct Case {
    int m1, m2;
    std::vector<uint16_t> dates;  // of the place afterwards, oldest first
    int64_t units;                // OTZHTRUN rows afterwards
  };
  // Journal (m2 = 1): a third version from 01.05.2024 is added, the earlier ones are archived, and
  // a new staffing unit, KDHT 8 after 7, is dated to it. Correction (m1 = 1): the 2023 version
  // itself moves to 01.05.2024 and no unit is added.
  const Case cases[] = {{0, 1, {day(2022, 1, 1), day(2023, 1, 1), day(2024, 5, 1)}, 2},
                        {1, 0, {day(2022, 1, 1), day(2024, 5, 1)}, 1}};
  for (const Case& c : cases) {
    // The three tables are cleared, so each case starts from the same two versions.
    exec("delete from OTZHTR");
    exec("delete from OTZHTRUN");
    exec("delete from OTZKPHT");
    Position older = position(3, day(2022, 1, 1));
    older.ns = 1;
    older.kp = 200;
    older.kdht = 7;
    Position newer = older;
    newer.fd = day(2023, 1, 1);
    newer.okl = 35000;
    put(older);
    put(newer);
    exec("insert into OTZHTRUN (KDHT, OWNER, PR, NKD, NS, Z, FD) values (7, 100, 1, 3, 1, 0, '2022-01-01')");

    Position rec = newer;
    const int result = correct(rec, c.m1, c.m2, [&](QDialog& form) {
      // A place held by employee 200: the job cannot be changed and the holder's name shows.
      EXPECT_FALSE(child<QLineEdit>(form, "edKdN")->isEnabled());
      EXPECT_EQ(child<QLineEdit>(form, "edNKp")->text(), "Иванов И.И.");
      retype(child<QLineEdit>(form, "edFd"), "01.05.2024");
      click(child<QPushButton>(form, "btSave"));
    });
    ASSERT_EQ(result, 1) << c.m1 << " " << ::testing::PrintToString(qz::messages::loggedTexts());
    EXPECT_EQ(rec.fd, day(2024, 5, 1));

    const auto versions = history(3, 1);
    ASSERT_EQ(versions.size(), c.dates.size()) << c.m1;
    for (std::size_t i = 0; i < versions.size(); ++i) {
      EXPECT_EQ(versions[i].fd, c.dates[i]) << c.m1 << " version " << i;
      // Only the newest version is current (arh 0); every earlier one is archived (arh 1).
      EXPECT_EQ(versions[i].arh, i + 1 == versions.size() ? 0 : 1) << c.m1 << " version " << i;
      EXPECT_EQ(versions[i].kp, 200);
    }
    EXPECT_EQ(versions.back().okl, 35000);
    EXPECT_EQ(count("select count(*) from OTZHTRUN"), c.units) << c.m1;
    if (c.m1 == 0) {
      EXPECT_EQ(rec.kdht, 8);
      EXPECT_EQ(count("select count(*) from OTZHTRUN where KDHT=8 and NS=1 and FD='2024-05-01'"), 1);
    }
    // Each version of the place is linked to employee 200 in OTZKPHT: three links after the
    // journal entry, two after the correction.
    EXPECT_EQ(count("select count(*) from OTZKPHT where KP=200 and NKD=3 and NS=1"),
              static_cast<int64_t>(c.dates.size()));
  }
}

// A place held in turn by two employees with a vacancy between them: the save links each version
// to its own holder, none to the vacancy, and a version removed in the journal stays removed.
TEST_F(CorrectionTest, SavingAnEmployeesVersionLinksEachVersionToItsOwnHolder) {
  qztest::addEmployee(att(), 300, 100, 16, "Петров П.П.");
  // The versions of place 4 are employee 300 from 2021, a vacancy in 2022, and employee 200 from
  // 2023 (current). A 2024 version with arh 4 was removed in the journal.
  const struct {
    uint16_t fd;
    uint16_t kp;
    uint8_t arh;
  } versions[] = {
      {day(2021, 1, 1), 300, 1}, {day(2022, 1, 1), 0, 1}, {day(2023, 1, 1), 200, 0}, {day(2024, 1, 1), 200, 4}};
  for (const auto& v : versions) {
    Position p = position(4, v.fd);
    p.ns = 1;
    p.kp = v.kp;
    p.arh = v.arh;
    put(p);
  }
  // Links before the save: employee 300 from 2021, and 200 also dated 2021, though 200's versions
  // start in 2023.
  exec("insert into OTZKPHT (KP, OWNER, PR, NKD, NS, Z, FD) values (300, 100, 1, 4, 1, 0, '2021-01-01')");
  exec("insert into OTZKPHT (KP, OWNER, PR, NKD, NS, Z, FD) values (200, 100, 1, 4, 1, 0, '2021-01-01')");  // stale

  // history is oldest first, so index 2 is the current 2023 version.
  Position rec = history(4, 1)[2];
  const int result = correct(rec, 1, 0, [&](QDialog& form) {
    retype(child<QLineEdit>(form, "edStv"), "0,5");
    click(child<QPushButton>(form, "btSave"));
  });
  ASSERT_EQ(result, 1) << ::testing::PrintToString(qz::messages::loggedTexts());

  std::vector<int> flags;
  for (const Position& p : history(4, 1)) flags.push_back(p.arh);
  // The correction leaves every flag as it was.
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 0, 4}));
  std::vector<std::string> links;
  for (const auto& row : qztest::allRows(att(), "select KP, FD from OTZKPHT where NKD=4 order by FD, KP"))
    links.push_back(row[0].toText() + "/" + row[1].toText());
  // Links are rebuilt from the versions: 300 from 2021, and 200 from 2023 and from 2024. The 2022
  // vacancy gets none, and 200's 2021 link is gone.
  EXPECT_EQ(links, (std::vector<std::string>{"300/01.01.2021", "200/01.01.2023", "200/01.01.2024"}));

  // A new version made from the removed one is current; the removed one stays removed.
  rec = history(4, 1)[3];
  ASSERT_EQ(correct(rec, 0, 1,
                    [&](QDialog& form) {
                      retype(child<QLineEdit>(form, "edFd"), "01.05.2024");
                      click(child<QPushButton>(form, "btSave"));
                    }),
            1);
  flags.clear();
  for (const Position& p : history(4, 1)) flags.push_back(p.arh);
  // The 2023 version is archived, the removed 2024 one keeps 4, and the new 01.05.2024 version is
  // current.
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 4, 0}));
}

// Each way of opening a picker reaches the sibling with its own argument layout; the chosen code
// is saved and its name shown.
TEST_F(CorrectionTest, DictionaryFieldsOpenTheirPickerAndSaveTheChosenCode) {
  // ZPCOT row 2 carries four distinct codes, so the field's "1/2/3/4" shows that all four were
  // taken from the chosen row.
  exec("insert into ZPCOT (K, N, COTZ, KPVZ, CHZ, VZZ) values (1, 'Основной', 1, 1, 1, 1)");
  exec("insert into ZPCOT (K, N, COTZ, KPVZ, CHZ, VZZ) values (2, 'Вспомогательный', 1, 2, 3, 4)");
  enum class How { DoubleClick, F3, Space, Button };
  struct Case {
    const char* field;
    const char* button;
    How how;
    QString shown;
    std::function<bool(const Position&)> saved;
  };
  const Case cases[] = {
      {"edUtN", "btUtN", How::DoubleClick, "Второй", [](const Position& p) { return p.ut == 2; }},
      {"edOplN", "btOplN", How::F3, "Второй", [](const Position& p) { return p.opl == 2; }},
      {"edCPOZ", "btCPOZ", How::Space, "1/2/3/4",
       [](const Position& p) { return p.cotz == 1 && p.kpvz == 2 && p.chz == 3 && p.vzz == 4; }},
      {"edKatN", "btKatN", How::Button, "Второй", [](const Position& p) { return p.kat == 2; }},
  };
  for (const Case& c : cases) {
    exec("delete from OTZHTR");
    Position rec = position(8, day(2024, 1, 1));
    // All four codes start at row 1's values, so only the picker can change them.
    rec.cotz = rec.kpvz = rec.chz = rec.vzz = 1;
    put(rec);
    const int result = correct(rec, 1, 0, [&](QDialog& form) {
      auto* field = child<QLineEdit>(form, c.field);
      DialogScript chooser;
      // A nested script answers the picker: Down then Return chooses the second row.
      chooser.then("fmChoice", closingAfter([](QDialog& list) {
                     auto* tree = child<QTreeWidget>(list, "tvList");
                     QTest::keyClick(tree, Qt::Key_Down);
                     QTest::keyClick(tree, Qt::Key_Return);
                   }));
      switch (c.how) {
        case How::DoubleClick:
          QTest::mouseDClick(field, Qt::LeftButton);
          break;
        case How::F3:
          QTest::keyClick(field, Qt::Key_F3);
          break;
        case How::Space:
          QTest::keyClick(field, Qt::Key_Space);
          break;
        case How::Button:
          click(child<QToolButton>(form, c.button));
          break;
      }
      EXPECT_EQ(chooser.done(), 1u) << c.field;
      EXPECT_EQ(field->text(), c.shown) << c.field;
      click(child<QPushButton>(form, "btSave"));
    });
    ASSERT_EQ(result, 1) << c.field << ::testing::PrintToString(qz::messages::loggedTexts());
    db::Transaction tx(att());
    const auto row = readVersion(att(), tx, rec.key());
    ASSERT_TRUE(row) << c.field;
    // The version is read back under its key through the test's own attachment, after the form
    // committed it.
    EXPECT_TRUE(c.saved(*row)) << c.field;
  }
}

// A refused field keeps the form open, writes nothing, names the field and puts the focus on it. An
// amount is read whole or refused: never cut to the digits that fit, nor read as 0.
TEST_F(CorrectionTest, InputErrorsKeepTheFormOpenAndWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(Position&)> record;
    const char* field;  // typed into, or null
    const char* typed;
    std::string message;
    const char* focused;  // or null
  };
  // ut 0 and kat 9, a code that ZPKAT lacks, are named together. Day 32 is refused outright.
  // Amounts are refused whole: a blank inside, a unit after the number, more than four decimals of
  // rate, a negative hourly rate or a grade of three digits.
  const Case cases[] = {
      {"missing codes",
       [](Position& p) {
         p.ut = 0;
         p.kat = 9;
       },
       nullptr, nullptr, "Не заполнены поля :\n(УСЛОВИЯ ТРУДА)\n(КАТЕГОРИЯ)", nullptr},
      {"bad day", [](Position&) {}, "edFd", "32.01.2024", "Ошибка в дате: день !\n(ДАТА ПРИКАЗА)", "edFd"},
      {"bad month", [](Position&) {}, "edFd", "01.13.2024", "Ошибка в дате: месяц !\n(ДАТА ПРИКАЗА)", "edFd"},
      {"no date", [](Position&) {}, "edFd", "", "Не заполнены поля :\n(ДАТА ПРИКАЗА)", "edFd"},
      {"text after the date", [](Position&) {}, "edFd", "1.2.2024 5",
       "Дата набрана неверно: нужно дд.мм.гггг\n(ДАТА ПРИКАЗА)", "edFd"},
      {"no rate", [](Position& p) { p.stv = 0; }, nullptr, nullptr, "Нет количества шт.ед. у должности", "edStv"},
      {"rate typed as 0", [](Position&) {}, "edStv", "0,0", "Нет количества шт.ед. у должности", "edStv"},
      {"rate not a number", [](Position&) {}, "edStv", "2,5 ед", "Не число: «2,5 ед»\n(СТАВКА)", "edStv"},
      {"rate too long", [](Position&) {}, "edStv", "1,23456",
       "Слишком много цифр: не больше 6 цифр до запятой и 4 после\n(СТАВКА)", "edStv"},
      {"salary with a blank inside", [](Position&) {}, "edOkl", "12 500", "Не число: «12 500»\n(ОКЛАД)", "edOkl"},
      {"hourly rate below zero", [](Position& p) { p.opl = 2; }, "edOkl", "-100",
       "Число не может быть отрицательным\n(Ч.Т.С.)", "edOkl"},
      {"grade of three digits", [](Position& p) { p.pr = 2; }, "edRz", "100",
       "Слишком много цифр: целое число, не больше 2 цифр\n(РАЗРЯД)", "edRz"},
  };
  const std::string leave = "Изменения не сохранены. Выйти без сохранения?";
  block_.htrMode = 2;  // the salary is open to the clerk
  for (const Case& c : cases) {
    qz::messages::clearLog();
    Position rec = position(1, day(2024, 1, 1));
    c.record(rec);
    const int result = correct(rec, 0, 0, [&](QDialog& form) {
      if (c.field) retype(child<QLineEdit>(form, c.field), c.typed);
      click(child<QPushButton>(form, "btSave"));
      EXPECT_TRUE(form.isVisible()) << c.what;
      if (c.focused) { EXPECT_EQ(form.focusWidget(), child<QWidget>(form, c.focused)) << c.what; }
      // Only a typed edit makes Esc ask about leaving, so an answer is queued for those cases
      // alone and their log ends with that question. A case that changes only the record closes on
      // Esc without asking.
      if (c.field) qz::messages::queueAnswer(qz::kIdYes);
      QTest::keyClick(&form, Qt::Key_Escape);
      EXPECT_FALSE(form.isVisible()) << c.what;
    });
    EXPECT_EQ(result, 0) << c.what;
    const std::vector<std::string> expected =
        c.field ? std::vector<std::string>{c.message, leave} : std::vector<std::string>{c.message};
    EXPECT_EQ(qz::messages::loggedTexts(), expected) << c.what;
    // Nothing reaches OTZHTR or OTZHTRUN in any case.
    EXPECT_EQ(count("select count(*) from OTZHTR"), 0) << c.what;
    EXPECT_EQ(count("select count(*) from OTZHTRUN"), 0) << c.what;
  }
}

// Amounts are saved as typed, to the last digit their fields hold: four decimals of staff units.
TEST_F(CorrectionTest, AmountsAreSavedWholeAndShownAgainAsSaved) {
  block_.htrMode = 2;
  Position header = position(3, day(2024, 1, 1));
  header.pr = 2;
  header.stv = 0.3333;
  put(header);
  Position rec = header;
  const int result = correct(rec, 1, 0, [&](QDialog& form) {
    // A stored rate shows with a point and all four decimals.
    EXPECT_EQ(child<QLineEdit>(form, "edStv")->text(), "0.3333");
    // Ten digits before the comma and two after; it is typed with a comma and saved as the number.
    retype(child<QLineEdit>(form, "edOkl"), "1234567890,12");
    retype(child<QLineEdit>(form, "edRz"), "12");
    click(child<QPushButton>(form, "btSave"));
  });
  ASSERT_EQ(result, 1) << ::testing::PrintToString(qz::messages::loggedTexts());
  db::Transaction tx(att());
  const auto row = readVersion(att(), tx, rec.key());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->stv, 0.3333);
  // These are exact comparisons with the literals, so a value cut or rounded to fewer digits would
  // fail.
  EXPECT_EQ(row->okl, 1234567890.12);
  EXPECT_EQ(row->rz, 12);
}

// Esc, "ВЫХОД" and the window's close ask before typed edits are dropped: "Нет" (the default) stays
// with the edits, "Да" leaves without a save. A form left as it opened closes without a question.
TEST_F(CorrectionTest, LeavingWithUnsavedEditsAsksFirst) {
  const std::string leave = "Изменения не сохранены. Выйти без сохранения?";
  enum class How { Esc, Exit, Close };
  // Each way is tried twice on an edited form, then once on an untouched one.
  for (const How how : {How::Esc, How::Exit, How::Close}) {
    qz::messages::clearLog();
    Position rec = position(2, day(2024, 1, 1));
    bool stayed = false;
    const auto leaveBy = [how](QDialog& form) {
      switch (how) {
        case How::Esc:
          QTest::keyClick(child<QLineEdit>(form, "edComment"), Qt::Key_Escape);
          break;
        case How::Exit:
          click(child<QPushButton>(form, "btExit"));
          break;
        case How::Close:
          form.close();
          break;
      }
    };
    const int result = correct(rec, 0, 0, [&](QDialog& form) {
      retype(child<QLineEdit>(form, "edComment"), "новая");
      leaveBy(form);  // answered "Нет"
      // With no answer queued, the question takes its default, Нет, and the form stays with the
      // edit.
      stayed = form.isVisible();
      EXPECT_EQ(child<QLineEdit>(form, "edComment")->text(), "новая");
      qz::messages::queueAnswer(qz::kIdYes);
      leaveBy(form);
      EXPECT_FALSE(form.isVisible());
    });
    EXPECT_TRUE(stayed) << static_cast<int>(how);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(qz::messages::loggedTexts(), (std::vector<std::string>{leave, leave})) << static_cast<int>(how);
    EXPECT_EQ(count("select count(*) from OTZHTR"), 0);

    qz::messages::clearLog();
    // Reopened without edits, each way closes at once and logs nothing.
    correct(rec, 0, 0, [&](QDialog& form) {
      leaveBy(form);
      EXPECT_FALSE(form.isVisible()) << static_cast<int>(how);
    });
    EXPECT_TRUE(qz::messages::loggedTexts().empty()) << static_cast<int>(how);
  }
}

// The allowance's value is a percent (up to 999.99) or an amount (ten digits before the point),
// below zero too, never 0; a refusal names the field and leaves the editor open on it.
TEST_F(CorrectionTest, TheAllowanceValueIsReadWholeForItsKind) {
  struct Case {
    const char* kind;
    const char* typed;
    double saved;         // when taken
    std::string message;  // when refused
  };
  // A percent takes three digits before the separator and two after, an amount ten and two.
  // Negatives pass, 0 is refused as an amount, and a comma or a point both serve as the separator.
  const Case cases[] = {
      {"rbPrc", "15,5", 15.5, ""},
      {"rbPrc", "-10", -10, ""},
      {"rbRub", "1234567890.55", 1234567890.55, ""},
      {"rbPrc", "1000", 0, "Слишком много цифр: не больше 3 цифр до запятой и 2 после\n(Количество, %)"},
      {"rbRub", "12345678901", 0, "Слишком много цифр: не больше 10 цифр до запятой и 2 после\n(Количество, руб)"},
      {"rbRub", "0", 0, "Нужно число больше нуля\n(Количество, руб)"},
      {"rbRub", "12 500", 0, "Не число: «12 500»\n(Количество, руб)"},
  };
  for (const Case& c : cases) {
    qz::messages::clearLog();
    // An existing "Премия" allowance holding 10; a refusal must leave that 10 in place.
    AllowanceEdit edit{5, 1, 0, "Премия", 10};
    int result = 1;
    DialogScript editor;
    editor.then("Korndht", closingAfter([&](QDialog& dialog) {
                  EXPECT_EQ(dialog.focusWidget(), child<QWidget>(dialog, "edValue"));
                  // The kind is chosen before the value is typed; rbRub saves as kind 1 and rbPrc
                  // as 0.
                  click(child<QRadioButton>(dialog, c.kind));
                  auto* value = child<QLineEdit>(dialog, "edValue");
                  retype(value, c.typed);
                  click(child<QPushButton>(dialog, "btSave"));
                  if (!c.message.empty()) {
                    EXPECT_TRUE(dialog.isVisible()) << c.typed;
                    EXPECT_EQ(dialog.focusWidget(), value) << c.typed;
                  }
                }));
    // false opens an existing allowance, whose editor starts on the value. The adding calls below
    // pass true and start on the allowance type.
    result = EditAllowance(context(), edit, false);
    EXPECT_EQ(editor.done(), 1u);
    if (c.message.empty()) {
      EXPECT_EQ(result, 0) << c.typed;
      EXPECT_EQ(edit.value, c.saved) << c.typed;
      EXPECT_EQ(edit.kind, std::string(c.kind) == "rbRub" ? 1 : 0) << c.typed;
      EXPECT_TRUE(qz::messages::loggedTexts().empty()) << c.typed;
    } else {
      // After a refusal, closingAfter closes the editor, which returns -1 and leaves the value as
      // it was.
      EXPECT_EQ(result, -1) << c.typed;
      EXPECT_EQ(edit.value, 10) << c.typed;
      EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{c.message}) << c.typed;
    }
  }
}

// The allowance editor asks before Esc drops a typed value, and its type opens the dictionary the
// way every code field does.
TEST_F(CorrectionTest, TheAllowanceEditorAsksBeforeDroppingAValueAndOpensItsTypeByKeys) {
  AllowanceEdit edit{5, 1, 0, "Премия", 10};
  DialogScript editor;
  editor.then("Korndht", [&](QDialog& dialog) {
    retype(child<QLineEdit>(dialog, "edValue"), "20");
    // The first Esc takes the default Нет and keeps the editor open. The second, answered Да,
    // drops the typed 20, and the editor returns -1.
    QTest::keyClick(child<QLineEdit>(dialog, "edValue"), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    qz::messages::queueAnswer(qz::kIdYes);
    QTest::keyClick(child<QLineEdit>(dialog, "edValue"), Qt::Key_Escape);
  });
  EXPECT_EQ(EditAllowance(context(), edit, false), -1);
  EXPECT_EQ(editor.done(), 1u);
  EXPECT_EQ(edit.value, 10);
  EXPECT_EQ(qz::messages::loggedTexts().size(), 2u);

  enum class How { DoubleClick, Space, Button };
  for (const How how : {How::DoubleClick, How::Space, How::Button}) {
    AllowanceEdit added;
    DialogScript adding;
    // Each way of opening the allowance dictionary picks its second row, KOD 6. The editor must
    // also fit a small screen.
    adding.then("Korndht", closingAfter([&](QDialog& dialog) {
                  EXPECT_EQ(dialog.focusWidget(), child<QWidget>(dialog, "edNad"));
                  qztest::expectFitsSmallScreen(dialog);
                  DialogScript chooser;
                  chooser.then("fmChoice", closingAfter([](QDialog& list) {
                                 auto* tree = child<QTreeWidget>(list, "tvList");
                                 QTest::keyClick(tree, Qt::Key_Down);
                                 QTest::keyClick(tree, Qt::Key_Return);
                               }));
                  auto* field = child<QLineEdit>(dialog, "edKod");
                  if (how == How::DoubleClick) QTest::mouseDClick(field, Qt::LeftButton);
                  if (how == How::Space) QTest::keyClick(field, Qt::Key_Space);
                  if (how == How::Button) click(child<QToolButton>(dialog, "btNad"));
                  EXPECT_EQ(chooser.done(), 1u) << static_cast<int>(how);
                  retype(child<QLineEdit>(dialog, "edValue"), "7");
                  click(child<QPushButton>(dialog, "btSave"));
                }));
    EXPECT_EQ(EditAllowance(context(), added, true), 0) << static_cast<int>(how);
    EXPECT_EQ(added.kod, 6) << static_cast<int>(how);
    EXPECT_EQ(added.value, 7) << static_cast<int>(how);
  }
}

// A netbook screen of 1024x600, less the window's title bar, holds the form; the allowance grid's
// columns hold 30, 10 and 3 characters, so that an allowance's name shows whole.
TEST_F(CorrectionTest, TheFormFitsASmallDisplayAndItsAllowanceColumnsHoldTheirTexts) {
  exec("update ZPKNUS set N = 'Доплата за вредные условия тр' where KOD = 6");  // 29 characters
  put(position(4, day(2024, 1, 1)));
  // PRC 1 shows the amount as "руб", and 1234567.89 puts a long number in the value column.
  exec(
      "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
      "values (100, 1, 4, 0, 0, '2024-01-01', 6, 2, 1, 1234567.89, 0)");
  Position rec = position(4, day(2024, 1, 1));
  correct(rec, 1, 0, [&](QDialog& form) {
    qztest::expectFitsSmallScreen(form);
    // The first field open to the clerk: the job title of a place stays as it is.
    EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(form, "edUtN"));
    // The 1024x600 screen less 30 pixels for the title bar. The form resized to it must keep
    // within it, and a failure reports the minimum size hint.
    const QSize small(1024, 570);
    form.resize(small);
    EXPECT_EQ(form.size().boundedTo(small), form.size())
        << form.minimumSizeHint().width() << "x" << form.minimumSizeHint().height();
    auto* grid = child<QTableWidget>(form, "SGnad");
    ASSERT_EQ(grid->rowCount(), 1);
    const QFontMetrics metrics(grid->font());
    // Each of the three columns must be at least as wide as its text in the grid's font, with no
    // word wrap to hide a cut.
    for (int col = 0; col < 3; ++col) {
      const QString text = grid->item(0, col)->text();
      EXPECT_GE(grid->columnWidth(col), metrics.horizontalAdvance(text)) << text.toStdString();
    }
    EXPECT_FALSE(grid->wordWrap());
  });
}

// A day past the month's end is moved to its last day: the save stops and shows that date, and
// only a second save (Enter on the button) writes it.
TEST_F(CorrectionTest, ADayPastTheMonthsEndStopsTheSaveWithTheMovedDateShown) {
  Position rec = position(1, day(2024, 1, 1));
  const int result = correct(rec, 0, 0, [&](QDialog& form) {
    auto* fd = child<QLineEdit>(form, "edFd");
    // 31.02.2025 moves to 28.02.2025, the last day of that month.
    retype(fd, "31.02.2025");
    click(child<QPushButton>(form, "btSave"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Ошибка в дате: день !\n(ДАТА ПРИКАЗА)"});
    EXPECT_EQ(fd->text(), "28.02.2025");
    EXPECT_EQ(form.focusWidget(), fd);
    EXPECT_EQ(count("select count(*) from OTZHTR"), 0);
    EXPECT_EQ(count("select count(*) from OTZHTRUN"), 0);
    auto* save = child<QPushButton>(form, "btSave");  // saved again from the keyboard
    // The second save comes from Return on the focused button and writes the moved date; the log
    // still holds only the first message.
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Return);
  });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(rec.fd, day(2025, 2, 28));
  EXPECT_EQ(count("select count(*) from OTZHTR where FD = '2025-02-28'"), 1);
  EXPECT_EQ(qz::messages::loggedTexts().size(), 1u);
}

// One-line fields store what they show: a pasted tab or line break, or one stored before, is a blank.
TEST_F(CorrectionTest, PastedTabsAndLineBreaksAreSavedAsBlanks) {
  Position header = position(1, day(2024, 1, 1));
  put(header);
  // A tab stored earlier in UTCH is shown as a blank and saved back the same way.
  exec("update OTZHTR set UTCH = :U where NKD = 1", {{"U", "пр.\t5"}});
  Position rec = header;
  const int result = correct(rec, 1, 0, [&](QDialog& form) {
    auto* utch = child<QLineEdit>(form, "edComN");
    EXPECT_EQ(utch->text(), "пр. 5");
    auto* comment = child<QLineEdit>(form, "edComment");
    comment->clear();
    // Each tab, carriage return and line feed becomes one blank, so the CR-LF pair gives the two
    // blanks of "плана  на".
    QGuiApplication::clipboard()->setText("сверх\tплана\r\nна год");
    comment->setFocus();
    QTest::keyClick(comment, Qt::Key_V, Qt::ControlModifier);
    click(child<QPushButton>(form, "btSave"));
  });
  ASSERT_EQ(result, 1) << ::testing::PrintToString(qz::messages::loggedTexts());
  const auto row = qztest::firstRow(att(), "select COMMENTS, UTCH from OTZHTR where NKD = 1");
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].toText(), "сверх плана  на год");
  EXPECT_EQ(row[1].toText(), "пр. 5");
}

// An employee's allowances are the payroll account's of the working month: shown, never edited or
// written to OTZNAD, in every access mode and for a correction as for a new version.
TEST_F(CorrectionTest, AnEmployeesAllowancesAreShownFromTheAccountAndCannotBeEdited) {
  // Three ZPLSN rows of employee 200. The grid shows the two in March 2024, the work date's month,
  // and leaves out the one in February.
  exec("insert into ZPLSN (KP, FD, KOD, KNU, PR, SUMMA) values (200, '2024-03-01', 5, 1, 0, 12)");
  exec("insert into ZPLSN (KP, FD, KOD, KNU, PR, SUMMA) values (200, '2024-03-01', 6, 2, 1, 500)");
  exec("insert into ZPLSN (KP, FD, KOD, KNU, PR, SUMMA) values (200, '2024-02-01', 6, 2, 1, 400)");  // another month
  // Mode 0 is tried with a correction and with a journal entry, and mode 2 with a correction.
  const struct {
    uint8_t htrMode;
    int m1, m2;
  } cases[] = {{0, 1, 0}, {0, 0, 1}, {2, 1, 0}};
  for (const auto& c : cases) {
    exec("delete from OTZHTR");
    block_.htrMode = c.htrMode;
    Position rec = position(7, day(2023, 1, 1));
    rec.ns = 1;
    rec.kp = 200;
    put(rec);
    const std::string what = "mode " + std::to_string(c.htrMode) + " m1 " + std::to_string(c.m1);
    const int result = correct(rec, c.m1, c.m2, [&](QDialog& form) {
      auto* grid = child<QTableWidget>(form, "SGnad");
      ASSERT_EQ(grid->rowCount(), 2) << what;
      EXPECT_EQ(grid->item(0, 0)->text(), "Премия");
      // Amounts show with two decimals, and PR 1 shows as "руб".
      EXPECT_EQ(grid->item(0, 1)->text(), "12.00");
      EXPECT_EQ(grid->item(1, 0)->text(), "Доплата");
      EXPECT_EQ(grid->item(1, 1)->text(), "500.00");
      EXPECT_EQ(grid->item(1, 2)->text(), "руб");
      grid->setFocus();
      QTest::keyClick(grid, Qt::Key_Down);
      // Even with a row current after Down, adding, editing and deleting stay disabled.
      for (const char* button : {"btNadNew", "btNadEdit", "btNadDel"})
        EXPECT_FALSE(child<QPushButton>(form, button)->isEnabled()) << what << " " << button;
      retype(child<QLineEdit>(form, "edFd"), "01.06.2023");
      click(child<QPushButton>(form, "btSave"));
    });
    EXPECT_EQ(result, 1) << what << ::testing::PrintToString(qz::messages::loggedTexts());
    EXPECT_EQ(count("select count(*) from OTZNAD"), 0) << what;
    // The save writes no allowance and leaves the three ZPLSN rows as they were.
    EXPECT_EQ(count("select count(*) from ZPLSN"), 3) << what;
  }
}

// The keyboard chooses an allowance as the mouse does: the row reached makes it editable.
TEST_F(CorrectionTest, AnAllowanceReachedWithTheKeyboardCanBeEditedAndDeleted) {
  put(position(4, day(2024, 1, 1)));
  exec(
      "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
      "values (100, 1, 4, 0, 0, '2024-01-01', 5, 1, 0, 10, 0)");
  Position rec = position(4, day(2024, 1, 1));
  correct(rec, 1, 0, [&](QDialog& form) {
    auto* grid = child<QTableWidget>(form, "SGnad");
    // With no current row, editing and deleting start disabled.
    EXPECT_FALSE(child<QPushButton>(form, "btNadEdit")->isEnabled());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    // Down from no current row reaches row 0 and enables both buttons, as a mouse click would.
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_TRUE(child<QPushButton>(form, "btNadEdit")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(form, "btNadDel")->isEnabled());
  });
}

// A new allowance is chosen through the allowance dictionary, an existing one is deleted; both
// land in OTZNAD with the save.
TEST_F(CorrectionTest, AllowancesAddedAndDeletedInTheFormAreWrittenWithTheSave) {
  const uint16_t fd = day(2024, 1, 1);
  put(position(4, fd));
  exec(
      "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
      "values (100, 1, 4, 0, 0, '2024-01-01', 5, 1, 0, 10, 0)");
  Position rec = position(4, fd);

  const int result = correct(rec, 1, 0, [&](QDialog& form) {
    auto* grid = child<QTableWidget>(form, "SGnad");
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), "Премия");
    EXPECT_EQ(grid->item(0, 1)->text(), "10.00");
    // PRC 0 shows as " %" with a leading blank, and PRC 1 as "руб".
    EXPECT_EQ(grid->item(0, 2)->text(), " %");
    EXPECT_FALSE(child<QPushButton>(form, "btNadDel")->isEnabled());

    DialogScript editor;
    editor.then("Korndht", closingAfter([&](QDialog& dialog) {
                  EXPECT_EQ(dialog.windowTitle(), "НОВАЯ НАДБАВКА");
                  auto* save = child<QPushButton>(dialog, "btSave");
                  // Save stays disabled until an allowance type is chosen.
                  EXPECT_FALSE(save->isEnabled());
                  DialogScript chooser;
                  chooser.then("fmChoice", closingAfter([](QDialog& list) {
                                 auto* tree = child<QTreeWidget>(list, "tvList");
                                 QTest::keyClick(tree, Qt::Key_Down);
                                 QTest::keyClick(tree, Qt::Key_Return);
                               }));
                  QTest::keyClick(child<QLineEdit>(dialog, "edNad"), Qt::Key_F3);
                  EXPECT_EQ(chooser.done(), 1u);
                  EXPECT_EQ(child<QLineEdit>(dialog, "edNad")->text(), "Доплата");
                  EXPECT_TRUE(save->isEnabled());
                  retype(child<QLineEdit>(dialog, "edValue"), "150,5");
                  click(child<QRadioButton>(dialog, "rbRub"));
                  click(save);
                }));
    click(child<QPushButton>(form, "btNadNew"));
    EXPECT_EQ(editor.done(), 1u);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 0)->text(), "Доплата");
    EXPECT_EQ(grid->item(1, 2)->text(), "руб");

    // Clicking row 0's cell makes the existing "Премия" current, and the queued Да confirms its
    // deletion.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
    qz::messages::queueAnswer(qz::kIdYes);
    click(child<QPushButton>(form, "btNadDel"));
    ASSERT_EQ(grid->rowCount(), 1);
    click(child<QPushButton>(form, "btSave"));
  });
  ASSERT_EQ(result, 1) << ::testing::PrintToString(qz::messages::loggedTexts());
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Подтвердите удаление надбавки ?"});
  // count() reads PRH here: the deleted allowance's row is kept and marked with PRH 1, not
  // removed.
  EXPECT_EQ(count("select PRH from OTZNAD where NKD=4 and KOD=5 and KNU=1 and FD='2024-01-01'"), 1);
  // The added allowance is stored as an amount (PRC 1) of 150.5 with PRH 0.
  EXPECT_EQ(count("select count(*) from OTZNAD where NKD=4 and KOD=6 and KNU=2 and FD='2024-01-01' and PRC=1 "
                  "and SUMMA=150.5 and PRH=0"),
            1);
}

TEST_F(CorrectionTest, AllowancesOfANewVersionPushTheOlderRowsIntoHistory) {
  Position old = position(4, day(2023, 1, 1));
  put(old);
  exec(
      "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
      "values (100, 1, 4, 0, 0, '2023-01-01', 5, 1, 0, 10, 0)");
  exec(
      "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
      "values (100, 1, 4, 0, 0, '2023-01-01', 6, 2, 1, 500, 0)");
  // A journal save (m2 = 1) of a new version from 01.02.2024. The version's allowances are loaded
  // and then changed: the first to 12, the second marked deleted.
  CorrectionSave save;
  save.entry = old;
  save.record = old;
  save.record.fd = day(2024, 2, 1);
  save.m2 = 1;
  {
    db::Transaction tx(att());
    save.allowances = loadAllowances(att(), tx, old.key());
  }
  ASSERT_EQ(save.allowances.size(), 2u);
  save.allowances[0].value = 12;
  save.allowances[1].deleted = 1;
  ASSERT_TRUE(trySave(save));
  EXPECT_EQ(save.w, 2);

  // kod, knu, date, PRH, SUMMA
  const struct {
    int kod, knu;
    db::Date fd;
    int prh;
    double summa;
  } expected[] = {{5, 1, db::Date::fromYmd(2023, 1, 1), 1, 10},
                  {5, 1, db::Date::fromYmd(2024, 2, 1), 0, 12},
                  {6, 2, db::Date::fromYmd(2023, 1, 1), 1, 500},
                  {6, 2, db::Date::fromYmd(2024, 2, 1), 1, 500}};
  // Both 2023 rows get PRH 1. The new version gets a row per allowance dated 01.02.2024: Премия
  // with its new 12 and PRH 0, and Доплата with its old 500 and PRH 1 for the deletion.
  EXPECT_EQ(count("select count(*) from OTZNAD"), 4);
  for (const auto& e : expected) {
    EXPECT_EQ(count("select count(*) from OTZNAD where KOD=:K and KNU=:N and FD=:FD and PRH=:PRH and SUMMA=:S",
                    {{"K", e.kod}, {"N", e.knu}, {"FD", e.fd}, {"PRH", e.prh}, {"S", e.summa}}),
              1)
        << e.kod << " " << e.fd.days;
  }
}

// Another user's transaction holds the older version; the whole save goes back, the clerk sees
// why, and the form closes unsaved.
TEST_F(CorrectionTest, ALockConflictRollsTheWholeSaveBack) {
  Position rec = position(5, day(2023, 1, 1));
  rec.ns = 1;
  rec.kp = 200;
  put(rec);
  exec("insert into OTZKPHT (KP, OWNER, PR, NKD, NS, Z, FD) values (200, 100, 1, 5, 1, 0, '2023-01-01')");

  // Another transaction on the test's attachment changes the NKD 5 row and stays open.
  db::Transaction other(att());
  att().prepare("update OTZHTR set COMMENTS='занято' where NKD=5").execute(other);

  const int result = correct(rec, 0, 1, [&](QDialog& form) {
    retype(child<QLineEdit>(form, "edFd"), "01.04.2024");
    click(child<QPushButton>(form, "btSave"));
  });
  // It is rolled back only after the form has returned, so the save must give up on the locked row
  // rather than wait for it.
  other.rollback();
  EXPECT_EQ(result, 0);
  const auto texts = qz::messages::loggedTexts();
  ASSERT_EQ(texts.size(), 1u);
  // The message starts with the fixed text naming OTZHTR and goes on with the database's own text,
  // which contains "conflict".
  EXPECT_EQ(texts[0].rfind("Ошибка сохранения записи\nЗапись изменяется другим пользователем. Повторите попытку "
                           "позже. Таблица OTZHTR.\n",
                           0),
            0u)
      << texts[0];
  EXPECT_NE(texts[0].find("conflict"), std::string::npos) << "the database's text follows: " << texts[0];
  // Everything goes back: one header, no staffing unit, the old link only, and no transaction left
  // open.
  EXPECT_EQ(count("select count(*) from OTZHTR"), 1);
  EXPECT_EQ(count("select count(*) from OTZHTRUN"), 0);
  EXPECT_EQ(count("select count(*) from OTZKPHT where KP=200 and FD='2023-01-01'"), 1);
  EXPECT_EQ(count("select count(*) from OTZKPHT"), 1);
  EXPECT_FALSE(dm_.ADOConnection.inTransaction());
}

// After the payroll commit, an employee's category, pay system and working conditions follow into
// the personnel database, unless the category was locked; a failure there leaves the payroll save.
TEST_F(CorrectionTest, PersonnelFollowsTheEmployeesPlaceUnlessTheCategoryIsLocked) {
  // A personnel data module on its own attachment, registered in the block beside the payroll one.
  qz::TDMK dmk;
  dmk.dbKdr.attach(db::Attachment::open(dbs_.params(DatabaseKind::Personnel)));
  block_.DMK = registry_.addPersonnelModule(&dmk);
  db::Attachment& kdr = dbs_.personnel();
  // Both helpers use the test's personnel attachment, each in a transaction it commits. kdrRow
  // returns an empty vector when no row is found.
  const auto kdrExec = [&](const std::string& sql, const db::Statement::Params& params = {}) {
    db::Transaction tx(kdr);
    kdr.prepare(sql).setAll(params).execute(tx);
    tx.commit();
  };
  const auto kdrRow = [&](const std::string& sql) {
    db::Transaction tx(kdr);
    auto row = kdr.prepare(sql).fetchOne(tx).value_or(std::vector<db::Value>{});
    tx.commit();
    std::vector<int64_t> out;
    for (const auto& v : row) out.push_back(v.toInt());
    return out;
  };

  struct Case {
    const char* what;
    uint8_t htrMode;
    uint8_t arh;
    bool lockPersonnel;
    std::vector<int64_t> assignment;  // KAT, CATEG, KUT, KSRZ afterwards
    std::vector<int64_t> unit;        // CATEG, KUT afterwards
    std::vector<std::string> messages;
  };
  // copied: mode 0 with a current version carries 2 into every checked personnel column. category
  // locked: mode 2 with arh 1 leaves them at 1, and the form keeps the category field closed.
  // personnel busy: an open update on KDRHTR 500 makes the follow-up fail with "Ошибка записи",
  // yet the payroll save stands.
  const Case cases[] = {
      {"copied", 0, 0, false, {2, 2, 2, 2}, {2, 2}, {}},
      {"category locked", 2, 1, false, {1, 1, 1, 1}, {1, 1}, {}},
      {"personnel busy", 0, 0, true, {1, 1, 1, 1}, {1, 1}, {"Ошибка записи"}},
  };
  for (const Case& c : cases) {
    qz::messages::clearLog();
    exec("delete from OTZHTR");
    kdrExec("delete from KDRKPN");
    kdrExec("delete from KDRT2DVG");
    kdrExec("delete from KDRHTR");
    // Personnel row KP 1 belongs to employee 200's personnel id. Its assignment UNSD 77 refers to
    // KDHT 500, which has its own KDRHTR row, all at 1 before the save.
    kdrExec("insert into KDRKPN (KP, IDKBU, UNSD) values (1, :IDKBU, 77)",
            {{"IDKBU", qz::personnel::personnelId(200)}});
    kdrExec("insert into KDRT2DVG (UNSD, KP, KAT, KSRZ, KUT, KDHT, CATEG) values (77, 1, 1, 1, 1, 500, 1)");
    kdrExec("insert into KDRHTR (KDHT, CATEG, KUT) values (500, 1, 1)");
    block_.htrMode = c.htrMode;
    Position rec = position(6, day(2023, 1, 1));
    rec.ns = 1;
    rec.kp = 200;
    // kat, ut and opl are set to 2, so a copy shows as 2 against the seeded 1.
    rec.kat = 2;
    rec.ut = 2;
    rec.opl = 2;
    rec.arh = c.arh;
    put(rec);

    std::unique_ptr<db::Transaction> busy;
    if (c.lockPersonnel) {
      busy = std::make_unique<db::Transaction>(kdr);
      kdr.prepare("update KDRHTR set OKL=1 where KDHT=500").execute(*busy);
    }
    const int result = correct(rec, 1, 0, [&](QDialog& form) {
      EXPECT_EQ(child<QLineEdit>(form, "edKatN")->isEnabled(), c.arh == 0) << c.what;
      click(child<QPushButton>(form, "btSave"));
    });
    // The busy transaction is rolled back only after the form returns, so the follow-up must fail
    // rather than wait.
    if (busy) busy->rollback();
    EXPECT_EQ(result, 1) << c.what;
    const auto texts = qz::messages::loggedTexts();
    ASSERT_EQ(texts.size(), c.messages.size()) << c.what << ::testing::PrintToString(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].rfind(c.messages[i], 0), 0u) << texts[i];
    EXPECT_EQ(kdrRow("select KAT, CATEG, KUT, KSRZ from KDRT2DVG where UNSD=77"), c.assignment) << c.what;
    EXPECT_EQ(kdrRow("select CATEG, KUT from KDRHTR where KDHT=500"), c.unit) << c.what;
    // The payroll link is saved in every case, and the personnel connection is never left in a
    // transaction.
    EXPECT_EQ(count("select count(*) from OTZKPHT where KP=200 and NKD=6"), 1) << c.what;
    EXPECT_FALSE(dmk.dbKdr.inTransaction()) << c.what;
  }
}

// The personnel follow-up inside a transaction the caller holds on the personnel database
// leaves it open: the caller decides whether its work and the follow-up stay.
TEST_F(CorrectionTest, ThePersonnelFollowUpInsideTheCallersTransactionDoesNotCommitIt) {
  qz::TDMK dmk;
  dmk.dbKdr.attach(db::Attachment::open(dbs_.params(DatabaseKind::Personnel)));
  // An assignment of employee 200 at category 1. It is read through dbs_.personnel(), an
  // attachment apart from dmk's that sees only committed rows.
  qztest::exec(dbs_.personnel(), "insert into KDRKPN (KP, IDKBU, UNSD) values (1, :IDKBU, 77)",
               {{"IDKBU", qz::personnel::personnelId(200)}});
  qztest::exec(dbs_.personnel(),
               "insert into KDRT2DVG (UNSD, KP, KAT, KSRZ, KUT, KDHT, CATEG) values (77, 1, 1, 1, 1, 0, 1)");
  Position rec = position(6, day(2023, 1, 1));
  rec.kp = 200;
  rec.kat = 2;
  const auto category = [&] {
    return qztest::firstRow(dbs_.personnel(), "select KAT from KDRT2DVG where UNSD = 77").at(0).toInt();
  };
  {
    // The caller's guard ends without a commit, and the category stays 1 both while it is open and
    // after.
    qz::TransactionGuard caller(dmk.dbKdr);
    EXPECT_NO_THROW(pushToPersonnel(dmk, rec));
    EXPECT_TRUE(dmk.dbKdr.inTransaction());
    EXPECT_EQ(category(), 1);
  }  // the caller gives up
  EXPECT_EQ(category(), 1);
  EXPECT_NO_THROW(pushToPersonnel(dmk, rec));  // on its own it commits
  EXPECT_EQ(category(), 2);
}

// Several personnel rows for one personnel code: the follow-up changes the person whose flag the
// list shows, the one with the lowest KP, although another row comes first.
TEST_F(CorrectionTest, TheFollowUpAndTheListsCheckTakeTheSamePersonOfSeveral) {
  qz::TDMK dmk;
  dmk.dbKdr.attach(db::Attachment::open(dbs_.params(DatabaseKind::Personnel)));
  db::Attachment& kdr = dbs_.personnel();
  const int32_t id = qz::personnel::personnelId(200);
  // Personnel code 9 is inserted before 3, both for the same personnel id.
  for (const auto& [kp, unsd] : {std::pair{9, 91}, std::pair{3, 31}}) {
    qztest::exec(kdr, "insert into KDRKPN (KP, IDKBU, UNSD) values (:KP, :ID, :UNSD)",
                 {{"KP", kp}, {"ID", id}, {"UNSD", unsd}});
    qztest::exec(kdr, "insert into KDRT2DVG (UNSD, KP, KAT, KSRZ, KUT, KDHT, CATEG) values (:UNSD, :KP, 1, 1, 1, 0, 1)",
                 {{"KP", kp}, {"UNSD", unsd}});
  }
  qztest::exec(kdr, "insert into KDRT2OB (KP, PSTS) values (3, 1)");  // only the lowest KP is flagged

  Position rec = position(6, day(2023, 1, 1));
  rec.kp = 200;
  rec.kat = 2;
  ASSERT_NO_THROW(pushToPersonnel(dmk, rec));
  const auto category = [&](int unsd) {
    return qztest::firstRow(kdr, "select KAT from KDRT2DVG where UNSD = :U", {{"U", unsd}}).at(0).toInt();
  };
  // Only the row of KP 3, the one KDRT2OB flags, changes.
  EXPECT_EQ(category(31), 2);
  EXPECT_EQ(category(91), 1);

  db::Transaction tx(kdr);
  // personnelFlags reports that person's flag, 1, for the id.
  EXPECT_EQ(qz::personnel::personnelFlags(kdr, tx, {id}).at(id), 1);
  tx.commit();
}

}  // namespace
