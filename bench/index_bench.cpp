// Forming the indexation list of a large department tree (one department over 20, 2,000 positions
// of 5 places, 10,000 employees with half a year of payroll records) against the floor of the
// selects any forming needs: the tree's staffing rows, the employees' payroll records in force and
// the tariff grid, each fetched fully. Applying a document of those employees against the floor of
// as many single-row writes. The preview of that whole list against its control pass alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/connection.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/index_apply.h"
#include "indexation/index_preview.h"
#include "indexation/list_forming.h"
#include "indexation/row_control.h"
#include "support/org_rows.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "write_floor.h"

namespace {

using schema::DatabaseKind;

// Department keys run from kTop + 1 to kTop + kDepartments, 2 to 21, and employee keys start at
// kFirstEmployee, 1001, so the two ranges never meet in OTZKPN.
constexpr int kTop = 1;
constexpr int kDepartments = 20;
constexpr int kPositionsPerDepartment = 100;
constexpr int kPlaces = 5;
constexpr int kMonths = 6;
constexpr int kFirstEmployee = 1001;
// One employee per occupied place: 20 × 100 × 5 = 10,000, and employee keys run from 1001 to
// 11000.
constexpr int kEmployees = kDepartments * kPositionsPerDepartment * kPlaces;
// Payroll records are dated the first of January to June 2026, so on this date the June 1 record
// is the one in force for every employee.
const db::Date kDate = db::Date::fromYmd(2026, 6, 15);

// The floor's selects: what any forming has to read, in the plainest form that reads it.
const std::string kTree =
    "with recursive D (KP, UR) as (select k.KP, cast(0 as integer) from OTZKPN k where k.KP = :KPD "
    "union all select c.KP, cast(D.UR + 1 as integer) from D join OTZKPN c on c.OWNER = D.KP and c.TN = 0 "
    "where D.UR < 3) ";
// The CTE walks down from :KPD through child nodes with TN = 0 only, at most three levels deep, so
// employee nodes never become owners here. It yields every unarchived staffing row of the 20
// departments: 100 positions × 6 places each.
const std::string kFloorStaffing =
    kTree +
    "select h.OWNER, h.PR, h.NKD, h.NS, h.Z, h.FD, h.KD, h.KAT, h.STV, h.OKL, h.VD, h.RZ, "
    "h.KP, h.NN, h.OPL, h.SVHT from D join OTZHTR h on h.OWNER = D.KP where h.ARH = 0";
// The record in force found once per employee, then read by its key.
const std::string kFloorAccounts =
    kTree +
    "select z.KP, z.FD, z.DOL, z.KAT, z.OKL, z.TAR, z.OPL, z.TN from (select e.KP, (select max(x.FD) from ZPLS x "
    "where x.KP = e.KP and x.FD <= :FD) as AFD from D join OTZKPN e on e.OWNER = D.KP and e.TN > 0) t "
    "join ZPLS z on z.KP = t.KP and z.FD = t.AFD";
// Grid 1 holds 12 rows: 2 PRI values × 2 OPL values × 3 kinds. The expected count in BM_Floor adds
// these 12.
constexpr char kFloorGrid[] = "select * from OTZITRS where NN = :NN";

// Builds and fills the payroll database once, then holds a fresh attachment that every benchmark
// shares through current.
struct Bench {
  qztest::TestDatabases dbs{qztest::Content::Schema};
  std::unique_ptr<db::Attachment> payroll;
  qz::indexation::IndexDocHeader header;
  std::size_t preparedAtStart = 0;

  Bench() {
    // The fill runs on the fixture's own attachment. That attachment is detached and the payroll
    // database is opened again, so preparedAtStart counts only what a new attachment holds, not
    // the fill's insert statements.
    fill(dbs.payroll());
    dbs.detachAll();
    payroll = db::Attachment::open(dbs.params(DatabaseKind::Payroll));
    // BM_FormList reports this next to the count after forming, so the difference is the number of
    // statements the forming left prepared.
    preparedAtStart = payroll->preparedCount();
    header.und = 1;
    header.kpd = kTop;
    header.fd = kDate;
    header.fdu = db::Date::fromYmd(2026, 3, 31);
    // Matches the only tariff grid the fill writes (NN = 1), which is also what kFloorGrid reads.
    header.nn = 1;
    header.kat = {1, 1, 1, 1};
    header.opl = {1, 1};
    header.salaryDecimals = 0;
    header.tariffDecimals = 2;
  }

  // Everything is inserted in one transaction, committed at the end. Each prepared insert is
  // reused for all its rows through setAll.
  static void fill(db::Attachment& att) {
    db::Transaction tx(att);
    qztest::insertOrgNode(tx, {.kp = kTop, .owner = 0, .sname = "Завод"});
    for (int d = 1; d <= kDepartments; ++d) {
      qztest::insertOrgNode(tx, {.kp = kTop + d, .owner = kTop, .sname = "Цех " + std::to_string(d)});
    }
    auto& kd = att.prepare("insert into ZPKD (D, N) values (:D, :N)");
    // Fifty job names, matching job = 1 + nkd % 50 below, which spans 1 to 50.
    for (int d = 1; d <= 50; ++d) kd.setAll({{"D", d}, {"N", "Должность " + std::to_string(d)}}).execute(tx);
    auto& vd = att.prepare("insert into OTZVD (K, N) values (:K, :N)");
    auto& vdi = att.prepare("insert into OTZVDI (K1, K2) values (:K1, :K2)");
    // A pair whose second value is 255 links the kind to 255 (K1 = k, K2 = 255). Any other pair
    // links the upper kind to k; for example, {5, 102} writes K1 = 102, K2 = 5. Kinds 101 to 104
    // therefore sit under 255, and 5, 6 and 7 sit under 102, 103 and 101.
    for (auto [k, upper] : {std::pair{101, 255}, {102, 255}, {103, 255}, {104, 255}, {5, 102}, {6, 103}, {7, 101}}) {
      vd.setAll({{"K", k}, {"N", "Вид " + std::to_string(k)}}).execute(tx);
      vdi.setAll({{"K1", upper == 255 ? k : upper}, {"K2", upper == 255 ? 255 : k}}).execute(tx);
    }
    // The column list grows to OKL01 through OKL09, then OKL10 through OKL20, since the "OKL0"
    // prefix is used only below 10.
    std::string cols = "NN, OPL, VD, PRI, NM", vals = ":NN, :OPL, :VD, :PRI, :NM";
    for (int g = 1; g <= 20; ++g) {
      const std::string c = (g < 10 ? "OKL0" : "OKL") + std::to_string(g);
      cols += ", " + c;
      vals += ", :" + c;
    }
    auto& grid = att.prepare("insert into OTZITRS (" + cols + ") values (" + vals + ")");
    for (int pri : {1, 2})
      for (int opl : {1, 2})
        for (int v : {101, 102, 103}) {
          db::Statement::Params p = {{"NN", 1}, {"OPL", opl}, {"VD", v}, {"PRI", pri}, {"NM", "Сетка"}};
          for (int g = 1; g <= 20; ++g) {
            // OPL 2 rows hold tariffs and the others hold salaries. For example, g = 1 and v = 102
            // give 108.5 for OPL 2 and 21,600 otherwise. PRI 2 multiplies either by 1.065.
            const double rate = opl == 2 ? 100.0 + g * 7.5 + v - 101 : 20000.0 + g * 1500 + (v - 101) * 100;
            p.push_back({(g < 10 ? "OKL0" : "OKL") + std::to_string(g), rate * (pri == 2 ? 1.065 : 1.0)});
          }
          grid.setAll(p).execute(tx);
        }

    auto& zpls = att.prepare(
        "insert into ZPLS (KP, FD, DOL, KAT, OKL, TAR, OPL, TN) values (:KP, :FD, :DOL, :KAT, :OKL, :TAR, :OPL, :TN)");
    auto& stag = att.prepare("insert into ZPSTAG (KP, FD) values (:KP, :FD)");
    auto& order = att.prepare("insert into ZPKPR (FD, KP, VID, NP, PR) values (:FD, :KP, 3, '1-п', 0)");
    // Indexed by nkd % 4: position 1 gets kind 6, 2 gets 7, 3 gets 101, and 4 gets 5.
    const int kinds[] = {5, 6, 7, 101};
    int kp = kFirstEmployee;
    for (int d = 1; d <= kDepartments; ++d) {
      const int owner = kTop + d;
      for (int nkd = 1; nkd <= kPositionsPerDepartment; ++nkd) {
        // Example for nkd = 3: job 4, kat 4, opl 2 (every third position pays by tariff) and rz 4.
        const int job = 1 + nkd % 50, kat = 1 + nkd % 4, opl = nkd % 3 == 0 ? 2 : 1, rz = 1 + nkd % 20;
        // For OPL 2 this is a tariff (90 + nkd); otherwise it is a salary (18000 + 10·nkd). The
        // payroll records below put it in TAR or OKL accordingly.
        const double okl = opl == 2 ? 90.0 + nkd : 18000.0 + nkd * 10;
        const auto place = [&](int ns, int holder, double stv) {
          qztest::insertHtr(tx, {.owner = owner,
                                 .pr = 1,
                                 .nkd = nkd,
                                 .ns = ns,
                                 .fd = db::Date::fromYmd(2024, 1, 1),
                                 .kd = job,
                                 .kat = kat,
                                 .stv = stv,
                                 .okl = okl,
                                 .vd = kinds[nkd % 4],
                                 .rz = rz,
                                 .kp = holder,
                                 .arh = 0,
                                 .nn = nkd,
                                 .opl = opl,
                                 .svht = 0});
        };
        // Place 0 has no holder and a rate of 0. It is the sixth staffing row of each position,
        // counted by (kPlaces + 1) in BM_Floor.
        place(0, 0, 0);
        for (int ns = 1; ns <= kPlaces; ++ns, ++kp) {
          place(ns, kp, 1);
          // Each holder also becomes an org node under its department with tn = kp. kFloorAccounts
          // finds employees through e.TN > 0 on these nodes.
          qztest::insertOrgNode(tx, {.kp = kp, .owner = owner, .tn = kp, .sname = "Сотрудник " + std::to_string(kp)});
          for (int m = 1; m <= kMonths; ++m) {
            zpls.setAll({{"KP", kp},
                         {"FD", db::Date::fromYmd(2026, m, 1)},
                         {"DOL", job},
                         {"KAT", kat},
                         {"OKL", opl == 2 ? 0.0 : okl},
                         {"TAR", opl == 2 ? okl : 0.0},
                         {"OPL", opl},
                         {"TN", kp}})
                .execute(tx);
          }
          // Multiples of 200 between 1001 and 11000 give 50 employees with a ZPSTAG row.
          if (kp % 200 == 0) stag.setAll({{"KP", kp}, {"FD", db::Date::fromYmd(2026, 5, 1)}}).execute(tx);
          // Multiples of 500 give 20 employees with a ZPKPR row, dated June 20, after kDate.
          if (kp % 500 == 0) order.setAll({{"FD", db::Date::fromYmd(2026, 6, 20)}, {"KP", kp}}).execute(tx);
        }
      }
    }
    tx.commit();
  }
};

// Points to main's fixture only while RunSpecifiedBenchmarks runs.
Bench* current = nullptr;

// Each iteration reads the books and forms the whole list inside its own transaction, so the
// timing includes both.
void BM_FormList(benchmark::State& state) {
  Bench& b = *current;
  std::size_t rows = 0;
  for (auto _ : state) {
    db::Transaction tx(*b.payroll);
    const auto books = qz::indexation::FormingBooks::read(*b.payroll, tx, b.header.nn);
    const auto list = qz::indexation::formList(*b.payroll, tx, b.header, books);
    rows = list.rows.size();
    tx.commit();
  }
  // The list must hold at least one row per employee; fewer means some employees were not found.
  if (rows < static_cast<std::size_t>(kEmployees)) state.SkipWithError("employees missing from the list");
  state.counters["rows"] = static_cast<double>(rows);
  // kIsIterationInvariantRate multiplies the count by the iterations and divides by elapsed time,
  // giving rows per second.
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["prepared_before"] = static_cast<double>(b.preparedAtStart);
  state.counters["prepared_after"] = static_cast<double>(b.payroll->preparedCount());
}

void BM_Floor(benchmark::State& state) {
  Bench& b = *current;
  // The floor's statements are prepared once, outside the timed loop. Each iteration only opens
  // them and walks every row.
  auto& staffing = b.payroll->prepare(kFloorStaffing);
  auto& accounts = b.payroll->prepare(kFloorAccounts);
  auto& grid = b.payroll->prepare(kFloorGrid);
  std::size_t fetched = 0;
  for (auto _ : state) {
    fetched = 0;
    db::Transaction tx(*b.payroll);
    for (auto c = staffing.setAll({{"KPD", kTop}}).open(tx); c.next();) ++fetched;
    for (auto c = accounts.setAll({{"KPD", kTop}, {"FD", kDate}}).open(tx); c.next();) ++fetched;
    for (auto c = grid.setAll({{"NN", 1}}).open(tx); c.next();) ++fetched;
    tx.commit();
    benchmark::DoNotOptimize(fetched);
  }
  // 20 × 100 × 6 = 12,000 staffing rows, 10,000 records in force and 12 grid rows: 22,012 in all.
  const std::size_t expected = kDepartments * kPositionsPerDepartment * (kPlaces + 1) + kEmployees + 12;
  if (fetched != expected) state.SkipWithError("rows missing");
  state.counters["rows"] = static_cast<double>(fetched);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(fetched), benchmark::Counter::kIsIterationInvariantRate);
}

// The whole formed list (10,000 employees and their positions) as a stored document's rows.
const std::vector<qz::indexation::IndexListRow>& documentRows(Bench& b) {
  // A function-local static, so the list is formed once on the first call. BM_ControlPass and
  // BM_Preview then share it for both their arguments.
  static const std::vector<qz::indexation::IndexListRow> rows = [&] {
    db::Transaction tx(*b.payroll);
    const auto books = qz::indexation::FormingBooks::read(*b.payroll, tx, b.header.nn);
    auto list = qz::indexation::formList(*b.payroll, tx, b.header, books);
    tx.commit();
    return list.rows;
  }();
  return rows;
}

// The control pass of the document alone, as the apply runs it first.
void BM_ControlPass(benchmark::State& state) {
  Bench& b = *current;
  const auto& rows = documentRows(b);
  // An argument of 1 sets the actuality date to December 1, 2026; 0 sets it to June 1.
  const db::Date actual{state.range(0) ? db::Date::fromYmd(2026, 12, 1) : db::Date::fromYmd(2026, 6, 1)};
  for (auto _ : state) {
    // Each iteration works on its own copy of the shared rows, and the copy is timed with it.
    auto list = rows;
    db::Transaction tx(*b.payroll);
    benchmark::DoNotOptimize(qz::indexation::controlPass(*b.payroll, tx, b.header, list, actual));
    // Rolled back so that the database is left as the fill made it for the benchmarks that follow.
    tx.rollback();
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}

// The preview of the same document: the control pass, the groups, the surcharges (closed months
// when the argument is 1: the actuality date half a year after the indexation date).
void BM_Preview(benchmark::State& state) {
  Bench& b = *current;
  const auto& rows = documentRows(b);
  const db::Date actual{state.range(0) ? db::Date::fromYmd(2026, 12, 1) : db::Date::fromYmd(2026, 6, 1)};
  int applied = 0;
  std::size_t surcharges = 0;
  for (auto _ : state) {
    db::Transaction tx(*b.payroll);
    const auto preview =
        qz::indexation::previewDocument(*b.payroll, tx, b.header, rows, actual, qz::indexation::staffingGroups);
    tx.rollback();
    applied = preview.applied;
    surcharges = preview.surcharges.size();
  }
  if (applied < kEmployees) state.SkipWithError("employees missing from the preview");
  state.counters["rows"] = static_cast<double>(rows.size());
  state.counters["applied"] = applied;
  state.counters["surcharges"] = static_cast<double>(surcharges);
}

// The resident set of the process in kB.
long residentKb() {
  // Linux only. The VmRSS line has the form "VmRSS:   1234 kB". std::stol skips the leading blanks
  // after the six-character prefix and stops at " kB". If the file or the line is absent, 0 is
  // returned.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The employee rows of the list that the apply changes in both places.
std::vector<qz::indexation::IndexListRow> applicableRows(Bench& b) {
  // Forms the list afresh rather than copying documentRows, so the rows can be moved out.
  db::Transaction tx(*b.payroll);
  const auto books = qz::indexation::FormingBooks::read(*b.payroll, tx, b.header.nn);
  auto list = qz::indexation::formList(*b.payroll, tx, b.header, books);
  tx.commit();
  std::vector<qz::indexation::IndexListRow> rows;
  for (auto& r : list.rows)
    if (r.isEmployee() && r.cbkor[0] && r.cbkor[1]) rows.push_back(std::move(r));
  return rows;
}

// Written by BM_Apply and read by BM_WriteFloor, which is registered after it. If BM_Apply has not
// run, BM_WriteFloor falls back to 100,000 writes.
int64_t applyWrites = 0;  // row writes of one apply, for the floor

// Each run applies a new document one day later than the last, so every run supersedes the
// versions and payroll records the run before wrote: the same work each time.
void BM_Apply(benchmark::State& state) {
  Bench& b = *current;
  const auto rows = applicableRows(b);
  // A separate connection to the payroll database, used for saving and applying the documents.
  qz::Connection payroll{db::Attachment::open(b.dbs.params(DatabaseKind::Payroll))};
  // A static counter that keeps counting across repetitions. Run 0 saves document 100 dated June
  // 15, 2026, and run 1 saves document 101 dated June 16.
  static int run = 0;
  qz::indexation::ApplyCounts counts;
  long growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qz::indexation::IndexDocHeader header = b.header;
    header.und = 100 + run;
    header.fd = db::Date{kDate.days + run};
    ++run;
    auto list = rows;
    // Saving the document and taking the resident size before the apply are both untimed.
    qz::indexation::saveDocument(payroll, header, list);
    const long before = residentKb();
    state.ResumeTiming();
    counts = qz::indexation::applyDocument(payroll, header, list, {db::Date::fromYmd(2026, 12, 1), false});
    state.PauseTiming();
    // Keeps the largest growth in resident size over a single apply across the iterations.
    growth = std::max(growth, residentKb() - before);
    state.ResumeTiming();
  }
  if (counts.applied != static_cast<int>(rows.size())) state.SkipWithError("rows not applied");
  applyWrites = counts.total();
  state.counters["rows"] = static_cast<double>(counts.applied);
  state.counters["writes"] = static_cast<double>(counts.total());
  state.counters["writes_per_s"] =
      benchmark::Counter(static_cast<double>(counts.total()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss_growth_mb"] = static_cast<double>(growth) / 1024.0;
}

// The floor: as many single-row inserts as the apply wrote.
void BM_WriteFloor(benchmark::State& state) {
  qzbench::runWriteFloor(state, *current->payroll, applyWrites > 0 ? applyWrites : 100000, kDate);
}

// Benchmarks run in registration order, which is how BM_WriteFloor gets the write count of
// BM_Apply. The heavy benchmarks are fixed to one iteration.
BENCHMARK(BM_FormList)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ControlPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Preview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

// The tree is built once for all the benchmarks.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // Built after benchmark::Initialize and destroyed before benchmark::Shutdown. The database is
    // filled here once, before any benchmark runs.
    Bench b;
    current = &b;
    benchmark::RunSpecifiedBenchmarks();
    current = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
