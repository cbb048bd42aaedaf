/*
 * Shows a ViewTable in a read-only dialog and writes it as a workbook on request. The constructor
 * builds an options row, a rich-text label for the title and notes, the grid, and two buttons.
 * setTable() replaces the whole content and can be called again whenever a view's options change.
 * writeWorkbook() writes the table last given to setTable(), under the file stem and sheet name
 * held by the dialog.
 */
#include "workbook/view_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/failure.h"
#include "workbook/workbook.h"

namespace qz::workbook {

ViewDialog::ViewDialog(const QString& objectName, const QString& stem, const std::string& sheet, QWidget* parent)
    : QDialog(parent), stem_(stem), sheet_(sheet) {
  setObjectName(objectName);
  auto* layout = new QVBoxLayout(this);
  options_ = new QHBoxLayout;
  layout->addLayout(options_);
  notes_ = new QLabel(this);
  notes_->setObjectName("lbNotes");
  // Rich text lets setTable bold the title; every text put into it is HTML-escaped first.
  notes_->setTextFormat(Qt::RichText);
  layout->addWidget(notes_);
  grid_ = new QTableWidget(this);
  grid_->setObjectName("tvView");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->setVisible(false);
  // Rows are a line of text high plus a small margin, so more rows fit than with the default
  // height.
  grid_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  grid_->setWordWrap(false);
  grid_->setTabKeyNavigation(false);  // Tab leaves the table for the buttons
  layout->addWidget(grid_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  xlsx_ = new QPushButton("Книга Excel", this);
  xlsx_->setObjectName("btXlsx");
  auto* close = new QPushButton("Закрыть", this);
  close->setObjectName("btClose");
  // Enter in a field of the options never presses a button.
  for (QPushButton* b : {xlsx_, close}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(xlsx_, &QPushButton::clicked, this, [this] { writeWorkbook(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  resize(1000, 560);
}

void ViewDialog::setTable(ViewTable table) {
  table_ = std::move(table);
  setWindowTitle(QString::fromStdString(table_.title));
  // The title stands inside the view too: a window's caption is easily cut or not shown at all.
  QStringList lines{"<b>" + QString::fromStdString(table_.title).toHtmlEscaped() + "</b>"};
  for (const std::string& n : table_.notes) lines << QString::fromStdString(n).toHtmlEscaped();
  notes_->setText(lines.join("<br>"));

  // Clears the old items and headers before the new sizes are set, so nothing from a previous
  // table is left behind.
  grid_->clear();
  grid_->setColumnCount(static_cast<int>(table_.columns.size()));
  grid_->setRowCount(static_cast<int>(table_.rows.size()));
  QStringList titles;
  for (const ViewColumn& c : table_.columns) titles << QString::fromStdString(c.title);
  grid_->setHorizontalHeaderLabels(titles);
  QFont bold = grid_->font();
  bold.setBold(true);
  for (int r = 0; r < grid_->rowCount(); ++r) {
    const ViewRow& row = table_.rows[static_cast<std::size_t>(r)];
    for (int c = 0; c < grid_->columnCount(); ++c) {
      const ViewColumn& column = table_.columns[static_cast<std::size_t>(c)];
      // A row with fewer cells than there are columns shows empty cells at the end instead of
      // reading past its vector.
      const ViewCell cell =
          static_cast<std::size_t>(c) < row.cells.size() ? row.cells[static_cast<std::size_t>(c)] : ViewCell{};
      auto* item = new QTableWidgetItem(QString::fromStdString(cellText(cell, column.kind)));
      // Numbers are right-aligned; text columns keep the default alignment.
      if (column.kind != ViewColumn::text) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Heading and total rows are bold throughout, matching the bold format the workbook uses for
      // them.
      if (row.kind != ViewRow::line) item->setFont(bold);
      grid_->setItem(r, c, item);
    }
  }
  grid_->resizeColumnsToContents();
  // A long name does not push the numbers off the screen.
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnWidth(c, std::min(grid_->columnWidth(c), 320));
  // With no columns there is nothing to write, so the workbook button is disabled.
  xlsx_->setEnabled(!table_.columns.empty());
}

QString ViewDialog::writeWorkbook() {
  QString written;
  // written is set only as the lambda's last step. If any earlier step stops it, written stays
  // empty and nothing is presented.
  runGuarded([&] {
    const QString path = freshReportPath(reportFolder(), stem_);
    writeViewWorkbook(table_, path, sheet_);
    written = path;
  });
  if (!written.isEmpty()) presentReport(written);
  return written;
}

}  // namespace qz::workbook
