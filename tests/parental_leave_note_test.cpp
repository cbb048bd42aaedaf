// The parental-leave note of an arrangement line: what the write leaves in the four columns of the
// one line it is given, its refusals, and the dialog's loading, clearing, checks and replacing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/parental_leave_note.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "forms/date_field.h"
#include "messages/messages.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/screen_fit.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::arrangement;
using qz::messages::queueAnswer;
using qztest::DialogScript;
using qztest::ymd;

// A position header without a note, and its worker's line with one.
const ArrangementKey kHeader{11, 5, 1, 0, ymd(2020, 2, 1), 11, 2, 0};
// The two lines are told apart by UNSD: 2 for the header and 5 for the worker. The constructor's
// update, stored() and the held row in the last test all select by that column.
const ArrangementKey kWorker{11, 5, 1, 100, ymd(2021, 3, 1), 21, 5, 0};

class ParentalLeaveNoteTest : public ::testing::Test {
 protected:
  // Gives each test the same starting data: two note kinds, two KDHTRO lines built from the keys,
  // and a note on the worker's line only.
  ParentalLeaveNoteTest() {
    auto& att = dbs_.payroll();
    // KOD 1 is the entry the replacing test picks from the chooser by its code shown in column 0.
    qztest::exec(att, "insert into OTZPRDL (KOD, N, PR) values (1, 'Отпуск до 1,5 лет', 1)");
    // KOD 2 is the note the worker's line carries, so the dialog on that line shows this name.
    qztest::exec(att, "insert into OTZPRDL (KOD, N, PR) values (2, 'Отпуск до 3 лет', 0)");
    // Both lines get the same non-key fields, so they differ only in their keys and in the note
    // that the next statement sets.
    for (const ArrangementKey& k : {kHeader, kWorker})
      qztest::addKdhtro(att, {.owner = k.owner,
                              .kd = k.kd,
                              .nkd = k.nkd,
                              .kp = k.kp,
                              .dto = k.dto,
                              .ktd = k.ktd,
                              .unsd = k.unsd,
                              .nn = 1,
                              .ktht = 2,
                              .stv = 1});
    // Only UNSD 5, the worker's line, gets a note. The header starts with all four columns null.
    qztest::exec(att,
                 "update KDHTRO set KODPR = 2, PRPS = 1, DTPS = '2024-05-01', FDPSK = '2027-05-01' where UNSD = 5");
  }

  // KODPR, PRPS, DTPS, FDPSK of the line.
  std::vector<db::Value> stored(const ArrangementKey& k) {
    // Reads the four note columns by UNSD through the test's own attachment, apart from the
    // connection the module writes through.
    return qztest::firstRow(dbs_.payroll(), "select KODPR, PRPS, DTPS, FDPSK from KDHTRO where UNSD = :U",
                            {{"U", k.unsd}});
  }
  // Builds an expected row in the column order of stored(). Each absent part becomes a null Value,
  // so a case compares with plain vector equality.
  static std::vector<db::Value> values(std::optional<int> kodpr, std::optional<int> prps, std::optional<db::Date> dtps,
                                       std::optional<db::Date> fdpsk) {
    // Each optional maps to a typed Value or to the default-constructed null one.
    return {kodpr ? db::Value(*kodpr) : db::Value(), prps ? db::Value(*prps) : db::Value(),
            dtps ? db::Value(*dtps) : db::Value(), fdpsk ? db::Value(*fdpsk) : db::Value()};
  }
  // The writes go through the host's connection, the one the module's dialog uses, so
  // inTransaction() on it shows whether a refusal left a transaction open.
  qz::Connection& payroll() { return host_.dm.ADOConnection; }

  // Runs the dialog of `line` with one step on it; the entry's result.
  int edit(const ArrangementKey& line, std::function<void(TfmQORLA03p&)> act) {
    // The script runs `act` once the dialog named fmQORLA03p shows. EditParentalLeaveNote runs
    // that dialog, and the script is how the test reaches it.
    DialogScript script;
    script.then("fmQORLA03p", [&](QDialog& d) {
      act(dynamic_cast<TfmQORLA03p&>(d));
      // If the step left the dialog open, rejecting it lets EditParentalLeaveNote return. The
      // tests see -1 from such a close and 0 after a saving OK.
      if (d.isVisible()) d.reject();
    });
    const int result = EditParentalLeaveNote(host_.context(), line);
    // An empty pending list proves that the expected dialog actually appeared and that the step
    // ran.
    EXPECT_EQ(script.pending(), "");
    return result;
  }
  template <class W>
  static W* child(QWidget& w, const char* name) {
    // A missing widget is reported by its object name, so a renamed control in the form shows up
    // by that name in the failure.
    W* c = w.findChild<W*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // The line's note as it stands (none for a line that is not there).
  std::optional<ParentalLeaveNote> current(const ArrangementKey& line) {
    // The read runs in its own transaction and commits at once, so fetching the note never leaves
    // the line held.
    db::Transaction tx(dbs_.payroll());
    const auto row = readRow(dbs_.payroll(), tx, line);
    tx.commit();
    // A key that matches no line gives nullopt, which is what the refusal cases pass as the note
    // the clerk saw for the missing line.
    return row ? noteOf(*row) : std::nullopt;
  }
  // Saving is a real mouse click on bbOk, so it runs the same checks and questions a user's click
  // would.
  static void save(TfmQORLA03p& d) { QTest::mouseClick(child<QPushButton>(d, "bbOk"), Qt::LeftButton); }

  // dbs_ is declared before host_ because host_ is built from it and members are initialised in
  // declaration order.
  qztest::TestDatabases dbs_{qztest::Content::Schema};
  // Because of scripted_, the tests read message boxes from the log and answer them with
  // queueAnswer. With no answer queued the box's default is taken, as the replacing test relies
  // on.
  qztest::TestHost host_{dbs_, ymd(2026, 12, 1), 11};
  qz::messages::ScriptedScope scripted_;
};

// Writes four notes in turn onto the header line. A note not counted (PRPS 0) keeps its KODPR but
// stores no dates, and no note at all nulls every column.
TEST_F(ParentalLeaveNoteTest, TheWriteSetsOnlyItsLineAndAnEmptyNoteNullsAllFourColumns) {
  const auto workerNote = stored(kWorker);
  const struct Case {
    const char* what;
    std::optional<ParentalLeaveNote> note;
    std::vector<db::Value> expected;
  } cases[] = {
      {"counted, both dates", ParentalLeaveNote{1, 1, ymd(2025, 1, 10), ymd(2026, 7, 10)},
       values(1, 1, ymd(2025, 1, 10), ymd(2026, 7, 10))},
      {"counted, open end", ParentalLeaveNote{1, 1, ymd(2025, 1, 10), std::nullopt},
       values(1, 1, ymd(2025, 1, 10), std::nullopt)},
      {"not counted: no dates", ParentalLeaveNote{2, 0, ymd(2025, 1, 10), ymd(2026, 7, 10)},
       values(2, 0, std::nullopt, std::nullopt)},
      {"no note", std::nullopt, values(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Passing the line's current note as the one the clerk saw satisfies the changed-meanwhile
    // check. Each case therefore overwrites the note the previous case left.
    writeParentalLeaveNote(payroll(), kHeader, c.note, current(kHeader));
    EXPECT_EQ(stored(kHeader), c.expected);
    // The worker's line keeps its note through every case, so the write reaches only the line
    // whose key it is given.
    EXPECT_EQ(stored(kWorker), workerNote);
  }
}

TEST_F(ParentalLeaveNoteTest, AKeyOfNoLineAndAFaultyNoteAreRefusedWithNothingWritten) {
  const auto before = qztest::allRows(dbs_.payroll(), "select KODPR, PRPS, DTPS, FDPSK from KDHTRO order by UNSD");
  // A header key with UNSD 99 matches no line. Both a null note and a real note for it are refused
  // before any date checks.
  ArrangementKey missing = kHeader;
  missing.unsd = 99;
  const struct Case {
    ArrangementKey line;
    std::optional<ParentalLeaveNote> note;
    std::string message;
  } cases[] = {
      {missing, std::nullopt, "Строка расстановки не найдена: примечание не записано"},
      {missing, ParentalLeaveNote{1, 0, std::nullopt, std::nullopt},
       "Строка расстановки не найдена: примечание не записано"},
      {kHeader, ParentalLeaveNote{1, 1, ymd(2025, 2, 1), ymd(2025, 1, 31)},
       "Дата окончания отпуска раньше даты начала"},
      {kHeader, ParentalLeaveNote{1, 1, std::nullopt, std::nullopt}, "Не указана дата начала отпуска"},
      {kHeader, ParentalLeaveNote{1, 1, ymd(2038, 1, 1), std::nullopt}, "Дата начала отпуска позже 31.12.2037"},
  };
  // Each case must throw with exactly its text. A write that returns normally is a failure, and
  // the next case still runs.
  for (const Case& c : cases) {
    try {
      writeParentalLeaveNote(payroll(), c.line, c.note, current(c.line));
      ADD_FAILURE() << "written: " << c.message;
    } catch (const qz::Failure& e) { EXPECT_EQ(e.what(), c.message); }
  }
  // The worker's note as the clerk saw it, before another user replaced it.
  const ParentalLeaveNote seen{1, 0, std::nullopt, std::nullopt};
  try {
    writeParentalLeaveNote(payroll(), kWorker, std::nullopt, seen);
    ADD_FAILURE() << "written over another user's note";
  } catch (const qz::Failure& e) { EXPECT_STREQ(e.what(), kChangedMeanwhile); }
  // After all the refusals every line's four columns are as they were, and no transaction is left
  // open on the module's connection.
  EXPECT_EQ(qztest::allRows(dbs_.payroll(), "select KODPR, PRPS, DTPS, FDPSK from KDHTRO order by UNSD"), before);
  EXPECT_FALSE(payroll().inTransaction());
}

TEST_F(ParentalLeaveNoteTest, TheDialogShowsTheLinesNoteAndDeleteClearsIt) {
  // The dialog loads the worker's note: the name from OTZPRDL KOD 2, the counted choice from PRPS
  // 1, and both dates.
  const int result = edit(kWorker, [&](TfmQORLA03p& d) {
    EXPECT_EQ(d.windowTitle(), "Примечание к должности для отпуска по уходу");
    auto* name = child<QLineEdit>(d, "edPRDL");
    EXPECT_EQ(name->text(), "Отпуск до 3 лет");
    EXPECT_TRUE(child<QRadioButton>(d, "rbPRDL1")->isChecked());
    EXPECT_EQ(child<qz::DateField>(d, "dtOtpN")->date(), QDate(2024, 5, 1));
    EXPECT_EQ(child<qz::DateField>(d, "dtOtpK")->date(), QDate(2027, 5, 1));
    // The uncounted choice takes the dates away.
    QTest::mouseClick(child<QRadioButton>(d, "rbPRDL0"), Qt::LeftButton);
    EXPECT_FALSE(child<qz::DateField>(d, "dtOtpN")->isEnabled());
    EXPECT_EQ(d.note(), (ParentalLeaveNote{2, 0, std::nullopt, std::nullopt}));

    name->setFocus();
    // Delete in the name field clears the whole note. note() becomes nullopt and the
    // counted/uncounted group is disabled.
    QTest::keyClick(name, Qt::Key_Delete);
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(d.note(), std::nullopt);
    EXPECT_FALSE(child<QWidget>(d, "rgPRDL")->isEnabled());
    // Saving a cleared note closes the dialog with result 0, writes all four columns as null and
    // shows no message.
    save(d);
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stored(kWorker), values(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
}

TEST_F(ParentalLeaveNoteTest, BadDatesAreRefusedOnTheirFieldAndABlankEndStaysNull) {
  // Each case types raw text into both date fields and saves. The refusal must log one message,
  // keep the dialog open, move the focus to the faulty field and leave the stored note untouched.
  const int result = edit(kWorker, [&](TfmQORLA03p& d) {
    auto* start = child<qz::DateField>(d, "dtOtpN");
    auto* end = child<qz::DateField>(d, "dtOtpK");
    // As typed: the field kit reads the text, the note's rules see only dates it could read.
    const struct Case {
      const char* start;
      const char* end;
      std::string message;
      QWidget* field;
      const char* shown;  // the faulty field's text after the refusal
    } cases[] = {
        {"01.03.2025", "28.02.2025", "Дата окончания отпуска раньше даты начала", end, "28.02.2025"},
        {"", "28.02.2025", "Не указана дата начала отпуска", start, ""},
        {"01.03.2025", "01.01.2038", "Ошибка в дате: год !\n(Дата окончания отпуска)", end, "01.01.2038"},
        {"31.02.2025", "", "Ошибка в дате: день !\n(Дата начала отпуска)", start, "28.02.2025"},
        {"1 марта", "", "Дата набрана неверно: нужно дд.мм.гггг\n(Дата начала отпуска)", start, "1 марта"},
        {"01.03.2025", "1.3.2026г", "Дата набрана неверно: нужно дд.мм.гггг\n(Дата окончания отпуска)", end,
         "1.3.2026г"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      qz::messages::clearLog();
      start->setText(c.start);
      end->setText(c.end);
      save(d);
      EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{c.message});
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(d.focusWidget(), c.field);
      EXPECT_EQ(static_cast<QLineEdit*>(c.field)->text(), c.shown);
      EXPECT_EQ(stored(kWorker), values(2, 1, ymd(2024, 5, 1), ymd(2027, 5, 1)));
    }
    qz::messages::clearLog();
    // A valid start and a cleared end save with FDPSK null, while KODPR and PRPS stay as loaded.
    start->setDate(QDate(2025, 3, 1));
    end->clear();
    save(d);
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stored(kWorker), values(2, 1, ymd(2025, 3, 1), std::nullopt));
}

TEST_F(ParentalLeaveNoteTest, ReplacingTheLinesNoteAsksWithNoAsDefault) {
  const int result = edit(kWorker, [&](TfmQORLA03p& d) {
    // The chooser step selects the row whose column 0 is exactly "1" and confirms it with Return,
    // which closes the list with that choice.
    DialogScript chooser;
    chooser.then("fmChoice", qztest::closingAfter([](QDialog& list) {
                   auto* tree = list.findChild<QTreeWidget*>("tvList");
                   const auto items = tree->findItems("1", Qt::MatchExactly, 0);
                   ASSERT_EQ(items.size(), 1);
                   tree->setCurrentItem(items[0]);
                   QTest::keyClick(tree, Qt::Key_Return);
                 }));
    QTest::mouseClick(child<QWidget>(d, "btPRDL"), Qt::LeftButton);
    EXPECT_EQ(chooser.done(), 1u);
    EXPECT_EQ(child<QLineEdit>(d, "edPRDL")->text(), "Отпуск до 1,5 лет");

    // Changing the note kind makes saving ask first. With no queued answer the default No keeps
    // the dialog open and leaves KODPR at 2.
    save(d);  // no answer queued: "Нет"
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Заменить примечание к должности?"});
    EXPECT_EQ(qz::messages::log().back().defaultButton, qz::kIdNo);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(stored(kWorker).at(0).toInt(), 2);
    // After Yes the save goes through. Only KODPR changes, because the counted choice and the
    // dates were left as loaded.
    queueAnswer(qz::kIdYes);
    save(d);
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stored(kWorker), values(1, 1, ymd(2024, 5, 1), ymd(2027, 5, 1)));
}

// The note's field opens its chooser by F3, Space and a double click as every code field does, and
// only while it is on; the dialog opens on it and fits a small screen.
TEST_F(ParentalLeaveNoteTest, TheNoteFieldOpensItsChooserByTheCommonKeysAndHasTheFocusAtOpening) {
  // The three ways of opening the chooser each open it exactly once, and each chooser is
  // cancelled.
  const int result = edit(kWorker, [&](TfmQORLA03p& d) {
    qztest::expectFitsSmallScreen(d);
    auto* name = child<QLineEdit>(d, "edPRDL");
    EXPECT_EQ(QApplication::focusWidget(), name);
    const std::function<void()> opens[] = {
        [&] { QTest::keyClick(name, Qt::Key_F3); },
        [&] { QTest::keyClick(name, Qt::Key_Space); },
        [&] { QTest::mouseDClick(name, Qt::LeftButton); },
    };
    for (const auto& open : opens) {
      DialogScript chooser;
      chooser.then("fmChoice", [](QDialog& list) { list.reject(); });
      open();
      EXPECT_EQ(chooser.done(), 1u);
    }
    // Cancelling keeps the loaded note, so the dialog counts no edits and closing it through
    // edit() gives -1 without any question.
    EXPECT_EQ(name->text(), "Отпуск до 3 лет") << "a cancelled choice keeps the note";
    EXPECT_FALSE(d.hasUnsavedEdits());
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
}

// Esc and "Отмена" drop nothing unasked: "Нет" (the default) keeps the dialog and what was typed.
TEST_F(ParentalLeaveNoteTest, LeavingWithEditsAsksAndNoKeepsTheDialog) {
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "Отмена");
    // Esc goes to whichever widget has the focus, as a user's key press would; otherwise the
    // Отмена button is clicked.
    const auto leave = [esc](TfmQORLA03p& d) {
      if (esc)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      else
        QTest::mouseClick(child<QPushButton>(d, "bbCancel"), Qt::LeftButton);
    };
    qz::messages::clearLog();
    const int untouched = edit(kWorker, [&](TfmQORLA03p& d) {
      // With nothing typed, leaving asks nothing and closes at once.
      leave(d);  // nothing typed: no question
      EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(untouched, -1);
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
    const int typed = edit(kWorker, [&](TfmQORLA03p& d) {
      auto* start = child<qz::DateField>(d, "dtOtpN");
      start->setFocus();
      // Typing into the start date counts as an unsaved edit, so leaving must ask first.
      start->setText("01.06.2024");
      leave(d);
      EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Изменения не сохранены. Выйти без сохранения?"});
      EXPECT_EQ(qz::messages::log().back().defaultButton, qz::kIdNo);
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(start->text(), "01.06.2024");
      // Yes leaves without saving, so the result is still -1 and the stored note stays as it was.
      queueAnswer(qz::kIdYes);
      leave(d);
      EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(typed, -1);
    EXPECT_EQ(stored(kWorker), values(2, 1, ymd(2024, 5, 1), ymd(2027, 5, 1)));
  }
}

TEST_F(ParentalLeaveNoteTest, ALineHeldByAnotherUserFailsAtOnceAndTheDialogStays) {
  // A second attachment updates the header line (UNSD 2) in a transaction it keeps open, so the
  // module's write on that line meets a held row.
  auto other = db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll));
  db::Transaction holding(*other);
  other->prepare("update KDHTRO set STV = 2 where UNSD = 2").execute(holding);
  const int result = edit(kHeader, [&](TfmQORLA03p& d) {
    auto* name = child<QLineEdit>(d, "edPRDL");
    EXPECT_EQ(name->text(), "");
    EXPECT_FALSE(child<qz::DateField>(d, "dtOtpN")->isEnabled());
    // Cleared note on a line without one: still a write of the line.
    save(d);
    const auto texts = qz::messages::loggedTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("Ошибка записи : ")) << texts[0];
    EXPECT_TRUE(d.isVisible());
  });
  EXPECT_EQ(result, -1);
  // Rolling back releases the held line.
  holding.rollback();
}

}  // namespace
