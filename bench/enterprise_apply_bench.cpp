// Applying the indexation document of the whole largest demo (40,000 employees;
// QZ_ENTERPRISE_EMPLOYEES sets another count) in both variants: on the staffing table
// (BM_EnterpriseApply) and on the staffing arrangement (BM_EnterpriseApplyOnArrangement). The
// document is the list the clerk forms for the top department of the tree at the demo's reference
// date, kept whole; the argument takes its first 10,000, 20,000 and all rows, to show how the
// apply's time and memory grow with the rows. Each variant works on a copy of its own of the demo.
// Forming and saving are not timed. About five minutes in all on two cores.
//
// Counters: rows (of the document), marked (rows with a staffing or payroll mark: what the apply
// changes), applied, stopped, writes (rows written, all tables), writes_per_s, form_s (forming the
// list), and mem_growth_mb: the process's peak resident set during the apply less its resident set
// just before it (the high-water mark is reset first). Memory growth per 10,000 rows is the slope
// between the smallest and the whole document of one variant:
//   (mem_growth_mb[all] - mem_growth_mb[10000]) / (rows[all] - 10000) * 10000.
// The same slope of the time, in seconds per 10,000 rows, shows whether the apply stays linear.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arrangement/arrangement_indexation.h"
#include "data/connection.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/index_apply.h"
#include "indexation/list_forming.h"
#include "largest_demo.h"
#include "support/test_databases.h"

namespace {

using qz::indexation::IndexDocHeader;
using qz::indexation::IndexListRow;
using Clock = std::chrono::steady_clock;

enum class Variant { Staffing, Arrangement };

// Each variant applies to a copy of its own of the same demo: the payroll records one variant writes
// at the date would leave the other's list with little to change.
qzbench::LargestDemo* demos[2] = {nullptr, nullptr};
qzbench::LargestDemo& demo(Variant v) {
  return *demos[v == Variant::Staffing ? 0 : 1];
}
int32_t topDepartment = 0;

// The root of the department tree: the department no other one holds.
int32_t findTop(db::Attachment& att) {
  const auto row = qztest::firstRow(att, "select min(KP) from OTZKPN where OWNER = 0 and TN = 0");
  return row.empty() || row[0].isNull() ? 0 : static_cast<int32_t>(row[0].toInt());
}

// Every run applies a new document one day later than the last, so each run supersedes what the
// run before wrote: the same work for the same rows. The actuality date is the demo's reference
// date; no run is dated before it, as the arrangement requires.
int runs[2] = {0, 0};

IndexDocHeader nextHeader(Variant v) {
  int& run = runs[v == Variant::Staffing ? 0 : 1];
  IndexDocHeader h = IndexDocHeader::newDocument(db::Date{demo(v).date.days + run}, topDepartment);
  h.nn = 1;
  h.nt = 1000 + run;
  ++run;
  return h;
}

qz::indexation::FormedList formed(Variant v, const IndexDocHeader& header) {
  db::Attachment& att = *demo(v).att;
  db::Transaction tx(att);
  const auto books = qz::indexation::FormingBooks::read(att, tx, header.nn);
  auto list = v == Variant::Staffing ? qz::indexation::formList(att, tx, header, books)
                                     : qz::arrangement::formOnArrangement(att, tx, header, books);
  tx.commit();
  return list;
}

long statusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return 0;
}

// Resets VmHWM to the current resident set.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void applyBench(benchmark::State& state, Variant v) {
  qz::Connection payroll{db::Attachment::open(demo(v).dbs.params(schema::DatabaseKind::Payroll))};
  const db::Date actual = demo(v).date;
  qz::indexation::ApplyCounts counts;
  std::size_t rows = 0, marked = 0;
  double formSeconds = 0, applySeconds = 0;
  long growthKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IndexDocHeader header = nextHeader(v);
    const auto formStart = Clock::now();
    auto list = formed(v, header).rows;
    formSeconds = std::chrono::duration<double>(Clock::now() - formStart).count();
    list.resize(std::min<std::size_t>(list.size(), static_cast<std::size_t>(state.range(0))));
    rows = list.size();
    marked = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const IndexListRow& r) { return r.cbkor[0] || r.cbkor[1]; }));
    qz::indexation::saveDocument(payroll, header, list);
    resetPeak();
    const long before = statusKb("VmRSS");
    const auto applyStart = Clock::now();
    state.ResumeTiming();
    counts = v == Variant::Staffing ? qz::indexation::applyDocument(payroll, header, list, {actual, false})
                                    : qz::arrangement::applyOnArrangement(payroll, header, list, actual);
    state.PauseTiming();
    applySeconds = std::chrono::duration<double>(Clock::now() - applyStart).count();
    growthKb = statusKb("VmHWM") - before;
    state.ResumeTiming();
  }
  if (counts.applied == 0 || static_cast<std::size_t>(counts.applied) * 2 < marked)
    state.SkipWithError("the apply left most marked rows unapplied");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["marked"] = static_cast<double>(marked);
  state.counters["applied"] = counts.applied;
  state.counters["stopped"] = counts.stopped;
  state.counters["writes"] = static_cast<double>(counts.total());
  state.counters["writes_per_s"] = applySeconds > 0 ? static_cast<double>(counts.total()) / applySeconds : 0;
  state.counters["form_s"] = formSeconds;
  state.counters["mem_growth_mb"] = static_cast<double>(growthKb) / 1024.0;
}

void BM_EnterpriseApply(benchmark::State& state) {
  applyBench(state, Variant::Staffing);
}
void BM_EnterpriseApplyOnArrangement(benchmark::State& state) {
  applyBench(state, Variant::Arrangement);
}

// The rows of the variant's whole list at the reference date.
std::size_t listRows(Variant v) {
  IndexDocHeader probe = IndexDocHeader::newDocument(demo(v).date, topDepartment);
  probe.nn = 1;
  return formed(v, probe).rows.size();
}

// 10,000 and 20,000 rows where the list is longer, twice each (the first apply of a fresh copy
// is the slower); then the whole list once, which alone takes a minute or more.
void registerVariant(const char* name, void (*fn)(benchmark::State&), std::size_t rows) {
  const auto timed = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  };
  if (rows > 10000) {
    auto* part = benchmark::RegisterBenchmark(name, fn);
    timed(part);
    part->Repetitions(2);
    for (std::size_t n : {10000u, 20000u})
      if (n < rows) part->Arg(static_cast<int64_t>(n));
  }
  auto* whole = benchmark::RegisterBenchmark(name, fn);
  timed(whole);
  whole->Arg(static_cast<int64_t>(rows));
}

}  // namespace

// The demo is built once; the second variant's copy is taken from the same built template.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    const auto seconds = [](Clock::time_point since) {
      return std::to_string(std::chrono::duration<double>(Clock::now() - since).count());
    };
    auto start = Clock::now();
    qzbench::LargestDemo staffing("QZ_ENTERPRISE_EMPLOYEES");
    benchmark::AddCustomContext("demo_build_s", seconds(start));
    start = Clock::now();
    qzbench::LargestDemo arrangement("QZ_ENTERPRISE_EMPLOYEES");
    benchmark::AddCustomContext("demo_copy_s", seconds(start));
    demos[0] = &staffing;
    demos[1] = &arrangement;
    topDepartment = findTop(*staffing.att);
    const std::size_t staffingRows = listRows(Variant::Staffing), arrangementRows = listRows(Variant::Arrangement);
    benchmark::AddCustomContext("top_department", std::to_string(topDepartment));
    benchmark::AddCustomContext("list_rows", std::to_string(staffingRows));
    benchmark::AddCustomContext("arrangement_list_rows", std::to_string(arrangementRows));
    registerVariant("BM_EnterpriseApply", BM_EnterpriseApply, staffingRows);
    registerVariant("BM_EnterpriseApplyOnArrangement", BM_EnterpriseApplyOnArrangement, arrangementRows);
    benchmark::RunSpecifiedBenchmarks();
    demos[0] = demos[1] = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
