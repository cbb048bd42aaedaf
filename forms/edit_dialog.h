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
  static constexpr char kLeaveQuestion[] = "Изменения не сохранены. Выйти без сохранения?";

  explicit TfmEdit(QWidget* parent = nullptr);

  // Caption = title + the suffix of the mode.
  void setEditCaption(const QString& title, bool adding);
  // True when a field differs from what it held when the dialog opened.
  virtual bool hasEdits() const;

 public slots:
  // Saving is the work of descendants; the base accepts.
  virtual void bbOkClick();
  // Asks before it drops edits; "Нет" keeps the dialog open.
  virtual void bbCancelClick();

 protected:
  SettingsPlace settingsPlace() const override;
  bool previewKey(QWidget* target, QKeyEvent* event) override;
  void firstShown() override;
  void closeEvent(QCloseEvent* event) override;

  // True when there is nothing to lose or the clerk agrees to drop the edits.
  bool mayLeave();
  // The first field that takes the focus, none when every field is off.
  QWidget* firstField() const;

  QPushButton* bbOk;
  QPushButton* bbCancel;

 private:
  QStringList fieldStates() const;

  QStringList opened_;  // the fields as the dialog opened
};

}  // namespace qz
