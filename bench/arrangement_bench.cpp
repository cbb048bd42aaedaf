// The arrangement list against the floor of one as-of-date select of the same lines.
//
// Department: a schema database of 400,000 KDHTRO rows in 200 departments, one of which has 2,000
// lines (400 positions of a header and four holders, three versions a line); the list of that
// department at a date against the line states of the department fetched fully.
// Enterprise: the largest demo (40,000 employees; ARR_BENCH_EMPLOYEES sets another count), the
// list of every department against the line states of the whole table; the staffing between two
// dates half a year apart against the two lists it is made of.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_store.h"
#include "arrangement/staffing_diff.h"
#include "db/database.h"
#include "largest_demo.h"
#include "support/arrangement_rows.h"
#include "support/org_rows.h"
#include "support/test_databases.h"

namespace {

using qz::arrangement::ListParams;
using qz::arrangement::readArrangement;
using schema::DatabaseKind;

constexpr int kBigDept = 200;  // a shop: no department below it
constexpr int kDepartments = 200;
constexpr int kBigPositions = 400;
constexpr int kPositions = 133;  // in every other department
constexpr int kHolders = 4;
constexpr int kPositionCodes = 300;
const db::Date kViewDate = db::Date::fromYmd(2024, 6, 1);

// The as-of-date select any list needs: the state row of every line, on the (OWNER, KD, NKD, DTO)
// head of the key, nothing computed.
constexpr const char* kFloorState =
    "r.DTO <= :PDTO and r.KTD > 0 and r.KTD < 100 and (r.DTOK is null or r.DTOK >= :PDTO) "
    "and not exists (select 1 from KDHTRO l where l.OWNER = r.OWNER and l.KD = r.KD and l.NKD = r.NKD "
    "and l.KP = r.KP and l.DTO >= r.DTO and l.DTO <= :PDTO and l.KTD > 0 and l.KTD < 100 "
    "and (l.DTO > r.DTO or l.KTD > r.KTD or (l.KTD = r.KTD and l.UNSD > r.UNSD)))";
const std::string kFloorDepartment = std::string("select r.* from KDHTRO r where r.OWNER = :POWNER and ") + kFloorState;
const std::string kFloorEnterprise = std::string("select r.* from KDHTRO r where ") + kFloorState;

struct DepartmentBench {
  qztest::TestDatabases dbs{qztest::Content::Schema};
  std::unique_ptr<db::Attachment> att;
  int rows = 0;
  int bigLines = 0;

  DepartmentBench() {
    fill(dbs.payroll());
    dbs.detachAll();
    att = db::Attachment::open(dbs.params(DatabaseKind::Payroll));
  }

  void fill(db::Attachment& a) {
    db::Transaction tx(a);
    auto& nkp = a.prepare("insert into OTZNKP (KP, OWNER) values (:KP, :O)");
    auto& kd = a.prepare("insert into ZPKD (D, N) values (:D, :N)");
    auto& nad = a.prepare(
        "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA) "
        "values (:O, :PR, :NKD, 0, :Z, :FD, :KOD, 1, :PRC, :S)");
    for (int d = 1; d <= kPositionCodes; ++d)
      kd.setAll({{"D", d}, {"N", "Должность " + std::to_string(d)}}).execute(tx);

    const db::Date v1 = db::Date::fromYmd(2020, 1, 1), v2 = db::Date::fromYmd(2022, 1, 1),
                   v3 = db::Date::fromYmd(2023, 1, 1);
    int unsd = 0, person = 100000;
    // Three versions of a line, each closed by the next one.
    const auto line = [&](int owner, int code, int nkd, int kp, double stv) {
      const int first = unsd + 1;
      const db::Date dates[] = {v1, v2, v3};
      const int ktds[] = {kp > 0 ? 21 : 11, kp > 0 ? 26 : 11, kp > 0 ? 26 : 11};
      for (int k = 0; k < 3; ++k) {
        const bool last = k == 2;
        qztest::insertKdhtro(tx, {.owner = owner,
                                  .kd = code,
                                  .nkd = nkd,
                                  .kp = kp,
                                  .dto = dates[k],
                                  .ktd = ktds[k],
                                  .unsd = first + k,
                                  .nn = nkd % 50,
                                  .ktht = 1,
                                  .okl = 20000.0 + 1000 * k,
                                  .stv = stv,
                                  .kat = 1,
                                  .opl = 1,
                                  .ktpd = 1,
                                  .ktdk = last ? db::Value() : db::Value(ktds[k + 1]),
                                  .unsdk = last ? db::Value() : db::Value(first + k + 1),
                                  .dtok = last ? db::Value() : db::Value(dates[k + 1])});
        ++rows;
      }
      unsd += 3;
      if (kp > 0 && kp % 4 == 0) {
        for (int kod = 1; kod <= 2; ++kod)
          nad.setAll({{"O", unsd},
                      {"PR", kp},
                      {"NKD", nkd},
                      {"Z", code},
                      {"FD", v3},
                      {"KOD", kod},
                      {"PRC", kod},
                      {"S", 10.0 * kod}})
              .execute(tx);
      }
    };
    for (int dept = 1; dept <= kDepartments; ++dept) {
      // A tree of three levels: 1 the plant, 2..11 divisions, the rest shops under them.
      const int owner = dept == 1 ? 0 : dept <= 11 ? 1 : 2 + dept % 10;
      const std::string name = "Подразделение " + std::to_string(dept);
      qztest::insertOrgNode(tx, {.kp = dept, .owner = owner, .sname = name, .fname = name});
      nkp.setAll({{"KP", dept}, {"O", owner}}).execute(tx);
      const int positions = dept == kBigDept ? kBigPositions : kPositions;
      for (int p = 1; p <= positions; ++p) {
        const int code = 1 + (p * 7 + dept) % kPositionCodes;
        line(dept, code, p, 0, kHolders + 1);  // a free rate left: every header is listed
        for (int h = 0; h < kHolders; ++h) {
          const int kp = ++person;
          const std::string holder = "Сотрудник " + std::to_string(kp);
          qztest::insertOrgNode(tx, {.kp = kp, .owner = dept, .tn = kp, .sname = holder, .fname = holder});
          line(dept, code, p, kp, 1);
        }
      }
    }
    bigLines = 1 + kBigPositions * (1 + kHolders);
    tx.commit();
  }
};

DepartmentBench* department = nullptr;
qzbench::LargestDemo* enterprise = nullptr;

std::size_t list(db::Attachment& att, const ListParams& params) {
  db::Transaction tx(att);
  const auto lines = readArrangement(att, tx, params);
  tx.commit();
  return lines.size();
}

std::size_t floor(db::Attachment& att, const std::string& sql, const db::Statement::Params& params) {
  db::Transaction tx(att);
  std::size_t fetched = 0;
  auto c = att.prepare(sql).setAll(params).open(tx);
  while (c.next()) ++fetched;
  tx.commit();
  return fetched;
}

void BM_ListDepartment(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(lines = list(*department->att, {.date = kViewDate, .department = kBigDept}));
  if (lines != static_cast<std::size_t>(department->bigLines)) state.SkipWithError("the list misses lines");
  state.counters["lines"] = static_cast<double>(lines);
}

// What the screen reads to show the department: the list and the details of one screenful of lines.
void BM_FillDepartment(benchmark::State& state) {
  constexpr std::size_t kScreenful = 40;
  std::size_t lines = 0;
  for (auto _ : state) {
    db::Attachment& att = *department->att;
    db::Transaction tx(att);
    auto list = readArrangement(att, tx, {.date = kViewDate, .department = kBigDept});
    for (std::size_t i = 0; i < list.size() && i < kScreenful; ++i) readLineDetails(att, tx, list[i], kViewDate);
    tx.commit();
    benchmark::DoNotOptimize(lines = list.size());
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_FloorDepartment(benchmark::State& state) {
  std::size_t rows = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        rows = floor(*department->att, kFloorDepartment, {{"POWNER", kBigDept}, {"PDTO", kViewDate}}));
  if (rows + 1 != static_cast<std::size_t>(department->bigLines)) state.SkipWithError("the floor misses lines");
  state.counters["lines"] = static_cast<double>(rows);
}

void BM_ListEnterprise(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = list(*enterprise->att, {.date = enterprise->date}));
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_FloorEnterprise(benchmark::State& state) {
  std::size_t rows = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(rows = floor(*enterprise->att, kFloorEnterprise, {{"PDTO", enterprise->date}}));
  state.counters["lines"] = static_cast<double>(rows);
}

// The two lists the staffing between two dates reads: every line the screen can show at each date.
ListParams diffList(db::Date date) {
  return {.date = date, .headers = true, .outsideStaff = true};
}
db::Date halfYearBefore(db::Date date) {
  int y = 0, m = 0, d = 0;
  date.toYmd(y, m, d);
  return m > 6 ? db::Date::fromYmd(y, m - 6, d) : db::Date::fromYmd(y - 1, m + 6, d);
}

void BM_TwoListsEnterprise(benchmark::State& state) {
  const db::Date from = halfYearBefore(enterprise->date), to = enterprise->date;
  std::size_t lines = 0;
  for (auto _ : state) {
    db::Attachment& att = *enterprise->att;
    db::Transaction tx(att);
    lines = readArrangement(att, tx, diffList(from)).size() + readArrangement(att, tx, diffList(to)).size();
    tx.commit();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_DiffEnterprise(benchmark::State& state) {
  const db::Date from = halfYearBefore(enterprise->date), to = enterprise->date;
  std::size_t changed = 0;
  for (auto _ : state) {
    db::Attachment& att = *enterprise->att;
    db::Transaction tx(att);
    changed = qz::arrangement::staffingDiff(att, tx, 0, from, to).lines.size();
    tx.commit();
    benchmark::DoNotOptimize(changed);
  }
  state.counters["changed"] = static_cast<double>(changed);
}

BENCHMARK(BM_ListDepartment)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FillDepartment)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FloorDepartment)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListEnterprise)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FloorEnterprise)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TwoListsEnterprise)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DiffEnterprise)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

// Both databases are built once for all runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    DepartmentBench d;
    qzbench::LargestDemo e("ARR_BENCH_EMPLOYEES");
    department = &d;
    enterprise = &e;
    benchmark::RunSpecifiedBenchmarks();
    department = nullptr;
    enterprise = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
