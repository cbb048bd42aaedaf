#pragma once
// The directory form: a list window with main menu, pop-up menu, tool bar, status bar and the
// standard action set. Descendants give the data actions their work and put their controls into
// clientArea().
//
// Settings: section = form name + "ZEB". Besides geometry and zoom it keeps
//  - the height ("<name>Height") of every named control docked to the top or bottom and the width
//    ("<name>Width") of every named control docked to the left or right; a control is docked by
//    the dynamic property "align" = "top", "bottom", "left" or "right" (settable in Designer);
//  - the column widths of every named table or tree view as "<view>.<column>.Width", the column
//    counted from 0; columns without a key keep their design widths.
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <utility>
#include <vector>

#include "forms/form_base.h"

class QMenu;
class QMenuBar;

namespace qz {

class compark;

class TfmDirect : public ZoomForm {
  Q_OBJECT
 public:
  static constexpr char kDeleteQuestion[] = "Вы действительно хотите удалить запись?";
  static constexpr int kToolButtons = 22;

  // context: the host block of the call, for the calculator's state; may be null.
  explicit TfmDirect(QWidget* parent = nullptr, compark* context = nullptr);

  QStatusBar* statusBar() const { return StatusBar; }
  QToolBar* toolBar() const { return ToolBar; }
  // ToolButton1 ... ToolButton22. The base shows its actions on some; the others stay hidden until
  // showToolButton() gives them an action.
  QToolButton* toolButton(int number) const;
  void showToolButton(int number, QAction* action);
  // Takes an action that does nothing on a screen out of its menus, tool bar and keys.
  void hideAction(QAction* action);
  // Asks kDeleteQuestion; true for yes.
  static bool confirmDelete();

 public slots:
  // The data actions: descendants give them their work.
  virtual void aAddExecute() {}
  virtual void aDelExecute() {}
  virtual void aEditExecute() {}
  virtual void aSearchExecute() {}
  virtual void aSearchAgainExecute() {}
  virtual void aFilterExecute() {}
  virtual void aReportExecute() {}
  virtual void aSelectExecute() {}
  virtual void aHelpExecute() {}

  virtual void aExitExecute();
  virtual void aCalcExecute();
  virtual void aCalcOpExecute();

 protected:
  SettingsPlace settingsPlace() const override;
  void restoreControls(forms::SettingsSection& section) override;
  void saveControls(forms::SettingsSection& section) override;
  void firstShown() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  QMenuBar* MainMenu;
  QMenu* mmData;   // "&Данные"
  QMenu* mmFind;   // "&Поиск"
  QMenu* mmAbout;  // "&Справка"
  QAction* mmAdd;
  QAction* mmDel;
  QAction* mmEdit;
  QAction* mmSearch;
  QAction* mmSearchAgain;
  QAction* mmHelp;
  QAction* mmExit;
  QMenu* PopupMenu;
  QAction* pmAdd;
  QAction* pmDel;
  QAction* pmEdit;
  QAction* pmReport;
  QAction* pmSearch;
  QAction* pmSearchAgain;
  QAction* pmExit;
  QToolBar* ToolBar;
  QStatusBar* StatusBar;
  QObject* ActionList;

  QAction* aAdd;
  QAction* aDel;
  QAction* aEdit;
  QAction* aSearch;
  QAction* aSearchAgain;
  QAction* aFilter;
  QAction* aReport;
  QAction* aSelect;
  QAction* aHelp;
  QAction* aExit;
  QAction* aScale;
  QAction* aCalc;
  QAction* aCalcOp;

 private:
  compark* context_;
  std::vector<QAction*> toolSlots_;  // the tool bar's handles of ToolButton1 ... ToolButton22
  // Stored sizes of splitter panes: a splitter shares out its room only once it is shown.
  std::vector<std::pair<QPointer<QWidget>, int>> pendingPanes_;
};

}  // namespace qz
