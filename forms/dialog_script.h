#pragma once
// Drives the modal dialogs of a call while the call waits in their modal loops, for runs without a
// person (the tour of the screens, tests): each step acts on the dialog of its objectName once that
// dialog is up and the active modal window, and no dialog closed before it is still returning from
// its modal loop (the code after that loop has not run yet), in the order given. An action may act
// at once (a dialog it opens runs its own modal loop, in which the script still polls) or post its
// clicks. A dialog still open after the time limit is reported and closed, so that a run cannot hang.
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qz::forms {

class DialogScript {
 public:
  using Action = std::function<void(QDialog&)>;
  // Called with the objectName of a dialog closed for being left open too long.
  using LeftOpen = std::function<void(const QString& objectName)>;

  explicit DialogScript(LeftOpen leftOpen = {}, int limitMs = 30000);
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  DialogScript& then(const QString& objectName, Action act);
  // Steps taken so far.
  std::size_t done() const { return done_; }
  // The dialog the script still waits for, "" when every step was taken.
  std::string pending() const;

 private:
  void poll();

  struct Step {
    QString name;
    Action act;
  };
  // A dialog the script saw up, with the depth of the event loops at that moment.
  struct Seen {
    QPointer<QDialog> dialog;
    int level;
  };
  std::deque<Step> steps_;
  std::vector<Seen> seen_;
  int baseLevel_;
  bool starting_ = false;  // an action is queued and has not begun
  std::size_t done_ = 0;
  LeftOpen leftOpen_;
  int limitMs_;
  QTimer timer_;
  QElapsedTimer clock_;
};

// An action that closes its dialog afterwards when it left it open: for steps that only look.
DialogScript::Action closingAfter(DialogScript::Action act);

}  // namespace qz::forms
