/*
 * Builds the list form's actions and puts them into the three menus of a menu bar that sits above
 * the client area. Each action is added to the form itself, so its keys work inside the form's
 * window. Each is connected through connectGuarded, so an exception in a handler is shown as a
 * message instead of reaching the event loop. The navigation actions carry no keys; they post key
 * presses to the focused control. The settings go into a section named after the login name, which
 * other forms share.
 */
#include "forms/reference_list_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "forms/form_settings.h"
#include "forms/guarded_slot.h"

namespace qz {
namespace {

template <class Slot>
QAction* makeAction(Tfraspr0* form, const char* name, const QString& text, QList<QKeySequence> keys, Slot slot) {
  auto* action = new QAction(text, form);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcuts(keys);
  form->addAction(action);
  // The slot is a pointer to a virtual member of Tfraspr0, so a descendant's override is the one
  // that runs.
  connectGuarded(action, &QAction::triggered, form, slot);
  return action;
}

// Enter is the main-keyboard Return and the keypad Enter.
QList<QKeySequence> enterKeys(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Both keys are listed so either Enter works. With Shift, for example, the list holds
  // Shift+Return and Shift+Enter.
  return {QKeySequence(modifiers | Qt::Key_Return), QKeySequence(modifiers | Qt::Key_Enter)};
}

}  // namespace

Tfraspr0::Tfraspr0(QWidget* parent) : ZoomForm(parent) {
  aNew = makeAction(this, "aNew", QStringLiteral("Новое ..."), {Qt::Key_F7}, &Tfraspr0::aNewExecute);
  aNewCopy = makeAction(this, "aNewCopy", QStringLiteral("Создать новое копированием"), {Qt::ALT | Qt::Key_F7},
                        &Tfraspr0::aNewCopyExecute);
  // Correction runs on Shift+Enter, which keeps it apart from aOk on plain Enter.
  aKor = makeAction(this, "aKor", QStringLiteral("Корректировка ..."), enterKeys(Qt::ShiftModifier),
                    &Tfraspr0::aKorExecute);
  aDel = makeAction(this, "aDel", QStringLiteral("Удаление ..."), {Qt::Key_F8}, &Tfraspr0::aDelExecute);
  aFiltrStart = makeAction(this, "aFiltrStart", QStringLiteral("Фильтер установить"), {Qt::Key_F3},
                           &Tfraspr0::aFiltrStartExecute);
  aFiltrFinish = makeAction(this, "aFiltrFinish", QStringLiteral("Фильтер отменить"), {Qt::ALT | Qt::Key_F3},
                            &Tfraspr0::aFiltrFinishExecute);
  aPrnJur =
      makeAction(this, "aPrnJur", QStringLiteral("Печать списка"), {Qt::ALT | Qt::Key_F5}, &Tfraspr0::aPrnJurExecute);
  aPrnStr = makeAction(this, "aPrnStr", QStringLiteral("Печать строки"), {Qt::Key_F5}, &Tfraspr0::aPrnStrExecute);
  aOk = makeAction(this, "aOk", QStringLiteral("Выбрать"), enterKeys(), &Tfraspr0::aOkExecute);
  // Esc runs aExitExecute, which goes through leave() and so asks before unsaved edits are
  // dropped.
  aExit = makeAction(this, "aExit", QStringLiteral("Выход"), {Qt::Key_Escape}, &Tfraspr0::aExitExecute);
  aSave = makeAction(this, "aSave", QStringLiteral("Сохранить"), {Qt::CTRL | Qt::Key_S}, &Tfraspr0::aSaveExecute);
  aHelp = makeAction(this, "aHelp", QStringLiteral("Помощь"), {Qt::Key_F1}, &Tfraspr0::aHelpExecute);
  // These actions have no keys of their own; run from the menu, they post the matching key to the
  // focused control.
  aCtrlPgUp = makeAction(this, "aCtrlPgUp", QStringLiteral("В начало списка"), {}, &Tfraspr0::aCtrlPgUpExecute);
  aPgUp = makeAction(this, "aPgUp", QStringLiteral("На предыдущию страницу"), {}, &Tfraspr0::aPgUpExecute);
  aUp = makeAction(this, "aUp", QStringLiteral("На предыдущию строку"), {}, &Tfraspr0::aUpExecute);
  aDown = makeAction(this, "aDown", QStringLiteral("На следующию строку"), {}, &Tfraspr0::aDownExecute);
  aPgDown = makeAction(this, "aPgDown", QStringLiteral("На следующию страницу"), {}, &Tfraspr0::aPgDownExecute);
  aCtrlPgDown = makeAction(this, "aCtrlPgDown", QStringLiteral("В конец списка"), {}, &Tfraspr0::aCtrlPgDownExecute);
  aRefresh = makeAction(this, "aRefresh", QStringLiteral("Обновить"), {}, &Tfraspr0::aRefreshExecute);
  // aScale is the base's zoom action, not a new one, so the menu item and the base's zoom menu
  // share one action.
  aScale = scaleAction();

  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  mnWork = MainMenu->addMenu(QStringLiteral("Работа"));
  mnWork->setObjectName(QStringLiteral("mnWork"));
  mnWork->addActions({aNew, aNewCopy, aKor, aDel, aSave, aRefresh});
  mnWork->addSeparator();
  mnWork->addActions({aOk, aScale, aHelp, aExit});
  mnSearch = MainMenu->addMenu(QStringLiteral("Поиск"));
  mnSearch->setObjectName(QStringLiteral("mnSearch"));
  mnSearch->addActions({aFiltrStart, aFiltrFinish});
  mnSearch->addSeparator();
  mnSearch->addActions({aCtrlPgUp, aPgUp, aUp, aDown, aPgDown, aCtrlPgDown});
  mnPrint = MainMenu->addMenu(QStringLiteral("Печать"));
  mnPrint->setObjectName(QStringLiteral("mnPrint"));
  mnPrint->addActions({aPrnJur, aPrnStr});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // setMenuBar keeps the menu bar above the layout's items. The client area fills the rest, with
  // no margins around it.
  layout->setMenuBar(MainMenu);
  layout->addWidget(clientArea());
}

// sectionOfItsOwn is false because several forms share the user's section. Their keys are told
// apart by the form-name prefix, and the section is not erased whole when a design changes. The
// window state is kept as the "InitMax" flag.
ZoomForm::SettingsPlace Tfraspr0::settingsPlace() const {
  SettingsPlace place;
  place.section = forms::osUserName();
  place.keyPrefix = formName();
  place.stateAsInitMax = true;
  place.sectionOfItsOwn = false;
  return place;
}

void Tfraspr0::aOkExecute() {
  // done() ends the form directly, without the unsaved-edits question that aExit asks.
  done(QDialog::Accepted);
}

void Tfraspr0::aExitExecute() {
  leave();
}

void Tfraspr0::postKey(int key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = focusWidget();
  // The event is queued, so it is delivered after this slot returns, and Qt owns it once posted.
  // With no focused control, the form itself gets the key.
  QCoreApplication::postEvent(target ? target : this, new QKeyEvent(QEvent::KeyPress, key, modifiers));
}

void Tfraspr0::hideIdle(std::initializer_list<QAction*> idle) {
  for (QAction* action : idle) {
    action->setVisible(false);
    // The action is disabled as well as hidden, so a trigger of it does nothing.
    action->setEnabled(false);
  }
  for (QMenu* menu : {mnWork, mnSearch, mnPrint}) {
    const auto actions = menu->actions();
    // Separators do not count, so a menu left holding only separators is hidden. Every call checks
    // all the actions again, so actions hidden by earlier calls stay counted as hidden.
    const bool offers =
        std::any_of(actions.begin(), actions.end(), [](QAction* a) { return a->isVisible() && !a->isSeparator(); });
    menu->menuAction()->setVisible(offers);
  }
}

void Tfraspr0::aCtrlPgUpExecute() {
  postKey(Qt::Key_PageUp, Qt::ControlModifier);
}
void Tfraspr0::aPgUpExecute() {
  postKey(Qt::Key_PageUp);
}
void Tfraspr0::aUpExecute() {
  postKey(Qt::Key_Up);
}
void Tfraspr0::aDownExecute() {
  postKey(Qt::Key_Down);
}
void Tfraspr0::aPgDownExecute() {
  postKey(Qt::Key_PageDown);
}
void Tfraspr0::aCtrlPgDownExecute() {
  postKey(Qt::Key_PageDown, Qt::ControlModifier);
}
void Tfraspr0::aRefreshExecute() {
  // Refresh sends F6 to the focused control; what happens then is up to that control.
  postKey(Qt::Key_F6);
}

}  // namespace qz
