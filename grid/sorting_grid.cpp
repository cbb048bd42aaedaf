/*
 * Sets up the grid and buttons that sort positions. It has four columns: new number, old number,
 * code and name. Moving a position swaps the old number, code and name between the current row and
 * its neighbour. The new-number column is never touched, so it keeps counting down the rows. The
 * up and down buttons get focus, tool tips and window-wide Ctrl+Up / Ctrl+Down shortcuts that
 * click them.
 */
#include "grid/sorting_grid.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QShortcut>
#include <QString>
#include <QVariant>
#include <algorithm>

#include "grid/string_grid.h"

namespace qz {
namespace {

constexpr int kNewCol = 0, kOldCol = 1, kCodeCol = 2, kNameCol = 3;

}  // namespace

void setUpSortingGrid(StringGrid& sg, const char* nameTitle) {
  sg.setColCount(4);
  // Starts with the heading row plus one data row; callers set the real row count.
  sg.setRowCount(2);
  sg.setFixedRows(1);
  sg.setRowSelect(true);
  sg.setSelectionMode(QAbstractItemView::ContiguousSelection);
  // A department may have more positions than the grid shows at once.
  sg.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const char* titles[] = {" N/п новый ", " N/п старый ", " Nдл ", nameTitle};
  for (int c = 0; c < 4; ++c) {
    const QString title = QString::fromUtf8(titles[c]);
    sg.setCell(c, 0, title);
    // setColChars makes each column a character column. The last one also takes whatever room the
    // grid has left, because StringGrid lays out character columns that way.
    sg.setColChars(c, static_cast<int>(title.size()));
  }
  // Job titles are longer than their column's title: the grid gives its last column the room left.
  for (int c : {kNewCol, kOldCol, kCodeCol}) sg.setColAlignment(c, Qt::AlignRight);
  sg.setDefaultRowHeight(QFontMetrics(sg.font()).height() + 4);
}

void moveSortedPosition(StringGrid& sg, int count, int step) {
  const int row = sg.row();
  const int target = row + step;
  const int first = sg.fixedRows();
  // The guard keeps both rows inside the data rows. With one heading row and count 5, the data
  // rows are 1..5. Row 1 with step -1 gives target 0 and returns. Row 5 with step 1 gives target 6
  // and returns.
  if (row < first || target < first || target >= first + count) return;
  for (int c : {kOldCol, kCodeCol, kNameCol}) {
    const QString moving = sg.cell(c, row);
    sg.setCell(c, row, sg.cell(c, target));
    sg.setCell(c, target, moving);
    const QVariant object = sg.cellObject(c, row);
    sg.setCellObject(c, row, sg.cellObject(c, target));
    sg.setCellObject(c, target, object);
  }
  // Column 0 is used when no column is current. Because setCurrentCell runs OnSelectCell, a
  // handler can still keep the old row current.
  sg.setCurrentCell(std::max(sg.col(), 0), target);
}

void setUpSortingButtons(QWidget& form, QAbstractButton& up, QAbstractButton& down) {
  const struct {
    QAbstractButton* button;
    const char* tip;
    QKeySequence keys;
  } buttons[] = {{&up, "Вверх (Ctrl+Up)", QKeySequence(Qt::CTRL | Qt::Key_Up)},
                 {&down, "Вниз (Ctrl+Down)", QKeySequence(Qt::CTRL | Qt::Key_Down)}};
  for (const auto& b : buttons) {
    b.button->setFocusPolicy(Qt::StrongFocus);
    b.button->setToolTip(QString::fromUtf8(b.tip));
    // The shortcut is parented to the form, so it lives as long as the form. It fires anywhere in
    // the form's window, not only when a button has focus.
    auto* shortcut = new QShortcut(b.keys, &form);
    // Auto-repeat lets a held Ctrl+Up keep moving the position.
    shortcut->setAutoRepeat(true);
    // click() does nothing while the button is off.
    QObject::connect(shortcut, &QShortcut::activated, b.button, &QAbstractButton::click);
  }
}

}  // namespace qz
