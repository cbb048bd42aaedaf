/*
 * Sets up a StringGrid as the record grid of a list screen and ties it to a grid service. The
 * constructor gives the grid one heading row and whole-row selection, and wraps the screen's
 * select and key handlers. It then opens the service on the grid, binds it to the work file and
 * record buffer, and adds the columns. It installs the formatter and painter only when they are
 * given, and wires the navigation buttons. The destructor closes the service.
 */
#include "grid/record_grid.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "common/day_numbers.h"
#include "common/failure.h"
#include "grid/grid_service.h"
#include "grid/string_grid.h"

namespace qz {

QString utf8(const std::string& s) {
  return QString::fromStdString(s);
}

QString paddedNumber(int64_t value, int width) {
  // A positive field width pads on the left with blanks, so arg(42, 5) gives "   42".
  return QString("%1").arg(value, width);
}

QString dayText(uint16_t dayNumber) {
  int y = 0, m = 0, d = 0;
  dateOfDayNumber(dayNumber).toYmd(y, m, d);
  return QString::asprintf("%.2d.%.2d.%d", d, m, y);
}

void connectNavigation(StringGrid* grid, const NavigationButtons& b) {
  const struct {
    QPushButton* button;
    int key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{b.first, Qt::Key_PageUp, Qt::ControlModifier},
              {b.pageUp, Qt::Key_PageUp, Qt::NoModifier},
              {b.up, Qt::Key_Up, Qt::NoModifier},
              {b.down, Qt::Key_Down, Qt::NoModifier},
              {b.pageDown, Qt::Key_PageDown, Qt::NoModifier},
              {b.last, Qt::Key_PageDown, Qt::ControlModifier}};
  for (const auto& k : keys) {
    // `k` is captured by value because the `keys` array is gone once this function returns. The
    // synthetic key press goes through StringGrid::keyPressEvent, so OnKeyDown sees button presses
    // like real keys. Focus goes back to the grid because the click gave it to the button.
    QObject::connect(k.button, &QPushButton::clicked, grid, [grid, k] {
      QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
      QCoreApplication::sendEvent(grid, &press);
      grid->setFocus();
    });
  }
}

RecordGrid::RecordGrid(StringGrid* grid, const fam::WorkFile& file, uint8_t* record,
                       const std::vector<GridColumn>& columns, RecordGridHandlers h,
                       const NavigationButtons& navigation) {
  grid->setFixedRows(1);
  grid->setDefaultRowHeight(20);
  grid->setRowSelect(true);
  grid->OnSelectCell = [f = std::move(h.onSelect)](int col, int row, bool& canSelect) {
    // When runGuarded reports failure, the selection is refused, so the previous cell stays
    // current.
    if (f && !runGuarded([&] { f(col, row, canSelect); })) canSelect = false;
  };
  grid->OnKeyDown = [f = std::move(h.onKey)](int& key, Qt::KeyboardModifiers shift) {
    // When runGuarded reports failure, the key becomes 0, which the grid treats as consumed.
    if (f && !runGuarded([&] { f(key, shift); })) key = 0;
  };
  service_ = Gsg_open(grid);
  Gsg_bind(service_, file, record);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    IAddCol(service_, static_cast<int>(c), columns[c].width, 0, 0, 0, 0, 0, columns[c].title);
    // A width of 0 hides the column instead of drawing a zero-width one.
    grid->setColumnHidden(static_cast<int>(c), columns[c].width == 0);
  }
  // Only handlers that are set get installed, so an empty std::function is never called.
  if (h.formatter)
    Gsg_setFormatter(service_, [f = std::move(h.formatter)](int row, unsigned char* rec, int state) {
      runGuarded([&] { f(row, rec, state); });
    });
  if (h.painter)
    Gsg_setPainter(service_, [f = std::move(h.painter)](int col, int row, const unsigned char* rec, CellDraw& cell) {
      runGuarded([&] { f(col, row, rec, cell); });
    });
  connectNavigation(grid, navigation);
}

RecordGrid::~RecordGrid() {
  // The copy operations are deleted, so only one RecordGrid closes a given service.
  Gsg_close(service_);
}

}  // namespace qz
