// The indexation report of a 10,000-row list (200 departments of 10 positions, each a vacant place and
// four employees; every mark combination, every tenth row for the additional payment) against the
// floor of libxlsxwriter writing the same cells: the same strings and numbers with the same formats,
// laid out beforehand, so that nothing but the library's own work is timed.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "indexation/index_report.h"

namespace {

using qz::indexation::IndexListRow;

// 200 departments × 10 positions × (1 vacant + 4 employee) places gives 10,000 rows.
constexpr int kDepartments = 200;
constexpr int kPositions = 10;
constexpr int kEmployeesPerPosition = 4;

std::vector<IndexListRow> listRows() {
  std::vector<IndexListRow> rows;
  // Incremented before use, so employee keys run from 1001 to 9000. Vacant rows keep kp 0, tn 0
  // and an empty name.
  int kp = 1000;
  for (int d = 1; d <= kDepartments; ++d) {
    for (int p = 1; p <= kPositions; ++p) {
      for (int place = 0; place <= kEmployeesPerPosition; ++place) {
        IndexListRow r;
        r.owner = d;
        r.pr = 1;
        r.nkd = p;
        r.ns = place + 1;
        r.kp = place == 0 ? 0 : ++kp;
        r.tn = place == 0 ? 0 : kp + 100000;
        r.rz = (p + place) % 20 + 1;
        // Example: position 1, place 0 has an old salary of 20,137.25 and a new one of 21,446.17.
        r.sokl = 20000 + 137.25 * p + place;
        r.nokl = r.sokl * 1.065;
        // With s = p + place, s % 4 of 0, 1, 2 and 3 gives {0,0}, {1,0}, {0,1} and {1,1}.
        // Consecutive places therefore cover all four mark combinations.
        r.cbkor = {static_cast<uint8_t>((p + place) % 2), static_cast<uint8_t>((p + place) / 2 % 2)};
        // 5p + place is a multiple of 10 only when place is 0 and p is even. That marks the vacant
        // rows of even positions, 1,000 rows or every tenth.
        r.dopzp = (p * 5 + place) % 10 == 0 ? 1 : 0;
        r.deptName = "Цех механической обработки №" + std::to_string(d);
        r.positionName = "Оператор станков с программным управлением " + std::to_string(p) + " разряда";
        r.employeeName = place == 0 ? "" : "Иванова-Петрова Александра Николаевна " + std::to_string(kp);
        rows.push_back(std::move(r));
      }
    }
  }
  return rows;
}

// One cell of the sheet as the floor writes it.
enum class Style { Title, Text, Amount };
enum class Kind { Blank, Text, Number };
// Only the member that kind selects is written: text, number, or neither for a blank.
struct Cell {
  uint32_t row;
  uint16_t col;
  Kind kind;
  std::string text;
  double number;
  Style style;
};

Cell text(uint32_t row, uint16_t col, const std::string& s, Style style) {
  return {row, col, Kind::Text, s, 0, style};
}
Cell number(uint32_t row, uint16_t col, double n, Style style) {
  return {row, col, Kind::Number, {}, n, style};
}
Cell blank(uint32_t row, uint16_t col) {
  return {row, col, Kind::Blank, {}, 0, Style::Text};
}

// The report's cells for the staffing order, laid out once outside the timing.
std::vector<Cell> sheetCells(const std::vector<IndexListRow>& rows) {
  std::vector<Cell> cells;
  uint32_t at = 0;
  const char* titles[] = {"Подразделение", "Должность", "ФИО", "Таб.ном.", "Рз", "Старый", "Новый"};
  for (uint16_t c = 0; c < 7; ++c) cells.push_back(text(at, c, titles[c], Style::Title));
  ++at;
  using Holds = bool (*)(const IndexListRow&);
  const std::pair<const char*, Holds> sections[] = {
      {"Изменения Штатной растановки и ЛС Зарплаты", [](const IndexListRow& r) { return r.cbkor[0] && r.cbkor[1]; }},
      {"Изменения только Штатной растановки", [](const IndexListRow& r) { return r.cbkor[0] && !r.cbkor[1]; }},
      {"Изменения только ЛС Зарплаты", [](const IndexListRow& r) { return !r.cbkor[0] && r.cbkor[1]; }},
      {"Не изменялись", [](const IndexListRow& r) { return !r.cbkor[0] && !r.cbkor[1]; }},
      {"Сформированый список в Зарплате для доначисления за предыдущий период",
       [](const IndexListRow& r) { return r.dopzp != 0; }},
  };
  for (const auto& [title, holds] : sections) {
    cells.push_back(text(at++, 0, title, Style::Title));
    // Reset for each section, so every section repeats its first department's header row.
    int32_t owner = -1;
    for (const IndexListRow& r : rows) {
      if (!holds(r)) continue;
      if (r.owner != owner) {
        owner = r.owner;
        cells.push_back(text(at, 0, r.deptName, Style::Text));
        for (uint16_t c = 1; c < 7; ++c) cells.push_back(blank(at, c));
        ++at;
      }
      cells.push_back(text(at, 0, r.deptName, Style::Text));
      cells.push_back(text(at, 1, r.positionName, Style::Text));
      cells.push_back(text(at, 2, r.kp != 0 ? r.employeeName : "[ВАКАНТНАЯ]", Style::Text));
      // An employee's table number is written as a number; a vacant row, whose tn is 0, gets a
      // blank cell.
      cells.push_back(r.tn != 0 ? number(at, 3, r.tn, Style::Text) : blank(at, 3));
      cells.push_back(number(at, 4, r.rz, Style::Text));
      cells.push_back(number(at, 5, r.sokl, Style::Amount));
      cells.push_back(number(at, 6, r.nokl, Style::Amount));
      ++at;
    }
  }
  return cells;
}

double fileSize(const std::string& path) {
  return static_cast<double>(std::filesystem::file_size(path));
}

void BM_Report(benchmark::State& state) {
  const auto rows = listRows();
  QTemporaryDir dir;
  const QString path = dir.filePath("report.xlsx");
  double bytes = 0;
  for (auto _ : state) {
    // Only the report writing is timed. Reading the file size and deleting the file are paused.
    qz::indexation::writeIndexReport(rows, qz::indexation::sortStaffing, path);
    state.PauseTiming();
    bytes = fileSize(path.toStdString());
    std::filesystem::remove(path.toStdString());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Floor(benchmark::State& state) {
  const auto rows = listRows();
  const auto cells = sheetCells(rows);
  QTemporaryDir dir;
  const std::string path = dir.filePath("floor.xlsx").toStdString();
  double bytes = 0;
  for (auto _ : state) {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Индексация");
    // The formats belong to the workbook, so they are created again for each workbook.
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    lxw_format* text = workbook_add_format(wb);
    format_set_border(text, LXW_BORDER_THIN);
    lxw_format* amount = workbook_add_format(wb);
    format_set_border(amount, LXW_BORDER_THIN);
    format_set_num_format(amount, "#,##0.00");
    for (const Cell& c : cells) {
      lxw_format* f = c.style == Style::Title ? title : c.style == Style::Amount ? amount : text;
      switch (c.kind) {
        case Kind::Text:
          worksheet_write_string(ws, c.row, c.col, c.text.c_str(), f);
          break;
        case Kind::Number:
          worksheet_write_number(ws, c.row, c.col, c.number, f);
          break;
        case Kind::Blank:
          worksheet_write_blank(ws, c.row, c.col, f);
          break;
      }
    }
    for (uint16_t c = 0; c < 7; ++c) worksheet_set_column(ws, c, c, 20, nullptr);
    worksheet_freeze_panes(ws, 1, 0);
    // workbook_close writes the file and frees the workbook. A failure marks the run as an error
    // rather than reporting its timing.
    if (workbook_close(wb) != LXW_NO_ERROR) state.SkipWithError("the floor's workbook was not written");
    state.PauseTiming();
    bytes = fileSize(path);
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// No QApplication is created here; the temporary directories come from QTemporaryDir.
BENCHMARK_MAIN();
