/*
 * Lists every dated version of one staffing place, read from the payroll database, in a grid and
 * lets the clerk add a version, correct one or archive/remove one. FillJournal reads the versions,
 * their job titles and employees in one read, then rewrites the work file `rhtrj` that the
 * RecordGrid shows. The grid copies the current row's packed record into rec_, and SGSelectCell
 * turns it into entry_, which every action works on. Each action ends with refill, so the grid is
 * rebuilt from the database around the version that should be current. success_ records whether
 * anything was written during the session.
 */
#include "staffing/journal_screen.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QShowEvent>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codes/code_books.h"
#include "common/compark.h"
#include "common/failure.h"
#include "common/screen_context.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "forms/guarded_slot.h"
#include "grid/grid_service.h"
#include "grid/record_grid.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "staffing/correction_form.h"
#include "staffing/position_store.h"
#include "ui_journal_screen.h"

namespace qz::staffing {
namespace {

// Indexes into the grid's column list in the constructor, in the same order; cCount is their
// number.
enum Column { cArh, cZ, cFd, cDoln, cStv, cOkl, cEmployee, cTn, cKat, cFin, cVd, cUt, cRr, cCount };

const QColor kRed(255, 0, 0);

}  // namespace

TFhtrji::TFhtrji(const ScreenContext& ctx, const Position& entry, int32_t owner, QWidget* parent)
    : ScreenForm(parent, ctx->formScale),
      ui_(std::make_unique<Ui::TFhtrji>()),
      ctx_(ctx),
      entry_(entry),
      owner_(owner),
      file_(ctx->famEnv, fam::kRhtrj) {
  ui_->setupUi(this);

  StringGrid* sg = ui_->SG;
  // An occupied place shows whose it is; a vacant one the job title of each version.
  const bool employee = entry.kp != 0;
  // A width of 0 hides a column. An employee's place shows who holds it instead of the job title,
  // which the header above the grid already names.
  sg_ = std::make_unique<RecordGrid>(
      sg, file_, rec_.data(),
      std::vector<GridColumn>{{3, "Арх"},
                              {3, "Зам"},
                              {11, "Дата"},
                              {employee ? 0 : 25, "Должность"},
                              {4, "Став"},
                              {11, "Оклад/Тариф"},
                              {employee ? 17 : 0, "Сотрудник"},
                              {employee ? 5 : 0, "Таб.N"},
                              {9, "Категория"},
                              {18, "Источник финанс-ия"},
                              {18, "Вид деятельности"},
                              {18, "Условия труда"},
                              {18, "Режим работы"}},
      handlersOf(this, &TFhtrji::SGSelectCell, &TFhtrji::SGKeyDown, &TFhtrji::formatRow, &TFhtrji::paintCell),
      navigationOf(*ui_));

  sg->addActions({ui_->miNew, ui_->miKorr, ui_->miDel});
  sg->setContextMenuPolicy(Qt::ActionsContextMenu);
  connectGuarded(ui_->miNew, &QAction::triggered, this, &TFhtrji::btNewClick);
  connectGuarded(ui_->miKorr, &QAction::triggered, this, &TFhtrji::btKorrClick);
  connectGuarded(ui_->miDel, &QAction::triggered, this, &TFhtrji::btDelClick);
  connectGuarded(ui_->btNew, &QPushButton::clicked, this, &TFhtrji::btNewClick);
  connectGuarded(ui_->btKorr, &QPushButton::clicked, this, &TFhtrji::btKorrClick);
  connectGuarded(ui_->btDel, &QPushButton::clicked, this, &TFhtrji::btDelClick);
  connectGuarded(ui_->btExit, &QPushButton::clicked, this, &TFhtrji::btExitClick);

  // The code books must be read before the first fill, because formatRow looks every category,
  // source, activity, condition and mode up in books_.
  openDictionaries();
  FillJournal(entry_);
  // The versions are what the clerk works in: the list has the focus when the screen shows.
  ui_->SG->setFocus();
}

TFhtrji::~TFhtrji() = default;

void TFhtrji::openDictionaries() {
  books_ = readIn(ctx_.payroll(),
                  [](db::Attachment& att, db::Transaction& tx) { return codes::ScreenCodeBooks::read(att, tx); });
}

void TFhtrji::FillJournal(const Position& current) {
  std::string firstJob;
  jobs_.clear();
  employees_.clear();
  const auto versions = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    std::vector<Position> versions;
    // Versions come in journal order. The first one's title heads the screen, and titles are kept
    // per job code KD for the Должность column.
    for (TitledPosition& row : readJournal(att, tx, owner_, entry_.pr, entry_.nkd, entry_.ns)) {
      if (versions.empty()) firstJob = row.title;
      jobs_[row.position.kd] = std::move(row.title);
      versions.push_back(row.position);
    }
    for (const Position& p : versions) {
      // Each employee is read once however many versions share them. A code with no node still
      // gets an empty entry, so it is not read again and shows blank cells.
      if (p.kp == 0 || employees_.count(p.kp)) continue;
      const auto node = codes::readNode(att, tx, p.kp);
      employees_[p.kp] = node ? Employee{node->sname, node->tn} : Employee{};
    }
    return versions;
  });

  ui_->lbNkd->setText(QString("Номер должности : %1").arg(entry_.nkd));
  ui_->lbDoln->setText("Должность       : " + utf8(firstJob));

  // Byte 0 of a packed record (the low byte of OWNER) is the grid's row mark in this file; it
  // stays clear so that no version is drawn as marked. OWNER is put back on selection.
  file_.clear();
  std::array<uint8_t, kPackedSize> record{};
  for (const Position& p : versions) {
    packPosition(p, record.data());
    record[0] = 0;
    fam::_fmrw(file_.handle(), record.data());
  }
  // With no versions no row will be selected, so an empty Position (FD 0) disables every action
  // but exit.
  if (versions.empty()) setButtons(Position{});
  showFrom(current);
  if (isVisible()) ui_->SG->setFocus();
}

void TFhtrji::showFrom(const Position& current) {
  // The window starts with the first version, so that the whole journal of a place shows at once,
  // and the version asked for becomes current where it stands.
  std::array<uint8_t, kPackedSize> record{};
  packPosition(current, record.data());
  record[0] = 0;
  rec_.fill(0);
  PutSG_nRow(*sg_, 1);
  // If the version is not among the rows loaded from the top, it is read from the file by its key.
  // When found, it is placed in rec_ and shown from there.
  if (!selectLoaded(record.data()) && fam::_fmre(file_.handle(), record.data()) == fam::kOk) {
    rec_ = record;  // past the window: it heads the window instead
    PutSG_nRow(*sg_, 4);
  }
}

void TFhtrji::showEvent(QShowEvent* event) {
  ScreenForm::showEvent(event);
  // Before the form is shown the grid holds only a few rows; now it has its real height.
  if (!event->spontaneous() && sg_) showFrom(entry_);
}

bool TFhtrji::selectLoaded(const uint8_t* record) {
  StringGrid* g = ui_->SG;
  const auto& shape = file_.shape();
  const GridService* service = sg_->service();
  for (int row = service->firstDataRow(); row <= service->lastDataRow(); ++row) {
    const unsigned char* loaded = service->rowRecord(row);
    // Rows are matched on key bytes only, from the file's flag offset for its key length. Byte 0
    // was cleared on both sides, so the mark byte cannot make a match fail.
    if (loaded && std::memcmp(loaded + shape.flag, record + shape.flag, shape.keyLength) == 0)
      return g->setCurrentCell(std::max(g->col(), 0), row);
  }
  return false;
}

// A failed read is shown and the form stays open with what the grid already had.
void TFhtrji::refill(const Position& current) {
  try {
    FillJournal(current);
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения журнала изменений\n") + failureText(e));
  }
}

void TFhtrji::formatRow(int row, unsigned char* record, int state) {
  // A negative state means there is no record to format.
  if (state < 0) return;
  const Position p = unpackPosition(record);
  StringGrid* g = ui_->SG;
  const auto employee = employees_.find(p.kp);
  const bool known = p.kp != 0 && employee != employees_.end();
  // Numbers padded to their column's width read right-aligned.
  g->setCell(cArh, row, paddedNumber(p.arh, 3));
  g->setCell(cZ, row, paddedNumber(p.z, 3));
  g->setCell(cFd, row, p.fd != 0 ? dayText(p.fd) : QString());
  g->setCell(cDoln, row, utf8(codes::nameOf(jobs_, p.kd)));
  g->setCell(cStv, row, QString("%1").arg(QString::number(p.stv), 4));
  g->setCell(cOkl, row, QString("%1").arg(QString::number(p.okl, 'f', 2), 11));
  g->setCell(cEmployee, row, known ? utf8(employee->second.shortName) : QString());
  g->setCell(cTn, row, known ? paddedNumber(employee->second.tn, 5) : QString());
  g->setCell(cKat, row, utf8(codes::nameOf(books_.kat, p.kat)));
  g->setCell(cFin, row, utf8(codes::nameOf(books_.fin, p.iff)));
  g->setCell(cVd, row, utf8(codes::nameOf(books_.vd, p.vd)));
  g->setCell(cUt, row, utf8(codes::nameOf(books_.ut, p.ut)));
  g->setCell(cRr, row, utf8(codes::nameOf(books_.rr, p.rr)));
}

void TFhtrji::paintCell(int col, int, const unsigned char* record, CellDraw& cell) {
  // A version with any nonzero ARH, archived or removed in the journal, gets its Арх cell drawn
  // red.
  if (col == cArh && unpackPosition(record).arh != 0) {
    cell.background = kRed;
    cell.foreground = Qt::black;
  }
}

void TFhtrji::SGSelectCell(int, int row, bool& canSelect) {
  // rec_ is the grid's record buffer, so after a real data row is selected it holds that row's
  // packed version.
  if (!canSelect || !sg_ || !sg_->service()->rowRecord(row)) return;
  entry_ = unpackPosition(rec_.data());
  // The packed record keeps only 16 bits of OWNER, and its byte 0 was cleared for the grid, so the
  // full department code is put back.
  entry_.owner = static_cast<uint16_t>(owner_);
  setButtons(entry_);
}

void TFhtrji::setButtons(const Position& p) {
  const bool any = p.fd != 0;
  ui_->btNew->setEnabled(any);
  ui_->miNew->setEnabled(any);
  ui_->btKorr->setEnabled(any);
  ui_->miKorr->setEnabled(any);
  // A current version with a nonzero rate is first moved to the archive; any other version is
  // removed.
  ui_->btDel->setText(p.arh == 0 && p.stv != 0 ? "В архив" : "Удалить");
  // An employee's version leaves with the employee, never from here.
  const bool del = any && p.kp == 0;
  ui_->btDel->setEnabled(del);
  ui_->miDel->setEnabled(del);
}

void TFhtrji::SGKeyDown(int& key, Qt::KeyboardModifiers) {
  switch (key) {
    case Qt::Key_F4:
      // Clearing the key consumes it, so the grid does not also act on F4, Insert or Delete.
      key = 0;
      btKorrClick();
      break;
    case Qt::Key_Insert:
      key = 0;
      btNewClick();
      break;
    case Qt::Key_Delete:
      key = 0;
      btDelClick();
      break;
    default:
      break;
  }
}

// Works on a copy of entry_, so a cancelled or failed correction leaves the selection as it was.
void TFhtrji::correct(int m1, int m2) {
  Position record = entry_;
  const int result = CorrectPosition(ctx_, record, m1, m2, this);
  // -1 means no form was opened (no department), and there is nothing to refresh.
  if (result == -1) return;
  if (result == 1) success_ = 1;
  // After a save the journal is rebuilt around the record as written, so a newly drawn version
  // becomes current. Otherwise it is rebuilt around the one that was selected.
  refill(result == 1 ? record : entry_);
  ui_->SG->setFocus();
}

void TFhtrji::btNewClick() {
  if (ui_->btNew->isEnabled()) correct(0, 1);
}

void TFhtrji::btKorrClick() {
  if (ui_->btKorr->isEnabled()) correct(1, 0);
}

void TFhtrji::btDelClick() {
  if (!ui_->btDel->isEnabled()) return;
  const Position p = entry_;
  // A current version with a zero rate is neither archived nor removed, whatever the button says.
  if (p.arh == 0 && p.stv == 0) return;
  // Only answer 0 to the question goes on.
  if (ShowBox(-1, nullptr, p.arh == 0 ? "В архив ?" : "Удалить ?") != 0) return;

  PositionKey key = p.key();
  key.owner = owner_;  // the record keeps only 16 bits of it
  try {
    unitOfWork(ctx_.payroll(), "Ошибка записи",
               [&](db::Attachment& att, db::Transaction& tx) { setArh(att, tx, key, kRemovedInJournal); });
    success_ = 1;
  } catch (const Failure&) { reportCurrentFailure(); }
  refill(p);
  ui_->SG->setFocus();
}

void TFhtrji::btExitClick() {
  reject();
}

// Returns 1 when any action of the session wrote to the database, otherwise -1. That includes
// closing without change and a failure to open or read the journal, which is shown first. On
// return, entry holds the version last selected.
int ShowJournal(const ScreenContext& ctx, Position& entry, int32_t owner, QWidget* parent) {
  try {
    TFhtrji form(ctx, entry, owner, parent);
    form.exec();
    entry = form.entry();
    return form.success() == 1 ? 1 : -1;
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения журнала изменений\n") + failureText(e));
    return -1;
  }
}

}  // namespace qz::staffing
