/*
 * Runs the staffing table screen of one department and list. The constructor binds the grid to the
 * work file rhtrx and the record buffer rec_, then reads the code books and fills the list.
 * FillList turns the context and the radio groups into ListSettings and lets StaffingList rewrite
 * the work file. The grid calls formatRow and paintCell for each row and SGSelectCell when the
 * current row moves; SGSelectCell shows the row in the details panel and decides the Delete and
 * Choose buttons. Every action that changes data refills the list afterwards. RunStaffingTable
 * opens the form and copies a chosen row's packed position back into the caller's block.
 */
#include "staffing/staffing_table_screen.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "codes/code_books.h"
#include "common/compark.h"
#include "common/failure.h"
#include "common/screen_context.h"
#include "data/connection.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "db/error.h"
#include "forms/chooser_keys.h"
#include "forms/guarded_slot.h"
#include "grid/grid_service.h"
#include "grid/record_grid.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "staffing/allowance_store.h"
#include "staffing/correction_form.h"
#include "staffing/journal_screen.h"
#include "staffing/list_kind_choice.h"
#include "staffing/position_store.h"
#include "staffing/sorting_screen.h"
#include "staffing/t3_form.h"
#include "text/win1251.h"
#include "ui_staffing_table_screen.h"
#include "workbook/workbook.h"

namespace qz::staffing {
namespace {

constexpr std::size_t kDeptNameChars = 40;

// These are the colours paintCell uses: red for a row with neither employee nor staff units and
// for the supernumerary mark, lime for a vacant place, and fuchsia for a row flagged by the
// personnel check.
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kFuchsia(255, 0, 255);

// The working date as a day number of the packed records (0 when it does not fit 16 bits).
uint16_t workDayNumber(double workDate) {
  return optionalDayNumber(db::Value(dateOfTDateTime(workDate)));
}

// The caption follows OPL; 0 and any value not listed give the generic caption that clearDetails
// uses.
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

TKdrhtr::TKdrhtr(const ScreenContext& ctx, int kind, int deleteMode, int filterIndex, QWidget* parent)
    : ScreenForm(parent, ctx->formScale),
      ui_(std::make_unique<Ui::TKdrhtr>()),
      ctx_(ctx),
      kind_(kind),
      deleteMode_(deleteMode),
      file_(ctx->famEnv, fam::kRhtrx) {
  ui_->setupUi(this);
  setWindowTitle(kind == 2 ? "ШТАТНОЕ РАСПИСАНИЕ РАБОЧИХ" : "ШТАТНОЕ РАСПИСАНИЕ");
  ui_->lbRz->setVisible(kind == 2);
  ui_->stRz->setVisible(kind == 2);

  // Access 2 stores mode 2 in the shared context and then behaves as access 0, leaving Delete off
  // until a row is shown.
  if (deleteMode == 2) ctx_->htrMode = 2;
  ui_->btDel->setEnabled(deleteMode != 0 && deleteMode != 2);
  ui_->btVbr->setEnabled(false);
  // Mode 1 starts with the editing buttons and the department box off; showRow also keeps Correct
  // and History off in this mode.
  if (ctx_->htrMode == 1) {
    for (QWidget* w :
         {static_cast<QWidget*>(ui_->btAdd), static_cast<QWidget*>(ui_->btKorr), static_cast<QWidget*>(ui_->btHist),
          static_cast<QWidget*>(ui_->btDel), static_cast<QWidget*>(ui_->btSort), static_cast<QWidget*>(ui_->btZam),
          static_cast<QWidget*>(ui_->gbPodr)})
      w->setEnabled(false);
  }

  sg_ = std::make_unique<RecordGrid>(
      ui_->SG, file_, rec_.data(),
      std::vector<GridColumn>{{3, "Н/п"},
                              {3, "Nдл"},
                              {3, "Зам"},
                              {38, "             ДОЛЖНОСТЬ"},
                              {20, "     СОТРУДНИК"},
                              {6, " Таб/н"},
                              {12, " КАТЕГОРИЯ"},
                              {5, "СвШт"}},
      handlersOf(this, &TKdrhtr::SGSelectCell, &TKdrhtr::SGKeyDown, &TKdrhtr::formatRow, &TKdrhtr::paintCell),
      navigationOf(*ui_));

  // The check boxes start from the context, which filterClick writes back to, so they carry over
  // to the next opening; the sort order always starts unsorted.
  ui_->cbZgl->setChecked(ctx_->showHeaders == 1);
  ui_->cbArh->setChecked(ctx_->showAbolished == 1);
  ui_->cbSvHt->setChecked(ctx_->showSupernumerary == 1);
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

  for (QCheckBox* cb : {ui_->cbZgl, ui_->cbArh, ui_->cbSvHt})
    connectGuarded(cb, &QCheckBox::clicked, this, &TKdrhtr::filterClick);
  connectGuarded(rgPok_, &QButtonGroup::idClicked, this, &TKdrhtr::filterClick);
  connectGuarded(rgSort_, &QButtonGroup::idClicked, this, &TKdrhtr::filterClick);
  connectGuarded(ui_->btAdd, &QPushButton::clicked, this, &TKdrhtr::btAddClick);
  connectGuarded(ui_->btKorr, &QPushButton::clicked, this, &TKdrhtr::btKorrClick);
  connectGuarded(ui_->btHist, &QPushButton::clicked, this, &TKdrhtr::btHistClick);
  connectGuarded(ui_->btDel, &QPushButton::clicked, this, &TKdrhtr::btDelClick);
  connectGuarded(ui_->btSort, &QPushButton::clicked, this, &TKdrhtr::btSortClick);
  connectGuarded(ui_->btVbr, &QPushButton::clicked, this, &TKdrhtr::btVbrClick);
  connectGuarded(ui_->btExit, &QPushButton::clicked, this, &TKdrhtr::btExitClick);
  connectGuarded(ui_->btPrn, &QPushButton::clicked, this, &TKdrhtr::btPrnClick);
  // The department is chosen from its box (double click, Space, F3) or its button; other keys
  // type nothing into it.
  openChooserOn(
      ui_->edPodr, [this] { btPodrClick(); }, ui_->btPodr);

  // The norm and the code books are read before the first fill, because the details panel needs
  // them for every row it shows.
  openDictionaries();
  FillList();
  // The list is what a clerk works in: it has the focus when the screen shows.
  ui_->SG->setFocus();
}

TKdrhtr::~TKdrhtr() = default;

PositionKey TKdrhtr::keyOf(const Position& p) const {
  PositionKey key = p.key();
  key.owner = listOwner_;  // the packed record keeps only 16 bits of it
  return key;
}

void TKdrhtr::openDictionaries() {
  int y = 0, m = 0, d = 0;
  dateOfTDateTime(ctx_->workDate).toYmd(y, m, d);
  // One read transaction yields both the norm for the working date's year and the code books.
  std::tie(norm_, books_) = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    return std::pair{codes::yearlyNorm(att, tx, y), codes::ScreenCodeBooks::read(att, tx)};
  });
}

void TKdrhtr::FillList() {
  ListSettings s;
  s.owner = ctx_->deptCode;
  s.kind = kind_;
  s.showHeaders = ctx_->showHeaders == 1;
  s.showAbolished = ctx_->showAbolished == 1;
  s.showSupernumerary = ctx_->showSupernumerary == 1;
  // checkedId is -1 when no button is checked; the clamp maps that to All and None.
  s.filter = static_cast<ShowFilter>(std::max(rgPok_->checkedId(), 0));
  s.sort = static_cast<SortOrder>(std::max(rgSort_->checkedId(), 0));
  list_.fill(ctx_.payrollAttachment(), ctx_.personnelAttachment(), s, file_);
  // This is set only after fill returns, so a failed fill leaves keyOf using the owner of the
  // previous list.
  listOwner_ = s.owner;

  if (const auto& name = list_.departmentName()) {
    ui_->edPodr->setText(utf8(*name));
    ctx_.setDeptName(*name);
  }
  // In modes 1 and 2, Add and Sort are decided again at each fill and are on only in mode 2; in
  // other modes they keep their state.
  if (ctx_->htrMode == 1 || ctx_->htrMode == 2) {
    ui_->btAdd->setEnabled(ctx_->htrMode == 2);
    ui_->btSort->setEnabled(ctx_->htrMode == 2);
  }

  // With nothing listed, rec_ is zeroed so that actions reading it see no row, and the buttons
  // that need a row go off.
  if (list_.count() == 0) {
    rec_.fill(0);
    clearDetails();
    for (QPushButton* b : {ui_->btVbr, ui_->btDel, ui_->btKorr, ui_->btHist}) b->setEnabled(false);
  }
  PutSG_nRow(*sg_, 4);
  if (isVisible()) ui_->SG->setFocus();
}

void TKdrhtr::fillOrReport() {
  try {
    FillList();
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения штатного расписания\n") + failureText(e));
  }
}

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
  // A place with no employee but with staff units reads ВАКАНТНАЯ; a header without staff units
  // stays blank.
  g->setCell(4, row, e ? utf8(e->shortName) : p.kp == 0 && p.stv != 0 ? QString("ВАКАНТНАЯ") : QString());
  g->setCell(5, row, e ? paddedNumber(e->tn, 6) : QString());
  g->setCell(6, row, utf8(list_.categoryName(p.kat)));
  g->setCell(7, row, p.svht != 0 ? QString("СвШт") : QString());
}

// Later rules override earlier ones. An archived row turns black whatever its vacancy colour, and
// then columns 7 and 0 apply their own rules. For example, an archived row with the personnel flag
// shows Ошб on fuchsia in column 0 and black everywhere else.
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
      // In column 7, a row whose SVHT is not exactly 1 shows no text.
      cell.text.clear();
    }
  }
  if (col == 0 && record[16] == 1) {
    cell.text = "Ошб";
    cell.background = kFuchsia;
    cell.foreground = Qt::black;
  }
}

void TKdrhtr::SGSelectCell(int, int row, bool& canSelect) {
  // showRow reads rec_, so it runs only when the selection is allowed, the grid is set up, and the
  // service yields the row's record.
  if (!canSelect || !sg_ || !sg_->service()->rowRecord(row)) return;
  showRow(unpackListRecord(rec_.data()));
}

void TKdrhtr::clearDetails() {
  for (QLabel* l : {ui_->stOkl, ui_->stStv, ui_->stRz, ui_->stComments, ui_->stUt, ui_->stRr, ui_->stIff, ui_->stVd,
                    ui_->stCo, ui_->stFdv, ui_->stFdu, ui_->stNad, ui_->stFond})
    l->clear();
  ui_->lbOkl->setText(salaryCaption(0));
  ui_->lbFdu->setVisible(false);
  ui_->stFdu->setVisible(false);
}

double TKdrhtr::allowances(const Position& p) {
  // For OPL 2 the rate is multiplied by norm_ before percentages apply: 150 at a norm of 160 gives
  // a base of 24000, to which 15 % adds 3600.
  const double base = p.opl == 2 ? p.okl * norm_ : p.okl;
  double total = 0;
  const auto shares = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    // A vacant place takes the allowances of its key. An employee takes those of the working
    // date's month, read from the first day of that month.
    if (p.kp == 0) return placeAllowances(att, tx, keyOf(p));
    int y = 0, m = 0, d = 0;
    dateOfTDateTime(ctx_->workDate).toYmd(y, m, d);
    return monthAllowances(att, tx, p.kp, db::Date::fromYmd(y, m, 1));
  });
  for (const AllowanceShare& a : shares) {
    if (a.kind == kAllowanceAmount) {
      total += a.value;
    } else if (a.kind == kAllowancePercent) {
      double part = a.value * base * 0.01;
      // Each percentage part is rounded to two decimals before it is summed; amounts are added as
      // they are, and other kinds are ignored.
      compark::rndd(&part, 2);
      total += part;
    }
  }
  return total;
}

void TKdrhtr::showRow(const ListRecord& r) {
  const Position& p = r.position;
  ui_->lbOkl->setText(salaryCaption(p.opl));
  ui_->stOkl->setText(QString::number(p.okl, 'f', 2));
  ui_->stStv->setText(QString::number(p.stv));
  ui_->stRz->setText(QString::number(p.rz));
  ui_->stComments->setText(utf8(p.comments));
  ui_->stUt->setText(utf8(codes::nameOf(books_.ut, p.ut)));
  ui_->stRr->setText(utf8(codes::nameOf(books_.rr, p.rr)));
  ui_->stIff->setText(utf8(codes::nameOf(books_.fin, p.iff)));
  ui_->stVd->setText(utf8(codes::nameOf(books_.vd, p.vd)));
  ui_->stCo->setText(
      QString("%1/%2/%3/%4")
          .arg(paddedNumber(p.cotz, 6), paddedNumber(p.kpvz, 6), paddedNumber(p.chz, 6), paddedNumber(p.vzz, 6)));
  ui_->stFdv->setText(p.fdv != 0 ? dayText(p.fdv) : QString());
  ui_->lbFdu->setVisible(p.fdu != 0);
  ui_->stFdu->setVisible(p.fdu != 0);
  ui_->stFdu->setText(p.fdu != 0 ? dayText(p.fdu) : QString());

  try {
    const double extra = allowances(p);
    double fund = extra;
    // The fund is the allowances plus OKL times staff units, and times the norm as well for OPL 2:
    // OKL 150, STV 2 and norm 160 give 48000 plus allowances. Other OPL values add the allowances
    // only.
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

  ui_->btKorr->setEnabled(ctx_->htrMode != 1);
  ui_->btHist->setEnabled(ctx_->htrMode != 1);
  // Choosing is offered only for a header row with staff units.
  ui_->btVbr->setEnabled(p.ns == 0 && p.stv != 0);
  bool del = false;
  // Delete action 1 archives the position when no current place of its NKD is left, and only in
  // mode 2. Otherwise action 2 clears the staff units and is allowed outside mode 1, though an
  // occupied row may be deleted only when the personnel check flagged it.
  if (list_.onlyHeaderLeft(p.nkd) && ctx_->htrMode == 2) {
    deleteAction_ = 1;
    del = true;
  } else {
    deleteAction_ = 2;
    del = ctx_->htrMode != 1;
    if (p.kp != 0) del = r.errorFlag == 1;
  }
  ui_->btDel->setEnabled(del);
}

void TKdrhtr::SGKeyDown(int& key, Qt::KeyboardModifiers) {
  // Setting key to 0 consumes the key. Shortcuts bound to a button act only while that button is
  // enabled, but F5 always prints.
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
    case Qt::Key_F5:
      key = 0;
      btPrnClick();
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

void TKdrhtr::selectPosition(uint8_t nkd) {
  std::array<uint8_t, kListRecordSize> r{};
  // The walk begins from a zeroed buffer, before the first key; if no row carries the NKD, rec_
  // and the grid stay as they were.
  while (fam::_fmrg(file_.handle(), r.data()) == fam::kOk) {
    if (r[12] != nkd) continue;
    rec_ = r;
    PutSG_nRow(*sg_, 4);
    return;
  }
}

void TKdrhtr::btAddClick() {
  const ListRecord current = unpackListRecord(rec_.data());
  // With an empty list rec_ is zeroed, so a bare header of the screen's department is built
  // instead of the zero record.
  Position record =
      newPositionRecord(ctx_->deptCode, kind_, ctx_->workDate, list_.count() > 0 ? &current.position : nullptr);
  // Only a result of 1 refills the list and moves to the first row carrying record's NKD as the
  // correction left it.
  if (CorrectPosition(ctx_, record, 0, 0, this) == 1) {
    fillOrReport();
    selectPosition(record.nkd);
  }
  ui_->SG->setFocus();
}

void TKdrhtr::openJournal(bool fixKind) {
  if (list_.count() == 0) return;
  Position entry = unpackListRecord(rec_.data()).position;
  // Correction needs a kind, so a zero PR takes the screen's kind, while history gets the entry
  // unchanged. The list is refilled after either one closes.
  if (fixKind && entry.pr == 0) entry.pr = static_cast<uint8_t>(kind_);
  ShowJournal(ctx_, entry, listOwner_, this);
  fillOrReport();
}

void TKdrhtr::btKorrClick() {
  openJournal(true);
}

void TKdrhtr::btHistClick() {
  openJournal(false);
}

void TKdrhtr::btSortClick() {
  // Sorting uses the context's department, and the refill then shows the new order.
  SortPositions(ctx_, ctx_->deptCode, kind_, this);
  fillOrReport();
}

void TKdrhtr::btDelClick() {
  if (list_.count() == 0) return;
  const ListRecord r = unpackListRecord(rec_.data());
  const Position& p = r.position;
  const bool inconsistent = p.kp != 0 && r.errorFlag == 1;
  // Only a header with staff units, or a holder flagged by the personnel check, can be deleted.
  if (!(p.ns == 0 && p.stv != 0) && !inconsistent) return;

  int arh = 0;
  double stv = 0;
  if (p.kp == 0) {
    if (ShowBox(-1, nullptr, "Подтвердите удаление должности") != 0) return;
    // Example: in mode 2, a vacant header whose NKD has no current place left gets ARH 1 and keeps
    // its staff units; any other vacant header keeps its ARH and loses its staff units.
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
    // A flagged holder row is marked 200 and keeps its staff units.
    arh = 200;
    stv = p.stv;
  } else {
    ShowBox(2, nullptr, "Должность занята !");
    return;
  }

  try {
    unitOfWork(ctx_.payroll(), "Ошибка записи", [&](db::Attachment& att, db::Transaction& tx) {
      // The change is dated with the working date's day number, which is 0 when it does not fit.
      setArchive(att, tx, keyOf(p), arh, workDayNumber(ctx_->workDate), stv);
    });
  } catch (const Failure&) {
    reportCurrentFailure();
    ui_->SG->setFocus();
    return;
  }
  fillOrReport();
  ui_->SG->setFocus();
}

void TKdrhtr::btVbrClick() {
  chosen_ = true;
  accept();
}

void TKdrhtr::btExitClick() {
  reject();
}

void TKdrhtr::btPodrClick() {
  int32_t code = ctx_->deptCode;
  char name[kDeptNameChars + 1] = {};
  // The chooser gets the addresses of the code and of a buffer of 40 Windows-1251 characters plus
  // one zero byte; only a result of 1 counts as a choice.
  if (ctx_->l_call("NORVA", "KPN", {reinterpret_cast<intptr_t>(&code), reinterpret_cast<intptr_t>(name)}) != 1) return;
  ctx_->deptCode = code;
  // strnlen stops at 40 characters even when the chooser fills the whole buffer without a
  // terminator.
  ctx_.setDeptName(text::win1251ToUtf8(std::string(name, strnlen(name, kDeptNameChars))));
  fillOrReport();
}

void TKdrhtr::btPrnClick() {
  // The form of the screen's department at its working date, both lists.
  const db::Date date = dateOfTDateTime(ctx_->workDate);
  QString path;
  // The workbook is presented only after it has been written; any failure in reading or writing is
  // reported and nothing opens.
  try {
    T3Form form = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
      return readT3Form(att, tx, listOwner_, date);
    });
    form.organisation = ctx_.text(ctx_->N);
    form.okpo = ctx_.text(ctx_->OKPO);
    path = workbook::freshReportPath(workbook::reportFolder(), t3Stem(date));
    writeT3Workbook(form, path);
  } catch (const std::exception&) {
    reportCurrentFailure();
    ui_->SG->setFocus();
    return;
  }
  workbook::presentReport(path);
  ui_->SG->setFocus();
}

void TKdrhtr::filterClick() {
  // The check boxes go to the context as 0 or 1 so that the next screen starts from them; FillList
  // reads the radio groups directly.
  ctx_->showHeaders = ui_->cbZgl->isChecked() ? 1 : 0;
  ctx_->showAbolished = ui_->cbArh->isChecked() ? 1 : 0;
  ctx_->showSupernumerary = ui_->cbSvHt->isChecked() ? 1 : 0;
  fillOrReport();
}

int RunStaffingTable(compark& host, uint8_t* block, uint8_t kind, uint8_t access, uint8_t option) {
  // The result is 0 for a null block, a cancelled choice of list kind, a form closed without a
  // choice, or a reading error.
  if (!block) return 0;
  const ScreenContext ctx(host);
  int k = kind;
  if (k == 3) {
    k = ChooseListKind(ctx);
    if (k == 0) return 0;
  }
  // The department code comes from the block's first two bytes, read little-endian, and is stored
  // in the host context that the form reads.
  host.deptCode = bytes::loadLe16(block);
  try {
    TKdrhtr form(ctx, k, access, option);
    form.exec();
    if (!form.chosen()) return 0;
    // The chosen row's packed position overwrites the first kPackedSize bytes of the caller's
    // block.
    std::memcpy(block, form.currentRecord() + kListPackedOffset, kPackedSize);
    return 1;
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения штатного расписания\n") + failureText(e));
    return 0;
  }
}

}  // namespace qz::staffing
