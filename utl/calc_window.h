#pragma once
// The calculator's window: a display and a keypad, and the local server through which the host
// finds it, hands it values and asks it to quit.
#include <QWidget>

class QLineEdit;
class QLocalServer;
class QLocalSocket;

namespace qzcalc {

class CalcWindow : public QWidget {
 public:
  explicit CalcWindow(QWidget* parent = nullptr);

  // Starts answering the host; false when the name cannot be taken.
  bool listen();
  QString displayText() const;
  // A value from the host: replaces the display, or is added to it.
  void takeValue(double value, bool add);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void press(const QString& key);
  void digit(const QString& d);
  void operation(QChar op);
  void equals();
  void clear();
  double current() const;
  void showNumber(double value);
  void serve(QLocalSocket* socket);
  QByteArray answer(const QByteArray& command);
  void readRecord();

  QLineEdit* display_;
  QLocalServer* server_;
  double accumulator_ = 0;
  QChar pending_;      // operation waiting for its second operand
  bool fresh_ = true;  // the next digit starts a new number
};

}  // namespace qzcalc
