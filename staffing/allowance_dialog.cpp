#include "staffing/allowance_dialog.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <cstdint>
#include <cstring>

#include "common/module_protocol.h"
#include "forms/guarded_slot.h"
#include "text/win1251.h"
#include "ui_allowance_dialog.h"

namespace qz::staffing {

double numberOfText(const QString& text) {
  QString t = text.trimmed();
  t.replace(',', '.');
  t.remove(' ');
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? v : 0.0;
}

TKorndht::TKorndht(const ScreenContext& ctx, const AllowanceEdit& allowance, bool isNew, QWidget* parent)
    : ScreenForm(parent, ctx->formScale),
      ui(std::make_unique<Ui::Korndht>()),
      ctx_(ctx),
      edit_(allowance),
      isNew_(isNew),
      hasType_(!isNew) {
  ui->setupUi(this);
  setWindowTitle(isNew ? "НОВАЯ НАДБАВКА" : "КОРРЕКТИРОВКА НАДБАВКИ");
  ui->edValue->setValidator(
      new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,10}([.,][0-9]{0,2})?"), ui->edValue));
  showType();
  (edit_.kind == 1 ? ui->rbRub : ui->rbPrc)->setChecked(true);
  ui->edValue->setText(QString::number(edit_.value, 'f', 2));

  // A correction keeps its type: only a new allowance reaches the dictionary.
  ui->btNad->setEnabled(isNew);
  for (QLineEdit* e : {ui->edNad, ui->edKod, ui->edKnu}) {
    e->setEnabled(isNew);
    e->installEventFilter(this);
  }
  connectGuarded(ui->btNad, &QToolButton::clicked, this, &TKorndht::btNadClick);
  connectGuarded(ui->btSave, &QPushButton::clicked, this, &TKorndht::btSaveClick);
  connect(ui->btExit, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->rbPrc, &QRadioButton::clicked, this, &TKorndht::allowSave);
  connect(ui->rbRub, &QRadioButton::clicked, this, &TKorndht::allowSave);
  connect(ui->edValue, &QLineEdit::textEdited, this, &TKorndht::allowSave);
  (isNew ? static_cast<QWidget*>(ui->edNad) : ui->edValue)->setFocus();
}

TKorndht::~TKorndht() = default;

bool TKorndht::eventFilter(QObject* watched, QEvent* event) {
  if (isNew_ && (watched == ui->edNad || watched == ui->edKod || watched == ui->edKnu)) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      runGuarded([this] { chooseType(); });
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Space || key == Qt::Key_F3) {
        runGuarded([this] { chooseType(); });
        return true;
      }
    }
  }
  return ScreenForm::eventFilter(watched, event);
}

void TKorndht::btNadClick() {
  chooseType();
}

void TKorndht::chooseType() {
  siblings::AllowanceChoice choice{};
  choice.kod = edit_.kod;
  choice.knu = edit_.knu;
  const int result = ctx_->l_call("TILMA", "TILMA20L", {reinterpret_cast<intptr_t>(&choice)});
  if (result != siblings::kChosen) return;
  edit_.kod = choice.kod;
  edit_.knu = choice.knu;
  edit_.name = text::win1251ToUtf8(std::string(choice.name, strnlen(choice.name, sizeof choice.name)));
  hasType_ = true;
  showType();
  ui->btSave->setEnabled(true);
  ui->edValue->setFocus();
}

void TKorndht::showType() {
  ui->edNad->setText(QString::fromStdString(edit_.name));
  ui->edKod->setText(hasType_ ? QString::number(edit_.kod) : QString());
  ui->edKnu->setText(hasType_ ? QString::number(edit_.knu) : QString());
}

void TKorndht::allowSave() {
  if (hasType_) ui->btSave->setEnabled(true);
}

void TKorndht::btSaveClick() {
  if (!hasType_) return;
  edit_.kind = ui->rbRub->isChecked() ? 1 : 0;
  edit_.value = numberOfText(ui->edValue->text());
  accept();
}

int EditAllowance(const ScreenContext& ctx, AllowanceEdit& allowance, bool isNew, QWidget* parent) {
  TKorndht dialog(ctx, allowance, isNew, parent);
  if (dialog.exec() != QDialog::Accepted) return -1;
  allowance = dialog.allowance();
  return 0;
}

}  // namespace qz::staffing
