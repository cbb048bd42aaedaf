/*
 * Every message passes through showMessage, which takes one of three paths. In scripted mode it
 * records the message and answers from a queue; without a GUI application it prints to stderr and
 * returns the default button; otherwise it shows a modal QMessageBox. The mode, queue and log live
 * in one function-local static shared by every caller, so they persist between calls until the
 * messages functions change them. messageOfKind and ShowBox turn the kind codes into a Message and
 * the pressed button into a result.
 */
#include "messages/messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <deque>
#include <iostream>

namespace qz {
namespace {

struct ServiceState {
  bool scripted = false;
  std::deque<int> answers;
  std::vector<Message> log;
};

ServiceState& state() {
  static ServiceState s;
  return s;
}

int answerFor(const Message& m, int wanted) {
  // A scripted answer that the box does not offer falls back to the default button.
  switch (m.buttons) {
    case MessageButtons::Ok:
      // An Ok box answers kIdOk whatever was queued.
      return kIdOk;
    case MessageButtons::OkCancel:
      // Example: a queued kIdYes on an OkCancel box with default kIdOk returns kIdOk.
      return wanted == kIdOk || wanted == kIdCancel ? wanted : m.defaultButton;
    case MessageButtons::YesNo:
      return wanted == kIdYes || wanted == kIdNo ? wanted : m.defaultButton;
  }
  return m.defaultButton;
}

int showBox(const Message& m) {
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(m.caption));
  box.setText(QString::fromStdString(m.text));
  switch (m.icon) {
    case MessageIcon::Stop:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MessageIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  QAbstractButton* def = nullptr;
  switch (m.buttons) {
    case MessageButtons::Ok:
      def = box.addButton(QMessageBox::Ok);
      break;
    case MessageButtons::OkCancel: {
      auto* ok = box.addButton(QMessageBox::Ok);
      auto* cancel = box.addButton(QMessageBox::Cancel);
      // Pressing Escape picks Cancel here, and No on a yes/no box.
      box.setEscapeButton(cancel);
      def = m.defaultButton == kIdCancel ? cancel : ok;
      break;
    }
    case MessageButtons::YesNo: {
      auto* yes = box.addButton(QMessageBox::Yes);
      auto* no = box.addButton(QMessageBox::No);
      yes->setText(QStringLiteral("Да"));
      no->setText(QStringLiteral("Нет"));
      box.setEscapeButton(no);
      def = m.defaultButton == kIdNo ? no : yes;
      break;
    }
  }
  // setDefaultButton takes a QPushButton, so the added button is cast first; if the cast fails, no
  // default button is set here.
  if (auto* b = qobject_cast<QPushButton*>(def)) box.setDefaultButton(b);
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
      return kIdOk;
    case QMessageBox::Cancel:
      return kIdCancel;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      // Any other outcome, such as no button recorded as clicked, gives kIdOk for an Ok box, kIdNo
      // for yes/no and kIdCancel for OkCancel.
      return m.buttons == MessageButtons::Ok ? kIdOk : (m.buttons == MessageButtons::YesNo ? kIdNo : kIdCancel);
  }
}

}  // namespace

int showMessage(const Message& message) {
  ServiceState& s = state();
  if (s.scripted) {
    s.log.push_back(message);
    int wanted = message.defaultButton;
    // Each scripted message uses up one queued answer, even when answerFor then discards it for
    // the default.
    if (!s.answers.empty()) {
      wanted = s.answers.front();
      s.answers.pop_front();
    }
    return answerFor(message, wanted);
  }
  // qobject_cast gives null both with no application object and with a plain QCoreApplication; a
  // message printed here is not logged.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::cerr << message.caption << ": " << message.text << std::endl;
    return message.defaultButton;
  }
  return showBox(message);
}

Message messageOfKind(int kind, const char* caption, const std::string& text) {
  Message m;
  m.text = text;
  switch (kind) {
    case 1:
      m.icon = MessageIcon::Stop;
      m.caption = "Ошибка";
      break;
    case -1:
    case -2:
      m.icon = MessageIcon::Question;
      m.buttons = MessageButtons::YesNo;
      // -1 makes No the default and -2 makes Yes the default; kinds other than 1, -1 and -2, 2
      // included, give an information box with an Ok button.
      m.defaultButton = kind == -1 ? kIdNo : kIdYes;
      m.caption = "Предупреждение";
      break;
    default:
      m.caption = "Информация";
      break;
  }
  // A given caption replaces the kind's default; a null one keeps it.
  if (caption) m.caption = caption;
  return m;
}

int ShowBox(int kind, const char* caption, const std::string& text) {
  const int pressed = showMessage(messageOfKind(kind, caption, text));
  // Example: Yes or Ok gives 0, No gives 7 and Cancel gives 2.
  return pressed == kIdOk || pressed == kIdYes ? 0 : pressed;
}

namespace messages {

void setScripted(bool on) {
  state().scripted = on;
  // Turning the mode off drops unused answers but keeps the log.
  if (!on) state().answers.clear();
}
bool scripted() {
  return state().scripted;
}
void queueAnswer(int buttonCode) {
  state().answers.push_back(buttonCode);
}
const std::vector<Message>& log() {
  return state().log;
}
void clearLog() {
  state().log.clear();
}

std::vector<std::string> loggedTexts() {
  std::vector<std::string> texts;
  for (const Message& m : state().log) texts.push_back(m.text);
  return texts;
}

// Entering clears the log and the queue, so a nested scope wipes what the outer one recorded;
// leaving clears them again, so a test must read log() before the scope ends.
ScriptedScope::ScriptedScope() : previous_(scripted()) {
  setScripted(true);
  clearLog();
  state().answers.clear();
}

ScriptedScope::~ScriptedScope() {
  setScripted(previous_);
  clearLog();
  state().answers.clear();
}

}  // namespace messages
}  // namespace qz
