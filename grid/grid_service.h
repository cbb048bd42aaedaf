#pragma once
// The string-grid service: binds one StringGrid to one work file and one record buffer of a screen and
// pages the file through the grid. The grid holds one window of records (as many as it has data rows); the
// service refills the window whenever the user moves past its edges or the screen asks (PutSG_nRow).
//
// Keys of the hooked grid (each costs about one window of record reads, wherever the window is):
//   Up          inside the window: the row above; at the first data row: the previous record, refilled
//               with KOD 2 at the first row (the window starts one record earlier).
//   Down        inside the window: the row below; at the last grid row: the next record, refilled with KOD 4
//               at the last row (the window ends one record later). No next record sets the end mark.
//   PgDn        the record one window further on, at the same grid row, refilled with KOD 4; near the end of
//               the file the row moves down so that the window ends with the last record.
//   PgUp        the record one window back, at the same grid row, refilled with KOD 4 (at the start of the
//               file the window starts with the first record).
//   Ctrl+PgUp, Home, Ctrl+Home   the first record of the file: key cleared to 0x00 bytes, KOD 1.
//   Ctrl+PgDn, End, Ctrl+End     the last record of the file: key set to 0xFF bytes, KOD 4 at the last grid row.
// After every move the current record is in the screen's record buffer and the screen's selection handler
// has run. The screen's own key handler is called afterwards with the key as it arrived; paging keys are
// then consumed.
//
// Event chaining: Gsg_open takes over the grid's handlers (cell drawing, cell selection, key down, mouse down,
// mouse wheel) and calls each after its own work with the same arguments, so a screen assigns them before
// Gsg_open, as a form's design does. Gsg_close gives them back. A row without a record cannot be chosen.
//
// Mouse wheel: down at the last grid row with the end mark clear posts a Down key, up at the first data
// row posts an Up key; elsewhere the wheel moves the current row by one.
//
// The five formatting parameters of IAddCol:
//   p1  alignment of the column's data cells: < 0 right, 0 left, > 0 centred
//   p2  alignment of the column's title, the same way
//   p3..p5  kept in the descriptor for the screen, no meaning to the service
// The column holds widthChars characters of the grid's font (StringGrid::setColChars); the last visible
// column also takes the room left at the right of the grid.
//
// Painting: rows whose mark byte is set (files with flag 1) are drawn in the mark colours. The screen's
// painter is called for the other data cells that are neither selected nor focused.
#include <QPointer>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fam/fam.h"
#include "grid/string_grid.h"

namespace fam {
class WorkFile;
}

namespace qz {

// Kept in the object slot of the column's heading cell.
struct ColumnDescriptor {
  int widthChars = 0;
  std::array<int, 5> params{};
};

// Row formatter of the screen: writes the cell texts of grid row `row` from `record` (the screen's record
// buffer, holding that row's record). state: 1 the current record, 0 another loaded record, -1 a row to
// clear (the service has cleared its texts already).
using RowFormatter = std::function<void(int row, unsigned char* record, int state)>;
// Painter of the screen: colours (or text) of one data cell of a loaded row, from the row's record.
using CellPainter = std::function<void(int col, int row, const unsigned char* record, CellDraw& cell)>;
// Records it refuses are passed over by every read of the service, as if they were not in the file.
using RecordFilter = std::function<bool(const unsigned char* record)>;

class GridService;

// Creates the service for the grid, hooks its events and sets it up (fixed-pitch font, default row height,
// row count fitted to its height). A null grid shows "Gsg_open: Неверный параметр Gsg_open(NULL)" and
// throws std::invalid_argument.
GridService* Gsg_open(StringGrid* grid);
// Gives the grid its handlers back and destroys the object; an invalid object is ignored.
void Gsg_close(GridService* object);

// Binds the work file and the screen's record buffer (record length and flag come from the file's
// descriptor, the key length from the screen, as the file was created). 0, or -1 when the object is invalid,
// the buffer is null, or the key does not fit the record or the key buffer.
int Gsg_bind(GridService* object, fam::Handle file, void* record, int keyLength);
int Gsg_bind(GridService* object, const fam::WorkFile& file, void* record);
void Gsg_setFormatter(GridService* object, RowFormatter formatter);
void Gsg_setPainter(GridService* object, CellPainter painter);
void Gsg_setFilter(GridService* object, RecordFilter filter);
// Extra heading rows (0 or 1) below the grid's fixed rows.
void Gsg_setExtraHeading(GridService* object, int rows);

// Declares a column. 0, or -1 when the object is invalid or the grid has no heading row
// ("LGet_sg::IAddCol: Нет заголовка (FixedRows=0)").
int IAddCol(GridService* object, int column, int widthChars, int p1, int p2, int p3, int p4, int p5,
            const QString& title);

// Refills the window around the grid's current row with the record in the record buffer.
// KOD 0: from the key alone (data part cleared), then as 1; 1: the record (or the next, or the previous one)
// from the first data row; 2: at the current row the record or the next one; 3: at the current row the next
// record; 4: the record at the current row with the earlier records above it; 5: downward from the current
// row. Another KOD shows "PutSG_nRow: параметр KOD <0 или >5" and is taken as 1.
// KOD 0, 1 and 4 fill the window around the record: when the file ends above the last row and has records
// before the window, those come in from above and the record moves down, staying current.
// 0, or -1 when the object is invalid or not bound.
int PutSG_nRow(GridService* object, int KOD);

// Looks for `text` in the texts of the loaded data rows, from row `fromRow` (-1: the row after the current
// one) down to the last loaded row; case-insensitive (Cyrillic too) unless bit 0 of options is set. The row
// found becomes current; returns it, or -1.
int Gsg_find(GridService* object, const QString& text, int options, int fromRow = -1);

class GridService {
 public:
  explicit GridService(StringGrid* grid);
  ~GridService();
  GridService(const GridService&) = delete;
  GridService& operator=(const GridService&) = delete;

  bool valid() const { return mark_ == this; }
  StringGrid* grid() const { return grid_; }
  int firstDataRow() const;
  int lastDataRow() const;
  // The record shown in a data row (as last read), or nullptr for a cleared or heading row.
  const unsigned char* rowRecord(int row) const;
  // Whether the row's record carries a set row mark (files with flag 1 only).
  bool rowMarked(int row) const;
  ColumnDescriptor column(int col) const;

  bool loaded() const { return loaded_ != 0; }
  bool endMark() const { return endMark_ != 0; }
  bool refilled() const { return refilled_ != 0; }
  // The key of the current record as last copied from the record buffer.
  const unsigned char* key() const { return key_.data(); }

 private:
  friend GridService* Gsg_open(StringGrid*);
  friend void Gsg_close(GridService*);
  friend int Gsg_bind(GridService*, fam::Handle, void*, int);
  friend void Gsg_setFormatter(GridService*, RowFormatter);
  friend void Gsg_setPainter(GridService*, CellPainter);
  friend void Gsg_setFilter(GridService*, RecordFilter);
  friend void Gsg_setExtraHeading(GridService*, int);
  friend int IAddCol(GridService*, int, int, int, int, int, int, int, const QString&);
  friend int PutSG_nRow(GridService*, int);
  friend int Gsg_find(GridService*, const QString&, int, int);
  class ResizeWatch;

  using Record = std::vector<unsigned char>;

  void hook();
  void unhook();
  void fitRows();
  void syncRows();  // one slot per data row; rows without a record cannot be chosen
  bool bound() const { return record_ != nullptr; }

  // One read into the record buffer: 0 equal key, 1 next, -1 previous. Records the filter refuses are
  // passed over; a walk step that returns its own starting key (a boundary key) steps once more.
  bool read(int direction);
  bool readWith(int KOD);
  void put(int row);  // the record buffer's record into row, formatted with state 0
  void clearRowAt(int row);
  void refill(int KOD, int row);
  // The file ended at row lastFilled with rows left below: the records before the first row's record move
  // in from above, the rows shifting down. Returns by how many rows.
  int fillFromAbove(int lastFilled);
  void makeCurrent(int row);
  bool loadRowIntoBuffer(int row);

  void drawCell(int col, int row, CellDraw& cell);
  void selectCell(int col, int row, bool& canSelect);
  void keyDown(int& key, Qt::KeyboardModifiers shift);
  void mouseWheel(int delta, Qt::KeyboardModifiers shift, const QPoint& pos, bool& handled);
  bool pageKey(int key, Qt::KeyboardModifiers shift);
  void stepUp();
  void stepDown();
  void pageDown();
  void pageUp();
  void toFirst();
  void toLast();

  const GridService* mark_;  // own address while the object is alive
  QPointer<StringGrid> grid_;

  fam::Handle file_ = nullptr;
  unsigned char* record_ = nullptr;
  int recordLength_ = 0;
  int keyLength_ = 0;
  int flag_ = 0;
  std::array<unsigned char, 1000> key_{};
  std::uint8_t extraHeading_ = 0;
  std::uint8_t loaded_ = 0;
  std::uint8_t endMark_ = 0;
  std::uint8_t refilled_ = 0;

  RowFormatter formatter_;
  CellPainter painter_;
  RecordFilter filter_;
  std::vector<Record> rows_;  // per data row, from firstDataRow(); empty for a cleared row
  Record current_;
  bool refilling_ = false;  // the grid's selection events are the refill's own
  bool choosing_ = false;   // the service itself makes a row current (also a cleared one)

  // The screen's handlers, called after the service's own work.
  decltype(StringGrid::OnDrawCell) screenDrawCell_;
  decltype(StringGrid::OnSelectCell) screenSelectCell_;
  decltype(StringGrid::OnKeyDown) screenKeyDown_;
  decltype(StringGrid::OnMouseDown) screenMouseDown_;
  decltype(StringGrid::OnMouseWheel) screenMouseWheel_;
  std::unique_ptr<ResizeWatch> resizeWatch_;
};

}  // namespace qz

Q_DECLARE_METATYPE(qz::ColumnDescriptor)
