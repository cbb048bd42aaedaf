/*
 * Implements StringGrid as a QTableView over StringGridModel. The model holds texts and cell
 * objects in row-major vectors and merges the changes made between beginUpdate and endUpdate into
 * one dataChanged. StringGridDelegate sends all painting to StringGrid::drawCell, which fills a
 * CellDraw with defaults and lets OnDrawCell change it or paint the cell itself. The key, mouse,
 * wheel and current-cell overrides call the assignable handlers. Character columns are resized
 * from the font whenever the viewport, the font or a section changes. A queued call and the
 * layingOut_ flag keep these resizes from recursing.
 */
#include "grid/string_grid.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

namespace qz {

// Cells in row-major order; changes inside beginUpdate/endUpdate are announced once.
class StringGridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // A flat table: only the invisible root has rows or columns.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cols_; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return text(index.column(), index.row());
    // Alignment is set per column and applies to every row, headings included.
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment(index.column()));
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Heading rows and disabled rows get no flags, so the view will not select them or make them
    // current through its own navigation.
    if (!index.isValid() || !enabled(index.row())) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

  bool inside(int col, int row) const { return col >= 0 && row >= 0 && col < cols_ && row < rows_; }
  // Row-major index: with 4 columns, cell (col 2, row 3) is at 3*4+2 = 14.
  std::size_t at(int col, int row) const { return static_cast<std::size_t>(row) * cols_ + col; }

  QString text(int col, int row) const { return inside(col, row) ? texts_[at(col, row)] : QString(); }
  QVariant object(int col, int row) const { return inside(col, row) ? objects_[at(col, row)] : QVariant(); }
  Qt::Alignment alignment(int col) const {
    return col >= 0 && col < cols_ ? alignments_[col] : Qt::Alignment(Qt::AlignLeft);
  }
  // A row is enabled only if it lies below the heading rows and its own flag is on, so a heading
  // row is never enabled, whatever its flag says.
  bool enabled(int row) const { return row >= fixed_ && row < rows_ && rowEnabled_[row]; }

  void setText(int col, int row, const QString& text) {
    if (!inside(col, row)) return;
    texts_[at(col, row)] = text;
    changed(row, row, col, col);
  }
  void setObject(int col, int row, const QVariant& object) {
    // No change notice is sent, because data() never returns objects and the view has nothing to
    // redraw.
    if (inside(col, row)) objects_[at(col, row)] = object;
  }
  void setAlignment(int col, Qt::Alignment alignment) {
    if (col < 0 || col >= cols_) return;
    alignments_[col] = alignment;
    // This marks the whole column as changed. With no rows, bottom is -1, and changed() drops the
    // empty range.
    changed(0, rows_ - 1, col, col);
  }
  void setRowEnabled(int row, bool on) {
    // Setting a flag to the value it already has sends no notice.
    if (row < 0 || row >= rows_ || rowEnabled_[row] == on) return;
    rowEnabled_[row] = on;
    changed(row, row, 0, cols_ - 1);
  }
  void clearRow(int row) {
    if (row < 0 || row >= rows_) return;
    // Only the texts are blanked; the cell objects of the row stay.
    std::fill_n(texts_.begin() + at(0, row), cols_, QString());
    changed(row, row, 0, cols_ - 1);
  }
  void moveRows(int from, int to, int count) {
    // The count is clamped to the rows left after both `from` and `to`. With 10 rows, from 8, to 2
    // and count 5, it becomes min(5, 2, 8) = 2.
    count = std::min({count, rows_ - from, rows_ - to});
    if (from < 0 || to < 0 || count <= 0 || from == to) return;
    const auto src = texts_.begin() + at(0, from);
    const auto dst = texts_.begin() + at(0, to);
    const auto n = static_cast<std::ptrdiff_t>(count) * cols_;
    // Source and target can overlap. Moving toward the front copies forward. Moving toward the
    // back uses move_backward, so source rows are read before they are overwritten. Only texts
    // move; objects stay in their cells.
    if (to < from)
      std::move(src, src + n, dst);
    else
      std::move_backward(src, src + n, dst + n);
    // The notice covers both the source and target rows: from 2 to 3 with count 3 marks rows 2..5.
    changed(std::min(from, to), std::max(from, to) + count - 1, 0, cols_ - 1);
  }

  void setRows(int rows) {
    rows = std::max(rows, 0);
    if (rows == rows_) return;
    if (rows > rows_) {
      // The begin/end pair wraps the storage change, so the view adjusts its rows around it. New
      // rows start empty and enabled.
      beginInsertRows({}, rows_, rows - 1);
      resizeStore(rows, cols_);
      endInsertRows();
    } else {
      beginRemoveRows({}, rows, rows_ - 1);
      resizeStore(rows, cols_);
      endRemoveRows();
    }
  }
  void setCols(int cols) {
    cols = std::max(cols, 0);
    if (cols == cols_) return;
    if (cols > cols_) {
      beginInsertColumns({}, cols_, cols - 1);
      resizeStore(rows_, cols);
      endInsertColumns();
    } else {
      beginRemoveColumns({}, cols, cols_ - 1);
      resizeStore(rows_, cols);
      endRemoveColumns();
    }
  }
  int fixed() const { return fixed_; }
  // Every cell is marked changed, because flags, enabled state and heading colours all depend on
  // how many rows are fixed.
  void setFixed(int fixed) {
    fixed_ = std::max(fixed, 0);
    changed(0, rows_ - 1, 0, cols_ - 1);
  }

  void beginUpdate() { ++updates_; }
  void endUpdate() {
    // An unmatched endUpdate is ignored. Only the outermost call emits, and only if a change was
    // recorded.
    if (updates_ == 0 || --updates_ > 0 || !pending_) return;
    pending_ = false;
    emitChanged(top_, bottom_, left_, right_);
  }

 private:
  void resizeStore(int rows, int cols) {
    // The stride changes with the column count, so the store is rebuilt and the overlapping part
    // is moved over. Going from 3 to 4 columns, cell (col 1, row 1) moves from index 4 to index 5.
    std::vector<QString> texts(static_cast<std::size_t>(rows) * cols);
    std::vector<QVariant> objects(texts.size());
    for (int r = 0; r < std::min(rows, rows_); ++r)
      for (int c = 0; c < std::min(cols, cols_); ++c) {
        texts[static_cast<std::size_t>(r) * cols + c] = std::move(texts_[at(c, r)]);
        objects[static_cast<std::size_t>(r) * cols + c] = std::move(objects_[at(c, r)]);
      }
    texts_ = std::move(texts);
    objects_ = std::move(objects);
    // New columns are left-aligned and new rows are enabled.
    alignments_.resize(cols, Qt::AlignLeft);
    rowEnabled_.resize(rows, true);
    rows_ = rows;
    cols_ = cols;
  }

  // Inside an update, changes merge into one bounding rectangle. A change at row 2, col 1 and one
  // at row 5, col 0 give rows 2..5 and cols 0..1, including cells that did not change.
  void changed(int top, int bottom, int left, int right) {
    if (bottom < top || right < left) return;
    if (updates_ == 0) {
      emitChanged(top, bottom, left, right);
      return;
    }
    if (!pending_) {
      top_ = top, bottom_ = bottom, left_ = left, right_ = right;
      pending_ = true;
      return;
    }
    top_ = std::min(top_, top), bottom_ = std::max(bottom_, bottom);
    left_ = std::min(left_, left), right_ = std::max(right_, right);
  }
  void emitChanged(int top, int bottom, int left, int right) {
    // The bounds are clamped because rows or columns may have been removed between the change and
    // endUpdate.
    bottom = std::min(bottom, rows_ - 1), right = std::min(right, cols_ - 1);
    if (bottom < top || right < left) return;
    emit dataChanged(index(top, left), index(bottom, right));
  }

  int rows_ = 0;
  int cols_ = 0;
  // One heading row by default.
  int fixed_ = 1;
  std::vector<QString> texts_;
  std::vector<QVariant> objects_;
  std::vector<Qt::Alignment> alignments_;
  std::vector<bool> rowEnabled_;
  int updates_ = 0;
  bool pending_ = false;
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
};

class StringGridDelegate : public QStyledItemDelegate {
 public:
  explicit StringGridDelegate(StringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Selection is taken from the style option. All other decisions are made by drawCell.
    grid_->drawCell(painter, option.rect, index.column(), index.row(), option.state & QStyle::State_Selected);
  }

 private:
  StringGrid* grid_;
};

int textWidth(const QFont& font, int chars) {
  // The widest character with its fraction: the rounded width of a digit falls short by a letter over
  // twelve characters, and a proportional font has letters wider than its digits.
  static const QString sample =
      QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя0123456789 ");
  const QFontMetricsF metrics(font);
  qreal widest = 0;
  for (const QChar c : sample) widest = std::max(widest, metrics.horizontalAdvance(c));
  // The result is rounded up, so the column never falls short. If the widest advance is 9.4 and
  // chars is 12, the result is ceil(112.8) = 113. A negative chars counts as 0.
  return static_cast<int>(std::ceil(std::max(chars, 0) * widest));
}

StringGrid::StringGrid(QWidget* parent) : QTableView(parent), model_(new StringGridModel(this)) {
  // Two rows, one of them the default heading row, and one column until the owner sets its own
  // sizes.
  model_->setRows(2);
  model_->setCols(1);
  setModel(model_);
  setItemDelegate(new StringGridDelegate(this));
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // A fixed section mode keeps every row at the default height; users cannot drag row heights.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With Tab navigation off, Tab moves focus to the next widget instead of the next cell.
  setTabKeyNavigation(false);
  setWordWrap(false);
  setRowSelect(true);
  setDefaultRowHeight(QFontMetrics(font()).height() + 4);
  // Whoever resized a column (a form's zoom scales every section), character columns get their widths back.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { layoutColumnsLater(); });
}

StringGrid::~StringGrid() = default;

int StringGrid::rowCount() const {
  return model_->rowCount();
}
void StringGrid::setRowCount(int rows) {
  model_->setRows(rows);
}
int StringGrid::colCount() const {
  return model_->columnCount();
}
void StringGrid::setColCount(int cols) {
  model_->setCols(cols);
  // New columns get -1, so they start as pixel columns until setColChars is called.
  colChars_.resize(static_cast<std::size_t>(colCount()), -1);
  layoutColumns();
}
int StringGrid::fixedRows() const {
  return model_->fixed();
}
void StringGrid::setFixedRows(int rows) {
  model_->setFixed(rows);
}

QString StringGrid::cell(int col, int row) const {
  return model_->text(col, row);
}
void StringGrid::setCell(int col, int row, const QString& text) {
  model_->setText(col, row, text);
}
QVariant StringGrid::cellObject(int col, int row) const {
  return model_->object(col, row);
}
void StringGrid::setCellObject(int col, int row, const QVariant& object) {
  model_->setObject(col, row, object);
}
void StringGrid::clearRow(int row) {
  model_->clearRow(row);
}
void StringGrid::setRowEnabled(int row, bool enabled) {
  model_->setRowEnabled(row, enabled);
}
bool StringGrid::rowEnabled(int row) const {
  return model_->enabled(row);
}
void StringGrid::moveRows(int from, int to, int count) {
  model_->moveRows(from, to, count);
}
void StringGrid::beginUpdate() {
  model_->beginUpdate();
}
void StringGrid::endUpdate() {
  model_->endUpdate();
}

int StringGrid::row() const {
  return currentIndex().isValid() ? currentIndex().row() : -1;
}
int StringGrid::col() const {
  return currentIndex().isValid() ? currentIndex().column() : -1;
}

bool StringGrid::setCurrentCell(int col, int row) {
  // model_->index gives an invalid index for a cell out of range, and the call then fails without
  // touching the current cell.
  const QModelIndex target = model_->index(row, col);
  if (!target.isValid()) return false;
  QItemSelectionModel::SelectionFlags command = QItemSelectionModel::ClearAndSelect;
  // In row mode, the whole row is selected along with the current cell.
  if (selectionBehavior() == QAbstractItemView::SelectRows) command |= QItemSelectionModel::Rows;
  selectionModel()->setCurrentIndex(target, command);
  // OnSelectCell, run from currentChanged, may put the previous cell back, so the result checks
  // what actually became current.
  return currentIndex() == target;
}

int StringGrid::defaultRowHeight() const {
  return verticalHeader()->defaultSectionSize();
}
void StringGrid::setDefaultRowHeight(int pixels) {
  // The height is clamped to at least one pixel.
  verticalHeader()->setDefaultSectionSize(std::max(pixels, 1));
}
void StringGrid::setColWidth(int col, int pixels) {
  if (col < 0 || col >= colCount()) return;
  colChars_.resize(static_cast<std::size_t>(colCount()), -1);
  // Setting -1 takes the column out of the character layout, so layoutColumns leaves its pixel
  // width alone. Layout then runs again because the room left for the last character column has
  // changed.
  colChars_[col] = -1;
  setColumnWidth(col, pixels);
  layoutColumns();
}
int StringGrid::colWidth(int col) const {
  return columnWidth(col);
}
void StringGrid::setColAlignment(int col, Qt::Alignment alignment) {
  model_->setAlignment(col, alignment);
}
Qt::Alignment StringGrid::colAlignment(int col) const {
  return model_->alignment(col);
}
int StringGrid::charWidth() const {
  return QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
}

void StringGrid::setColChars(int col, int chars) {
  if (col < 0 || col >= colCount()) return;
  colChars_.resize(static_cast<std::size_t>(colCount()), -1);
  colChars_[col] = std::max(chars, 0);
  layoutColumns();
}
int StringGrid::colChars(int col) const {
  return col >= 0 && col < static_cast<int>(colChars_.size()) ? colChars_[col] : -1;
}

int StringGrid::charsWidth(int chars) const {
  const int gridLine = showGrid() ? 1 : 0;
  // The result adds a margin on each side and one pixel for the grid line. For example, 113 + 2*2
  // + 1 = 118.
  return textWidth(font(), chars) + 2 * kTextMargin + gridLine;
}

void StringGrid::layoutColumns() {
  // setColumnWidth below emits sectionResized. The flag stops that signal from starting another
  // layout while this one runs.
  if (layingOut_) return;
  layingOut_ = true;
  int last = colCount() - 1;
  while (last >= 0 && isColumnHidden(last)) --last;
  int used = 0;
  for (int c = 0; c <= last; ++c) {
    if (isColumnHidden(c)) continue;
    if (colChars(c) < 0) {
      // Pixel columns keep their width and only add to the space used.
      used += columnWidth(c);
      continue;
    }
    int width = charsWidth(colChars(c));
    // If pixel columns use 100 of a 500-pixel viewport, a last character column of 118 pixels
    // grows to 400.
    if (c == last) width = std::max(width, viewport()->width() - used);
    setColumnWidth(c, width);
    used += width;
  }
  layingOut_ = false;
}

// A section resize is announced before a hidden column is marked hidden: lay out once it is.
void StringGrid::layoutColumnsLater() {
  // Many resizes in a row lead to one queued layout. It runs after the current event, once hidden
  // columns are marked hidden.
  if (layingOut_ || layoutPending_) return;
  layoutPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The flag is cleared before layout, so later resizes can queue again.
        layoutPending_ = false;
        layoutColumns();
      },
      Qt::QueuedConnection);
}

void StringGrid::setRowSelect(bool on) {
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void StringGrid::drawCell(QPainter* painter, const QRect& rect, int col, int row, bool selected) {
  CellDraw cell;
  cell.painter = painter;
  cell.rect = rect;
  cell.fixed = row < fixedRows();
  // Heading rows are never drawn as selected.
  cell.selected = selected && !cell.fixed;
  // A cell draws as focused only while the grid itself has keyboard focus.
  cell.focused = currentIndex().row() == row && currentIndex().column() == col && hasFocus();
  cell.text = model_->text(col, row);
  cell.alignment = model_->alignment(col) | Qt::AlignVCenter;
  const QPalette& pal = palette();
  if (cell.fixed) {
    cell.background = pal.color(QPalette::Button);
    cell.foreground = pal.color(QPalette::ButtonText);
  } else if (cell.selected) {
    cell.background = pal.color(QPalette::Highlight);
    cell.foreground = pal.color(QPalette::HighlightedText);
  } else {
    cell.background = pal.color(QPalette::Base);
    cell.foreground = pal.color(QPalette::Text);
  }
  // The handler gets the defaults and may change them. If it sets `drawn`, the default painting is
  // skipped.
  if (OnDrawCell) OnDrawCell(col, row, cell);
  if (cell.drawn) return;
  // save and restore keep the pen change from leaking into the view's further painting.
  painter->save();
  painter->fillRect(rect, cell.background);
  painter->setPen(cell.foreground);
  // The text is inset by kTextMargin on each side and one pixel from the top.
  painter->drawText(rect.adjusted(kTextMargin, 1, -kTextMargin, 0), static_cast<int>(cell.alignment), cell.text);
  painter->restore();
}

void StringGrid::syncSelection() {
  if (selectionBehavior() != QAbstractItemView::SelectRows) return;
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  // Nothing is done when the selection is exactly the current row. Otherwise any other or wider
  // selection, such as one left by shift- or ctrl-clicks, collapses to the current row.
  if (selectionModel()->isRowSelected(current.row(), {}) && selectionModel()->selectedRows().size() == 1) return;
  selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  // Only a 0 written by the handler has an effect. Any other value it writes is ignored, and the
  // view gets the original event.
  if (OnKeyDown) OnKeyDown(key, event->modifiers());
  if (key == 0) {
    // A consumed key is accepted, so neither the view nor the parent widgets see it.
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
  syncSelection();
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
  // The view moves the current cell first, so OnMouseDown sees the row that was clicked.
  QTableView::mousePressEvent(event);
  syncSelection();
  if (OnMouseDown) {
    const QPoint at = event->position().toPoint();
    OnMouseDown(event->button(), event->modifiers(), at.x(), at.y());
  }
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick();
}

void StringGrid::wheelEvent(QWheelEvent* event) {
  // The event is always accepted, so a parent scroll area never scrolls on this grid's wheel.
  event->accept();
  // Turns are added up in steps of 120, one notch. Smaller deltas are kept between events, so
  // three events of 40 make one step.
  wheelRemainder_ += event->angleDelta().y();
  while (wheelRemainder_ >= 120 || wheelRemainder_ <= -120) {
    const int step = wheelRemainder_ > 0 ? 120 : -120;
    wheelRemainder_ -= step;
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(step, event->modifiers(), event->position().toPoint(), handled);
    if (handled) continue;
    // Unhandled: the wheel moves the current row like the arrow keys, within the rows shown.
    const int target = row() + (step > 0 ? -1 : 1);
    if (row() >= 0 && target >= fixedRows() && target < rowCount() && rowEnabled(target))
      setCurrentCell(std::max(col(), 0), target);
  }
}

// An empty override turns off the view's type-to-find, so printable keys do not move the current
// row.
void StringGrid::keyboardSearch(const QString&) {}

void StringGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  // After the viewport changes size, the last character column is fitted to the new width.
  layoutColumns();
}

void StringGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // A new font, for example from a form's zoom, changes the character widths, so the columns are
  // laid out again.
  if (event->type() == QEvent::FontChange) layoutColumns();
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // reverting_ skips the handler while the previous cell is being put back, because that change
  // re-enters here.
  if (reverting_ || !current.isValid() || !OnSelectCell) return;
  bool canSelect = true;
  OnSelectCell(current.column(), current.row(), canSelect);
  // A refusal with no real move (previous equals current) leaves things as they are.
  if (canSelect || previous == current) return;
  reverting_ = true;
  if (previous.isValid())
    setCurrentCell(previous.column(), previous.row());
  else
    selectionModel()->clearCurrentIndex();
  reverting_ = false;
}

}  // namespace qz
