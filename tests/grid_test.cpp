/*
 * Exercises a grid service that binds a string grid to a keyed work file and one record buffer,
 * fills the grid's data rows through a formatter, and moves through the file by refill codes,
 * keys, the wheel, clicks and search. The fixture creates a file, binds the service to the grid
 * and the buffer, adds two columns and installs a formatter that logs each call and writes the
 * record's number and name into its row. Tests then compare the numbers shown in rows 1..10, the
 * current row and the number in the buffer. Screen handlers set on the grid before open() must
 * keep receiving events once the service hooks the grid.
 */
#include "grid/grid_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fam/fam.h"
#include "fam/work_file.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "text/win1251.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qz::GridService;
using qz::StringGrid;

constexpr fam::WorkFileShape kList{"tgrid", 0, 4, 20};     // key: a number, high byte first; data: a name
constexpr fam::WorkFileShape kMarked{"tgridm", 1, 4, 20};  // the same with a row mark in front
constexpr int kDataRows = 10;                              // data rows of the test grid, rows 1..10
constexpr int kFirst = 1;
constexpr int kLast = kDataRows;

// One formatter call: the row, the record's number (0 when the state is negative and no record is
// read) and the state. The defaulted == lets whole call sequences be compared with EXPECT_EQ.
struct Call {
  int row;
  std::uint32_t number;
  // As the tests expect it: 0 for a row formatted normally, 1 for the row formatted as current, -1
  // for a row being cleared.
  int state;
  bool operator==(const Call&) const = default;
};

class GridTest : public ::testing::Test {
 protected:
  // The height fits the heading row plus kDataRows rows and the frame, so open() can assert eleven
  // rows. The resize test shows the row count follows the height.
  void SetUp() override {
    env_ = fam::createEnvironment();
    grid = std::make_unique<StringGrid>();
    grid->setFixedRows(1);
    grid->resize(640, (kDataRows + 1) * grid->defaultRowHeight() + 2 * grid->frameWidth());
  }

  void TearDown() override {
    // The service is closed while the grid and file it was bound to still exist, and the file goes
    // before the environment it was created in.
    qz::Gsg_close(sg);
    grid.reset();
    file.reset();
    fam::destroyEnvironment(env_);
  }

  // The screen's part: its handlers are assigned before the service hooks the grid, as a form's are.
  void open(const fam::WorkFileShape& shape = kList) {
    // Stored first, so that record(), numberOf() and nameOf() use this shape's offset.
    shape_ = shape;
    file = std::make_unique<fam::WorkFile>(env_, shape);
    // Sized to the record length and zeroed. Gsg_bind receives rec.data(), so rec must never be
    // reallocated afterwards.
    rec.assign(static_cast<std::size_t>(shape.recordLength()), 0);
    sg = qz::Gsg_open(grid.get());
    ASSERT_EQ(qz::Gsg_bind(sg, *file, rec.data()), 0);
    // As AColumnKeepsItsDescriptorInItsHeadingCell shows, the five integers after the width end up
    // in the column descriptor's params.
    ASSERT_EQ(qz::IAddCol(sg, 0, 6, -1, 0, 0, 0, 0, "Номер"), 0);
    ASSERT_EQ(qz::IAddCol(sg, 1, 20, 0, 0, 0, 0, 0, "Фамилия"), 0);
    // For a negative state the record is not read, so the log gets number 0 and the cells are left
    // as the service leaves them, which the KOD 1 test expects to be empty.
    qz::Gsg_setFormatter(sg, [this](int row, unsigned char* record, int state) {
      calls.push_back({row, state < 0 ? 0 : numberOf(record), state});
      if (state < 0) return;
      grid->setCell(0, row, QString::number(numberOf(record)));
      grid->setCell(1, row, QString::fromStdString(text::win1251ToUtf8(nameOf(record))));
    });
    // Shown and exposed before the row count is checked, because the count follows the visible
    // height.
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    ASSERT_EQ(grid->rowCount(), kDataRows + 1);
  }

  // Builds a record in the shape's layout: an optional mark byte at offset 0 (only when flag is
  // 1), then the key high byte first, then the name in Windows-1251. For example, with flag 0, n =
  // 258 gives the bytes 00 00 01 02 followed by the name.
  Bytes record(std::uint32_t n, const std::string& name = {}, unsigned char mark = 0) const {
    Bytes r(static_cast<std::size_t>(shape_.recordLength()), 0);
    const int f = shape_.flag;
    if (f == 1) r[0] = mark;
    for (int i = 0; i < 4; ++i) r[f + i] = static_cast<unsigned char>(n >> (24 - 8 * i));
    const std::string w = text::utf8ToWin1251(name);
    // A name longer than 20 bytes is cut. A shorter one leaves zero padding, where nameOf's
    // strnlen stops.
    std::memcpy(r.data() + f + 4, w.data(), std::min<std::size_t>(w.size(), 20));
    return r;
  }
  // The service keeps a pointer to the buffer: copy into it, never replace it.
  void setBuffer(const Bytes& r) { std::copy(r.begin(), r.end(), rec.begin()); }
  // Adds one record to the file. A failed write fails the calling test.
  void write(const Bytes& r) { ASSERT_EQ(fam::_fmrw(file->handle(), r.data()), fam::kOk); }
  void fill(std::uint32_t count) {
    // Records 1..count, each named with the prefix followed by its number.
    for (std::uint32_t n = 1; n <= count; ++n) write(record(n, "Имя" + std::to_string(n)));
  }
  // Puts record n into the buffer and refills with KOD from the given current row.
  int refill(std::uint32_t n, int kod, int row = kFirst) {
    // The row is set before the buffer is filled. Moving the current row loads that row's record
    // into the buffer (the search and click tests show this), so the other order would overwrite
    // record(n). The move is skipped when the row is already right.
    if (grid->row() != row) grid->setCurrentCell(0, row);
    setBuffer(record(n));
    // Returns the service's result, which the tests expect to be 0 on success.
    return qz::PutSG_nRow(sg, kod);
  }

  // Reassembles the key from the four bytes after the offset, high byte first. For example, 00 00
  // 01 02 gives 258.
  std::uint32_t numberOf(const unsigned char* r) const {
    const int f = shape_.flag;
    return std::uint32_t{r[f]} << 24 | std::uint32_t{r[f + 1]} << 16 | std::uint32_t{r[f + 2]} << 8 | r[f + 3];
  }
  // Up to 20 bytes, ending at the first zero byte; the text is still in Windows-1251.
  std::string nameOf(const unsigned char* r) const {
    const char* p = reinterpret_cast<const char*>(r) + shape_.flag + 4;
    return std::string(p, strnlen(p, 20));
  }
  // The number of the record the service currently holds in the bound buffer.
  std::uint32_t buffer() const { return numberOf(rec.data()); }
  // The number shown in a row, 0 for a cleared row.
  int shown(int row) const { return grid->cell(0, row).toInt(); }
  // The numbers shown in data rows 1..10, from top to bottom.
  std::vector<int> window() const {
    std::vector<int> w;
    for (int r = kFirst; r <= kLast; ++r) w.push_back(shown(r));
    return w;
  }
  // Gives from..to, padded with zeros to ten entries. For example, run(1, 3) is 1, 2, 3 followed
  // by seven zeros, and run(1, 0) is all zeros.
  static std::vector<int> run(int from, int to) {
    std::vector<int> w;
    for (int n = from; n <= to; ++n) w.push_back(n);
    w.resize(kDataRows, 0);
    return w;
  }
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(grid.get(), static_cast<Qt::Key>(key), mods);
  }
  // A delta of 120 is one notch; a negative delta scrolls down. Posted events are flushed so that
  // any key the service posts is handled before this returns.
  void wheel(int delta) {
    const QPoint at = grid->viewport()->rect().center();
    QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &event);
    QCoreApplication::sendPostedEvents();
  }

  std::unique_ptr<StringGrid> grid;
  std::unique_ptr<fam::WorkFile> file;
  Bytes rec;
  // Null until open(); TearDown passes whatever it holds to Gsg_close.
  GridService* sg = nullptr;
  std::vector<Call> calls;

 private:
  std::int32_t env_ = 0;
  fam::WorkFileShape shape_ = kList;
};

// No fixture is used: the null grid must log exactly one message inside the scripted scope and
// throw invalid_argument.
TEST(GridOpen, WithoutAGridShowsTheMessageAndFails) {
  qz::messages::ScriptedScope scripted;
  EXPECT_THROW(qz::Gsg_open(nullptr), std::invalid_argument);
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Gsg_open: Неверный параметр Gsg_open(NULL)"});
}

// Column 3 added after columns 0 and 1 makes four columns. The heading keeps its leading space,
// the descriptor is stored as the heading cell's object, the width covers at least 12 characters,
// and the column is right-aligned.
TEST_F(GridTest, AColumnKeepsItsDescriptorInItsHeadingCell) {
  open();
  ASSERT_EQ(qz::IAddCol(sg, 3, 12, -1, 1, 7, 8, 9, " КАТЕГОРИЯ"), 0);
  EXPECT_EQ(grid->colCount(), 4);
  EXPECT_EQ(grid->cell(3, 0), " КАТЕГОРИЯ");
  const auto d = grid->cellObject(3, 0).value<qz::ColumnDescriptor>();
  EXPECT_EQ(d.widthChars, 12);
  EXPECT_EQ(d.params, (std::array<int, 5>{-1, 1, 7, 8, 9}));
  EXPECT_GE(grid->colWidth(3), 12 * grid->charWidth());
  EXPECT_TRUE(grid->colAlignment(3) & Qt::AlignRight);
}

// A column declared N characters wide shows N characters of the grid's font uncut, whatever the font (a form's
// zoom scales the fonts and then every column), and the last visible column reaches the grid's right edge.
TEST_F(GridTest, ColumnsHoldTheirCharactersWhateverTheFontAndTheLastFillsTheGrid) {
  // The geometry, font and text of each non-fixed cell as it was painted.
  struct Drawn {
    QRect rect;
    QFont font;
    QString text;
  };
  std::map<std::pair<int, int>, Drawn> drawn;
  // Assigned before open(), as a screen's handler would be.
  grid->OnDrawCell = [&](int col, int row, qz::CellDraw& cell) {
    if (!cell.fixed) drawn[{col, row}] = {cell.rect, cell.painter->font(), cell.text};
  };
  open();
  // Five columns, 0..4, with the last one declared 12 characters wide.
  constexpr int kLastCol = 4;
  ASSERT_EQ(qz::IAddCol(sg, 2, 12, 0, 0, 0, 0, 0, "Должность"), 0);
  ASSERT_EQ(qz::IAddCol(sg, 3, 40, 0, 0, 0, 0, 0, "Примечание"), 0);
  ASSERT_EQ(qz::IAddCol(sg, kLastCol, 12, 0, 0, 0, 0, 0, "Подпись"), 0);
  const QString source = QString::fromUtf8("Собственные средства");  // the record's whole 20-character name
  const QString post = QString::fromUtf8("Руководитель");
  const QString note[] = {QString::fromUtf8("Заместитель главного бухгалтера по учёту"),
                          QString::fromUtf8("ЗАМЕСТИТЕЛЬ ГЛАВНОГО БУХГАЛТЕРА ПО УЧЁТУ")};
  // Each text exactly fills its declared width (20, 12 and 40 characters), so any shortfall in a
  // column's width shows up as a cut text.
  ASSERT_EQ(source.size(), 20);
  ASSERT_EQ(post.size(), 12);
  ASSERT_EQ(note[0].size(), 40);
  ASSERT_EQ(note[1].size(), 40);
  qz::Gsg_setFormatter(sg, [&](int row, unsigned char* record, int state) {
    if (state < 0) return;
    grid->setCell(0, row, QString::number(numberOf(record)));
    grid->setCell(1, row, QString::fromStdString(text::win1251ToUtf8(nameOf(record))));
    grid->setCell(2, row, post);
    // Odd records get the upper-case note, so neighbouring rows alternate between the narrower and
    // the wider glyphs.
    grid->setCell(3, row, note[numberOf(record) % 2]);
    grid->setCell(kLastCol, row, post);
  });
  // source.toStdString() is UTF-8; record() converts it to 20 single-byte characters, which fill
  // the name field exactly.
  for (std::uint32_t n = 1; n <= 30; ++n) write(record(n, source.toStdString()));
  refill(1, 1);
  // Wider than all the columns together, so the last one has room left over to stretch into.
  grid->resize(1600, grid->height());

  // The texts painted in the rows shown that do not fit into their cells.
  auto cutTexts = [&] {
    drawn.clear();
    grid->grab();
    std::vector<std::string> cut;
    for (const auto& [at, cell] : drawn)
      if (QFontMetricsF(cell.font).horizontalAdvance(cell.text) > cell.rect.width() - 2 * StringGrid::kTextMargin)
        cut.push_back(cell.text.toStdString());
    return cut;
  };
  auto rightEdgeOf = [&](int col) { return grid->columnViewportPosition(col) + grid->columnWidth(col); };
  auto columnWidths = [&] {
    std::vector<int> widths;
    for (int c = 0; c < grid->colCount(); ++c) widths.push_back(grid->columnWidth(c));
    return widths;
  };

  const QFont opened = grid->font();
  struct Font {
    const char* what;
    double factor;
    const char* family;  // nullptr: the grid's own
    int key;             // pressed after the font changed
  };
  // Each font is followed by a different key, so cells painted after a move or refill in the new
  // font are checked too.
  const Font fonts[] = {
      {"as opened", 1.0, nullptr, Qt::Key_End},
      {"zoomed to 150 %", 1.5, nullptr, Qt::Key_Home},
      {"zoomed to 50 %", 0.5, nullptr, Qt::Key_PageDown},
      {"zoomed to 120 %", 1.2, nullptr, Qt::Key_Up},
      {"a proportional font", 1.0, "DejaVu Sans", Qt::Key_End},
  };
  for (const Font& f : fonts) {
    SCOPED_TRACE(f.what);
    QFont font = opened;
    if (f.family) font.setFamily(f.family);
    font.setPointSizeF(opened.pointSizeF() * f.factor);
    grid->setFont(font);
    // Lets the grid react to the font change before the key is pressed.
    QCoreApplication::processEvents();
    press(f.key);
    EXPECT_EQ(cutTexts(), std::vector<std::string>{});
    EXPECT_TRUE(drawn.count({3, kFirst}) && drawn.count({kLastCol, kFirst}));
    EXPECT_EQ(rightEdgeOf(kLastCol), grid->viewport()->width());

    // The widths are the grid's: scaling the columns as well leaves them as the font made them.
    const std::vector<int> widths = columnWidths();
    // Asks for every section to be wider by the zoom factor plus 5 pixels; for example, a
    // 100-pixel column at 1.5 would become 155.
    for (int c = 0; c < grid->colCount(); ++c)
      grid->horizontalHeader()->resizeSection(c, qRound(grid->columnWidth(c) * f.factor + 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(columnWidths(), widths);
  }

  // Following resizes: wider, then narrower than the columns, where the last one keeps its characters.
  grid->resize(1900, grid->height());
  QCoreApplication::processEvents();
  EXPECT_EQ(rightEdgeOf(kLastCol), grid->viewport()->width());
  // Narrower than the columns together. The last column is scrolled into view and must still be
  // drawn uncut.
  grid->resize(300, grid->height());
  QCoreApplication::processEvents();
  grid->scrollTo(grid->model()->index(kFirst, kLastCol));
  EXPECT_EQ(cutTexts(), std::vector<std::string>{});
  EXPECT_TRUE(drawn.count({kLastCol, kFirst}));

  // A hidden last column leaves the room to the one before it.
  grid->resize(1600, grid->height());
  // With the last column hidden, column 3 must reach the right edge instead; showing it again
  // gives the room back.
  grid->setColumnHidden(kLastCol, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(rightEdgeOf(3), grid->viewport()->width());
  grid->setColumnHidden(kLastCol, false);
  QCoreApplication::processEvents();
  EXPECT_EQ(rightEdgeOf(kLastCol), grid->viewport()->width());
  EXPECT_EQ(cutTexts(), std::vector<std::string>{});
}

// With no fixed rows there is no heading cell, so IAddCol returns -1, adds no column and logs one
// message. After an extra heading of one row, data starts at row 1 and the heading goes into row
// 0.
TEST(GridColumns, AGridWithoutHeadingRowRefusesColumnsUntilItHasAnExtraHeading) {
  qz::messages::ScriptedScope scripted;
  StringGrid grid;
  grid.setFixedRows(0);
  GridService* sg = qz::Gsg_open(&grid);
  const int cols = grid.colCount();
  EXPECT_EQ(qz::IAddCol(sg, 2, 5, 0, 0, 0, 0, 0, "Зам"), -1);
  EXPECT_EQ(grid.colCount(), cols);
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"LGet_sg::IAddCol: Нет заголовка (FixedRows=0)"});

  qz::Gsg_setExtraHeading(sg, 1);
  EXPECT_EQ(sg->firstDataRow(), 1);
  EXPECT_EQ(qz::IAddCol(sg, 2, 5, 0, 0, 0, 0, 0, "Зам"), 0);
  EXPECT_EQ(grid.cell(2, 0), "Зам");
  qz::Gsg_close(sg);
}

TEST_F(GridTest, Kod1OnAnEmptyFileClearsEveryDataRow) {
  open();
  fill(30);
  refill(1, 1);
  ASSERT_EQ(window(), run(1, 10));
  // Cleared after a full window was shown, so every data row has something to clear.
  file->clear();
  calls.clear();
  // The expected calls are exactly ten clearing calls, one per data row in order. All rows end up
  // disabled and empty, nothing counts as loaded, and row 1 stays current.
  ASSERT_EQ(refill(1, 1), 0);
  EXPECT_EQ(window(), run(1, 0));
  for (int r = kFirst; r <= kLast; ++r) {
    EXPECT_EQ(grid->cell(1, r), "") << r;
    EXPECT_FALSE(grid->rowEnabled(r)) << r;
  }
  std::vector<Call> cleared;
  for (int r = kFirst; r <= kLast; ++r) cleared.push_back({r, 0, -1});
  EXPECT_EQ(calls, cleared);
  EXPECT_FALSE(sg->loaded());
  EXPECT_EQ(grid->row(), kFirst);
}

TEST_F(GridTest, FewerRecordsThanRowsClearsTheRowsBelowTheLastRecord) {
  open();
  fill(30);
  refill(1, 1);
  // Removes records 4..30 by key, leaving three.
  for (std::uint32_t n = 4; n <= 30; ++n) fam::_fmrd(file->handle(), record(n).data());
  calls.clear();
  refill(1, 1);
  EXPECT_EQ(window(), run(1, 3));
  // Rows 1..3 are formatted first with state 0, then row 1 again as current with state 1, and the
  // clearing calls end at row 10.
  EXPECT_EQ(calls.front(), (Call{1, 1, 0}));
  EXPECT_EQ(calls[3], (Call{1, 1, 1}));
  EXPECT_EQ(calls.back(), (Call{kLast, 0, -1}));
  EXPECT_FALSE(grid->rowEnabled(4));

  // Row 3 holds the last record, so Down finds nothing: the row and buffer stay, and the end mark
  // is set.
  grid->setCurrentCell(0, 3);
  press(Qt::Key_Down);  // the file ends inside the window
  EXPECT_EQ(grid->row(), 3);
  EXPECT_EQ(buffer(), 3u);
  EXPECT_TRUE(sg->endMark());
}

TEST_F(GridTest, Kod4AtTheFirstDataRowAndAnUnknownKodRefillAsKod1) {
  struct Case {
    int kod;
    std::vector<std::string> messages;
  };
  // KOD 4 at row 1 gives the same result without a message. 7 and -1 are outside 0..5, so each
  // logs one message and is then handled like KOD 1.
  const Case cases[] = {
      {4, {}}, {7, {"PutSG_nRow: параметр KOD <0 или >5"}}, {-1, {"PutSG_nRow: параметр KOD <0 или >5"}}};
  open();
  fill(50);
  // Starting from a window on record 40 makes the refill to 20 change every row, so comparing the
  // call logs means something.
  refill(40, 1);
  calls.clear();
  refill(20, 1);
  const std::vector<Call> asKod1 = calls;
  ASSERT_EQ(window(), run(20, 29));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kod);
    qz::messages::ScriptedScope scripted;
    refill(40, 1);
    calls.clear();
    EXPECT_EQ(refill(20, c.kod), 0);
    EXPECT_EQ(calls, asKod1);
    EXPECT_EQ(grid->row(), kFirst);
    EXPECT_EQ(buffer(), 20u);
    EXPECT_EQ(qz::messages::loggedTexts(), c.messages);
  }
}

TEST_F(GridTest, Kod4PutsTheRecordAtTheCurrentRowWithTheEarlierRecordsAbove) {
  open();
  fill(50);
  refill(1, 1);
  // Record 20 at row 5 needs four earlier records above it, so rows 1..4 show 16..19.
  refill(20, 4, 5);
  EXPECT_EQ(window(), run(16, 25));
  EXPECT_EQ(grid->row(), 5);
  EXPECT_EQ(buffer(), 20u);

  // The file begins inside the window: the rows move up and the record with them.
  refill(2, 4, 5);
  EXPECT_EQ(window(), run(1, 10));
  EXPECT_EQ(grid->row(), 2);
  EXPECT_EQ(buffer(), 2u);
}

// A screen refills after switching a filter or saving a record near the end of the file: the window shows the
// records before it rather than empty rows below it.
TEST_F(GridTest, ARefillNearTheEndFillsTheWindowWithTheRecordsBefore) {
  struct Case {
    const char* what;
    std::uint32_t records;
    bool oddOnly;  // the screen's filter
    std::uint32_t key;
    int kod;
    int fromRow;
    std::uint32_t current;
    int row;
    std::vector<int> window;
  };
  // Worked cases. With 50 records and key 47, filling from row 1 would leave six empty rows, so
  // 41..50 are shown and 47 is on row 7. With key 60, the last record 50 becomes current on row
  // 10. Under the odd filter, the ten odd records ending at 49 are 31..49, which puts 45 on row 8.
  const Case cases[] = {
      {"KOD 1", 50, false, 47, 1, kFirst, 47, 7, run(41, 50)},
      {"KOD 0", 50, false, 47, 0, 4, 47, 7, run(41, 50)},
      {"KOD 4 above the end", 50, false, 48, 4, 5, 48, 8, run(41, 50)},
      {"KOD 1 past the last record", 50, false, 60, 1, 4, 50, kLast, run(41, 50)},
      {"KOD 1 after the filter changed", 50, true, 45, 1, kFirst, 45, 8, {31, 33, 35, 37, 39, 41, 43, 45, 47, 49}},
      {"KOD 1 in a short file", 3, false, 3, 1, kFirst, 3, 3, run(1, 3)},
      {"KOD 4 in a short file", 3, false, 2, 4, 5, 2, 2, run(1, 3)},
  };
  int selected = 0;
  grid->OnSelectCell = [&](int, int, bool&) { selected = static_cast<int>(buffer()); };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file->clear();
    fill(c.records);
    // The filter is removed before the preparatory refill and set only afterwards, so the refill
    // under test is the first one that runs under it.
    qz::Gsg_setFilter(sg, nullptr);
    refill(1, 1);
    if (c.oddOnly) qz::Gsg_setFilter(sg, [this](const unsigned char* r) { return numberOf(r) % 2 == 1; });
    calls.clear();
    ASSERT_EQ(refill(c.key, c.kod, c.fromRow), 0);
    EXPECT_EQ(window(), c.window);
    EXPECT_EQ(grid->row(), c.row);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(c.row, {}));
    EXPECT_EQ(buffer(), c.current);
    EXPECT_EQ(selected, static_cast<int>(c.current));
    // In this layout the key is the first four bytes of the buffer, and the service's key must
    // match them.
    EXPECT_EQ(std::memcmp(sg->key(), rec.data(), 4), 0);
    std::vector<Call> formattedAsCurrent;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(formattedAsCurrent),
                 [](const Call& call) { return call.state == 1; });
    // Exactly one formatter call carries state 1, and it is for the current row and record.
    EXPECT_EQ(formattedAsCurrent, (std::vector<Call>{{c.row, c.current, 1}}));
    // A row is enabled exactly when it shows a record.
    for (int r = kFirst; r <= kLast; ++r) EXPECT_EQ(grid->rowEnabled(r), c.window[r - kFirst] != 0) << r;

    // The rows above are the file's records: the keys walk through them without a refill.
    press(Qt::Key_Up);
    EXPECT_EQ(grid->row(), c.row - 1);
    EXPECT_EQ(buffer(), static_cast<std::uint32_t>(c.window[c.row - 1 - kFirst]));
    EXPECT_EQ(window(), c.window);
  }
}

TEST_F(GridTest, Kod2And3RefillAtTheCurrentRow) {
  open();
  fill(50);
  refill(1, 1);
  refill(20, 2, 4);
  // KOD 2 places record 20 on row 4 and leaves rows 1..3 as they were. KOD 3 with the same key
  // places the following record, 21, on row 4 and makes it current.
  EXPECT_EQ(window(), (std::vector<int>{1, 2, 3, 20, 21, 22, 23, 24, 25, 26}));
  refill(20, 3, 4);
  EXPECT_EQ(window(), (std::vector<int>{1, 2, 3, 21, 22, 23, 24, 25, 26, 27}));
  EXPECT_EQ(buffer(), 21u);
}

TEST_F(GridTest, RefillAfterTheLastRecordWasDeletedMakesThePreviousOneCurrent) {
  open();
  fill(50);
  refill(1, 1);
  press(Qt::Key_PageDown, Qt::ControlModifier);
  ASSERT_EQ(window(), run(41, 50));
  ASSERT_EQ(grid->row(), kLast);
  // Deletes record 50, which the buffer still holds. Refilling with KOD 2 from row 10 then makes
  // 49 current on row 9, clears row 10 and never formats 50.
  fam::_fmrd(file->handle(), rec.data());
  calls.clear();
  ASSERT_EQ(qz::PutSG_nRow(sg, 2), 0);
  EXPECT_EQ(window(), (std::vector<int>{41, 42, 43, 44, 45, 46, 47, 48, 49, 0}));
  EXPECT_EQ(grid->row(), kLast - 1);
  EXPECT_EQ(buffer(), 49u);
  for (const Call& c : calls) EXPECT_NE(c.number, 50u);
}

TEST_F(GridTest, KeysPageThroughALargeFileAndLeaveTheCurrentRecordInTheBuffer) {
  int selections = 0;
  std::uint32_t selectedBuffer = 0;
  grid->OnSelectCell = [&](int, int, bool&) {
    ++selections;
    selectedBuffer = buffer();
  };
  open();
  fill(10000);
  refill(1, 1);

  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    std::uint32_t current;
    int row;
    int firstShown;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
  // Traced: PageDown from record 2 on row 2 moves ten records on, to 12, still on row 2. PageUp
  // from 10000 goes to 9990 on row 10. PageDown near the end stops at 10000, with the window
  // ending there. At record 1, Up and PageUp change nothing. Steps ending on record 1 are not
  // checked for a selection event.
  const Step steps[] = {
      {Qt::Key_Down, none, 2, 2, 1},
      {Qt::Key_PageDown, none, 12, 2, 11},
      {Qt::Key_PageDown, ctrl, 10000, 10, 9991},
      {Qt::Key_PageUp, none, 9990, 10, 9981},
      {Qt::Key_Down, none, 9991, 10, 9982},
      {Qt::Key_Up, none, 9990, 9, 9982},
      {Qt::Key_PageDown, none, 10000, 10, 9991},
      {Qt::Key_PageUp, ctrl, 1, 1, 1},
      {Qt::Key_Up, none, 1, 1, 1},
      {Qt::Key_PageUp, none, 1, 1, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(QKeySequence(s.key | s.mods.toInt()).toString().toStdString());
    const int before = selections;
    press(s.key, s.mods);
    EXPECT_EQ(buffer(), s.current);
    EXPECT_EQ(grid->row(), s.row);
    EXPECT_EQ(window(), run(s.firstShown, s.firstShown + kDataRows - 1));
    if (s.current != 1) {
      EXPECT_GT(selections, before);
      EXPECT_EQ(selectedBuffer, s.current);
    }
  }

  // Near the end a page down lands one window on, with the window ending at the last record.
  refill(9987, 4, 3);
  ASSERT_EQ(window(), run(9985, 9994));
  press(Qt::Key_PageDown);
  EXPECT_EQ(buffer(), 9997u);
  EXPECT_EQ(window(), run(9991, 10000));
  EXPECT_EQ(grid->row(), 7);

  // Down at the last record leaves 10000 in the buffer and sets the end mark.
  press(Qt::Key_PageDown, ctrl);
  press(Qt::Key_Down);
  EXPECT_EQ(buffer(), 10000u);
  EXPECT_TRUE(sg->endMark());
}

TEST_F(GridTest, HomeAndEndGoToTheEndsOfTheFileWithTheWindowFilled) {
  struct Case {
    std::uint32_t records;
    int key;
    Qt::KeyboardModifiers mods;
    std::uint32_t current;
    int row;
    std::vector<int> window;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
  // In a three-record file, End puts record 3 on row 3 rather than on row 10, and rows 4..10 stay
  // empty.
  const Case cases[] = {
      {50, Qt::Key_Home, none, 1, kFirst, run(1, 10)}, {50, Qt::Key_Home, ctrl, 1, kFirst, run(1, 10)},
      {50, Qt::Key_End, none, 50, kLast, run(41, 50)}, {50, Qt::Key_End, ctrl, 50, kLast, run(41, 50)},
      {3, Qt::Key_Home, ctrl, 1, kFirst, run(1, 3)},   {3, Qt::Key_End, none, 3, 3, run(1, 3)},
      {3, Qt::Key_End, ctrl, 3, 3, run(1, 3)},
  };
  int selected = 0;
  grid->OnSelectCell = [&](int, int, bool&) { selected = static_cast<int>(buffer()); };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.mods.toInt()).toString().toStdString() + " of " + std::to_string(c.records));
    file->clear();
    fill(c.records);
    refill(1, 1);
    // Away from both ends of the file and of the window.
    if (c.records > kDataRows)
      refill(20, 4, 5);
    else
      refill(2, 4, 2);
    press(c.key, c.mods);
    EXPECT_EQ(buffer(), c.current);
    EXPECT_EQ(selected, static_cast<int>(c.current));
    EXPECT_EQ(grid->row(), c.row);
    EXPECT_EQ(window(), c.window);
  }
}

TEST_F(GridTest, ScreenHandlersRunAfterTheServiceWithTheSameArguments) {
  std::vector<std::pair<int, std::uint32_t>> keys;  // key as the screen got it, buffer at that moment
  std::vector<std::pair<int, std::uint32_t>> selected;
  std::vector<std::pair<int, QColor>> drawn;  // row, background as the screen's drawing handler got it
  int clicks = 0;
  // Each handler records the buffer at the moment it runs; this shows the service has already
  // moved before the screen's handler sees the key.
  grid->OnKeyDown = [&](int& key, Qt::KeyboardModifiers) { keys.emplace_back(key, buffer()); };
  grid->OnSelectCell = [&](int, int row, bool&) { selected.emplace_back(row, buffer()); };
  grid->OnDrawCell = [&](int col, int row, qz::CellDraw& cell) {
    if (col == 1) drawn.emplace_back(row, cell.background);
  };
  grid->OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++clicks; };
  open();
  qz::Gsg_setPainter(sg, [this](int, int, const unsigned char* record, qz::CellDraw& cell) {
    // Records 3 and 4 are painted red by the screen's painter; record 4 is current after the
    // click, so it must keep the highlight colour.
    if (numberOf(record) == 3 || numberOf(record) == 4) cell.background = Qt::red;
  });
  fill(30);
  refill(1, 1);
  keys.clear();
  selected.clear();

  press(Qt::Key_Down);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], std::make_pair(int(Qt::Key_Down), 2u));
  EXPECT_EQ(selected, (std::vector<std::pair<int, std::uint32_t>>{{2, 2}}));

  // The service does not handle F7: the screen's handler still gets it and the current row stays
  // at 2.
  press(Qt::Key_F7);  // not the service's: the screen gets it and nothing moves
  EXPECT_EQ(keys.back(), std::make_pair(int(Qt::Key_F7), 2u));
  EXPECT_EQ(grid->row(), 2);

  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(4, 1)).center());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(selected.back(), std::make_pair(4, 4u));

  grid->grab();
  // drawn accumulates over every paint, so the latest entry for a row is the one that counts.
  auto backgroundOf = [&](int row) {
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
      if (it->first == row) return it->second;
    return QColor();
  };
  EXPECT_EQ(backgroundOf(3), QColor(Qt::red));
  EXPECT_EQ(backgroundOf(4), grid->palette().color(QPalette::Highlight));  // the selected row keeps its colours
  EXPECT_EQ(backgroundOf(5), grid->palette().color(QPalette::Base));

  qz::Gsg_close(sg);
  // Set to null after closing, so TearDown does not close it a second time. F4 still reaches the
  // screen's handler, and the buffer stays at 4.
  sg = nullptr;
  keys.clear();
  press(Qt::Key_F4);
  EXPECT_EQ(keys, (std::vector<std::pair<int, std::uint32_t>>{{Qt::Key_F4, 4}}));
}

TEST_F(GridTest, TheWheelPagesAtTheWindowEdgesAndMovesTheRowInside) {
  int keysPosted = 0;
  grid->OnKeyDown = [&](int&, Qt::KeyboardModifiers) { ++keysPosted; };
  open();
  fill(30);
  refill(1, 1);

  // Inside the window the wheel moves the row itself and posts no key.
  wheel(-120);  // inside the window: the next row
  EXPECT_EQ(grid->row(), 2);
  EXPECT_EQ(buffer(), 2u);
  EXPECT_EQ(keysPosted, 0);

  grid->setCurrentCell(0, kLast);
  // At the last row the wheel posts one key, seen by OnKeyDown, which scrolls the window to 2..11
  // and makes 11 current.
  wheel(-120);
  EXPECT_EQ(keysPosted, 1);
  EXPECT_EQ(window(), run(2, 11));
  EXPECT_EQ(buffer(), 11u);

  grid->setCurrentCell(0, kFirst);
  wheel(120);
  EXPECT_EQ(window(), run(1, 10));
  EXPECT_EQ(buffer(), 1u);

  press(Qt::Key_PageDown, Qt::ControlModifier);
  keysPosted = 0;
  wheel(-120);  // at the end: one Down finds nothing and sets the end mark
  wheel(-120);  // which stops the wheel from posting more
  EXPECT_EQ(keysPosted, 1);
  EXPECT_EQ(buffer(), 30u);
}

TEST_F(GridTest, SearchLooksAtTheLoadedTextsIgnoringCaseUnlessAsked) {
  open();
  const char* names[] = {"Иванов", "ПЕТРОВ", "сидоров", "Петровский", "Ёлкин"};
  for (std::uint32_t n = 1; n <= 5; ++n) write(record(n, names[n - 1]));
  for (std::uint32_t n = 6; n <= 30; ++n) write(record(n, n == 25 ? "Орлов" : "Прочий"));
  refill(1, 1);

  struct Case {
    const char* text;
    int options;
    int fromRow;
    int row;
  };
  // Results are rows, or -1 when nothing matches. Option 1 makes the search case-sensitive.
  // "петров" from row 3 skips row 3 and finds row 4. -1 as the start row gives row 2 here, as row
  // 1 does. Record 25 is not loaded into any row, so "Орлов" is not found; empty text is not found
  // either. "ёлк" matches "Ёлкин", so the case folding covers that letter too.
  const Case cases[] = {
      {"петров", 0, -1, 2}, {"петров", 0, 3, 4}, {"петров", 1, 1, -1}, {"ПЕТРОВ", 1, 1, 2},
      {"СИДОР", 0, 1, 3},   {"ёлк", 0, 1, 5},    {"Орлов", 0, 1, -1},  {"", 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    grid->setCurrentCell(0, kFirst);
    EXPECT_EQ(qz::Gsg_find(sg, QString::fromUtf8(c.text), c.options, c.fromRow), c.row);
    // When nothing is found, the current row and the buffer stay on row 1.
    const int row = c.row < 0 ? kFirst : c.row;
    EXPECT_EQ(grid->row(), row);
    EXPECT_EQ(buffer(), static_cast<std::uint32_t>(row));
  }
}

TEST_F(GridTest, AMarkedFileKeepsTheMarkOutsideTheKey) {
  int paintedMarked = 0, paintedOthers = 0;
  open(kMarked);
  qz::Gsg_setPainter(sg, [&](int, int, const unsigned char* record, qz::CellDraw&) {
    ++(numberOf(record) == 7 ? paintedMarked : paintedOthers);
  });
  // Only record 7 carries the mark byte 1.
  for (std::uint32_t n = 1; n <= 10; ++n) write(record(n, "Имя", n == 7 ? 1 : 0));

  // KOD 0: the data part after the key is cleared, the key (behind the mark) finds the record.
  setBuffer(record(7));
  // Bytes 5..24 are the name, after one mark byte and four key bytes. After a KOD 0 refill, the
  // buffer holds the record read from the file, with its mark and name restored.
  std::memset(rec.data() + 5, 0xEE, 20);
  ASSERT_EQ(qz::PutSG_nRow(sg, 0), 0);
  EXPECT_EQ(buffer(), 7u);
  EXPECT_EQ(rec[0], 1);
  EXPECT_EQ(nameOf(rec.data()), text::utf8ToWin1251("Имя"));
  EXPECT_EQ(window(), run(1, 10));
  EXPECT_EQ(grid->row(), 7);

  grid->setCurrentCell(0, 2);
  // The mark belongs to the record, not to the current row: row 7 is still marked after row 2
  // becomes current.
  EXPECT_TRUE(sg->rowMarked(7));
  EXPECT_FALSE(sg->rowMarked(2));
  grid->grab();
  EXPECT_EQ(paintedMarked, 0);  // a marked row is drawn in the mark colours, not the screen's
  EXPECT_GT(paintedOthers, 0);
}

TEST_F(GridTest, RecordsTheFilterRefusesAreNeverShown) {
  open();
  qz::Gsg_setFilter(sg, [this](const unsigned char* r) { return numberOf(r) % 2 == 1; });
  fill(30);
  refill(1, 1);
  // Only odd records are shown. Ten odd records on from 1 is 21; a window starting at 21 would run
  // past 29, so it ends at 29 and starts at 11, putting 21 on row 6.
  EXPECT_EQ(window(), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
  press(Qt::Key_PageDown);
  EXPECT_EQ(window(), (std::vector<int>{11, 13, 15, 17, 19, 21, 23, 25, 27, 29}));
  EXPECT_EQ(buffer(), 21u);
  press(Qt::Key_PageUp, Qt::ControlModifier);
  press(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(buffer(), 29u);
  EXPECT_EQ(grid->row(), kLast);
}

TEST_F(GridTest, AClickOnAClearedRowKeepsTheCurrentRecord) {
  open();
  fill(3);
  refill(1, 1);
  grid->setCurrentCell(0, 2);
  // Only three records are loaded, so row 6 is cleared. A click on it leaves row 2 and record 2
  // current, and moving there by code is refused.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(6, 0)).center());
  EXPECT_EQ(grid->row(), 2);
  EXPECT_EQ(buffer(), 2u);
  EXPECT_FALSE(grid->setCurrentCell(0, 6));
  EXPECT_EQ(grid->row(), 2);
}

TEST_F(GridTest, RecordsWithBoundaryKeysAreShownOnce) {
  open();
  write(record(0, "Начало"));
  fill(20);
  write(record(0xFFFFFFFF, "Конец"));
  auto numbers = [this] {
    std::vector<std::uint32_t> n;
    // 99 stands in the list for a row without a record.
    for (int r = kFirst; r <= kLast; ++r) n.push_back(sg->rowRecord(r) ? numberOf(sg->rowRecord(r)) : 99);
    return n;
  };
  refill(5, 1);
  press(Qt::Key_PageUp, Qt::ControlModifier);
  // Keys 0 and 0xFFFFFFFF are the file's ends. Each must appear exactly once, at the start or at
  // the end of the window.
  EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  press(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{12, 13, 14, 15, 16, 17, 18, 19, 20, 0xFFFFFFFF}));
  EXPECT_EQ(buffer(), 0xFFFFFFFFu);
  press(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(buffer(), 0u);
  EXPECT_EQ(numbers().front(), 0u);
}

TEST_F(GridTest, ResizingTheGridRefitsTheRowsAndKeepsTheCurrentRecord) {
  open();
  fill(100);
  refill(1, 1);
  refill(8, 4, 8);
  ASSERT_EQ(window(), run(1, 10));
  const int rowHeight = grid->defaultRowHeight();
  // Six rows in all means five data rows. Record 8, which was on row 8, moves to row 5, so the
  // window shows 4..8.
  grid->resize(640, 6 * rowHeight + 2 * grid->frameWidth());
  QCoreApplication::processEvents();
  ASSERT_EQ(grid->rowCount(), 6);
  EXPECT_EQ(grid->row(), 5);
  EXPECT_EQ(buffer(), 8u);
  EXPECT_EQ(shown(1), 4);

  // Thirteen rows give twelve data rows. Record 8 stays on row 5, so row 12 shows 15.
  grid->resize(640, 13 * rowHeight + 2 * grid->frameWidth());
  QCoreApplication::processEvents();
  ASSERT_EQ(grid->rowCount(), 13);
  EXPECT_EQ(grid->row(), 5);
  EXPECT_EQ(buffer(), 8u);
  EXPECT_EQ(shown(12), 15);
}

}  // namespace
