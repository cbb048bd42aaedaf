/*
 * Runs a four-function calculator window and answers the host over a local socket. Keys and
 * buttons go through press() to digit(), operation() or equals(). These share accumulator_,
 * pending_ and fresh_. fresh_ tells digit() to start a new number and tells operation() whether
 * the display holds a second operand yet. Each socket line is a command: "value" pulls a record
 * from shared memory into the display, "quit" ends the program, and every answer is the display
 * text.
 */
#include "calc_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QSharedMemory>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "common/calculator.h"

namespace qzcalc {
namespace {

constexpr QChar kComma(',');
const QString kErrorText = QStringLiteral("Ошибка");

}  // namespace

CalcWindow::CalcWindow(QWidget* parent) : QWidget(parent), server_(new QLocalServer(this)) {
  setWindowTitle(QString::fromUtf8(qz::calc::kCaption));
  setObjectName("QZCalc");
  display_ = new QLineEdit("0", this);
  display_->setObjectName("display");
  display_->setReadOnly(true);
  display_->setAlignment(Qt::AlignRight);
  // Neither the display nor any button takes focus. Typed keys therefore reach keyPressEvent
  // instead of being taken by a focused child.
  display_->setFocusPolicy(Qt::NoFocus);

  auto* grid = new QGridLayout(this);
  grid->addWidget(display_, 0, 0, 1, 4);
  static const char* const kKeys[4][4] = {
      {"7", "8", "9", "/"}, {"4", "5", "6", "*"}, {"1", "2", "3", "-"}, {"0", ",", "=", "+"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const QString key = QString::fromLatin1(kKeys[r][c]);
      auto* b = new QPushButton(key, this);
      b->setObjectName("key" + key);
      b->setFocusPolicy(Qt::NoFocus);
      // The key text is captured by value, so each button sends its own label to press().
      connect(b, &QPushButton::clicked, this, [this, key] { press(key); });
      grid->addWidget(b, r + 1, c);
    }
  auto* reset = new QPushButton("C", this);
  reset->setObjectName("keyC");
  reset->setToolTip("Сброс");
  reset->setFocusPolicy(Qt::NoFocus);
  connect(reset, &QPushButton::clicked, this, [this] { clear(); });
  grid->addWidget(reset, 5, 0, 1, 4);

  // Drains every pending connection. Each socket deletes itself once disconnected, and each is
  // served whenever complete lines arrive.
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] { serve(s); });
    }
  });
}

bool CalcWindow::listen() {
  const QString name = QString::fromStdString(qz::calc::serverName());
  // A calculator that crashed leaves its socket file; nobody answers on it any more.
  QLocalServer::removeServer(name);
  // Restricts the socket to the user running the calculator.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  return server_->listen(name);
}

QString CalcWindow::displayText() const {
  return display_->text();
}

double CalcWindow::current() const {
  QString t = display_->text();
  t.replace(kComma, '.');
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? v : 0;
}

void CalcWindow::showNumber(double value) {
  // Division by zero gives NAN, which reaches this branch. The error clears the pending operation
  // so the next key starts over.
  if (!std::isfinite(value)) {
    display_->setText(kErrorText);
    accumulator_ = 0;
    pending_ = QChar();
  } else {
    // Shows up to 15 significant digits with a comma. For example, 0.1 + 0.2 shows as "0,3".
    display_->setText(QString::number(value, 'g', 15).replace('.', kComma));
  }
  fresh_ = true;
}

void CalcWindow::press(const QString& key) {
  const QChar k = key.at(0);
  if (k.isDigit() || k == kComma) {
    digit(key);
  } else if (k == '=') {
    equals();
  } else {
    operation(k);
  }
}

void CalcWindow::digit(const QString& d) {
  // After a result, an operator or an error, typing starts a new number from "0".
  QString t = fresh_ || display_->text() == kErrorText ? QString("0") : display_->text();
  fresh_ = false;
  if (d == kComma) {
    if (!t.contains(kComma)) t += kComma;
  } else {
    // A leading "0" is replaced, so "0" then "7" gives "7". A second comma is ignored, and "0"
    // then "," gives "0,".
    t = t == "0" ? d : t + d;
  }
  display_->setText(t);
}

void CalcWindow::operation(QChar op) {
  // A chain such as 2 + 3 * takes the pending operation first.
  if (!pending_.isNull() && !fresh_) equals();
  accumulator_ = current();
  pending_ = op;
  fresh_ = true;
}

void CalcWindow::equals() {
  // Without a pending operation, '=' only ends the current number. Pressing '=' again after a
  // result therefore changes nothing.
  if (pending_.isNull()) {
    fresh_ = true;
    return;
  }
  const double b = current();
  double r = accumulator_;
  switch (pending_.unicode()) {
    case '+':
      r += b;
      break;
    case '-':
      r -= b;
      break;
    case '*':
      r *= b;
      break;
    case '/':
      r = b == 0 ? NAN : r / b;
      break;
  }
  pending_ = QChar();
  showNumber(r);
  // A finite result becomes the left operand of the next operation; an error leaves 0.
  accumulator_ = std::isfinite(r) ? r : 0;
}

void CalcWindow::clear() {
  accumulator_ = 0;
  pending_ = QChar();
  display_->setText("0");
  fresh_ = true;
}

void CalcWindow::takeValue(double value, bool add) {
  // Adding to an error display starts from the value alone. showNumber marks the display fresh, so
  // the next digit replaces the value instead of extending it.
  showNumber(add && display_->text() != kErrorText ? current() + value : value);
}

void CalcWindow::keyPressEvent(QKeyEvent* event) {
  const QString t = event->text();
  if (event->key() == Qt::Key_Escape) {
    clear();
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    equals();
  } else if (t.size() == 1 && QString("0123456789,.+-*/=").contains(t)) {
    // The keypad's decimal point arrives as '.', which is turned into the comma the calculator
    // uses.
    press(t == "." ? QString(kComma) : t);
  } else {
    QWidget::keyPressEvent(event);
  }
}

void CalcWindow::readRecord() {
  QSharedMemory memory(QString::fromUtf8(qz::calc::kMemoryName));
  if (!memory.attach(QSharedMemory::ReadOnly)) return;
  qz::calc::Record record{};
  bool read = false;
  // The size check keeps memcpy inside the segment. The copy is made under the segment's lock, and
  // it counts as read only if unlocking succeeds too.
  if (memory.size() >= static_cast<qsizetype>(record.size()) && memory.lock()) {
    std::memcpy(record.data(), memory.constData(), record.size());
    read = memory.unlock();
  }
  memory.detach();
  uint32_t flags = 0;
  double value = 0;
  // Only a record that decodes and carries kFlagFromHost is taken. kFlagCtrl chooses adding over
  // replacing.
  if (read && qz::calc::decodeRecord(record, flags, value) && (flags & qz::calc::kFlagFromHost))
    takeValue(value, (flags & qz::calc::kFlagCtrl) != 0);
}

QByteArray CalcWindow::answer(const QByteArray& command) {
  // Every command other than "value" or "quit" is answered with the display text unchanged.
  if (command == "value") readRecord();
  return displayText().toUtf8();
}

void CalcWindow::serve(QLocalSocket* socket) {
  // Only whole lines are handled. A partial line waits in the socket for the next readyRead.
  while (socket->canReadLine()) {
    const QByteArray command = socket->readLine().trimmed();
    if (command == "quit") {
      // Stop listening first, so whoever asked finds no calculator once it has the answer.
      server_->close();
      socket->write("bye\n");
      socket->flush();
      // Quitting is queued, so the reply is flushed and this slot returns before the event loop
      // ends.
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
      return;
    }
    socket->write(answer(command) + '\n');
    socket->flush();
  }
}

}  // namespace qzcalc
