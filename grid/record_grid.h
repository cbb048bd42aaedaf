#pragma once
// The record grid of the list screens: a grid over a work file with its columns, row formatter,
// painter and navigation buttons, closed with the screen; and the texts of its cells.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fam/work_file.h"

class QPushButton;

namespace qz {
class GridService;
class StringGrid;
struct CellDraw;
}  // namespace qz

namespace qz {

QString utf8(const std::string& s);
// The number right-aligned in `width` characters, so that it reads right-aligned in a text column.
QString paddedNumber(int64_t value, int width);
// "dd.mm.yyyy" of a day number of the packed records.
QString dayText(uint16_t dayNumber);

// The six buttons |<, <<, <, >, >>, >| send Ctrl+PgUp, PgUp, Up, Down, PgDn, Ctrl+PgDn to the grid.
struct NavigationButtons {
  QPushButton* first;
  QPushButton* pageUp;
  QPushButton* up;
  QPushButton* down;
  QPushButton* pageDown;
  QPushButton* last;
};
void connectNavigation(StringGrid* grid, const NavigationButtons& buttons);

// A column of the grid: its width in characters (0 hides it) and title.
struct GridColumn {
  int width;
  const char* title;
};

// The buttons of a form description that names them btFirst, btPgUp, btUp, btDown, btPgDn, btLast.
template <class Ui>
NavigationButtons navigationOf(const Ui& ui) {
  return {ui.btFirst, ui.btPgUp, ui.btUp, ui.btDown, ui.btPgDn, ui.btLast};
}

// The screen's handlers of its grid. Each runs guarded: a failure is shown, never thrown into Qt.
struct RecordGridHandlers {
  std::function<void(int col, int row, bool& canSelect)> onSelect;
  std::function<void(int& key, Qt::KeyboardModifiers shift)> onKey;
  std::function<void(int row, unsigned char* record, int state)> formatter;
  std::function<void(int col, int row, const unsigned char* record, CellDraw& cell)> painter;
};

// The handlers as members of the screen.
template <class Screen>
RecordGridHandlers handlersOf(Screen* screen, void (Screen::*onSelect)(int, int, bool&),
                              void (Screen::*onKey)(int&, Qt::KeyboardModifiers),
                              void (Screen::*formatter)(int, unsigned char*, int),
                              void (Screen::*painter)(int, int, const unsigned char*, CellDraw&)) {
  return {[=](int col, int row, bool& canSelect) { (screen->*onSelect)(col, row, canSelect); },
          [=](int& key, Qt::KeyboardModifiers shift) { (screen->*onKey)(key, shift); },
          [=](int row, unsigned char* record, int state) { (screen->*formatter)(row, record, state); },
          [=](int col, int row, const unsigned char* record, CellDraw& cell) {
            (screen->*painter)(col, row, record, cell);
          }};
}

// One row per record of the work file under a title row, rows selected whole, 20 pixels high,
// paged by the grid service into `record`. The service is closed when this goes.
class RecordGrid {
 public:
  RecordGrid(StringGrid* grid, const fam::WorkFile& file, uint8_t* record, const std::vector<GridColumn>& columns,
             RecordGridHandlers handlers, const NavigationButtons& navigation);
  ~RecordGrid();
  RecordGrid(const RecordGrid&) = delete;
  RecordGrid& operator=(const RecordGrid&) = delete;

  GridService* service() const { return service_; }
  operator GridService*() const { return service_; }

 private:
  GridService* service_;
};

}  // namespace qz
