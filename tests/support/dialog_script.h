#pragma once
// Drives the modal dialogs of a call while the call waits in their modal loops: each step acts on the
// dialog of its objectName once that dialog is up and the active modal window, in the order given.
// An action may act at once (a dialog it opens runs its own modal loop, in which the script's timer
// still fires) or post its clicks. A dialog still open half a minute after the script started is
// closed with a failure, so that a failed check cannot leave a test hanging.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>

namespace qztest {

class DialogScript {
 public:
  using Action = std::function<void(QDialog&)>;

  DialogScript() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
  }
  DialogScript& then(const QString& objectName, Action act) {
    steps_.push_back({objectName, std::move(act)});
    return *this;
  }
  // Steps taken so far.
  std::size_t done() const { return done_; }
  // The dialog the script still waits for, "" when every step was taken.
  std::string pending() const { return steps_.empty() ? std::string() : steps_.front().name.toStdString(); }

 private:
  void poll() {
    const bool late = clock_.elapsed() > 30000;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      if (late) {
        ADD_FAILURE() << "dialog left open: " << dialog->objectName().toStdString();
        dialog->reject();
        continue;
      }
      if (steps_.empty() || dialog->objectName() != steps_.front().name) continue;
      if (QApplication::activeModalWidget() != dialog) continue;
      Action act = std::move(steps_.front().act);
      steps_.pop_front();
      ++done_;
      act(*dialog);
      return;
    }
  }

  struct Step {
    QString name;
    Action act;
  };
  std::deque<Step> steps_;
  std::size_t done_ = 0;
  QTimer timer_;
  QElapsedTimer clock_;
};

// An action that closes its dialog afterwards when it left it open: for steps that only look.
inline DialogScript::Action closingAfter(DialogScript::Action act) {
  return [act = std::move(act)](QDialog& d) {
    act(d);
    if (d.isVisible()) d.reject();
  };
}

}  // namespace qztest
