/*
 * The base of the edit dialog puts the descendants' fields (clientArea) above a right-aligned row
 * of save and cancel buttons and turns on Enter-walks-fields. On the first show it moves the
 * buttons after the last field in the Tab chain, snapshots the field states into opened_, and
 * focuses the first focusable field. hasUnsavedEdits compares the current states with that
 * snapshot, so it stays false until firstShown has run.
 */
#include "forms/edit_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "forms/guarded_slot.h"

namespace qz {

TfmEdit::TfmEdit(QWidget* parent) : ZoomForm(parent) {
  bbOk = new QPushButton(QStringLiteral("&Сохранить"), this);
  bbOk->setObjectName(QStringLiteral("bbOk"));
  bbCancel = new QPushButton(QStringLiteral("&Отмена"), this);
  bbCancel->setObjectName(QStringLiteral("bbCancel"));
  // Enter in a field walks on and never saves.
  setEnterWalksFields(true);
  connectGuarded(bbOk, &QPushButton::clicked, this, &TfmEdit::bbOkClick);
  // Cancel takes the same leave() path as Esc in ZoomForm::keyPressEvent.
  connectGuarded(bbCancel, &QPushButton::clicked, this, [this] { leave(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bbOk);
  buttons->addWidget(bbCancel);
  auto* layout = new QVBoxLayout(this);
  // Stretch 1: the fields take all spare height, and the buttons keep their natural size.
  layout->addWidget(clientArea(), 1);
  layout->addLayout(buttons);
}

void TfmEdit::setEditCaption(const QString& title, bool adding) {
  setWindowTitle(title + QString::fromUtf8(adding ? kAddingSuffix : kEditingSuffix));
}

void TfmEdit::bbOkClick() {
  accept();
}

bool TfmEdit::hasUnsavedEdits() const {
  // An empty opened_ means the dialog has not opened yet. A taken snapshot is never empty, since
  // fieldStates always appends one entry.
  return !opened_.isEmpty() && fieldStates(clientArea()) != opened_;
}

QWidget* TfmEdit::firstField() const {
  // The focus chain is circular, so the walk ends on returning to clientArea. isAncestorOf skips
  // the buttons and anything outside the fields.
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
  // Taken after the base's firstShown, so values set before or during showing count as unchanged.
  opened_ = fieldStates(clientArea());
  if (QWidget* field = firstField()) field->setFocus(Qt::OtherFocusReason);
}

ZoomForm::SettingsPlace TfmEdit::settingsPlace() const {
  SettingsPlace place;
  place.section = formName();
  return place;
}

}  // namespace qz
