#include "forms/dialog_script.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <algorithm>

namespace qz::forms {

DialogScript::DialogScript(LeftOpen leftOpen, int limitMs)
    : baseLevel_(QThread::currentThread()->loopLevel()), leftOpen_(std::move(leftOpen)), limitMs_(limitMs) {
  clock_.start();
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start(10);
}

DialogScript& DialogScript::then(const QString& objectName, Action act) {
  steps_.push_back({objectName, std::move(act)});
  return *this;
}

std::string DialogScript::pending() const {
  return steps_.empty() ? std::string() : steps_.front().name.toStdString();
}

void DialogScript::poll() {
  if (starting_) return;
  const bool late = clock_.elapsed() > limitMs_;
  const int level = QThread::currentThread()->loopLevel();
  bool settling = false;
  std::erase_if(seen_, [&](const Seen& s) {
    if (!s.dialog) return true;
    if (s.dialog->isVisible()) return false;
    if (level >= s.level) settling = true;  // closed, but its exec has not returned
    return level < s.level;
  });
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (!dialog || !dialog->isVisible()) continue;
    // Dialogs shown outside a modal loop of the call (a test's own show()) are not waited for.
    if (level > baseLevel_ &&
        std::none_of(seen_.begin(), seen_.end(), [dialog](const Seen& s) { return s.dialog == dialog; }))
      seen_.push_back({dialog, level});
    if (late) {
      if (leftOpen_) leftOpen_(dialog->objectName());
      dialog->reject();
      continue;
    }
    if (settling || steps_.empty() || dialog->objectName() != steps_.front().name) continue;
    if (QApplication::activeModalWidget() != dialog) continue;
    // The action runs outside the timer's handler: a timer does not fire again inside its own handler,
    // so a dialog the action opens and waits for would never be driven.
    starting_ = true;
    QMetaObject::invokeMethod(
        &timer_,
        [this, act = std::move(steps_.front().act), target = QPointer<QDialog>(dialog)] {
          starting_ = false;
          if (target) act(*target);
        },
        Qt::QueuedConnection);
    steps_.pop_front();
    ++done_;
    return;
  }
}

DialogScript::Action closingAfter(DialogScript::Action act) {
  return [act = std::move(act)](QDialog& d) {
    act(d);
    if (d.isVisible()) d.reject();
  };
}

}  // namespace qz::forms
