#pragma once
// The edit dialog: a record's fields in clientArea() above the buttons "&Сохранить" (bbOk) and
// "&Отмена" (bbCancel). It opens on its first field; Enter walks the fields as Tab does, on a button
// it presses the button. Esc, "Отмена" and the window's close ask before they drop edits.
// Settings: section = form name.
#include <QPushButton>
#include <QStringList>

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
  // True when a field differs from what it held when the dialog opened.
  bool hasUnsavedEdits() const override;

 public slots:
  // Saving is the work of descendants; the base accepts.
  virtual void bbOkClick();

 protected:
  SettingsPlace settingsPlace() const override;
  void firstShown() override;

  // The first field that takes the focus, none when every field is off.
  QWidget* firstField() const;

  QPushButton* bbOk;
  QPushButton* bbCancel;

 private:
  QStringList opened_;  // the fields as the dialog opened
};

}  // namespace qz
