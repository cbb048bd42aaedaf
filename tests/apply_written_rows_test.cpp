// What both variants of the indexation apply write, row by row: each case applies one saved document
// on fresh databases and compares the change of every payroll table (the rows removed and added
// between the saved document and the applied one), the generators drawn, the apply's counts and the
// returned rows' states with the rows recorded in expected/apply_written_rows/. A rewrite of the
// apply must write the same rows.
//
// QZ_RECORD_EXPECTED=1 writes the files from this run instead of comparing.
//
// Nothing is masked: no column of the payroll tables takes the machine's time or user (the order
// journal's MDOL and MFIO are written empty, every date written is the indexation's or the
// document's), and fresh databases draw the same numbers every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arrangement/arrangement_indexation.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/index_apply.h"
#include "indexation/index_report.h"
#include "indexation/list_forming.h"
#include "indexation/row_states.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/org_rows.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"

namespace {

using namespace qz::indexation;
using qztest::allRows;
using qztest::exec;
using qztest::firstRow;
using qztest::ymd;
using Marks = std::array<uint8_t, 2>;

// ---------------------------------------------------------------------------------------------
// The rows of the payroll database as text, and what an apply changed in them.

std::string cell(const db::Value& v) {
  switch (v.kind()) {
    case db::Value::Kind::Null:
      return "<null>";
    case db::Value::Kind::Double: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
      return buf;
    }
    case db::Value::Kind::Date: {
      int y = 0, m = 0, d = 0;
      v.toDate().toYmd(y, m, d);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      return buf;
    }
    case db::Value::Kind::Timestamp: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "ts:%.17g", v.toDateTime());
      return buf;
    }
    case db::Value::Kind::Text: {
      // '|' parts the columns and a line is a row.
      std::string out;
      for (const char c : v.toText()) {
        if (c == '\\' || c == '|')
          out += std::string("\\") + c;
        else if (c == '\n')
          out += "\\n";
        else
          out += c;
      }
      return "'" + out + "'";
    }
    case db::Value::Kind::Int:
      break;
  }
  return v.toText();
}

// Every user table of the database, each row as "COL=value|COL=value…" in column order, sorted; and
// the generators' values.
struct Snapshot {
  std::map<std::string, std::vector<std::string>> tables;
  std::map<std::string, std::string> generators;
};

Snapshot snapshot(db::Attachment& att) {
  Snapshot s;
  for (const auto& t :
       allRows(att,
               "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
               "and RDB$VIEW_BLR is null")) {
    const std::string table = t[0].toText();
    std::vector<std::string> columns;
    for (const auto& c : allRows(att,
                                 "select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T "
                                 "order by RDB$FIELD_POSITION",
                                 {{"T", table}}))
      columns.push_back(c[0].toText());
    std::string select;
    for (const std::string& c : columns) select += (select.empty() ? "" : ", ") + c;
    auto& rows = s.tables[table];
    for (const auto& r : allRows(att, "select " + select + " from " + table)) {
      std::string line;
      for (std::size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + columns[i] + "=" + cell(r[i]);
      rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
  }
  for (const auto& g : allRows(att,
                               "select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) "
                               "= 0")) {
    const std::string name = g[0].toText();
    s.generators[name] = firstRow(att, "select gen_id(" + name + ", 0) from RDB$DATABASE").at(0).toText();
  }
  return s;
}

// "- row" for each row only before, "+ row" for each only after (an updated row is both), sorted by
// the row so that a row's two states stand together.
std::vector<std::string> changes(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::vector<std::string> removed, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::vector<std::pair<std::string, char>> all;
  for (const auto& r : removed) all.emplace_back(r, '-');
  for (const auto& r : added) all.emplace_back(r, '+');
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second == '-'; });
  std::vector<std::string> lines;
  for (const auto& [row, sign] : all) lines.push_back(std::string(1, sign) + " " + row);
  return lines;
}

// The tables each variant writes: their sections are there even when the case writes none of their
// rows. Any other table with a change gets its section too.
const std::vector<std::string> kStaffingTables = {"OTZHTR",  "OTZKPHT",  "ZPLS",     "ZPLSDT",  "ZPINDOZ",
                                                  "OTIZKDR", "OTIZTRSS", "OTIZTRZU", "OTIZTRZI"};
const std::vector<std::string> kArrangementTables = {"KDHTRO", "KDSDJZ",  "KDSDJS",   "KDT2IIIDVG", "OTZNAD",  "ZPLS",
                                                     "ZPLSDT", "OTIZKDR", "OTIZTRSS", "OTIZTRZU",   "OTIZTRZI"};

// The text recorded for a case: "== name" sections of lines.
std::string written(const std::string& what, const Snapshot& before, const Snapshot& after,
                    const std::vector<std::string>& tables, const ApplyCounts& c,
                    const std::vector<IndexListRow>& rows) {
  std::ostringstream out;
  out << "# " << what << "\n";
  out << "== ApplyCounts\n"
      << "arrangement=" << c.arrangement << "\nstaffing=" << c.staffing << "\nlinks=" << c.links
      << "\nsurcharges=" << c.surcharges << "\naccounts=" << c.accounts << "\ndetails=" << c.details
      << "\nhandOver=" << c.handOver << "\ndocumentRows=" << c.documentRows << "\nversions=" << c.versions
      << "\norderLines=" << c.orderLines << "\norders=" << c.orders << "\nmovements=" << c.movements
      << "\nallowances=" << c.allowances << "\napplied=" << c.applied << "\nstopped=" << c.stopped << "\n";
  out << "== rows\n";
  for (const IndexListRow& r : rows)
    out << "OWNER=" << r.owner << "|PR=" << r.pr << "|NKD=" << r.nkd << "|NS=" << r.ns << "|KP=" << r.kp
        << "|KD=" << r.kd << " KERR=" << r.kerr << " CBKOR=" << int(r.cbkor[0]) << int(r.cbkor[1])
        << " DOPZP=" << r.dopzp << "\n";
  std::vector<std::string> shown = tables;
  for (const auto& [table, rowsAfter] : after.tables) {
    const auto was = before.tables.find(table);
    if (std::find(shown.begin(), shown.end(), table) == shown.end() &&
        (was == before.tables.end() || was->second != rowsAfter))
      shown.push_back(table);
  }
  static const std::vector<std::string> none;
  for (const std::string& table : shown) {
    const auto b = before.tables.find(table), a = after.tables.find(table);
    out << "== " << table << "\n";
    for (const auto& line :
         changes(b == before.tables.end() ? none : b->second, a == after.tables.end() ? none : a->second))
      out << line << "\n";
  }
  out << "== generators\n";
  for (const auto& [name, value] : after.generators) {
    const auto b = before.generators.find(name);
    out << name << " " << (b == before.generators.end() ? "<none>" : b->second) << " -> " << value << "\n";
  }
  return out.str();
}

using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;
Sections sectionsOf(const std::string& text) {
  Sections s;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("== ", 0) == 0)
      s.push_back({line.substr(3), {}});
    else if (!line.empty() && line[0] != '#' && !s.empty())
      s.back().second.push_back(line);
  }
  return s;
}

// The first lines of each section that differ: those only expected and those only in this run.
std::string differences(const std::string& expected, const std::string& actual) {
  std::map<std::string, std::vector<std::string>> e, a;
  std::vector<std::string> order;
  for (auto& [name, lines] : sectionsOf(expected)) {
    order.push_back(name);
    e[name] = std::move(lines);
  }
  for (auto& [name, lines] : sectionsOf(actual)) {
    if (!e.count(name)) order.push_back(name);
    a[name] = std::move(lines);
  }
  constexpr std::size_t kShown = 8;
  std::ostringstream out;
  for (const std::string& name : order) {
    if (e[name] == a[name]) continue;
    std::vector<std::string> se = e[name], sa = a[name], onlyE, onlyA;
    std::sort(se.begin(), se.end());
    std::sort(sa.begin(), sa.end());
    std::set_difference(se.begin(), se.end(), sa.begin(), sa.end(), std::back_inserter(onlyE));
    std::set_difference(sa.begin(), sa.end(), se.begin(), se.end(), std::back_inserter(onlyA));
    out << "== " << name << ": " << onlyE.size() << " lines only expected, " << onlyA.size() << " only actual\n";
    if (onlyE.empty() && onlyA.empty()) out << "  the same lines in another order\n";
    for (std::size_t i = 0; i < std::min(kShown, onlyE.size()); ++i) out << "  expected " << onlyE[i] << "\n";
    for (std::size_t i = 0; i < std::min(kShown, onlyA.size()); ++i) out << "  actual   " << onlyA[i] << "\n";
  }
  return out.str();
}

// Records the case's text with QZ_RECORD_EXPECTED=1, otherwise compares it with the recorded one.
void expectRecorded(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QZ_EXPECTED_DIR) + "/" + name + ".txt";
  const char* record = std::getenv("QZ_RECORD_EXPECTED");
  if (record && std::string(record) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    std::printf("recorded %s\n", path.c_str());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is missing: run with QZ_RECORD_EXPECTED=1 on the code whose rows it keeps";
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() == actual) return;
  const std::string shown = differences(expected.str(), actual);
  ADD_FAILURE() << "the apply wrote other rows than " << path << " keeps:\n"
                << (shown.empty() ? "only the heading line differs\n" : shown);
}

// ---------------------------------------------------------------------------------------------
// 1. The staffing table: a hand-built department.

constexpr int kDept = 10;
constexpr int kJob = 100;

class StaffingFixture {
 public:
  const db::Date kD = ymd(2026, 6, 15);
  const db::Date kActual = ymd(2026, 12, 1);
  const db::Date kPlaced = ymd(2025, 1, 1);
  const db::Date kLater = ymd(2026, 9, 1);

  StaffingFixture() {
    qztest::addDepartment(att(), kDept, 0, "Цех 10");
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

  void employee(int kp) { qztest::addEmployee(att(), kp, kDept, kp + 5000, "Работник " + std::to_string(kp)); }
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
  static IndexListRow row(int nkd, int kp, double sokl, double nokl, Marks marks) {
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

  qztest::TestDatabases dbs_{qztest::Content::Schema};
  qz::Connection conn_{db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll))};
  IndexDocHeader header_;
};

TEST(ApplyWrittenRows, StaffingTableOnAHandBuiltDepartment) {
  StaffingFixture f;
  const db::Date D = f.kD, placed = f.kPlaced, later = f.kLater;
  for (int kp = 1001; kp <= 1016; ++kp) f.employee(kp);

  // 1: version dated D; the account has a record at D among its months, and one after the actuality
  // month; a detail from before; a surcharge due.
  f.version(1, D, 1001, 1000, 0);
  f.months(1001, ymd(2026, 1, 1), ymd(2027, 1, 1), 1000);
  f.account("ZPLS", 1001, D, 1000);
  f.account("ZPLSDT", 1001, placed, 1000);
  // 2: version dated earlier; pay system 2, one record before D, no detail: no month to surcharge.
  f.version(2, placed, 1002, 95.5, 0);
  f.account("ZPLS", 1002, ymd(2026, 1, 1), 95.5, kJob, 2);
  // 3: a later version without one at D (an archived one before it): staffing only.
  f.version(3, placed, 1003, 900, 11);
  f.version(3, later, 1003, 1000, 0);
  // 4: a later version and one at D; months up to August, details before D and later.
  f.version(4, D, 1004, 1000, 12, "своя версия");
  f.version(4, later, 1004, 1000, 0);
  f.months(1004, ymd(2026, 1, 1), ymd(2026, 8, 1), 1000);
  f.account("ZPLSDT", 1004, placed, 1000);
  f.account("ZPLSDT", 1004, later, 1000);
  // 5: a vacancy dated earlier, the staffing mark only.
  f.version(5, placed, 0, 2000, 0);
  // 6: the payroll mark only; its detail dated D.
  f.version(6, placed, 1006, 1000, 0);
  f.months(1006, ymd(2026, 1, 1), ymd(2026, 12, 1), 1000);
  f.account("ZPLSDT", 1006, D, 1000);
  // 7: no new rate (18); 8: a pay cut unconfirmed (23); 9: one confirmed, written.
  for (int nkd : {7, 8, 9}) {
    f.version(nkd, placed, 1000 + nkd, 1000, 0);
    f.account("ZPLS", 1000 + nkd, ymd(2026, 1, 1), 1000);
  }
  // 10: held at D by another (24); 11: no version at D (25).
  f.version(10, placed, 1096, 1000, 1);
  f.version(10, ymd(2026, 7, 27), 0, 1000, 0);
  f.version(11, later, 0, 1000, 0);
  // 12: no account in force (16); 13: a raise after D (22).
  f.version(13, placed, 1013, 1000, 0);
  f.months(1013, ymd(2026, 1, 1), ymd(2026, 8, 1), 1000);
  f.account("ZPLS", 1013, later, 1300);
  // 14: no marks, no error; 15: no marks, in error; 16: marked over a corrected error.
  for (int nkd : {14, 15, 16}) {
    f.version(nkd, placed, 1000 + nkd, 1000, 0);
    f.account("ZPLS", 1000 + nkd, ymd(2026, 1, 1), 1000);
  }

  std::vector<IndexListRow> rows = {
      StaffingFixture::row(1, 1001, 1000, 1100, {1, 1}),  StaffingFixture::row(2, 1002, 95.5, 101.25, {1, 1}),
      StaffingFixture::row(3, 1003, 1000, 1100, {1, 0}),  StaffingFixture::row(4, 1004, 1000, 1100, {1, 1}),
      StaffingFixture::row(5, 0, 2000, 2200, {1, 0}),     StaffingFixture::row(6, 1006, 1000, 1050.5, {0, 1}),
      StaffingFixture::row(7, 1007, 1000, 0, {1, 1}),     StaffingFixture::row(8, 1008, 1000, 900, {1, 1}),
      StaffingFixture::row(9, 1009, 1000, 900, {1, 1}),   StaffingFixture::row(10, 0, 1000, 1100, {1, 0}),
      StaffingFixture::row(11, 0, 1000, 1100, {1, 0}),    StaffingFixture::row(12, 1012, 1000, 1100, {0, 1}),
      StaffingFixture::row(13, 1013, 1000, 1100, {1, 1}), StaffingFixture::row(14, 1014, 1000, 1100, {0, 0}),
      StaffingFixture::row(15, 1015, 1000, 1100, {0, 0}), StaffingFixture::row(16, 1016, 1000, 1100.25, {1, 1}),
  };
  rows[1].opl = 2;
  rows[8].kerr = markedCorrected(stRateCut);
  rows[14].kerr = stPayrollMismatch;
  rows[15].kerr = markedCorrected(stPayrollMismatch);

  saveDocument(f.conn_, f.header_, rows);
  const Snapshot before = snapshot(f.att());
  const ApplyCounts counts = applyDocument(f.conn_, f.header_, rows, {f.kActual, true});
  expectRecorded("1_staffing_fixture",
                 written("staffing table, hand-built department 10, D 2026-06-15, actuality 2026-12-01, surcharges",
                         before, snapshot(f.att()), kStaffingTables, counts, rows));
}

// ---------------------------------------------------------------------------------------------
// 2. The staffing table on the demo enterprise.

// The demo's open document with another department and date: its grid, categories and pay systems.
IndexDocHeader demoHeader(qz::Connection& payroll, int32_t kpd, db::Date date, int32_t nt) {
  IndexDocHeader h =
      qz::readIn(payroll, [&](db::Attachment& att, db::Transaction& tx) { return readHeader(att, tx, 2); }).value();
  h.und = 0;
  h.stamp.reset();
  h.flzotz = 0;
  h.kpd = kpd;
  h.fd = date;
  h.nt = nt;
  return h;
}

constexpr int32_t kEnergyShop = 31;  // "Энергетический цех": 32 employees in three departments
constexpr int32_t kRepairShop = 28;  // "Ремонтно-механический цех": 33 employees in three departments

TEST(ApplyWrittenRows, StaffingTableOnTheDemo) {
  qztest::TestDatabases dbs{qztest::Content::Demo};
  qz::Connection payroll{db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll))};
  const db::Date date = ymd(2026, 9, 1), actual = ymd(2026, 12, 1);
  IndexDocHeader header = demoHeader(payroll, kEnergyShop, date, 90);
  std::vector<IndexListRow> rows = qz::readIn(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    return formList(att, tx, header, FormingBooks::read(att, tx, header.nn)).rows;
  });
  rows = inKeyOrder(std::move(rows), sortStaffing);
  ASSERT_FALSE(rows.empty());
  saveDocument(payroll, header, rows);
  const Snapshot before = snapshot(dbs.payroll());
  const ApplyCounts counts = applyDocument(payroll, header, rows, {actual, true});
  EXPECT_GT(counts.applied, 0);
  expectRecorded("2_staffing_demo",
                 written("staffing table, demo department 31 and below, D 2026-09-01, actuality 2026-12-01, "
                         "surcharges",
                         before, snapshot(dbs.payroll()), kStaffingTables, counts, rows));
}

// ---------------------------------------------------------------------------------------------
// 3. The staffing arrangement: a hand-built department.

constexpr int kTurner = 100;
constexpr int kFitter = 101;

// A department with, at the date 15 Dec 2026:
// - turner 1: two rates, one held by 1001 since 2025 (allowance 5/1): part vacant;
// - fitter 1: one rate, vacant; fitter 2: vacant, taken by 1003 once the list is formed;
// - turner 2: abolished on the date;
// - turner 3: held by 1002, who leaves after the date: occupied;
// - turner 4: held by 1005 from the date itself: occupied, its line changed in place;
// - turner 5: held by 1006, who is moved after the date once the list is formed;
// - 1004 was dismissed before the boundary.
class ArrangementFixture {
 public:
  const db::Date kPlaced = ymd(2025, 2, 1);
  const db::Date kD = ymd(2026, 12, 15);
  const db::Date kActual = ymd(2026, 12, 1);

  ArrangementFixture() {
    {
      db::Transaction tx(att());
      qztest::insertOrgNode(tx, {.kp = kDept, .owner = 0, .sname = "Цех 10"});
      att().prepare("insert into OTZNKP (KP, OWNER) values (:KP, 0)").setAll({{"KP", kDept}}).execute(tx);
      for (int kp : {1001, 1002, 1003, 1004, 1005, 1006})
        qztest::insertOrgNode(tx,
                              {.kp = kp, .owner = kDept, .tn = kp + 5000, .sname = "Работник " + std::to_string(kp)});
      att().prepare("insert into ZPKD (D, N) values (:D, :N)").setAll({{"D", kTurner}, {"N", "Токарь"}}).execute(tx);
      att().prepare("insert into ZPKD (D, N) values (:D, :N)").setAll({{"D", kFitter}, {"N", "Слесарь"}}).execute(tx);
      auto& vd = att().prepare("insert into OTZVD (K, N) values (:K, :N)");
      auto& vdi = att().prepare("insert into OTZVDI (K1, K2) values (:K1, :K2)");
      vd.setAll({{"K", 101}, {"N", "Основной"}}).execute(tx);
      vd.setAll({{"K", 7}, {"N", "Токарные"}}).execute(tx);
      vdi.setAll({{"K1", 101}, {"K2", 255}}).execute(tx);
      vdi.setAll({{"K1", 101}, {"K2", 7}}).execute(tx);
      std::string cols = "NN, OPL, VD, PRI, NM", vals = ":NN, :OPL, :VD, :PRI, :NM";
      db::Statement::Params grid = {{"NN", 1}, {"OPL", 1}, {"VD", 101}, {"PRI", 2}, {"NM", "Сетка 1"}};
      for (int g = 1; g <= 20; ++g) {
        const std::string c = (g < 10 ? "OKL0" : "OKL") + std::to_string(g);
        cols += ", " + c;
        vals += ", :" + c;
        grid.push_back({c, 40000.0 + g * 1000});
      }
      att().prepare("insert into OTZITRS (" + cols + ") values (" + vals + ")").setAll(grid).execute(tx);
      tx.commit();
    }

    header(kTurner, 1, 2.0, 11);
    occupation(kTurner, 1, 1001, kPlaced, 21, 11);
    exec(att(),
         "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
         "values (11, 1001, 1, 0, :KD, :FD, 5, 1, 1, 10, 0)",
         {{"KD", kTurner}, {"FD", kPlaced}});
    header(kFitter, 1, 1.0, 12);
    header(kFitter, 2, 1.0, 20);
    header(kTurner, 2, 1.0, 13);
    abolish(kTurner, 2, 13, kD, 14);
    header(kTurner, 3, 1.0, 15);
    occupation(kTurner, 3, 1002, kPlaced, 21, 16);
    leave(kTurner, 3, 1002, kPlaced, 21, 16, ymd(2027, 1, 10), 17);
    header(kTurner, 4, 1.0, 18);
    occupation(kTurner, 4, 1005, kD, 21, 19);
    header(kTurner, 5, 1.0, 22);
    occupation(kTurner, 5, 1006, kPlaced, 21, 23);
    exec(att(), "alter sequence UNSD_GEN restart with 100");

    // Payroll: 1001 monthly with one record after D in the actuality month and one after it, and a
    // detail; 1005 a record at D; the others one record before D.
    for (int m = 1; m <= 12; ++m) account("ZPLS", 1001, ymd(2026, m, 1), 35000);
    account("ZPLS", 1001, ymd(2026, 12, 20), 35000);
    account("ZPLS", 1001, ymd(2027, 1, 1), 35000);
    account("ZPLSDT", 1001, kPlaced, 35000);
    for (int kp : {1002, 1003, 1004, 1005, 1006}) account("ZPLS", kp, ymd(2026, 1, 1), 35000);
    account("ZPLS", 1005, kD, 35000);
    exec(att(), "insert into ZPSTAG (KP, FD, FD3) values (1004, :FD, :FD3)",
         {{"FD", ymd(2020, 1, 1)}, {"FD3", ymd(2026, 11, 20)}});

    doc_ = IndexDocHeader::newDocument(kD, kDept);
    doc_.und = 1;
    doc_.fdu = ymd(2026, 11, 30);
    doc_.nt = 7;
    doc_.nn = 1;
  }

  db::Attachment& att() { return dbs_.payroll(); }

  void row(int kd, int nkd, int kp, db::Date dto, int ktd, int unsd, double stv, double okl) {
    qztest::addKdhtro(att(), {.owner = kDept,
                              .kd = kd,
                              .nkd = nkd,
                              .kp = kp,
                              .dto = dto,
                              .ktd = ktd,
                              .unsd = unsd,
                              .nn = 1,
                              .ktht = 1,
                              .okl = okl,
                              .stv = stv,
                              .kat = 2,
                              .rz = 5,
                              .opl = 1,
                              .ktpd = 1,
                              .nmdd = "старое",
                              .vd = 7});
  }
  void header(int kd, int nkd, double stv, int unsd) { row(kd, nkd, 0, ymd(2025, 1, 1), 11, unsd, stv, 35000); }
  void occupation(int kd, int nkd, int kp, db::Date dto, int ktd, int unsd) {
    row(kd, nkd, kp, dto, ktd, unsd, 1.0, 35000);
  }
  void close(int kd, int nkd, int kp, db::Date dto, int ktd, int unsd, db::Date dtok, int ktdk, int unsdk) {
    exec(att(),
         "update KDHTRO set DTOK = :DTOK, KTDK = :KTDK, UNSDK = :UNSDK where OWNER = :OWNER and KD = :KD and "
         "NKD = :NKD and KP = :KP and DTO = :DTO and KTD = :KTD and UNSD = :UNSD",
         {{"DTOK", dtok},
          {"KTDK", ktdk},
          {"UNSDK", unsdk},
          {"OWNER", kDept},
          {"KD", kd},
          {"NKD", nkd},
          {"KP", kp},
          {"DTO", dto},
          {"KTD", ktd},
          {"UNSD", unsd}});
  }
  void abolish(int kd, int nkd, int headerUnsd, db::Date date, int unsd) {
    close(kd, nkd, 0, ymd(2025, 1, 1), 11, headerUnsd, date, 111, unsd);
    row(kd, nkd, 0, date, 111, unsd, 1.0, 35000);
    close(kd, nkd, 0, date, 111, unsd, date, 111, unsd);
  }
  void leave(int kd, int nkd, int kp, db::Date from, int ktd, int unsd, db::Date date, int leaveUnsd) {
    close(kd, nkd, kp, from, ktd, unsd, date, 121, leaveUnsd);
    row(kd, nkd, kp, date, 121, leaveUnsd, 1.0, 35000);
  }
  void account(const char* table, int kp, db::Date fd, double okl) {
    exec(att(),
         std::string("insert into ") + table +
             " (KP, FD, DOL, KAT, OKL, TAR, OPL, TN) values (:KP, :FD, :DOL, 2, :OKL, 0, 1, :TN)",
         {{"KP", kp}, {"FD", fd}, {"DOL", kTurner}, {"OKL", okl}, {"TN", kp + 5000}});
  }

  qztest::TestDatabases dbs_;
  qz::Connection payroll_{db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll))};
  IndexDocHeader doc_;
};

TEST(ApplyWrittenRows, ArrangementOnAHandBuiltDepartment) {
  ArrangementFixture f;
  std::vector<IndexListRow> rows = qz::readIn(f.payroll_, [&](db::Attachment& att, db::Transaction& tx) {
    return qz::arrangement::formOnArrangement(att, tx, f.doc_, FormingBooks::read(att, tx, f.doc_.nn)).rows;
  });
  rows = inKeyOrder(std::move(rows), sortStaffing, RowLayout::arrangement);
  saveDocument(f.payroll_, f.doc_, rows);
  // Once the list is saved: 1006 moves after the date (21), the fitter's second vacancy is taken.
  f.leave(kTurner, 5, 1006, f.kPlaced, 21, 23, ymd(2027, 2, 1), 30);
  f.occupation(kFitter, 2, 1003, ymd(2026, 12, 1), 21, 31);

  const Snapshot before = snapshot(f.att());
  const ApplyCounts counts = qz::arrangement::applyOnArrangement(f.payroll_, f.doc_, rows, f.kActual);
  expectRecorded("3_arrangement_fixture",
                 written("arrangement, hand-built department 10, D 2026-12-15, actuality 2026-12-01", before,
                         snapshot(f.att()), kArrangementTables, counts, rows));
}

// ---------------------------------------------------------------------------------------------
// 4. The staffing arrangement on the demo enterprise.

TEST(ApplyWrittenRows, ArrangementOnTheDemo) {
  qztest::TestDatabases dbs{qztest::Content::Demo};
  qz::Connection payroll{db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll))};
  const db::Date date = ymd(2026, 12, 1);
  IndexDocHeader header = demoHeader(payroll, kRepairShop, date, 91);
  std::vector<IndexListRow> rows = qz::readIn(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    return qz::arrangement::formOnArrangement(att, tx, header, FormingBooks::read(att, tx, header.nn)).rows;
  });
  rows = inKeyOrder(std::move(rows), sortStaffing, RowLayout::arrangement);
  ASSERT_FALSE(rows.empty());
  saveDocument(payroll, header, rows);
  const Snapshot before = snapshot(dbs.payroll());
  const ApplyCounts counts = qz::arrangement::applyOnArrangement(payroll, header, rows, date);
  EXPECT_GT(counts.applied, 0);
  expectRecorded("4_arrangement_demo",
                 written("arrangement, demo department 28 and below, D 2026-12-01, actuality 2026-12-01", before,
                         snapshot(dbs.payroll()), kArrangementTables, counts, rows));
}

}  // namespace
