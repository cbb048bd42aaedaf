/*
 * Edits one staffing-table record in one of the modes chosen by correctionMode and saves it
 * through saveCorrection. The constructor wires each dictionary field to its chooser, sets field
 * rules and tab order, and calls openForm. openForm fills the fields from the record and copies
 * the allowances into the work file nad_, which the grid shows and the allowance buttons change.
 * opened_ snapshots the field states so that hasUnsavedEdits can compare against it. btSaveClick
 * validates the fields, builds a CorrectionSave from a copy of rec_ and, for a place without an
 * employee, adds the work file's allowances, deleted ones included. CorrectPosition is the entry
 * point: it owns the work file while the dialog runs and copies the saved record back.
 */
#include "staffing/correction_form.h"

#include <QDate>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidgetItem>
#include <cstring>
#include <optional>

#include "codes/code_books.h"
#include "codes/code_choosers.h"
#include "common/module_protocol.h"
#include "common/screen_context.h"
#include "data/connection.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "data/unit_of_work.h"
#include "fam/work_file.h"
#include "forms/amount_field.h"
#include "forms/chooser_keys.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "grid/record_grid.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "staffing/allowance_dialog.h"
#include "staffing/correction_save.h"
#include "staffing/position_store.h"
#include "text/win1251.h"
#include "ui_correction_form.h"

namespace qz::staffing {
namespace {

constexpr char kBadModes[] = "Ошибка в параметрах.\n Ввод новых данных должности сотрудника только через КАДРЫ";

// Carries the address of a chooser's result struct as the integer argument of l_call.
intptr_t slot(const void* p) {
  return reinterpret_cast<intptr_t>(p);
}

// Reads up to `size` bytes, stopping at the first NUL, and converts them from Windows-1251 to
// UTF-8; a full buffer without a NUL is taken whole.
std::string nameOf(const char* name, std::size_t size) {
  return text::win1251ToUtf8(std::string(name, strnlen(name, size)));
}

// Two decimals, e.g. 12.5 shows as "12.50".
QString amountText(double v) {
  return QString::number(v, 'f', 2);
}

// The node's short name, or an empty string when readNode finds no node for `kp`.
std::string nodeName(const ScreenContext& ctx, int32_t kp) {
  const auto node =
      readIn(ctx.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return codes::readNode(att, tx, kp); });
  return node ? node->sname : std::string();
}

}  // namespace

// m1 1 is correction whatever m2 is; m1 0 with m2 0 and no employee is a new header and the only
// case that sets w to 1; m1 0 with m2 1 is new data. Anything else, e.g. m1 0, m2 0, kp 5, returns
// false and CorrectPosition shows kBadModes.
bool correctionMode(int m1, int m2, uint16_t kp, QString& caption, int& w) {
  w = 0;
  if (m1 == 1) {
    caption = kp == 0 ? "Коректировка данных в журнале изменений выбранной должности"
                      : "Коректировка данных должности сотрудника";
    return true;
  }
  if (m1 == 0 && m2 == 0 && kp == 0) {
    caption = "Ввод нового заголовка должности";
    w = 1;
    return true;
  }
  if (m1 == 0 && m2 == 1) {
    caption = kp == 0 ? "Ввод новых данных в журнале изменений выбранной должности"
                      : "Ввод новых данных должности сотрудника";
    return true;
  }
  return false;
}

// rec_ is the working copy the fields edit; entry_ keeps the record as opened, and its key is the
// one the comments, the allowances and the save are read and written under.
TKorhtr::TKorhtr(const ScreenContext& ctx, const Position& record, int m1, int m2, int w, const QString& caption,
                 fam::Handle allowances, QWidget* parent)
    : ScreenForm(parent, ctx->formScale),
      ui(std::make_unique<Ui::Korhtr>()),
      ctx_(ctx),
      rec_(record),
      entry_(record),
      m1_(m1),
      m2_(m2),
      w_(w),
      nad_(allowances) {
  ui->setupUi(this);
  setWindowTitle(caption);
  // FDV always receives the date of the save, so its field stays out of sight.
  ui->gbDt->hide();

  // Each entry pairs a line edit, its chooser button and a dictionary; showCode, choose and
  // lockField find their widgets through this list.
  fields_ = {{ui->edKdN, ui->btKdN, Dictionary::Kd},    {ui->edUtN, ui->btUtN, Dictionary::Ut},
             {ui->edRrN, ui->btRrN, Dictionary::Rr},    {ui->edFinN, ui->btFinN, Dictionary::Fin},
             {ui->edVdN, ui->btVdN, Dictionary::Vd},    {ui->edKatN, ui->btKatN, Dictionary::Kat},
             {ui->edOplN, ui->btOplN, Dictionary::Opl}, {ui->edCPOZ, ui->btCPOZ, Dictionary::Cost},
             {ui->edOTZZU, ui->btOTZZU, Dictionary::Zu}};
  for (const DictionaryField& f : fields_) {
    const Dictionary d = f.dictionary;
    openChooserOn(
        f.edit, [this, d] { choose(d); }, f.button);
  }
  ui->edStv->setFieldName("СТАВКА");
  // A version may clear its rate (a new header may not, below); a salary may stay unset.
  ui->edStv->setRule(kOptionalStaffUnitsRule);
  ui->edRz->setFieldName("РАЗРЯД");
  ui->edRz->setRule(kGradeRule);
  ui->edOkl->setRule(kOptionalSalaryRule);
  ui->edFd->setFieldName("ДАТА ПРИКАЗА");
  ui->edDt->setFieldName("ДАТА ИЗМЕНЕНИЯ");
  // Enter walks on as Tab does: the order number leads to the date of change, that one to the order
  // date; a hidden date of change is passed over.
  setTabOrder(ui->edNp, ui->edDt);
  setTabOrder(ui->edDt, ui->edFd);
  setEnterWalksFields(true);
  sizeAllowanceColumns();

  connectGuarded(ui->btSave, &QPushButton::clicked, this, &TKorhtr::btSaveClick);
  connectGuarded(ui->btExit, &QPushButton::clicked, this, [this] { leave(); });
  connectGuarded(ui->btNadNew, &QPushButton::clicked, this, &TKorhtr::btNadNewClick);
  connectGuarded(ui->btNadEdit, &QPushButton::clicked, this, &TKorhtr::btNadEditClick);
  connectGuarded(ui->btNadDel, &QPushButton::clicked, this, &TKorhtr::btNadDelClick);
  connect(ui->SGnad, &QTableWidget::itemSelectionChanged, this, &TKorhtr::selectAllowanceRow);
  // A row reached from the keyboard is chosen as one clicked: the grid's first focus makes a
  // row current without selecting it.
  connect(ui->SGnad, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 0) ui->SGnad->selectRow(row);
    selectAllowanceRow();
  });

  openForm();
  // Taken after openForm, so the values openForm fills in do not count as edits.
  opened_ = fieldStates(this);
}

TKorhtr::~TKorhtr() = default;

bool TKorhtr::hasUnsavedEdits() const {
  return !saved_ && (allowancesTouched_ || fieldStates(this) != opened_);
}

void TKorhtr::openForm() {
  const std::string utch =
      readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return readUtch(att, tx, entry_.key()); });
  ui->edComN->setText(QString::fromStdString(utch));

  // A new header starts from the chosen record with its employee, dates, archive flag and
  // numbering cleared; YY is the work year less 1990, e.g. 2024 gives 34.
  if (w_ == 1) {
    ui->gbDt->setTitle("Дата ввода");
    int year = 0, month = 0, day = 0;
    dateOfTDateTime(ctx_->workDate).toYmd(year, month, day);
    rec_.kp = 0;
    rec_.fdv = 0;
    rec_.fdu = 0;
    rec_.arh = 0;
    rec_.vid = 11;
    rec_.yy = static_cast<uint8_t>(year - 1990);
    rec_.np = "NEW";
    rec_.nn = 0;
    rec_.kdht = 0;
    rec_.comments.clear();
  } else {
    ui->gbDt->setTitle("Дата именения");
    // Correction and new data keep the title code: KD cannot be chosen again.
    lockField(Dictionary::Kd);
  }
  // An unset pay system follows the kind of list; set before the fields so that its name shows.
  if (rec_.opl == 0 && (rec_.pr == 1 || rec_.pr == 2)) rec_.opl = rec_.pr;

  fillFields();
  showSalaryCaption();
  applyLocks();

  // An employee's allowances live in the payroll account: shown for the working month, never
  // edited or written here.
  const auto current = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    // A place without an employee reads the current allowances of the opened version's key.
    if (rec_.kp == 0) return loadAllowances(att, tx, entry_.key());
    int year = 0, month = 0, day = 0;
    dateOfTDateTime(ctx_->workDate).toYmd(year, month, day);
    // The payroll month is that of the work date, e.g. a work date of 17 March reads the month
    // starting 1 March.
    return accountAllowances(att, tx, rec_.kp, db::Date::fromYmd(year, month, 1));
  });
  // Every loaded allowance passes through the work file, so the grid and the save both read from
  // nad_.
  for (const Allowance& a : current) writeAllowance(nad_, a);
  reloadAllowances();
}

void TKorhtr::fillFields() {
  ui->edNOwner->setText(QString::fromStdString(nodeName(ctx_, rec_.owner)));
  if (rec_.kp != 0) ui->edNKp->setText(QString::fromStdString(nodeName(ctx_, rec_.kp)));
  for (const DictionaryField& f : fields_) showCode(f.dictionary);
  // KURC 1 to 3 maps to items 0 to 2; any other value leaves no item selected, which the save
  // turns into 0.
  ui->cbUrC->setCurrentIndex(rec_.kurc >= 1 && rec_.kurc <= 3 ? rec_.kurc - 1 : -1);
  ui->edStv->setValue(rec_.stv);
  ui->edRz->setValue(rec_.rz);
  ui->edOkl->setValue(rec_.okl);
  ui->edNp->setText(QString::fromStdString(rec_.np));
  // Correction keeps the record's order date, while new entries default to the work date; day
  // number 0 leaves the date empty.
  const uint16_t fd = m1_ == 1 ? rec_.fd : static_cast<uint16_t>(dayNumberOf(dateOfTDateTime(ctx_->workDate)));
  ui->edFd->setDate(fd != 0 ? qdateOf(dateOfDayNumber(fd)) : QDate());
  ui->edDt->setDate(QDate::currentDate());
  ui->edComment->setText(QString::fromStdString(rec_.comments));
  ui->cbSvHt->setChecked(rec_.svht == 1);
}

// Finds the dictionary's edit and shows the name the code book gives for the record's code; the
// cost field instead joins its four codes, e.g. 12/3/0/45.
void TKorhtr::showCode(Dictionary d) {
  QLineEdit* edit = nullptr;
  for (const DictionaryField& f : fields_)
    if (f.dictionary == d) edit = f.edit;
  const auto book = [&](codes::CodeBook b, int code) {
    return readIn(ctx_.payroll(),
                  [&](db::Attachment& att, db::Transaction& tx) { return codes::codeName(att, tx, b, code); });
  };
  std::string name;
  switch (d) {
    case Dictionary::Kd:
      name = book(codes::CodeBook::Titles, rec_.kd);
      break;
    case Dictionary::Ut:
      name = book(codes::CodeBook::Conditions, rec_.ut);
      break;
    case Dictionary::Rr:
      name = book(codes::CodeBook::Regimes, rec_.rr);
      break;
    case Dictionary::Fin:
      name = book(codes::CodeBook::Financing, rec_.iff);
      break;
    case Dictionary::Vd:
      name = book(codes::CodeBook::Activities, rec_.vd);
      break;
    case Dictionary::Kat:
      name = book(codes::CodeBook::Categories, rec_.kat);
      break;
    case Dictionary::Opl:
      name = book(codes::CodeBook::PaySystems, rec_.opl);
      break;
    case Dictionary::Zu:
      name = book(codes::CodeBook::ManagementLinks, rec_.kzu);
      break;
    case Dictionary::Cost:
      name = std::to_string(rec_.cotz) + "/" + std::to_string(rec_.kpvz) + "/" + std::to_string(rec_.chz) + "/" +
             std::to_string(rec_.vzz);
      break;
  }
  edit->setText(QString::fromStdString(name));
}

// OPL 2, 4 and 6 get their own salary captions and anything else shows "ОКЛАД:"; the field takes
// the caption without its colon as its name, e.g. "Ч.Т.С.". The grade shows for OPL 2 or PR 2.
void TKorhtr::showSalaryCaption() {
  const char* caption = "ОКЛАД:";
  switch (rec_.opl) {
    case 2:
      caption = "Ч.Т.С. :";
      break;
    case 4:
      caption = "ОКЛАД ПО ЧАСАМ:";
      break;
    case 6:
      caption = "ОКЛАД ПО СГ:";
      break;
    default:
      break;
  }
  ui->lbOkl->setText(caption);
  ui->edOkl->setFieldName(QString(caption).remove(':').trimmed());
  const bool grade = rec_.opl == 2 || rec_.pr == 2;
  ui->lbRz->setVisible(grade);
  ui->edRz->setVisible(grade);
}

void TKorhtr::applyLocks() {
  // The salary is editable only when htrMode is 2.
  ui->edOkl->setEnabled(ctx_->htrMode == 2);
  if (ctx_->htrMode == 2 && rec_.kp != 0) {
    // An employee's place: what the personnel department decides stays as it is.
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->edNp, ui->edDt, ui->edStv, ui->edRz, ui->edOkl, ui->cbSvHt, ui->gbNad})
      w->setEnabled(false);
    if (m1_ == 1) ui->edFd->setEnabled(false);
    lockField(Dictionary::Kd);
    if (rec_.arh != 0) {
      lockField(Dictionary::Kat);
      lockField(Dictionary::Opl);
    }
  }
  // Edit and delete start disabled; selectAllowanceRow enables them once a row is chosen.
  ui->btNadNew->setEnabled(!allowancesLocked());
  ui->btNadEdit->setEnabled(false);
  ui->btNadDel->setEnabled(false);
}

// Disables both the edit and the chooser button of every field of the dictionary.
void TKorhtr::lockField(Dictionary d) {
  for (const DictionaryField& f : fields_) {
    if (f.dictionary != d) continue;
    f.edit->setEnabled(false);
    f.button->setEnabled(false);
  }
}

void TKorhtr::choose(Dictionary d) {
  // A locked field's chooser, even when reached from the keyboard, does nothing.
  for (const DictionaryField& f : fields_)
    if (f.dictionary == d && !f.button->isEnabled()) return;

  if (d == Dictionary::Cost) {
    siblings::CostCodes codes{};
    codes.cotz = rec_.cotz;
    codes.kpvz = rec_.kpvz;
    codes.chz = rec_.chz;
    codes.vzz = rec_.vzz;
    // The four cost codes are chosen together and kept only when the chooser reports kChosen.
    if (codes::chooseCostCodes(ctx_, codes) != siblings::kChosen) return;
    rec_.cotz = static_cast<uint16_t>(codes.cotz);
    rec_.kpvz = static_cast<uint8_t>(codes.kpvz);
    rec_.chz = static_cast<uint16_t>(codes.chz);
    rec_.vzz = static_cast<uint16_t>(codes.vzz);
    showCode(d);
    return;
  }

  siblings::CodeChoice choice{};
  int result = siblings::kCancelled;
  // Seeds the chooser with the current code so it starts there; `result` receives what l_call
  // returns.
  const auto call = [&](const char* prefix, const char* word, int32_t code) {
    choice.code = code;
    result = ctx_->l_call(prefix, word, {slot(&choice)});
  };
  switch (d) {
    case Dictionary::Kd:
      call("TILMA", "DOL", rec_.kd);
      break;
    case Dictionary::Ut:
      call("TILMA", "UT", rec_.ut);
      break;
    case Dictionary::Rr:
      call("TILMA", "RR", rec_.rr);
      break;
    case Dictionary::Fin:
      call("NORVA", "FIN", rec_.iff);
      break;
    case Dictionary::Vd:
      call("TILMA", "VDO", rec_.vd);
      break;
    case Dictionary::Kat:
      call("NORVA", "KAT", rec_.kat);
      break;
    case Dictionary::Zu:
      call("TILMA", "ZVUPR", rec_.kzu);
      break;
    case Dictionary::Opl: {
      choice.code = rec_.opl;
      result = codes::choosePaySystem(ctx_, choice);
      break;
    }
    case Dictionary::Cost:
      break;
  }
  // A cancelled choice leaves both the record and the field as they were.
  if (result != siblings::kChosen) return;

  const int code = choice.code;
  // The chosen code is narrowed to the width of its record field.
  switch (d) {
    case Dictionary::Kd:
      rec_.kd = static_cast<uint16_t>(code);
      break;
    case Dictionary::Ut:
      rec_.ut = static_cast<uint8_t>(code);
      break;
    case Dictionary::Rr:
      rec_.rr = static_cast<uint8_t>(code);
      break;
    case Dictionary::Fin:
      rec_.iff = static_cast<uint8_t>(code);
      break;
    case Dictionary::Vd:
      rec_.vd = static_cast<uint8_t>(code);
      break;
    case Dictionary::Kat:
      rec_.kat = static_cast<uint8_t>(code);
      break;
    case Dictionary::Opl:
      rec_.opl = static_cast<uint8_t>(code);
      break;
    case Dictionary::Zu:
      rec_.kzu = static_cast<uint8_t>(code);
      break;
    case Dictionary::Cost:
      break;
  }
  for (const DictionaryField& f : fields_)
    if (f.dictionary == d) f.edit->setText(QString::fromStdString(nameOf(choice.name, sizeof choice.name)));
  // A new pay system changes the salary caption and whether the grade shows.
  if (d == Dictionary::Opl) showSalaryCaption();
}

std::string TKorhtr::allowanceName(int kod, int knu) {
  return readIn(ctx_.payroll(),
                [&](db::Attachment& att, db::Transaction& tx) { return codes::allowanceTypeName(att, tx, kod, knu); });
}

void TKorhtr::sizeAllowanceColumns() {
  // Name, amount and kind hold 30, 10 and 3 characters of the grid's font; the grid is as wide as
  // they are, so that the kind, last, only takes the room of a scroll bar not shown.
  QTableWidget* grid = ui->SGnad;
  constexpr int kChars[] = {30, 10, 3};
  // Each column gets twice the focus-frame margin plus 4 pixels over its text width.
  const int padding = 2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 4;
  int total = 0;
  for (int col = 0; col < 3; ++col) {
    const int width = textWidth(grid->font(), kChars[col]) + padding;
    grid->setColumnWidth(col, width);
    total += width;
  }
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setWordWrap(false);
  // Column widths, both frames and one scroll bar's extent: the stretched last column absorbs the
  // scroll bar's room when none shows.
  grid->setFixedWidth(total + 2 * grid->frameWidth() + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// Rebuilds the grid from the work file and skips rows marked deleted. Each row's first item holds
// kod*256+knu, e.g. kod 3, knu 7 gives 775, which currentAllowance splits back; both codes are
// uint8_t, so the key stays unique.
void TKorhtr::reloadAllowances() {
  QTableWidget* grid = ui->SGnad;
  grid->clearContents();
  grid->setRowCount(0);
  for (const Allowance& a : readAllowances(nad_)) {
    if (a.deleted) continue;
    const int row = grid->rowCount();
    grid->insertRow(row);
    auto* name = new QTableWidgetItem(QString::fromStdString(allowanceName(a.kod, a.knu)));
    name->setData(Qt::UserRole, a.kod * 256 + a.knu);
    grid->setItem(row, 0, name);
    auto* value = new QTableWidgetItem(amountText(a.value));
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->setItem(row, 1, value);
    // An amount shows "руб"; every other kind shows as a percent.
    grid->setItem(row, 2, new QTableWidgetItem(a.kind == kAllowanceAmount ? "руб" : " %"));
  }
  // The rebuilt grid may have lost its current row, so the button state is worked out again.
  selectAllowanceRow();
}

void TKorhtr::selectAllowanceRow() {
  const int row = ui->SGnad->currentRow();
  // A row counts as chosen only when it has a name item, and never while the allowances are
  // locked.
  const bool chosen = !allowancesLocked() && row >= 0 && ui->SGnad->item(row, 0);
  ui->btNadEdit->setEnabled(chosen);
  ui->btNadDel->setEnabled(chosen);
}

namespace {

// The work record shown in the grid's current row, if any.
std::optional<Allowance> currentAllowance(QTableWidget* grid, fam::Handle file) {
  // Looks up the row's key in the work file; nullopt when there is no current row or the file no
  // longer holds that allowance.
  const int row = grid->currentRow();
  if (row < 0 || !grid->item(row, 0)) return std::nullopt;
  const int key = grid->item(row, 0)->data(Qt::UserRole).toInt();
  for (const Allowance& a : readAllowances(file))
    if (a.kod == key / 256 && a.knu == key % 256) return a;
  return std::nullopt;
}

}  // namespace

void TKorhtr::btNadNewClick() {
  AllowanceEdit edit;
  // EditAllowance returns 0 when accepted; any other value adds nothing.
  if (EditAllowance(ctx_, edit, true, this) != 0) return;
  writeAllowance(nad_, {static_cast<uint8_t>(edit.kod), static_cast<uint8_t>(edit.knu), static_cast<uint8_t>(edit.kind),
                        edit.value, 0});
  allowancesTouched_ = true;
  reloadAllowances();
}

void TKorhtr::btNadEditClick() {
  auto a = currentAllowance(ui->SGnad, nad_);
  if (!a) return;
  // Only the kind and the value can change, so the allowance keeps its KOD, KNU key in the work
  // file.
  AllowanceEdit edit{a->kod, a->knu, a->kind, allowanceName(a->kod, a->knu), a->value};
  if (EditAllowance(ctx_, edit, false, this) != 0) return;
  a->kind = static_cast<uint8_t>(edit.kind);
  a->value = edit.value;
  writeAllowance(nad_, *a);
  allowancesTouched_ = true;
  reloadAllowances();
}

void TKorhtr::btNadDelClick() {
  auto a = currentAllowance(ui->SGnad, nad_);
  if (!a) return;
  // Anything but 0 from the confirmation leaves the allowance as it is.
  if (ShowBox(-1, nullptr, "Подтвердите удаление надбавки ?") != 0) return;
  // Marked deleted rather than removed, so the mark reaches saveCorrection along with the other
  // allowances.
  a->deleted = 1;
  writeAllowance(nad_, *a);
  allowancesTouched_ = true;
  reloadAllowances();
}

void TKorhtr::btSaveClick() {
  const std::pair<QLineEdit*, const char*> required[] = {
      {ui->edKdN, "\n(ДОЛЖНОСТЬ)"},      {ui->edUtN, "\n(УСЛОВИЯ ТРУДА)"}, {ui->edRrN, "\n(РЕЖИМ РАБОТЫ)"},
      {ui->edFinN, "\n(ИСТ.ФИН-ИЯ)"},    {ui->edVdN, "\n(ВИД ДЕЯТ-ТИ)"},   {ui->edKatN, "\n(КАТЕГОРИЯ)"},
      {ui->edOplN, "\n(СИСТЕМА ОПЛАТЫ)"}};
  // Every empty required field is named in one message instead of failing on the first.
  std::string missing;
  for (const auto& [field, name] : required)
    if (field->text().trimmed().isEmpty()) missing += name;
  if (!missing.empty()) {
    ShowBox(1, nullptr, "Не заполнены поля :" + missing);
    return;
  }

  QDate orderDate;
  // A refused order date stops the save before anything else is checked.
  if (!ui->edFd->check(orderDate, true)) return;
  // Fields the clerk cannot change keep the record's values as they are.
  const auto editable = [](const QWidget* field) { return field->isEnabled() && !field->isHidden(); };
  // Values start from the record, so fields that are disabled or hidden keep what the record has.
  double stv = rec_.stv;
  if (editable(ui->edStv) && !ui->edStv->check(stv)) return;
  // A new header needs a rate: a zero or empty rate is refused here even though the optional rule
  // allowed it.
  if (w_ == 1 && stv == 0) {
    refuseField(ui->edStv, "Нет количества шт.ед. у должности");
    return;
  }
  double rz = rec_.rz;
  if (editable(ui->edRz) && !ui->edRz->check(rz)) return;
  double okl = rec_.okl;
  if (editable(ui->edOkl) && !ui->edOkl->check(okl)) return;
  QDate changeDate;
  // The change date may stay empty, in which case FDV is saved as 0.
  if (!ui->edDt->check(changeDate, false)) return;

  // Built on a copy, so a refused or failed save leaves rec_ untouched.
  Position rec = rec_;
  rec.fd = static_cast<uint16_t>(dayNumberOf(dbDateOf(orderDate)));
  rec.stv = stv;
  rec.rz = static_cast<uint8_t>(rz);
  rec.okl = okl;
  rec.np = text::utf8Left(ui->edNp->text().toStdString(), kNpChars);
  rec.comments = text::utf8Left(ui->edComment->text().toStdString(), kCommentChars);
  rec.svht = ui->cbSvHt->isChecked() ? 1 : 0;
  // No selected level gives 0.
  rec.kurc = static_cast<uint8_t>(ui->cbUrC->currentIndex() + 1);
  // Every save stores VID 0, including a new header's initial 11.
  rec.vid = 0;

  CorrectionSave save;
  save.record = rec;
  save.entry = entry_;
  save.m1 = m1_;
  save.m2 = m2_;
  save.w = w_;
  save.fdv = changeDate.isValid() ? static_cast<uint16_t>(dayNumberOf(dbDateOf(changeDate))) : 0;
  save.utch = ui->edComN->text().toStdString();
  // Only a place without an employee hands over its allowances; an employee's allowances stay in
  // the payroll account.
  if (rec.kp == 0) save.allowances = readAllowances(nad_);
  // A failed save rejects the dialog with saved_ still false, so CorrectPosition returns 0.
  if (!runGuarded([&] { saveCorrection(ctx_.payroll(), save); })) {
    reject();
    return;
  }
  // Keeps the record as saveCorrection left it; CorrectPosition hands it back to the caller.
  rec_ = save.record;
  // Category, pay system and working conditions follow into the personnel database only where
  // the category could be edited here; a failure there is shown and leaves the save as it is.
  TDMK* personnel = ctx_.personnelModule();
  if (personnel && personnel->dbKdr.connected() && rec_.kp != 0 && ui->edKatN->isEnabled())
    runGuarded([&] { pushToPersonnel(*personnel, rec_); });
  // Set only after the save, so hasUnsavedEdits is false from here on.
  saved_ = true;
  accept();
}

// Returns -1 when there is no department, 0 for a bad mode or a dialog left unsaved, and 1 with
// `record` replaced by the saved one.
int CorrectPosition(const ScreenContext& ctx, Position& record, int m1, int m2, QWidget* parent) {
  if (record.owner == 0) {
    ShowBox(1, nullptr, "Нет подразделения");
    return -1;
  }
  QString caption;
  int w = 0;
  if (!correctionMode(m1, m2, record.kp, caption, w)) {
    ShowBox(1, nullptr, kBadModes);
    return 0;
  }
  // The allowances' work file lives on this stack frame for the whole dialog and is closed on
  // return.
  fam::WorkFile allowances(ctx->famEnv, fam::kRnadhtr);
  TKorhtr form(ctx, record, m1, m2, w, caption, allowances.handle(), parent);
  form.exec();
  if (!form.saved()) return 0;
  record = form.record();
  return 1;
}

}  // namespace qz::staffing
