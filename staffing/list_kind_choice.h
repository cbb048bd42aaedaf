#pragma once
// The choice of the list kind before the staffing table opens.
#include <memory>

#include "common/screen_context.h"
#include "forms/screen_form.h"

namespace Ui {
class TFVbrht;
}

namespace qz::staffing {

// "Выбор": "Штатное расписание" closes with 1, "Численный квалификационный состав рабочих" with 2,
// Esc or closing the window with 0. Enter presses the focused button; the first has the focus.
class TFVbrht : public ScreenForm {
  Q_OBJECT

 public:
  explicit TFVbrht(const ScreenContext& ctx, QWidget* parent = nullptr);
  ~TFVbrht() override;

 private slots:
  void btShtatClick();
  void btRabClick();

 private:
  std::unique_ptr<Ui::TFVbrht> ui_;
};

// Shows the choice modally; 1, 2, or 0 when cancelled.
int ChooseListKind(const ScreenContext& ctx, QWidget* parent = nullptr);

}  // namespace qz::staffing
