/*
 * Shows one indexation row for correction and writes the confirmed new rate, grade and change
 * marks into the dialog's copy of the row. The layout-taking constructor fills the fields from the
 * row and enables the controls by the row's state code. btOkClick validates the input, stores it
 * and marks the row corrected. EditIndexRow and EditArrangementIndexRow run the dialog modally and
 * copy the row back only when it was accepted.
 */
#include "indexation/index_row_dialog.h"

#include <QLineEdit>

#include "forms/amount_field.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "indexation/row_states.h"
#include "messages/messages.h"
#include "ui_index_row_dialog.h"

namespace qz::indexation {
namespace {

// The grade of a row: the staffing table knows grades 1 to 20; the account alone does without one.
constexpr int kHighestGrade = 20;

}  // namespace

TfmQORLA02d::TfmQORLA02d(const IndexListRow& row, bool viewOnly, int formScale, QWidget* parent)
    : TfmQORLA02d(row, viewOnly, formScale, RowLayout::staffing, parent) {}

// The row is copied into row_, so the caller's row stays untouched until runDialog copies it back
// after acceptance.
TfmQORLA02d::TfmQORLA02d(const IndexListRow& row, bool viewOnly, int formScale, RowLayout layout, QWidget* parent)
    : ScreenForm(parent, formScale), ui_(std::make_unique<Ui::TfmQORLA02d>()), row_(row) {
  ui_->setupUi(this);
  const int32_t code = plainState(row.kerr);
  ui_->lb->setText(QString::fromUtf8(stateText(row.kerr, layout)));
  ui_->edSOkl->setText(amountFieldText(row.sokl, kSalaryRule));
  ui_->edNOkl->setFieldName("Новый оклад (тариф)");
  ui_->edNOkl->setRule(kSalaryRule);
  ui_->edNOkl->setValue(row.nokl);
  ui_->edSRz->setText(QString::number(row.rz));
  ui_->edNRz->setFieldName("Разряд");
  ui_->edNRz->setRule(kGradeRule);
  ui_->edNRz->setValue(row.rz);
  ui_->cbHtr->setChecked(row.cbkor[kMarkStaffing] != 0);
  ui_->cbZp->setChecked(row.cbkor[kMarkPayroll] != 0);
  // Past 19 the staffing table has nothing of the row to change, but for a pay cut the clerk
  // confirms; a position has no account.
  ui_->cbHtr->setEnabled(code <= 19 || code == stRateCut);
  ui_->cbZp->setEnabled(code != stTransferOrder && !row.isPosition());
  // Confirming needs both an editable dialog and a state that the list of this layout allows to be
  // corrected.
  ui_->btOk->setEnabled(!viewOnly && correctable(row.kerr, layout));
  if (viewOnly) {
    ui_->edNOkl->setReadOnly(true);
    ui_->edNRz->setReadOnly(true);
  }
  connectGuarded(ui_->btOk, &QPushButton::clicked, this, &TfmQORLA02d::btOkClick);
  connect(ui_->btCn, &QPushButton::clicked, this, [this] { leave(); });
  setEnterWalksFields(true);
  // The snapshot is taken after every field is filled, so the initial values do not count as
  // unsaved edits.
  opened_ = fieldStates(this);
}

bool TfmQORLA02d::hasUnsavedEdits() const {
  return fieldStates(this) != opened_;
}

TfmQORLA02d::~TfmQORLA02d() = default;

void TfmQORLA02d::btOkClick() {
  // Returns early when the button is disabled, for example in view-only mode or when the state
  // cannot be corrected.
  if (!ui_->btOk->isEnabled()) return;
  double rate = 0;
  double grade = 0;
  if (!ui_->edNOkl->check(rate) || !ui_->edNRz->check(grade)) return;
  // The staffing table needs a grade of the grid; the account alone does without one.
  const int lowest = ui_->cbHtr->isChecked() ? 1 : 0;
  // With the staffing mark checked, grade 0 is refused; unchecked, any grade from 0 to 20 passes.
  if (grade < lowest || grade > kHighestGrade) {
    refuseField(ui_->edNRz, fieldMessage(lowest == 1 ? "Разряд должен быть числом от 1 до 20"
                                                     : "Разряд должен быть числом от 0 до 20",
                                         ui_->edNRz->fieldName()));
    return;
  }
  row_.nokl = rate;
  // The grade is already range-checked; the cast drops any fractional part.
  row_.rz = static_cast<int32_t>(grade);
  row_.cbkor[kMarkStaffing] = ui_->cbHtr->isChecked() ? 1 : 0;
  row_.cbkor[kMarkPayroll] = ui_->cbZp->isChecked() ? 1 : 0;
  row_.kerr = markedCorrected(row_.kerr);
  accept();
}

TfmQORLA02n::TfmQORLA02n(const IndexListRow& row, bool viewOnly, int formScale, QWidget* parent)
    : TfmQORLA02d(row, viewOnly, formScale, RowLayout::arrangement, parent) {
  setObjectName("fmQORLA02n");
}

namespace {

// On cancel it returns -1 and leaves `row` as it was; on acceptance it copies the edited row over
// it and returns 1.
int runDialog(TfmQORLA02d& dialog, IndexListRow& row) {
  if (dialog.exec() != QDialog::Accepted) return -1;
  row = dialog.row();
  return 1;
}

}  // namespace

int EditIndexRow(IndexListRow& row, bool viewOnly, int formScale, QWidget* parent) {
  TfmQORLA02d dialog(row, viewOnly, formScale, parent);
  return runDialog(dialog, row);
}

int EditArrangementIndexRow(IndexListRow& row, bool viewOnly, int formScale, QWidget* parent) {
  TfmQORLA02n dialog(row, viewOnly, formScale, parent);
  return runDialog(dialog, row);
}

}  // namespace qz::indexation
