/*
 * Shows a modal two-button choice of list kind; each button closes the dialog with its own code, 1
 * or 2, and ChooseListKind reports anything else as 0.
 */
#include "staffing/list_kind_choice.h"

#include "ui_list_kind_choice.h"

namespace qz::staffing {

TFVbrht::TFVbrht(const ScreenContext& ctx, QWidget* parent)
    : ScreenForm(parent, ctx->formScale), ui_(std::make_unique<Ui::TFVbrht>()) {
  ui_->setupUi(this);
  connect(ui_->btShtat, &QPushButton::clicked, this, &TFVbrht::btShtatClick);
  connect(ui_->btRab, &QPushButton::clicked, this, &TFVbrht::btRabClick);
  ui_->btShtat->setFocus();
}

TFVbrht::~TFVbrht() = default;

void TFVbrht::btShtatClick() {
  done(1);
}

void TFVbrht::btRabClick() {
  done(2);
}

int ChooseListKind(const ScreenContext& ctx, QWidget* parent) {
  TFVbrht dialog(ctx, parent);
  const int result = dialog.exec();
  // Any other exec result, such as that of a rejected dialog, becomes 0.
  return result == 1 || result == 2 ? result : 0;
}

}  // namespace qz::staffing
