#include "forms/edit_dialog.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "forms/guarded_slot.h"

namespace qz {

TfmEdit::TfmEdit(QWidget* parent) : ZoomForm(parent) {
  bbOk = new QPushButton(QStringLiteral("&Сохранить"), this);
  bbOk->setObjectName(QStringLiteral("bbOk"));
  bbCancel = new QPushButton(QStringLiteral("&Отмена"), this);
  bbCancel->setObjectName(QStringLiteral("bbCancel"));
  connectGuarded(bbOk, &QPushButton::clicked, this, &TfmEdit::bbOkClick);
  connectGuarded(bbCancel, &QPushButton::clicked, this, &TfmEdit::bbCancelClick);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bbOk);
  buttons->addWidget(bbCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(clientArea(), 1);
  layout->addLayout(buttons);
}

void TfmEdit::setEditCaption(const QString& title, bool adding) {
  setWindowTitle(title + QString::fromUtf8(adding ? kAddingSuffix : kEditingSuffix));
}

void TfmEdit::bbOkClick() {
  accept();
}

void TfmEdit::bbCancelClick() {
  reject();
}

ZoomForm::SettingsPlace TfmEdit::settingsPlace() const {
  SettingsPlace place;
  place.section = formName();
  return place;
}

bool TfmEdit::previewKey(QWidget* target, QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->type() == QEvent::KeyPress && !qobject_cast<QAbstractButton*>(target)) {
    focusNextPrevChild(true);
    return true;
  }
  return ZoomForm::previewKey(target, event);
}

}  // namespace qz
