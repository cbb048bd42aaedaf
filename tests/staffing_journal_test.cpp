// The journal of changes of one place: which versions it lists and how, sending a version to the
// archive, and a new version entered through the correction form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "grid/string_grid.h"
#include "messages/messages.h"
#include "staffing/journal_screen.h"
#include "staffing/position_store.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "support/test_host.h"

// Readable failure output for grid texts.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace qz::staffing;
using qztest::DialogScript;

constexpr int kDept = 300;
const db::Date kWorkDay = db::Date::fromYmd(2026, 12, 15);

using qztest::exec;
using qztest::ymd;

// One OTZHTR row of list 1, position 5, with every code a correction needs; by default a version of
// the vacant position itself (NS 0).
struct Htr {
  int owner = kDept;
  int ns = 0;
  int z = 0;
  db::Date fd = ymd(2024, 1, 1);
  int arh = 0;
  double stv = 1;
  int kp = 0;
  int pr = 1;
};

void addHtr(db::Attachment& att, const Htr& h) {
  qztest::addHtr(att, {.owner = h.owner,
                       .pr = h.pr,
                       .nkd = 5,
                       .ns = h.ns,
                       .z = h.z,
                       .fd = h.fd,
                       .kd = 10,
                       .kat = 1,
                       .stv = h.stv,
                       .okl = 25000,
                       .ut = 1,
                       .rr = 1,
                       .vd = 1,
                       .iff = 1,
                       .kp = h.kp,
                       .arh = h.arh,
                       .opl = 1,
                       .svht = 0});
}

// The entry the list screen hands over for a version.
Position entryOf(const Htr& h) {
  Position p;
  p.owner = static_cast<uint16_t>(h.owner);
  p.pr = static_cast<uint8_t>(h.pr);
  p.nkd = 5;
  p.ns = static_cast<uint8_t>(h.ns);
  p.z = static_cast<uint8_t>(h.z);
  p.fd = static_cast<uint16_t>(qz::dayNumberOf(h.fd));
  p.stv = h.stv;
  p.kp = static_cast<uint16_t>(h.kp);
  return p;
}

qz::StringGrid* gridOf(QWidget& form) {
  return form.findChild<qz::StringGrid*>("SG");
}

QPushButton* button(QWidget& form, const char* name) {
  return form.findChild<QPushButton*>(name);
}

// The texts of the given columns in every row that holds a version.
std::vector<std::vector<QString>> shown(qz::StringGrid* sg, const std::vector<int>& columns) {
  std::vector<std::vector<QString>> rows;
  for (int r = sg->fixedRows(); r < sg->rowCount() && sg->rowEnabled(r); ++r) {
    std::vector<QString> cells;
    for (int c : columns) cells.push_back(sg->cell(c, r).trimmed());
    rows.push_back(cells);
  }
  return rows;
}

// The colours each data cell is painted with, as the grid's drawing handler ends up with them.
std::map<std::pair<int, int>, std::pair<QColor, QColor>> painted(qz::StringGrid* sg) {
  std::map<std::pair<int, int>, std::pair<QColor, QColor>> out;
  const auto chained = sg->OnDrawCell;
  sg->OnDrawCell = [&](int col, int row, qz::CellDraw& cell) {
    if (chained) chained(col, row, cell);
    if (!cell.fixed) out[{col, row}] = {cell.background, cell.foreground};
  };
  sg->grab();
  sg->OnDrawCell = chained;
  return out;
}

// ARH of one version of position 5.
int64_t arhOf(db::Attachment& att, const Htr& h) {
  db::Transaction tx(att);
  const auto row = att.prepare(
                          "select ARH from OTZHTR where OWNER = :O and PR = :PR and NKD = 5 and NS = :NS and Z = :Z "
                          "and FD = :FD")
                       .setAll({{"O", h.owner}, {"PR", h.pr}, {"NS", h.ns}, {"Z", h.z}, {"FD", h.fd}})
                       .fetchOne(tx);
  tx.commit();
  return row ? (*row)[0].toInt() : -1;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::addDepartment(payroll(), kDept, 0, "Цех 3");
    qztest::addEmployee(payroll(), 201, kDept, 17, "Петров П.П.");
    exec(payroll(), "insert into ZPKD (D, N) values (10, 'Инженер')");
    const std::pair<const char*, const char*> books[] = {{"ZPKAT", "Специалисты"}, {"OTZFIN", "Бюджет"},
                                                         {"OTZVD", "Основной"},    {"OTZUT", "Нормальные"},
                                                         {"OTZRR", "Дневной"},     {"ZPKOP", "Оклад"}};
    for (const auto& [table, name] : books)
      exec(payroll(), std::string("insert into ") + table + " (K, N) values (1, :N)", {{"N", name}});
  }

  db::Attachment& payroll() { return dbs.payroll(); }

  std::unique_ptr<TFhtrji> open(const Htr& entry) {
    auto form = std::make_unique<TFhtrji>(host.context(), entryOf(entry), entry.owner);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  qztest::TestDatabases dbs{qztest::Content::Schema};
  qztest::TestHost host{dbs, kWorkDay, kDept};
  qz::messages::ScriptedScope scripted;
};

// Versions in the order of Z, then date, from the first one on, with the caller's version current;
// the column set follows whether the place has an employee; archived versions are marked red.
TEST_F(JournalTest, ListsEveryVersionOfThePlaceByReplacementThenDate) {
  const struct {
    int kp;
    std::vector<int> hidden;
    const char* person;  // employee column of every row
    const char* tn;
    bool deletable;
  } cases[] = {
      {0, {6, 7}, "", "", true},
      {201, {3}, "Петров П.П.", "17", false},
  };
  for (const auto& c : cases) {
    exec(payroll(), "delete from OTZHTR");
    const int ns = c.kp != 0 ? 1 : 0;
    const Htr current{.ns = ns, .fd = ymd(2024, 6, 1), .kp = c.kp};
    addHtr(payroll(), {.ns = ns, .z = 1, .fd = ymd(2024, 2, 1), .kp = c.kp});
    addHtr(payroll(), current);
    addHtr(payroll(), {.ns = ns, .z = 1, .fd = ymd(2022, 3, 1), .arh = 1, .kp = c.kp});
    addHtr(payroll(), {.ns = ns, .fd = ymd(2023, 1, 1), .arh = 1, .kp = c.kp});
    addHtr(payroll(), {.ns = 2, .fd = ymd(2021, 1, 1)});                       // another place
    addHtr(payroll(), {.ns = ns, .fd = ymd(2021, 1, 1), .pr = 2});             // the other list
    addHtr(payroll(), {.owner = kDept + 1, .ns = ns, .fd = ymd(2021, 1, 1)});  // another department

    auto form = open(current);
    auto* sg = gridOf(*form);
    EXPECT_EQ(shown(sg, {0, 1, 2, 6, 7}), (std::vector<std::vector<QString>>{{"1", "0", "01.01.2023", c.person, c.tn},
                                                                             {"0", "0", "01.06.2024", c.person, c.tn},
                                                                             {"1", "1", "01.03.2022", c.person, c.tn},
                                                                             {"0", "1", "01.02.2024", c.person, c.tn}}))
        << "KP " << c.kp;
    for (int col = 0; col < sg->colCount(); ++col) {
      const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), col) != c.hidden.end();
      EXPECT_EQ(sg->isColumnHidden(col), hidden) << "KP " << c.kp << " column " << col;
    }
    EXPECT_EQ(shown(sg, {3, 4, 5, 8, 9, 10, 11, 12})[0],
              (std::vector<QString>{"Инженер", "1", "25000.00", "Специалисты", "Бюджет", "Основной", "Нормальные",
                                    "Дневной"}));
    EXPECT_EQ(form->findChild<QLabel*>("lbNkd")->text(), "Номер должности : 5");
    EXPECT_EQ(form->findChild<QLabel*>("lbDoln")->text(), "Должность       : Инженер");

    EXPECT_EQ(sg->row(), sg->fixedRows() + 1) << "the caller's version is current";
    EXPECT_EQ(form->entry().fd, entryOf(current).fd);
    const auto colours = painted(sg);
    for (const int row : {1, 3}) {
      EXPECT_EQ(colours.at({0, row}), std::make_pair(QColor(255, 0, 0), QColor(Qt::black))) << row;
      EXPECT_NE(colours.at({1, row}).first, QColor(255, 0, 0)) << "only the archive column";
    }
    EXPECT_NE(colours.at({0, 4}).first, QColor(255, 0, 0));

    EXPECT_EQ(button(*form, "btDel")->isEnabled(), c.deletable);
    EXPECT_EQ(button(*form, "btDel")->text(), "В архив");
    // Declined or not offered, Del leaves the table as it was.
    qz::messages::clearLog();
    qz::messages::queueAnswer(qz::kIdNo);
    QTest::keyClick(sg, Qt::Key_Delete);
    EXPECT_EQ(qz::messages::loggedTexts(),
              c.deletable ? std::vector<std::string>{"В архив ?"} : std::vector<std::string>{});
    EXPECT_EQ(arhOf(payroll(), current), 0);
    EXPECT_EQ(form->success(), 0);
    qz::messages::clearLog();
  }
}

// The update names the department by its full code, which the packed record cannot hold.
TEST_F(JournalTest, SendingTheCurrentVersionToTheArchiveMarksItAndReportsSuccess) {
  const Htr current{.owner = 70000};
  const Htr neighbour{.owner = 70000, .ns = 2};
  const Htr sameLowBits{.owner = 70000 & 0xFFFF};
  for (const Htr& h : {current, neighbour, sameLowBits}) addHtr(payroll(), h);

  Position entry = entryOf(current);
  DialogScript driver;
  driver.then("Fhtrji", [&](QDialog& d) {
    auto* sg = gridOf(d);
    ASSERT_EQ(shown(sg, {0, 2}), (std::vector<std::vector<QString>>{{"0", "01.01.2024"}}));
    ASSERT_TRUE(button(d, "btDel")->isEnabled());
    EXPECT_EQ(button(d, "btDel")->text(), "В архив");
    qz::messages::queueAnswer(qz::kIdYes);
    button(d, "btDel")->click();
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"В архив ?"});
    EXPECT_EQ(shown(sg, {0, 2}), (std::vector<std::vector<QString>>{{"4", "01.01.2024"}}));
    EXPECT_EQ(button(d, "btDel")->text(), "Удалить");
    // A row not selected shows its own colours.
    sg->selectionModel()->clearSelection();
    sg->clearFocus();
    EXPECT_EQ(painted(sg).at({0, sg->fixedRows()}), std::make_pair(QColor(255, 0, 0), QColor(Qt::black)));
    QTest::keyClick(sg, Qt::Key_Escape);
  });
  EXPECT_EQ(ShowJournal(host.context(), entry, current.owner), 1);
  EXPECT_EQ(driver.done(), 1u);
  EXPECT_EQ(arhOf(payroll(), current), 4);
  EXPECT_EQ(arhOf(payroll(), neighbour), 0);
  EXPECT_EQ(arhOf(payroll(), sameLowBits), 0);
  EXPECT_EQ(entry.arh, 4) << "the entry holds the selected version as it now is";
}

// A version another user holds is not sent to the archive: the clerk reads why in Russian, the
// journal stays as it was and no success is reported.
TEST_F(JournalTest, AVersionAnotherUserHoldsStaysAndTheReasonIsShown) {
  const Htr current{};
  addHtr(payroll(), current);
  auto other = db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll));
  db::Transaction holder(*other);
  other->prepare("update OTZHTR set COMMENTS = 'занято'").execute(holder);

  auto form = open(current);
  qz::messages::queueAnswer(qz::kIdYes);
  button(*form, "btDel")->click();
  holder.rollback();
  const auto texts = qz::messages::loggedTexts();
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "В архив ?");
  EXPECT_EQ(texts[1].rfind("Ошибка записи\nЗапись изменяется другим пользователем. Повторите попытку позже. "
                           "Таблица OTZHTR.\n",
                           0),
            0u)
      << texts[1];
  EXPECT_EQ(arhOf(payroll(), current), 0);
  EXPECT_EQ(form->success(), 0);
  EXPECT_EQ(shown(gridOf(*form), {0, 2}), (std::vector<std::vector<QString>>{{"0", "01.01.2024"}}));
}

// Types the text over the field's content, one key per character.
void retype(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Ins makes a new version, as the pop-up menu says; F4 corrects the chosen one.
TEST_F(JournalTest, InsOpensANewVersionAndF4TheCorrection) {
  const Htr current;
  addHtr(payroll(), current);
  const std::pair<Qt::Key, QString> cases[] = {
      {Qt::Key_Insert, "Ввод новых данных в журнале изменений выбранной должности"},
      {Qt::Key_F4, "Коректировка данных в журнале изменений выбранной должности"}};
  for (const auto& [key, title] : cases) {
    auto form = open(current);
    DialogScript driver;
    QString opened;
    driver.then("Korhtr", [&](QDialog& d) {
      opened = d.windowTitle();
      d.reject();
    });
    QTest::keyClick(gridOf(*form), key);
    EXPECT_EQ(driver.done(), 1u);
    EXPECT_EQ(opened, title);
  }
}

TEST_F(JournalTest, ANewDatedVersionFromTheCorrectionFormJoinsTheJournal) {
  const struct {
    bool save;
    int result;
    std::vector<std::vector<QString>> rows;  // ARH, date
  } cases[] = {
      {true, 1, {{"1", "01.01.2024"}, {"0", "01.05.2024"}}},
      {false, -1, {{"0", "01.01.2024"}}},
  };
  for (const auto& c : cases) {
    exec(payroll(), "delete from OTZHTR");
    const Htr current;
    addHtr(payroll(), current);
    Position entry = entryOf(current);
    DialogScript driver;
    driver.then("Fhtrji", [&](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), "Журнал изменений");
      // Posted: the correction form's modal loop must not run inside this step.
      QMetaObject::invokeMethod(button(d, "btNew"), &QPushButton::click, Qt::QueuedConnection);
    });
    driver.then("Korhtr", [&](QDialog& d) {
      retype(d.findChild<QLineEdit*>("edFd"), "01.05.2024");
      if (c.save)
        QTest::mouseClick(button(d, "btSave"), Qt::LeftButton);
      else
        d.reject();
    });
    driver.then("Fhtrji", [&](QDialog& d) {
      EXPECT_EQ(shown(gridOf(d), {0, 2}), c.rows) << c.save;
      button(d, "btExit")->click();
    });
    EXPECT_EQ(ShowJournal(host.context(), entry, kDept), c.result)
        << ::testing::PrintToString(qz::messages::loggedTexts());
    EXPECT_EQ(driver.done(), 3u);
    const uint16_t expected = static_cast<uint16_t>(qz::dayNumberOf(c.save ? ymd(2024, 5, 1) : current.fd));
    EXPECT_EQ(entry.fd, expected) << "the version written is the one selected";
    db::Transaction tx(payroll());
    EXPECT_EQ(readHistory(payroll(), tx, {kDept, 1, 5, 0, 0, {}}).size(), c.rows.size());
  }
}

// The journal of an occupied and of a vacant place fits a 1024x600 screen, opens on its list, and Tab
// reaches each of its buttons and comes back to the list.
TEST_F(JournalTest, FitsASmallScreenOpensOnTheListAndTabReachesEveryButton) {
  for (const int kp : {201, 0}) {
    exec(payroll(), "delete from OTZHTR");
    Htr h;
    h.ns = kp != 0 ? 1 : 0;
    h.kp = kp;
    addHtr(payroll(), h);
    auto form = open(h);
    qztest::expectFitsSmallScreen(*form);
    ASSERT_EQ(QApplication::focusWidget(), gridOf(*form)) << kp;
    std::set<QString> reached;
    for (int i = 0; i < 20 && reached.insert(QApplication::focusWidget()->objectName()).second; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), gridOf(*form)) << kp;
    for (const char* name : {"btNew", "btKorr", "btExit"}) EXPECT_TRUE(reached.count(name)) << name << " " << kp;
    EXPECT_EQ(reached.count("btDel"), kp == 0 ? 1u : 0u) << "an employee's version is not removed here";
  }
}

}  // namespace
