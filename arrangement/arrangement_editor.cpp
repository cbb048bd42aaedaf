/*
 * Edits one arrangement line in full, either a position header or an employee's line, for a new
 * line, a correction or an abolition. row_ is the working copy that the choosers and collect build
 * on, shown_ is the line as read, and opened_ is a snapshot of the fields that edited() compares
 * against. Code books open through sibling module calls, allowances are kept in a work file until
 * a save passes them on, and the position's journal lists its rows with an exclusion toggle.
 * fillFields, showSalaryCaption and applyStates run before the allowances and journal load, and
 * the snapshot comes last. After a save, reloadSaved rereads the line and reopens it in edit mode,
 * so editing can go on.
 */
#include "arrangement/arrangement_editor.h"

#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidgetItem>

#include "arrangement/line_store.h"
#include "arrangement/order_journal.h"
#include "arrangement/parental_leave_note.h"
#include "arrangement/reference_store.h"
#include "codes/code_books.h"
#include "codes/code_choosers.h"
#include "common/failure.h"
#include "common/module_protocol.h"
#include "data/connection.h"
#include "fam/work_file.h"
#include "forms/amount_field.h"
#include "forms/chooser_keys.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "staffing/allowance_dialog.h"
#include "staffing/correction_save.h"
#include "text/win1251.h"
#include "ui_arrangement_editor.h"

namespace qz::arrangement {
namespace {

using codes::CodeBook;

// Sibling module calls take addresses passed as integer slots.
intptr_t slot(const void* p) {
  return reinterpret_cast<intptr_t>(p);
}

// Always two decimals, e.g. 1234.5 shows as "1234.50".
QString amountText(double v) {
  return QString::number(v, 'f', 2);
}

// An absent date shows as an empty text.
QString shownDate(const std::optional<db::Date>& d) {
  return d ? dateText(*d) : QString();
}

QDate shownQDate(const std::optional<db::Date>& d) {
  return d ? qdateOf(*d) : QDate();
}

// Dates past the module's last one are refused with the arrangement's own message, not the year's.
const DateRange kTypedDates{QDate(1900, 1, 1), QDate(9999, 12, 31)};

// Wide enough for the longest value of the rule.
int amountWidth(const QWidget* field, const AmountRule& rule) {
  // Example: a rule with 3 integer digits and 2 decimals measures "999.99"; a rule without
  // decimals drops the point.
  const QString longest =
      QString(rule.integerDigits, QLatin1Char('9')) +
      (rule.decimals > 0 ? QStringLiteral(".") + QString(rule.decimals, QLatin1Char('9')) : QString());
  // The text advance gets a fixed 16 pixels added.
  return field->fontMetrics().horizontalAdvance(longest) + 16;
}

QString labelName(const QLabel* label) {
  // Trailing colons are chopped before the final trim, e.g. "Ч.Т.С. :" gives "Ч.Т.С.".
  QString name = label->text().trimmed();
  while (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

db::Date dateOfHost(double tdatetime) {
  // Only the integer part is kept, e.g. 45000.75 becomes day 45000.
  return db::Date{static_cast<int32_t>(tdatetime)};
}

// Checked in this order, so an employee's line in edit mode gets the employee caption even if its
// ktd marks the position abolished.
QString captionOf(int mode, const ArrangementRow& row) {
  if (mode == emNew) return "Ввод нового заголовка должности";
  if (mode == emAbolish) return "Упразднение выбранной должности";
  if (row.kp != 0) return "Коректировка данных должности сотрудника";
  if (row.ktd == ktdPositionAbolished) return "Просмотр данных выбранной должности";
  return "Коректировка данных выбранной должности";
}

// Mode 1 follows the next row of the position; an abolition any later row.
bool laterRowOf(int mode, const DateChain& chain) {
  return mode == emEdit ? chain.next.has_value() : mode == emAbolish && chain.lastLater.has_value();
}

// The stored line with the dates around it; none when another user deleted it.
std::optional<ArrangementRow> readLine(const ScreenContext& ctx, const ArrangementKey& key, DateChain& chain) {
  // The date chain is filled only when the row exists; otherwise chain keeps what the caller
  // passed in.
  return readIn(ctx.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    auto r = readRow(att, tx, key);
    if (r) chain = dateChain(att, tx, r->owner, r->kd, r->nkd, r->dto);
    return r;
  });
}

constexpr char kLineGone[] = "Запись не найдена: ее изменил или удалил другой пользователь";

}  // namespace

TfrQorla03d::TfrQorla03d(const ScreenContext& ctx, const EditRequest& request, const ArrangementRow& row,
                         const DateChain& chain, fam::Handle allowances, QWidget* parent)
    : ScreenForm(parent, ctx->formScale),
      ui(std::make_unique<Ui::frQorla03d>()),
      ctx_(ctx),
      request_(request),
      row_(row),
      shown_(row),
      nad_(allowances) {
  ui->setupUi(this);
  setWindowTitle(captionOf(request_.mode, row_));
  // Must be set before applyStates, which locks fields by it.
  laterRow_ = laterRowOf(request_.mode, chain);

  setEnterWalksFields(true);
  books_ = {
      {ui->edKdN, ui->btKdN, Book::Kd},    {ui->edUtN, ui->btUtN, Book::Ut},       {ui->edRrN, ui->btRrN, Book::Rr},
      {ui->edFinN, ui->btFinN, Book::Fin}, {ui->edVdN, ui->btVdN, Book::Vd},       {ui->edKatN, ui->btKatN, Book::Kat},
      {ui->edOplN, ui->btOplN, Book::Opl}, {ui->edCostN, ui->btCostN, Book::Cost}, {ui->edZuN, ui->btZuN, Book::Zu},
      {ui->edTsN, ui->btTsN, Book::Ts},    {ui->edMstN, ui->btMstN, Book::Mst}};
  // Each code field and its button open the same chooser; choose itself refuses a book whose
  // button lockBook disabled.
  for (const BookField& f : books_) {
    const Book b = f.book;
    openChooserOn(
        f.edit, [this, b] { choose(b); }, f.button);
  }
  const std::pair<DateField*, QString> dates[] = {
      {ui->edFd, "ДАТА ПРИКАЗА"}, {ui->edDt, ui->gbDt->title()}, {ui->edDTU, ui->gbDTU->title()}};
  // Each date field takes its caption as the name used in messages.
  for (const auto& [field, name] : dates) {
    field->setFieldName(name);
    field->setRange(kTypedDates);
  }
  ui->edStv->setRule(kStaffUnitsRule);
  ui->edStv->setFieldName(labelName(ui->lbStv));
  // The occupied and free rate fields are set only by showRates and are never read back.
  for (AmountField* shown : {ui->edStvZ, ui->edStvV}) shown->setRule(kStaffUnitsRule);
  // A salary of 0 stays allowed: a new header may get its salary from a later indexation.
  ui->edOkl->setRule(kOptionalSalaryRule);
  ui->edRz->setRule(kGradeRule);
  ui->edRz->setFieldName(labelName(ui->lbRz));
  for (AmountField* f : {ui->edStv, ui->edStvZ, ui->edStvV, ui->edOkl, ui->edRz}) {
    f->setMinimumWidth(amountWidth(f, f->rule()));
    f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  // The name takes what the quantity and the kind leave; the grid is never narrower than its columns.
  QHeaderView* columns = ui->SG->horizontalHeader();
  columns->setSectionResizeMode(0, QHeaderView::Stretch);
  // The quantity column is as wide as the longest optional salary; the kind column fits 3
  // characters.
  ui->SG->setColumnWidth(1, amountWidth(ui->SG, kOptionalSalaryRule));
  ui->SG->setColumnWidth(2, textWidth(ui->SG->font(), 3) + 8);
  // The name column stretches, so the minimum width adds room for 12 name characters to both fixed
  // columns, the row header, the frame on both sides and the scroll bar.
  const int nameWidth = textWidth(ui->SG->font(), 12) + 8;
  ui->SG->setMinimumWidth(nameWidth + ui->SG->columnWidth(1) + ui->SG->columnWidth(2) +
                          ui->SG->verticalHeader()->sizeHint().width() + 2 * ui->SG->frameWidth() +
                          ui->SG->verticalScrollBar()->sizeHint().width());

  // Buttons that save or change data go through connectGuarded; Exit and the two selection signals
  // connect directly.
  connectGuarded(ui->btSave, &QPushButton::clicked, this, &TfrQorla03d::btSaveClick);
  connect(ui->btExit, &QPushButton::clicked, this, &TfrQorla03d::leave);
  connectGuarded(ui->bOKL, &QPushButton::clicked, this, &TfrQorla03d::btGridClick);
  connectGuarded(ui->btNadNew, &QPushButton::clicked, this, &TfrQorla03d::btNadNewClick);
  connectGuarded(ui->btNadEdit, &QPushButton::clicked, this, &TfrQorla03d::btNadEditClick);
  connectGuarded(ui->btNadDel, &QPushButton::clicked, this, &TfrQorla03d::btNadDelClick);
  connectGuarded(ui->btPrdl, &QPushButton::clicked, this, &TfrQorla03d::btPrdlClick);
  connectGuarded(ui->sbIskl, &QPushButton::clicked, this, &TfrQorla03d::sbIsklClick);
  connect(ui->SG, &QTableWidget::itemSelectionChanged, this, &TfrQorla03d::selectAllowanceRow);
  connect(ui->tvJournal, &QTableWidget::itemSelectionChanged, this, &TfrQorla03d::selectJournalRow);
  for (QCheckBox* box : {ui->cbInd, ui->cbIskl, ui->cbIzmd})
    connectGuarded(box, &QCheckBox::toggled, this, [this] { reloadJournal(); });

  fillFields();
  showSalaryCaption();
  applyStates();
  // A stored line's allowances are copied into the work file; the grid and the allowance buttons
  // work only on that file.
  if (request_.mode != emNew) {
    const auto items = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
      return lineAllowances(att, tx, request_.key);
    });
    for (const staffing::Allowance& a : items) staffing::writeAllowance(nad_, a);
  }
  reloadAllowances();
  reloadJournal();
  focusFirstField();
  // Taken last, after every field is filled, so edited() starts false.
  opened_ = editState();
}

TfrQorla03d::~TfrQorla03d() = default;

void TfrQorla03d::focusFirstField() {
  for (QWidget* w : std::initializer_list<QWidget*>{ui->edNp, ui->edFd, ui->edDt, ui->edDTU, ui->edStv, ui->edOkl,
                                                    ui->edRz, ui->edUtN, ui->edNmdd}) {
    auto* line = qobject_cast<QLineEdit*>(w);
    // Read-only line edits are skipped even when enabled; with no candidate the focus stays where
    // it is.
    if (w->isEnabled() && !(line && line->isReadOnly())) {
      w->setFocus();
      return;
    }
  }
}

QStringList TfrQorla03d::editState() const {
  QStringList state;
  for (const QLineEdit* e : std::initializer_list<const QLineEdit*>{ui->edNp, ui->edFd, ui->edDt, ui->edDTU, ui->edStv,
                                                                    ui->edOkl, ui->edRz, ui->edNmdd, ui->edPrimd})
    state << e->text();
  state << QString::number(ui->cbUrC->currentIndex());
  // The kind is stored as 1, 2 or 3 from the radio buttons, 1 when neither 2 nor 3 is checked.
  state << QString::number(ui->rbTpd3->isChecked() ? 3 : ui->rbTpd2->isChecked() ? 2 : 1);
  const ArrangementRow& r = row_;
  // Codes come from row_, not the fields, since the code fields show names; a chooser change to
  // row_ therefore counts as an edit.
  for (int32_t code : {r.kd, r.kut, r.krr, r.iff, r.vd, r.kat, r.opl, r.cotz, r.kpvz, r.chz, r.vzz, r.kzu, r.ts, r.mst})
    state << QString::number(code);
  return state;
}

bool TfrQorla03d::edited() const {
  // True when an allowance was added, edited or deleted, or when a field or code differs from the
  // snapshot taken at opening or after the last save.
  return allowancesEdited_ || editState() != opened_;
}

void TfrQorla03d::fillFields() {
  // Each node is one read of its own; a node not found shows as empty.
  const auto node = [&](int32_t kp) {
    return readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
      const auto n = codes::readNode(att, tx, kp);
      return n ? n->sname : std::string();
    });
  };
  ui->edNOwner->setText(QString::fromStdString(node(row_.owner)));
  if (row_.kp != 0) ui->edNKp->setText(QString::fromStdString(node(row_.kp)));
  for (const BookField& f : books_) showCode(f.book);
  // Stored levels 1 to 3 map to indexes 0 to 2; any other value leaves the box unselected (-1),
  // which collect writes back as 0.
  ui->cbUrC->setCurrentIndex(row_.kurc >= 1 && row_.kurc <= 3 ? row_.kurc - 1 : -1);
  ui->edStv->setValue(row_.stv);
  ui->edOkl->setValue(row_.okl);
  ui->edRz->setValue(row_.rz);
  ui->edNmdd->setText(QString::fromStdString(row_.nmdd));
  ui->edPrimd->setText(QString::fromStdString(row_.primd));
  QRadioButton* kinds[] = {ui->rbTpd1, ui->rbTpd2, ui->rbTpd3};
  // A kind outside 1 to 3 checks the first button.
  kinds[row_.ktpd >= 1 && row_.ktpd <= 3 ? row_.ktpd - 1 : 0]->setChecked(true);

  // A new line starts its order and change dates on the entry date.
  const db::Date workDate = entryDate(ctx_->workDate, dbDateOf(QDate::currentDate()));
  if (request_.mode == emNew) {
    ui->edFd->setDate(qdateOf(workDate));
    ui->edDt->setDate(qdateOf(workDate));
  } else {
    // The order is looked up by the line's unsd; with none, the number and date stay empty.
    const auto order = readIn(
        ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return orderOfLine(att, tx, row_.unsd); });
    ui->edNp->setText(order ? QString::fromStdString(order->nd) : QString());
    ui->edFd->setDate(order ? shownQDate(order->dtv) : QDate());
    ui->edDt->setDate(qdateOf(row_.dto));
    ui->edDTU->setDate(shownQDate(row_.dtok));
  }
  showRates();
  showParentalNote();
}

void TfrQorla03d::showRates() {
  // Only a stored position header shows its occupied and free rates.
  if (!row_.isPositionHeader() || request_.mode == emNew) return;
  const double free = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    // The rate occupied is the line's rate minus the free one. Example: stv 2.0 with 0.5 free
    // shows 1.5 and 0.5.
    return freeRate(att, tx, row_.owner, row_.kd, row_.nkd, kLatestState, row_.stv);
  });
  ui->edStvZ->setValue(row_.stv - free);
  ui->edStvV->setValue(free);
}

void TfrQorla03d::showCode(Book book) {
  // named reads the shared code books and own the arrangement's reference books; each lookup opens
  // its own read.
  const auto named = [&](codes::CodeBook b, int32_t code) {
    return readIn(ctx_.payroll(),
                  [&](db::Attachment& att, db::Transaction& tx) { return codes::codeName(att, tx, b, code); });
  };
  const auto own = [&](ReferenceBook b, int32_t code) {
    return readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return bookName(att, tx, b, code); });
  };
  std::string name;
  switch (book) {
    case Book::Kd:
      name = named(codes::CodeBook::Titles, row_.kd);
      break;
    case Book::Ut:
      name = named(codes::CodeBook::Conditions, row_.kut);
      break;
    case Book::Rr:
      name = named(codes::CodeBook::Regimes, row_.krr);
      break;
    case Book::Fin:
      name = named(codes::CodeBook::Financing, row_.iff);
      break;
    case Book::Vd:
      name = named(codes::CodeBook::Activities, row_.vd);
      break;
    case Book::Kat:
      name = named(codes::CodeBook::Categories, row_.kat);
      break;
    case Book::Opl:
      name = named(codes::CodeBook::PaySystems, row_.opl);
      break;
    case Book::Zu:
      name = named(codes::CodeBook::ManagementLinks, row_.kzu);
      break;
    case Book::Ts:
      name = own(ReferenceBook::TariffScales, row_.ts);
      break;
    case Book::Mst:
      name = own(ReferenceBook::Ranks, row_.mst);
      break;
    case Book::Cost:
      // Example: codes 1, 2, 3 and 4 show as "1/2/3/4".
      name = std::to_string(row_.cotz) + "/" + std::to_string(row_.kpvz) + "/" + std::to_string(row_.chz) + "/" +
             std::to_string(row_.vzz);
      break;
  }
  for (const BookField& f : books_)
    if (f.book == book) f.edit->setText(QString::fromStdString(name));
}

// Stores a chosen code in row_, which collect saves, and refreshes its name.
void TfrQorla03d::setCode(Book book, int32_t code) {
  switch (book) {
    case Book::Kd:
      row_.kd = code;
      break;
    case Book::Ut:
      row_.kut = code;
      break;
    case Book::Rr:
      row_.krr = code;
      break;
    case Book::Fin:
      row_.iff = code;
      break;
    case Book::Vd:
      row_.vd = code;
      break;
    case Book::Kat:
      row_.kat = code;
      break;
    case Book::Opl:
      row_.opl = code;
      break;
    case Book::Zu:
      row_.kzu = code;
      break;
    case Book::Ts:
      row_.ts = code;
      break;
    case Book::Mst:
      row_.mst = code;
      break;
    case Book::Cost:
      return;  // four codes: set by the chooser itself
  }
  showCode(book);
  // The pay system decides the salary caption.
  if (book == Book::Opl) showSalaryCaption();
}

void TfrQorla03d::showSalaryCaption() {
  const char* caption = "ОКЛАД:";
  // Pay system codes 4, 2 and 6 get their own captions; every other code, 0 included, shows
  // "ОКЛАД:".
  switch (row_.opl) {
    case 4:
      caption = "ОКЛАД ПО ЧАСАМ:";
      break;
    case 2:
      caption = "Ч.Т.С. :";
      break;
    case 6:
      caption = "ОКЛАД ПО СГ:";
      break;
    default:
      break;
  }
  ui->lbOkl->setText(caption);
  // The field name follows the caption, so salary messages use the caption now shown.
  ui->edOkl->setFieldName(labelName(ui->lbOkl));
}

void TfrQorla03d::lockBook(Book book) {
  for (const BookField& f : books_) {
    if (f.book != book) continue;
    f.edit->setEnabled(false);
    f.button->setEnabled(false);
  }
}

// Opens every widget first, then each block below overrides earlier ones, so their order decides
// the result. This matters because reloadSaved calls it again after switching to edit mode. For
// example, new mode disables the abolition date at the end whatever the blocks set before.
void TfrQorla03d::applyStates() {
  const bool employee = row_.kp != 0;
  const bool header = !employee;
  const int mode = request_.mode;
  // From the designed form on: a saved line reloaded may open what the new header had closed.
  for (QWidget* w : std::initializer_list<QWidget*>{ui->gbDt, ui->gbPrk, ui->gbDTU, ui->gbTpd, ui->gbKd, ui->gbNad,
                                                    ui->bOKL, ui->edPrimd, ui->cbUrC, ui->btSave})
    w->setEnabled(true);
  for (const BookField& f : books_) {
    f.edit->setEnabled(true);
    f.button->setEnabled(true);
  }
  for (QLineEdit* e : std::initializer_list<QLineEdit*>{ui->edDTU, ui->edStv, ui->edOkl, ui->edRz})
    e->setReadOnly(false);
  // A new header needs its staff units; a stored line may hold none.
  AmountRule units = kStaffUnitsRule;
  // Zero staff units pass except in new mode: editing a stored line with stv 0 is allowed, while a
  // new header with 0 is refused.
  units.zero = mode != emNew;
  ui->edStv->setRule(units);
  if (employee) {
    // An employee's line takes none of the position's dates, order, kind, title group or salary
    // grid button, and its Kd, Ut, Rr, Kat and Opl choosers stay shut.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->gbDt, ui->gbPrk, ui->gbDTU, ui->gbTpd, ui->gbKd, ui->bOKL})
      w->setEnabled(false);
    for (Book b : {Book::Kd, Book::Ut, Book::Rr, Book::Kat, Book::Opl}) lockBook(b);
  }
  if (header && mode == emEdit) {
    // A closed line shows its abolition date, not to be typed over.
    if (!row_.isOpen()) ui->edDTU->setReadOnly(true);
    // An abolished header opens for viewing only, with Save disabled.
    if (row_.ktd == ktdPositionAbolished) ui->btSave->setEnabled(false);
  }
  // Abolishing a header takes the abolition date but no change date or allowances; the Fin, Vd,
  // Ts, Cost and Zu choosers and the level box stay fixed.
  if (header && mode == emAbolish) {
    ui->gbDTU->setEnabled(true);
    ui->gbDt->setEnabled(false);
    ui->gbNad->setEnabled(false);
    for (Book b : {Book::Fin, Book::Vd, Book::Ts, Book::Cost, Book::Zu}) lockBook(b);
    ui->cbUrC->setEnabled(false);
  }
  // Editing a header with no later row: the change date, abolition date and title stay fixed.
  if (header && mode == emEdit && !laterRow_) {
    ui->gbDt->setEnabled(false);
    ui->gbDTU->setEnabled(false);
    ui->gbKd->setEnabled(false);
    lockBook(Book::Kd);
  }
  // A later row of the position: its history after this row stands. The abolition date stays
  // open: the save takes a date after the position's last row.
  if (header && laterRow_) {
    for (QWidget* w : std::initializer_list<QWidget*>{ui->gbDt, ui->gbPrk, ui->gbTpd, ui->gbKd, ui->edPrimd, ui->bOKL})
      w->setEnabled(false);
    ui->gbDTU->setEnabled(mode == emAbolish);
    for (Book b : {Book::Kd, Book::Ut, Book::Rr, Book::Kat, Book::Opl}) lockBook(b);
    // Rate, salary and grade stay visible but read-only.
    for (QLineEdit* e : {ui->edStv, ui->edOkl, ui->edRz}) e->setReadOnly(true);
  }
  // A new line never takes an abolition date, and the note button needs a stored line.
  if (mode == emNew) ui->gbDTU->setEnabled(false);
  ui->btPrdl->setEnabled(mode != emNew);
}

void TfrQorla03d::choose(Book book) {
  for (const BookField& f : books_)
    if (f.book == book && !f.button->isEnabled()) return;
  if (book == Book::Cost) {
    siblings::CostCodes codes{};
    codes.cotz = row_.cotz;
    codes.kpvz = row_.kpvz;
    codes.chz = row_.chz;
    codes.vzz = row_.vzz;
    if (codes::chooseCostCodes(ctx_, codes) != siblings::kChosen) return;
    row_.cotz = codes.cotz;
    row_.kpvz = codes.kpvz;
    row_.chz = codes.chz;
    row_.vzz = codes.vzz;
    showCode(book);
    return;
  }
  static const std::pair<Book, std::pair<const char*, const char*>> kCalls[] = {
      {Book::Kd, {"TILMA", "DOL"}},       {Book::Ut, {"TILMA", "UT"}},        {Book::Rr, {"TILMA", "RR"}},
      {Book::Fin, {"NORVA", "FIN"}},      {Book::Kat, {"NORVA", "KAT"}},      {Book::Zu, {"TILMA", "ZVUPR"}},
      {Book::Ts, {"TILMA", "TILMA140L"}}, {Book::Mst, {"TILMA", "TILMA190L"}}};
  const ArrangementRow& r = row_;
  // Indexed by the Book's numeric value, so this order must follow the enum's; the 0 in the eighth
  // slot stands for Cost, which returned above.
  const int32_t current[] = {r.kd, r.kut, r.krr, r.iff, r.vd, r.kat, r.opl, 0, r.kzu, r.ts, r.mst};
  siblings::CodeChoice choice{};
  choice.code = current[static_cast<int>(book)];
  int result = siblings::kCancelled;
  if (book == Book::Vd) {
    // "VID": the code and its name in two slots.
    int32_t code = r.vd;
    char name[siblings::kNameSize]{};
    result = ctx_->l_call("NORVA", "VID", {slot(&code), slot(name)});
    choice.code = code;
  } else if (book == Book::Opl) {
    result = codes::choosePaySystem(ctx_, choice);
  } else {
    // A book missing from the table leaves result at kCancelled, so nothing changes.
    for (const auto& [b, call] : kCalls)
      if (b == book) result = ctx_->l_call(call.first, call.second, {slot(&choice)});
  }
  if (result != siblings::kChosen) return;
  setCode(book, choice.code);
}

void TfrQorla03d::reloadAllowances() {
  QTableWidget* grid = ui->SG;
  // The grid is rebuilt from the work file each time; entries flagged deleted stay in the file but
  // are not shown.
  grid->clearContents();
  grid->setRowCount(0);
  for (const staffing::Allowance& a : staffing::readAllowances(nad_)) {
    if (a.deleted) continue;
    const int row = grid->rowCount();
    grid->insertRow(row);
    const std::string name = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
      return codes::allowanceTypeName(att, tx, a.kod, a.knu);
    });
    auto* item = new QTableWidgetItem(QString::fromStdString(name));
    // The key packs both codes: kod 3 and knu 5 give 3 * 256 + 5 = 773, which currentAllowance
    // splits back as 773 / 256 = 3 and 773 % 256 = 5, and this holds while knu stays below 256.
    item->setData(Qt::UserRole, a.kod * 256 + a.knu);
    grid->setItem(row, 0, item);
    auto* value = new QTableWidgetItem(amountText(a.value));
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->setItem(row, 1, value);
    // The third column is "руб" for a fixed amount and " %" for any other kind.
    grid->setItem(row, 2, new QTableWidgetItem(a.kind == staffing::kAllowanceAmount ? "руб" : " %"));
  }
  // Refreshes the edit and delete buttons for the rebuilt grid.
  selectAllowanceRow();
}

void TfrQorla03d::selectAllowanceRow() {
  // Edit and Delete need a current row with a name item.
  const bool chosen = ui->SG->currentRow() >= 0 && ui->SG->item(ui->SG->currentRow(), 0);
  ui->btNadEdit->setEnabled(chosen);
  ui->btNadDel->setEnabled(chosen);
}

namespace {

// Finds the file entry behind the grid's current row by unpacking kod and knu from its key; none
// when no row is current or no entry matches.
std::optional<staffing::Allowance> currentAllowance(QTableWidget* grid, fam::Handle file) {
  const int row = grid->currentRow();
  if (row < 0 || !grid->item(row, 0)) return std::nullopt;
  const int key = grid->item(row, 0)->data(Qt::UserRole).toInt();
  for (const staffing::Allowance& a : staffing::readAllowances(file))
    if (a.kod == key / 256 && a.knu == key % 256) return a;
  return std::nullopt;
}

}  // namespace

void TfrQorla03d::btNadNewClick() {
  staffing::AllowanceEdit edit;
  // A nonzero answer from the allowance dialog leaves the file unchanged.
  if (staffing::EditAllowance(ctx_, edit, true, this) != 0) return;
  // kod, knu and kind are narrowed to one byte each, which keeps knu within the grid key's low
  // byte.
  staffing::writeAllowance(nad_, {static_cast<uint8_t>(edit.kod), static_cast<uint8_t>(edit.knu),
                                  static_cast<uint8_t>(edit.kind), edit.value, 0});
  allowancesEdited_ = true;
  reloadAllowances();
}

void TfrQorla03d::btNadEditClick() {
  auto a = currentAllowance(ui->SG, nad_);
  if (!a) return;
  // Only kind and value are taken back from the dialog; kod and knu stay as read.
  staffing::AllowanceEdit edit{a->kod, a->knu, a->kind, ui->SG->item(ui->SG->currentRow(), 0)->text().toStdString(),
                               a->value};
  if (staffing::EditAllowance(ctx_, edit, false, this) != 0) return;
  a->kind = static_cast<uint8_t>(edit.kind);
  a->value = edit.value;
  staffing::writeAllowance(nad_, *a);
  allowancesEdited_ = true;
  reloadAllowances();
}

void TfrQorla03d::btNadDelClick() {
  auto a = currentAllowance(ui->SG, nad_);
  if (!a) return;
  if (ShowBox(-1, nullptr, "Подтвердите удаление надбавки ?") != 0) return;
  // Deleting only flags the entry; reloadAllowances hides it and collect still passes it, flag
  // included, to the save.
  a->deleted = 1;
  staffing::writeAllowance(nad_, *a);
  allowancesEdited_ = true;
  reloadAllowances();
}

void TfrQorla03d::showParentalNote() {
  const auto note =
      readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return noteName(att, tx, row_.kodpr); });
  // A missing note name or a line with kodpr 0 clears both labels.
  if (!note || row_.kodpr == 0) {
    ui->lbPrdlN->clear();
    ui->lbPrdlPr->clear();
    return;
  }
  ui->lbPrdlN->setText(QString::fromStdString(*note));
  // The line's own flag: the note dialog decides it for this line.
  ui->lbPrdlPr->setText(row_.prps == 1 ? "Рассчитывается для штатного расписания"
                                       : "Не рассчитывается для штатного расписания");
}

void TfrQorla03d::btPrdlClick() {
  // After a save the note goes to the saved line; before any save it goes to the requested one.
  const ArrangementKey key = savedKey_.value_or(request_.key);
  EditParentalLeaveNote(ctx_, key, this);
  const auto stored =
      readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return readRow(att, tx, key); });
  // The note is written by its own dialog: the line as read takes it over.
  for (ArrangementRow* r : {&row_, &shown_}) {
    // A line no longer stored leaves both copies as they were.
    if (!stored) break;
    r->kodpr = stored->kodpr;
    r->prps = stored->prps;
    r->dtps = stored->dtps;
    r->fdpsk = stored->fdpsk;
  }
  showParentalNote();
}

void TfrQorla03d::reloadJournal() {
  QTableWidget* grid = ui->tvJournal;
  grid->clearContents();
  grid->setRowCount(0);
  journal_.clear();
  // A new line has no journal, so the grid stays empty.
  if (request_.mode != emNew) {
    JournalFilter f{row_.owner,
                    row_.kd,
                    row_.nkd,
                    row_.kp,
                    ui->cbInd->isChecked(),
                    ui->cbIskl->isChecked(),
                    ui->cbIzmd->isChecked()};
    journal_ =
        readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return positionJournal(att, tx, f); });
  }
  for (const JournalLine& l : journal_) {
    const int row = grid->rowCount();
    grid->insertRow(row);
    const QString cells[] = {dateText(l.key.dto),
                             QString::fromStdString(l.name),
                             l.tn ? QString::number(l.tn) : QString(),
                             amountFieldText(l.stv, kStaffUnitsRule),
                             amountText(l.okl),
                             QString::fromStdString(l.orderNumber),
                             shownDate(l.orderDate),
                             QString::fromStdString(l.kind)};
    // Eight cells per line in the order above; grid row i is journal_[i], which selectJournalRow
    // and sbIsklClick rely on.
    for (int col = 0; col < 8; ++col) grid->setItem(row, col, new QTableWidgetItem(cells[col]));
  }
  selectJournalRow();
}

void TfrQorla03d::selectJournalRow() {
  const int row = ui->tvJournal->currentRow();
  // No selection, or a row outside journal_, counts as None.
  const Exclusion e =
      row >= 0 && row < static_cast<int>(journal_.size()) ? exclusionOf(journal_[row].key) : Exclusion::None;
  ui->sbIskl->setVisible(e != Exclusion::None);
  // The text offers to include when exclusionOf says Include, and to exclude otherwise.
  ui->sbIskl->setText(e == Exclusion::Include ? "Включить в расчет" : "Исключить из расчета");
}

void TfrQorla03d::sbIsklClick() {
  const int row = ui->tvJournal->currentRow();
  if (row < 0 || row >= static_cast<int>(journal_.size())) return;
  // A failed flip shows its reason through runGuarded; the journal is reread either way.
  runGuarded([&] { flipExclusion(ctx_.payroll(), journal_[row].key); });
  reloadJournal();
}

void TfrQorla03d::btGridClick() {
  double grade = 0;
  // The grade goes through the field's own check, and a refusal stops here.
  if (!ui->edRz->check(grade)) return;
  // The grade is truncated, e.g. 12.7 looks up grade 12.
  const auto rz = static_cast<int32_t>(grade);
  const auto salary = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    return gridSalary(att, tx, row_.opl, row_.vd, rz);
  });
  // With no salary found for this pay system, activity and grade, the salary stays as typed.
  if (salary) ui->edOkl->setValue(*salary);
}

// Returns false only on a refusal, with out reset; an empty date that is not needed returns true
// with out empty.
bool TfrQorla03d::readDate(DateField* field, bool needed, std::optional<db::Date>& out) {
  QDate date;
  out.reset();
  if (!field->check(date, needed)) return false;
  if (!date.isValid()) return true;
  out = dbDateOf(date);
  // Dates past kLastEntryDate pass the field's wide range but are refused here with kDateTooLate
  // and the field's name.
  if (*out > kLastEntryDate) {
    refuseField(field, fieldMessage(kDateTooLate, field->fieldName()));
    return false;
  }
  return true;
}

bool TfrQorla03d::collect(PositionEdit& edit) {
  if (request_.mode != emAbolish) {
    const std::pair<QLineEdit*, const char*> required[] = {
        {ui->edKdN, "\n(ДОЛЖНОСТЬ)"},      {ui->edUtN, "\n(УСЛОВИЯ ТРУДА)"}, {ui->edRrN, "\n(РЕЖИМ РАБОТЫ)"},
        {ui->edFinN, "\n(ИСТ.ФИН-ИЯ)"},    {ui->edVdN, "\n(ВИД ДЕЯТ-ТИ)"},   {ui->edKatN, "\n(КАТЕГОРИЯ)"},
        {ui->edOplN, "\n(СИСТЕМА ОПЛАТЫ)"}};
    // All empty required fields are named in one message, e.g. "Не заполнены поля
    // :\n(ДОЛЖНОСТЬ)\n(КАТЕГОРИЯ)", and the first of them gets the refusal.
    std::string missing;
    QLineEdit* first = nullptr;
    for (const auto& [field, name] : required) {
      if (!field->text().trimmed().isEmpty()) continue;
      missing += name;
      if (!first) first = field;
    }
    if (first) {
      refuseField(first, QString::fromStdString("Не заполнены поля :" + missing));
      return false;
    }
  }
  // Whether the order group takes input goes along with the edit.
  edit.orderEnabled = ui->gbPrk->isEnabled();
  // The order of a correction may be missing; an abolition writes its own.
  if (!readDate(ui->edFd, request_.mode == emNew, edit.orderDate)) return false;
  if (!readDate(ui->edDt, request_.mode == emNew, edit.changeDate)) return false;
  std::optional<db::Date> dtu;
  // The abolition date is required only when abolishing.
  if (!readDate(ui->edDTU, request_.mode == emAbolish, dtu)) return false;
  double stv = 0, okl = 0, rz = 0;
  // The first amount its rule refuses stops the collect.
  if (!ui->edStv->check(stv) || !ui->edOkl->check(okl) || !ui->edRz->check(rz)) return false;

  edit.key = request_.key;
  // Starts from row_, so codes set by the choosers go along; the typed fields then replace their
  // own parts.
  edit.values = row_;
  // A new line has no as-read copy, so edit.shown is not set.
  if (request_.mode != emNew) edit.shown = shown_;
  edit.values.stv = stv;
  edit.values.okl = okl;
  edit.values.rz = static_cast<int32_t>(rz);
  // The combo index goes back as a level: index 0 to 2 gives 1 to 3, and an unselected box gives
  // 0.
  edit.values.kurc = ui->cbUrC->currentIndex() + 1;
  edit.values.ktpd = ui->rbTpd3->isChecked() ? 3 : ui->rbTpd2->isChecked() ? 2 : 1;
  // The name and note texts are cut by utf8Left to 100 and 200, and the order number below to 20.
  edit.values.nmdd = text::utf8Left(ui->edNmdd->text().toStdString(), 100);
  edit.values.primd = text::utf8Left(ui->edPrimd->text().toStdString(), 200);
  // When abolishing, the date becomes the abolition date; otherwise it replaces the line's end
  // date only where the field is editable and its group enabled, so a locked date keeps the stored
  // one.
  if (request_.mode == emAbolish)
    edit.abolitionDate = dtu;
  else if (!ui->edDTU->isReadOnly() && ui->gbDTU->isEnabled())
    edit.values.dtok = dtu;
  edit.orderNumber = text::utf8Left(ui->edNp->text().trimmed().toStdString(), 20);
  edit.listType = request_.listType;
  const QDate today = QDate::currentDate();
  edit.today = db::Date::fromYmd(today.year(), today.month(), today.day());
  // The host's actual date is truncated to a whole day by dateOfHost.
  edit.actualDate = dateOfHost(ctx_->actualDate);
  // Every entry of the work file goes along, deleted ones with their flag.
  edit.allowances = staffing::readAllowances(nad_);
  return true;
}

void TfrQorla03d::btSaveClick() {
  PositionEdit edit;
  if (!collect(edit)) return;
  // A failed save shows its reason; the editor stays open with what was typed.
  const bool saved = runGuarded([&] {
    // Each mode has its own save; the key it returns becomes savedKey_, which btPrdlClick and
    // reloadSaved use next.
    switch (request_.mode) {
      case emNew:
        savedKey_ = saveNewHeader(ctx_.payroll(), edit);
        break;
      case emEdit:
        savedKey_ = saveCorrection(ctx_.payroll(), edit);
        break;
      default:
        savedKey_ = saveAbolition(ctx_.payroll(), edit);
        break;
    }
  });
  // The editor goes on with the line as saved: its note, a further correction.
  if (saved) reloadSaved();
}

void TfrQorla03d::reloadSaved() {
  DateChain chain;
  const auto stored = readLine(ctx_, *savedKey_, chain);
  // If the line is gone since the save, the message shows and the editor closes.
  if (!stored) {
    ShowBox(1, nullptr, kLineGone);
    accept();
    return;
  }
  // Whatever mode the save ran in, the reloaded line is edited from now on, so applyStates and the
  // next save follow emEdit.
  request_.mode = emEdit;
  request_.key = *savedKey_;
  row_ = *stored;
  shown_ = *stored;
  laterRow_ = laterRowOf(request_.mode, chain);
  setWindowTitle(captionOf(request_.mode, row_));
  fillFields();
  showSalaryCaption();
  applyStates();
  reloadAllowances();
  reloadJournal();
  // Focus stays where it was unless no widget has it or that widget is now disabled.
  if (!focusWidget() || !focusWidget()->isEnabled()) focusFirstField();
  opened_ = editState();
  // Both change markers are reset, so edited() now compares against the saved line.
  allowancesEdited_ = false;
}

int RunPositionEditor(const ScreenContext& ctx, EditRequest& request, QWidget* parent) {
  // A request with no owner, or an abolition of an employee's line, is refused before anything is
  // read.
  if (request.key.owner == 0) {
    ShowBox(1, nullptr, "Нет подразделения");
    return -1;
  }
  if (request.mode == emAbolish && request.key.kp != 0) {
    ShowBox(1, nullptr, kEmployeeRowRefused);
    return -1;
  }
  ArrangementRow row;
  DateChain chain;
  // A new line starts from the request's owner, category, pay system and grade, with kind 1.
  if (request.mode == emNew) {
    row.owner = request.key.owner;
    row.kat = request.kat;
    row.opl = request.opl;
    row.rz = request.rz;
    row.ktpd = 1;
  } else {
    const auto stored = readLine(ctx, request.key, chain);
    if (!stored) {
      ShowBox(1, nullptr, kLineGone);
      return -1;
    }
    row = *stored;
  }
  // The allowance work file lives until this function returns, outliving the form that uses its
  // handle.
  fam::WorkFile allowances(ctx->famEnv, fam::kRnadhtr);
  TfrQorla03d form(ctx, request, row, chain, allowances.handle(), parent);
  form.exec();
  // -1 when the form reports no save; otherwise the caller gets the key of the last saved line.
  if (!form.saved()) return -1;
  request.key = form.savedKey();
  return 0;
}

}  // namespace qz::arrangement
