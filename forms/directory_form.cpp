/*
 * Builds the common frame of the directory forms: named actions with shortcuts and hints, a menu
 * bar and a pop-up menu whose items mirror those actions, a tool bar and a status bar, all laid
 * around the client area. Each action's triggered signal runs a TfmDirect slot through
 * connectGuarded. The tool bar holds kToolButtons numbered slots; some are bound to base actions
 * and the rest stay hidden until showToolButton fills them. The settings hooks save and restore
 * docked control sizes and column widths under per-form keys, and splitter panes wait until
 * firstShown.
 */
#include "forms/directory_form.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "common/calculator.h"
#include "forms/calc_cell.h"
#include "forms/guarded_slot.h"
#include "forms/settings_section.h"
#include "messages/messages.h"

namespace qz {
namespace {

// The action is parented to the action list object and also added to the form, so its shortcuts
// fire within the form's window. Its trigger reaches the slot through connectGuarded.
template <class Slot>
QAction* makeAction(TfmDirect* form, QObject* list, const char* name, const QString& text, const QString& hint,
                    QList<QKeySequence> keys, Slot slot) {
  auto* action = new QAction(text, list);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcuts(keys);
  ZoomForm::setHint(action, hint);
  form->addAction(action);
  connectGuarded(action, &QAction::triggered, form, slot);
  return action;
}

// Only tables and trees have column widths saved; any other widget gets nullptr.
QHeaderView* columnHeader(QWidget* widget) {
  if (auto* table = qobject_cast<QTableView*>(widget)) return table->horizontalHeader();
  if (auto* tree = qobject_cast<QTreeView*>(widget)) return tree->header();
  return nullptr;
}

// Example: column 2 of a view named Grid uses the key "Grid.2.Width".
QString columnKey(const QWidget* view, int column) {
  return view->objectName() + QLatin1Char('.') + QString::number(column) + QStringLiteral(".Width");
}

// The size key of a docked control, or nothing for a control that is not docked.
QString dockKey(const QWidget* widget, Qt::Orientation* direction) {
  // Reads the dynamic property "align". Top and bottom docking store a height under the name plus
  // "Height"; left and right store a width under the name plus "Width". For example, a panel named
  // pTop aligned top uses "pTopHeight".
  const QString align = widget->property("align").toString();
  if (align == QLatin1String("top") || align == QLatin1String("bottom")) {
    *direction = Qt::Vertical;
    return widget->objectName() + QStringLiteral("Height");
  }
  if (align == QLatin1String("left") || align == QLatin1String("right")) {
    *direction = Qt::Horizontal;
    return widget->objectName() + QStringLiteral("Width");
  }
  // `direction` stays unset on this path; callers use it only with a non-empty key.
  return {};
}

// A pane of a splitter takes its size from a neighbour, so the other panes keep theirs.
void setPaneExtent(QSplitter* splitter, QWidget* pane, int extent) {
  QList<int> sizes = splitter->sizes();
  const int index = splitter->indexOf(pane);
  // The last pane borrows from the pane before it, any other pane from the pane after it. Example:
  // sizes 100, 200, 300, pane 0 and extent 150 make pane 1 200+100-150 = 150, so the total stays
  // 600.
  const int neighbour = index + 1 < sizes.size() ? index + 1 : index - 1;
  // A pane that is not in the splitter, or a splitter with a single pane, is left as it is.
  if (index < 0 || neighbour < 0) return;
  // Clamped at 0 when the saved extent is larger than the two panes together.
  sizes[neighbour] = std::max(0, sizes[neighbour] + sizes[index] - extent);
  sizes[index] = extent;
  splitter->setSizes(sizes);
}

// A fixed control keeps a fixed size; any other control is resized (a layout may overrule that).
void setDockExtent(QWidget* widget, Qt::Orientation direction, int extent) {
  if (direction == Qt::Vertical) {
    // Equal minimum and maximum mark a fixed control, and setFixedHeight keeps the new size fixed;
    // the width branch below follows the same rule.
    if (widget->minimumHeight() == widget->maximumHeight())
      widget->setFixedHeight(extent);
    else
      widget->resize(widget->width(), extent);
  } else {
    if (widget->minimumWidth() == widget->maximumWidth())
      widget->setFixedWidth(extent);
    else
      widget->resize(extent, widget->height());
  }
}

}  // namespace

// The actions are made first because the menu items and tool buttons below mirror them; the layout
// is assembled last from the finished bars.
TfmDirect::TfmDirect(QWidget* parent, compark* context) : ZoomForm(parent), context_(context) {
  ActionList = new QObject(this);
  ActionList->setObjectName(QStringLiteral("ActionList"));
  // `make` binds the form and ActionList, so each entry gives only the action's own name, texts,
  // keys and slot.
  const auto make = [this](const char* name, const QString& text, const QString& hint, QList<QKeySequence> keys,
                           auto slot) { return makeAction(this, ActionList, name, text, hint, keys, slot); };
  aAdd = make("aAdd", QStringLiteral("&Добавить"), QStringLiteral("Добавить|Добавить запись"), {Qt::Key_F7},
              &TfmDirect::aAddExecute);
  aDel = make("aDel", QStringLiteral("&Удалить"), QStringLiteral("Удалить|Удалить запись"), {Qt::Key_F8},
              &TfmDirect::aDelExecute);
  aEdit = make("aEdit", QStringLiteral("&Редактирование"), QStringLiteral("Редактировать|Редактировать запись"),
               {Qt::Key_F4}, &TfmDirect::aEditExecute);
  aSearch =
      make("aSearch", QStringLiteral("&Поиск"), QStringLiteral("Поиск"), {Qt::Key_F3}, &TfmDirect::aSearchExecute);
  aSearchAgain = make("aSearchAgain", QStringLiteral("Поиск далее"), QStringLiteral("Поиск далее"),
                      {Qt::CTRL | Qt::Key_F}, &TfmDirect::aSearchAgainExecute);
  aFilter = make("aFilter", QStringLiteral("Фильтр"), QStringLiteral("Фильтр"),
                 {Qt::CTRL | Qt::Key_F3, Qt::ALT | Qt::Key_F}, &TfmDirect::aFilterExecute);
  aReport = make("aReport", QStringLiteral("&Печать"), QStringLiteral("Печать данных|Вывести список данных"),
                 {Qt::Key_F5}, &TfmDirect::aReportExecute);
  // Both the main Return key and the keypad Enter select a row.
  aSelect = make("aSelect", QStringLiteral("&Выбрать"), QStringLiteral("Выбрать|Выбрать строку"),
                 {Qt::Key_Return, Qt::Key_Enter}, &TfmDirect::aSelectExecute);
  aHelp = make("aHelp", QStringLiteral("&Помощь"), QStringLiteral("Помощь"), {Qt::Key_F1}, &TfmDirect::aHelpExecute);
  aExit = make("aExit", QStringLiteral("&Выход"), QStringLiteral("Выход"), {Qt::Key_Escape}, &TfmDirect::aExitExecute);
  aCalc = make("aCalc", QStringLiteral("Калькулятор"), QString(), {Qt::Key_F11}, &TfmDirect::aCalcExecute);
  aCalcOp = make("aCalcOp", QString(), QString(), {Qt::Key_F12, Qt::CTRL | Qt::Key_F12}, &TfmDirect::aCalcOpExecute);
  aScale = scaleAction();

  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  mmData = MainMenu->addMenu(QStringLiteral("&Данные"));
  mmData->setObjectName(QStringLiteral("mmData"));
  // Each menu entry is made by mirrorAction from a base action and named after its place, so the
  // same base action appears in both the menu bar and the pop-up.
  mmAdd = mirrorAction(aAdd, QStringLiteral("mmAdd"), mmData);
  mmDel = mirrorAction(aDel, QStringLiteral("mmDel"), mmData);
  mmEdit = mirrorAction(aEdit, QStringLiteral("mmEdit"), mmData);
  mmData->addActions({mmAdd, mmDel, mmEdit});
  mmFind = MainMenu->addMenu(QStringLiteral("&Поиск"));
  mmFind->setObjectName(QStringLiteral("mmFind"));
  mmSearch = mirrorAction(aSearch, QStringLiteral("mmSearch"), mmFind);
  mmSearchAgain = mirrorAction(aSearchAgain, QStringLiteral("mmSearchAgain"), mmFind);
  mmFind->addActions({mmSearch, mmSearchAgain});
  mmAbout = MainMenu->addMenu(QStringLiteral("&Справка"));
  mmAbout->setObjectName(QStringLiteral("mmAbout"));
  mmHelp = mirrorAction(aHelp, QStringLiteral("mmHelp"), mmAbout);
  mmExit = mirrorAction(aExit, QStringLiteral("mmExit"), mmAbout);
  mmAbout->addActions({mmHelp, mmExit});

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  pmAdd = mirrorAction(aAdd, QStringLiteral("pmAdd"), PopupMenu);
  pmDel = mirrorAction(aDel, QStringLiteral("pmDel"), PopupMenu);
  pmEdit = mirrorAction(aEdit, QStringLiteral("pmEdit"), PopupMenu);
  pmReport = mirrorAction(aReport, QStringLiteral("pmReport"), PopupMenu);
  pmSearch = mirrorAction(aSearch, QStringLiteral("pmSearch"), PopupMenu);
  pmSearchAgain = mirrorAction(aSearchAgain, QStringLiteral("pmSearchAgain"), PopupMenu);
  pmExit = mirrorAction(aExit, QStringLiteral("pmExit"), PopupMenu);
  // The pop-up groups editing, then report and search, then exit, with separators between the
  // groups.
  PopupMenu->addActions({pmAdd, pmDel, pmEdit});
  PopupMenu->addSeparator();
  PopupMenu->addActions({pmReport, pmSearch, pmSearchAgain});
  PopupMenu->addSeparator();
  PopupMenu->addAction(pmExit);

  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Buttons 9 ... 18 are kept for the actions of descendants.
  const std::map<int, QAction*> baseButtons{{1, aAdd},         {2, aEdit},   {3, aDel},    {4, aSearch},
                                            {5, aSearchAgain}, {6, aFilter}, {7, aReport}, {8, aSelect},
                                            {19, aCalc},       {20, aScale}, {21, aHelp},  {22, aExit}};
  // Every numbered slot gets a button named "ToolButtonN" so that toolButton() can find it by
  // number. Numbers missing from baseButtons (9 to 18) start hidden.
  for (int number = 1; number <= kToolButtons; ++number) {
    auto* button = new QToolButton(ToolBar);
    button->setObjectName(QStringLiteral("ToolButton%1").arg(number));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // QToolBar::addWidget returns the action that controls the button's visibility in the bar.
    // toolSlots_[number - 1] keeps it, which is why showToolButton and hideAction index by number
    // minus one.
    toolSlots_.push_back(ToolBar->addWidget(button));
    const auto base = baseButtons.find(number);
    if (base != baseButtons.end())
      button->setDefaultAction(base->second);
    else
      toolSlots_.back()->setVisible(false);
  }

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu);
  layout->addWidget(ToolBar);
  // The client area takes all the extra height; the menu bar set through setMenuBar sits above
  // everything.
  layout->addWidget(clientArea(), 1);
  layout->addWidget(StatusBar);
}

// Searches all descendants by object name and returns nullptr for a number with no button.
QToolButton* TfmDirect::toolButton(int number) const {
  return findChild<QToolButton*>(QStringLiteral("ToolButton%1").arg(number));
}

void TfmDirect::showToolButton(int number, QAction* action) {
  // Numbers outside 1..kToolButtons are ignored.
  if (number < 1 || number > kToolButtons) return;
  // Showing the tool bar's slot sets its button enabled; the action's own state is set after it.
  toolSlots_[number - 1]->setVisible(true);
  // As the button's default action, the action supplies its text, enabled state and shortcut tip
  // from then on.
  toolButton(number)->setDefaultAction(action);
}

void TfmDirect::hideAction(QAction* action) {
  // The menu items follow the action; the tool bar's slots are widgets of their own.
  action->setVisible(false);
  // Every slot showing the action is hidden, so an action placed on several buttons disappears
  // from all of them.
  for (int number = 1; number <= kToolButtons; ++number)
    if (toolButton(number)->defaultAction() == action) toolSlots_[number - 1]->setVisible(false);
}

bool TfmDirect::confirmDelete() {
  // Only a ShowBox answer of 0 confirms the deletion.
  return ShowBox(-1, nullptr, kDeleteQuestion) == 0;
}

void TfmDirect::aExitExecute() {
  leave();
}

void TfmDirect::aCalcExecute() {
  // With no context the calculator keys do nothing.
  if (context_) ToggleCalc(*context_);
}

void TfmDirect::aCalcOpExecute() {
  if (context_) SendGridValueToCalc(*context_);
}

ZoomForm::SettingsPlace TfmDirect::settingsPlace() const {
  SettingsPlace place;
  // Example: a form named X keeps its settings in the section "XZEB", and a broken section is
  // reported.
  place.section = formName() + QStringLiteral("ZEB");
  place.reportBrokenSection = true;
  return place;
}

void TfmDirect::restoreControls(forms::SettingsSection& section) {
  for (QWidget* widget : findChildren<QWidget*>()) {
    // Skips widgets of other windows, such as child dialogs, and unnamed widgets, because every
    // key is built from an object name.
    if (widget->window() != this || widget->objectName().isEmpty()) continue;
    Qt::Orientation direction;
    const QString key = dockKey(widget, &direction);
    // A control with no saved value keeps its laid-out size.
    if (const auto extent = key.isEmpty() ? std::nullopt : section.intValue(key)) {
      // Splitter panes are sized later, in firstShown, from the splitter's sizes at that moment;
      // other docked controls are sized now.
      if (qobject_cast<QSplitter*>(widget->parentWidget()))
        pendingPanes_.emplace_back(widget, *extent);
      else
        setDockExtent(widget, direction, *extent);
    }
    if (QHeaderView* header = columnHeader(widget)) {
      // Only positive saved widths are applied; a missing or zero width leaves the column as it
      // is.
      for (int column = 0; column < header->count(); ++column)
        if (const auto width = section.intValue(columnKey(widget, column)); width && *width > 0)
          header->resizeSection(column, *width);
    }
  }
}

void TfmDirect::firstShown() {
  // Applied once: the list is emptied afterwards, so later shows do not resize panes again. A null
  // pane is skipped.
  for (const auto& [pane, extent] : pendingPanes_)
    if (pane) setPaneExtent(static_cast<QSplitter*>(pane->parentWidget()), pane, extent);
  pendingPanes_.clear();
}

void TfmDirect::saveControls(forms::SettingsSection& section) {
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (widget->window() != this || widget->objectName().isEmpty()) continue;
    Qt::Orientation direction;
    const QString key = dockKey(widget, &direction);
    // Writes the current height or width under the same key that restoreControls reads.
    if (!key.isEmpty()) section.setInt(key, direction == Qt::Vertical ? widget->height() : widget->width());
    if (QHeaderView* header = columnHeader(widget)) {
      for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column)) section.setInt(columnKey(widget, column), header->sectionSize(column));
    }
  }
}

bool TfmDirect::eventFilter(QObject* watched, QEvent* event) {
  // The long hint of the control or menu item under the mouse goes to the status bar.
  if (event->type() == QEvent::StatusTip && watched->isWidgetType() && belongsToForm(static_cast<QWidget*>(watched))) {
    StatusBar->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
    // Consumed here so that the tip is not handled a second time.
    return true;
  }
  return ZoomForm::eventFilter(watched, event);
}

void TfmDirect::contextMenuEvent(QContextMenuEvent* event) {
  // Context menu requests that reach the form open the pop-up at the pointer's screen position.
  PopupMenu->popup(event->globalPos());
}

}  // namespace qz
