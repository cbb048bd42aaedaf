// Applying an indexation on the staffing arrangement to 10,000 employees (20 departments of 500
// positions, each held by one employee with an allowance and half a year of payroll records) against
// the floor of as many single-row writes, prepared once, in one transaction. Forming the list is
// measured too.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "arrangement/arrangement_indexation.h"
#include "data/connection.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "support/arrangement_rows.h"
#include "support/org_rows.h"
#include "support/test_databases.h"
#include "write_floor.h"

namespace {

using schema::DatabaseKind;

constexpr int kTop = 1;
constexpr int kDepartments = 20;
constexpr int kPositionsPerDepartment = 500;
constexpr int kMonths = 6;
// Employee keys start here so that they lie above the department keys: the top is 1 and the
// departments are 2 to 21, so employees take 1001 to 11000.
constexpr int kFirstEmployee = 1001;
constexpr int kEmployees = kDepartments * kPositionsPerDepartment;
const db::Date kDate = db::Date::fromYmd(2026, 6, 15);
const db::Date kActual = db::Date::fromYmd(2026, 6, 1);

// Builds the enterprise in the test databases, then opens an attachment of its own on the payroll
// database through which the benchmarks form and apply. The header is a new document for the top
// department, and the benchmarks copy it.
struct Bench {
  qztest::TestDatabases dbs{qztest::Content::Schema};
  std::unique_ptr<db::Attachment> payroll;
  qz::indexation::IndexDocHeader header = qz::indexation::IndexDocHeader::newDocument(kDate, kTop);

  Bench() {
    fill(dbs.payroll());
    // The fill goes through the harness's attachment. Once that is detached, everything after it
    // reads through the attachment opened next on the same parameters.
    dbs.detachAll();
    payroll = db::Attachment::open(dbs.params(DatabaseKind::Payroll));
    header.nn = 1;
    header.nt = 1;
  }

  static void fill(db::Attachment& att) {
    db::Transaction tx(att);
    qztest::insertOrgNode(tx, {.kp = kTop, .owner = 0, .sname = "Завод"});
    for (int d = 1; d <= kDepartments; ++d)
      qztest::insertOrgNode(tx, {.kp = kTop + d, .owner = kTop, .sname = "Цех " + std::to_string(d)});
    auto& kd = att.prepare("insert into ZPKD (D, N) values (:D, :N)");
    // Fifty posts, which covers every job that the loop below derives as 1 + p % 50.
    for (int d = 1; d <= 50; ++d) kd.setAll({{"D", d}, {"N", "Должность " + std::to_string(d)}}).execute(tx);
    att.prepare("insert into OTZVD (K, N) values (101, 'Основной')").execute(tx);
    att.prepare("insert into OTZVDI (K1, K2) values (101, 255)").execute(tx);
    std::string cols = "NN, OPL, VD, PRI, NM", vals = ":NN, :OPL, :VD, :PRI, :NM";
    db::Statement::Params grid = {{"NN", 1}, {"OPL", 1}, {"VD", 101}, {"PRI", 2}, {"NM", "Сетка"}};
    // The grid's columns run OKL01 to OKL09 and then OKL10 to OKL20, one for each rz from 1 to 20.
    // Their amounts run from 22,500 at g = 1 to 51,000 at g = 20.
    for (int g = 1; g <= 20; ++g) {
      const std::string c = (g < 10 ? "OKL0" : "OKL") + std::to_string(g);
      cols += ", " + c;
      vals += ", :" + c;
      grid.push_back({c, 21000.0 + g * 1500});
    }
    att.prepare("insert into OTZITRS (" + cols + ") values (" + vals + ")").setAll(grid).execute(tx);

    // A line of the arrangement: one rate, category 2, the main kind of activity.
    const auto line = [&tx](int owner, int job, int nkd, int kp, db::Date dto, int ktd, int unsd, double okl, int rz) {
      qztest::insertKdhtro(tx, {.owner = owner,
                                .kd = job,
                                .nkd = nkd,
                                .kp = kp,
                                .dto = dto,
                                .ktd = ktd,
                                .unsd = unsd,
                                .nn = 1,
                                .ktht = 1,
                                .okl = okl,
                                .stv = 1,
                                .kat = 2,
                                .rz = rz,
                                .opl = 1,
                                .ktpd = 1,
                                .vd = 101});
    };
    auto& allowance = att.prepare(
        "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
        "values (:OWNER, :PR, :NKD, 0, :Z, :FD, 5, 1, 1, 10, 0)");
    auto& zpls = att.prepare(
        "insert into ZPLS (KP, FD, DOL, KAT, OKL, TAR, OPL, TN) values (:KP, :FD, :DOL, 2, :OKL, 0, 1, :TN)");
    const db::Date created = db::Date::fromYmd(2024, 1, 1), hired = db::Date::fromYmd(2024, 2, 1);
    int kp = kFirstEmployee, unsd = 1;
    for (int d = 1; d <= kDepartments; ++d) {
      const int owner = kTop + d;
      for (int p = 1; p <= kPositionsPerDepartment; ++p, ++kp) {
        // For example, p = 1 gives job 2, nkd 1, rz 2, and p = 500 gives job 1, nkd 11, rz 1.
        const int job = 1 + p % 50, nkd = 1 + p / 50, rz = 1 + p % 20;
        const double okl = 20000.0 + p * 10;
        line(owner, job, nkd, 0, created, 11, unsd++, okl, rz);
        allowance.setAll({{"OWNER", unsd}, {"PR", kp}, {"NKD", nkd}, {"Z", job}, {"FD", hired}}).execute(tx);
        line(owner, job, nkd, kp, hired, 21, unsd++, okl, rz);
        qztest::insertOrgNode(tx, {.kp = kp, .owner = owner, .tn = kp, .sname = "Сотрудник " + std::to_string(kp)});
        // Six monthly payroll records, January to June 2026, all before the document date of 15
        // June.
        for (int m = 1; m <= kMonths; ++m)
          zpls.setAll({{"KP", kp}, {"FD", db::Date::fromYmd(2026, m, 1)}, {"DOL", job}, {"OKL", okl}, {"TN", kp}})
              .execute(tx);
      }
    }
    // Starts the generator above the 20,000 unsd values used by the fill, so the numbers drawn
    // later do not collide with them.
    att.executeImmediate(tx, "set generator UNSD_GEN to 100000");
    tx.commit();
  }
};

// Points to the Bench built in main while the benchmarks run, and is null outside that span.
Bench* current = nullptr;

// Reads the forming books of the document's nn and forms the list in one transaction, which is
// committed before the list is returned.
qz::indexation::FormedList formed(Bench& b, const qz::indexation::IndexDocHeader& header) {
  db::Transaction tx(*b.payroll);
  const auto books = qz::indexation::FormingBooks::read(*b.payroll, tx, header.nn);
  auto list = qz::arrangement::formOnArrangement(*b.payroll, tx, header, books);
  tx.commit();
  return list;
}

void BM_FormOnArrangement(benchmark::State& state) {
  Bench& b = *current;
  std::size_t rows = 0;
  for (auto _ : state) rows = formed(b, b.header).rows.size();
  if (rows < static_cast<std::size_t>(kEmployees)) state.SkipWithError("employees missing from the list");
  state.counters["rows"] = static_cast<double>(rows);
}

int64_t applyWrites = 0;  // row writes of one apply, for the floor

// Each run applies a new document one day later than the last, so every run supersedes the
// versions the run before wrote: the same work each time.
void BM_ApplyOnArrangement(benchmark::State& state) {
  Bench& b = *current;
  qz::Connection payroll{db::Attachment::open(b.dbs.params(DatabaseKind::Payroll))};
  // Static, so it counts across repetitions. Three repetitions give und 100, 101 and 102, with
  // dates of 15, 16 and 17 June.
  static int run = 0;
  qz::indexation::ApplyCounts counts;
  std::size_t marked = 0;  // the employee rows with both marks, all of which the apply changes
  for (auto _ : state) {
    // Forming, filtering and saving are left out of the timing; only the apply is measured.
    state.PauseTiming();
    qz::indexation::IndexDocHeader header = b.header;
    header.und = 100 + run;
    header.fd = db::Date{kDate.days + run};
    ++run;
    std::vector<qz::indexation::IndexListRow> rows;
    for (auto& r : formed(b, header).rows)
      if (r.isEmployee() && r.cbkor[0] && r.cbkor[1]) rows.push_back(std::move(r));
    qz::indexation::saveDocument(payroll, header, rows);
    marked = rows.size();
    state.ResumeTiming();
    counts = qz::arrangement::applyOnArrangement(payroll, header, rows, kActual);
  }
  if (counts.applied != static_cast<int>(marked)) state.SkipWithError("rows not applied");
  applyWrites = counts.total();
  state.counters["rows"] = static_cast<double>(counts.applied);
  state.counters["writes"] = static_cast<double>(counts.total());
  // An iteration-invariant rate multiplies the count by the iterations and divides by the elapsed
  // time, which yields writes per second.
  state.counters["writes_per_s"] =
      benchmark::Counter(static_cast<double>(counts.total()), benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: as many single-row inserts as the apply wrote.
void BM_WriteFloor(benchmark::State& state) {
  // applyWrites holds the count from the last apply repetition, because this benchmark is
  // registered after that one. If the apply was filtered out, the count is 0 and the floor falls
  // back to 100,000 writes.
  qzbench::runWriteFloor(state, *current->payroll, applyWrites > 0 ? applyWrites : 100000, kDate);
}

BENCHMARK(BM_FormOnArrangement)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
// One iteration per repetition, because each apply needs a fresh document and its own saved list.
BENCHMARK(BM_ApplyOnArrangement)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

// The enterprise is built once for all the benchmarks.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // The enterprise lives only inside this block, so it is destroyed and current is cleared
    // before Shutdown.
    Bench b;
    current = &b;
    benchmark::RunSpecifiedBenchmarks();
    current = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
