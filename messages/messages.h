#pragma once
// The one message service of the module: every message box and question goes through here.
// In scripted mode (tests, batch runs) nothing is shown: answers come from a queue and every
// message is recorded.
#include <string>
#include <vector>

namespace qz {

// Button codes as the host's callers know them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

enum class MessageIcon { Stop, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct Message {
  MessageIcon icon = MessageIcon::Information;
  MessageButtons buttons = MessageButtons::Ok;
  int defaultButton = kIdOk;  // kIdOk, kIdYes or kIdNo
  std::string caption;        // UTF-8
  std::string text;           // UTF-8
};

// Shows the message modally (or takes the scripted answer) and returns the pressed button's code.
// Without a GUI application the text goes to stderr and the default button is taken.
int showMessage(const Message& message);

// The message of a kind: 1 error, 2 information, -1 yes/no with No default, -2 yes/no.
// A null caption takes the kind's default ("Ошибка", "Информация", "Предупреждение").
Message messageOfKind(int kind, const char* caption, const std::string& text);

// Message box by kind; 0 for OK or Yes, otherwise the pressed button's code.
int ShowBox(int kind, const char* caption, const std::string& text);

namespace messages {

// Scripted mode: no window is shown. Answers are taken from the queue in order; with the
// queue empty a message takes its default button.
void setScripted(bool on);
bool scripted();
void queueAnswer(int buttonCode);
// Everything shown since the last clear, oldest first.
const std::vector<Message>& log();
void clearLog();
// Texts of the recorded messages, for short checks.
std::vector<std::string> loggedTexts();

// Turns scripted mode on for a scope and restores the previous state (and clears the log) after.
class ScriptedScope {
 public:
  ScriptedScope();
  ~ScriptedScope();
  ScriptedScope(const ScriptedScope&) = delete;
  ScriptedScope& operator=(const ScriptedScope&) = delete;

 private:
  bool previous_;
};

}  // namespace messages
}  // namespace qz
