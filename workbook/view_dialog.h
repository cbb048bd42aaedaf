#pragma once
// A view on screen: its table read-only, headings and totals bold, and "Книга Excel" to write the
// same table as a workbook into the report folder and open it. A view with options (a date, a
// department, a check box) puts them into optionsArea() and calls setTable() again when they change.
#include <QDialog>
#include <QString>
#include <string>

#include "workbook/view_table.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace qz::workbook {

class ViewDialog : public QDialog {
  Q_OBJECT
 public:
  // `stem`: the workbook's file name before its counter ("Сравнение_01.01.2026_01.07.2026");
  // `sheet`: its sheet's name.
  ViewDialog(const QString& objectName, const QString& stem, const std::string& sheet, QWidget* parent = nullptr);

  // The row above the table where a view's options go, empty until a view fills it.
  QHBoxLayout* optionsArea() const { return options_; }
  void setTable(ViewTable table);
  const ViewTable& table() const { return table_; }
  void setStem(const QString& stem) { stem_ = stem; }

  // Writes the shown table into a fresh workbook of the report folder and opens it; a failure is
  // shown. Returns the file written, "" on failure.
  QString writeWorkbook();

 private:
  QHBoxLayout* options_;
  QLabel* notes_;
  QTableWidget* grid_;
  QPushButton* xlsx_;
  ViewTable table_;
  QString stem_;
  std::string sheet_;
};

}  // namespace qz::workbook
