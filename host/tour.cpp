/*
 * Walks scripted through the staffing, arrangement and indexation screens on copies of the
 * databases. It saves a numbered picture of the screens it passes and prints one line per step
 * saying what changed in the data. runTour copies the configured databases into a temporary
 * folder, opens a HostSession on them and calls Tour::run. run starts command words one after
 * another, each under a forms::DialogScript whose handlers fill fields, click buttons and close
 * dialogs as the screens open. Before each step a Snapshot of tracked rows and table counts is
 * held; afterwards changes() compares a fresh snapshot with it. The first failure is kept and
 * every open dialog is rejected, so the command returns and the remaining ones are skipped.
 */
#include "host/tour.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPixmap>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "forms/date_field.h"

#include "db/database.h"
#include "forms/dialog_script.h"
#include "grid/string_grid.h"
#include "host/host_session.h"
#include "messages/messages.h"

namespace qz::hostapp {
namespace {

namespace fs = std::filesystem;

// What the tour compares before and after a step: the rows of the staffing table and of the
// arrangement by key, and the row counts of the tables that go with them.
struct Snapshot {
  // The value is text() of every column, so a change in any column, key or not, shows as a changed
  // row.
  std::map<std::string, std::map<std::string, std::string>> rows;  // table -> key -> the whole row
  // Only tables that exist in the database get an entry here.
  std::map<std::string, int64_t> counts;
};

// A table followed row by row, and the names of its key columns (the first columns of the table).
struct Tracked {
  // Compared and printed under this name; it is also the table read with select *.
  const char* table;
  // Labels put before the values of the leading columns; their count is how many leading columns
  // form the row's key.
  std::vector<const char*> key;
};
// keyText reads the key by position, so each label list must follow the table's column order.
const Tracked kTracked[] = {
    {"OTZHTR", {"подразделение ", ", список ", ", должность ", ", место ", ", замещение ", ", с "}},
    {"KDHTRO",
     {"подразделение ", ", должность ", ", номер ", ", сотрудник ", ", с ", ", движение ", ", строка приказа ",
      ", ppz "}},
    {"ZPLS", {"сотрудник ", ", с "}},
};

// Followed by row count only; a table absent from the database is skipped, not counted as zero.
const char* const kCountedTables[] = {"OTZHTRUN", "OTZKPHT", "OTZNAD",  "OTZHTRZ", "OTIZTRZI", "OTIZTRZU",  "OTIZTRSS",
                                      "OTIZKDR",  "ZPLSDT",  "ZPINDOZ", "KDSDJS",  "KDSDJZ",   "KDT2IIIDVG"};

// Joins values from index from up to, but not including, to, with single spaces, and stops at the
// row's end. Values A, B, C with from 0 and to 5 give "A B C".
std::string text(const std::vector<db::Value>& values, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to && i < values.size(); ++i) s += (i > from ? " " : "") + values[i].toText();
  return s;
}

// Each label goes before the value at the same position. A ZPLS row starting with 17 and 45000
// gives "сотрудник 17, с 45000".
std::string keyText(const Tracked& t, const std::vector<db::Value>& row) {
  std::string s;
  for (std::size_t i = 0; i < t.key.size(); ++i) s += t.key[i] + row.at(i).toText();
  return s;
}

// All figures come from one transaction, so rows and counts describe the same committed state.
Snapshot snapshot(db::Attachment& att) {
  Snapshot s;
  db::Transaction tx(att);
  for (const Tracked& t : kTracked) {
    // The entry is created even for an empty table, so changes() can look up every tracked table
    // with at().
    auto& rows = s.rows[t.table];
    for (auto c = att.prepare(std::string("select * from ") + t.table).open(tx); c.next();)
      rows[keyText(t, c.row())] = text(c.row(), 0, c.columnCount());
  }
  for (const char* table : kCountedTables) {
    if (!att.tableExists(table)) continue;
    // fetchOne's first row and first column hold the count.
    s.counts[table] = att.prepare(std::string("select count(*) from ") + table).fetchOne(tx)->at(0).toInt();
  }
  tx.commit();
  return s;
}

// Only positive numbers get a sign added: 3 gives "+3", -2 gives "-2" and 0 gives "0".
std::string signedCount(int64_t n) {
  return (n > 0 ? "+" : "") + std::to_string(n);
}

// "OTZHTR +1 [key] (изменено строк: 2)", or nothing when the table's rows are as they were.
std::string rowChanges(const std::string& table, const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after) {
  // A key found only after the step is added, one found only before is removed, and one in both
  // with other text is changed. With before {a, b} and after {a changed, c, d} the result is "T +2
  // [c; d] -1 (изменено строк: 1)".
  int64_t added = 0, removed = 0, changed = 0;
  std::string addedKeys;
  for (const auto& [key, row] : after) {
    const auto it = before.find(key);
    if (it == before.end()) {
      // Only the first three added keys, in map order, are collected.
      if (++added <= 3) addedKeys += (addedKeys.empty() ? "" : "; ") + key;
    } else if (it->second != row) {
      ++changed;
    }
  }
  for (const auto& [key, row] : before) removed += after.count(key) == 0 ? 1 : 0;
  // The empty string lets changes() leave this table out of its line.
  if (!added && !removed && !changed) return {};
  std::string s = table;
  // Keys are listed only while three or fewer rows were added; four added rows print as " +4"
  // alone.
  if (added) s += " +" + std::to_string(added) + (added <= 3 ? " [" + addedKeys + "]" : "");
  if (removed) s += " -" + std::to_string(removed);
  if (changed) s += " (изменено строк: " + std::to_string(changed) + ")";
  return s;
}

// "OTZHTR +1 (изменено строк: 2), OTZHTRUN +1", or that nothing changed.
std::string changes(const Snapshot& before, const Snapshot& after) {
  std::string out;
  // Appends a non-empty piece, with ", " between pieces.
  const auto part = [&out](const std::string& s) {
    if (!s.empty()) out += (out.empty() ? "" : ", ") + s;
  };
  // at() always finds the table, because snapshot() creates an entry for each tracked table.
  for (const Tracked& t : kTracked) part(rowChanges(t.table, before.rows.at(t.table), after.rows.at(t.table)));
  // Walks the counts of the later snapshot. A table new since the earlier one is reported as
  // created, with its whole count as the difference: 5 rows give "X создана, X +5", and 0 rows
  // give only "X создана".
  for (const auto& [table, n] : after.counts) {
    const auto it = before.counts.find(table);
    const int64_t was = it == before.counts.end() ? 0 : it->second;
    if (it == before.counts.end()) part(table + " создана");
    if (n != was) part(table + " " + signedCount(n - was));
  }
  return out.empty() ? "база не изменилась" : out;
}

void post(QAbstractButton* b) {
  // The click is queued and runs from the event loop after the current handler returns, so a
  // dialog it opens does not run inside that handler.
  QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
}

void postKey(QWidget* w, Qt::Key key) {
  // Posted, not sent, so the widget handles the key only once control returns to the event loop;
  // Qt deletes the posted event after delivery.
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

QString dateText(const QDate& d) {
  // Day, month and four-digit year separated by dots, the form in which date edits are filled and
  // status lines are matched.
  return d.toString("dd.MM.yyyy");
}

// Holds the session, the picture folder and the output stream; counts pictures and steps; keeps
// the first failure for runTour to print.
class Tour {
 public:
  Tour(HostSession& session, const QString& outDir, std::ostream& out)
      : session_(session), outDir_(outDir), out_(out) {}

  int run();
  const std::string& failure() const { return failure_; }
  int shots() const { return shots_; }

 private:
  // Every snapshot and every direct update of settings goes through this one attachment of the
  // session's connection.
  db::Attachment& payroll() { return session_.dm().ADOConnection.attachment(); }

  // The dialog's widget of that name; a missing one fails the tour.
  template <class T = QWidget>
  T* child(QDialog& d, const char* name) {
    // findChild searches the whole widget tree of the dialog by object name.
    T* w = d.findChild<T*>(name);
    // The failure is recorded but null is still returned, so every caller checks the pointer.
    if (!w) fail(std::string("на экране ") + d.objectName().toStdString() + " нет элемента " + name);
    return w;
  }
  void setText(QDialog& d, const char* edit, const QString& text) {
    if (auto* e = child<QLineEdit>(d, edit)) e->setText(text);
  }
  void click(QDialog& d, const char* button) {
    if (auto* b = child<QAbstractButton>(d, button)) post(b);
  }
  void fail(const std::string& why) {
    // Only the first reason is kept. Rejecting every visible dialog ends the modal screens, so the
    // running command returns.
    if (failure_.empty()) failure_ = why;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
  }
  void shot(QDialog& d, const QString& name) {
    // Pictures are numbered in the order taken, two digits padded with zero: the third one, named
    // sorting, becomes "03-sorting.png". runTour removes files of this pattern before a new tour.
    const QString file = QDir(outDir_).filePath(QString("%1-%2.png").arg(++shots_, 2, 10, QChar('0')).arg(name));
    if (!d.grab().save(file)) fail("не удалось сохранить снимок " + file.toStdString());
  }
  void step(const std::string& what, const Snapshot& before) {
    // Compares with a fresh snapshot. Callers then take a new before, so the next step counts only
    // its own changes.
    out_ << ++steps_ << ". " << what << ": " << changes(before, snapshot(payroll())) << std::endl;
  }
  int arrangementEditing(const forms::DialogScript::LeftOpen& leftOpen, Snapshot& before, int& result);
  void printForm(const std::string& what, const std::function<void()>& print);
  int arrangementIndexation(const forms::DialogScript::LeftOpen& leftOpen, Snapshot& before, int& result);
  int staffingDiffView(const forms::DialogScript::LeftOpen& leftOpen, Snapshot& before, int& result);
  int arrangementCompleteness(const forms::DialogScript::LeftOpen& leftOpen, Snapshot& before, int& result);
  // The preview of the document about to be applied ("btPreview"): pictured and closed.
  void indexPreview(forms::DialogScript& script);
  // Runs the command word under the script; false when the tour failed.
  bool runCommand(const std::string& word, forms::DialogScript& script, int& result);

  HostSession& session_;
  QString outDir_;
  std::ostream& out_;
  std::string failure_;
  int shots_ = 0;
  int steps_ = 0;
};

bool Tour::runCommand(const std::string& word, forms::DialogScript& script, int& result) {
  // Returns only when the command has ended, its screens closed or rejected.
  result = session_.runCommand(word);
  // A screen the script still waits for is reported as one that did not open, unless an earlier
  // failure already stands.
  if (failure_.empty() && !script.pending().empty()) fail(word + ": не открылся экран " + script.pending());
  for (const auto& m : messages::log()) out_ << "   сообщение: " << m.text << std::endl;
  // The log is cleared, so the next command's messages are not printed twice.
  messages::clearLog();
  return failure_.empty();
}

// Runs five blocks of command words, each with its own script destroyed at the block's end, then
// the four steps in separate methods. It returns 1 at the first command that fails.
int Tour::run() {
  // Reports land beside the pictures.
  if (qEnvironmentVariableIsEmpty("QZ_REPORT_DIR")) qputenv("QZ_REPORT_DIR", outDir_.toUtf8());
  // Passed to every script to report a screen that stayed open.
  const auto leftOpen = [this](const QString& name) { fail("экран " + name.toStdString() + " не закрылся"); };
  // The session's work date is a day count from 30 December 1899, the TDateTime origin.
  const QDate workDate = QDate(1899, 12, 30).addDays(static_cast<qint64>(session_.block().workDate));
  Snapshot before = snapshot(payroll());
  int result = 0;
  {
    forms::DialogScript script(leftOpen, 120000);
    // The code of the position created below, read from the grid after saving and used in later
    // step texts.
    QString nkd;
    // Handlers are registered in the order the screens are expected to appear; a screen that comes
    // back, such as Kdrhtr, gets the next handler of its name.
    script.then("Kdrhtr", [&](QDialog& d) {
      shot(d, "staffing-table");
      const auto* dept = child<QLineEdit>(d, "edPodr");
      step("Штатное расписание (QORLA011) подразделения \"" + (dept ? dept->text().toStdString() : "") + "\" открыто",
           before);
      // Taken again after the step line, so the print and the new position are measured from here.
      before = snapshot(payroll());
      // The print button is clicked directly, so printForm can look for the new workbook as soon
      // as the click returns.
      printForm("Штатное расписание по форме Т-3 (\"Печать\")", [&] {
        if (auto* b = child<QAbstractButton>(d, "btPrn")) b->click();
      });
      // Queued, so the position editor opens after this handler returns.
      click(d, "btAdd");
    });
    script.then("Korhtr", [&](QDialog& d) {
      setText(d, "edStv", "2");
      setText(d, "edOkl", "45000");
      setText(d, "edNp", "12-к");
      shot(d, "new-position");
      // Opens the allowance dialog, where an allowance is picked from a list and then filled.
      click(d, "btNadNew");
    });
    script.then("Korndht", [&](QDialog& d) {
      shot(d, "allowance");
      // The F3 key is posted to the allowance field; the handler that follows expects the choice
      // list to open.
      if (auto* w = child(d, "edNad")) postKey(w, Qt::Key_F3);
    });
    script.then("fmChoice", [&](QDialog& d) {
      shot(d, "allowance-choice");
      // Return takes the list's current entry.
      if (auto* w = child(d, "tvList")) postKey(w, Qt::Key_Return);
    });
    script.then("Korndht", [&](QDialog& d) {
      // Clicked directly, so the percent option is set before the value is typed and the picture
      // taken.
      if (auto* b = child<QAbstractButton>(d, "rbPrc")) b->click();
      setText(d, "edValue", "15");
      shot(d, "allowance-filled");
      click(d, "btSave");
    });
    script.then("Korhtr", [&](QDialog& d) {
      shot(d, "new-position-filled");
      click(d, "btSave");
    });
    script.then("Kdrhtr", [&](QDialog& d) {
      auto* grid = child<StringGrid>(d, "SG");
      // The code is read from column 1 of the grid's current row; it stays empty when the grid is
      // missing.
      nkd = grid ? grid->cell(1, grid->row()).trimmed() : QString();
      shot(d, "staffing-table-added");
      step("Новая должность " + nkd.toStdString() + " с надбавкой 15 % через форму корректировки", before);
      before = snapshot(payroll());
      click(d, "btKorr");
    });
    script.then("Fhtrji", [&](QDialog& d) {
      shot(d, "journal");
      click(d, "btNew");
    });
    script.then("Korhtr", [&](QDialog& d) {
      // A new version dated one month after the work date, with a higher salary.
      setText(d, "edFd", dateText(workDate.addMonths(1)));
      setText(d, "edOkl", "47500");
      shot(d, "new-version");
      click(d, "btSave");
    });
    script.then("Fhtrji", [&](QDialog& d) {
      shot(d, "journal-versions");
      step("Журнал изменений должности " + nkd.toStdString() + ": новая версия с " +
               dateText(workDate.addMonths(1)).toStdString() + ", оклад 47500",
           before);
      before = snapshot(payroll());
      click(d, "btExit");
    });
    script.then("Kdrhtr", [&](QDialog& d) { click(d, "btSort"); });
    script.then("HtrSrt", [&](QDialog& d) {
      shot(d, "sorting");
      auto* grid = child<StringGrid>(d, "SG");
      // Selects the last row. The two direct btUp clicks move it up two lines before the picture.
      if (grid) grid->setCurrentCell(0, grid->rowCount() - 1);
      for (int i = 0; i < 2; ++i)
        if (auto* up = child<QAbstractButton>(d, "btUp")) up->click();
      shot(d, "sorting-moved");
      click(d, "btSave");
    });
    script.then("Kdrhtr", [&](QDialog& d) {
      shot(d, "staffing-table-sorted");
      step("Сортировка должностей: последняя поднята на две строки вверх", before);
      before = snapshot(payroll());
      click(d, "btExit");
    });
    // On a failed command the text is already in failure_, which runTour prints.
    if (!runCommand("QORLA011", script, result)) return 1;
  }
  {
    forms::DialogScript script(leftOpen, 120000);
    script.then("fmQORLA01z", [&](QDialog& d) {
      shot(d, "archive-transfer");
      click(d, "btContinue");
    });
    if (!runCommand("QORLA01Z", script, result)) return 1;
    // The command's result is printed in the step text.
    step("Перенос в накопительный архив (QORLA01Z), результат " + std::to_string(result), before);
    before = snapshot(payroll());
  }
  {
    forms::DialogScript script(leftOpen, 120000);
    std::string dept;
    script.then("fmQORLA02s", [&](QDialog& d) {
      shot(d, "index-documents");
      if (auto* a = d.findChild<QAction*>("aNew")) {
        // Queued, for the same reason as post.
        QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
      } else {
        fail("на экране документов индексации нет действия aNew");
      }
    });
    script.then("fmQORLA02e", [&](QDialog& d) {
      // The department is read before btTrs opens the choice that may change it.
      if (const auto* e = child<QLineEdit>(d, "edKpd")) dept = e->text().toStdString();
      click(d, "btTrs");
    });
    script.then("fmChoice", [&](QDialog& d) {
      if (auto* w = child(d, "tvList")) postKey(w, Qt::Key_Return);
    });
    script.then("fmQORLA02e", [&](QDialog& d) {
      // Queued before the direct click, because the question is asked during that click.
      messages::queueAnswer(kIdYes);  // "Формировать список автоматически ?"
      if (auto* b = child<QAbstractButton>(d, "btGenGr")) b->click();
      shot(d, "index-list");
      // The row dialog on the first row in error.
      auto* grid = child<StringGrid>(d, "SG");
      if (!grid) return;
      // Rows are read from 1. Column 1 is taken as an integer; 0, which is also what toInt gives
      // for empty or non-numeric text, means no error.
      for (int row = 1; row < grid->rowCount(); ++row) {
        if (grid->cell(1, row).trimmed().toInt() == 0) continue;
        grid->setCurrentCell(0, row);
        // Return on the grid opens the row dialog after this handler returns.
        postKey(grid, Qt::Key_Return);
        return;
      }
      // Reached only when no row has a non-zero state.
      fail("в сформированном списке нет строки с ошибкой");
    });
    script.then("fmQORLA02d", [&](QDialog& d) {
      shot(d, "index-row");
      click(d, "btCn");
    });
    script.then("fmQORLA02e", [&](QDialog& d) {
      // Clicked directly, so the list is saved before its picture; the exit is queued.
      if (auto* b = child<QAbstractButton>(d, "btSave")) b->click();
      shot(d, "index-list-saved");
      click(d, "btExit");
    });
    script.then("fmQORLA02s", [&](QDialog& d) {
      shot(d, "index-documents-saved");
      // Rejecting the documents screen ends QORLA020.
      d.reject();
    });
    if (!runCommand("QORLA020", script, result)) return 1;
    step("Документ индексации (QORLA020) подразделения \"" + dept + "\" сформирован и записан", before);
    before = snapshot(payroll());
  }
  {
    // The document just saved has the highest number: it is applied and its report written.
    forms::DialogScript script(leftOpen, 120000);
    script.then("fmQORLA02s", [&](QDialog& d) {
      auto* grid = child<StringGrid>(d, "SG");
      if (!grid) return;
      // Column 1 compared as an integer; a row replaces the current one only when strictly
      // greater, so among equal numbers the first wins. Numbers 7, 12, 9 select the row with 12.
      int newest = 1;
      for (int row = 1; row < grid->rowCount(); ++row)
        if (grid->cell(1, row).trimmed().toInt() > grid->cell(1, newest).trimmed().toInt()) newest = row;
      grid->setCurrentCell(0, newest);
      // Without aKor nothing opens, and the waiting fmQORLA02e handler is then reported by
      // runCommand.
      if (auto* a = d.findChild<QAction*>("aKor"))
        QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
    });
    script.then("fmQORLA02e", [&](QDialog& d) {
      // Clicked directly, so the preview opens while this handler is still running and is served
      // by the handler that indexPreview registers.
      if (auto* b = child<QAbstractButton>(d, "btPreview")) b->click();
      // Both answers are queued in the order the questions come during btOk.
      messages::queueAnswer(kIdYes);  // "Запустить изменение оклада/тарифа у сотрудников?"
      messages::queueAnswer(kIdYes);  // "Проверка закончена. Продолжить?"
      if (auto* b = child<QAbstractButton>(d, "btOk")) b->click();
      shot(d, "index-list-applied");
      if (auto* b = child<QAbstractButton>(d, "btPrn")) b->click();
      click(d, "btExit");
    });
    // Registered after the fmQORLA02e handler, because the preview opens from inside it.
    indexPreview(script);
    script.then("fmQORLA02s", [&](QDialog& d) {
      shot(d, "index-documents-applied");
      d.reject();
    });
    if (!runCommand("QORLA020", script, result)) return 1;
    step("Документ индексации обработан (\"Обработать\"), отчет записан", before);
    before = snapshot(payroll());
  }
  {
    forms::DialogScript script(leftOpen, 120000);
    // Texts of what was done, joined with "; " into the step line.
    std::vector<std::string> done;
    script.then("fmQORLA03s", [&](QDialog& d) { click(d, "sb1"); });
    // The whole plant: the top of the organisation tree.
    script.then("fmChoice", [&](QDialog& d) {
      if (auto* w = child(d, "tvList")) {
        // Both keys are posted and handled in order: Home moves to the first entry of the tree,
        // and Return takes it.
        postKey(w, Qt::Key_Home);
        postKey(w, Qt::Key_Return);
      }
    });
    script.then("fmQORLA03s", [&](QDialog& d) {
      auto* grid = child<QTableView>(d, "dbgKpn");
      auto* latest = child<QAbstractButton>(d, "cbEndS");
      auto* closed = child<QAbstractButton>(d, "cbDtk");
      auto* date = child<qz::DateField>(d, "dtp1");
      if (!grid || !latest || !closed || !date) return;
      // Reads the row count anew at each call, since the rows change with the date and the check
      // boxes.
      const auto lines = [grid] { return grid->model()->rowCount(); };
      shot(d, "arrangement-latest");
      printForm("Печатная форма штатной расстановки (F5)", [&] {
        if (auto* a = d.findChild<QAction*>("aReport")) a->trigger();
      });
      done.push_back("последнее состояние: строк " + std::to_string(lines()));
      // cbEndS is toggled off so the date edit decides what is shown; it is clicked again after
      // the dates to restore it.
      latest->click();
      // For a work date in year Y: 1 January of Y-1, then of Y-4.
      for (const QDate day : {QDate(workDate.year() - 1, 1, 1), QDate(workDate.year() - 4, 1, 1)}) {
        date->setDate(day);
        shot(d, "arrangement-" + day.toString("yyyy-MM-dd"));
        done.push_back("на " + dateText(day).toStdString() + ": строк " + std::to_string(lines()));
      }
      latest->click();
      // Finds a line on which the action is live and runs it, answering yes.
      const auto runOn = [&](const char* actionName, const QString& state) {
        auto* action = d.findChild<QAction*>(actionName);
        if (!action) return false;
        for (int row = 0; row < lines(); ++row) {
          grid->setCurrentIndex(grid->model()->index(row, 5));
          if (!action->isEnabled()) continue;
          if (!state.isEmpty() && grid->model()->index(row, 5).data().toString() != state) continue;
          messages::queueAnswer(qz::kIdYes);
          action->trigger();
          return true;
        }
        return false;
      };
      // cbDtk is toggled before the search and back afterwards.
      closed->click();
      // A row whose state reads "Упразнение должности" is preferred; otherwise any row where aDel
      // is enabled.
      if (!runOn("aDel", "Упразнение должности") && !runOn("aDel", QString())) {
        fail("в штатной расстановке нет упразднения для отмены");
        return;
      }
      shot(d, "arrangement-abolition-cancelled");
      done.push_back("упразднение отменено");
      closed->click();
      // A small enterprise may have no vacancy that nobody ever held.
      if (runOn("aIzmObr", "Вакантная")) {
        shot(d, "arrangement-vacancy-deleted");
        done.push_back("вакансия удалена");
      } else {
        done.push_back("вакансии без движения нет");
      }
      d.reject();
    });
    if (!runCommand("QORLA030", script, result)) return 1;
    std::string what;
    for (const std::string& s : done) what += (what.empty() ? "" : "; ") + s;
    step("Штатная расстановка (QORLA030) всего предприятия: " + what, before);
    before = snapshot(payroll());
  }
  // Each step method records its own failure and returns 1.
  if (staffingDiffView(leftOpen, before, result) != 0) return 1;
  if (arrangementEditing(leftOpen, before, result) != 0) return 1;
  if (arrangementIndexation(leftOpen, before, result) != 0) return 1;
  if (arrangementCompleteness(leftOpen, before, result) != 0) return 1;
  return 0;
}

// The enterprise turns to the indexation on the arrangement ("OTZKDRS" 0, on the tour's copy): a
// document of the user's department is formed, saved and applied, and an employee's new rate is
// looked up in the arrangement screen.
int Tour::arrangementIndexation(const forms::DialogScript::LeftOpen& leftOpen, Snapshot& before, int& result) {
  // Taken here, so the settings update below counts within this step.
  before = snapshot(payroll());
  {
    db::Transaction tx(payroll());
    // Changes only the tour's copy, committed before QORLA020 reads it.
    payroll().prepare("update CONSTH set C_D = '0' where C_KEY = 'OTZKDRS'").execute(tx);
    tx.commit();
  }
  std::string dept;
  {
    forms::DialogScript script(leftOpen, 120000);
    script.then("fmQORLA02s", [&](QDialog& d) {
      if (auto* a = d.findChild<QAction*>("aNew")) {
        QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
      } else {
        fail("на экране документов индексации нет действия aNew");
      }
    });
    script.then("fmQORLA02v", [&](QDialog& d) {
      if (const auto* e = child<QLineEdit>(d, "edKpd")) dept = e->text().toStdString();
      click(d, "btTrs");
    });
    script.then("fmChoice", [&](QDialog& d) {
      if (auto* w = child(d, "tvList")) postKey(w, Qt::Key_Return);
    });
    script.then("fmQORLA02v", [&](QDialog& d) {
      messages::queueAnswer(kIdYes);  // "Формировать список автоматически ?"
      if (auto* b = child<QAbstractButton>(d, "btGenGr")) b->click();
      shot(d, "arrangement-index-list");
      // The row dialog of this list on the first row in error (the rows without one hidden meanwhile), or
      // on the first row when a small enterprise has none in error.
      auto* grid = child<StringGrid>(d, "SG");
      auto* good = child<QAbstractButton>(d, "cbFNorm");
      if (!grid || !good) return;
      const auto openOn = [&](bool inError) {
        for (int row = 1; row < grid->rowCount(); ++row) {
          const QString state = grid->cell(1, row).trimmed();
          // Rows with an empty state are skipped; while looking for errors, a state of 0 is
          // skipped as well.
          if (state.isEmpty() || (inError && state.toInt() == 0)) continue;
          grid->setCurrentCell(0, row);
          postKey(grid, Qt::Key_Return);
          return true;
        }
        return false;
      };
      // The first click hides the rows without errors, as the comment above describes. If no row
      // in error is found, the second click shows them again and the first row with any state is
      // taken.
      good->click();
      if (openOn(true)) return;
      good->click();
      if (!openOn(false)) fail("список индексации по штатной расстановке пуст");
    });
    script.then("fmQORLA02n", [&](QDialog& d) {
      shot(d, "arrangement-index-row");
      click(d, "btCn");
    });
    script.then("fmQORLA02v", [&](QDialog& d) {
      // Leaves cbFNorm checked whichever way the list handler went, after one click or two.
      if (auto* b = child<QAbstractButton>(d, "cbFNorm"); b && !b->isChecked()) b->click();
      if (auto* b = child<QAbstractButton>(d, "btSave")) b->click();
      messages::queueAnswer(kIdYes);  // "Запустить изменение оклада/тарифа у сотрудников?"
      messages::queueAnswer(kIdYes);  // "Проверка закончена ... Продолжить?"
      if (auto* b = child<QAbstractButton>(d, "btOk")) b->click();
      shot(d, "arrangement-index-applied");
      click(d, "btExit");
    });
    script.then("fmQORLA02s", [&](QDialog& d) { d.reject(); });
    if (!runCommand("QORLA020", script, result)) return 1;
  }
  // The employees the indexation changed (personnel number, new rate).
  std::map<int64_t, double> changed;
  {
    db::Transaction tx(payroll());
    // Only rows with KTD 26 and an empty DTOK are read, joined to an employee and to KDT2IIIDVG by
    // UNSD. A later row of the same personnel number overwrites the earlier one.
    for (auto c = payroll()
                      .prepare("select e.TN, r.OKL from KDHTRO r join OTZKPN e on e.KP = r.KP "
                               "join KDT2IIIDVG m on m.UNSD = r.UNSD where r.KTD = 26 and r.DTOK is null")
                      .open(tx);
         c.next();)
      changed[c[0].toInt()] = c[1].toDouble();
    tx.commit();
  }
  std::string shown = "никого: изменённые сотрудники не найдены в штатной расстановке";
  {
    forms::DialogScript script(leftOpen, 120000);
    // A client with the full arrangement chooses the list first: the general one.
    script.then("fmChoice", [&](QDialog& d) {
      if (auto* w = child(d, "tvList")) postKey(w, Qt::Key_Return);
    });
    // The user's department, as the document's.
    script.then("fmQORLA03s", [&](QDialog& d) {
      auto* grid = child<QTableView>(d, "dbgKpn");
      if (!grid) return;
      for (int row = 0; row < grid->model()->rowCount(); ++row) {
        // Column 6 is compared as a number after trimming, so padding and leading zeros do not
        // prevent a match.
        const auto it = changed.find(grid->model()->index(row, 6).data().toString().trimmed().toLongLong());
        if (it == changed.end()) continue;
        const QModelIndex at = grid->model()->index(row, 5);
        grid->setCurrentIndex(at);
        grid->scrollTo(at);
        // Only the first matching row is described; a stored rate of 54000 prints as "записан
        // 54000.00".
        shown = at.data().toString().trimmed().toStdString() + " (таб. № " + std::to_string(it->first) + "): оклад " +
                grid->model()->index(row, 13).data().toString().trimmed().toStdString() + ", записан " +
                QString::number(it->second, 'f', 2).toStdString();
        break;
      }
      shot(d, "arrangement-indexed");
      d.reject();
    });
    if (!runCommand("QORLA030", script, result)) return 1;
  }
  step("Индексация по штатной расстановке (OTZKDRS = 0) подразделения \"" + dept +
           "\" сформирована и обработана; новый оклад в QORLA030 у " + shown,
       before);
  before = snapshot(payroll());
  return 0;
}

// The arrangement of specialists: the short dialog of a client with the staffing table alone, then,
// as a client with the full arrangement (IDCLIENT 2), a new position through the position editor,
// its correction, the parental-leave note, its abolition and the cancelling of it, and the sorting.
int Tour::arrangementEditing(const forms::DialogScript::LeftOpen& leftOpen, Snapshot& before, int& result) {
  forms::DialogScript script(leftOpen, 120000);
  // The leave and the abolition are dated from the computer's date, not from the session's work
  // date.
  const QDate today = QDate::currentDate();
  const QDate abolished = today.addMonths(1);
  // "OWNER / KD / NKD / " of the current line, as its status line shows it.
  const auto position = [](QDialog& d) {
    auto* bar = d.findChild<QStatusBar*>();
    // Keeps the first three parts and a trailing separator: "12 / 3 / 45 / 0 / …" gives "12 / 3 /
    // 45 / ". It is empty without a status bar.
    return bar ? bar->currentMessage().section(" / ", 0, 2) + " / " : QString();
  };
  const auto trigger = [this](QDialog& d, const char* name) {
    auto* action = d.findChild<QAction*>(name);
    // A missing or disabled action fails the tour; otherwise the trigger is queued.
    if (!action || !action->isEnabled()) {
      fail(std::string("в штатной расстановке недоступно действие ") + name);
      return;
    }
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
  };
  QString created;
  std::vector<std::string> done;
  script.then("fmQORLA03s", [&](QDialog& d) {
    auto* grid = child<QTableView>(d, "dbgKpn");
    if (!grid) return;
    // A position header: its state stands where an employee's name would.
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      // Column 5 holds the state on a position header; the first header found is selected at
      // column 3.
      const QString state = grid->model()->index(row, 5).data().toString();
      if (state != "Вакантная" && state != "Занята") continue;
      grid->setCurrentIndex(grid->model()->index(row, 3));
      trigger(d, "aEdit");
      return;
    }
    fail("в штатной расстановке специалистов нет ни одной должности");
  });
  script.then("fmQORLA03e", [&](QDialog& d) {
    shot(d, "arrangement-dialog");
    d.reject();
  });
  script.then("fmQORLA03s", [&](QDialog& d) {
    db::Transaction tx(payroll());
    // The client is changed in the copy and in the session block, so the two agree.
    payroll().prepare("update VERBASQZ set IDCLIENT = 2 where IDQZX = 0").execute(tx);
    tx.commit();
    session_.block().clientId = 2;
    done.push_back("IDCLIENT = 2");
    trigger(d, "aAdd");
  });
  script.then("frQorla03d", [&](QDialog& d) {
    // Each empty code is chosen as a clerk would: the first entry of its list.
    for (const auto& [field, button] : {std::pair{"edKdN", "btKdN"},
                                        {"edUtN", "btUtN"},
                                        {"edRrN", "btRrN"},
                                        {"edFinN", "btFinN"},
                                        {"edVdN", "btVdN"},
                                        {"edKatN", "btKatN"},
                                        {"edOplN", "btOplN"}}) {
      auto* edit = child<QLineEdit>(d, field);
      auto* choose = child<QAbstractButton>(d, button);
      // Fields that already hold a code are left as they are.
      if (!edit || !choose || !edit->text().isEmpty()) continue;
      forms::DialogScript chooser(leftOpen, 60000);
      // A nested script serves the choice list that choose->click opens inside this loop. The
      // Return is sent synchronously before the list is closed.
      chooser.then("fmChoice", forms::closingAfter([](QDialog& list) {
                     if (auto* w = list.findChild<QWidget*>("tvList")) {
                       QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                       QCoreApplication::sendEvent(w, &enter);
                     }
                   }));
      choose->click();
    }
    setText(d, "edStv", "1");
    setText(d, "edOkl", "52000");
    setText(d, "edNp", "15-к");
    shot(d, "position-editor");
    click(d, "btSave");
    click(d, "btExit");  // the editor stays on the saved line
  });
  script.then("fmQORLA03s", [&](QDialog& d) {
    // The prefix of the new line, kept to find its abolition line later.
    created = position(d);
    // The middle two parts, the position's KD and NKD.
    done.push_back("новая должность " + created.section(" / ", 1, 2).toStdString());
    trigger(d, "aEdit");
  });
  script.then("frQorla03d", [&](QDialog& d) {
    setText(d, "edOkl", "54000");
    shot(d, "position-editor-correction");
    click(d, "btSave");
    click(d, "btExit");
  });
  script.then("fmQORLA03s", [&](QDialog& d) {
    done.push_back("оклад исправлен на 54000");
    trigger(d, "aEdit");
  });
  // Opens the note dialog, where btPRDL leads to a choice list.
  script.then("frQorla03d", [&](QDialog& d) { click(d, "btPrdl"); });
  script.then("fmQORLA03p", [&](QDialog& d) { click(d, "btPRDL"); });
  script.then("fmChoice", [&](QDialog& d) {
    if (auto* w = child(d, "tvList")) postKey(w, Qt::Key_Return);
  });
  script.then("fmQORLA03p", [&](QDialog& d) {
    if (auto* b = child<QAbstractButton>(d, "rbPRDL1")) b->click();
    // The leave runs from today to the same day a year later.
    if (auto* start = child<qz::DateField>(d, "dtOtpN")) start->setDate(today);
    if (auto* end = child<qz::DateField>(d, "dtOtpK")) end->setDate(today.addYears(1));
    shot(d, "parental-leave-note");
    click(d, "bbOk");
  });
  script.then("frQorla03d", [&](QDialog& d) {
    shot(d, "position-editor-note");
    click(d, "btExit");
  });
  script.then("fmQORLA03s", [&](QDialog& d) {
    done.push_back("примечание для отпуска по уходу записано");
    // On the new position, aDel opens the editor to enter an abolition date.
    trigger(d, "aDel");
  });
  script.then("frQorla03d", [&](QDialog& d) {
    // The abolition is dated one month after today.
    setText(d, "edDTU", dateText(abolished));
    shot(d, "position-abolition");
    click(d, "btSave");
    click(d, "btExit");
  });
  script.then("fmQORLA03s", [&](QDialog& d) {
    done.push_back("упразднена с " + dateText(abolished).toStdString());
    auto* grid = child<QTableView>(d, "dbgKpn");
    auto* closed = child<QAbstractButton>(d, "cbDtk");
    auto* cancel = d.findChild<QAction*>("aDel");
    if (!grid || !closed || !cancel) return;
    closed->click();
    // The abolition row of the new position, found by its status line.
    const QString abolition = created + "0 / " + dateText(abolished) + " / 111 / ";
    bool found = false;
    // Stops at the first row whose status line, read after each selection, starts with this
    // prefix.
    for (int row = 0; row < grid->model()->rowCount() && !found; ++row) {
      grid->setCurrentIndex(grid->model()->index(row, 3));
      found = d.findChild<QStatusBar*>()->currentMessage().startsWith(abolition);
    }
    if (!found || !cancel->isEnabled()) {
      fail("упразднение новой должности не найдено в списке");
      return;
    }
    // Queued before the direct trigger, because the question is asked during it.
    messages::queueAnswer(kIdYes);  // "Отменить упразнение должности ?"
    cancel->trigger();
    shot(d, "arrangement-new-abolition-cancelled");
    done.push_back("упразднение отменено");
    closed->click();
    // Opens the sorting screen.
    trigger(d, "aRef");
  });
  script.then("HtrSrto", [&](QDialog& d) {
    shot(d, "arrangement-sorting");
    // Clicked only when enabled; the order is saved either way.
    if (auto* down = child<QAbstractButton>(d, "btDown"); down && down->isEnabled()) down->click();
    click(d, "btSave");
  });
  script.then("fmQORLA03s", [&](QDialog& d) {
    done.push_back("должности отсортированы");
    d.reject();
  });
  if (!runCommand("QORLA031", script, result)) return 1;
  std::string what;
  for (const std::string& s : done) what += (what.empty() ? "" : "; ") + s;
  step("Штатная расстановка специалистов (QORLA031): " + what, before);
  return 0;
}

// Completeness of the whole enterprise from the arrangement screen (Ctrl+K), the first position whose
// vacancy is held for an employee on leave in view.
int Tour::arrangementCompleteness(const forms::DialogScript::LeftOpen& leftOpen, Snapshot& before, int& result) {
  forms::DialogScript script(leftOpen, 120000);
  std::string shown;
  // The general list, then the top of the organisation tree.
  script.then("fmChoice", [&](QDialog& d) {
    if (auto* w = child(d, "tvList")) postKey(w, Qt::Key_Return);
  });
  script.then("fmQORLA03s", [&](QDialog& d) { click(d, "sb1"); });
  script.then("fmChoice", [&](QDialog& d) {
    if (auto* w = child(d, "tvList")) {
      postKey(w, Qt::Key_Home);
      postKey(w, Qt::Key_Return);
    }
  });
  script.then("fmQORLA03s", [&](QDialog& d) {
    // Same check as the trigger lambda of the editing step; a disabled action fails the tour.
    auto* action = d.findChild<QAction*>("aCompleteness");
    if (!action || !action->isEnabled()) {
      fail("в штатной расстановке недоступно действие aCompleteness");
      return;
    }
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
  });
  script.then("fmCompleteness", [&](QDialog& d) {
    auto* grid = child<QTableView>(d, "tvView");
    if (!grid) return;
    const auto* model = grid->model();
    int held = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
      // A row counts only when columns 7 and 2 both have text. With qualifying rows 4, 9 and 15,
      // held becomes 3 and row 4 is selected and centred.
      const QString kind = model->index(row, 7).data().toString();
      // An abolished position has a text there too, but no units filled.
      if (kind.isEmpty() || model->index(row, 2).data().toString().isEmpty()) continue;
      if (held++ == 0) {
        grid->setCurrentIndex(model->index(row, 0));
        grid->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtCenter);
      }
    }
    shown = "строк " + std::to_string(model->rowCount()) + ", должностей со ставками за отсутствующими " +
            std::to_string(held);
    shot(d, "completeness");
    d.reject();
  });
  script.then("fmQORLA03s", [&](QDialog& d) { d.reject(); });
  if (!runCommand("QORLA030", script, result)) return 1;
  step("Укомплектованность (Ctrl+K) всего предприятия: " + shown, before);
  before = snapshot(payroll());
  return 0;
}

// A print of a screen into the tour's folder: a line names the workbooks it wrote there and that the
// databases did not change.
void Tour::printForm(const std::string& what, const std::function<void()>& print) {
  // Both the snapshot and the workbook list are taken before the print.
  const Snapshot before = snapshot(payroll());
  const QStringList earlier = QDir(outDir_, "*.xlsx").entryList(QDir::Files);
  print();
  QStringList written;
  for (const QString& name : QDir(outDir_, "*.xlsx").entryList(QDir::Files))
    if (!earlier.contains(name)) written << name;
  // fail returns nothing, so the print's line is left out.
  if (written.isEmpty()) return fail(what + ": книга не записана");
  // A line of its own under the step, not a step: a print changes nothing.
  out_ << "   " << what << ", записано: " << written.join(", ").toStdString() << ": "
       << changes(before, snapshot(payroll())) << std::endl;
}

void Tour::indexPreview(forms::DialogScript& script) {
  // Adds a fresh fmPreview handler on each call.
  script.then("fmPreview", [this](QDialog& d) {
    shot(d, "index-preview");
    click(d, "btClose");
  });
}

// The copies of a tour live in a temporary folder named after its process, so a later tour can
// tell the copies of one that was killed from those of one still running.
const QString kCopiesPrefix = "mainqz-tour-";

// "Сравнить с датой…" in the arrangement of the first mechanical shop with its sections: the
// working date against half a year before it.
int Tour::staffingDiffView(const forms::DialogScript::LeftOpen& leftOpen, Snapshot& before, int& result) {
  // Same day-count origin as in run.
  const QDate workDate = QDate(1899, 12, 30).addDays(static_cast<qint64>(session_.block().workDate));
  // Six calendar months before the work date.
  const QDate earlier = workDate.addMonths(-6);
  const QString shop = "Механический цех №1";
  forms::DialogScript script(leftOpen, 120000);
  std::string lines;
  script.then("fmQORLA03s", [&](QDialog& d) { click(d, "sb1"); });
  script.then("fmChoice", [&](QDialog& d) {
    auto* list = child<QAbstractItemView>(d, "tvList");
    if (!list) return;
    // Exact match on the shown text of column 1, searched through the whole tree; only the first
    // hit is used.
    const auto found = list->model()->match(list->model()->index(0, 1), Qt::DisplayRole, shop, 1,
                                            Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) {
      fail("в списке подразделений нет подразделения " + shop.toStdString());
      return;
    }
    list->setCurrentIndex(found.front());
    postKey(list, Qt::Key_Return);
  });
  script.then("fmQORLA03s", [&](QDialog& d) {
    auto* latest = child<QAbstractButton>(d, "cbEndS");
    auto* date = child<qz::DateField>(d, "dtp1");
    auto* compare = child<QAction>(d, "aCompare");
    if (!latest || !date || !compare) return;
    // Unchecked, so the date edit decides the state being compared.
    if (latest->isChecked()) latest->click();
    date->setDate(workDate);
    // Queued, so the date dialog opens after this handler returns.
    QMetaObject::invokeMethod(compare, &QAction::trigger, Qt::QueuedConnection);
  });
  script.then("fmStaffingDiffDate", [&](QDialog& d) {
    // The date is typed in the dd.MM.yyyy form.
    setText(d, "dtCompare", dateText(earlier));
    click(d, "bbOk");
  });
  script.then("fmStaffingDiff", [&](QDialog& d) {
    shot(d, "staffing-diff");
    if (auto* grid = child<QTableView>(d, "tvView")) lines = std::to_string(grid->model()->rowCount());
    d.reject();
  });
  // Back to the whole plant, where the next steps work.
  script.then("fmQORLA03s", [&](QDialog& d) { click(d, "sb1"); });
  script.then("fmChoice", [&](QDialog& d) {
    if (auto* w = child(d, "tvList")) {
      postKey(w, Qt::Key_Home);
      postKey(w, Qt::Key_Return);
    }
  });
  script.then("fmQORLA03s", [](QDialog& d) { d.reject(); });
  if (!runCommand("QORLA030", script, result)) return 1;
  step("Сравнение штатной расстановки подразделения \"" + shop.toStdString() + "\" с " +
           dateText(earlier).toStdString() + " по " + dateText(workDate).toStdString() + ": строк в таблице " + lines,
       before);
  before = snapshot(payroll());
  return 0;
}

// A folder "mainqz-tour-4711-abc123" gives pid 4711: the part after the prefix, up to the first
// dash.
void removeStaleCopies() {
  QDir temp(QDir::tempPath());
  for (const QString& name : temp.entryList({kCopiesPrefix + "*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const long pid = name.mid(kCopiesPrefix.size()).section('-', 0, 0).toLong(&ok);
    // A live process, or one of another user (EPERM), keeps its folder.
    if (!ok || pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    QDir(temp.filePath(name)).removeRecursively();
  }
}

}  // namespace

int runTour(const HostConfig& config, const QString& outDir, std::ostream& out) {
  // Only databases on this computer can be copied, so other configurations are refused.
  if (!config.embedded()) throw HostError("Тур работает только с базами на этом компьютере, не на сервере.");
  if (!QDir().mkpath(outDir)) throw HostError("Не удалось создать папку снимков " + outDir.toStdString());
  // Pictures of an earlier tour would mix with this one's.
  QDir shotsDir(outDir, "[0-9][0-9]-*.png");
  // Only files named like the tour's pictures are removed.
  for (const QString& old : shotsDir.entryList(QDir::Files)) shotsDir.remove(old);
  // The tour writes; the clerk's databases stay as they are.
  removeStaleCopies();
  // The process id goes into the name for removeStaleCopies; QTemporaryDir replaces the trailing
  // XXXXXX.
  QTemporaryDir copies(QDir::tempPath() + "/" + kCopiesPrefix + QString::number(QCoreApplication::applicationPid()) +
                       "-XXXXXX");
  if (!copies.isValid()) throw HostError("Не удалось создать временную папку для копии баз");
  HostConfig tourConfig = config;
  // Each non-empty location is copied, and the config then points to the copy.
  for (std::string* location :
       {&tourConfig.payrollLocation, &tourConfig.systemLocation, &tourConfig.personnelLocation}) {
    if (location->empty()) continue;
    const fs::path copy = fs::path(copies.path().toStdString()) / fs::path(*location).filename();
    std::error_code error;
    // Without options copy_file fails when the target exists, such as two databases with the same
    // file name; the error is raised.
    fs::copy_file(*location, copy, error);
    if (error) throw HostError("Не удалось скопировать базу " + *location + ": " + error.message());
    *location = copy.string();
  }
  // Lives until runTour returns, around the session and the whole tour.
  messages::ScriptedScope scripted;
  // Declared after copies, so it is destroyed first and closes its databases before the temporary
  // folder is removed.
  HostSession session(tourConfig);
  out << "Тур по экранам на копии баз из " << config.dataDir.toStdString()
      << "; снимки экранов: " << QDir(outDir).absolutePath().toStdString() << std::endl;
  Tour tour(session, outDir, out);
  // A non-zero result or a recorded failure both end with the failure's text.
  if (tour.run() != 0 || !tour.failure().empty()) {
    out << "Тур прерван: " << tour.failure() << std::endl;
    return 1;
  }
  out << "Тур завершён, снимков экранов: " << tour.shots() << std::endl;
  return 0;
}

}  // namespace qz::hostapp
