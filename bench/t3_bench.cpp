// The staffing table as the form Т-3 of the whole largest demo (40,000 employees; T3_BENCH_EMPLOYEES
// sets another count): read and written, written alone from the form read once, against the floor of
// libxlsxwriter writing the same cells with nothing else.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/database.h"
#include "largest_demo.h"
#include "staffing/t3_form.h"
#include "support/test_databases.h"

namespace {

// Points at the demo that main builds; it is valid only during RunSpecifiedBenchmarks.
qzbench::LargestDemo* enterprise = nullptr;

// Reads the whole form in a fresh transaction of the payroll attachment and commits before
// returning the form.
qz::staffing::T3Form readForm() {
  db::Transaction tx(*enterprise->att);
  auto form = qz::staffing::readT3Form(*enterprise->att, tx, 0, enterprise->date);
  tx.commit();
  return form;
}

// Sums the lines over all departments.
std::size_t lineCount(const qz::staffing::T3Form& form) {
  std::size_t n = 0;
  for (const auto& d : form.departments) n += d.lines.size();
  return n;
}

void BM_ReadAndWrite(benchmark::State& state) {
  // The temporary directory and everything in it are removed when the benchmark returns.
  QTemporaryDir dir;
  const QString path = dir.filePath("t3.xlsx");
  std::size_t lines = 0;
  for (auto _ : state) {
    // Each iteration times both the read and the write.
    const auto form = readForm();
    qz::staffing::writeT3Workbook(form, path);
    // Counting the lines and deleting the file are excluded from the timing, so each timed write
    // starts with no file in place.
    state.PauseTiming();
    lines = lineCount(form);
    std::filesystem::remove(path.toStdString());
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_Read(benchmark::State& state) {
  // DoNotOptimize keeps the returned form from being discarded unused.
  for (auto _ : state) benchmark::DoNotOptimize(readForm());
}

void BM_Write(benchmark::State& state) {
  // Read once before the loop, so only writeT3Workbook is timed.
  const auto form = readForm();
  QTemporaryDir dir;
  const QString path = dir.filePath("t3.xlsx");
  for (auto _ : state) {
    qz::staffing::writeT3Workbook(form, path);
    state.PauseTiming();
    std::filesystem::remove(path.toStdString());
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(lineCount(form));
}

// The table's cells alone: per line the department, its code, the title, units, rate, three
// allowances, the total and the note; two formats.
void BM_Floor(benchmark::State& state) {
  const auto form = readForm();
  QTemporaryDir dir;
  const std::string path = dir.filePath("floor.xlsx").toStdString();
  for (auto _ : state) {
    // Creating the workbook and its formats and closing it fall inside the timing, just as they do
    // for writeT3Workbook.
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Т-3");
    lxw_format* text = workbook_add_format(wb);
    format_set_border(text, LXW_BORDER_THIN);
    lxw_format* amount = workbook_add_format(wb);
    format_set_border(amount, LXW_BORDER_THIN);
    format_set_num_format(amount, "#,##0.00");
    lxw_row_t row = 12;
    for (const auto& d : form.departments) {
      for (const auto& l : d.lines) {
        worksheet_write_string(ws, row, 0, d.name.c_str(), text);
        worksheet_write_number(ws, row, 1, d.code, text);
        worksheet_write_string(ws, row, 2, l.title.c_str(), text);
        worksheet_write_number(ws, row, 3, l.units, amount);
        worksheet_write_number(ws, row, 4, l.rate, amount);
        // The three allowances fill columns 5 to 7.
        for (lxw_col_t c = 0; c < 3; ++c) worksheet_write_number(ws, row, 5 + c, l.allowances[c], amount);
        worksheet_write_number(ws, row, 8, l.total, amount);
        worksheet_write_string(ws, row, 9, l.note.c_str(), text);
        ++row;
      }
    }
    // workbook_close writes the file and frees wb; when it fails, the run is marked as an error.
    if (workbook_close(wb) != LXW_NO_ERROR) state.SkipWithError("the floor's workbook was not written");
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(lineCount(form));
}

// Wall-clock time is reported. The read paths run once per repetition and the two writes run three
// times each.
BENCHMARK(BM_ReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The demo is built once for all runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // Builds the demo (40,000 employees unless T3_BENCH_EMPLOYEES says otherwise) before any
    // benchmark runs, and destroys it after the last one.
    qzbench::LargestDemo e("T3_BENCH_EMPLOYEES");
    enterprise = &e;
    benchmark::RunSpecifiedBenchmarks();
    enterprise = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
