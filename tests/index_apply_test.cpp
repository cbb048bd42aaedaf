// Applying an indexation document: the three cases of the staffing version in force, the payroll
// records at and after the date, surcharges for closed months, rows left alone, the hand-over and
// the transfer to the personnel database, and an apply that fails or meets another user's row
// leaving both databases as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/connection.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/index_apply.h"
#include "indexation/personnel_transfer.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"
#include "personnel/personnel_store.h"
#include "staffing/position_record.h"
#include "support/dates.h"
#include "support/org_rows.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"

namespace {

using namespace qz::indexation;
using qztest::allRows;
using qztest::exec;
using qztest::firstRow;
using Marks = std::array<uint8_t, 2>;

using qztest::ymd;

constexpr int kDept = 10;
constexpr int kJob = 100;
const db::Date kD = ymd(2026, 6, 15);
const db::Date kActual = ymd(2026, 12, 1);
const db::Date kPlaced = ymd(2025, 1, 1);
const db::Date kLater = ymd(2026, 9, 1);

// Every row of the tables an apply writes, as text, sorted: equal snapshots mean nothing changed.
const char* const kWrittenTables[] = {"OTZHTR",  "OTZKPHT",  "ZPLS",     "ZPLSDT",  "ZPINDOZ",
                                      "OTIZKDR", "OTIZTRSS", "OTIZTRZU", "OTIZTRZI"};
std::map<std::string, std::vector<std::string>> snapshot(db::Attachment& att, const char* const* tables,
                                                         std::size_t count) {
  std::map<std::string, std::vector<std::string>> all;
  for (std::size_t t = 0; t < count; ++t) {
    auto& rows = all[tables[t]];
    for (const auto& r : allRows(att, std::string("select * from ") + tables[t])) {
      std::string line;
      for (const db::Value& v : r) line += (v.isNull() ? std::string("<null>") : v.toText()) + "|";
      rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
  }
  return all;
}

class Apply : public ::testing::Test {
 protected:
  Apply() {
    qztest::addDepartment(att(), 10, 0, "Цех 10");
    exec(att(), "insert into ZPKD (D, N) values (:D, 'Токарь')", {{"D", kJob}});
    header_.und = 1;
    header_.kpd = kDept;
    header_.fd = kD;
    header_.nt = 7;
    header_.nn = 1;
    header_.kat = {1, 1, 1, 1};
    header_.opl = {1, 1};
  }
  db::Attachment& att() { return dbs_.payroll(); }

  void employee(int kp) { qztest::addEmployee(att(), kp, 10, kp + 5000, "Работник " + std::to_string(kp)); }
  // A staffing version of place NKD (PR 1, NS 1, Z 0) held by `kp` (0: vacant).
  void version(int nkd, db::Date fd, int kp, double okl, int arh, const char* comments = nullptr) {
    qztest::addHtr(att(), {.owner = kDept,
                           .pr = 1,
                           .nkd = nkd,
                           .ns = 1,
                           .z = 0,
                           .fd = fd,
                           .kd = kJob,
                           .kat = 2,
                           .stv = 1.0,
                           .okl = okl,
                           .vd = 7,
                           .rz = 5,
                           .kp = kp,
                           .arh = arh,
                           .vid = 1,
                           .kdht = 700 + nkd,
                           .comments = comments ? db::Value(comments) : db::Value(),
                           .opl = 1,
                           .svht = 0,
                           .utch = "участок " + std::to_string(nkd),
                           .prim = "прим " + std::to_string(nkd)});
  }
  void account(const char* table, int kp, db::Date fd, double rate, int dol = kJob, int opl = 1) {
    exec(att(),
         std::string("insert into ") + table +
             " (KP, FD, DOL, KAT, OKL, TAR, OPL, TN, SUM1) values (:KP, :FD, :DOL, 2, :OKL, :TAR, :OPL, :TN, 77)",
         {{"KP", kp},
          {"FD", fd},
          {"DOL", dol},
          {"OKL", opl == 2 ? 0.0 : rate},
          {"TAR", opl == 2 ? rate : 0.0},
          {"OPL", opl},
          {"TN", kp + 5000}});
  }
  // Monthly ZPLS records from `from` to `to` (first days), all at `rate`.
  void months(int kp, db::Date from, db::Date to, double rate) {
    for (db::Date d = from; d <= to;) {
      account("ZPLS", kp, d, rate);
      int y = 0, m = 0, day = 0;
      d.toYmd(y, m, day);
      d = m == 12 ? ymd(y + 1, 1, 1) : ymd(y, m + 1, 1);
    }
  }
  static IndexListRow row(int nkd, int kp, double sokl, double nokl, Marks marks = {1, 1}) {
    IndexListRow r;
    r.owner = kDept;
    r.pr = 1;
    r.nkd = nkd;
    r.ns = 1;
    r.kp = kp;
    r.sokl = sokl;
    r.nokl = nokl;
    r.rz = 6;
    r.kd = kJob;
    r.opl = 1;
    r.tn = kp ? kp + 5000 : 0;
    r.stv = 1;
    r.cbkor = marks;
    r.employeeName = kp ? "Работник " + std::to_string(kp) : "";
    return r;
  }
  void store(const std::vector<IndexListRow>& rows) { saveDocument(conn_, header_, rows); }
  ApplyCounts apply(std::vector<IndexListRow>& rows, bool surcharges = false, db::Date actual = kActual) {
    store(rows);
    return applyDocument(conn_, header_, rows, {actual, surcharges});
  }
  std::vector<db::Value> htr(int nkd, db::Date fd) {
    return firstRow(att(),
                    "select OKL, RZ, VID, ARH, KP, KDHT, UTCH, PRIM, COMMENTS from OTZHTR where OWNER = 10 and PR = 1 "
                    "and NKD = :NKD and NS = 1 and Z = 0 and FD = :FD",
                    {{"NKD", nkd}, {"FD", fd}});
  }
  int64_t count(const std::string& sql, const db::Statement::Params& params = {}) {
    return firstRow(att(), sql, params).at(0).toInt();
  }
  auto snapshotAll() { return snapshot(att(), kWrittenTables, std::size(kWrittenTables)); }

  qztest::TestDatabases dbs_{qztest::Content::Schema};
  qz::Connection conn_{db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll))};
  IndexDocHeader header_;
};

TEST_F(Apply, TheVersionInForceByItsDate) {
  // 1: dated D; 2: earlier; 3: later, an archived one before D; 4: later with a version dated D;
  // 5: a vacancy dated earlier.
  for (int kp : {1001, 1002, 1003, 1004}) {
    employee(kp);
    account("ZPLS", kp, ymd(2026, 1, 1), 1000);
  }
  version(1, kD, 1001, 1000, 0);
  version(2, kPlaced, 1002, 1000, 0);
  version(3, kPlaced, 1003, 900, 11);
  version(3, kLater, 1003, 1000, 0);
  version(4, kD, 1004, 1000, 12, "своя версия");
  version(4, kLater, 1004, 1000, 0);
  version(5, kPlaced, 0, 2000, 0);
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100, {1, 0}), row(2, 1002, 1000, 1100, {1, 0}),
                                    row(3, 1003, 1000, 1100, {1, 0}), row(4, 1004, 1000, 1100, {1, 0}),
                                    row(5, 0, 2000, 2200, {1, 0})};
  const ApplyCounts counts = apply(rows);
  EXPECT_EQ(counts.applied, 5);
  EXPECT_EQ(header_.flzotz, 1);

  // OKL, RZ, VID, ARH of the versions.
  const auto state = [&](int nkd, db::Date fd) {
    const auto r = htr(nkd, fd);
    if (r.empty()) return std::make_tuple(-1.0, -1, -1, -1);
    return std::make_tuple(r[0].toDouble(), static_cast<int>(r[1].toInt()), static_cast<int>(r[2].toInt()),
                           static_cast<int>(r[3].toInt()));
  };
  EXPECT_EQ(state(1, kD), std::make_tuple(1100.0, 6, 5, 0));
  EXPECT_EQ(count("select count(*) from OTZHTR where NKD = 1"), 1);

  EXPECT_EQ(state(2, kPlaced), std::make_tuple(1000.0, 5, 1, 11));
  EXPECT_EQ(state(2, kD), std::make_tuple(1100.0, 6, 5, 0));
  // The new version keeps its staffing unit and texts, and its holder.
  const auto copied = htr(2, kD);
  EXPECT_EQ(copied[4].toInt(), 1002);
  EXPECT_EQ(copied[5].toInt(), 702);
  EXPECT_EQ(copied[6].toText(), "участок 2");
  EXPECT_EQ(copied[7].toText(), "прим 2");

  EXPECT_EQ(state(3, kD), std::make_tuple(1100.0, 6, 5, 12));
  EXPECT_EQ(state(3, kLater), std::make_tuple(1100.0, 6, 1, 0));
  EXPECT_EQ(state(3, kPlaced), std::make_tuple(900.0, 5, 1, 11));

  // A real version dated D keeps everything but the rate, grade and kind.
  EXPECT_EQ(state(4, kD), std::make_tuple(1100.0, 6, 5, 12));
  EXPECT_EQ(htr(4, kD)[8].toText(), "своя версия");
  EXPECT_EQ(state(4, kLater), std::make_tuple(1100.0, 6, 1, 0));

  EXPECT_EQ(state(5, kPlaced), std::make_tuple(2000.0, 5, 1, 11));
  EXPECT_EQ(state(5, kD), std::make_tuple(2200.0, 6, 5, 0));

  // Each employee is linked to the version at D; the vacancy to nobody.
  for (int nkd = 1; nkd <= 4; ++nkd)
    EXPECT_EQ(count("select count(*) from OTZKPHT where KP = :KP and FD = :FD and OWNER = 10 and NKD = :NKD",
                    {{"KP", 1000 + nkd}, {"FD", kD}, {"NKD", nkd}}),
              1)
        << nkd;
  EXPECT_EQ(count("select count(*) from OTZKPHT"), 4);
  // Staffing only: no payroll record, no hand-over.
  EXPECT_EQ(count("select count(*) from ZPLS where FD = :FD", {{"FD", kD}}), 0);
  EXPECT_EQ(count("select count(*) from OTIZKDR"), 0);
}

TEST_F(Apply, PayrollRecordsFromTheDateToTheActualityMonth) {
  employee(1001);
  version(1, kPlaced, 1001, 1000, 0);
  months(1001, ymd(2026, 1, 1), ymd(2026, 12, 1), 1000);
  account("ZPLSDT", 1001, kPlaced, 1000);
  // A tariff employee: the rate goes to TAR.
  employee(1002);
  version(2, kPlaced, 1002, 95.5, 0);
  account("ZPLS", 1002, ymd(2026, 1, 1), 95.5, kJob, 2);
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100), row(2, 1002, 95.5, 101.25)};
  rows[1].opl = 2;
  const ApplyCounts counts = apply(rows);
  EXPECT_EQ(counts.applied, 2);

  // ZPLS: the copy at D and every month after it; the months before keep the old rate.
  for (const auto& r : allRows(att(), "select FD, OKL, SUM1, DOL from ZPLS where KP = 1001 order by FD")) {
    const db::Date fd = r[0].toDate();
    EXPECT_DOUBLE_EQ(r[1].toDouble(), fd >= kD ? 1100 : 1000) << r[0].toText();
    EXPECT_EQ(r[2].toDouble(), 77) << r[0].toText();  // the other columns copied
    EXPECT_EQ(r[3].toInt(), kJob);
  }
  EXPECT_EQ(count("select count(*) from ZPLS where KP = 1001"), 13);
  // ZPLSDT: the dated detail from the detail in force.
  EXPECT_DOUBLE_EQ(
      firstRow(att(), "select OKL from ZPLSDT where KP = 1001 and FD = :FD", {{"FD", kD}}).at(0).toDouble(), 1100);
  EXPECT_DOUBLE_EQ(
      firstRow(att(), "select OKL from ZPLSDT where KP = 1001 and FD = :FD", {{"FD", kPlaced}}).at(0).toDouble(), 1000);

  const auto tariff = firstRow(att(), "select OKL, TAR from ZPLS where KP = 1002 and FD = :FD", {{"FD", kD}});
  ASSERT_FALSE(tariff.empty());
  EXPECT_EQ(tariff[0].toDouble(), 0);
  EXPECT_DOUBLE_EQ(tariff[1].toDouble(), 101.25);
  // Without its own detail the account's record starts it.
  EXPECT_DOUBLE_EQ(
      firstRow(att(), "select TAR from ZPLSDT where KP = 1002 and FD = :FD", {{"FD", kD}}).at(0).toDouble(), 101.25);

  // Both are handed over for the personnel database, at D.
  EXPECT_EQ(count("select count(*) from OTIZKDR where UND = 1 and FD = :FD", {{"FD", kD}}), 2);
}

TEST_F(Apply, AnAccountChangedAfterTheDateStopsTheRow) {
  employee(1001);
  version(1, kPlaced, 1001, 1000, 0);
  months(1001, ymd(2026, 1, 1), ymd(2026, 8, 1), 1000);
  account("ZPLS", 1001, kLater, 1000, kJob + 1);  // a transfer in September
  employee(1002);
  version(2, kPlaced, 1002, 1000, 0);
  months(1002, ymd(2026, 1, 1), ymd(2026, 8, 1), 1000);
  account("ZPLS", 1002, kLater, 1300);  // a raise in September
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100), row(2, 1002, 1000, 1100)};

  {
    std::vector<IndexListRow> checked = rows;
    db::Transaction tx(att());
    EXPECT_EQ(controlPass(att(), tx, header_, checked, kActual), 2);
    for (const IndexListRow& r : checked) {
      EXPECT_EQ(r.kerr, stPayrollChangedAfter) << r.kp;
      EXPECT_EQ(r.cbkor, (Marks{0, 0})) << r.kp;
    }
    EXPECT_NE(std::string(stateText(stPayrollChangedAfter)), "Не определено");
  }

  // Marked anyway (the list was stored before the change): the apply skips them.
  const auto before = snapshot(att(), kWrittenTables, 4);
  const ApplyCounts counts = apply(rows);
  EXPECT_EQ(counts.applied, 0);
  EXPECT_EQ(counts.stopped, 2);
  EXPECT_EQ(snapshot(att(), kWrittenTables, 4), before);
  for (const auto& r : allRows(att(), "select KERR, CBKOR from OTIZTRSS where UND = 1"))
    EXPECT_EQ(std::make_tuple(r[0].toInt(), r[1].toText()), std::make_tuple(int64_t{stPayrollChangedAfter}, "00"));
}

TEST_F(Apply, RowsWithoutMarksOrInErrorAreLeftAlone) {
  employee(1001);
  version(1, kPlaced, 1001, 1000, 0);
  account("ZPLS", 1001, ymd(2026, 1, 1), 1000);
  employee(1002);
  version(2, kPlaced, 1002, 1000, 0);
  account("ZPLS", 1002, ymd(2026, 1, 1), 1000);
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100, {0, 0}), row(2, 1002, 1000, 0, {1, 1})};
  rows[0].kerr = stPayrollMismatch;
  const auto before = snapshot(att(), kWrittenTables, 4);
  const ApplyCounts counts = apply(rows);
  EXPECT_EQ(counts.applied, 0);
  EXPECT_EQ(snapshot(att(), kWrittenTables, 4), before);
  EXPECT_EQ(count("select count(*) from OTIZKDR"), 0);
  // Their states are stored with the processed document.
  EXPECT_EQ(rows[1].kerr, stNoNewRate);
  EXPECT_EQ(count("select KERR from OTIZTRSS where UND = 1 and KP = 1002"), stNoNewRate);
  EXPECT_EQ(count("select FLZOTZ from OTIZTRZU where UND = 1"), 1);
}

struct SurchargeCase {
  const char* what;
  db::Date date;    // indexation date
  db::Date actual;  // actuality date
  double sokl, nokl;
  bool formed;
};

TEST_F(Apply, SurchargesForClosedMonths) {
  const SurchargeCase cases[] = {
      {"closed months", kD, kActual, 1000, 1100, true},
      {"December, actuality in February", ymd(2026, 12, 1), ymd(2027, 2, 1), 1000, 1100, true},
      {"earlier in the actuality month", ymd(2026, 12, 1), ymd(2026, 12, 20), 1000, 1100, false},
      {"equal rates", kD, kActual, 1000, 1000, false},
      {"no old rate", kD, kActual, 0, 1100, false},
      {"lower new rate", kD, kActual, 1100, 1000, false},
  };
  int kp = 1000;
  std::vector<IndexListRow> rows;
  // One employee per case, each case applied as its own document.
  for (const auto& c : cases) {
    ++kp;
    employee(kp);
    version(kp - 1000, kPlaced, kp, c.sokl, 0);
    months(kp, ymd(2026, 1, 1), ymd(2027, 2, 1), c.sokl);
    header_.und = kp;
    header_.fd = c.date;
    header_.flzotz = 0;
    std::vector<IndexListRow> one = {row(kp - 1000, kp, c.sokl, c.nokl)};
    apply(one, true, c.actual);
    const auto formed = firstRow(att(), "select FD, FD1, KOF from ZPINDOZ where KP = :KP", {{"KP", kp}});
    EXPECT_EQ(!formed.empty(), c.formed) << c.what;
    EXPECT_EQ(one[0].dopzp, c.formed ? 1 : 0) << c.what;
    if (!formed.empty()) {
      EXPECT_EQ(formed[0].toDate(), c.actual) << c.what;
      EXPECT_EQ(formed[1].toDate(), c.date) << c.what;
      EXPECT_DOUBLE_EQ(formed[2].toDouble(), 1 - c.sokl / c.nokl) << c.what;
      EXPECT_EQ(count("select DOPZP from OTIZTRSS where UND = :U and KP = :KP", {{"U", kp}, {"KP", kp}}), 1);
    }
  }
  // Without the clerk's yes none is formed.
  ++kp;
  employee(kp);
  version(kp - 1000, kPlaced, kp, 1000, 0);
  months(kp, ymd(2026, 1, 1), ymd(2026, 12, 1), 1000);
  header_.und = kp;
  header_.fd = kD;
  header_.flzotz = 0;
  std::vector<IndexListRow> one = {row(kp - 1000, kp, 1000, 1100)};
  apply(one, false);
  EXPECT_EQ(count("select count(*) from ZPINDOZ where KP = :KP", {{"KP", kp}}), 0);
}

TEST_F(Apply, ASecondSurchargeInTheMonthStopsTheWholeApply) {
  employee(1001);
  version(1, kPlaced, 1001, 1000, 0);
  months(1001, ymd(2026, 1, 1), ymd(2026, 12, 1), 1000);
  employee(1002);
  version(2, kPlaced, 1002, 1000, 0);
  months(1002, ymd(2026, 1, 1), ymd(2026, 12, 1), 1000);
  std::vector<IndexListRow> first = {row(1, 1001, 1000, 1100, {0, 1})};
  apply(first, true);

  header_ = {};
  header_.und = 2;
  header_.kpd = kDept;
  header_.fd = ymd(2026, 7, 1);
  header_.nt = 8;
  std::vector<IndexListRow> second = {row(2, 1002, 1000, 1100), row(1, 1001, 1100, 1200, {0, 1})};
  store(second);
  const auto before = snapshotAll();
  try {
    applyDocument(conn_, header_, second, {kActual, true});
    FAIL() << "applied";
  } catch (const qz::Failure& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Работник 1001"), std::string::npos) << m;
    EXPECT_NE(m.find("документом № 7 от 15.06.2026"), std::string::npos) << m;
  }
  EXPECT_EQ(snapshotAll(), before);
  EXPECT_EQ(header_.flzotz, 0);
}

// An employee on two places: the rows of one account are applied one after the other, as if row by
// row: the later row's rate is the one his records keep, and a second surcharge in the month is
// refused as one from another document would be.
TEST_F(Apply, AnEmployeeOnTwoPlacesIsAppliedRowAfterRow) {
  employee(1001);
  version(1, kPlaced, 1001, 1000, 0);
  version(2, kPlaced, 1001, 500, 0);
  months(1001, ymd(2026, 1, 1), ymd(2026, 12, 1), 1000);
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100), row(2, 1001, 500, 600)};
  {
    const ApplyCounts counts = apply(rows);
    EXPECT_EQ(counts.applied, 2);
    // Each row: its record at D (copied, then changed) and the six months after it.
    EXPECT_EQ(counts.accounts, 14);
    EXPECT_EQ(count("select count(*) from ZPLS where KP = 1001 and FD >= :FD and OKL = 600", {{"FD", kD}}), 7);
    EXPECT_DOUBLE_EQ(htr(1, kD).at(0).toDouble(), 1100);
    EXPECT_DOUBLE_EQ(htr(2, kD).at(0).toDouble(), 600);
    EXPECT_EQ(count("select count(*) from OTIZKDR where UND = 1"), 2);
  }
  header_.und = 2;
  header_.fd = ymd(2026, 7, 1);
  header_.flzotz = 0;
  header_.stamp.reset();
  std::vector<IndexListRow> again = {row(1, 1001, 1100, 1200), row(2, 1001, 600, 700)};
  store(again);
  const auto before = snapshotAll();
  try {
    applyDocument(conn_, header_, again, {kActual, true});
    FAIL() << "applied";
  } catch (const qz::Failure& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Работник 1001"), std::string::npos) << m;
    EXPECT_NE(m.find("другим документом"), std::string::npos) << m;
  }
  EXPECT_EQ(snapshotAll(), before);
}

// A list longer than a round of the apply: every row is applied, in every round.
TEST_F(Apply, AListLongerThanARoundIsAppliedWhole) {
  constexpr int kPlaces = 5003;
  {
    db::Transaction tx(att());
    for (int nkd = 1; nkd <= kPlaces; ++nkd)
      qztest::insertHtr(tx, {.owner = kDept,
                             .pr = 1,
                             .nkd = nkd,
                             .ns = 1,
                             .fd = kPlaced,
                             .kd = kJob,
                             .stv = 1,
                             .okl = 1000,
                             .rz = 5,
                             .kp = 0,
                             .arh = 0,
                             .opl = 1});
    tx.commit();
  }
  std::vector<IndexListRow> rows;
  for (int nkd = 1; nkd <= kPlaces; ++nkd) rows.push_back(row(nkd, 0, 1000, 1000 + nkd, {1, 0}));
  const ApplyCounts counts = apply(rows);
  EXPECT_EQ(counts.applied, kPlaces);
  EXPECT_EQ(counts.staffing, 2 * kPlaces);
  EXPECT_EQ(count("select count(*) from OTZHTR where FD = :FD and OKL = 1000 + NKD and ARH = 0", {{"FD", kD}}),
            kPlaces);
  EXPECT_EQ(count("select count(*) from OTZHTR where FD = :FD and ARH = 11", {{"FD", kPlaced}}), kPlaces);
  EXPECT_EQ(count("select count(*) from OTIZTRSS where UND = 1 and KERR = 0 and CBKOR = '10'"), kPlaces);
}

TEST_F(Apply, AFailureMidwayLeavesEverythingAsItWas) {
  for (int kp : {1001, 1002, 1003}) {
    employee(kp);
    version(kp - 1000, kPlaced, kp, 1000, 0);
    months(kp, ymd(2026, 1, 1), ymd(2026, 12, 1), 1000);
  }
  // The last row's control changes it (no new rate) before the failure: the failed apply gives it back as it was.
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100), row(2, 1002, 1000, 1100), row(3, 1003, 1000, 1100),
                                    row(4, 1004, 1000, 0)};
  store(rows);
  exec(att(), "create exception E_TEST 'injected'");
  exec(att(), "create table T_FAIL (X smallint)");
  exec(att(), "insert into T_FAIL (X) values (1)");
  exec(att(),
       "create trigger T_TEST for ZPLSDT before insert as begin "
       "if (new.KP = 1002 and exists(select 1 from T_FAIL)) then exception E_TEST; end");
  const auto before = snapshotAll();
  const auto listBefore = rows;
  try {
    applyDocument(conn_, header_, rows, {kActual, true});
    FAIL() << "applied";
  } catch (const qz::Failure& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Ошибка сохранения данных в ZPLS.", 0), 0u) << e.what();
  }
  EXPECT_EQ(snapshotAll(), before);
  EXPECT_EQ(header_.flzotz, 0);
  ASSERT_EQ(rows.size(), listBefore.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].dopzp, listBefore[i].dopzp);
    EXPECT_EQ(rows[i].kerr, listBefore[i].kerr);
    EXPECT_EQ(rows[i].cbkor, listBefore[i].cbkor);
  }

  // Once the cause is gone the same document applies.
  exec(att(), "delete from T_FAIL");
  EXPECT_EQ(applyDocument(conn_, header_, rows, {kActual, true}).applied, 3);
}

TEST_F(Apply, AnotherUsersRowStopsTheApplyWithoutWaiting) {
  for (int kp : {1001, 1002}) {
    employee(kp);
    version(kp - 1000, kPlaced, kp, 1000, 0);
    account("ZPLS", kp, ymd(2026, 1, 1), 1000);
  }
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100), row(2, 1002, 1000, 1100)};
  store(rows);
  const auto before = snapshotAll();
  auto other = db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll));
  {
    db::Transaction holding(*other);
    other->prepare("update OTZHTR set COMMENTS = 'занято' where NKD = 2").execute(holding);
    try {
      applyDocument(conn_, header_, rows, {kActual, false});
      FAIL() << "applied";
    } catch (const qz::Failure& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Ошибка сохранения KDRHTR.", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("OTZHTR"), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshotAll(), before);
    holding.rollback();
  }
  EXPECT_EQ(applyDocument(conn_, header_, rows, {kActual, false}).applied, 2);
  // A processed document cannot be applied again.
  EXPECT_THROW(applyDocument(conn_, header_, rows, {kActual, false}), qz::Failure);
}

TEST_F(Apply, HandOverAndTransferToPersonnel) {
  // 1001 and 1002 change; 1003 has no assignment, 1004 an assignment without a staffing unit,
  // 1005 is unknown to personnel, 1006 already has the new rate; 1007 changes only its staffing
  // version and is not handed over.
  for (int kp = 1001; kp <= 1007; ++kp) {
    employee(kp);
    version(kp - 1000, kPlaced, kp, 1000, 0);
    account("ZPLS", kp, ymd(2026, 1, 1), 1000);
  }
  db::Attachment& kdr = dbs_.personnel();
  const auto person = [&](int kp, int unsd, db::Value kdht, double okl) {
    const int idkbu = qz::personnel::personnelId(static_cast<uint16_t>(kp));
    exec(kdr, "insert into KDRKPN (KP, IDKBU, UNSD, TN) values (:KP, :ID, :U, :TN)",
         {{"KP", 9000 + kp}, {"ID", idkbu}, {"U", unsd}, {"TN", kp + 5000}});
    if (unsd == 0) return;
    exec(kdr, "insert into KDRT2DVG (UNSD, KP, KDHT, OKL) values (:U, :KP, :H, :OKL)",
         {{"U", unsd}, {"KP", 9000 + kp}, {"H", kdht}, {"OKL", okl}});
    if (!kdht.isNull() && kdht.toInt() != 0)
      exec(kdr, "insert into KDRHTR (KDHT, OKL, RZ) values (:H, :OKL, 5)", {{"H", kdht}, {"OKL", okl}});
  };
  person(1001, 1, 501, 1000);
  person(1002, 2, 502, 1000);
  person(1003, 0, db::Value(), 0);
  person(1004, 4, 0, 1000);
  person(1006, 6, 506, 1100);
  person(1007, 7, 507, 1000);
  // The person whose personnel code is an employee's payroll code unswapped is someone else.
  exec(kdr, "insert into KDRKPN (KP, IDKBU, UNSD, TN) values (1, 1001, 99, 1)");
  exec(kdr, "insert into KDRT2DVG (UNSD, KP, KDHT, OKL) values (99, 1, 599, 500)");
  exec(kdr, "insert into KDRHTR (KDHT, OKL, RZ) values (599, 500, 1)");
  // An assignment of nobody.
  exec(kdr, "insert into KDRT2DVG (UNSD, KP, KDHT, OKL) values (0, 0, 0, 10)");

  std::vector<IndexListRow> rows;
  for (int kp = 1001; kp <= 1006; ++kp) rows.push_back(row(kp - 1000, kp, 1000, 1100));
  rows.push_back(row(7, 1007, 1000, 1100, {1, 0}));

  qz::Connection personnel{db::Attachment::open(dbs_.params(schema::DatabaseKind::Personnel))};
  EXPECT_THROW(transferToPersonnel(conn_.attachment(), personnel, header_.und), qz::Failure);  // not processed

  apply(rows);
  EXPECT_EQ(count("select count(*) from OTIZKDR where UND = 1"), 6);

  std::vector<int32_t> shown;
  const TransferReport report =
      transferToPersonnel(conn_.attachment(), personnel, header_.und, [&](int32_t tn) { shown.push_back(tn); });
  EXPECT_EQ(report.changed, 2);
  EXPECT_EQ(report.unchanged, 1);
  ASSERT_EQ(report.missed.size(), 3u);
  EXPECT_NE(report.missed[0].find("тн. 6003"), std::string::npos) << report.missed[0];
  EXPECT_EQ(shown.size(), 6u);

  const auto okl = [&](const char* sql, int key) { return firstRow(kdr, sql, {{"K", key}}).at(0).toDouble(); };
  EXPECT_DOUBLE_EQ(okl("select OKL from KDRHTR where KDHT = :K", 501), 1100);
  EXPECT_EQ(firstRow(kdr, "select RZ from KDRHTR where KDHT = 501").at(0).toInt(), 6);
  EXPECT_DOUBLE_EQ(okl("select OKL from KDRT2DVG where UNSD = :K", 1), 1100);
  EXPECT_DOUBLE_EQ(okl("select OKL from KDRT2DVG where UNSD = :K", 2), 1100);
  EXPECT_DOUBLE_EQ(okl("select OKL from KDRT2DVG where UNSD = :K", 7), 1000);
  EXPECT_DOUBLE_EQ(okl("select OKL from KDRHTR where KDHT = :K", 599), 500);
  EXPECT_DOUBLE_EQ(okl("select OKL from KDRT2DVG where UNSD = :K", 99), 500);
  EXPECT_DOUBLE_EQ(okl("select OKL from KDRT2DVG where UNSD = :K", 0), 10);
  EXPECT_DOUBLE_EQ(okl("select OKL from KDRT2DVG where UNSD = :K", 4), 1000);

  // Run again: nothing left to change.
  const TransferReport again = transferToPersonnel(conn_.attachment(), personnel, header_.und);
  EXPECT_EQ(again.changed, 0);
  EXPECT_EQ(again.unchanged, 3);
}

// A retry of an apply that did commit (its answer lost with the connection) says what happened
// without blaming anybody; a deleted document still names the other user.
TEST_F(Apply, ARetryOfAnAppliedOrDeletedDocumentIsRefusedWithItsReason) {
  employee(1001);
  version(1, kPlaced, 1001, 1000, 0);
  account("ZPLS", 1001, ymd(2026, 1, 1), 1000);
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100)};
  store(rows);
  const IndexDocHeader unanswered = header_;
  applyDocument(conn_, header_, rows, {kActual, false});

  const struct {
    const char* what;
    const char* sql;
    const char* message;
  } cases[] = {
      {"applied", nullptr,
       "Документ уже обработан (ранее, в этом или другом сеансе). Повторная обработка не выполняется, изменения не "
       "записаны."},
      {"deleted", "delete from OTIZTRZU", "Документ не найден: его удалил другой пользователь."},
  };
  for (const auto& c : cases) {
    if (c.sql) exec(att(), c.sql);
    const auto before = snapshotAll();
    IndexDocHeader retry = unanswered;
    std::vector<IndexListRow> again = {row(1, 1001, 1000, 1100)};
    try {
      applyDocument(conn_, retry, again, {kActual, false});
      ADD_FAILURE() << c.what << ": applied";
    } catch (const qz::Failure& e) { EXPECT_EQ(std::string(e.what()), c.message) << c.what; }
    EXPECT_EQ(snapshotAll(), before) << c.what;
  }
}

// The clerk's list was read before another user saved the document: neither his save nor his apply
// writes over it. His own saves follow one another, and a new document has nothing to compare.
TEST_F(Apply, ASaveOrApplyOverAnotherUsersLaterSaveIsRefused) {
  for (int kp : {1001, 1002}) {
    employee(kp);
    version(kp - 1000, kPlaced, kp, 1000, 0);
    account("ZPLS", kp, ymd(2026, 1, 1), 1000);
  }
  store({row(1, 1001, 1000, 1100), row(2, 1002, 1000, 1100)});
  // The clerk's screen reads the document.
  const auto read = [&] {
    db::Transaction tx(att());
    IndexDocHeader h = readHeader(att(), tx, header_.und).value();
    std::vector<IndexListRow> rows = readDocumentRows(att(), tx, h.und);
    h.stamp = shownStamp(att(), tx, h, rows);
    tx.commit();
    return std::make_pair(h, rows);
  };
  auto [clerk, clerkRows] = read();
  // His own save, then another of his.
  clerkRows[0].nokl = 1150;
  saveDocument(conn_, clerk, clerkRows);
  clerkRows[0].nokl = 1160;
  saveDocument(conn_, clerk, clerkRows);

  // Another user changes a rate and removes a row.
  qz::Connection other{db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll))};
  auto [theirs, theirRows] = read();
  theirRows[0].nokl = 1200;
  theirRows.pop_back();
  saveDocument(other, theirs, theirRows);
  const auto stored = snapshotAll();

  const char* const kChanged =
      "Документ изменил другой пользователь после того, как он был открыт. Изменения не записаны: откройте документ "
      "заново.";
  const std::function<void()> actions[] = {
      [&] { saveDocument(conn_, clerk, clerkRows); },
      [&] {
        applyDocument(conn_, clerk, clerkRows, {kActual, false});
      },
  };
  for (const auto& act : actions) {
    try {
      act();
      ADD_FAILURE() << "written";
    } catch (const qz::Failure& e) { EXPECT_EQ(std::string(e.what()), kChanged); }
    EXPECT_EQ(snapshotAll(), stored);
    EXPECT_EQ(clerk.flzotz, 0);
  }

  // Read again, the clerk's list applies.
  auto [fresh, freshRows] = read();
  EXPECT_EQ(applyDocument(conn_, fresh, freshRows, {kActual, false}).applied, 1);
  // A new document (no UND yet) is saved whatever stamp it carries.
  IndexDocHeader copy = fresh;
  copy.und = 0;
  copy.flzotz = 0;
  saveDocument(conn_, copy, freshRows);
  EXPECT_NE(copy.und, fresh.und);
}

// Dates the columns cannot hold and codes that do not exist are refused by the store and by the
// apply, whoever calls them, naming the value; nothing is written.
TEST_F(Apply, DatesAndCodesTheDatabaseCannotHoldAreRefused) {
  employee(1001);
  version(1, kPlaced, 1001, 1000, 0);
  account("ZPLS", 1001, ymd(2026, 1, 1), 1000);
  store({row(1, 1001, 1000, 1100)});
  const IndexDocHeader good = header_;
  const struct Case {
    const char* what;
    std::function<void(IndexDocHeader&, IndexListRow&)> spoil;
    const char* message;
  } cases[] = {
      {"no date", [](IndexDocHeader& h, IndexListRow&) { h.fd.reset(); },
       "Не задана дата индексации. Изменения не записаны."},
      {"the empty mark", [](IndexDocHeader& h, IndexListRow&) { h.fd = ymd(1900, 1, 1); },
       "Не задана дата индексации. Изменения не записаны."},
      {"before the mark", [](IndexDocHeader& h, IndexListRow&) { h.fd = ymd(1899, 12, 31); },
       "Дата индексации 31.12.1899 вне допустимых дат 02.01.1900–31.12.2037. Изменения не записаны."},
      {"past 2037", [](IndexDocHeader& h, IndexListRow&) { h.fd = ymd(2100, 1, 1); },
       "Дата индексации 01.01.2100 вне допустимых дат 02.01.1900–31.12.2037. Изменения не записаны."},
      {"dismissal boundary past 2037", [](IndexDocHeader& h, IndexListRow&) { h.fdu = ymd(2038, 1, 1); },
       "Дата «Изменять уволенным после» 01.01.2038 вне допустимых дат 02.01.1900–31.12.2037. Изменения не "
       "записаны."},
      {"unknown department", [](IndexDocHeader& h, IndexListRow&) { h.kpd = 77; },
       "Подразделение документа с кодом 77 не найдено. Изменения не записаны."},
      {"unknown row department", [](IndexDocHeader&, IndexListRow& r) { r.owner = 78; },
       "Подразделение с кодом 78 (строка списка «"},
      {"unknown job", [](IndexDocHeader&, IndexListRow& r) { r.kd = 555; }, "Должность с кодом 555 (строка списка «"},
  };
  const auto before = snapshotAll();
  for (const Case& c : cases) {
    for (const bool applying : {false, true}) {
      IndexDocHeader h = good;
      std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100)};
      c.spoil(h, rows[0]);
      try {
        if (applying)
          applyDocument(conn_, h, rows, {kActual, false});
        else
          saveDocument(conn_, h, rows);
        ADD_FAILURE() << c.what << (applying ? ": applied" : ": saved");
      } catch (const qz::Failure& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
      }
      EXPECT_EQ(snapshotAll(), before) << c.what;
    }
  }
  // A blank dismissal boundary, none or the empty mark, is allowed.
  for (const std::optional<db::Date>& fdu : {std::optional<db::Date>(), std::optional(ymd(1900, 1, 1))}) {
    IndexDocHeader h = good;
    h.fdu = fdu;
    std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100)};
    EXPECT_NO_THROW(saveDocument(conn_, h, rows));
  }
}

// Only the apply's write of the document rows says "в OTIZTRSS"; the plain save keeps its text.
TEST_F(Apply, TheRowsWriteFailsUnderItsOwnTextInTheSaveAndInTheApply) {
  employee(1001);
  version(1, kPlaced, 1001, 1000, 0);
  account("ZPLS", 1001, ymd(2026, 1, 1), 1000);
  // Made before the first save: a statement prepared earlier would not see it.
  exec(att(), "create exception E_TEST 'injected'");
  exec(att(), "create table T_FAIL (X smallint)");
  exec(att(),
       "create trigger T_TEST for OTIZTRSS before insert as begin if (exists(select 1 from T_FAIL)) then exception "
       "E_TEST; end");
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 1100)};
  store(rows);
  exec(att(), "insert into T_FAIL (X) values (1)");
  const auto before = snapshotAll();
  const struct {
    bool applying;
    const char* heading;
  } cases[] = {{false, "Ошибка сохранения данных OTIZTRSS.\n"}, {true, "Ошибка сохранения данных в OTIZTRSS.\n"}};
  for (const auto& c : cases) {
    IndexDocHeader h = header_;
    std::vector<IndexListRow> list = rows;
    try {
      if (c.applying)
        applyDocument(conn_, h, list, {kActual, false});
      else
        saveDocument(conn_, h, list);
      ADD_FAILURE() << "written";
    } catch (const qz::Failure& e) { EXPECT_EQ(std::string(e.what()).rfind(c.heading, 0), 0u) << e.what(); }
    EXPECT_EQ(snapshotAll(), before);
  }
}

// The grid's rate below the old one is written only once the clerk has confirmed it in the row
// dialog; a row that reached the apply unconfirmed is stopped with its own state.
TEST_F(Apply, APayCutIsWrittenOnlyWhenConfirmed) {
  for (int kp : {1001, 1002}) {
    employee(kp);
    version(kp - 1000, kPlaced, kp, 1000, 0);
    account("ZPLS", kp, ymd(2026, 1, 1), 1000);
  }
  std::vector<IndexListRow> rows = {row(1, 1001, 1000, 900), row(2, 1002, 1000, 900)};
  rows[1].kerr = markedCorrected(stRateCut);
  const ApplyCounts counts = apply(rows);
  EXPECT_EQ(counts.applied, 1);
  EXPECT_EQ(counts.stopped, 1);

  EXPECT_EQ(std::tie(rows[0].kerr, rows[0].cbkor), std::make_tuple(int32_t{stRateCut}, Marks{0, 0}));
  EXPECT_EQ(count("select count(*) from OTZHTR where NKD = 1"), 1);
  EXPECT_EQ(count("select count(*) from ZPLS where KP = 1001"), 1);
  EXPECT_EQ(count("select count(*) from OTIZKDR where KP = 1001"), 0);
  EXPECT_EQ(count("select KERR from OTIZTRSS where UND = 1 and KP = 1001"), stRateCut);

  EXPECT_DOUBLE_EQ(htr(2, kD).at(0).toDouble(), 900);
  EXPECT_DOUBLE_EQ(firstRow(att(), "select OKL from ZPLS where KP = 1002 and FD = :FD", {{"FD", kD}}).at(0).toDouble(),
                   900);
  EXPECT_EQ(count("select count(*) from OTIZKDR where KP = 1002 and NOKL = 900"), 1);
}

// A place is indexed on its version at the date: one held then by someone other than the row's
// holder, or one that did not exist yet, is left alone even when the clerk marked the row.
TEST_F(Apply, APlaceHeldByAnotherOrWithoutAVersionAtTheDateIsLeftAlone) {
  // 1: vacated after the date by 1096; 2: created after the date; 3: 1003 hired after the date onto
  // the place of 1097 and marked by hand; 4: a vacancy at the date, indexed.
  version(1, kPlaced, 1096, 1000, 1);
  version(1, ymd(2026, 7, 27), 0, 1000, 0);
  version(2, kLater, 0, 1000, 0);
  employee(1003);
  account("ZPLS", 1003, kLater, 1000);
  version(3, kPlaced, 1097, 1000, 1);
  version(3, kLater, 1003, 1000, 0);
  version(4, kPlaced, 0, 1000, 0);
  std::vector<IndexListRow> rows = {row(1, 0, 1000, 1100, {1, 0}), row(2, 0, 1000, 1100, {1, 0}),
                                    row(3, 1003, 1000, 1100, {1, 1}), row(4, 0, 1000, 1100, {1, 0})};
  rows[2].kerr = markedCorrected(stHiredLater);
  const auto before = allRows(att(), "select * from OTZHTR where NKD < 4 order by NKD, FD");
  const ApplyCounts counts = apply(rows);
  EXPECT_EQ(counts.applied, 1);
  EXPECT_EQ(counts.stopped, 3);

  EXPECT_EQ(allRows(att(), "select * from OTZHTR where NKD < 4 order by NKD, FD"), before);
  EXPECT_EQ(count("select count(*) from OTZKPHT"), 0);
  EXPECT_EQ(count("select count(*) from ZPLS where KP = 1003"), 1);
  EXPECT_EQ(count("select count(*) from OTIZKDR"), 0);
  const std::pair<int, int32_t> states[] = {{1, stPlaceHeldByOther}, {2, stNoVersionAtDate}, {3, stPlaceHeldByOther}};
  for (const auto& [nkd, kerr] : states) {
    EXPECT_EQ(rows[static_cast<std::size_t>(nkd - 1)].kerr, kerr) << nkd;
    EXPECT_EQ(rows[static_cast<std::size_t>(nkd - 1)].cbkor, (Marks{0, 0})) << nkd;
    EXPECT_EQ(count("select KERR from OTIZTRSS where UND = 1 and NKD = :NKD", {{"NKD", nkd}}), kerr) << nkd;
  }
  EXPECT_DOUBLE_EQ(htr(4, kD).at(0).toDouble(), 1100);
}

}  // namespace
