/*
 * Runs the allowance editor. TKorndht shows an AllowanceEdit and lets a new allowance take its
 * type from the allowance dictionary through the TILMA module. It writes the kind and value into
 * its copy only when saving passes the value check. The value field's rule and name follow the
 * kind radio buttons, and hasUnsavedEdits compares against the field states taken at the end of
 * the constructor. EditAllowance opens the editor modally and copies the edited values back only
 * on acceptance.
 */
#include "staffing/allowance_dialog.h"

#include <cstdint>
#include <cstring>

#include "common/module_protocol.h"
#include "forms/amount_field.h"
#include "forms/chooser_keys.h"
#include "forms/guarded_slot.h"
#include "messages/messages.h"
#include "text/win1251.h"
#include "ui_allowance_dialog.h"

namespace qz::staffing {

namespace {

// An allowance is worth something, up or down: 0 adds nothing (a row is deleted instead); a
// percent has at most three digits before the point, an amount ten.
constexpr AmountRule kAmountRule{10, 2, true, false};
constexpr AmountRule kPercentRule{3, 2, true, false};

}  // namespace

// hasType_ starts true for a correction, since an existing allowance already has its type.
TKorndht::TKorndht(const ScreenContext& ctx, const AllowanceEdit& allowance, bool isNew, QWidget* parent)
    : ScreenForm(parent, ctx->formScale),
      ui(std::make_unique<Ui::Korndht>()),
      ctx_(ctx),
      edit_(allowance),
      isNew_(isNew),
      hasType_(!isNew) {
  ui->setupUi(this);
  setWindowTitle(isNew ? "НОВАЯ НАДБАВКА" : "КОРРЕКТИРОВКА НАДБАВКИ");
  showType();
  (edit_.kind == 1 ? ui->rbRub : ui->rbPrc)->setChecked(true);
  // Called directly because the toggled connections are only made below, so setChecked above did
  // not reach followKind.
  followKind();
  ui->edValue->setValue(edit_.value);

  // A correction keeps its type: only a new allowance reaches the dictionary.
  ui->btNad->setEnabled(isNew);
  // A correction disables the type fields. The chooser is still wired, with edNad also tied to
  // btNad.
  for (QLineEdit* e : {ui->edNad, ui->edKod, ui->edKnu}) {
    e->setEnabled(isNew);
    openChooserOn(
        e, [this] { chooseType(); }, e == ui->edNad ? ui->btNad : nullptr);
  }
  connectGuarded(ui->btSave, &QPushButton::clicked, this, &TKorndht::btSaveClick);
  connectGuarded(ui->btExit, &QPushButton::clicked, this, [this] { leave(); });
  for (QRadioButton* rb : {ui->rbPrc, ui->rbRub}) {
    connect(rb, &QRadioButton::clicked, this, &TKorndht::allowSave);
    connect(rb, &QRadioButton::toggled, this, &TKorndht::followKind);
  }
  connect(ui->edValue, &QLineEdit::textEdited, this, &TKorndht::allowSave);
  setEnterWalksFields(true);
  (isNew ? static_cast<QWidget*>(ui->edNad) : ui->edValue)->setFocus();
  // The snapshot is taken last, after every field is filled, so opening the editor alone counts as
  // no edit.
  opened_ = fieldStates(this);
}

TKorndht::~TKorndht() = default;

void TKorndht::followKind() {
  const bool amount = ui->rbRub->isChecked();
  ui->edValue->setRule(amount ? kAmountRule : kPercentRule);
  ui->edValue->setFieldName(amount ? "Количество, руб" : "Количество, %");
}

bool TKorndht::hasUnsavedEdits() const {
  return fieldStates(this) != opened_;
}

void TKorndht::chooseType() {
  siblings::AllowanceChoice choice{};
  choice.kod = edit_.kod;
  choice.knu = edit_.knu;
  // The block carries the current KOD and KNU, so the chooser opens on the allowance already set.
  const int result = ctx_->l_call("TILMA", "TILMA20L", {reinterpret_cast<intptr_t>(&choice)});
  // Anything but kChosen (a cancel or a refused call) leaves the edit unchanged.
  if (result != siblings::kChosen) return;
  edit_.kod = choice.kod;
  edit_.knu = choice.knu;
  // strnlen stops at the array's end, so a name that fills the whole buffer without a terminator
  // is still read within bounds.
  edit_.name = text::win1251ToUtf8(std::string(choice.name, strnlen(choice.name, sizeof choice.name)));
  hasType_ = true;
  showType();
  // Choosing a type counts as an edit, so saving becomes possible without touching the value.
  ui->btSave->setEnabled(true);
  ui->edValue->setFocus();
}

void TKorndht::showType() {
  ui->edNad->setText(QString::fromStdString(edit_.name));
  // Without a type the code fields stay empty rather than showing 0.
  ui->edKod->setText(hasType_ ? QString::number(edit_.kod) : QString());
  ui->edKnu->setText(hasType_ ? QString::number(edit_.knu) : QString());
}

void TKorndht::allowSave() {
  if (hasType_) ui->btSave->setEnabled(true);
}

void TKorndht::btSaveClick() {
  if (!hasType_) return;
  double value = 0;
  // A value that fails the field's rule keeps the editor open, with the edit unchanged.
  if (!ui->edValue->check(value)) return;
  edit_.kind = ui->rbRub->isChecked() ? 1 : 0;
  edit_.value = value;
  accept();
}

int EditAllowance(const ScreenContext& ctx, AllowanceEdit& allowance, bool isNew, QWidget* parent) {
  TKorndht dialog(ctx, allowance, isNew, parent);
  // On -1 the caller's allowance is left as it was.
  if (dialog.exec() != QDialog::Accepted) return -1;
  allowance = dialog.allowance();
  return 0;
}

}  // namespace qz::staffing
