#include "forms/edit_dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "forms/guarded_slot.h"
#include "messages/messages.h"

namespace qz {

TfmEdit::TfmEdit(QWidget* parent) : ZoomForm(parent) {
  bbOk = new QPushButton(QStringLiteral("&Сохранить"), this);
  bbOk->setObjectName(QStringLiteral("bbOk"));
  bbCancel = new QPushButton(QStringLiteral("&Отмена"), this);
  bbCancel->setObjectName(QStringLiteral("bbCancel"));
  // No default button: Enter in a field walks on and never saves.
  for (QPushButton* button : {bbOk, bbCancel}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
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
  if (mayLeave()) reject();
}

bool TfmEdit::mayLeave() {
  return !hasEdits() || ShowBox(-1, nullptr, kLeaveQuestion) == 0;
}

bool TfmEdit::hasEdits() const {
  return !opened_.isEmpty() && fieldStates() != opened_;
}

QStringList TfmEdit::fieldStates() const {
  QStringList states;
  for (const QWidget* w : clientArea()->findChildren<QWidget*>()) {
    QString state;
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
      state = line->text();
    else if (const auto* text = qobject_cast<const QPlainTextEdit*>(w))
      state = text->toPlainText();
    else if (const auto* combo = qobject_cast<const QComboBox*>(w))
      state = QString::number(combo->currentIndex());
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isCheckable())
      state = button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    else
      continue;
    // A code field keeps its code apart from the name it shows.
    const QVariant tag = w->property("tag");
    if (tag.isValid()) state += QLatin1Char('\x1f') + tag.toString();
    states << w->objectName() + QLatin1Char('=') + state;
  }
  // Never empty once taken, so that a dialog without fields is not taken for one not yet open.
  states << QString();
  return states;
}

QWidget* TfmEdit::firstField() const {
  for (QWidget* w = clientArea()->nextInFocusChain(); w && w != clientArea(); w = w->nextInFocusChain()) {
    if (!clientArea()->isAncestorOf(w)) continue;
    if (w->isEnabled() && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus)) return w;
  }
  return nullptr;
}

void TfmEdit::firstShown() {
  ZoomForm::firstShown();
  // The buttons were made before the fields: they go after them in the Tab order.
  QWidget* last = nullptr;
  for (QWidget* w = clientArea()->nextInFocusChain(); w && w != clientArea(); w = w->nextInFocusChain()) {
    if (w == bbOk || w == bbCancel) continue;
    if (clientArea()->isAncestorOf(w)) last = w;
  }
  if (last) {
    setTabOrder(last, bbOk);
    setTabOrder(bbOk, bbCancel);
  }
  opened_ = fieldStates();
  if (QWidget* field = firstField()) field->setFocus(Qt::OtherFocusReason);
}

void TfmEdit::closeEvent(QCloseEvent* event) {
  if (!mayLeave()) {
    event->ignore();
    return;
  }
  ZoomForm::closeEvent(event);
}

ZoomForm::SettingsPlace TfmEdit::settingsPlace() const {
  SettingsPlace place;
  place.section = formName();
  return place;
}

bool TfmEdit::previewKey(QWidget* target, QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !qobject_cast<QAbstractButton*>(target)) {
    if (event->type() == QEvent::KeyPress) focusNextPrevChild(true);
    return true;
  }
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (event->type() == QEvent::KeyPress) bbCancelClick();
    return true;
  }
  return ZoomForm::previewKey(target, event);
}

}  // namespace qz
