/*
 * Attaches a filter object to a code field that turns a double click, or Space or F3 without
 * modifiers, into the chooser callback, and wires the optional button to the same path. The filter
 * is parented to the field, so it goes away with it. open() is the single entry point, so every
 * trigger skips a disabled field and runs the callback through runGuarded.
 */
#include "forms/chooser_keys.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include "common/failure.h"

namespace qz {
namespace {

class ChooserKeys : public QObject {
 public:
  ChooserKeys(QWidget* field, std::function<void()> choose)
      : QObject(field), field_(field), choose_(std::move(choose)) {}

  void open() {
    if (field_->isEnabled()) runGuarded(choose_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != field_) return QObject::eventFilter(watched, event);
    // F3 and Space belong to the field, not to a window shortcut on the same key.
    if (event->type() == QEvent::ShortcutOverride && opens(event, QEvent::ShortcutOverride)) {
      event->accept();
      return true;
    }
    // A double click also opens here, because opens() accepts it whatever key type is asked.
    if (opens(event, QEvent::KeyPress)) {
      open();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static bool opens(QEvent* event, QEvent::Type keyType) {
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    if (event->type() != keyType) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_Space || key->key() == Qt::Key_F3);
  }

  QWidget* field_;
  std::function<void()> choose_;
};

}  // namespace

void openChooserOn(QWidget* field, std::function<void()> choose, QAbstractButton* button) {
  auto* keys = new ChooserKeys(field, std::move(choose));
  field->installEventFilter(keys);
  if (button) QObject::connect(button, &QAbstractButton::clicked, keys, [keys] { keys->open(); });
}

}  // namespace qz
