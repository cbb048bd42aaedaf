// Filling the staffing list of a large department (250 positions, about 2,100 rows of OTZHTR, 1,250
// employees checked against the personnel database) against the floor of the two selects any fill needs:
// the department's rows and the personnel rows of its employees, both fetched fully.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "db/database.h"
#include "fam/fam.h"
#include "fam/work_file.h"
#include "personnel/personnel_store.h"
#include "staffing/position_record.h"
#include "staffing/staffing_list.h"
#include "support/org_rows.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"

namespace {

using qz::personnel::personnelId;
using schema::DatabaseKind;

// Node key of the one department, used as the owner of every OTZHTR row and as the parent of every
// employee node.
constexpr int kDept = 1;
constexpr int kPositions = 250;
constexpr int kPlacesHeld = 5;  // employees per position
// Employee node keys and tab numbers are counted from just above this value, so they never meet
// kDept.
constexpr int kFirstEmployee = 1000;

// Builds the department once in the schema-only test databases, then opens attachments of its own
// for the benchmarks to share. It also holds the work file that StaffingList::fill is given.
struct Bench {
  qztest::TestDatabases dbs{qztest::Content::Schema};
  std::unique_ptr<db::Attachment> payroll;
  std::unique_ptr<db::Attachment> personnel;
  // A plain handle, so nothing frees it implicitly; the destructor must destroy it by hand after
  // the work file is gone.
  std::int32_t env = fam::createEnvironment();
  std::unique_ptr<fam::WorkFile> file;
  // Counts every OTZHTR row that add inserts; BM_Floor expects the department select to return
  // exactly this many.
  int rows = 0;

  Bench() {
    fillPayroll(dbs.payroll());
    fillPersonnel(dbs.personnel());
    // The fills write through dbs' own attachments, which are detached before the bench opens its
    // own to both databases.
    dbs.detachAll();
    payroll = db::Attachment::open(dbs.params(DatabaseKind::Payroll));
    personnel = db::Attachment::open(dbs.params(DatabaseKind::Personnel));
    file = std::make_unique<fam::WorkFile>(env, fam::kRhtrx);
  }
  ~Bench() {
    // The work file is created on env, so it is released before the environment is destroyed.
    file.reset();
    fam::destroyEnvironment(env);
  }

  // Distinct for ns 1..5, e.g. (1, 1) gives 1001, (2, 3) gives 1008 and (250, 5) gives 2250.
  static int employee(int nkd, int ns) { return kFirstEmployee + (nkd - 1) * kPlacesHeld + ns; }

  void fillPayroll(db::Attachment& att) {
    db::Transaction tx(att);
    qztest::insertOrgNode(tx, {.kp = kDept, .owner = 0, .sname = "Механический цех"});
    auto& kd = att.prepare("insert into ZPKD (D, N) values (:D, :N)");
    // Rows use kd = 1 + nkd % 50 and kat = 1 + nkd % 5, so every code they carry is among these 50
    // titles and 5 categories.
    for (int d = 1; d <= 50; ++d) kd.setAll({{"D", d}, {"N", "Должность " + std::to_string(d)}}).execute(tx);
    auto& kat = att.prepare("insert into ZPKAT (K, N) values (:K, :N)");
    for (int k = 1; k <= 5; ++k) kat.setAll({{"K", k}, {"N", "Категория " + std::to_string(k)}}).execute(tx);

    // Inserts one OTZHTR row of the department with the given place, date, rate, employee and
    // archive flag; the title, category and salary follow from nkd.
    const auto add = [&](int nkd, int ns, db::Date fd, double stv, int kp, int arh) {
      qztest::insertHtr(tx, {.owner = kDept,
                             .pr = 1,
                             .nkd = nkd,
                             .ns = ns,
                             .z = 0,
                             .fd = fd,
                             .kd = 1 + nkd % 50,
                             .kat = 1 + nkd % 5,
                             .stv = stv,
                             .okl = 20000.0 + nkd,
                             .kp = kp,
                             .arh = arh,
                             .nn = 0,
                             .opl = 1,
                             .svht = 0});
      ++rows;
    };
    const db::Date created = db::Date::fromYmd(2020, 1, 1), raised = db::Date::fromYmd(2022, 1, 1),
                   current = db::Date::fromYmd(2024, 1, 1);
    // Per position: an older ns-0 row for odd n (125), a current ns-0 row whose rate is 1 only
    // when n % 4 == 0 (250), five held places (1,250 current rows plus 417 raised rows), and a
    // vacant place for every third n (83), which is 2,125 rows in all.
    for (int n = 1; n <= kPositions; ++n) {
      if (n % 2 == 1) add(n, 0, created, 1, 0, 1);
      add(n, 0, current, n % 4 == 0 ? 1 : 0, 0, 0);
      for (int ns = 1; ns <= kPlacesHeld; ++ns) {
        const int kp = employee(n, ns);
        qztest::insertOrgNode(tx, {.kp = kp, .owner = kDept, .tn = kp, .sname = "Сотрудник " + std::to_string(kp)});
        // (n + ns) % 3 == 0 holds for one of the five places when n is a multiple of 3 and for two
        // otherwise, which gives 83 + 2 * 167 = 417 rows.
        if ((n + ns) % 3 == 0) add(n, ns, raised, 1, kp, 1);  // superseded by the raise
        add(n, ns, current, 1, kp, 0);
      }
      // The vacant place takes ns 6, just past the held ones, and has no employee (kp 0).
      if (n % 3 == 0) add(n, kPlacesHeld + 1, current, 1, 0, 0);  // a vacant place
    }
    tx.commit();
  }

  // Gives each employee, numbered 1..1,250 in fill order, one KDRKPN row and one KDRT2OB row. UNSD
  // is 0 for every 97th person (12 of them) and PSTS is 1 for every 89th (14 of them).
  static void fillPersonnel(db::Attachment& att) {
    db::Transaction tx(att);
    auto& kpn = att.prepare("insert into KDRKPN (KP, IDKBU, UNSD) values (:KP, :ID, :UNSD)");
    auto& ob = att.prepare("insert into KDRT2OB (KP, PSTS) values (:KP, :S)");
    int person = 0;
    for (int n = 1; n <= kPositions; ++n) {
      for (int ns = 1; ns <= kPlacesHeld; ++ns) {
        ++person;
        // The largest key, 2250, fits in 16 bits.
        const auto kp = static_cast<uint16_t>(employee(n, ns));
        kpn.setAll({{"KP", person}, {"ID", personnelId(kp)}, {"UNSD", person % 97 == 0 ? 0 : person}}).execute(tx);
        ob.setAll({{"KP", person}, {"S", person % 89 == 0 ? 1 : 0}}).execute(tx);
      }
    }
    tx.commit();
  }
};

// Made in main after the application object: the screen's parts must not outlive it.
Bench* current = nullptr;

void BM_FillList(benchmark::State& state) {
  Bench& b = *current;
  qz::staffing::StaffingList list;
  const qz::staffing::ListSettings settings{.owner = kDept, .kind = 1};
  // The same list is filled on every iteration; the checks below see the last fill.
  for (auto _ : state) list.fill(*b.payroll, b.personnel.get(), settings, *b.file);
  // Expects 62 + 1,250 + 83 = 1,395, which is the number of current rows with rate 1: the ns-0
  // rows of every fourth position, every held place and every vacant place.
  if (list.count() != kPositions / 4 + kPositions * kPlacesHeld + kPositions / 3)
    state.SkipWithError("the list does not hold the department's current rows");
  state.counters["rows"] = static_cast<double>(list.rows().size());
  state.counters["listed"] = list.count();
}

void BM_Floor(benchmark::State& state) {
  Bench& b = *current;
  // Both statements are prepared once, outside the timed loop.
  auto& rows = b.payroll->prepare("select k.* from OTZHTR k where k.owner=:POWNER");
  auto& people =
      b.personnel->prepare("select k.KP, k.IDKBU, k.UNSD, o.PSTS from KDRKPN k left join KDRT2OB o on o.KP = k.KP");
  std::size_t fetched = 0;
  for (auto _ : state) {
    // Reset on each iteration so that the check after the loop sees the total of a single pass.
    fetched = 0;
    {
      db::Transaction tx(*b.payroll);
      auto c = rows.setAll({{"POWNER", kDept}}).open(tx);
      while (c.next()) ++fetched;
      tx.commit();
    }
    {
      db::Transaction tx(*b.personnel);
      auto c = people.open(tx);
      while (c.next()) ++fetched;
      tx.commit();
    }
    benchmark::DoNotOptimize(fetched);
  }
  // Expects the 2,125 department rows plus 1,250 personnel rows; the left join returns one row per
  // person because each person has exactly one KDRT2OB row.
  if (fetched != static_cast<std::size_t>(b.rows + kPositions * kPlacesHeld)) state.SkipWithError("rows missing");
}

BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// The department is built once for all runs.
int main(int argc, char** argv) {
  // Initialize must parse and strip benchmark flags before the unrecognized arguments are checked.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    Bench b;
    // Set only while b lives and reset before it is destroyed, so no benchmark reaches a destroyed
    // Bench.
    current = &b;
    benchmark::RunSpecifiedBenchmarks();
    current = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
