#include "indexation/index_row_dialog.h"

#include <QLineEdit>

#include "forms/guarded_slot.h"
#include "indexation/row_states.h"
#include "messages/messages.h"
#include "ui_index_row_dialog.h"

namespace qz::indexation {
namespace {

QString rateText(double value) {
  return QString::number(value, 'f', 2);
}

// A typed amount with a point or a comma; nothing when it does not read as a number.
std::optional<double> amountOf(const QString& text) {
  QString s = text.trimmed();
  s.replace(',', '.').remove(' ');
  bool ok = false;
  const double value = s.toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

TfmQORLA02d::TfmQORLA02d(const IndexListRow& row, bool viewOnly, int formScale, QWidget* parent)
    : TfmQORLA02d(row, viewOnly, formScale, RowLayout::staffing, parent) {}

TfmQORLA02d::TfmQORLA02d(const IndexListRow& row, bool viewOnly, int formScale, RowLayout layout, QWidget* parent)
    : ScreenForm(parent, formScale), ui_(std::make_unique<Ui::TfmQORLA02d>()), row_(row) {
  ui_->setupUi(this);
  const int32_t code = plainState(row.kerr);
  ui_->lb->setText(QString::fromUtf8(stateText(row.kerr, layout)));
  ui_->edSOkl->setText(rateText(row.sokl));
  ui_->edNOkl->setText(rateText(row.nokl));
  ui_->edSRz->setText(QString::number(row.rz));
  ui_->edNRz->setText(QString::number(row.rz));
  ui_->cbHtr->setChecked(row.cbkor[kMarkStaffing] != 0);
  ui_->cbZp->setChecked(row.cbkor[kMarkPayroll] != 0);
  // Past 19 the staffing table has nothing of the row to change; a position has no account.
  ui_->cbHtr->setEnabled(code <= 19);
  ui_->cbZp->setEnabled(code != stTransferOrder && !row.isPosition());
  ui_->btOk->setEnabled(!viewOnly && correctable(row.kerr, layout));
  if (viewOnly) {
    ui_->edNOkl->setReadOnly(true);
    ui_->edNRz->setReadOnly(true);
  }
  connectGuarded(ui_->btOk, &QPushButton::clicked, this, &TfmQORLA02d::btOkClick);
  connect(ui_->btCn, &QPushButton::clicked, this, &QDialog::reject);
}

TfmQORLA02d::~TfmQORLA02d() = default;

void TfmQORLA02d::btOkClick() {
  if (!ui_->btOk->isEnabled()) return;
  const auto rate = amountOf(ui_->edNOkl->text());
  if (!rate || *rate <= 0) {
    ShowBox(1, nullptr, "Новый оклад (тариф) должен быть числом больше нуля");
    ui_->edNOkl->setFocus();
    return;
  }
  bool gradeOk = false;
  const int grade = ui_->edNRz->text().trimmed().toInt(&gradeOk);
  // The staffing table needs a grade of the grid; the account alone does without one.
  const int lowest = ui_->cbHtr->isChecked() ? 1 : 0;
  if (!gradeOk || grade < lowest || grade > 20) {
    ShowBox(1, nullptr, lowest == 1 ? "Разряд должен быть числом от 1 до 20" : "Разряд должен быть числом от 0 до 20");
    ui_->edNRz->setFocus();
    return;
  }
  row_.nokl = *rate;
  row_.rz = grade;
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
