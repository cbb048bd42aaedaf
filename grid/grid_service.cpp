/*
 * Pages a keyed work file through a StringGrid, one window of records at a time, behind the grid's
 * own event handlers. hook swaps the grid's handlers for the service's, each of which does its
 * work and then calls the screen's saved handler. rows_ holds a copy of each data row's record.
 * refill reads into the screen's record buffer through readWith and read, places records with put,
 * clears the rest and makes a row current. The key and wheel handlers first load the current row's
 * record through loadRowIntoBuffer, then walk the file and refill with a KOD. refilling_ and
 * choosing_ tell selectCell which selections the service makes itself, and every free function
 * after Gsg_open checks valid() before touching the object.
 */
#include "grid/grid_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "fam/work_file.h"
#include "messages/messages.h"
#include "records/record_calls.h"

namespace qz {

namespace {

const QColor kMarkBackground(Qt::darkCyan);
const QColor kMarkForeground(Qt::white);

// The sign alone picks the alignment: -3 gives right, 0 left, 2 centred; data cells use p1 and the
// heading row uses p2 (params[1]).
Qt::Alignment alignmentOf(int parameter) {
  if (parameter < 0) return Qt::AlignRight;
  if (parameter > 0) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

}  // namespace

// Refits the row count whenever the grid's visible area changes size.
class GridService::ResizeWatch : public QObject {
 public:
  explicit ResizeWatch(GridService* service) : service_(service) {}
  // Refits on every resize, then returns the base filter's answer, so the event still reaches the
  // viewport.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) service_->fitRows();
    return QObject::eventFilter(watched, event);
  }

 private:
  GridService* service_;
};

// mark_ is set first so valid() holds at once; the font comes before the row height, which is
// measured from it, and fitRows runs last, after the hooks are in place.
GridService::GridService(StringGrid* grid) : mark_(this), grid_(grid) {
  grid->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // A height the screen designed is kept when the font fits into it.
  grid->setDefaultRowHeight(std::max(grid->defaultRowHeight(), QFontMetrics(grid->font()).height() + 2));
  hook();
  // The service owns the filter object, and the destructor removes it from the viewport.
  resizeWatch_ = std::make_unique<ResizeWatch>(this);
  grid->viewport()->installEventFilter(resizeWatch_.get());
  fitRows();
}

GridService::~GridService() {
  // grid_ is a QPointer, so when the grid is already gone both the filter removal and unhook are
  // skipped; clearing mark_ makes valid() false from here on.
  if (grid_) grid_->viewport()->removeEventFilter(resizeWatch_.get());
  unhook();
  mark_ = nullptr;
}

void GridService::hook() {
  StringGrid& g = *grid_;
  // The screen's handlers are saved before they are replaced; each new lambda captures this, so
  // the hooks must be undone (unhook, in the destructor) while the service still exists.
  screenDrawCell_ = std::move(g.OnDrawCell);
  screenSelectCell_ = std::move(g.OnSelectCell);
  screenKeyDown_ = std::move(g.OnKeyDown);
  screenMouseDown_ = std::move(g.OnMouseDown);
  screenMouseWheel_ = std::move(g.OnMouseWheel);
  g.OnDrawCell = [this](int col, int row, CellDraw& cell) { drawCell(col, row, cell); };
  g.OnSelectCell = [this](int col, int row, bool& canSelect) { selectCell(col, row, canSelect); };
  g.OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { keyDown(key, shift); };
  // Nothing of the service's own on a click (the click's selection runs through OnSelectCell).
  g.OnMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    if (screenMouseDown_) screenMouseDown_(button, shift, x, y);
  };
  g.OnMouseWheel = [this](int delta, Qt::KeyboardModifiers shift, const QPoint& pos, bool& handled) {
    mouseWheel(delta, shift, pos, handled);
  };
}

void GridService::unhook() {
  if (!grid_) return;
  StringGrid& g = *grid_;
  g.OnDrawCell = std::move(screenDrawCell_);
  g.OnSelectCell = std::move(screenSelectCell_);
  g.OnKeyDown = std::move(screenKeyDown_);
  g.OnMouseDown = std::move(screenMouseDown_);
  g.OnMouseWheel = std::move(screenMouseWheel_);
}

// With one fixed row and the extra heading the first data row is 2; with no grid the range is
// 0..-1 and every loop over it runs zero times.
int GridService::firstDataRow() const {
  return grid_ ? grid_->fixedRows() + extraHeading_ : 0;
}
int GridService::lastDataRow() const {
  return grid_ ? grid_->rowCount() - 1 : -1;
}

void GridService::syncRows() {
  // rowCount 12 with first data row 1 wants 11 slots; the enabled flags are refreshed only when
  // the slot count changes, and new slots start empty, so their rows cannot be chosen.
  const auto wanted = static_cast<std::size_t>(std::max(0, lastDataRow() - firstDataRow() + 1));
  if (rows_.size() == wanted) return;
  rows_.resize(wanted);
  for (int r = firstDataRow(); r <= lastDataRow(); ++r) grid_->setRowEnabled(r, rowRecord(r) != nullptr);
}

const unsigned char* GridService::rowRecord(int row) const {
  // Heading rows give a negative index, so they return nullptr just like rows beyond rows_ and
  // cleared rows.
  const int i = row - firstDataRow();
  if (i < 0 || i >= static_cast<int>(rows_.size()) || rows_[i].empty()) return nullptr;
  return rows_[i].data();
}

bool GridService::rowMarked(int row) const {
  const unsigned char* rec = rowRecord(row);
  // The key lives at offset flag_, so with flag 1 the byte before it, rec[0], is the row mark.
  return flag_ == 1 && rec != nullptr && rec[0] != 0;
}

ColumnDescriptor GridService::column(int col) const {
  if (!grid_) return {};
  // With no grid, or with no descriptor in the cell, the result has all params zero, which
  // alignmentOf reads as left.
  return grid_->cellObject(col, 0).value<ColumnDescriptor>();
}

void GridService::fitRows() {
  if (!grid_) return;
  StringGrid& g = *grid_;
  const int first = firstDataRow();
  // A 200 px viewport with 18 px rows and first data row 1 gives 11 rows; a very low viewport
  // still keeps one data row, and the max with 1 avoids a division by zero.
  const int rows = std::max(first + 1, g.viewport()->height() / std::max(g.defaultRowHeight(), 1));
  if (rows == g.rowCount()) {
    syncRows();
    return;
  }
  const int current = g.row();
  Record currentRecord;
  // The current row's record is copied before setRowCount, because syncRows then resizes rows_ and
  // may drop that row's slot.
  if (const unsigned char* rec = rowRecord(current)) currentRecord.assign(rec, rec + recordLength_);
  // refilling_ makes selectCell ignore the selection events the grid sends while its rows change.
  refilling_ = true;
  g.setRowCount(rows);
  syncRows();
  refilling_ = false;
  if (!bound() || currentRecord.empty()) return;
  // The current record stays current: at its row, or at the last row when that row is gone.
  std::memcpy(record_, currentRecord.data(), currentRecord.size());
  const int last = lastDataRow();
  refill(current > last ? 4 : 2, std::min(current, last));
}

// The buffer is saved only with a filter set, so that it can be restored when no acceptable record
// is found; without a filter it is left as the last read left it.
bool GridService::read(int direction) {
  Record before;
  if (filter_) before.assign(record_, record_ + recordLength_);
  std::array<unsigned char, 1000> from{};
  for (;;) {
    int result;
    if (direction == 0) {
      result = FAREL(file_, record_, recordLength_);
    } else {
      // keyLength_ is at most key_.size() (1000, checked by Gsg_bind), so this copy fits into
      // from.
      std::memcpy(from.data(), record_ + flag_, keyLength_);
      auto step = [&] {
        return direction > 0 ? FARGL(file_, record_, recordLength_) : FARLL(file_, record_, recordLength_);
      };
      result = step();
      // A walk from a boundary key (all 0x00 / all 0xFF) may return that very key; we want the one after it.
      if (result == 0 && std::memcmp(from.data(), record_ + flag_, keyLength_) == 0) result = step();
    }
    // A result of 0 counts as a record read; a refused walk result loops again, stepping on from
    // the refused record's key.
    if (result == 0 && (!filter_ || filter_(record_))) return true;
    if (result != 0 || direction == 0) break;
  }
  if (filter_) std::memcpy(record_, before.data(), before.size());
  return false;
}

bool GridService::readWith(int KOD) {
  // Each row lists the read directions to try for a KOD: 1 tries equal, next, previous; 3 next,
  // then equal; 4 equal, previous, next. KOD must be 0..5, which PutSG_nRow ensures.
  static constexpr int kDirections[6][3] = {{0, 1, -1}, {0, 1, -1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 1}, {0, 0, 0}};
  for (int direction : kDirections[KOD]) {
    // The search key is put back before every try, because a failed read may have changed the
    // buffer.
    std::memcpy(record_ + flag_, key_.data(), keyLength_);
    if (read(direction)) return true;
  }
  return false;
}

void GridService::put(int row) {
  rows_[row - firstDataRow()].assign(record_, record_ + recordLength_);
  grid_->setRowEnabled(row, true);
  // The cells are cleared before the formatter runs, so it writes into empty cells.
  grid_->clearRow(row);
  if (formatter_) formatter_(row, record_, 0);
}

void GridService::clearRowAt(int row) {
  rows_[row - firstDataRow()].clear();
  grid_->setRowEnabled(row, false);
  grid_->clearRow(row);
  // The formatter receives whatever the buffer holds at this moment, not the cleared row's former
  // record.
  if (formatter_) formatter_(row, record_, -1);
}

void GridService::refill(int KOD, int row) {
  StringGrid& g = *grid_;
  syncRows();
  const int first = firstDataRow();
  const int last = lastDataRow();
  // A grid without data rows is left as it is.
  if (last < first) return;
  refilling_ = true;
  g.beginUpdate();

  if (KOD == 0) {
    // Only the data after the key is zeroed: with length 40, flag 1 and key 8, bytes 9..39 become
    // 0.
    std::memset(record_ + flag_ + keyLength_, 0, recordLength_ - flag_ - keyLength_);
    KOD = 1;
  }
  // The refills a screen asks for after a change show a full window around the record; the positional
  // ones (2, 3, 5) keep the rows as they are.
  const bool fillAround = KOD == 1 || KOD == 4;
  // key_ becomes the search key that each try and the fallback reads below start from.
  std::memcpy(key_.data(), record_ + flag_, keyLength_);
  endMark_ = 0;
  refilled_ = 1;
  // A row of 0 with first data row 1 becomes 1.
  row = std::clamp(row, first, last);

  bool found = readWith(KOD);
  // At the first row, KOD 2 or 3 with nothing found falls back to KOD 1's equal, next, previous.
  if (!found && row == first && (KOD == 2 || KOD == 3)) {
    KOD = 1;
    found = readWith(1);
  }
  // current_ keeps the found record, since every later read overwrites the buffer.
  if (found) current_.assign(record_, record_ + recordLength_);

  bool placed = false;
  if (KOD == 4) {
    // Example: first 1, row 10, three earlier records: they go to rows 9..7, top is 7, shift is 6,
    // rows 7..10 move to 1..4 and row becomes 4; the buffer then goes back to the found record so
    // the downward fill starts from it.
    if (row > first && found) {
      put(row);
      placed = true;
      int top = row;
      while (top > first && read(-1)) put(--top);
      if (top > first) {  // the file began inside the window: the window starts at the first row
        const int shift = top - first;
        g.moveRows(top, first, row - top + 1);
        std::move(rows_.begin() + (top - first), rows_.begin() + (row - first + 1), rows_.begin());
        for (int r = first; r <= row - shift; ++r) g.setRowEnabled(r, true);
        row -= shift;
      }
      std::memcpy(record_, current_.data(), current_.size());
      KOD = 5;
    } else {
      // KOD 4 at the first row, or with nothing found, is filled like KOD 1.
      KOD = 1;
    }
  }
  if (KOD == 1) {
    row = first;
    KOD = 2;
  }
  if (found && !placed) put(row);
  if (!found) {
    // Nothing under the key (or after it): the record before it becomes current one row up, so that no row
    // is formatted from a record that is not in the file.
    std::memcpy(record_ + flag_, key_.data(), keyLength_);
    // KOD 5 tries the next record first, in which case it stays at the same row.
    if (KOD == 5 && read(1)) {
      found = true;
    } else {
      // The key is restored again, since the failed forward read may have changed the buffer.
      std::memcpy(record_ + flag_, key_.data(), keyLength_);
      if (read(-1)) {
        found = true;
        row = std::max(row - 1, first);
      }
    }
    if (found) {
      current_.assign(record_, record_ + recordLength_);
      put(row);
    } else {
      row = first;
    }
  }
  loaded_ = found ? 1 : 0;

  int lastFilled = found ? row : first - 1;
  if (found) {
    while (lastFilled < last && read(1)) put(++lastFilled);
    if (fillAround && lastFilled < last) {
      const int added = fillFromAbove(lastFilled);
      // The found record moves down by as many rows as came in from above.
      row += added;
      lastFilled += added;
    }
    // The current record is put back into the buffer and its row formatted again with state 1,
    // replacing the state-0 text put wrote.
    std::memcpy(record_, current_.data(), current_.size());
    rows_[row - first] = current_;
    g.setRowEnabled(row, true);
    if (formatter_) formatter_(row, record_, 1);
  }
  // Rows below the end of the file are cleared while the buffer holds the current record, which
  // the formatter sees with state -1.
  for (int r = lastFilled + 1; r <= last; ++r) clearRowAt(r);
  if (found) std::memcpy(key_.data(), record_ + flag_, keyLength_);

  g.endUpdate();
  refilling_ = false;
  // refilling_ is cleared first so that selectCell and the screen's selection handler see this
  // selection.
  makeCurrent(row);
}

// Example: first 1, last 10, lastFilled 7, five earlier records: three are read, rows 1..7 move to
// 4..10, and earlier[0], the record right before the old first row, lands at row 3. The buffer is
// left holding the last placed record.
int GridService::fillFromAbove(int lastFilled) {
  const int first = firstDataRow();
  if (rows_.front().empty()) return 0;
  std::vector<Record> earlier;
  std::memcpy(record_, rows_.front().data(), recordLength_);
  while (lastFilled + static_cast<int>(earlier.size()) < lastDataRow() && read(-1))
    earlier.emplace_back(record_, record_ + recordLength_);
  const int added = static_cast<int>(earlier.size());
  if (added == 0) return 0;
  const int count = lastFilled - first + 1;
  grid_->moveRows(first, first + added, count);
  std::move_backward(rows_.begin(), rows_.begin() + count, rows_.begin() + count + added);
  for (int r = first + added; r <= lastFilled + added; ++r) grid_->setRowEnabled(r, true);
  for (int i = 0; i < added; ++i) {
    std::memcpy(record_, earlier[i].data(), earlier[i].size());
    put(first + added - 1 - i);
  }
  return added;
}

void GridService::makeCurrent(int row) {
  StringGrid& g = *grid_;
  row = std::max(row, firstDataRow());
  const int col = std::max(g.col(), 0);
  // When the row is already current only the screen's handler runs, with canSelect true; otherwise
  // setCurrentCell runs with choosing_ set, so selectCell accepts even a cleared row.
  if (g.row() == row) {
    bool canSelect = true;
    if (screenSelectCell_) screenSelectCell_(col, row, canSelect);
    return;
  }
  choosing_ = true;
  g.setCurrentCell(col, row);
  choosing_ = false;
}

bool GridService::loadRowIntoBuffer(int row) {
  const int i = row - firstDataRow();
  if (!rowRecord(row)) return false;
  Record& rec = rows_[i];
  std::memcpy(record_, rec.data(), rec.size());
  // The file may have changed since the row was loaded: take its present form when it is still there.
  if (FAREL(file_, record_, recordLength_) == 0 && (!filter_ || filter_(record_)))
    rec.assign(record_, record_ + recordLength_);
  else
    std::memcpy(record_, rec.data(), rec.size());
  std::memcpy(key_.data(), record_ + flag_, keyLength_);
  current_ = rec;
  loaded_ = 1;
  return true;
}

void GridService::drawCell(int col, int row, CellDraw& cell) {
  // Heading rows take the button colours; only row 0 takes the title alignment, from p2.
  if (row < firstDataRow()) {
    const QPalette& pal = grid_->palette();
    cell.fixed = true;
    cell.selected = false;
    cell.background = pal.color(QPalette::Button);
    cell.foreground = pal.color(QPalette::ButtonText);
    if (row == 0) cell.alignment = alignmentOf(column(col).params[1]) | Qt::AlignVCenter;
  } else if (const unsigned char* rec = rowRecord(row)) {
    // Marked rows get the mark colours unless selected or focused; the painter runs only for
    // unmarked, unselected, unfocused cells, and cleared rows are left as they are. The screen's
    // handler runs last and may still change the cell.
    cell.marked = rowMarked(row);
    if (cell.marked && !cell.selected && !cell.focused) {
      cell.background = kMarkBackground;
      cell.foreground = kMarkForeground;
    } else if (!cell.marked && !cell.selected && !cell.focused && painter_) {
      painter_(col, row, rec, cell);
    }
  }
  if (screenDrawCell_) screenDrawCell_(col, row, cell);
}

void GridService::selectCell(int col, int row, bool& canSelect) {
  if (refilling_) return;  // the refill makes its row current itself
  // When unbound only the screen's handler decides; when bound, rows outside the data range are
  // always refused and cleared rows are refused unless the service is choosing.
  if (bound()) {
    if (row < firstDataRow() || row > lastDataRow())
      canSelect = false;
    else if (!loadRowIntoBuffer(row) && !choosing_)
      canSelect = false;
  }
  if (screenSelectCell_) screenSelectCell_(col, row, canSelect);
}

void GridService::keyDown(int& key, Qt::KeyboardModifiers shift) {
  // The paging runs before the screen's handler, and the key is zeroed only afterwards.
  const bool consumed = bound() && pageKey(key, shift);
  if (screenKeyDown_) screenKeyDown_(key, shift);
  if (consumed) key = 0;
}

bool GridService::pageKey(int key, Qt::KeyboardModifiers shift) {
  // Only PageUp and PageDown look at Ctrl; Home and End act the same with or without it.
  const bool ctrl = shift.testFlag(Qt::ControlModifier);
  switch (key) {
    case Qt::Key_Up:
      stepUp();
      return true;
    case Qt::Key_Down:
      stepDown();
      return true;
    case Qt::Key_PageUp:
      ctrl ? toFirst() : pageUp();
      return true;
    case Qt::Key_PageDown:
      ctrl ? toLast() : pageDown();
      return true;
    case Qt::Key_Home:
      toFirst();
      return true;
    case Qt::Key_End:
      toLast();
      return true;
    default:
      return false;
  }
}

void GridService::stepUp() {
  const int row = grid_->row();
  // A cleared current row ignores the key; at the first row the previous record is shown on top by
  // refill 2, and with no previous record nothing changes.
  if (!loadRowIntoBuffer(row)) return;
  if (row > firstDataRow()) {
    grid_->setCurrentCell(std::max(grid_->col(), 0), row - 1);
    return;
  }
  if (read(-1)) refill(2, row);
}

void GridService::stepDown() {
  const int row = grid_->row();
  if (!loadRowIntoBuffer(row)) return;
  // Inside the window the next row is taken only when it holds a record; at the last row, refill 4
  // shows the next record at the bottom with earlier ones above it.
  if (row < lastDataRow()) {
    if (rowRecord(row + 1))
      grid_->setCurrentCell(std::max(grid_->col(), 0), row + 1);
    else
      endMark_ = 1;  // the end of the file is in the window
    return;
  }
  if (read(1))
    refill(4, row);
  else
    endMark_ = 1;
}

void GridService::pageDown() {
  const int row = grid_->row();
  if (!loadRowIntoBuffer(row)) return;
  // Example: window 10 (rows 1..10), row 3, four records after the target: below is 7, after is 4,
  // and the target is shown at row 6, so record four after it ends the window at row 10.
  const int window = lastDataRow() - firstDataRow() + 1;
  int moved = 0;
  while (moved < window && read(1)) ++moved;
  if (moved == 0) {
    endMark_ = 1;
    return;
  }
  // Near the end the target row moves down so that the window ends with the file's last record.
  const Record target(record_, record_ + recordLength_);
  const int below = lastDataRow() - row;
  int after = 0;
  while (after < below && read(1)) ++after;
  std::memcpy(record_, target.data(), target.size());
  refill(4, std::max(row, lastDataRow() - after));
}

void GridService::pageUp() {
  const int row = grid_->row();
  if (!loadRowIntoBuffer(row)) return;
  // When fewer earlier records exist than rows above, refill's KOD 4 shift starts the window at
  // the first record.
  const int window = lastDataRow() - firstDataRow() + 1;
  int moved = 0;
  while (moved < window && read(-1)) ++moved;
  if (moved > 0) refill(4, row);
}

void GridService::toFirst() {
  // The all-0x00 key with KOD 1 tries equal, then next, starting the window at the file's first
  // record.
  std::memset(record_ + flag_, 0x00, keyLength_);
  refill(1, firstDataRow());
}

void GridService::toLast() {
  // The all-0xFF key with KOD 4 tries equal, then previous, and places the last record at the last
  // row.
  std::memset(record_ + flag_, 0xFF, keyLength_);
  refill(4, lastDataRow());
}

void GridService::mouseWheel(int delta, Qt::KeyboardModifiers shift, const QPoint& pos, bool& handled) {
  if (bound() && !handled) {
    const int row = grid_->row();
    int key = 0;
    // A negative delta scrolls down; the posted key reaches keyDown later, and postEvent takes
    // ownership of the event.
    if (delta < 0 && row == lastDataRow() && !endMark_)
      key = Qt::Key_Down;
    else if (delta > 0 && row == firstDataRow())
      key = Qt::Key_Up;
    if (key != 0) {
      QCoreApplication::postEvent(grid_, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
      handled = true;
    }
  }
  if (screenMouseWheel_) screenMouseWheel_(delta, shift, pos, handled);
}

// The caller owns the returned object until Gsg_close.
GridService* Gsg_open(StringGrid* grid) {
  if (grid == nullptr) {
    ShowBox(1, nullptr, "Gsg_open: Неверный параметр Gsg_open(NULL)");
    throw std::invalid_argument("Gsg_open: null grid");
  }
  return new GridService(grid);
}

void Gsg_close(GridService* object) {
  if (object == nullptr || !object->valid()) return;
  delete object;
}

int Gsg_bind(GridService* object, fam::Handle file, void* record, int keyLength) {
  if (object == nullptr || !object->valid() || file == nullptr || record == nullptr) return -1;
  const int length = fam::recordLength(file);
  // The flag is read as the byte at fam::kFlagOffset of the handle's memory.
  const int flag = reinterpret_cast<const unsigned char*>(file)[fam::kFlagOffset];
  // With length 40 and flag 1, the key may be 1..39 bytes, and never more than key_ holds.
  if (keyLength < 1 || keyLength > static_cast<int>(object->key_.size()) || flag + keyLength > length) return -1;
  object->file_ = file;
  object->record_ = static_cast<unsigned char*>(record);
  object->recordLength_ = length;
  object->keyLength_ = keyLength;
  object->flag_ = flag;
  object->key_.fill(0);
  object->loaded_ = 0;
  object->endMark_ = 0;
  object->current_.clear();
  // After a bind every row slot is empty and every data row disabled until the next refill.
  for (auto& row : object->rows_) row.clear();
  if (object->grid_)
    for (int r = object->firstDataRow(); r <= object->lastDataRow(); ++r) object->grid_->setRowEnabled(r, false);
  return 0;
}

int Gsg_bind(GridService* object, const fam::WorkFile& file, void* record) {
  return Gsg_bind(object, file.handle(), record, file.shape().keyLength);
}

void Gsg_setFormatter(GridService* object, RowFormatter formatter) {
  if (object != nullptr && object->valid()) object->formatter_ = std::move(formatter);
}

void Gsg_setPainter(GridService* object, CellPainter painter) {
  if (object != nullptr && object->valid()) object->painter_ = std::move(painter);
}

void Gsg_setFilter(GridService* object, RecordFilter filter) {
  if (object != nullptr && object->valid()) object->filter_ = std::move(filter);
}

void Gsg_setExtraHeading(GridService* object, int rows) {
  if (object == nullptr || !object->valid()) return;
  // Any positive count means one extra heading row; clearing rows_ makes syncRows refit the slots
  // and re-disable rows for the new first data row.
  object->extraHeading_ = rows > 0 ? 1 : 0;
  object->rows_.clear();
  object->fitRows();
  object->syncRows();
}

int IAddCol(GridService* object, int column, int widthChars, int p1, int p2, int p3, int p4, int p5,
            const QString& title) {
  if (object == nullptr || !object->valid() || !object->grid_) return -1;
  StringGrid& g = *object->grid_;
  // Row 0 must be a heading row, because the descriptor and title are stored in it.
  if (g.fixedRows() + object->extraHeading_ == 0) {
    ShowBox(1, nullptr, "LGet_sg::IAddCol: Нет заголовка (FixedRows=0)");
    return -1;
  }
  if (column < 0) return -1;
  // The grid grows to hold the column; a negative column is refused above.
  if (column >= g.colCount()) g.setColCount(column + 1);
  g.setCellObject(column, 0, QVariant::fromValue(ColumnDescriptor{widthChars, {p1, p2, p3, p4, p5}}));
  g.setColChars(column, widthChars);
  g.setColAlignment(column, alignmentOf(p1));
  g.setCell(column, 0, title);
  return 0;
}

int PutSG_nRow(GridService* object, int KOD) {
  if (object == nullptr || !object->valid() || !object->grid_ || !object->bound()) return -1;
  if (KOD < 0 || KOD > 5) {
    ShowBox(1, nullptr, "PutSG_nRow: параметр KOD <0 или >5");
    // An out-of-range KOD is shown and then used as 1.
    KOD = 1;
  }
  object->refill(KOD, object->grid_->row());
  return 0;
}

int Gsg_find(GridService* object, const QString& text, int options, int fromRow) {
  if (object == nullptr || !object->valid() || !object->grid_ || text.isEmpty()) return -1;
  StringGrid& g = *object->grid_;
  const bool exact = (options & 1) != 0;
  const QString wanted = exact ? text : text.toUpper();
  // fromRow -1 means the row after the current one; any start is raised to the first data row.
  const int from = std::max(fromRow < 0 ? g.row() + 1 : fromRow, object->firstDataRow());
  // The search stops at the first row without a record and returns at the first matching cell,
  // keeping the current column.
  for (int r = from; r <= object->lastDataRow() && object->rowRecord(r); ++r)
    for (int c = 0; c < g.colCount(); ++c) {
      const QString cell = exact ? g.cell(c, r) : g.cell(c, r).toUpper();
      if (!cell.contains(wanted)) continue;
      g.setCurrentCell(std::max(g.col(), 0), r);
      return r;
    }
  return -1;
}

}  // namespace qz
