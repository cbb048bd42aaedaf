#pragma once
// The allowance editor of the position correction: the type of an allowance (chosen from the
// allowance dictionary for a new one, fixed in a correction), its kind and its value.
#include <QStringList>
#include <memory>
#include <string>

#include "common/screen_context.h"
#include "forms/screen_form.h"

namespace Ui {
class Korndht;
}

namespace qz::staffing {

// What the editor shows and hands back.
struct AllowanceEdit {
  int kod = 0;
  int knu = 0;
  int kind = 0;      // 0 percent ("%"), 1 amount ("РУБ")
  std::string name;  // N of the allowance dictionary, UTF-8
  double value = 0;
};

// The allowance of a staffing place: its type and its percent or amount.
class TKorndht : public ScreenForm {
  Q_OBJECT
 public:
  TKorndht(const ScreenContext& ctx, const AllowanceEdit& allowance, bool isNew, QWidget* parent = nullptr);
  ~TKorndht() override;

  const AllowanceEdit& allowance() const { return edit_; }

 protected:
  bool hasUnsavedEdits() const override;

 private slots:
  void btSaveClick();

 private:
  void chooseType();
  void showType();
  // The save button waits for a type and a touch of the kind or the value.
  void allowSave();
  // The value is read as a percent or as an amount, as the kind says.
  void followKind();

  std::unique_ptr<Ui::Korndht> ui;
  ScreenContext ctx_;
  AllowanceEdit edit_;
  bool isNew_;
  bool hasType_;
  QStringList opened_;
};

// Opens the editor: 0 when "ЗАПИСАТЬ" took the values into `allowance`, -1 on "ВЫХОД" or Esc.
int EditAllowance(const ScreenContext& ctx, AllowanceEdit& allowance, bool isNew, QWidget* parent = nullptr);

}  // namespace qz::staffing
