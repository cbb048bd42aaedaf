/*
 * Lists the module's command words in a dialog and runs the activated one through the session. The
 * integer result goes into the status label; an exception goes into a message box. The session is
 * held by reference and must outlive the window.
 */
#include "host/main_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

#include "host/host_session.h"

namespace qz::hostapp {

MainWindow::MainWindow(HostSession& session, QWidget* parent) : QDialog(parent), session_(session) {
  setWindowTitle("Дополнительные функции.");
  setObjectName("fmMainQZ");
  list_ = new QListWidget(this);
  list_->setObjectName("lbCommands");
  for (std::size_t i = 0; i < kCommandWordCount; ++i) {
    auto* item = new QListWidgetItem(
        QString("%1 — %2").arg(kCommandWords[i].word, QString::fromUtf8(kCommandWords[i].description)), list_);
    // The bare word is stored under `UserRole`, so `runCurrent` does not have to parse the display
    // text.
    item->setData(Qt::UserRole, QString(kCommandWords[i].word));
  }
  list_->setCurrentRow(0);
  status_ = new QLabel("Выберите функцию и нажмите Enter", this);
  status_->setObjectName("lbStatus");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(status_);
  resize(560, 320);
  // `itemActivated` fires on Enter, which is what the status text tells the user to press.
  connect(list_, &QListWidget::itemActivated, this, &MainWindow::runCurrent);
}

void MainWindow::runCurrent() {
  const QListWidgetItem* item = list_->currentItem();
  // With no current item, activation does nothing.
  if (!item) return;
  const QString word = item->data(Qt::UserRole).toString();
  try {
    const int result = session_.runCommand(word.toStdString());
    status_->setText(QString("%1: результат %2").arg(word).arg(result));
  } catch (const std::exception& e) {
    QMessageBox::critical(this, "Ошибка",
                          QString("Функция %1 завершилась с ошибкой:\n%2").arg(word, QString::fromUtf8(e.what())));
  }
}

}  // namespace qz::hostapp
