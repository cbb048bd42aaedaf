/*
 * Shows the rows of one salary or tariff indexation document (departments, positions and
 * employees) in a grid, and lets the user edit the header, form or change the list, save, preview,
 * apply and hand new rates to the personnel database. The list lives in a work file, `file_`. The
 * grid reads records from it into `rec_`, and every edit reads the whole list back with `rows()`,
 * changes the vector and writes it again through `rewrite()`, which also puts the cursor back on a
 * row. Header fields reach `header_` only through `readFields()`. `changed_` tracks unsaved edits
 * and is never raised when `viewOnly_` is set. The forming, control, preview and apply steps run
 * through small methods that forward to free functions with the staffing choices, while
 * `RunIndexList` picks between this screen and the arrangement screen built by the registered
 * factory.
 */
#include "indexation/index_list_screen.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <memory>

#include "codes/code_books.h"
#include "codes/code_choosers.h"
#include "common/compark.h"
#include "common/failure.h"
#include "common/module_protocol.h"
#include "data/connection.h"
#include "data/tdmk.h"
#include "db/error.h"
#include "forms/amount_field.h"
#include "forms/chooser_keys.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "grid/grid_service.h"
#include "grid/record_grid.h"
#include "grid/string_grid.h"
#include "indexation/activity_kinds.h"
#include "indexation/document_store.h"
#include "indexation/index_apply.h"
#include "indexation/index_preview.h"
#include "indexation/index_report.h"
#include "indexation/index_row_dialog.h"
#include "indexation/personnel_transfer.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "staffing/position_record.h"
#include "ui_index_list_screen.h"
#include "workbook/view_dialog.h"
#include "workbook/workbook.h"

namespace qz::indexation {
namespace {

using qz::utf8;

// Grid column indexes, in the same order as the `GridColumn` list in the constructor; `formatRow`
// and `paintCell` address cells by them.
enum Column { cName, cErr, cTn, cStv, cRz, cOld, cNew };
// A name of 40 characters after the deepest indent (8) and the heading label (12).
constexpr int kNameChars = 60;

// Backgrounds set by `paintCell`: this one for error codes that are neither ok nor corrected, the
// next for corrected codes, the third for whole department rows.
const QColor kErrorColour(255, 160, 160);
const QColor kCorrectedColour(200, 240, 200);
const QColor kHeadingColour(225, 225, 225);

// The document's dates travel in the header buffer and the index record as FamDate (from 1980).
const qz::DateRange kDocumentDates{QDate(1980, 1, 1), QDate(2037, 12, 31)};
// The document number: 16 bits in the header buffer and the index record.
constexpr qz::AmountRule kNumberRule{5, 0, false, true};
// Checked in `readFields` after `edNt`'s own rule has accepted the value; 65535 is the largest
// value of 16 unsigned bits.
constexpr int kLargestNumber = 65535;
// The decimals new rates are rounded to: one digit.
constexpr qz::AmountRule kDecimalsRule{1, 0, false, true};

// Right-aligns a value with two decimals in 11 characters, the width of the Old and New columns;
// for example 1234.5 becomes "1234.50" padded on the left with four spaces.
QString amount(double value) {
  return QString("%1").arg(QString::number(value, 'f', 2), 11);
}

// "OTZKDRS" 0 chooses the indexation on the arrangement; a missing or other value the staffing table.
bool arrangementVariant(Connection& payroll) {
  // Runs the check in its own transaction through `readIn` and returns what the callback returns.
  return readIn(payroll,
                [](db::Attachment& att, db::Transaction& tx) { return indexation::arrangementVariant(att, tx); });
}

// Stays null until `setArrangementListFactory` is called, and `RunIndexList` refuses to open the
// arrangement variant while it is null.
ArrangementListFactory arrangementListFactory = nullptr;

}  // namespace

// Registers the builder that `RunIndexList` uses for the arrangement variant; it replaces any
// earlier one.
void setArrangementListFactory(ArrangementListFactory factory) {
  arrangementListFactory = factory;
}

// Opens the list with the staffing row layout.
TfmQORLA02e::TfmQORLA02e(const ScreenContext& ctx, const IndexDocHeader& header, bool viewOnly, bool existing,
                         QWidget* parent)
    : TfmQORLA02e(ctx, header, viewOnly, existing, RowLayout::staffing, parent) {}

// `file_` takes its record shape from the layout, so the work file, the packing of rows and the
// grid all follow one `RowLayout`; the constructor then builds the grid, wires the controls, reads
// the stored document and fills the work file.
TfmQORLA02e::TfmQORLA02e(const ScreenContext& ctx, const IndexDocHeader& header, bool viewOnly, bool existing,
                         RowLayout layout, QWidget* parent)
    : Tfraspr0(parent),
      ui_(std::make_unique<Ui::TfmQORLA02e>()),
      layout_(layout),
      ctx_(ctx),
      header_(header),
      viewOnly_(viewOnly),
      existing_(existing),
      file_(ctx->famEnv, workFileShape(layout)) {
  setObjectName("fmQORLA02e");
  setWindowTitle("Список работников и должностей для изменения оклада/тарифной ставки по подразделению");
  ui_->setupUi(clientArea());
  // As high as a small screen allows: the list takes what the header leaves.
  resize(900, 600);
  // Enter belongs to the grid (the row dialog) and the fields, not to closing the screen.
  aOk->setShortcuts({});
  aOk->setText("Закрыть");
  aNew->setText("Добавить сотрудника ...");
  aPrnStr->setText("Печать списка");
  // The list has no copy, filter dialog, help or refresh of its own.
  hideIdle({aNewCopy, aFiltrStart, aFiltrFinish, aPrnJur, aHelp, aRefresh});

  // The grid reads records of `file_` into `rec_`, so after each `rowRecord` call `rec_` holds
  // that row's record; `currentRow` and `SGSelectCell` unpack it from there. Column widths add up
  // to 60+4+7+6+3+11+11 characters.
  sg_ = std::make_unique<qz::RecordGrid>(ui_->SG, file_, rec_.data(),
                                         std::vector<qz::GridColumn>{{kNameChars, "Подразделение/Должность/ФИО"},
                                                                     {4, "ERR"},
                                                                     {7, "Таб.н"},
                                                                     {6, "Ставки"},
                                                                     {3, "Рз"},
                                                                     {11, "Старый"},
                                                                     {11, "Новый"}},
                                         qz::handlersOf(this, &TfmQORLA02e::SGSelectCell, &TfmQORLA02e::SGKeyDown,
                                                        &TfmQORLA02e::formatRow, &TfmQORLA02e::paintCell),
                                         qz::navigationOf(*ui_));
  // The filter reads `header_.sbf` each time it is called, so `filterClick` only has to change
  // `sbf` and reload the grid.
  Gsg_setFilter(
      *sg_, [this](const unsigned char* record) { return shownByFilters(unpackRow(record, layout_), header_.sbf); });
  // Double-click opens the row dialog under the same guard as the buttons.
  ui_->SG->OnDblClick = [this] { runGuarded([this] { aKorExecute(); }); };

  connectGuarded(ui_->btNew, &QPushButton::clicked, this, &TfmQORLA02e::aNewExecute);
  connectGuarded(ui_->btKor, &QPushButton::clicked, this, &TfmQORLA02e::aKorExecute);
  connectGuarded(ui_->btDel, &QPushButton::clicked, this, &TfmQORLA02e::aDelExecute);
  connectGuarded(ui_->btSave, &QPushButton::clicked, this, &TfmQORLA02e::aSaveExecute);
  connectGuarded(ui_->btGenGr, &QPushButton::clicked, this, &TfmQORLA02e::btGenGrClick);
  // The department and tariff-table fields open their choosers from the field as well as from the
  // button beside it.
  openChooserOn(
      ui_->edKpd, [this] { btKpdClick(); }, ui_->btKpd);
  openChooserOn(
      ui_->edTrs, [this] { btTrsClick(); }, ui_->btTrs);
  connectGuarded(ui_->btOk, &QPushButton::clicked, this, &TfmQORLA02e::btOkClick);
  connectGuarded(ui_->btPreview, &QPushButton::clicked, this, &TfmQORLA02e::btPreviewClick);
  connectGuarded(ui_->btExit, &QPushButton::clicked, this, [this] { aExitExecute(); });
  connectGuarded(ui_->btPrn, &QPushButton::clicked, this, &TfmQORLA02e::aPrnStrExecute);
  for (QAbstractButton* b : {ui_->rbSrtHtr, ui_->rbSrtFio, ui_->rbSrtTn})
    connectGuarded(b, &QAbstractButton::clicked, this, &TfmQORLA02e::sortClick);
  for (QAbstractButton* b :
       {ui_->cbFPdr, ui_->cbFDolZ, ui_->cbFDolV, ui_->cbFFio, ui_->cbFNorm, ui_->cbFErr, ui_->cbFKor})
    connectGuarded(b, &QAbstractButton::clicked, this, &TfmQORLA02e::filterClick);
  // These controls only mark the document changed; their values reach `header_` later, when
  // `readFields` runs before forming, saving or adding.
  for (QAbstractButton* b : {ui_->cbKat1, ui_->cbKat2, ui_->cbKat3, ui_->cbKat4, ui_->cbOplOkl, ui_->cbOplTrf})
    connect(b, &QAbstractButton::clicked, this, &TfmQORLA02e::fieldEdited);
  for (QLineEdit* e : std::initializer_list<QLineEdit*>{ui_->edDt, ui_->edNt, ui_->edDtu, ui_->edZOkl, ui_->edZTrf})
    connect(e, &QLineEdit::textEdited, this, &TfmQORLA02e::fieldEdited);
  // The field names are used in the messages the fields give when they refuse a value.
  ui_->edDt->setFieldName("Дата индексации");
  ui_->edDtu->setFieldName("Изменять уволенным после");
  for (DateField* field : {ui_->edDt, ui_->edDtu}) field->setRange(kDocumentDates);
  ui_->edNt->setFieldName("Номер документа");
  ui_->edNt->setRule(kNumberRule);
  ui_->edZOkl->setFieldName("Округлять знаков: оклад");
  ui_->edZTrf->setFieldName("Округлять знаков: тариф");
  for (AmountField* field : {ui_->edZOkl, ui_->edZTrf}) field->setRule(kDecimalsRule);

  std::vector<IndexListRow> stored;
  // One transaction reads everything the screen needs at the start: stored rows only for an
  // existing document with a nonzero `und`, the department name, the forming books for tariff
  // table `nn`, and a number for a new document.
  readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    if (existing_ && header_.und != 0) {
      stored = readDocumentRows(att, tx, header_.und);
      // What this screen shows: its save and apply refuse to write over a later save of another user.
      header_.stamp = shownStamp(att, tx, header_, stored);
    }
    if (header_.kpd != 0) {
      if (const auto name = departmentName(att, tx, header_.kpd)) header_.deptName = *name;
    }
    books_ = FormingBooks::read(att, tx, header_.nn);
    // A new document takes the next number; the number is not a key, so nobody can take it away.
    if (!existing_ && header_.nt == 0) header_.nt = nextDocumentNumber(att, tx);
    return true;
  });
  // The header is shown before the work file is filled, so the fields are ready when the grid
  // first draws.
  showHeader();
  std::vector<std::string> refused;
  // The rows are written in the order given by `rgsrt`; rows the work file cannot take are
  // collected in `refused` and listed to the user instead of being dropped silently.
  writeWorkList(file_.handle(), stored, header_.rgsrt, refused, layout_);
  showRefused(refused);
  // With `rec_` cleared there is no record to return to, so the grid starts from mode 1.
  rec_.fill(0);
  PutSG_nRow(*sg_, 1);
  updateActions();
  ui_->SG->setFocus();
}

TfmQORLA02e::~TfmQORLA02e() = default;

// The work file, not a member vector, is the list's only copy, so this reads every stored row back
// each time it is called.
std::vector<IndexListRow> TfmQORLA02e::rows() const {
  return readWorkList(file_.handle(), layout_);
}

// `filling_` is raised while the fields are set from `header_`, so `fieldEdited` does not mark the
// document changed for values it already has.
void TfmQORLA02e::showHeader() {
  filling_ = true;
  ui_->edDt->setDate(header_.fd ? qz::qdateOf(*header_.fd) : QDate());
  ui_->edDtu->setDate(header_.fdu ? qz::qdateOf(*header_.fdu) : QDate());
  if (header_.nt != 0) {
    ui_->edNt->setValue(header_.nt);
  } else {
    ui_->edNt->clear();
  }
  ui_->edKpd->setText(utf8(header_.deptName));
  ui_->edTrs->setText(utf8(books_.table.name));
  // Checkboxes 1 to 4 map in order to `kat[0]` through `kat[3]`.
  const std::array<QAbstractButton*, kCategoryCount> kat{ui_->cbKat1, ui_->cbKat2, ui_->cbKat3, ui_->cbKat4};
  for (std::size_t i = 0; i < kCategoryCount; ++i) kat[i]->setChecked(header_.kat[i] != 0);
  ui_->cbOplOkl->setChecked(header_.opl[kPaySalary] != 0);
  ui_->cbOplTrf->setChecked(header_.opl[kPayTariff] != 0);
  ui_->edZOkl->setValue(header_.salaryDecimals);
  ui_->edZTrf->setValue(header_.tariffDecimals);
  (header_.rgsrt == sortName        ? ui_->rbSrtFio
   : header_.rgsrt == sortTabNumber ? ui_->rbSrtTn
                                    : ui_->rbSrtHtr)
      ->setChecked(true);
  ui_->cbFPdr->setChecked(header_.sbf[fDepartments] != 0);
  ui_->cbFDolZ->setChecked(header_.sbf[fHeadings] != 0);
  ui_->cbFDolV->setChecked(header_.sbf[fVacancies] != 0);
  ui_->cbFFio->setChecked(header_.sbf[fEmployees] != 0);
  ui_->cbFNorm->setChecked(header_.sbf[fGood] != 0);
  ui_->cbFErr->setChecked(header_.sbf[fErrors] != 0);
  ui_->cbFKor->setChecked(header_.sbf[fCorrected] != 0);
  filling_ = false;
}

// Checks every field first and writes `header_` only after all of them pass, so a refused field
// leaves the header as it was. An empty `edDtu` leaves `fdu` invalid, and that stores no date.
bool TfmQORLA02e::readFields() {
  // Nothing of the header changes until every field reads.
  if (ui_->edDt->isEmpty()) {
    refuseField(ui_->edDt, "Не задана дата индексации");
    return false;
  }
  QDate fd;
  QDate fdu;
  if (!ui_->edDt->check(fd, true) || !ui_->edDtu->check(fdu, false)) return false;
  double number = 0;
  if (!ui_->edNt->check(number)) return false;
  // The number rule allows five digits, so values such as 70000 pass it and are refused here.
  if (number > kLargestNumber) {
    refuseField(ui_->edNt, fieldMessage("Номер документа должен быть числом от 0 до 65535", ui_->edNt->fieldName()));
    return false;
  }
  double salaryDecimals = 0;
  double tariffDecimals = 0;
  if (!ui_->edZOkl->check(salaryDecimals) || !ui_->edZTrf->check(tariffDecimals)) return false;

  header_.fd = qz::dbDateOf(fd);
  header_.fdu = fdu.isValid() ? std::optional<db::Date>(qz::dbDateOf(fdu)) : std::nullopt;
  header_.nt = static_cast<int32_t>(number);
  const std::array<QAbstractButton*, kCategoryCount> kat{ui_->cbKat1, ui_->cbKat2, ui_->cbKat3, ui_->cbKat4};
  for (std::size_t i = 0; i < kCategoryCount; ++i) header_.kat[i] = kat[i]->isChecked() ? 1 : 0;
  header_.opl[kPaySalary] = ui_->cbOplOkl->isChecked() ? 1 : 0;
  header_.opl[kPayTariff] = ui_->cbOplTrf->isChecked() ? 1 : 0;
  // The decimals rule allows one digit, so the value fits the `uint8_t` field.
  header_.salaryDecimals = static_cast<uint8_t>(salaryDecimals);
  header_.tariffDecimals = static_cast<uint8_t>(tariffDecimals);
  return true;
}

// Rereads the forming books for the current tariff table `nn` in its own transaction and shows the
// table's name.
void TfmQORLA02e::loadBooks() {
  books_ = readIn(ctx_.payroll(),
                  [&](db::Attachment& att, db::Transaction& tx) { return FormingBooks::read(att, tx, header_.nn); });
  ui_->edTrs->setText(utf8(books_.table.name));
}

// Writes the whole list again, then looks `current` up by key. Its packed record in `rec_` serves
// as the search key for `_fmre`, and when found the grid goes to it with mode 4. A row that does
// not fit the layout could not have been written, so it is not searched for, and the grid starts
// from the top.
void TfmQORLA02e::rewrite(const std::vector<IndexListRow>& rows, const IndexListRow* current) {
  std::vector<std::string> refused;
  writeWorkList(file_.handle(), rows, header_.rgsrt, refused, layout_);
  showRefused(refused);
  rec_.fill(0);
  if (current && recordMisfit(*current, layout_).empty()) {
    packRow(*current, header_.rgsrt, rec_.data(), layout_);
    PutSG_nRow(*sg_, fam::_fmre(file_.handle(), rec_.data()) == fam::kOk ? 4 : 1);
  } else {
    PutSG_nRow(*sg_, 1);
  }
}

// Lists at most 30 refused rows; for 45 the box shows 30 lines and then "... и ещё 15".
void TfmQORLA02e::showRefused(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  constexpr std::size_t kShown = 30;
  std::string text = "Не вошли в список:";
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) text += "\n" + lines[i];
  if (lines.size() > kShown) text += "\n... и ещё " + std::to_string(lines.size() - kShown);
  ShowBox(2, nullptr, text);
}

// `rowRecord` loads the grid's current row into `rec_`. Department rows give nothing, so edit and
// delete ignore them.
std::optional<IndexListRow> TfmQORLA02e::currentRow() const {
  const StringGrid* g = ui_->SG;
  if (!sg_->service()->rowRecord(g->row())) return std::nullopt;
  IndexListRow row = unpackRow(rec_.data(), layout_);
  if (row.isDepartment()) return std::nullopt;
  return row;
}

// In a view-only screen `changed_` stays false whatever is passed.
void TfmQORLA02e::setChanged(bool changed) {
  changed_ = changed && !viewOnly_;
  updateActions();
}

// Edits depend only on `viewOnly_`; `btOk` and `btPreview` also look at `flzotz`, the processed
// flag, and Save needs unsaved edits as well.
void TfmQORLA02e::updateActions() {
  const bool edit = !viewOnly_;
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->gbHeader, ui_->gbKat, ui_->gbOpl, ui_->gbZ, ui_->btGenGr,
                                                    ui_->btNew, ui_->btDel})
    w->setEnabled(edit);
  // A processed document can still repeat its transfer to the personnel database.
  ui_->btOk->setEnabled(edit || header_.flzotz != 0);
  // A processed document has nothing left to apply.
  ui_->btPreview->setEnabled(header_.flzotz == 0);
  aNew->setEnabled(edit);
  aDel->setEnabled(edit);
  aSave->setEnabled(edit && changed_);
  ui_->btSave->setEnabled(edit && changed_);
}

// Repaints at once so the text shows during long loops, before control returns to the event loop.
void TfmQORLA02e::status(const QString& text) {
  ui_->lbStatus->setText(text);
  ui_->lbStatus->repaint();
}

void TfmQORLA02e::fieldEdited() {
  if (!filling_) setChanged(true);
}

// A negative state carries no record to format. Indentation is used only in staffing order: two
// spaces per level `ur`, clamped to 0..3, plus two for non-department rows. An employee on level 2
// gets 6 spaces, and a department on level 5 gets 6 as well.
void TfmQORLA02e::formatRow(int row, unsigned char* record, int state) {
  if (state < 0) return;
  const IndexListRow r = unpackRow(record, layout_);
  StringGrid* g = ui_->SG;
  const bool flat = header_.rgsrt != sortStaffing;
  const QString indent(flat ? 0 : static_cast<int>(std::clamp(r.ur, 0, 3)) * 2 + (r.isDepartment() ? 0 : 2), ' ');
  QString name;
  if (r.isDepartment()) {
    name = utf8(r.deptName);
  } else if (r.isEmployee()) {
    name = utf8(r.employeeName);
  } else {
    name = positionLabel(r) + utf8(r.positionName);
  }
  g->setCell(cName, row, indent + name);
  // Department rows show only their name.
  if (r.isDepartment()) return;
  g->setCell(cErr, row, qz::paddedNumber(r.kerr, 4));
  // A zero tab number, as on headings and vacancies, is left blank.
  g->setCell(cTn, row, r.tn != 0 ? qz::paddedNumber(r.tn, 7) : QString());
  g->setCell(cStv, row, QString("%1").arg(QString::number(r.stv), 6));
  g->setCell(cRz, row, qz::paddedNumber(r.rz, 3));
  g->setCell(cOld, row, amount(r.sokl));
  g->setCell(cNew, row, amount(r.nokl));
}

void TfmQORLA02e::paintCell(int col, int, const unsigned char* record, CellDraw& cell) {
  const IndexListRow r = unpackRow(record, layout_);
  if (r.isDepartment()) {
    cell.background = kHeadingColour;
    return;
  }
  if (col != cErr) return;
  // Corrected codes are checked first, so they get the corrected colour even though they are not
  // `stOk`.
  if (isCorrected(r.kerr)) {
    cell.background = kCorrectedColour;
  } else if (r.kerr != stOk) {
    cell.background = kErrorColour;
  }
}

// The check on `sg_` covers a selection reported before `sg_` is assigned in the constructor. The
// state text is flattened onto one line for the status label.
void TfmQORLA02e::SGSelectCell(int, int row, bool& canSelect) {
  if (!canSelect || !sg_ || !sg_->service()->rowRecord(row)) return;
  const IndexListRow r = unpackRow(rec_.data(), layout_);
  if (r.isDepartment()) {
    ui_->lbStatus->setText(utf8(r.deptName));
    return;
  }
  ui_->lbStatus->setText(utf8(r.names()) + " — " + QString::fromUtf8(stateText(r.kerr, layout_)).replace('\n', ' '));
}

// Setting `key` to 0 consumes the key, so the grid does not also act on it.
void TfmQORLA02e::SGKeyDown(int& key, Qt::KeyboardModifiers) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F4:
      key = 0;
      aKorExecute();
      break;
    case Qt::Key_Insert:
      key = 0;
      aNewExecute();
      break;
    case Qt::Key_Delete:
      key = 0;
      aDelExecute();
      break;
    default:
      break;
  }
}

// Forms the list from the database after the header has been read and checked. A stored, unchanged
// document is reloaded instead, and forming marks the document changed because the list no longer
// matches what was saved.
void TfmQORLA02e::btGenGrClick() {
  if (viewOnly_ || !readFields()) return;
  const auto failures = headerChecks(header_, qz::dateOfTDateTime(ctx_->actualDate));
  for (const std::string& m : failures) ShowBox(1, nullptr, m);
  if (!failures.empty()) return;

  // A stored document without changes is reloaded, not formed anew.
  if (existing_ && header_.und != 0 && !changed_) {
    const std::vector<IndexListRow> stored = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
      books_ = FormingBooks::read(att, tx, header_.nn);
      return readDocumentRows(att, tx, header_.und);
    });
    ui_->edTrs->setText(utf8(books_.table.name));
    rewrite(stored);
    return;
  }
  // The list is emptied only once the user has said yes.
  if (ShowBox(-2, nullptr, "Формировать список автоматически ?") != 0) return;
  const FormedList formed = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    books_ = FormingBooks::read(att, tx, header_.nn);
    int shown = 0;
    return formRows(att, tx, [&](const IndexListRow& row) {
      // Updates the status for rows 1, 51, 101 and so on. Processing events without user input
      // lets the screen repaint while clicks and keys wait.
      if (++shown % 50 != 1) return;
      status("Добавляем -> " + utf8(row.names()));
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
  });
  ui_->edTrs->setText(utf8(books_.table.name));
  status(QString("Сформировано строк: %1").arg(formed.rows.size()));
  rewrite(formed.rows);
  // Problems found while forming are shown after the list has been written.
  showRefused(formed.problems);
  setChanged(true);
}

// The chooser starts from the document's department, or from the context's department when none is
// set yet.
void TfmQORLA02e::btKpdClick() {
  if (viewOnly_) return;
  int32_t code = header_.kpd != 0 ? header_.kpd : ctx_->deptCode;
  std::string name;
  if (codes::chooseDepartment(ctx_, code, name) != siblings::kChosen) return;
  header_.kpd = code;
  header_.deptName = name;
  ui_->edKpd->setText(utf8(header_.deptName));
  setChanged(true);
}

void TfmQORLA02e::btTrsClick() {
  if (viewOnly_) return;
  siblings::CodeChoice choice{};
  choice.code = header_.nn;
  // Any other result from the chooser leaves the table unchanged.
  if (ctx_->l_call("TILMA", "TRS", {reinterpret_cast<intptr_t>(&choice)}) != siblings::kChosen) return;
  // The table number must fit in one byte of the document (0 to 255); for example 300 is refused
  // before it touches `header_`.
  if (choice.code < 0 || choice.code > 255) {
    ShowBox(1, nullptr, "Номер тарифной сетки " + std::to_string(choice.code) + " не помещается в документ (0-255)");
    return;
  }
  header_.nn = choice.code;
  loadBooks();
  setChanged(true);
}

// The employee is chosen first, then the header is read, because `addedEmployee` builds the row
// from `header_` and `books_`. Each refusal inside the transaction returns false after its own
// message.
void TfmQORLA02e::aNewExecute() {
  if (viewOnly_) return;
  int32_t code = header_.kpd;
  char name[siblings::kKpnNameSize] = {};
  if (ctx_->l_call("NORVA", "KPN", {reinterpret_cast<intptr_t>(&code), reinterpret_cast<intptr_t>(name)}) !=
      siblings::kChosen)
    return;
  if (!readFields()) return;
  std::optional<IndexListRow> added;
  std::string refusal;
  const bool asked = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    if (!isEmployee(att, tx, code)) {
      ShowBox(1, nullptr, "Это не сотрудник");
      return false;
    }
    const auto listed = rows();
    // An employee appears at most once in the list, matched by `kp`.
    if (std::any_of(listed.begin(), listed.end(), [&](const IndexListRow& r) { return r.kp == code; })) {
      ShowBox(1, nullptr, "Этот сотрудник уже есть в списке");
      return false;
    }
    // An employee from outside the department tree is added only after the user confirms.
    if (!inDepartmentTree(att, tx, header_.kpd, code) &&
        ShowBox(-2, nullptr, "Этот сотрудник не входит в Ваше подразделение.\n Продолжить ?") != 0)
      return false;
    if (!header_.fd) {
      ShowBox(1, nullptr, "Не задана дата индексации");
      return false;
    }
    added = addedEmployee(att, tx, code, refusal);
    return true;
  });
  if (!asked) return;
  // When no row comes back, the hook's refusal text is shown, or a general one if it gave none.
  if (!added) {
    ShowBox(1, nullptr,
            refusal.empty() ? std::string("Данные по сотруднику не определены. Добавление отменено") : refusal);
    return;
  }
  // A row the work file cannot hold is refused here, before the list is rewritten.
  if (const std::string misfit = recordMisfit(*added, layout_); !misfit.empty()) {
    ShowBox(1, nullptr, misfit + ": " + added->names());
    return;
  }
  status("Добавляем -> " + utf8(added->names()));
  // The new row goes to the end and the cursor moves to it; `rewrite` puts it in the sort order.
  auto list = rows();
  list.push_back(*added);
  rewrite(list, &*added);
  setChanged(true);
}

// The dialog also opens in a view-only screen, but only an accepted dialog (result 1) in an
// editable one changes the list. Every row with the same key takes the edited values.
void TfmQORLA02e::aKorExecute() {
  const auto row = currentRow();
  if (!row) return;
  IndexListRow edited = *row;
  if (editRow(edited) != 1 || viewOnly_) return;
  auto list = rows();
  for (IndexListRow& r : list) {
    if (r.sameKey(edited)) r = edited;
  }
  rewrite(list, &edited);
  setChanged(true);
  ui_->SG->setFocus();
}

// Department rows are never deleted, because `currentRow` does not return them.
void TfmQORLA02e::aDelExecute() {
  if (viewOnly_) return;
  const auto row = currentRow();
  if (!row) return;
  if (ShowBox(-1, nullptr, "Действительно удалить ?") != 0) return;
  auto list = rows();
  // A position row (heading or vacancy) goes only when nothing else of its position is left; on the
  // arrangement NKD counts within the job title, so the position is its KD too.
  const bool byTitle = layout_ == RowLayout::arrangement;
  // For example, a heading is kept while an employee row with the same `owner`, `pr` and `nkd`
  // remains.
  if (row->isPosition() && std::any_of(list.begin(), list.end(), [&](const IndexListRow& r) {
        return !r.sameKey(*row) && r.owner == row->owner && r.pr == row->pr && r.nkd == row->nkd &&
               (!byTitle || r.kd == row->kd);
      })) {
    ShowBox(1, nullptr, "Заголовок не пустой. Удаление отменено");
    return;
  }
  // Every row that shares the key of the current row is removed.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const IndexListRow& r) { return r.sameKey(*row); }),
             list.end());
  rewrite(list);
  setChanged(true);
}

// Saves a copy of the header, so `header_` takes the values that `saveDocument` sets only when it
// succeeds, and a failure leaves it as it was.
bool TfmQORLA02e::save() {
  if (!readFields()) return false;
  const auto failures = headerChecks(header_, qz::dateOfTDateTime(ctx_->actualDate));
  for (const std::string& m : failures) ShowBox(1, nullptr, m);
  if (!failures.empty()) return false;
  try {
    IndexDocHeader saved = header_;
    saveDocument(ctx_.payroll(), saved, rows());
    header_ = saved;
  } catch (const Failure&) {
    reportCurrentFailure();
    return false;
  }
  // From here on forming reloads the stored document, and preview and apply can find it by `und`.
  existing_ = true;
  setChanged(false);
  status("Документ записан");
  return true;
}

void TfmQORLA02e::aSaveExecute() {
  if (viewOnly_ || !changed_) return;
  save();
}

// Writes the list to a new report file named after the document number and opens it. The progress
// bar is hidden on both success and failure.
void TfmQORLA02e::aPrnStrExecute() {
  const auto list = rows();
  QString path;
  try {
    path = workbook::freshReportPath(workbook::reportFolder(), QString("Индексация_%1").arg(header_.nt));
    writeIndexReport(
        list, header_.rgsrt, path,
        [&](const IndexListRow& row, std::size_t done, std::size_t total) {
          // With 120 rows the status moves at rows 1, 51, 101 and 120.
          if (done % 50 != 1 && done != total) return;
          status("Подготовка в отчет -> " + utf8(row.names()));
          showProgress(static_cast<int>(done), static_cast<int>(total));
        },
        layout_);
  } catch (const Failure&) {
    showProgress(0, 0);
    status({});
    reportCurrentFailure();
    return;
  }
  showProgress(0, 0);
  status("Отчет записан: " + path);
  workbook::presentReport(path);
}

// The current row is taken before the order changes, so the cursor returns to it after the
// re-sort. The order is saved with the header, so a change counts as an edit.
void TfmQORLA02e::sortClick() {
  const uint8_t order = ui_->rbSrtFio->isChecked()  ? sortName
                        : ui_->rbSrtTn->isChecked() ? sortTabNumber
                                                    : sortStaffing;
  if (order == header_.rgsrt) return;
  const auto current = currentRow();
  const auto list = rows();
  header_.rgsrt = order;
  rewrite(list, current ? &*current : nullptr);
  setChanged(true);
}

// The filter flags are saved with the header, so a change counts as an edit; the grid reloads from
// the top because the current row may now be hidden.
void TfmQORLA02e::filterClick() {
  header_.sbf[fDepartments] = ui_->cbFPdr->isChecked() ? 1 : 0;
  header_.sbf[fHeadings] = ui_->cbFDolZ->isChecked() ? 1 : 0;
  header_.sbf[fVacancies] = ui_->cbFDolV->isChecked() ? 1 : 0;
  header_.sbf[fEmployees] = ui_->cbFFio->isChecked() ? 1 : 0;
  header_.sbf[fGood] = ui_->cbFNorm->isChecked() ? 1 : 0;
  header_.sbf[fErrors] = ui_->cbFErr->isChecked() ? 1 : 0;
  header_.sbf[fCorrected] = ui_->cbFKor->isChecked() ? 1 : 0;
  rec_.fill(0);
  PutSG_nRow(*sg_, 1);
  setChanged(true);
}

// A total of zero or less hides the bar; callers pass (0, 0) to clear it.
void TfmQORLA02e::showProgress(int done, int total) {
  ui_->pbProgress->setVisible(total > 0);
  if (total <= 0) return;
  ui_->pbProgress->setMaximum(total);
  ui_->pbProgress->setValue(done);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The counter lives in a `shared_ptr`, so every copy of the returned callable shares one count.
// Row 1 (count 0) shows and leaves `done` at 1; row 51 (count 50) shows next.
Progress TfmQORLA02e::rowProgress(const char* prefix, int total) {
  auto done = std::make_shared<int>(0);
  return [this, prefix, total, done](const IndexListRow& row) {
    // Every row counts; the screen is repainted every 50 of them.
    if ((*done)++ % 50 != 0) return;
    status(prefix + utf8(row.names()));
    showProgress(*done, total);
  };
}

// In a view-only screen the button can only repeat the transfer. Otherwise it confirms, saves if
// needed, runs the control pass, asks for the apply options, applies, marks the document processed
// and transfers.
void TfmQORLA02e::btOkClick() {
  if (viewOnly_) {
    // A processed document can hand its new rates to the personnel database again.
    if (header_.flzotz != 0 &&
        ShowBox(-1, nullptr, "Документ обработан. Повторить передачу новых окладов в БД Кадров?") == 0)
      transferToPersonnel();
    return;
  }
  if (ShowBox(-1, nullptr,
              "Запустить изменение оклада/тарифа у сотрудников?\n Эти изменения не могут быть отменены по "
              "завершению.") != 0)
    return;
  if (changed_) {
    if (ShowBox(-2, nullptr, "Сохранить изменения ?") != 0) {
      ShowBox(1, nullptr, "Необходимо записать изменения или формировать список заново");
      return;
    }
    if (!save()) return;
  }
  // A document never saved has no `und`, and the apply works on the saved document.
  if (header_.und == 0) {
    ShowBox(1, nullptr, "Необходимо записать изменения или формировать список заново");
    return;
  }
  const db::Date actual = qz::dateOfTDateTime(ctx_->actualDate);
  auto list = rows();
  const int total = static_cast<int>(list.size());
  // Errors are counted before the control pass, so `confirmApply` receives the count both before
  // and after it.
  const int oldErrors = static_cast<int>(
      std::count_if(list.begin(), list.end(), [](const IndexListRow& r) { return plainState(r.kerr) != stOk; }));
  int changedRows = 0;
  // The control pass changes the states in `list` in place; the count it returns is what the
  // status line reports.
  changedRows = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    return controlRows(att, tx, list, actual, rowProgress("Контроль -> ", total));
  });
  showProgress(0, 0);
  const auto current = currentRow();
  // Rewriting shows the new states, and a nonzero count marks the list changed, since the stored
  // codes differ now.
  rewrite(list, current ? &*current : nullptr);
  if (changedRows > 0) setChanged(true);
  status(QString("Контроль закончен, строк с ошибкой контроля: %1").arg(changedRows));

  const auto options = confirmApply(actual, oldErrors, changedRows);
  if (!options) return;

  ApplyCounts counts;
  try {
    int handed = 0;
    counts = underApplyHeading([&] {
      return applyRows(list, *options, rowProgress("Изменяем -> ", total), [&](const IndexListRow& row) {
        if (handed++ % 50 != 0) return;
        status(QString("Подготовка данных для БД Кадров -> Тн=%1").arg(row.tn));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      });
    });
  } catch (const Failure&) {
    showProgress(0, 0);
    status("Документ не обработан");
    reportCurrentFailure();
    return;
  }
  showProgress(0, 0);
  // Once applied, the document is processed and read-only: `updateActions` disables edits and
  // preview and leaves `btOk` for repeating the transfer.
  header_.flzotz = 1;
  viewOnly_ = true;
  changed_ = false;
  rewrite(list, current ? &*current : nullptr);
  updateActions();
  status(QString("Документ обработан: изменено строк %1, записей в базе %2").arg(counts.applied).arg(counts.total()));
  ShowBox(2, nullptr, applySummary(counts));
  transferToPersonnel();
}

void TfmQORLA02e::btPreviewClick() {
  if (!existing_ || header_.und == 0) {
    ShowBox(1, nullptr, "Документ не записан. Запишите его, чтобы увидеть предварительный расчёт.");
    return;
  }
  const db::Date actual = qz::dateOfTDateTime(ctx_->actualDate);
  // Read and controlled in one transaction that writes nothing; the list's unsaved edits stay as
  // they are: the preview is of what the apply would process, the saved document.
  const auto preview = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    const auto stored = readDocumentRows(att, tx, header_.und);
    return previewStored(att, tx, header_.und, actual,
                         rowProgress("Предварительный расчёт -> ", static_cast<int>(stored.size())));
  });
  showProgress(0, 0);
  status({});
  if (!preview) {
    ShowBox(1, nullptr, "Документ не найден: его удалил другой пользователь.");
    return;
  }
  workbook::ViewTable table = previewTable(*preview);
  if (changed_)
    table.notes.insert(table.notes.begin(),
                       "В списке есть незаписанные изменения: расчёт сделан по записанному документу, без них.");
  workbook::ViewDialog view("fmPreview", QString::fromStdString(previewStem(*preview)), kPreviewSheet, this);
  view.setTable(std::move(table));
  view.exec();
  ui_->SG->setFocus();
}

// Previews the saved document with the staffing grouping.
std::optional<IndexPreview> TfmQORLA02e::previewStored(db::Attachment& att, db::Transaction& tx, int32_t und,
                                                       db::Date actual, const Progress& progress) {
  return previewStoredDocument(att, tx, und, actual, staffingGroups, nullptr, progress);
}

// Forms the list from `header_` and `books_`.
FormedList TfmQORLA02e::formRows(db::Attachment& att, db::Transaction& tx, const Progress& progress) {
  return formList(att, tx, header_, books_, progress);
}

// Builds the row for employee `kp` from `header_` and `books_`; this version never fills the
// refusal text.
std::optional<IndexListRow> TfmQORLA02e::addedEmployee(db::Attachment& att, db::Transaction& tx, int32_t kp,
                                                       std::string&) {
  return employeeRow(att, tx, header_, books_, kp, true);
}

// Opens the row dialog, read-only when the screen is, and returns its result.
int TfmQORLA02e::editRow(IndexListRow& row) {
  return EditIndexRow(row, viewOnly_, ctx_->formScale, this);
}

// Runs the control pass over `rows` against the header.
int TfmQORLA02e::controlRows(db::Attachment& att, db::Transaction& tx, std::vector<IndexListRow>& rows, db::Date actual,
                             const Progress& progress) {
  return controlPass(att, tx, header_, rows, actual, progress);
}

// Asks about surcharges only when the indexation date is before the actual date; otherwise
// `surcharges` keeps its default. Declining the final question cancels the apply.
std::optional<ApplyOptions> TfmQORLA02e::confirmApply(db::Date actual, int, int) {
  ApplyOptions options;
  options.actualDate = actual;
  if (indexationDate(header_) < actual)
    options.surcharges = ShowBox(-1, nullptr, "Формировать доплаты в Зарплату за закрытые месяца") == 0;
  if (ShowBox(-2, nullptr, "Проверка закончена. Продолжить?") != 0) return std::nullopt;
  return options;
}

// Applies the document through the payroll connection.
ApplyCounts TfmQORLA02e::applyRows(std::vector<IndexListRow>& rows, const ApplyOptions& options,
                                   const Progress& changing, const Progress& handingOver) {
  return applyDocument(ctx_.payroll(), header_, rows, options, changing, handingOver);
}

// A position row with no rates (`stv` equal to 0) is shown as a heading.
QString TfmQORLA02e::positionLabel(const IndexListRow& row) const {
  return row.stv != 0 ? QString() : QString("[ЗАГОЛОВОК] ");
}

// Needs a personnel attachment, and reports when there is none. The transfer reads the document by
// `und`, updates the status every 50 tab numbers, and reports a failure without leaving the
// screen.
void TfmQORLA02e::transferToPersonnel() {
  db::Attachment* personnel = ctx_.personnelAttachment();
  if (personnel == nullptr) {
    ShowBox(2, nullptr, "База Кадров не подключена");
    return;
  }
  try {
    int shown = 0;
    const TransferReport report = indexation::transferToPersonnel(
        ctx_.payrollAttachment(), ctx_.personnelModule()->dbKdr, header_.und, [&](int32_t tn) {
          if (shown++ % 50 != 0) return;
          status(QString("Передаем Кадрам -> Тн=%1").arg(tn));
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    status("Передача в БД Кадров закончена");
    ShowBox(2, nullptr, transferSummary(report));
  } catch (const Failure&) {
    status("Передача в БД Кадров не выполнена");
    reportCurrentFailure();
  }
}

// Closes the screen with the accepted result.
void TfmQORLA02e::aOkExecute() {
  leaveWith(QDialog::Accepted);
}

// Unsaved edits count only in an editable screen.
bool TfmQORLA02e::hasUnsavedEdits() const {
  return changed_ && !viewOnly_;
}

// Returns 1 when the screen closes accepted and -1 otherwise, including every refusal and
// exception before it opens. `header` takes the form's header after `exec`, even when the screen
// was not accepted.
int RunIndexList(const ScreenContext& ctx, IndexDocHeader& header, bool viewOnly, bool existing, QWidget* parent) {
  try {
    const bool arrangement = arrangementVariant(ctx.payroll());
    if (arrangement && arrangementListFactory == nullptr) {
      ShowBox(2, nullptr,
              "Индексация по штатной расстановке (константа OTZKDRS = 0) в этой версии не построена.\n"
              "Список не открыт.");
      return -1;
    }
    if (const std::string problem = checkActivityKinds(ctx.payroll()); !problem.empty()) {
      ShowBox(1, nullptr, problem);
      return -1;
    }
    const std::unique_ptr<TfmQORLA02e> screen =
        arrangement ? arrangementListFactory(ctx, header, viewOnly, existing, parent)
                    : std::make_unique<TfmQORLA02e>(ctx, header, viewOnly, existing, parent);
    if (!screen) return -1;
    TfmQORLA02e& form = *screen;
    // A missing yearly norm of hours is only a warning; the list still opens.
    if (form.header().fd) {
      int y = 0, m = 0, d = 0;
      form.header().fd->toYmd(y, m, d);
      const double norm = readIn(
          ctx.payroll(), [y](db::Attachment& att, db::Transaction& tx) { return codes::yearlyNorm(att, tx, y); });
      if (norm == 0) ShowBox(2, nullptr, "Нет среднегодовой нормы часов");
    }
    const int result = form.exec();
    header = form.header();
    return result == QDialog::Accepted ? 1 : -1;
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, "Ошибка открытия списка изменения тарифа\n" + failureText(e));
    return -1;
  }
}

}  // namespace qz::indexation
