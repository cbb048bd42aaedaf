// QZCalc: the host's calculator. One per user: a second start finds the first and leaves.
#include <QApplication>
#include <QLocalSocket>

#include "calc_window.h"
#include "common/calculator.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  {
    QLocalSocket probe;
    probe.connectToServer(QString::fromStdString(qz::calc::serverName()));
    if (probe.waitForConnected(1000)) return 0;
  }
  qzcalc::CalcWindow window;
  if (!window.listen()) return 1;
  window.setAttribute(Qt::WA_ShowWithoutActivating);
  window.show();
  return app.exec();
}
