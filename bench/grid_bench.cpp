// Paging a 100,000-record work file through the string grid: one PgDn (one window refill) timed at the start,
// the middle and the end of the file, and a jump to the end from the start. Each should cost one window,
// wherever the window is.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fam/fam.h"
#include "fam/work_file.h"
#include "grid/grid_service.h"
#include "grid/string_grid.h"
#include "text/win1251.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kDataRows = 30;
constexpr fam::WorkFileShape kShape{"gbench", 0, 14, 153};  // the staffing list's shape
constexpr int kNumberAt = 10;                               // the record number, high byte first, ends the key

struct Bench {
  std::int32_t env = fam::createEnvironment();
  fam::WorkFile file{env, kShape};
  std::vector<unsigned char> rec = std::vector<unsigned char>(kShape.recordLength(), 0);
  qz::StringGrid grid;
  qz::GridService* sg = nullptr;

  Bench() {
    const std::string name = text::utf8ToWin1251("Иванов Пётр Сергеевич");
    for (std::uint32_t n = 1; n <= kRecords; ++n) {
      std::vector<unsigned char> r = record(n);
      std::memcpy(r.data() + kShape.keyLength, name.data(), name.size());
      fam::_fmrw(file.handle(), r.data());
    }
    grid.setFixedRows(1);
    grid.resize(900, (kDataRows + 1) * grid.defaultRowHeight() + 2 * grid.frameWidth());
    sg = qz::Gsg_open(&grid);
    qz::Gsg_bind(sg, file, rec.data());
    const char* titles[] = {"Н/п", "Nдл", "Зам", "ДОЛЖНОСТЬ", "СОТРУДНИК", "Таб/н", "КАТЕГОРИЯ", "СвШт"};
    const int widths[] = {3, 3, 3, 38, 20, 6, 12, 5};
    for (int c = 0; c < 8; ++c) qz::IAddCol(sg, c, widths[c], c < 3 ? -1 : 0, 0, 0, 0, 0, titles[c]);
    qz::Gsg_setFormatter(sg, [this](int row, unsigned char* r, int state) {
      if (state < 0) return;
      const QString name = QString::fromStdString(
          text::win1251ToUtf8(std::string(reinterpret_cast<const char*>(r) + kShape.keyLength, 21)));
      grid.setCell(0, row, QString::number(number(r)).rightJustified(4));
      grid.setCell(1, row, QString::number(r[11]).rightJustified(4));
      grid.setCell(2, row, QString::number(r[12]).rightJustified(4));
      grid.setCell(3, row, name);
      grid.setCell(4, row, name);
      grid.setCell(5, row, QString::number(number(r) * 7 % 100000));
      grid.setCell(6, row, name.left(12));
      grid.setCell(7, row, QString());
    });
    grid.show();
    QCoreApplication::processEvents();
  }
  ~Bench() {
    qz::Gsg_close(sg);
    fam::destroyEnvironment(env);
  }

  static std::vector<unsigned char> record(std::uint32_t n) {
    std::vector<unsigned char> r(kShape.recordLength(), 0);
    for (int i = 0; i < 4; ++i) r[kNumberAt + i] = static_cast<unsigned char>(n >> (24 - 8 * i));
    return r;
  }
  static std::uint32_t number(const unsigned char* r) {
    return std::uint32_t{r[kNumberAt]} << 24 | std::uint32_t{r[kNumberAt + 1]} << 16 |
           std::uint32_t{r[kNumberAt + 2]} << 8 | r[kNumberAt + 3];
  }
  // The window starts with record n, which is current.
  void windowAt(std::uint32_t n) {
    grid.setCurrentCell(0, 1);  // first: choosing a row loads its record into the buffer
    const std::vector<unsigned char> r = record(n);
    std::copy(r.begin(), r.end(), rec.begin());
    qz::PutSG_nRow(sg, 1);
  }
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(&grid, &event);
  }
};

// Made in main after the application object and destroyed before it: widgets must not outlive it.
Bench* current = nullptr;
Bench& bench() {
  return *current;
}

void pageDownFrom(benchmark::State& state, std::uint32_t start) {
  Bench& b = bench();
  for (auto _ : state) {
    state.PauseTiming();
    b.windowAt(start);
    state.ResumeTiming();
    b.press(Qt::Key_PageDown);
  }
  if (Bench::number(b.rec.data()) != std::min<std::uint32_t>(start + kDataRows, kRecords))
    state.SkipWithError("PgDn landed on the wrong record");
}

void BM_PageDownAtStart(benchmark::State& state) {
  pageDownFrom(state, 1);
}
void BM_PageDownInMiddle(benchmark::State& state) {
  pageDownFrom(state, kRecords / 2);
}
// The last full window before the end: the page lands on the file's last window.
void BM_PageDownAtEnd(benchmark::State& state) {
  pageDownFrom(state, kRecords - 2 * kDataRows + 1);
}

void BM_ToEndFromStart(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    state.PauseTiming();
    b.windowAt(1);
    state.ResumeTiming();
    b.press(Qt::Key_PageDown, Qt::ControlModifier);
  }
  if (Bench::number(b.rec.data()) != kRecords) state.SkipWithError("Ctrl+PgDn missed the last record");
}

BENCHMARK(BM_PageDownAtStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDownInMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDownAtEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToEndFromStart)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    Bench b;
    current = &b;
    benchmark::RunSpecifiedBenchmarks();
    current = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
