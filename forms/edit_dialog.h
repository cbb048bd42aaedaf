#pragma once
// The edit dialog: a record's fields in clientArea() above the buttons "&Сохранить" (bbOk) and
// "&Отмена" (bbCancel). Enter walks the fields as Tab does; on a button it presses the button.
// Settings: section = form name.
#include <QPushButton>

#include "forms/form_base.h"

namespace qz {

class TfmEdit : public ZoomForm {
  Q_OBJECT
 public:
  static constexpr char kAddingSuffix[] = ": Добавляем запись";
  static constexpr char kEditingSuffix[] = ": Редактируем запись";

  explicit TfmEdit(QWidget* parent = nullptr);

  // Caption = title + the suffix of the mode.
  void setEditCaption(const QString& title, bool adding);

 public slots:
  // Saving is the work of descendants; the base accepts.
  virtual void bbOkClick();
  virtual void bbCancelClick();

 protected:
  SettingsPlace settingsPlace() const override;
  bool previewKey(QWidget* target, QKeyEvent* event) override;

  QPushButton* bbOk;
  QPushButton* bbCancel;
};

}  // namespace qz
