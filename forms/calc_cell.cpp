/*
 * Sends the display text of the current cell in the focused grid of the active window to the
 * calculator, flagged as coming from the host and carrying the Ctrl flag when Ctrl is held.
 */
#include "forms/calc_cell.h"

#include <QAbstractItemView>
#include <QApplication>

#include "common/calculator.h"
#include "common/compark.h"

namespace qz {

void SendGridValueToCalc(const compark& host) {
  // Does nothing while the calculator is off, or when the application has no widgets.
  if (host.calcState == 0 || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QWidget* window = QApplication::activeWindow();
  const auto* grid = qobject_cast<QAbstractItemView*>(window ? window->focusWidget() : nullptr);
  if (!grid || !grid->model() || grid->model()->rowCount() == 0) return;
  const QModelIndex cell = grid->currentIndex();
  if (!cell.isValid()) return;
  int flags = calc::kFlagFromHost;
  if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) flags |= calc::kFlagCtrl;
  SendToCalc(host, cell.data(Qt::DisplayRole).toString().toStdString(), flags);
}

}  // namespace qz
