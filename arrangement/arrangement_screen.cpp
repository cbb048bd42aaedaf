/*
 * Shows the staffing arrangement in a table and runs its actions. ArrangementModel holds the list
 * lines and fills a line's details (employee, allowances, row counts) through a callback only when
 * a cell, the status or a search first needs them. TfmQORLA03s builds the list parameters from the
 * host's working date, department and the screen's check boxes, and reloads the list on every
 * change. It keeps the key of the current row in saved_ so that a reload lands on the same row
 * again, and it enables the actions from the current row. In choice mode the screen packs the
 * chosen header into the host's block and closes; otherwise it opens editors, abolishes positions,
 * deletes vacancies, sorts and prints.
 */
#include "arrangement/arrangement_screen.h"

#include <QAction>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "arrangement/arrangement_dialog.h"
#include "arrangement/arrangement_editor.h"
#include "arrangement/arrangement_print.h"
#include "arrangement/arrangement_sorting.h"
#include "arrangement/completeness_dialog.h"
#include "arrangement/form_opening.h"
#include "arrangement/line_edits.h"
#include "arrangement/line_store.h"
#include "arrangement/reference_store.h"
#include "arrangement/staffing_diff_dialog.h"
#include "common/failure.h"
#include "common/module_protocol.h"
#include "data/connection.h"
#include "db/error.h"
#include "forms/chooser_keys.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "messages/messages.h"
#include "text/win1251.h"
#include "ui_arrangement_screen.h"

namespace qz::arrangement {
namespace {

// The titles are indexed by the model's column constants, so their order must follow those
// constants.
constexpr const char* kTitles[ArrangementModel::cColumnCount] = {
    "КодП",       "Подразделение",         "Код по ОКПДТР",
    "Должность",  "Уточнение ОК",          "Сотрудник",
    "Таб. номер", "Вид деятельности\nКод", "Вид деятельности\nНаименование",
    "Категория",  "Режим работы",          "Разряд",
    "Ставки",     "Оклад / Тариф",         "Система оплаты",
    "Даты\nс",    "действия\nпо",          "Комментарии",
    "Надбавки"};

// Indexed by kind_, which the constructor and the type query keep within 0..2.
const char* const kCaptions[] = {"штатное расписание и расстановка общая",
                                 "штатное расписание и расстановка специалистов",
                                 "штатное расписание и расстановка рабочих"};

const QColor kButtonFace(240, 240, 240);
const QColor kClosed(255, 0, 0);
const QColor kInactiveCaption(191, 205, 219);
const QColor kMoneyGreen(192, 220, 192);
const QColor kOutsideStaff(128, 224, 128);
const QColor kTwoRecords(255, 255, 0);
const QColor kAbolishedPosition(160, 160, 160);

QString utf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString optionalDate(const std::optional<db::Date>& d) {
  return d ? dateText(*d) : QString();
}

QString optionalInt(const std::optional<int32_t>& v) {
  return v ? QString::number(*v) : QString();
}

bool isHeader(const ListLine& l) {
  return l.row.isPositionHeader();
}

constexpr char kKeysHelp[] =
    "Клавиши списка расстановки:\n"
    "F7 — добавить строку\n"
    "F4 — редактировать строку\n"
    "F8 — упразднить должность или отменить упразднение\n"
    "Shift+F8 — удалить вакансию\n"
    "F6 — сортировка должностей\n"
    "F5 — печать расстановки (форма Т-3 с сотрудниками)\n"
    "Ctrl+D — сравнить с другой датой\n"
    "Ctrl+K — укомплектованность штата\n"
    "F3 — поиск по сотруднику, табельному номеру, должности или подразделению\n"
    "Ctrl+F — поиск далее\n"
    "Enter — выбрать строку (при выборе должности)\n"
    "Tab, Shift+Tab — к дате, подразделению и отметкам «Показать»\n"
    "F3, пробел или двойной щелчок в поле подразделения — выбрать подразделение\n"
    "Delete в дате просмотра — сегодняшняя дата\n"
    "F11 — калькулятор, Ctrl+Shift+F12 — масштаб\n"
    "Esc — выход";

}  // namespace

void ArrangementModel::setLines(std::vector<ListLine> lines) {
  beginResetModel();
  lines_ = std::move(lines);
  endResetModel();
}

int ArrangementModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int ArrangementModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : cColumnCount;
}

const ListLine& ArrangementModel::detailedLine(int row) const {
  // The method is const but marks and fills the stored line, so details are read once per line per
  // load.
  ListLine& l = lines_[static_cast<std::size_t>(row)];
  if (!l.detailed) {
    l.detailed = true;  // a failed read is not tried again on every paint
    // A failed read is reported by runGuarded and leaves the line with whatever was filled so far.
    if (readDetails_) runGuarded([&] { readDetails_(l); });
  }
  return l;
}

QString ArrangementModel::text(int row, int column) const {
  const ListLine& listed = lines_[static_cast<std::size_t>(row)];
  // The allowances, and the employee of an employee row, come with the details.
  const bool details = column == cAllowances || (listed.row.isOccupation() && (column == cEmployee || column == cTn));
  const ListLine& l = details ? detailedLine(row) : listed;
  const ArrangementRow& r = l.row;
  const bool department = r.kd == 0 && r.kp == 0;
  switch (column) {
    case cOwner:
      return QString::number(r.owner);
    case cDept:
      return utf8(l.deptName);
    case cOkpdtr:
      return department ? QString() : utf8(l.okpdtr);
    case cPosition:
      return utf8(l.positionName);
    case cNmdd:
      return utf8(r.nmdd);
    case cEmployee:
      return utf8(l.employeeName);
    case cTn:
      return l.tn != 0 ? QString::number(l.tn) : QString();
    case cVd:
      return department || r.vd == 0 ? QString() : QString::number(r.vd);
    case cVdName:
      return utf8(l.vdName);
    case cKat:
      return utf8(l.katName);
    case cRr:
      return utf8(l.rrName);
    case cRz:
      return department ? QString() : QString::number(r.rz);
    case cStv:
      // Rounding noise shows as zero: a free rate of -0.003 prints as 0.00.
      return l.rstv ? QString::number(std::abs(*l.rstv) < 0.005 ? 0.0 : *l.rstv, 'f', 2) : QString();
    case cOkl:
      return l.rokl ? QString::number(*l.rokl, 'f', 2) : QString();
    case cOpl:
      return utf8(l.oplName);
    case cDto:
      return r.dto.days != 0 ? dateText(r.dto) : QString();
    case cDtok:
      return optionalDate(r.dtok);
    case cComment:
      return department ? QString() : utf8(r.primd);
    case cAllowances:
      return utf8(l.allowances);
    default:
      return {};
  }
}

QVariant ArrangementModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  const int column = index.column();
  const ListLine& l = lines_[static_cast<std::size_t>(row)];
  if (role == Qt::DisplayRole) {
    const QString value = text(row, column);
    // The first four columns show a value once for the lines that repeat it.
    if (column <= cPosition && row > 0 && text(row - 1, column) == value) return QString();
    return value;
  }
  if (role == Qt::ToolTipRole) {
    // A narrow column shows its whole text under the mouse.
    const QString value = text(row, column);
    return value.trimmed().isEmpty() ? QVariant() : QVariant(value.trimmed());
  }
  if (role == Qt::TextAlignmentRole) {
    switch (column) {
      case cOwner:
      case cTn:
      case cVd:
      case cRz:
      case cStv:
      case cOkl:
        return int(Qt::AlignRight | Qt::AlignVCenter);
      default:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  if (role == Qt::BackgroundRole && column != cDept) {
    const ArrangementRow& r = l.row;
    // kolStr and kolStrV come with the details, so colouring an occupation row reads its details.
    const ListLine& d = r.isOccupation() ? detailedLine(row) : l;
    QColor colour;
    if (r.kd == 0 && r.kp == 0) {
      colour = kButtonFace;
    } else if (!r.isOpen()) {
      colour = kClosed;
    } else if (isHeader(l)) {
      // Vacant, or holding more rates than it has: green; the rates of the latter red. Full: grey.
      const double free = l.rstv.value_or(0);
      // A header with STV 1 and 1.5 occupied gives a free rate of -0.5: green, with the Ставки
      // cell red.
      const bool overOccupied = free < -0.005;
      colour = hasFreeRate(free) || overOccupied ? kMoneyGreen : kInactiveCaption;
      if (column == cStv && overOccupied) colour = kClosed;
    }
    // Later rules override earlier ones: outside staff overrides the state colours, two records
    // override that, and sitting on an abolished position overrides everything.
    if (r.kd > 0 && (r.ktpd == 2 || r.ktpd == 3)) colour = kOutsideStaff;
    if (r.isOccupation() && d.kolStr > 1) colour = kTwoRecords;
    if (r.isOccupation() && d.kolStrV > 0) colour = kAbolishedPosition;
    if (colour.isValid()) return colour;
  }
  return {};
}

QVariant ArrangementModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section >= 0 && section < cColumnCount) {
    if (role == Qt::DisplayRole) return QString::fromUtf8(kTitles[section]);
    if (role == Qt::ToolTipRole)
      return QString::fromUtf8(kTitles[section]).replace(QLatin1Char('\n'), QLatin1Char(' '));
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

TfmQORLA03s::TfmQORLA03s(const ScreenContext& ctx, uint8_t* block, uint8_t kind, bool editing, uint8_t rowFilter,
                         bool choice, QWidget* parent)
    : TfmDirect(parent, &ctx.block()),
      ui_(std::make_unique<Ui::TfmQORLA03s>()),
      ctx_(ctx),
      block_(block),
      kind_(kind <= 2 ? kind : 0),
      editing_(editing),
      rowFilter_(rowFilter),
      choice_(choice),
      model_([this](ListLine& line) {
        readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
          // Details are read at the host's working date, which dateChanged keeps equal to the view
          // date.
          readLineDetails(att, tx, line, db::Date{static_cast<int32_t>(std::floor(ctx_->workDate))});
          return 0;
        });
      }) {
  setObjectName("fmQORLA03s");
  ui_->setupUi(clientArea());
  resize(1000, 600);

  aIzmObr = new QAction("Удалить вакансию", this);
  aIzmObr->setObjectName("aIzmObr");
  // F8 is the abolition's key (aDel) on this screen.
  aIzmObr->setShortcut(Qt::SHIFT | Qt::Key_F8);
  setHint(aIzmObr, "Удалить вакансию|Удалить вакансию без движения");
  addAction(aIzmObr);
  connectGuarded(aIzmObr, &QAction::triggered, this, &TfmQORLA03s::aIzmObrExecute);
  showToolButton(9, aIzmObr);
  aRef = new QAction("Сортировка должностей", this);
  aRef->setObjectName("aRef");
  aRef->setShortcut(Qt::Key_F6);
  addAction(aRef);
  connectGuarded(aRef, &QAction::triggered, this, &TfmQORLA03s::aRefExecute);
  showToolButton(10, aRef);
  // The views of the shown department at the view date: in the menus and by their keys, the tool
  // bar has no room left within the screen's width.
  aCompare = new QAction("Сравнить с датой…", this);
  aCompare->setObjectName("aCompare");
  aCompare->setShortcut(Qt::CTRL | Qt::Key_D);
  setHint(aCompare, "Сравнить с датой…|Что изменилось в штатной расстановке между двумя датами");
  addAction(aCompare);
  connectGuarded(aCompare, &QAction::triggered, this,
                 [this] { openStaffingDiff(ctx_, params().department, params().date, this); });
  aCompleteness = new QAction("Укомплектованность", this);
  aCompleteness->setObjectName("aCompleteness");
  aCompleteness->setShortcut(Qt::CTRL | Qt::Key_K);
  setHint(aCompleteness, "Укомплектованность|Штатные единицы: всего, занято, вакантно на дату");
  addAction(aCompleteness);
  connectGuarded(aCompleteness, &QAction::triggered, this,
                 [this] { openCompleteness(ctx_, params().department, params().date, this); });
  // mirrorAction gives each action a copy in the menu, so the menu and popup items follow the
  // action.
  QAction* const dataItems[] = {mirrorAction(aIzmObr, "mmIzmObr", mmData), mirrorAction(aRef, "mmRef", mmData),
                                mirrorAction(aCompare, "mmCompare", mmData),
                                mirrorAction(aCompleteness, "mmCompleteness", mmData)};
  mmData->addActions({dataItems[0], dataItems[1], dataItems[2], dataItems[3]});
  PopupMenu->insertActions(pmEdit, {mirrorAction(aIzmObr, "pmIzmObr", PopupMenu)});
  PopupMenu->insertActions(pmSearch, {mirrorAction(aCompare, "pmCompare", PopupMenu),
                                      mirrorAction(aCompleteness, "pmCompleteness", PopupMenu)});
  // No filter here.
  hideAction(aFilter);

  QTableView* grid = ui_->dbgKpn;
  grid->setModel(&model_);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // Tab leaves the list for the fields above it.
  grid->setTabKeyNavigation(false);
  grid->setWordWrap(false);
  grid->setColumnWidth(ArrangementModel::cOwner, 50);
  grid->setColumnWidth(ArrangementModel::cDept, 200);
  grid->setColumnWidth(ArrangementModel::cPosition, 200);
  grid->setColumnWidth(ArrangementModel::cEmployee, 160);
  // No heading is cut: a column is at least as wide as its heading.
  for (int column = 0; column < ArrangementModel::cColumnCount; ++column)
    grid->setColumnWidth(column,
                         std::max(grid->columnWidth(column), grid->horizontalHeader()->sectionSizeHint(column)));
  connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { runGuarded([this] { rowChanged(); }); });
  connect(grid, &QTableView::doubleClicked, this, [this] { runGuarded([this] { aSelectExecute(); }); });

  // Read once when the screen opens; while it is set, nothing can be added, abolished, deleted or
  // sorted.
  frozen_ = readIn(ctx_.payroll(), [](db::Attachment& att, db::Transaction& tx) { return arrangementFrozen(att, tx); });

  // The staffing list type of a client that keeps two lists is asked first.
  if (ctx_->clientId == 2 && kind_ == 0) {
    uint8_t type[siblings::kStaffingTypeBlockSize] = {};
    // The answer is taken only when the sibling module reports a choice and the type is within
    // 0..2; otherwise the general list stays.
    if (ctx_->l_call("PAVEX", "PAVEX11L", {reinterpret_cast<intptr_t>(type)}) == siblings::kChosen && type[0] <= 2)
      kind_ = type[0];
  }
  setWindowTitle(QString::fromUtf8(kCaptions[kind_]));

  // The view date is never empty: the host's working date follows it.
  ui_->dtp1->setFieldName(ui_->lbDate->text());
  ui_->dtp1->setRequired(true);
  ui_->dtp1->setDate(qdateOf(db::Date{static_cast<int32_t>(std::floor(ctx_->workDate))}));
  if (ui_->dtp1->isEmpty()) ui_->dtp1->setDate(QDate::currentDate());
  ui_->eKpn->setText(utf8(ctx_.deptName()));
  // In choice mode the date, the state box and the department are fixed to what the host passed.
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->dtp1, ui_->cbEndS, ui_->sb1, ui_->eKpn})
    w->setEnabled(!choice_);
  grid->setColumnHidden(ArrangementModel::cOwner, choice_);
  grid->setColumnHidden(ArrangementModel::cDept, choice_);

  connectGuarded(ui_->dtp1, &DateField::dateChanged, this, &TfmQORLA03s::dateChanged);
  connectGuarded(ui_->cbEndS, &QCheckBox::clicked, this, &TfmQORLA03s::endStateClick);
  openChooserOn(
      ui_->eKpn, [this] { departmentClick(); }, ui_->sb1);
  ui_->sb1->setToolTip("Выбрать подразделение (F3)");
  for (QCheckBox* b : {ui_->cbZgl, ui_->cbDtk, ui_->cbKtpdOsn, ui_->cbKtpdVht, ui_->cb})
    connectGuarded(b, &QCheckBox::clicked, this, &TfmQORLA03s::filterClick);

  // The first load uses the host's date; outside choice, endStateClick then switches to the latest
  // state and loads again.
  refresh();
  // Outside the choice the screen starts on the latest state.
  if (!choice_) {
    ui_->cbEndS->setChecked(true);
    endStateClick();
  }
}

TfmQORLA03s::~TfmQORLA03s() = default;

void TfmQORLA03s::firstShown() {
  TfmDirect::firstShown();
  ui_->dbgKpn->setFocus();
}

ListParams TfmQORLA03s::params() const {
  ListParams p;
  p.date = db::Date{static_cast<int32_t>(std::floor(ctx_->workDate))};
  // With an employee chosen (TN above 0), deptCode holds that employee's code and the list shows
  // his rows in all departments.
  if (ctx_->deptTN > 0) {
    p.employee = ctx_->deptCode;
  } else {
    p.department = ctx_->deptCode;
  }
  p.headers = ui_->cbZgl->isChecked();
  p.closed = ui_->cbDtk->isChecked();
  // The headers-only box overrides the host's row filter.
  p.rowFilter = ui_->cb->isChecked() ? 1 : rowFilter_;
  p.listType = kind_;
  p.mainPositions = ui_->cbKtpdOsn->isChecked();
  p.outsideStaff = ui_->cbKtpdVht->isChecked();
  return p;
}

const ListLine* TfmQORLA03s::currentLine() const {
  const QModelIndex current = ui_->dbgKpn->currentIndex();
  if (!current.isValid() || current.row() >= model_.rowCount()) return nullptr;
  // Returns the detailed line, so asking for the current line reads its details.
  return &model_.detailedLine(current.row());
}

bool TfmQORLA03s::selectKey(const ArrangementKey& key) {
  const auto& lines = model_.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Compared on the eight-column key; when no line matches, the caller falls back to the first
    // row.
    if (lines[i].row.key() == key) {
      ui_->dbgKpn->setCurrentIndex(model_.index(static_cast<int>(i), ArrangementModel::cPosition));
      return true;
    }
  }
  return false;
}

void TfmQORLA03s::saveCurrent() {
  if (const ListLine* l = currentLine()) saved_ = l->row.key();
}

void TfmQORLA03s::refresh() {
  // The key is taken before the reload replaces the lines that currentLine points into.
  saveCurrent();
  rebuild();
}

void TfmQORLA03s::rebuild() {
  std::vector<ListLine> lines = readIn(
      ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return readArrangement(att, tx, params()); });
  model_.setLines(std::move(lines));
  // setLines resets the model, so the current row is set again here.
  if (!(saved_ && selectKey(*saved_)) && model_.rowCount() > 0)
    ui_->dbgKpn->setCurrentIndex(model_.index(0, ArrangementModel::cPosition));
  // Called directly because the reset may leave the current row's index unchanged without a
  // currentRowChanged signal.
  rowChanged();
}

void TfmQORLA03s::dateChanged() {
  const QDate shown = ui_->dtp1->date();
  // The field gives back its last good date for a text it cannot read: nothing to show yet.
  if (!ui_->cbEndS->isChecked() && !shown.isValid()) return;
  const db::Date date = ui_->cbEndS->isChecked() ? kLatestState : dbDateOf(shown);
  // The host's working date and its day, month and year parts are overwritten here, and params()
  // reads the view date back from them.
  ctx_->workDate = date.days;
  int y = 0, m = 0, d = 0;
  date.toYmd(y, m, d);
  ctx_->workDateParts[0] = static_cast<uint16_t>(d);
  ctx_->workDateParts[1] = static_cast<uint16_t>(m);
  ctx_->workDateParts[2] = static_cast<uint16_t>(y);
  refresh();
}

void TfmQORLA03s::endStateClick() {
  // Checking the latest state disables the date field; choice mode keeps it disabled either way.
  ui_->dtp1->setEnabled(!choice_ && !ui_->cbEndS->isChecked());
  dateChanged();
}

void TfmQORLA03s::departmentClick() {
  if (choice_) return;
  int32_t code = ctx_->deptCode;
  siblings::KpnPerson person{};
  if (ctx_->l_call("NORVA", "KPN2", {reinterpret_cast<intptr_t>(&code), reinterpret_cast<intptr_t>(&person)}) !=
      siblings::kChosen)
    return;
  ctx_->deptCode = code;
  ctx_->deptTN = person.tn;
  // The name buffer may be unterminated; strnlen stops at its last byte but one.
  ctx_.setDeptName(text::win1251ToUtf8(std::string(person.name, strnlen(person.name, sizeof person.name - 1))));
  ui_->eKpn->setText(utf8(ctx_.deptName()));
  // A new department drops the saved key, so the list opens on its first row.
  saved_.reset();
  refresh();
}

void TfmQORLA03s::filterClick() {
  refresh();
}

void TfmQORLA03s::rowChanged() {
  const ListLine* line = currentLine();
  setActions(line);
  showStatus(line);
}

void TfmQORLA03s::setActions(const ListLine* line) {
  // Any change needs editing rights, an unfrozen arrangement and no choice mode; editing itself
  // ignores the freeze.
  const bool change = editing_ && !frozen_ && !choice_;
  bool add = change, edit = false, del = false, vacancy = false, select = false;
  if (line) {
    const ArrangementRow& r = line->row;
    const bool positionAbolition = r.isPositionHeader() && r.ktd == ktdPositionAbolished;
    const bool departmentAbolition = r.isDepartment() && r.owner > 0 && r.ktd == ktdDepartmentAbolished;
    edit = editing_ && !choice_ && r.kd > 0;
    // A position header is abolished, an abolition (shown with "Упраздненные" at any date) cancelled.
    del = change && (r.isPositionHeader() || departmentAbolition);
    // A vacancy can be deleted only when the position has at most one row.
    vacancy = change && r.isPositionHeader() && !positionAbolition && line->ctrlDvgNext <= 1;
    // Only an open header with a free rate can be chosen.
    select = choice_ && r.isPositionHeader() && r.isOpen() && hasFreeRate(line->rstv.value_or(0));
    if (ui_->cbDtk->isChecked()) {
      // Among closed rows only abolitions are cancelled; nothing new is added there.
      add = add && positionAbolition;
      del = del && (positionAbolition || departmentAbolition);
    }
  }
  aAdd->setEnabled(add);
  aEdit->setEnabled(edit);
  aDel->setEnabled(del);
  aIzmObr->setEnabled(vacancy);
  // Sorting needs a known list type.
  aRef->setEnabled(change && kind_ != 0);
  aSelect->setEnabled(select);
}

void TfmQORLA03s::showStatus(const ListLine* line) {
  if (!line) {
    StatusBar->clearMessage();
    return;
  }
  const ArrangementRow& r = line->row;
  // The key fields before -K- and the closing fields after it, then SORTNN; null dates and codes
  // print empty.
  QString s = QString("%1 / %2 / %3 / %4 / %5 / %6 / %7 /-K-/ %8 / %9 / %10 / %11")
                  .arg(r.owner)
                  .arg(r.kd)
                  .arg(r.nkd)
                  .arg(r.kp)
                  .arg(r.dto.days != 0 ? dateText(r.dto) : QString())
                  .arg(r.ktd)
                  .arg(r.unsd)
                  .arg(optionalDate(r.dtok))
                  .arg(optionalInt(r.ktdk))
                  .arg(optionalInt(r.unsdk))
                  .arg(utf8(line->sortnn));
  if (r.isOccupation() && line->kolStr > 1)
    s += " / У СОТРУДНИКА 2 ЗАПИСИ В ШР - В РЕЖИМЕ ИСПРАВЛЕНИЯ ЭЛЕМЕНТОВ ШР ПРОСТАВЬТЕ ДАТУ ЗАКРЫТИЯ СТАРОЙ ЗАПИСИ";
  if (r.isOccupation() && line->kolStrV > 0) s += " / СОТРУДНИК СИДИТ НА УПРАЗДНЕННОЙ ДОЛЖНОСТИ!";
  StatusBar->showMessage(s);
}

void TfmQORLA03s::aSearchExecute() {
  QInputDialog ask(this);
  ask.setObjectName("fmSearch");
  ask.setWindowTitle("Поиск");
  ask.setLabelText("Сотрудник, табельный номер, должность или подразделение:");
  ask.setOkButtonText("Найти");
  ask.setCancelButtonText("Отмена");
  ask.setTextValue(searched_);
  if (ask.exec() != QDialog::Accepted || ask.textValue().trimmed().isEmpty()) return;
  searched_ = ask.textValue().trimmed();
  // The search includes the current row; a current row of -1 starts from the top.
  findFrom(std::max(ui_->dbgKpn->currentIndex().row(), 0));
}

void TfmQORLA03s::aSearchAgainExecute() {
  if (searched_.isEmpty()) {
    aSearchExecute();
    return;
  }
  // Searching again starts below the current row and does not wrap round.
  findFrom(ui_->dbgKpn->currentIndex().row() + 1);
}

void TfmQORLA03s::findFrom(int first) {
  for (int row = first; row < model_.rowCount(); ++row) {
    // Each row passed over has its details read, since the employee's name and tab number come
    // with them.
    const ListLine& l = model_.detailedLine(row);
    const QString texts[] = {utf8(l.employeeName), l.tn != 0 ? QString::number(l.tn) : QString(), utf8(l.positionName),
                             utf8(l.row.nmdd), utf8(l.deptName)};
    for (const QString& t : texts) {
      if (t.contains(searched_, Qt::CaseInsensitive)) {
        ui_->dbgKpn->setCurrentIndex(model_.index(row, ArrangementModel::cPosition));
        ui_->dbgKpn->scrollTo(ui_->dbgKpn->currentIndex());
        return;
      }
    }
  }
  ShowBox(2, nullptr, "Не найдено");
}

void TfmQORLA03s::aHelpExecute() {
  ShowBox(2, "Помощь", kKeysHelp);
}

void TfmQORLA03s::aDelExecute() {
  const ListLine* line = currentLine();
  if (!line || !aDel->isEnabled()) return;
  saveCurrent();
  // The row is copied: the pointer points into the model's lines, which refresh replaces.
  const ArrangementRow r = line->row;
  const char* question = nullptr;
  if (r.isPositionHeader() && r.ktd == ktdPositionAbolished) {
    question = "Отменить упразнение должности ?";
  } else if (r.isDepartment() && r.ktd == ktdDepartmentAbolished) {
    question = "Отменить упразнение подразделения ?";
  }
  // A row that is not an abolition is abolished through the editor in abolish mode.
  if (!question) {
    openLine(emAbolish);
    return;
  }
  // Only a ShowBox answer of 0 goes on to cancel the abolition; any answer reloads the list.
  if (ShowBox(-1, nullptr, question) == 0) {
    runGuarded([&] { cancelAbolition(ctx_.payroll(), r.key()); });
  }
  refresh();
}

void TfmQORLA03s::aIzmObrExecute() {
  const ListLine* line = currentLine();
  if (!line || !aIzmObr->isEnabled()) return;
  saveCurrent();
  const ArrangementRow r = line->row;
  if (!r.isPositionHeader()) return;
  if (ShowBox(-1, nullptr, "Удалить вакансию ?") == 0) {
    runGuarded([&] { deleteVacancy(ctx_.payroll(), r.owner, r.kd, r.nkd); });
  }
  refresh();
}

void TfmQORLA03s::aAddExecute() {
  if (!aAdd->isEnabled()) return;
  // New rows need KTHT, so the general list refuses to add.
  if (kind_ == 0) {
    ShowBox(1, nullptr, "Ошибка не указан тип штатного расписания");
    return;
  }
  openLine(emNew);
}

void TfmQORLA03s::aEditExecute() {
  if (aEdit->isEnabled() && currentLine()) openLine(emEdit);
}

void TfmQORLA03s::openLine(int mode) {
  saveCurrent();
  EditRequest request;
  request.mode = mode;
  request.listType = kind_;
  if (const ListLine* line = currentLine()) {
    const ArrangementRow& r = line->row;
    request.key = r.key();
    request.kat = r.kat;
    request.opl = r.opl;
    request.rz = r.rz;
  }
  // A new line goes to the department of the current row, or to the one chosen above the list.
  if (request.key.owner == 0 && ctx_->deptTN == 0) request.key.owner = ctx_->deptCode;
  // The editor writes the saved line's key into request.key, and it becomes the row to return to.
  if (EditArrangementLine(ctx_, request, this) == 0) saved_ = request.key;
  // rebuild, not refresh: refresh would overwrite saved_ with the old current row.
  rebuild();
}

void TfmQORLA03s::aReportExecute() {
  runGuarded([this] { printArrangement(ctx_, params(), this); });
}

void TfmQORLA03s::aRefExecute() {
  if (!aRef->isEnabled()) return;
  saveCurrent();
  const ListLine* line = currentLine();
  // The current line's department, or else the chosen department; with an employee chosen and no
  // line, there is nothing to sort.
  const int32_t owner = line && line->row.owner > 0 ? line->row.owner : (ctx_->deptTN == 0 ? ctx_->deptCode : 0);
  if (owner == 0) return;
  SortArrangementPositions(ctx_, owner, kind_, 0, this);
  refresh();
}

void TfmQORLA03s::aSelectExecute() {
  const ListLine* line = currentLine();
  if (!line || !aSelect->isEnabled() || !block_) return;
  uint8_t record[kChosenRecordSize] = {};
  std::string error;
  // The record is packed locally first, so the host's block is written only with a complete
  // record.
  if (!packChosenRow(line->row, record, error)) {
    ShowBox(1, nullptr, error);
    return;
  }
  std::memcpy(block_, record, kChosenRecordSize);
  accept();
}

int EditArrangementLine(const ScreenContext& ctx, EditRequest& request, QWidget* parent) {
  // A client that keeps the full staffing arrangement edits through the position editor.
  return ctx->clientId == 2 ? RunPositionEditor(ctx, request, parent) : RunArrangementDialog(ctx, request, parent);
}

int RunArrangement(compark& host, uint8_t* block, uint8_t kind, uint8_t editing, uint8_t rowFilter, uint8_t choice,
                   double date) {
  openGuarded([&] {
    // The working date must be set before the form is built, since the constructor reads it.
    host.workDate = date;
    TfmQORLA03s form(ScreenContext(host), block, kind, editing != 0, rowFilter, choice != 0);
    form.exec();
  });
  // Returns 0 whatever happened on the screen.
  return 0;
}

}  // namespace qz::arrangement
