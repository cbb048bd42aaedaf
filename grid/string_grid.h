#pragma once
// A plain string grid: rows x columns of texts, fixed heading rows at the top, a fixed-pitch font and
// assignable event handlers (cell drawing, cell selection, key down, mouse down, mouse wheel) that a screen
// or a service sets as plain function objects.
//
// It is a QTableView over a small model of its own rather than a QTableWidget: a window refill rewrites
// every cell, and the model takes those writes as plain assignments with one change notice per refill
// (beginUpdate/endUpdate) instead of one item object and one notice per cell.
//
// Rows and columns count from 0 including the fixed rows, so row `fixedRows()` is the first row below the
// headings. The grid does not scroll: it is meant to hold only as many rows as it shows.
//
// Columns are as wide as a number of characters (setColChars) or a number of pixels (setColWidth). The grid
// keeps a character column wide enough for its characters in the grid's font, whatever sets the font (a
// form's zoom) or resizes the column; when the last visible column counts characters it also takes the
// room left at the right of the grid.
#include <QColor>
#include <QRect>
#include <QString>
#include <QTableView>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QFont;
class QPainter;

namespace qz {

class StringGridModel;

// Pixels that hold `chars` characters (Russian letters, digits, blanks) of the font, margins not counted.
int textWidth(const QFont& font, int chars);

// What the cell-drawing handler gets. The grid fills the defaults; a handler may change the colours, text
// and alignment, or paint the cell itself on `painter` and set `drawn`.
struct CellDraw {
  QPainter* painter = nullptr;
  QRect rect;
  bool selected = false;  // the cell lies in the selected row (or is the selected cell)
  bool focused = false;   // the grid's current cell
  bool fixed = false;     // a heading row
  bool marked = false;    // a grid service's row mark is set for the row
  QString text;
  QColor background;
  QColor foreground;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  bool drawn = false;  // set by a handler that painted the cell itself
};

class StringGrid : public QTableView {
  Q_OBJECT

 public:
  explicit StringGrid(QWidget* parent = nullptr);
  ~StringGrid() override;

  // Event handlers. A handler that wants to pass its event on keeps the previous handler and calls it.
  std::function<void(int col, int row, CellDraw& cell)> OnDrawCell;
  // Runs when the current cell changes; clearing canSelect puts the previous cell back.
  std::function<void(int col, int row, bool& canSelect)> OnSelectCell;
  // Runs for every key press; setting key to 0 consumes it.
  std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
  std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;
  // delta > 0: turned up (away from the user). Without `handled` the wheel moves the current row by one.
  std::function<void(int delta, Qt::KeyboardModifiers shift, const QPoint& pos, bool& handled)> OnMouseWheel;
  std::function<void()> OnDblClick;

  int rowCount() const;
  void setRowCount(int rows);
  int colCount() const;
  void setColCount(int cols);
  int fixedRows() const;
  void setFixedRows(int rows);

  QString cell(int col, int row) const;
  void setCell(int col, int row, const QString& text);
  // The object slot of a cell (the grid service keeps column descriptors in the heading cells).
  QVariant cellObject(int col, int row) const;
  void setCellObject(int col, int row, const QVariant& object);
  // Clears the texts of one row.
  void clearRow(int row);
  // A disabled row cannot be made current by mouse or keys (heading rows are always disabled).
  void setRowEnabled(int row, bool enabled);
  bool rowEnabled(int row) const;
  // Moves the texts of `count` rows from row `from` to row `to` (the objects stay where they are).
  void moveRows(int from, int to, int count);

  // Cell writes between these two calls are announced to the view once, at the outermost endUpdate.
  void beginUpdate();
  void endUpdate();

  int row() const;  // the current row, -1 when none
  int col() const;  // the current column, -1 when none
  // Makes the cell current, running OnSelectCell; returns whether the cell became current.
  bool setCurrentCell(int col, int row);

  int defaultRowHeight() const;
  void setDefaultRowHeight(int pixels);
  // A fixed width in pixels: the column stops counting characters.
  void setColWidth(int col, int pixels);
  int colWidth(int col) const;
  // A width of `chars` characters of the grid's font; -1 for a column of fixed pixels.
  void setColChars(int col, int chars);
  int colChars(int col) const;
  // Pixels of a column that holds `chars` characters (Russian letters, digits, blanks) of the grid's font.
  int charsWidth(int chars) const;
  void setColAlignment(int col, Qt::Alignment alignment);
  Qt::Alignment colAlignment(int col) const;
  // Width of the digit 0 in the grid's font, rounded.
  int charWidth() const;
  // Blank pixels left and right of a cell's text.
  static constexpr int kTextMargin = 2;

  // Whole-row selection (the default) or single cells.
  void setRowSelect(bool on);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyboardSearch(const QString& search) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void resizeEvent(QResizeEvent* event) override;  // the viewport's
  void changeEvent(QEvent* event) override;

 private:
  friend class StringGridDelegate;
  void drawCell(QPainter* painter, const QRect& rect, int col, int row, bool selected);
  // Keeps the selected row on the current row after the view's own mouse and key handling.
  void syncSelection();
  // Widths of the character columns from the font, the last visible one up to the viewport's right edge.
  void layoutColumns();
  void layoutColumnsLater();

  StringGridModel* model_;
  std::vector<int> colChars_;  // per column, -1 for fixed pixels
  bool layingOut_ = false;
  bool layoutPending_ = false;
  bool reverting_ = false;
  int wheelRemainder_ = 0;
};

}  // namespace qz
