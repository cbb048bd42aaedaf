#pragma once
// What the three form bases share: window position, size, state and zoom kept in the settings file
// of the computer, the zoom menu, a client area for the controls of descendants, and a key preview
// that sees keys before the focused control does (Enter presses a focused button, or walks the
// fields of an edit form; no button is a default button, so Enter in a field never presses one),
// and leaving that asks before unsaved edits are dropped. One-line fields hold what they show:
// control characters that come in (pasted, dropped, set) become blanks.
//
// Descendants put their controls into clientArea() (for a QWidget .ui: ui.setupUi(clientArea())),
// give the form its name with setObjectName() (the settings keys are made from it; the class name
// without namespace when empty) and its designed size with resize() / setGeometry(). The settings
// are restored before the first show and saved when the form closes (done()).
#include <QDialog>
#include <QString>
#include <QStringList>

#include "forms/zoom_scaling.h"

class QAction;
class QActionGroup;
class QKeyEvent;
class QLineEdit;
class QMenu;

namespace qz {

namespace forms {
class SettingsSection;
}

class ZoomForm : public QDialog {
  Q_OBJECT
 public:
  ~ZoomForm() override;

  static constexpr int kDefaultScale = 10000;  // 100 %, the designed zoom
  static constexpr int kMinScale = 5000;
  static constexpr int kMaxScale = 15000;

  QString formName() const;
  int scale() const { return scale_; }
  // Changes the zoom (clamped to 50 %..150 %) and checks its item of the zoom menu.
  void setScale(int value);
  QMenu* zoomMenu() const { return zoomMenu_; }  // PopupMenu1
  QAction* scaleAction() const { return aScale_; }
  QWidget* clientArea() const { return clientArea_; }

  // Gives an action its short hint (tool tip) and long hint (status bar) from "short|long".
  static void setHint(QAction* action, const QString& hint);

  // Runs the restore once; the first show calls it when nobody did.
  void restoreSettings();
  void saveSettings();

  void setVisible(bool visible) override;
  void done(int result) override;

  static constexpr char kLeaveQuestion[] = "Изменения не сохранены. Выйти без сохранения?";
  // The state of the fields under `area` (texts, choices, checks, the codes kept in a "tag"
  // property), to tell later whether the clerk changed any.
  static QStringList fieldStates(const QWidget* area);

 public slots:
  // Shows the zoom menu with the current zoom checked.
  virtual void aScaleExecute();
  // Leaves as the clerk does (Esc, "Выход", the window's close): edits that would be lost are
  // dropped only when the clerk says "Да"; "Нет" and Esc stay. reject() from the program asks nothing.
  void leave() { leaveWith(QDialog::Rejected); }
  // The same, ending the form with `result`.
  void leaveWith(int result);

 protected:
  // Where a base keeps its values: the section, the prefix of its keys, and how the window state is kept
  // ("InitMax" as a flag, or "WinState" as 0 normal / 2 maximized).
  struct SettingsPlace {
    QString section;
    QString keyPrefix;
    bool stateAsInitMax = false;
    bool sectionOfItsOwn = true;       // erased whole when the design changed
    bool reportBrokenSection = false;  // an unreadable section is reported and written anew
  };

  explicit ZoomForm(QWidget* parent);
  // The zoom a form starts with when the settings file holds none for it (the host's scale).
  void setDefaultScale(int value) { defaultScale_ = value; }

  virtual SettingsPlace settingsPlace() const = 0;
  // Further values of a base (sizes of docked panels, column widths), after geometry and zoom.
  virtual void restoreControls(forms::SettingsSection& section) {}
  virtual void saveControls(forms::SettingsSection& section) {}
  // Called once, right after the first show, when every control has its real size.
  virtual void firstShown() {}
  // A form that edits says whether leaving now would lose edits.
  virtual bool hasUnsavedEdits() const { return false; }
  // Enter in a field moves the focus on as Tab does (into view when the field scrolls); a focused
  // button is still pressed by Enter.
  void setEnterWalksFields(bool on) { enterWalks_ = on; }
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  // Sees every key event of the form's controls first; true swallows it.
  virtual bool previewKey(QWidget* target, QKeyEvent* event);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // True for the form's own widgets and for its menus, which are windows of their own.
  bool belongsToForm(const QWidget* widget) const;

  // A menu item of its own name that shows and runs `source`.
  QAction* mirrorAction(QAction* source, const QString& name, QObject* parent);

 private slots:
  void lineTextChanged();

 private:
  void keepOneLine(QLineEdit* edit);
  void writeSection(forms::SettingsSection& section, bool withDesign);
  void eraseOwnKeys(forms::SettingsSection& section, const SettingsPlace& place);

  QWidget* clientArea_ = nullptr;
  QMenu* zoomMenu_ = nullptr;
  QActionGroup* zoomItems_ = nullptr;
  QAction* aScale_ = nullptr;
  forms::FormZoom zoom_;
  int scale_ = kDefaultScale;
  int defaultScale_ = kDefaultScale;
  QRect design_;
  bool restored_ = false;
  bool shown_ = false;
  bool enterWalks_ = false;
};

}  // namespace qz
