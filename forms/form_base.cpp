/*
 * ZoomForm is a QDialog base that adds a zoom pop-up menu from 50 to 150 %, keeps geometry, zoom
 * and window state in an INI file, and handles keys for all of its widgets. It installs itself as
 * an application-wide event filter and acts only on widgets whose window is this form: Enter walks
 * the fields or presses a focused button, line edits get control characters blanked, and push
 * buttons lose auto-default. setVisible restores the settings and calls firstShown on the first
 * show, and done saves them. Esc, close and leaveWith ask before dropping unsaved edits.
 * settingsPlace chooses where the keys go, and restoreControls/saveControls let descendants add
 * their own keys.
 */
#include "forms/form_base.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTextEdit>
#include <algorithm>
#include <array>

#include "forms/date_field.h"
#include "forms/form_settings.h"
#include "forms/settings_section.h"
#include "messages/messages.h"

namespace qz {
namespace {

// A dialog's push buttons are auto-default: the first one after the focus would take every Enter
// typed in a field. A focused button is still pressed by Enter.
void noDefault(QPushButton* button) {
  button->setAutoDefault(false);
  button->setDefault(false);
}

// Enter in a date field confirms the typed date; it does not choose a row or close the form.
bool enterInDate(const QWidget* target, const QKeyEvent* event) {
  // Keypad Enter carries KeypadModifier, so it still counts; Shift, Ctrl or Alt with Enter does
  // not.
  const bool enter =
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier);
  return enter && qobject_cast<const DateField*>(target);
}

constexpr char kBrokenSection[] = "Ошибка при работе с *.ini файлов в абстрактной форме не найдена секция";

// True only when the window is none of maximized, minimized or full screen.
bool normalState(const QWidget* widget) {
  return !(widget->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// The button that Enter presses: the screens' buttons are no default buttons of the dialog, so Qt
// itself would let Enter on them pass unheeded.
QPushButton* enterButton(QWidget* target, const QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) return nullptr;
  auto* button = qobject_cast<QPushButton*>(target);
  return button && button->isEnabled() ? button : nullptr;
}

// A one-line field shows tabs and line breaks as blanks but would hand them on to the record:
// it gets the blanks it shows, one for one, so the cursor keeps its place. A mask lets no
// control character in.
void blankControlCharacters(QLineEdit* edit) {
  if (!edit->inputMask().isEmpty()) return;
  QString text = edit->text();
  bool found = false;
  for (QChar& c : text) {
    // Codes below 0x20 and DEL become blanks one for one, so "a\tb" turns into "a b" with the same
    // length and the cursor index stays valid.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      c = QLatin1Char(' ');
      found = true;
    }
  }
  if (!found) return;
  const int cursor = edit->cursorPosition();
  const bool modified = edit->isModified();
  // setText moves the cursor to the end and clears the modified flag, so both are put back. It
  // also fires textChanged again, but the second pass finds nothing and returns early.
  edit->setText(text);
  edit->setCursorPosition(cursor);
  edit->setModified(modified);
}

}  // namespace

ZoomForm::ZoomForm(QWidget* parent) : QDialog(parent), zoom_(this) {
  clientArea_ = new QWidget(this);
  clientArea_->setObjectName(QStringLiteral("clientArea"));

  zoomMenu_ = new QMenu(this);
  zoomMenu_->setObjectName(QStringLiteral("PopupMenu1"));
  zoomItems_ = new QActionGroup(this);
  // Eleven items, 50 % to 150 % in steps of 10. Each item's data holds percent × 100 (120 % →
  // 12000), the unit that setScale and scale_ use.
  for (int percent = 50; percent <= 150; percent += 10) {
    QAction* item = zoomMenu_->addAction(QStringLiteral(" %1%").arg(percent));
    item->setObjectName(QStringLiteral("mnp%1").arg(percent));
    item->setCheckable(true);
    item->setData(percent * 100);
    zoomItems_->addAction(item);
    connect(item, &QAction::triggered, this, [this, percent] { setScale(percent * 100); });
  }
  zoomMenu_->findChild<QAction*>(QStringLiteral("mnp100"))->setChecked(true);

  aScale_ = new QAction(QStringLiteral("Масштаб"), this);
  aScale_->setObjectName(QStringLiteral("aScale"));
  // The action is added to the form itself, so Ctrl+Shift+F12 works anywhere in the form even
  // though the action sits in no menu.
  aScale_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12));
  addAction(aScale_);
  connect(aScale_, &QAction::triggered, this, &ZoomForm::aScaleExecute);

  // Application-wide, so this filter sees the events of widgets in every window; hence the window
  // checks in eventFilter. The destructor removes it.
  qApp->installEventFilter(this);
}

ZoomForm::~ZoomForm() {
  qApp->removeEventFilter(this);
}

QString ZoomForm::formName() const {
  // Without an object name, the class name minus its namespace is used: "qz::TfmEdit" gives
  // "TfmEdit".
  if (!objectName().isEmpty()) return objectName();
  const QString name = QString::fromLatin1(metaObject()->className());
  return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

void ZoomForm::setScale(int value) {
  // The menu checks are refreshed even when the value did not change. A scale that matches no item
  // leaves every item unchecked.
  value = std::clamp(value, kMinScale, kMaxScale);
  if (value != scale_) {
    const int old = scale_;
    scale_ = value;
    zoom_.apply(old, value);
  }
  for (QAction* item : zoomItems_->actions()) item->setChecked(item->data().toInt() == scale_);
}

void ZoomForm::aScaleExecute() {
  zoomMenu_->popup(QCursor::pos());
}

void ZoomForm::restoreSettings() {
  // Runs once per form; setVisible calls it before the first show.
  if (restored_) return;
  restored_ = true;
  // design_ is the geometry as built, taken before any stored value is applied.
  design_ = geometry();
  const QString file = forms::settingsFileName();
  // With no settings file name nothing is read, and the form keeps its design geometry and default
  // zoom.
  if (file.isEmpty()) return;
  QSettings settings(file, QSettings::IniFormat);
  const SettingsPlace place = settingsPlace();
  forms::SettingsSection section(settings, place.section, place.keyPrefix);

  int zoom = section.intValue(QStringLiteral("Scale"), defaultScale_);
  if (normalState(this)) {
    // Values stored for another design would misplace the new one: start over from the design.
    const std::array<int, 5> stored{
        section.intValue(QStringLiteral("LeftStart"), 0), section.intValue(QStringLiteral("TopStart"), 0),
        section.intValue(QStringLiteral("HeightStart"), 0), section.intValue(QStringLiteral("WidthStart"), 0),
        section.intValue(QStringLiteral("ScaleStart"), 0)};
    // The *Start keys record the design that the stored values belong to. If any of x, y, height,
    // width or kDefaultScale differs (e.g. a design width changed from 600 to 640), the form's
    // keys are erased and rewritten, and the zoom falls back to defaultScale_.
    const std::array<int, 5> designed{design_.x(), design_.y(), design_.height(), design_.width(), kDefaultScale};
    if (stored != designed) {
      eraseOwnKeys(section, place);
      section.setInt(QStringLiteral("LeftStart"), designed[0]);
      section.setInt(QStringLiteral("TopStart"), designed[1]);
      section.setInt(QStringLiteral("HeightStart"), designed[2]);
      section.setInt(QStringLiteral("WidthStart"), designed[3]);
      section.setInt(QStringLiteral("ScaleStart"), designed[4]);
      zoom = defaultScale_;
    }
  }
  setScale(zoom);

  const QRect current = geometry();
  // Left and Top are optional, so a missing one keeps the current coordinate. Width and Height
  // fall back to the current size.
  const auto left = section.intValue(QStringLiteral("Left"));
  const auto top = section.intValue(QStringLiteral("Top"));
  const int width = section.intValue(QStringLiteral("Width"), current.width());
  const int height = section.intValue(QStringLiteral("Height"), current.height());
  // Without a stored place the window system places the form (a dialog centres on its parent).
  if (left || top)
    setGeometry(left.value_or(current.x()), top.value_or(current.y()), width, height);
  else
    resize(width, height);
  // Maximized is stored one of two ways: the bool InitMax, or WinState equal to 2.
  const bool maximized = place.stateAsInitMax ? section.boolValue(QStringLiteral("InitMax"), false)
                                              : section.intValue(QStringLiteral("WinState"), 0) == 2;
  setWindowState(maximized ? windowState() | Qt::WindowMaximized : windowState() & ~Qt::WindowMaximized);

  // Descendants read their keys only after zoom, geometry and window state are applied.
  restoreControls(section);
  // A broken section is reported, then rewritten whole with design keys and current values.
  if (place.reportBrokenSection && section.broken()) {
    ShowBox(1, nullptr, kBrokenSection);
    writeSection(section, true);
  }
}

void ZoomForm::saveSettings() {
  const QString file = forms::settingsFileName();
  if (file.isEmpty()) return;
  QSettings settings(file, QSettings::IniFormat);
  const SettingsPlace place = settingsPlace();
  {
    forms::SettingsSection section(settings, place.section, place.keyPrefix);
    writeSection(section, false);
  }
  settings.sync();
}

// withDesign is true only on the broken-section path in restoreSettings. saveSettings passes
// false.
void ZoomForm::writeSection(forms::SettingsSection& section, bool withDesign) {
  const SettingsPlace place = settingsPlace();
  if (withDesign) {
    eraseOwnKeys(section, place);
    section.setInt(QStringLiteral("LeftStart"), design_.x());
    section.setInt(QStringLiteral("TopStart"), design_.y());
    section.setInt(QStringLiteral("HeightStart"), design_.height());
    section.setInt(QStringLiteral("WidthStart"), design_.width());
    section.setInt(QStringLiteral("ScaleStart"), kDefaultScale);
  }
  // A maximized window keeps the normal-state values of its last normal close.
  if (normalState(this)) {
    const QRect g = geometry();
    // The position comes from geometry(), but the size comes from zoom_.sizeToKeep().
    const QSize kept = zoom_.sizeToKeep();
    section.setInt(QStringLiteral("Top"), g.y());
    section.setInt(QStringLiteral("Left"), g.x());
    section.setInt(QStringLiteral("Width"), kept.width());
    section.setInt(QStringLiteral("Height"), kept.height());
    section.setInt(QStringLiteral("Scale"), scale_);
  }
  // Written even when maximized, so the next restore knows to maximize.
  if (place.stateAsInitMax)
    section.setBool(QStringLiteral("InitMax"), isMaximized());
  else
    section.setInt(QStringLiteral("WinState"), isMaximized() ? 2 : 0);
  saveControls(section);
}

void ZoomForm::eraseOwnKeys(forms::SettingsSection& section, const SettingsPlace& place) {
  // An own section is cleared whole. A shared one loses only these twelve keys, and keys written
  // by saveControls stay.
  if (place.sectionOfItsOwn) {
    section.clear();
    return;
  }
  // A shared section: other forms' keys stay.
  for (const char* key : {"Scale", "LeftStart", "TopStart", "HeightStart", "WidthStart", "ScaleStart", "Top", "Left",
                          "Width", "Height", "InitMax", "WinState"})
    section.remove(QString::fromLatin1(key));
}

void ZoomForm::setVisible(bool visible) {
  // first is true only on the first show. Later shows still run the base show but skip the setup
  // and firstShown.
  const bool first = visible && !shown_;
  if (visible && !restored_) restoreSettings();
  // Fields and buttons made later are met when they are polished; buttons before QDialog picks
  // its default button on show.
  if (first) {
    for (QLineEdit* edit : findChildren<QLineEdit*>())
      if (edit->window() == this) keepOneLine(edit);
    for (QPushButton* button : findChildren<QPushButton*>())
      if (button->window() == this) noDefault(button);
  }
  // Restore and button setup happen before the window appears; firstShown runs after.
  QDialog::setVisible(visible);
  if (first) {
    shown_ = true;
    firstShown();
  }
}

void ZoomForm::done(int result) {
  // Saves only when settings were restored and the form is still visible, so a done on a hidden
  // form writes nothing.
  if (restored_ && isVisible()) saveSettings();
  QDialog::done(result);
}

bool ZoomForm::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return QDialog::eventFilter(watched, event);
  auto* target = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Both press and release go to previewKey; true swallows the event.
      if (target->window() == this && previewKey(target, static_cast<QKeyEvent*>(event))) return true;
      break;
    case QEvent::ShortcutOverride:
      // A focused button, and a date field, take Enter before the form's own Enter (select, Ok) does.
      if (target->window() == this && (enterButton(target, static_cast<QKeyEvent*>(event)) ||
                                       enterInDate(target, static_cast<QKeyEvent*>(event)))) {
        // Accepting ShortcutOverride makes Qt deliver the key to the widget as a KeyPress instead
        // of firing a shortcut.
        event->accept();
        return true;
      }
      break;
    case QEvent::Polish:
      // Widgets created after the first show are handled here when they are polished.
      if (target->window() != this) break;
      if (auto* edit = qobject_cast<QLineEdit*>(target)) keepOneLine(edit);
      if (auto* button = qobject_cast<QPushButton*>(target)) noDefault(button);
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

void ZoomForm::leaveWith(int result) {
  // A nonzero answer from ShowBox keeps the form open.
  if (hasUnsavedEdits() && ShowBox(-1, nullptr, kLeaveQuestion) != 0) return;
  done(result);
}

void ZoomForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    leave();
    return;
  }
  QDialog::keyPressEvent(event);
}

void ZoomForm::closeEvent(QCloseEvent* event) {
  // A hidden form closes without asking.
  if (isVisible() && hasUnsavedEdits() && ShowBox(-1, nullptr, kLeaveQuestion) != 0) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QStringList ZoomForm::fieldStates(const QWidget* area) {
  QStringList states;
  // Walks every descendant and records "name=value": text for line and plain-text edits, the index
  // for combos, "1"/"0" for checkable buttons. Other widgets are skipped.
  for (const QWidget* w : area->findChildren<QWidget*>()) {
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
    // Example: a field "edCode" showing "abc" with tag 5 gives "edCode=abc\x1f5".
    if (tag.isValid()) state += QLatin1Char('\x1f') + tag.toString();
    states << w->objectName() + QLatin1Char('=') + state;
  }
  // Never empty once taken, so that a form without fields is not taken for one not yet open.
  states << QString();
  return states;
}

bool ZoomForm::previewKey(QWidget* target, QKeyEvent* event) {
  const bool enter =
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier);
  const auto isTextBox = [](const QWidget* w) {
    return w && (qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w));
  };
  // Enter walks only outside buttons and multi-line text boxes; the parent check covers a text
  // box's viewport, which receives its keys.
  if (enterWalks_ && enter && !qobject_cast<QAbstractButton*>(target) && !isTextBox(target) &&
      !isTextBox(target->parentWidget())) {
    // Only the press moves the focus, but the release is swallowed too.
    if (event->type() == QEvent::KeyPress) {
      // The walk starts from the field the key was typed in.
      if (focusWidget() != target) target->setFocus(Qt::OtherFocusReason);
      focusNextPrevChild(true);
      QWidget* now = focusWidget();
      // Each scroll area between the new focus widget and the form scrolls to show it.
      for (QWidget* w = now ? now->parentWidget() : nullptr; w && w != this; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(now);
    }
    return true;
  }
  // Reached when the walk does not apply: Enter on a focused, enabled push button clicks it.
  if (event->type() == QEvent::KeyPress) {
    if (QPushButton* button = enterButton(target, event)) {
      button->click();
      return true;
    }
  }
  return false;
}

void ZoomForm::keepOneLine(QLineEdit* edit) {
  // A spin or date box checks the text of its field itself.
  if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) return;
  // UniqueConnection makes connect return false for an edit already hooked, so setVisible and
  // Polish can both meet it and the first blanking runs only once.
  if (connect(edit, &QLineEdit::textChanged, this, &ZoomForm::lineTextChanged, Qt::UniqueConnection))
    blankControlCharacters(edit);
}

void ZoomForm::lineTextChanged() {
  if (auto* edit = qobject_cast<QLineEdit*>(sender())) blankControlCharacters(edit);
}

bool ZoomForm::belongsToForm(const QWidget* widget) const {
  for (; widget; widget = widget->parentWidget())
    if (widget == this) return true;
  return false;
}

void ZoomForm::setHint(QAction* action, const QString& hint) {
  // "tip|status" splits at the first bar: "Add|Adds a record" gives tool tip "Add" and status tip
  // "Adds a record". Without a bar, both get the whole hint.
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  action->setToolTip(bar < 0 ? hint : hint.left(bar));
  action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

QAction* ZoomForm::mirrorAction(QAction* source, const QString& name, QObject* parent) {
  // The copy gets no shortcut of its own; the source's keys appear only as text after a tab, e.g.
  // "Add\tIns".
  auto* item = new QAction(parent);
  item->setObjectName(name);
  const auto follow = [item, source] {
    const QString keys = source->shortcut().toString(QKeySequence::NativeText);
    item->setText(keys.isEmpty() ? source->text() : source->text() + QLatin1Char('\t') + keys);
    item->setIcon(source->icon());
    item->setStatusTip(source->statusTip());
    item->setToolTip(source->toolTip());
    item->setEnabled(source->isEnabled());
    item->setVisible(source->isVisible());
  };
  follow();
  // Any later change to the source is copied again, and triggering the copy triggers the source.
  // parent owns the copy.
  connect(source, &QAction::changed, item, follow);
  connect(item, &QAction::triggered, source, &QAction::trigger);
  return item;
}

}  // namespace qz
