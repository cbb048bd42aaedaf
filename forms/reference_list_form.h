#pragma once
// The reference-book list form: its actions, menus and keys, for descendants to give work to.
// The result flag of the form is its dialog result: aOk closes with 1 (QDialog::Accepted), aExit with 0.
// Settings: section = the login name of the user, keys = form name + "Scale", "LeftStart", ...,
// "InitMax".
#include <QMenuBar>
#include <initializer_list>

#include "forms/form_base.h"

class QMenu;

namespace qz {

class Tfraspr0 : public ZoomForm {
  Q_OBJECT
 public:
  explicit Tfraspr0(QWidget* parent = nullptr);

  QMenuBar* menuBar() const { return MainMenu; }

 public slots:
  // The work of descendants; nothing here.
  virtual void aNewExecute() {}
  virtual void aNewCopyExecute() {}
  virtual void aKorExecute() {}
  virtual void aDelExecute() {}
  virtual void aFiltrStartExecute() {}
  virtual void aFiltrFinishExecute() {}
  virtual void aPrnJurExecute() {}
  virtual void aPrnStrExecute() {}
  virtual void aSaveExecute() {}
  virtual void aHelpExecute() {}

  virtual void aOkExecute();
  virtual void aExitExecute();
  virtual void aCtrlPgUpExecute();
  virtual void aPgUpExecute();
  virtual void aUpExecute();
  virtual void aDownExecute();
  virtual void aPgDownExecute();
  virtual void aCtrlPgDownExecute();
  virtual void aRefreshExecute();

 protected:
  SettingsPlace settingsPlace() const override;
  // Posts a key press to the focused control, as if the user pressed it.
  void postKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Hides the actions a descendant gives no work: out of the menus, their keys dead; a menu left
  // with nothing to offer is hidden too.
  void hideIdle(std::initializer_list<QAction*> idle);

  QMenuBar* MainMenu;
  QMenu* mnWork;    // "Работа"
  QMenu* mnSearch;  // "Поиск"
  QMenu* mnPrint;   // "Печать"

  QAction* aNew;
  QAction* aNewCopy;
  QAction* aKor;
  QAction* aDel;
  QAction* aFiltrStart;
  QAction* aFiltrFinish;
  QAction* aPrnJur;
  QAction* aPrnStr;
  QAction* aOk;
  QAction* aExit;
  QAction* aSave;
  QAction* aHelp;
  QAction* aCtrlPgUp;
  QAction* aPgUp;
  QAction* aUp;
  QAction* aDown;
  QAction* aPgDown;
  QAction* aCtrlPgDown;
  QAction* aRefresh;
  QAction* aScale;
};

}  // namespace qz
