/*
 * A dialog lists one department's staffing positions of one list kind in a record grid, shows the
 * selected row's pay, codes, allowances and fund, and offers add, correct, history, abolish, sort,
 * department change and choice. The constructor sets the buttons from the kind, the delete mode
 * and the shared host->htrMode, opens the grid over the list file, then reads the norm and code
 * dictionaries and fills the list. The grid loads the current row's packed record into rec_.
 * showRow decides deleteAction_ from that record and btDelClick acts on it. Every action that may
 * write ends by refilling through fillOrReport. RunStaffingTable takes the department from the
 * caller's block and, on a choice, writes the chosen packed position back into it.
 */
#include "staffing/qorla01s.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/compark.h"
#include "common/module_context.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "db/error.h"
#include "grid/grid_service.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "staffing/position_store.h"
#include "staffing/qorla01d.h"
#include "staffing/qorla01e.h"
#include "staffing/qorla01q.h"
#include "staffing/qorla01v.h"
#include "staffing/screen_parts.h"
#include "text/win1251.h"
#include "ui_qorla01s.h"

namespace qz::staffing {
namespace {

// YY holds the year less 1980, as openDictionaries binds it.
constexpr char kSelectNorm[] = "select NORM from OTZYYNRM where YY = :PYY";
// Allowances of a place without employee (every version of it), and an employee's of the month.
constexpr char kSelectPlaceAllowances[] =
    "select PRC, SUMMA from OTZNAD where OWNER = :POWNER and PR = :PPR and NKD = :PNKD and NS = :PNS and "
    "Z = :PZ and PRH = 0";
// PR here is the allowance kind that allowances() reads (1 a sum, 0 a percent); FD is bound to the
// first day of the working month.
constexpr char kSelectMonthAllowances[] = "select PR, SUMMA from ZPLSN where KP = :PKP and FD = :PFD";

// host->deptName receives at most this many bytes of the Windows-1251 name; a 50-byte name keeps
// its first 40.
constexpr std::size_t kDeptNameChars = 40;

// Red marks vacant places with a zero rate and supernumerary cells, lime other vacant places, and
// fuchsia the error mark in column 0.
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kFuchsia(255, 0, 255);

// The working date as a day number of the packed records (0 when it does not fit 16 bits).
uint16_t workDayNumber() {
  return optionalDayNumber(db::Value(dateOfTDateTime(host->workDate)));
}

// Any OPL not listed, including the 0 that clearDetails passes, gets the plain caption.
QString salaryCaption(int opl) {
  switch (opl) {
    case 1:
      return "ОКЛАД:";
    case 2:
      return "Ч.Т.С:";
    case 4:
      return "ОКЛАД ПО ЧАСАМ:";
    case 6:
      return "ОКЛАД ПО СГ:";
    default:
      return "ОКЛАД       :";
  }
}

}  // namespace

// Kind 2 selects the workers' title and the RZ field. The filter index picks the initial radio
// button.
TKdrhtr::TKdrhtr(int kind, int deleteMode, int filterIndex, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TKdrhtr>()),
      zoom_(this),
      kind_(kind),
      deleteMode_(deleteMode),
      file_(host->famEnv, fam::kRhtrx) {
  ui_->setupUi(this);
  setWindowTitle(kind == 2 ? "ШТАТНОЕ РАСПИСАНИЕ РАБОЧИХ" : "ШТАТНОЕ РАСПИСАНИЕ");
  ui_->lbRz->setVisible(kind == 2);
  ui_->stRz->setVisible(kind == 2);

  // Delete mode 2 changes the shared host->htrMode, which FillList and showRow read later. Here
  // Delete starts enabled only for modes other than 0 and 2, and showRow re-decides it per row.
  if (deleteMode == 2) host->htrMode = 2;
  ui_->btDel->setEnabled(deleteMode != 0 && deleteMode != 2);
  ui_->btVbr->setEnabled(false);
  // Mode 1 starts view-only: the editing buttons and the department box are disabled.
  if (host->htrMode == 1) {
    for (QWidget* w :
         {static_cast<QWidget*>(ui_->btAdd), static_cast<QWidget*>(ui_->btKorr), static_cast<QWidget*>(ui_->btHist),
          static_cast<QWidget*>(ui_->btDel), static_cast<QWidget*>(ui_->btSort), static_cast<QWidget*>(ui_->btZam),
          static_cast<QWidget*>(ui_->gbPodr)})
      w->setEnabled(false);
  }

  StringGrid* sg = ui_->SG;
  // The grid writes the current row's record into rec_, which every handler below unpacks.
  sg_ = openRecordGrid(
      sg, file_, rec_.data(), [this](int col, int row, bool& canSelect) { SGSelectCell(col, row, canSelect); },
      [this](int& key, Qt::KeyboardModifiers shift) { SGKeyDown(key, shift); });
  const struct {
    int width;
    const char* title;
  } columns[] = {{3, "Н/п"},    {3, "Nдл"},         {3, "Зам"}, {38, "             ДОЛЖНОСТЬ"}, {20, "     СОТРУДНИК"},
                 {6, " Таб/н"}, {12, " КАТЕГОРИЯ"}, {5, "СвШт"}};
  // Eight columns; widths are in characters and match the padding formatRow uses.
  for (int c = 0; c < 8; ++c) IAddCol(sg_, c, columns[c].width, 0, 0, 0, 0, 0, columns[c].title);
  Gsg_setFormatter(sg_, [this](int row, unsigned char* record, int state) { formatRow(row, record, state); });
  Gsg_setPainter(sg_, [this](int col, int row, const unsigned char* record, CellDraw& cell) {
    paintCell(col, row, record, cell);
  });

  ui_->cbZgl->setChecked(host->showHeaders == 1);
  ui_->cbArh->setChecked(host->showAbolished == 1);
  ui_->cbSvHt->setChecked(host->showSupernumerary == 1);
  rgPok_ = new QButtonGroup(this);
  rgPok_->addButton(ui_->rbAll, static_cast<int>(ShowFilter::All));
  rgPok_->addButton(ui_->rbVak, static_cast<int>(ShowFilter::Vacant));
  rgPok_->addButton(ui_->rbZan, static_cast<int>(ShowFilter::Occupied));
  (filterIndex >= 0 && filterIndex <= 2 ? rgPok_->button(filterIndex) : ui_->rbAll)->setChecked(true);
  rgSort_ = new QButtonGroup(this);
  rgSort_->addButton(ui_->rbSortNo, static_cast<int>(SortOrder::None));
  rgSort_->addButton(ui_->rbSortFio, static_cast<int>(SortOrder::ByName));
  rgSort_->addButton(ui_->rbSortTn, static_cast<int>(SortOrder::ByTabNumber));
  ui_->rbSortNo->setChecked(true);

  // Every checkbox and both radio groups go through filterClick, which stores the checkboxes in
  // host and refills.
  for (QCheckBox* cb : {ui_->cbZgl, ui_->cbArh, ui_->cbSvHt})
    connect(cb, &QCheckBox::clicked, this, &TKdrhtr::filterClick);
  connect(rgPok_, &QButtonGroup::idClicked, this, &TKdrhtr::filterClick);
  connect(rgSort_, &QButtonGroup::idClicked, this, &TKdrhtr::filterClick);
  connect(ui_->btAdd, &QPushButton::clicked, this, &TKdrhtr::btAddClick);
  connect(ui_->btKorr, &QPushButton::clicked, this, &TKdrhtr::btKorrClick);
  connect(ui_->btHist, &QPushButton::clicked, this, &TKdrhtr::btHistClick);
  connect(ui_->btDel, &QPushButton::clicked, this, &TKdrhtr::btDelClick);
  connect(ui_->btSort, &QPushButton::clicked, this, &TKdrhtr::btSortClick);
  connect(ui_->btVbr, &QPushButton::clicked, this, &TKdrhtr::btVbrClick);
  connect(ui_->btExit, &QPushButton::clicked, this, &TKdrhtr::btExitClick);
  connect(ui_->btPodr, &QPushButton::clicked, this, &TKdrhtr::btPodrClick);
  // The filter turns key presses and double clicks in the department field into the department
  // chooser.
  ui_->edPodr->installEventFilter(this);
  connectNavigation(ui_->SG, {ui_->btFirst, ui_->btPgUp, ui_->btUp, ui_->btDown, ui_->btPgDn, ui_->btLast});

  // A scale of 0 or 10000 skips zooming.
  if (host->formScale != 0 && host->formScale != 10000) zoom_.apply(10000, host->formScale);

  // A failure here leaves the constructor by exception; RunStaffingTable catches it and shows the
  // message.
  try {
    openDictionaries();
    FillList();
  } catch (...) {
    Gsg_close(sg_);  // the destructor does not run for a form that failed to open
    sg_ = nullptr;
    throw;
  }
}

TKdrhtr::~TKdrhtr() {
  Gsg_close(sg_);
}

// Statement keys take the owner from listOwner_, the department the list was last filled for. If a
// refill after a department change fails, host->deptCode and the shown list differ.
PositionKey TKdrhtr::keyOf(const Position& p) const {
  PositionKey key = p.key();
  key.owner = listOwner_;  // the packed record keeps only 16 bits of it
  return key;
}

// Reads everything in one transaction. norm_ keeps its previous value when the year has no
// OTZYYNRM row. The four code books name the codes shown in the detail panel.
void TKdrhtr::openDictionaries() {
  db::Attachment& att = hostPayroll();
  db::Transaction tx(att);
  int y = 0, m = 0, d = 0;
  dateOfTDateTime(host->workDate).toYmd(y, m, d);
  if (const auto row = att.prepare(kSelectNorm).setAll({{"PYY", y - 1980}}).fetchOne(tx)) norm_ = row->at(0).toDouble();
  ut_ = readCodeNames(att, tx, sql::kSelectConditions);
  rr_ = readCodeNames(att, tx, sql::kSelectRegimes);
  fin_ = readCodeNames(att, tx, sql::kSelectFinancing);
  vd_ = readCodeNames(att, tx, sql::kSelectActivities);
  tx.commit();
}

// Settings come from the host flags and the radio groups; an unchecked group gives -1, which is
// clamped to 0. The personnel database is passed only when DMK is connected. listOwner_ is set
// only after the fill succeeds.
void TKdrhtr::FillList() {
  ListSettings s;
  s.owner = host->deptCode;
  s.kind = kind_;
  s.showHeaders = host->showHeaders == 1;
  s.showAbolished = host->showAbolished == 1;
  s.showSupernumerary = host->showSupernumerary == 1;
  s.filter = static_cast<ShowFilter>(std::max(rgPok_->checkedId(), 0));
  s.sort = static_cast<SortOrder>(std::max(rgSort_->checkedId(), 0));
  db::Attachment* personnel = DMK && DMK->dbKdr.connected() ? &DMK->dbKdr.attachment() : nullptr;
  list_.fill(hostPayroll(), personnel, s, file_);
  listOwner_ = s.owner;

  // The name is stored zero-padded in Windows-1251, one byte per character, cut to kDeptNameChars.
  if (const auto& name = list_.departmentName()) {
    ui_->edPodr->setText(utf8(*name));
    const std::string cp = text::utf8ToWin1251(*name);
    std::memset(host->deptName, 0, sizeof host->deptName);
    std::memcpy(host->deptName, cp.data(), std::min(cp.size(), kDeptNameChars));
  }
  // In modes 1 and 2 each fill re-decides Add and Sort, and only mode 2 allows them.
  if (host->htrMode == 1 || host->htrMode == 2) {
    ui_->btAdd->setEnabled(host->htrMode == 2);
    ui_->btSort->setEnabled(host->htrMode == 2);
  }

  // With no rows, rec_ is zeroed so handlers that unpack it see an empty record, and the row
  // actions are switched off.
  if (list_.count() == 0) {
    rec_.fill(0);
    clearDetails();
    for (QPushButton* b : {ui_->btVbr, ui_->btDel, ui_->btKorr, ui_->btHist}) b->setEnabled(false);
  }
  PutSG_nRow(sg_, 4);
  if (isVisible()) ui_->SG->setFocus();
}

void TKdrhtr::fillOrReport() {
  try {
    FillList();
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения штатного расписания\n") + e.what());
  }
}

// A negative state has no record to show. The employee is looked up by KP; "ВАКАНТНАЯ" appears
// only for an unheld place with a nonzero rate, so a zero-rate place stays blank.
void TKdrhtr::formatRow(int row, unsigned char* record, int state) {
  if (state < 0) return;
  const ListRecord r = unpackListRecord(record);
  const Position& p = r.position;
  StringGrid* g = ui_->SG;
  const Employee* e = list_.employee(p.kp);
  // Right-aligned by padding to the width of their three-character columns, so that they stay visible.
  g->setCell(0, row, r.errorFlag == 1 ? QString("Ошб") : paddedNumber(r.ordinal, 3));
  g->setCell(1, row, paddedNumber(p.nkd, 3));
  g->setCell(2, row, paddedNumber(p.z, 3));
  g->setCell(3, row, utf8(list_.jobName(p.kd)));
  g->setCell(4, row, e ? utf8(e->shortName) : p.kp == 0 && p.stv != 0 ? QString("ВАКАНТНАЯ") : QString());
  g->setCell(5, row, e ? paddedNumber(e->tn, 6) : QString());
  g->setCell(6, row, utf8(list_.categoryName(p.kat)));
  g->setCell(7, row, p.svht != 0 ? QString("СвШт") : QString());
}

// The rules run in order and later ones win: black for archived rows overrides the vacancy
// colours, red for SVHT 1 in column 7 overrides archived, and the column-0 error mark comes last.
// In column 7 the text is cleared unless SVHT is 1, so an SVHT of 2 shows no mark.
void TKdrhtr::paintCell(int col, int, const unsigned char* record, CellDraw& cell) {
  const Position p = unpackPosition(record + kListPackedOffset);
  if (p.kp == 0 && p.stv == 0) {
    cell.background = kRed;
    cell.foreground = Qt::white;
  } else if (p.kp == 0) {
    cell.background = kLime;
    cell.foreground = Qt::black;
  }
  if (p.arh != 0) {
    cell.background = Qt::black;
    cell.foreground = Qt::white;
  }
  if (col == 7) {
    if (p.svht == 1) {
      cell.background = kRed;
      cell.foreground = Qt::black;
    } else {
      cell.text.clear();
    }
  }
  if (col == 0 && record[16] == 1) {
    cell.text = "Ошб";
    cell.background = kFuchsia;
    cell.foreground = Qt::black;
  }
}

// The details come from rec_, the buffer the grid was opened with, not from the row argument. Rows
// without a record are ignored.
void TKdrhtr::SGSelectCell(int, int row, bool& canSelect) {
  if (!canSelect || !sg_ || !sg_->rowRecord(row)) return;
  showRow(unpackListRecord(rec_.data()));
}

// The salary caption returns to its default and the FDU pair is hidden, as for a row without FDU.
void TKdrhtr::clearDetails() {
  for (QLabel* l : {ui_->stOkl, ui_->stStv, ui_->stRz, ui_->stComments, ui_->stUt, ui_->stRr, ui_->stIff, ui_->stVd,
                    ui_->stCo, ui_->stFdv, ui_->stFdu, ui_->stNad, ui_->stFond})
    l->clear();
  ui_->lbOkl->setText(salaryCaption(0));
  ui_->lbFdu->setVisible(false);
  ui_->stFdu->setVisible(false);
}

// An unheld place sums its own OTZNAD rows with PRH 0. A held one sums the employee's ZPLSN rows
// for the first of the working month. Kind 1 adds the sum and kind 0 adds a percent of the base
// rounded to 2 places; other kinds are skipped. Example: OPL 2, OKL 100, norm 160 gives a base of
// 16000, and 15 percent adds 2400.00.
double TKdrhtr::allowances(const Position& p) {
  const double base = p.opl == 2 ? p.okl * norm_ : p.okl;
  double total = 0;
  db::Attachment& att = hostPayroll();
  db::Transaction tx(att);
  db::Statement* st = nullptr;
  if (p.kp == 0) {
    st = &att.prepare(kSelectPlaceAllowances);
    st->setAll({{"POWNER", listOwner_}, {"PPR", p.pr}, {"PNKD", p.nkd}, {"PNS", p.ns}, {"PZ", p.z}});
  } else {
    int y = 0, m = 0, d = 0;
    dateOfTDateTime(host->workDate).toYmd(y, m, d);
    st = &att.prepare(kSelectMonthAllowances);
    st->setAll({{"PKP", p.kp}, {"PFD", db::Date::fromYmd(y, m, 1)}});
  }
  auto c = st->open(tx);
  while (c.next()) {
    const int64_t kind = c[0].toInt();
    if (kind == 1) {
      total += c[1].toDouble();
    } else if (kind == 0) {
      double part = c[1].toDouble() * base * 0.01;
      compark::rndd(&part, 2);
      total += part;
    }
  }
  tx.commit();
  return total;
}

// Fund is the allowances plus OKL×STV for OPL 1, 4 or 6, or plus OKL×STV×norm for OPL 2; other OPL
// values add nothing. Example: OPL 1, OKL 20000, STV 0.5 and allowances 1000 give 11000.00.
void TKdrhtr::showRow(const ListRecord& r) {
  const Position& p = r.position;
  ui_->lbOkl->setText(salaryCaption(p.opl));
  ui_->stOkl->setText(QString::number(p.okl, 'f', 2));
  ui_->stStv->setText(QString::number(p.stv));
  ui_->stRz->setText(QString::number(p.rz));
  ui_->stComments->setText(utf8(p.comments));
  ui_->stUt->setText(utf8(nameOf(ut_, p.ut)));
  ui_->stRr->setText(utf8(nameOf(rr_, p.rr)));
  ui_->stIff->setText(utf8(nameOf(fin_, p.iff)));
  ui_->stVd->setText(utf8(nameOf(vd_, p.vd)));
  ui_->stCo->setText(
      QString("%1/%2/%3/%4")
          .arg(paddedNumber(p.cotz, 6), paddedNumber(p.kpvz, 6), paddedNumber(p.chz, 6), paddedNumber(p.vzz, 6)));
  ui_->stFdv->setText(p.fdv != 0 ? dayText(p.fdv) : QString());
  ui_->lbFdu->setVisible(p.fdu != 0);
  ui_->stFdu->setVisible(p.fdu != 0);
  ui_->stFdu->setText(p.fdu != 0 ? dayText(p.fdu) : QString());

  // Only database errors are caught here; the allowance query is the part that can fail.
  try {
    const double extra = allowances(p);
    double fund = extra;
    if (p.opl == 1 || p.opl == 4 || p.opl == 6)
      fund += p.okl * p.stv;
    else if (p.opl == 2)
      fund += p.okl * p.stv * norm_;
    ui_->stNad->setText(QString::number(extra, 'f', 2));
    ui_->stFond->setText(QString::number(fund, 'f', 2));
  } catch (const db::Error&) {
    // The panel only informs; a row whose allowances cannot be read shows none.
    ui_->stNad->clear();
    ui_->stFond->clear();
  }

  ui_->btKorr->setEnabled(host->htrMode != 1);
  ui_->btHist->setEnabled(host->htrMode != 1);
  // Only position headers (NS 0) with a nonzero rate can be chosen.
  ui_->btVbr->setEnabled(p.ns == 0 && p.stv != 0);
  bool del = false;
  // When only the header of this number is left in mode 2, action 1 abolishes the position and
  // keeps its rate. Otherwise action 2 zeroes the rate and keeps ARH; it is allowed outside mode
  // 1, and for a held place only when the row carries the error flag.
  if (list_.onlyHeaderLeft(p.nkd) && host->htrMode == 2) {
    deleteAction_ = 1;
    del = true;
  } else {
    deleteAction_ = 2;
    del = host->htrMode != 1;
    if (p.kp != 0) del = r.errorFlag == 1;
  }
  ui_->btDel->setEnabled(del);
}

// Setting key to 0 consumes the key so the grid does not handle it as well. F7, F8 and F4 mirror
// their buttons only while those are enabled.
void TKdrhtr::SGKeyDown(int& key, Qt::KeyboardModifiers) {
  switch (key) {
    case Qt::Key_F7:
      if (ui_->btAdd->isEnabled()) {
        key = 0;
        btAddClick();
      }
      break;
    case Qt::Key_F8:
      if (ui_->btDel->isEnabled()) {
        key = 0;
        btDelClick();
      }
      break;
    case Qt::Key_F4:
      if (ui_->btKorr->isEnabled()) {
        key = 0;
        btKorrClick();
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = 0;  // never the dialog's default button
      if (ui_->btVbr->isEnabled()) btVbrClick();
      break;
    default:
      break;
  }
}

// Reads file_ with _fmrg until a record matches nkd, copies it into rec_ and moves the grid there.
// When none matches, the selection stays as it was.
void TKdrhtr::selectPosition(uint8_t nkd) {
  std::array<uint8_t, kListRecordSize> r{};
  while (fam::_fmrg(file_.handle(), r.data()) == fam::kOk) {
    if (r[12] != nkd) continue;
    rec_ = r;
    PutSG_nRow(sg_, 4);
    return;
  }
}

// The new record is seeded from the current position when the list has rows. After a save the list
// is refilled and the new number selected.
void TKdrhtr::btAddClick() {
  const ListRecord current = unpackListRecord(rec_.data());
  Position record =
      newPositionRecord(host->deptCode, kind_, host->workDate, list_.count() > 0 ? &current.position : nullptr);
  if (CorrectPosition(record, 0, 0, this) == 1) {
    fillOrReport();
    selectPosition(record.nkd);
  }
  ui_->SG->setFocus();
}

// For correction, a row with PR 0 gets the form's list kind before the journal opens. The list is
// refilled afterwards whatever the journal did.
void TKdrhtr::openJournal(bool fixKind) {
  if (list_.count() == 0) return;
  Position entry = unpackListRecord(rec_.data()).position;
  if (fixKind && entry.pr == 0) entry.pr = static_cast<uint8_t>(kind_);
  ShowJournal(entry, listOwner_, this);
  fillOrReport();
}

void TKdrhtr::btKorrClick() {
  openJournal(true);
}

void TKdrhtr::btHistClick() {
  openJournal(false);
}

void TKdrhtr::btSortClick() {
  SortPositions(host->deptCode, kind_, this);
  fillOrReport();
}

// Only headers with a nonzero rate or error-flagged held rows go on. Vacant places ask for
// confirmation and apply deleteAction_. Error-flagged held rows get ARH 200 with their rate and no
// confirmation. FDU becomes the working day in every case.
void TKdrhtr::btDelClick() {
  if (list_.count() == 0) return;
  const ListRecord r = unpackListRecord(rec_.data());
  const Position& p = r.position;
  const bool inconsistent = p.kp != 0 && r.errorFlag == 1;
  if (!(p.ns == 0 && p.stv != 0) && !inconsistent) return;

  int arh = 0;
  double stv = 0;
  if (p.kp == 0) {
    if (ShowBox(-1, nullptr, "Подтвердите удаление должности") != 0) return;
    if (deleteAction_ == 1) {
      arh = 1;
      stv = p.stv;
    } else if (deleteAction_ == 2) {
      arh = p.arh;
      stv = 0;
    } else {
      ShowBox(1, nullptr, "Действие не определено");
      return;
    }
  } else if (inconsistent) {
    arh = 200;
    stv = p.stv;
  } else {
    ShowBox(2, nullptr, "Должность занята !");
    return;
  }

  // On a database error the message is shown and the list is not refilled.
  try {
    db::Attachment& att = hostPayroll();
    db::Transaction tx(att);
    setArchive(att, tx, keyOf(p), arh, workDayNumber(), stv);
    tx.commit();
  } catch (const db::Error& e) {
    ShowBox(1, nullptr, std::string("Ошибка записи\n") + e.what());
    ui_->SG->setFocus();
    return;
  }
  fillOrReport();
  ui_->SG->setFocus();
}

// RunStaffingTable reads chosen_ after exec and copies the position out of rec_.
void TKdrhtr::btVbrClick() {
  chosen_ = true;
  accept();
}

void TKdrhtr::btExitClick() {
  reject();
}

// The external chooser fills the code and a buffer one byte longer than the name, so the name is
// zero-terminated; a result other than 1 means nothing was chosen.
void TKdrhtr::btPodrClick() {
  int32_t code = host->deptCode;
  char name[kDeptNameChars + 1] = {};
  if (host->l_call("NORVA", "KPN", {reinterpret_cast<intptr_t>(&code), reinterpret_cast<intptr_t>(name)}) != 1) return;
  host->deptCode = code;
  std::memset(host->deptName, 0, sizeof host->deptName);
  std::memcpy(host->deptName, name, strnlen(name, kDeptNameChars));
  fillOrReport();
}

// The checkbox states are kept in host, so FillList and the next opening of the form see them.
void TKdrhtr::filterClick() {
  host->showHeaders = ui_->cbZgl->isChecked() ? 1 : 0;
  host->showAbolished = ui_->cbArh->isChecked() ? 1 : 0;
  host->showSupernumerary = ui_->cbSvHt->isChecked() ? 1 : 0;
  fillOrReport();
}

// This acts only while the department box is enabled. Navigation, Escape and bare modifiers pass
// through; any other key opens the chooser and is consumed, so the field is never typed into.
bool TKdrhtr::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->edPodr && ui_->gbPodr->isEnabled()) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Moving on and closing stay with the form; modifiers alone choose nothing.
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape || key == Qt::Key_Shift ||
          key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
        return QDialog::eventFilter(watched, event);
      btPodrClick();
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      btPodrClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Returns 0 when host or block is null, when the kind choice is cancelled, when the form closes
// without a choice, or on error. Kind 3 asks for the list kind first. The block's first two bytes
// give the department, little-endian. On a choice, the kPackedSize bytes of the packed position
// overwrite the block and the call returns 1.
int RunStaffingTable(uint8_t* block, uint8_t kind, uint8_t access, uint8_t option) {
  if (!host || !block) return 0;
  int k = kind;
  if (k == 3) {
    k = ChooseListKind();
    if (k == 0) return 0;
  }
  host->deptCode = bytes::loadLe16(block);
  try {
    TKdrhtr form(k, access, option);
    form.exec();
    if (!form.chosen()) return 0;
    std::memcpy(block, form.currentRecord() + kListPackedOffset, kPackedSize);
    return 1;
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения штатного расписания\n") + e.what());
    return 0;
  }
}

}  // namespace qz::staffing
