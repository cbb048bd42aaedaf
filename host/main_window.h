#pragma once
#include <QDialog>

class QListWidget;
class QLabel;

namespace qz::hostapp {

class HostSession;

// The host's window: the module's command words; Enter or a double click runs one.
class MainWindow : public QDialog {
  Q_OBJECT
 public:
  explicit MainWindow(HostSession& session, QWidget* parent = nullptr);

 private slots:
  void runCurrent();

 private:
  HostSession& session_;
  QListWidget* list_;
  QLabel* status_;
};

}  // namespace qz::hostapp
