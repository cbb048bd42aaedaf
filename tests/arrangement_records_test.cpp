// The arrangement's records on fresh schema databases: the free rate and line state at a date, the
// list with its filters and computed columns, the two writes (with a failing trigger and a row held
// by another user) and the chosen-row record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_edits.h"
#include "arrangement/line_store.h"
#include "arrangement/position_save.h"
#include "data/connection.h"
#include "data/number_draw.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "db/error.h"
#include "records/fields.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/org_rows.h"
#include "support/test_databases.h"
#include "text/win1251.h"

namespace {

using namespace qz::arrangement;
using qztest::allRows;
using qztest::exec;
using qztest::firstRow;

using qztest::ymd;

// Tolerance for every EXPECT_NEAR here on rates and money sums: half of the smallest two-decimal
// step. Sums such as 0.7 + 0.2 + 0.1 need it because they do not add up exactly in binary floating
// point.
constexpr double kMoney = 0.005;

// Builds one row with its key columns and rate, and fixes KTPD and KTHT at 1 for every row built
// here. Tests that need another staff type or list type overwrite those fields after the call, as
// the list fixture does for the turner and for the foreman outside the staff.
ArrangementRow row(int owner, int kd, int nkd, int kp, db::Date dto, int ktd, int unsd, double stv = 0) {
  ArrangementRow r;
  r.owner = owner;
  r.kd = kd;
  r.nkd = nkd;
  r.kp = kp;
  r.dto = dto;
  r.ktd = ktd;
  r.unsd = unsd;
  r.stv = stv;
  r.ktpd = 1;
  r.ktht = 1;
  return r;
}

// Takes the row by value and returns a copy with DTOK, KTDK and UNSDK set, so a built row can be
// wrapped in place. Example: closedBy(row(...), feb, 121, 4) is a row closed on 1 Feb by the order
// line with UNSD 4.
ArrangementRow closedBy(ArrangementRow r, db::Date dtok, int ktdk, int unsdk) {
  r.dtok = dtok;
  r.ktdk = ktdk;
  r.unsdk = unsdk;
  return r;
}

// An abolition closes itself.
ArrangementRow abolition(int owner, int kd, int nkd, db::Date dto, int ktd, int unsd, double stv = 0) {
  // KP is 0, so this is a position-level row. Its closing date, type and order line are its own
  // DTO, KTD and UNSD.
  return closedBy(row(owner, kd, nkd, 0, dto, ktd, unsd, stv), dto, ktd, unsd);
}

// Only the fields listed here are passed to the table helper. The optional closing fields go
// through orNull, so an unset DTOK, KTDK or UNSDK is stored as NULL and the row reads back as
// open. Columns such as NMDD, PRIMD or DTPS are not passed; the test that checks them writes
// through insertRow instead.
void insert(db::Attachment& att, const ArrangementRow& r) {
  qztest::addKdhtro(att, {.owner = r.owner,
                          .kd = r.kd,
                          .nkd = r.nkd,
                          .kp = r.kp,
                          .dto = r.dto,
                          .ktd = r.ktd,
                          .unsd = r.unsd,
                          .nn = r.nn,
                          .ktht = r.ktht,
                          .okl = r.okl,
                          .stv = r.stv,
                          .kat = r.kat,
                          .opl = r.opl,
                          .krr = r.krr,
                          .ktpd = r.ktpd,
                          .ktdk = qztest::orNull(r.ktdk),
                          .unsdk = qztest::orNull(r.unsdk),
                          .dtok = qztest::orNull(r.dtok),
                          .vd = r.vd});
}

// Adds the department node and, unless takesPart is false, an OTZNKP row for it. The list
// fixture's warehouse (KP 5) has no OTZNKP row, and its rows never appear in any expected list.
void department(db::Attachment& att, int kp, int owner, const std::string& name, bool takesPart = true) {
  qztest::addDepartment(att, kp, owner, name);
  if (takesPart) exec(att, "insert into OTZNKP (KP, OWNER) values (:KP, :O)", {{"KP", kp}, {"O", owner}});
}

// Adds an employee node under department owner, with personnel number tn. The same text is used as
// both the short and the full name.
void employee(db::Attachment& att, int kp, int owner, int tn, const std::string& name) {
  qztest::addOrgNode(att, {.kp = kp, .owner = owner, .tn = tn, .sname = name, .fname = name});
}

// The closing columns of one row by its line and UNSD: "open" or "DTOK ktdk unsdk"; "none" when gone.
std::string closing(db::Attachment& att, int owner, int kd, int nkd, int kp, int unsd) {
  // Finds the row by its line (OWNER, KD, NKD, KP) and its order line UNSD. The four selected
  // columns are read by position below: 0 is DTOK, 1 is KTDK, 2 is UNSDK and 3 is KTD.
  const auto r = firstRow(att,
                          "select DTOK, KTDK, UNSDK, KTD from KDHTRO where OWNER = :O and KD = :KD and NKD = :NKD "
                          "and KP = :KP and UNSD = :U",
                          {{"O", owner}, {"KD", kd}, {"NKD", nkd}, {"KP", kp}, {"U", unsd}});
  // firstRow gives an empty row when nothing matches. This is how a deleted abolition row shows up
  // after a cancel.
  if (r.empty()) return "none";
  // A NULL DTOK means the row is open; its own KTD is appended. Example: "open 21" for an arrival,
  // or "open 312" after a vacancy is deleted.
  if (r[0].isNull()) return "open " + r[3].toText();
  return "closed " + r[1].toText() + "/" + r[2].toText();
}

// Each test gets fresh schema databases through the dbs member. att() is the payroll attachment
// that the helpers and direct exec calls use. conn is a second, lazily opened connection that the
// write operations need.
class ArrangementTest : public ::testing::Test {
 protected:
  db::Attachment& att() { return dbs.payroll(); }
  template <class Work>
  auto read(Work&& work) {
    db::Transaction tx(att());
    auto result = work(att(), tx);
    tx.commit();
    return result;
  }
  std::vector<ListLine> list(const ListParams& p) {
    return read([&](db::Attachment& a, db::Transaction& tx) { return readArrangement(a, tx, p); });
  }
  // Opens a separate payroll attachment the first time it is asked for and reuses it afterwards.
  // cancelAbolition and deleteVacancy take this Connection, not att(), so their writes run on an
  // attachment of their own.
  qz::Connection& connection() {
    if (!conn.connected()) conn.attach(db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll)));
    return conn;
  }

  qztest::TestDatabases dbs;
  qz::Connection conn;
};

// ---- Free rate and state --------------------------------------------------------------------------

TEST_F(ArrangementTest, FreeRateCountsArrivalsAndDeparturesAtTheDate) {
  // All headers are dated 2023-01-01. before, 2024-01-01, falls between the headers and the date d
  // that most cases ask about.
  const db::Date d = ymd(2024, 3, 1), before = ymd(2024, 1, 1);
  // One row on the position's line: its movement type, date, rate and employee number. The
  // employee number is written as 100 + kp, so two holders with the same kp are two rows of one
  // employee.
  struct Holder {
    int ktd;
    db::Date dto;
    double stv;
    int kp;
  };
  struct Case {
    const char* what;
    int headerKtd;
    double headerStv;
    std::vector<Holder> holders;
    db::Date date;
    double free;
    const char* text;
  };
  // Worked examples. In "a leaver dated D", at D the arrival (1) and the new arrival (0.5) both
  // hold, so 2 − 1 − 0.5 = 0.5. A day later the leaver is gone, so 2 − 0.5 = 1.5. In
  // "indexation…", the rows of types 26, −21 and 0 and the arrival on 2 Mar do not count, leaving
  // 1. With more holders than rates, 1 − 2 = −1 still reads "Занята".
  const std::vector<Case> cases = {
      {"more holders than rates", 11, 1, {{21, before, 1, 1}, {21, before, 1, 2}}, d, -1, "Занята"},
      {"0.7+0.2+0.1 on 1", 11, 1, {{21, before, 0.7, 1}, {21, before, 0.2, 2}, {21, before, 0.1, 3}}, d, 0, "Занята"},
      {"0.1+0.2 on 0.3", 11, 0.3, {{21, before, 0.1, 1}, {21, before, 0.2, 2}}, d, 0, "Занята"},
      {"indexation, excluded rows and a later arrival",
       11,
       1,
       {{26, before, 0.5, 1}, {-21, before, 0.5, 2}, {0, before, 0.5, 3}, {21, ymd(2024, 3, 2), 0.5, 4}},
       d,
       1,
       "Вакантная"},
      {"a leaver dated D still holds, an arrival dated D holds",
       11,
       2,
       {{21, before, 1, 1}, {121, d, 1, 1}, {21, d, 0.5, 2}},
       d,
       0.5,
       "Вакантная"},
      {"the day after the leaver",
       11,
       2,
       {{21, before, 1, 1}, {121, d, 1, 1}, {21, d, 0.5, 2}},
       ymd(2024, 3, 2),
       1.5,
       "Вакантная"},
      {"no holders", 11, 1.5, {}, d, 1.5, "Вакантная"},
      {"abolished", 111, 1, {}, d, 1, "Упразнение должности"},
      {"rate 0", 11, 0, {}, d, 0, "должность 0"},
  };
  // Only department 1 is created. Every case is position 7 of that department with its own NKD, so
  // the cases cannot see each other's rows.
  department(att(), 1, 0, "Цех");
  // unsd grows across all cases, so every inserted row gets a distinct UNSD.
  int nkd = 0, unsd = 0;
  for (const auto& c : cases) {
    ++nkd;
    // The "abolished" case writes a self-closing abolition in place of the header. Every other
    // case writes an open header of the case's type and rate.
    const auto header = c.headerKtd == 111 ? abolition(1, 7, nkd, ymd(2023, 1, 1), 111, ++unsd, c.headerStv)
                                           : row(1, 7, nkd, 0, ymd(2023, 1, 1), c.headerKtd, ++unsd, c.headerStv);
    insert(att(), header);
    for (const auto& h : c.holders) insert(att(), row(1, 7, nkd, 100 + h.kp, h.dto, h.ktd, ++unsd, h.stv));
  }
  // NKD is reset and counted up in the same order as above, so each case reads back the position
  // it inserted.
  nkd = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++nkd;
    const double free =
        read([&](db::Attachment& a, db::Transaction& tx) { return freeRate(a, tx, 1, 7, nkd, c.date, c.headerStv); });
    EXPECT_NEAR(free, c.free, kMoney);
    // A stand-alone header with the case's KTD and rate; UNSD 0 differs from the stored row. It
    // checks that the text follows from the type, the rate and the free rate alone.
    ArrangementRow header = row(1, 7, nkd, 0, ymd(2023, 1, 1), c.headerKtd, 0, c.headerStv);
    EXPECT_EQ(positionStateText(header, free), c.text);
    // The list shows the same rate and text on the header (closed rows asked for: the abolition).
    const auto lines = list({.date = c.date, .department = 1, .headers = true, .closed = true});
    // Finds this case's position header among the department's lines, by NKD and the header test.
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const ListLine& l) { return l.row.nkd == nkd && l.row.isPositionHeader(); });
    ASSERT_NE(it, lines.end());
    ASSERT_TRUE(it->rstv.has_value());
    EXPECT_NEAR(*it->rstv, c.free, kMoney);
    EXPECT_EQ(it->employeeName, c.text);
  }
}

TEST_F(ArrangementTest, LineStateIsTheLastRowOfTheLineHistory) {
  // Three dates: the line's rows are dated Jan or Feb, and the state is asked for at Feb, at Mar,
  // and at a day before Jan.
  const db::Date jan = ymd(2024, 1, 1), feb = ymd(2024, 2, 1), mar = ymd(2024, 3, 1);
  // Header: two rows of one date and type, the later order line wins; a deleted vacancy row does not count.
  insert(att(), row(1, 5, 1, 0, jan, 11, 1, 2));
  insert(att(), row(1, 5, 1, 0, jan, 11, 2, 2));
  insert(att(), row(1, 5, 1, 0, feb, 312, 8, 2));
  // Employee 50 arrived and left: the leaving row is no state, the arrival is closed on 1 Feb.
  insert(att(), closedBy(row(1, 5, 1, 50, jan, 21, 3, 1), feb, 121, 4));
  insert(att(), row(1, 5, 1, 50, feb, 121, 4, 1));
  // Employee 51: an indexation on the arrival's date comes later in the history; an excluded row is ignored.
  insert(att(), row(1, 5, 1, 51, jan, 21, 5, 1));
  insert(att(), row(1, 5, 1, 51, jan, 26, 6, 1));
  insert(att(), row(1, 5, 1, 51, feb, -21, 7, 1));
  // Position 2: abolished on 1 Feb.
  insert(att(), closedBy(row(1, 5, 2, 0, jan, 11, 10, 1), feb, 111, 11));
  insert(att(), abolition(1, 5, 2, feb, 111, 11, 1));

  // Turns the rows positionState returns into "kp:unsd " pairs in the order returned. An empty
  // result gives "".
  const auto state = [&](int nkd, db::Date d, bool closedToo) {
    const auto rows =
        read([&](db::Attachment& a, db::Transaction& tx) { return positionState(a, tx, 1, 5, nkd, d, closedToo); });
    std::string s;
    for (const auto& r : rows) s += std::to_string(r.kp) + ":" + std::to_string(r.unsd) + " ";
    return s;
  };
  // At Mar without closed rows: the header's last row is UNSD 2. Employee 50's arrival was closed
  // on 1 Feb and his leaving row is no state, so he is absent. Employee 51 shows the indexation
  // (UNSD 6), and the −21 row is skipped.
  EXPECT_EQ(state(1, mar, false), "0:2 51:6 ");
  EXPECT_EQ(state(1, mar, true), "0:2 50:3 51:6 ");
  EXPECT_EQ(state(1, feb, false), "0:2 50:3 51:6 ");  // closed on the date itself: still shown
  // Position 2 at Feb shows its abolition (UNSD 11). At Mar the abolition is closed and appears
  // only with closedToo. Before 2024 the line has no rows at all.
  EXPECT_EQ(state(2, feb, false), "0:11 ");
  EXPECT_EQ(state(2, mar, false), "");
  EXPECT_EQ(state(2, mar, true), "0:11 ");
  EXPECT_EQ(state(2, ymd(2023, 12, 31), false), "");
}

TEST_F(ArrangementTest, DateChainHeaderDateAndFreeze) {
  // A header and two rows of employee 9 on one line, dated 1 Jan, 1 Feb and 1 May. The chain is
  // asked for from 1 Feb and then from the last date, 1 May.
  insert(att(), row(1, 5, 1, 0, ymd(2024, 1, 1), 11, 1, 1));
  insert(att(), row(1, 5, 1, 9, ymd(2024, 2, 1), 21, 2, 1));
  insert(att(), row(1, 5, 1, 9, ymd(2024, 5, 1), 121, 3, 1));
  const auto chain =
      read([](db::Attachment& a, db::Transaction& tx) { return dateChain(a, tx, 1, 5, 1, ymd(2024, 2, 1)); });
  EXPECT_EQ(chain.previous, ymd(2024, 1, 1));
  EXPECT_EQ(chain.next, ymd(2024, 5, 1));
  EXPECT_EQ(chain.lastLater, ymd(2024, 5, 1));
  const auto last =
      read([](db::Attachment& a, db::Transaction& tx) { return dateChain(a, tx, 1, 5, 1, ymd(2024, 5, 1)); });
  EXPECT_FALSE(last.next.has_value());
  EXPECT_FALSE(last.lastLater.has_value());

  // Department 1's first row is dated 2024-01-01, so its header date is the day before:
  // 2023-12-31. Department 2 has no rows, so the passed date, 2025-01-01, comes back unchanged.
  const auto headerDate = [&](int owner) {
    return read(
        [&](db::Attachment& a, db::Transaction& tx) { return departmentHeaderDate(a, tx, owner, ymd(2025, 1, 1)); });
  };
  EXPECT_EQ(headerDate(1), ymd(2023, 12, 31));
  EXPECT_EQ(headerDate(2), ymd(2025, 1, 1));

  const auto frozen = [&] {
    return read([](db::Attachment& a, db::Transaction& tx) { return arrangementFrozen(a, tx); });
  };
  // An OTZISH row with PR 3 does not freeze the arrangement; adding a row with PR 4 on the same FD
  // does.
  exec(att(), "insert into OTZISH (FD, PR) values (:FD, 3)", {{"FD", ymd(2013, 11, 2)}});
  EXPECT_FALSE(frozen());
  exec(att(), "insert into OTZISH (FD, PR) values (:FD, 4)", {{"FD", ymd(2013, 11, 2)}});
  EXPECT_TRUE(frozen());
}

// ---- Writing rows ----------------------------------------------------------------------------------

TEST_F(ArrangementTest, RowsAreWrittenAndReadWithEveryColumn) {
  // Fills the optional columns that the row builder leaves at their defaults. PRIMD is 200
  // characters long, so it must survive the write at full length.
  ArrangementRow r = closedBy(row(1, 5, 2, 9, ymd(2024, 2, 1), 21, 7, 0.5), ymd(2024, 6, 1), 121, 8);
  r.okl = 12345.67;
  r.nmdd = "Уточнение";
  r.primd = std::string(200, 'x');
  r.dtps = ymd(2024, 3, 1);
  r.prps = 1;
  r.mst = 4;
  // insertRow runs in a committed transaction. readRow then looks the row up by the full key that
  // r.key() gives.
  read([&](db::Attachment& a, db::Transaction& tx) {
    insertRow(a, tx, r);
    return 0;
  });
  auto back = read([&](db::Attachment& a, db::Transaction& tx) { return readRow(a, tx, r.key()); });
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->okl, r.okl);
  EXPECT_EQ(back->nmdd, r.nmdd);
  EXPECT_EQ(back->primd, r.primd);
  EXPECT_EQ(back->dtok, r.dtok);
  EXPECT_EQ(back->unsdk, 8);
  EXPECT_EQ(back->dtps, r.dtps);
  // FDPSK was never set, so it reads back empty and is not filled in with a default.
  EXPECT_FALSE(back->fdpsk.has_value());
  EXPECT_EQ(back->mst, 4);

  // The update rewrites the key too and clears what the new row leaves empty.
  ArrangementRow moved = *back;
  moved.dto = ymd(2024, 2, 2);
  moved.dtok.reset();
  moved.ktdk.reset();
  moved.unsdk.reset();
  EXPECT_EQ(read([&](db::Attachment& a, db::Transaction& tx) { return updateRow(a, tx, r.key(), moved); }), 1);
  EXPECT_FALSE(read([&](db::Attachment& a, db::Transaction& tx) { return readRow(a, tx, r.key()); }).has_value());
  EXPECT_EQ(closing(att(), 1, 5, 2, 9, 7), "open 21");
  EXPECT_EQ(read([&](db::Attachment& a, db::Transaction& tx) { return updateRow(a, tx, r.key(), moved); }), 0);
}

TEST_F(ArrangementTest, TwoUsersAddingToOneDepartmentNeverDrawTheSameNkd) {
  department(att(), 1, 0, "Цех");
  insert(att(), row(1, 5, 3, 0, ymd(2024, 1, 1), 11, 1, 1));
  // The first user has drawn 4 and not committed yet.
  auto first = db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll));
  db::Transaction drawing(*first);
  EXPECT_EQ(nextNkd(*first, drawing, 1, 5), 4);
  {
    // The second is told the number is being drawn (his unit waits for its turn) instead of
    // drawing 4 too.
    db::Transaction second(att());
    EXPECT_THROW(nextNkd(att(), second, 1, 5), qz::NumberTaken);
    second.rollback();
  }
  insertRow(*first, drawing, row(1, 5, 4, 0, ymd(2024, 2, 1), 11, 2, 1));
  drawing.commit();
  // Once the first user's row NKD 4 is committed, the next draw gives 5.
  EXPECT_EQ(read([](db::Attachment& a, db::Transaction& tx) { return nextNkd(a, tx, 1, 5); }), 5);
}

// Users adding a position to one department at the same moment, each on an attachment of his own:
// they take turns at the department's numbering, so every save succeeds with a number of its own,
// and a department without a header gets one header, not one per user.
TEST_F(ArrangementTest, UsersAddingPositionsToOneDepartmentAtOnceAllGetTheirOwnNkd) {
  department(att(), 1, 0, "Цех");
  department(att(), 2, 0, "Склад");
  // Only department 1 gets a department header (KD 0, KTD 1). For department 2, saveNewHeader must
  // write exactly one header between all users.
  insert(att(), row(1, 0, 0, 0, ymd(2024, 1, 1), 1, 1));
  for (int owner : {1, 2}) {
    // Position 3 already exists in each department, so the users draw from 4. UNSD 2 + owner keeps
    // the two seed rows distinct.
    insert(att(), row(owner, 5, 3, 0, ymd(2024, 1, 1), 11, 2 + owner, 1));
    constexpr int kUsers = 4;
    std::vector<std::optional<ArrangementKey>> saved(kUsers);
    std::vector<std::string> failures(kUsers);
    // Each thread counts itself in and spins until all four are ready, so the saves start as close
    // together as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> users;
    for (int u = 0; u < kUsers; ++u) {
      users.emplace_back([&, u] {
        try {
          // Each user works on a Connection over an attachment of its own, as separate clients
          // would.
          qz::Connection payroll(db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll)));
          PositionEdit edit;
          edit.key.owner = owner;
          edit.values.kd = 5;
          edit.values.stv = 1;
          edit.changeDate = ymd(2024, 3, 1);
          edit.orderDate = ymd(2024, 3, 1);
          // A distinct order number per user, built from the thread index.
          edit.orderNumber = "П-" + std::to_string(u);
          ++ready;
          while (ready < kUsers) std::this_thread::yield();
          saved[u] = saveNewHeader(payroll, edit);
        } catch (const std::exception& e) { failures[u] = e.what(); }
      });
    }
    for (std::thread& t : users) t.join();
    std::set<int32_t> nkds;
    for (int u = 0; u < kUsers; ++u) {
      EXPECT_EQ(failures[u], "") << "department " << owner << ", user " << u;
      if (saved[u]) nkds.insert(saved[u]->nkd);
    }
    // Four saves on top of the existing NKD 3 must get 4, 5, 6 and 7, each once. A duplicate would
    // shrink the set.
    EXPECT_EQ(nkds, (std::set<int32_t>{4, 5, 6, 7})) << owner;
    const db::Statement::Params department = {{"OWNER", owner}};
    // kUsers + 1 position headers: the seeded position 3 plus one per user.
    EXPECT_EQ(firstRow(att(), "select count(*) from KDHTRO where OWNER = :OWNER and KD = 5 and KTD = 11", department)
                  .at(0)
                  .toInt(),
              kUsers + 1)
        << owner;
    EXPECT_EQ(firstRow(att(), "select count(*) from KDHTRO where OWNER = :OWNER and KD = 0 and KTD = 1", department)
                  .at(0)
                  .toInt(),
              1)
        << owner;
  }
}

TEST_F(ArrangementTest, DepartmentHeadersForEachLevelWithoutOne) {
  // Plant 1 > shop 2 > section 3 > team 4 > group 5: four levels from the group up; the shop has a
  // header, the team has rows but no header, the section and the group have nothing.
  department(att(), 1, 0, "Завод");
  department(att(), 2, 1, "Цех");
  department(att(), 3, 2, "Участок");
  department(att(), 4, 3, "Бригада");
  department(att(), 5, 4, "Группа");
  // The shop's header dated 2020 and the team's first row dated 2024-03-01. The section and the
  // group have no rows.
  insert(att(), row(2, 0, 0, 0, ymd(2020, 1, 1), 1, 1));
  insert(att(), row(4, 7, 1, 0, ymd(2024, 3, 1), 11, 2, 1));
  // The chain runs from the group upward and ends at the shop, the first department with a header.
  // The plant above it is not included, which gives four entries.
  const auto chain = read([](db::Attachment& a, db::Transaction& tx) { return departmentChain(a, tx, 5); });
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[0].kp, 5);
  EXPECT_EQ(chain[3].kp, 2);
  EXPECT_EQ(chain[3].name, "Цех");
  EXPECT_TRUE(chain[3].hasHeader);
  EXPECT_FALSE(chain[1].hasHeader);

  const int written = read([&](db::Attachment& a, db::Transaction& tx) {
    return writeDepartmentHeaders(a, tx, 5, ymd(2025, 1, 1), {1, true});
  });
  // Headers are written for the three departments without one: the group, the team and the
  // section. The shop is left alone.
  EXPECT_EQ(written, 3);
  // Ordered by OWNER, so index 0 is the shop (2), 1 the section (3), 2 the team (4) and 3 the
  // group (5).
  const auto headers = allRows(att(),
                               "select OWNER, DTO, KTD, UNSD, KTHT, PRIMD from KDHTRO where KD = 0 and KP = 0 "
                               "order by OWNER");
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[0][1].toDate(), ymd(2020, 1, 1));   // the shop's own, untouched
  EXPECT_EQ(headers[1][1].toDate(), ymd(2025, 1, 1));   // the section: no rows
  // The team's first row is 2024-03-01, so its header is dated the day before, 2024-02-29 (2024 is
  // a leap year).
  EXPECT_EQ(headers[2][1].toDate(), ymd(2024, 2, 29));  // the team: a day before its first row
  EXPECT_EQ(headers[2][5].toText(), "Бригада");
  // One order line drawn for the three of them.
  const int64_t drawn = firstRow(att(), "select gen_id(UNSD_GEN, 0) from RDB$DATABASE")[0].toInt();
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(headers[i][2].toInt(), 1);
    EXPECT_EQ(headers[i][3].toInt(), drawn);
    EXPECT_EQ(headers[i][4].toInt(), 1);
  }
  // Nothing left to write: no number drawn either.
  EXPECT_EQ(read([&](db::Attachment& a, db::Transaction& tx) {
              return writeDepartmentHeaders(a, tx, 5, ymd(2025, 1, 1), {});
            }),
            0);
  // The second call finds every header present. It writes nothing and leaves the generator where
  // it was.
  EXPECT_EQ(firstRow(att(), "select gen_id(UNSD_GEN, 0) from RDB$DATABASE")[0].toInt(), drawn);
}

// A missing header is written only in its department's turn: while another user holds the shop,
// the shop's header waits (NumberTaken, nothing written); the plant, which has its header, is
// never waited for.
TEST_F(ArrangementTest, MissingHeadersAreWrittenInTheirDepartmentsTurnOnly) {
  department(att(), 1, 0, "Завод");
  department(att(), 2, 1, "Цех");
  insert(att(), row(1, 0, 0, 0, ymd(2020, 1, 1), 1, 1));
  // The second attachment plays the other user. Its transactions hold department lines while att()
  // writes.
  auto other = db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll));
  const auto headers = [&] { return firstRow(att(), "select count(*) from KDHTRO where KD = 0").at(0).toInt(); };
  {
    db::Transaction holding(*other);
    // The other user holds the shop's lines. The shop has no header, so writing headers for it has
    // to wait its turn and throws NumberTaken instead.
    lockDepartmentLines(*other, holding, 2);
    db::Transaction tx(att());
    EXPECT_THROW(writeDepartmentHeaders(att(), tx, 2, ymd(2024, 1, 1), {1, false}), qz::NumberTaken);
    tx.rollback();
    EXPECT_EQ(headers(), 1);
  }
  // This time the plant is held. The plant already has its header, so nothing waits for it and the
  // shop's header is written.
  db::Transaction holding(*other);
  lockDepartmentLines(*other, holding, 1);
  EXPECT_EQ(read([](db::Attachment& a, db::Transaction& tx) {
              return writeDepartmentHeaders(a, tx, 2, ymd(2024, 1, 1), {1, false});
            }),
            1);
  EXPECT_EQ(headers(), 2);
}

// ---- The list -------------------------------------------------------------------------------------

class ArrangementListTest : public ArrangementTest {
 protected:
  // KP values of the two employee nodes; they are also the KP of their rows in KDHTRO.
  static constexpr int kIvanov = 100, kPetrov = 101;
  // The list date. It falls after every 2020/2021 row and before the bureau's position of 2031.
  const db::Date d = ymd(2024, 3, 15);

  void SetUp() override {
    // Tree: plant 1 > shop 2 > section 3, and plant 1 > bureau 4 and warehouse 5. The warehouse
    // has no OTZNKP row.
    department(att(), 1, 0, "Завод");
    department(att(), 2, 1, "Цех");
    department(att(), 3, 2, "Участок");
    department(att(), 4, 1, "Бюро");
    department(att(), 5, 1, "Склад", false);
    employee(att(), kIvanov, 3, 1001, "Иванов Иван Иванович");
    employee(att(), kPetrov, 2, 1002, "Петров Петр Петрович");
    // Lookup rows: position names for KD 5 and 6, code 7211 for KD 5 only (KD 6 shows "НЕТ"), and
    // names for category 2, pay form 1, activity 3 and work mode 4. The turner uses all of them.
    exec(att(), "insert into ZPKD (D, N) values (5, 'Токарь')");
    exec(att(), "insert into ZPKD (D, N) values (6, 'Мастер')");
    exec(att(), "insert into OTZTAB (D, K) values (5, 7211)");
    exec(att(), "insert into ZPKAT (K, N) values (2, 'Рабочие')");
    exec(att(), "insert into ZPKOP (K, N) values (1, 'Повременная')");
    exec(att(), "insert into OTZVD (K, N) values (3, 'Основное производство')");
    exec(att(), "insert into OTZRR (K, N) values (4, 'Пятидневка')");

    const db::Date old = ymd(2020, 1, 1);
    // Department headers for the shop, the section and the warehouse only. The plant and the
    // bureau have none, so their lines show KTD 0 and no rates.
    insert(att(), row(2, 0, 0, 0, old, 1, 1));
    insert(att(), row(3, 0, 0, 0, old, 1, 2));
    insert(att(), row(5, 0, 0, 0, old, 1, 3));
    insert(att(), row(5, 5, 1, 0, old, 11, 4, 1));  // a department that takes no part

    // Shop section: a turner's position of the workers' list, half held.
    auto turner = row(3, 5, 1, 0, old, 11, 10, 2);
    turner.ktht = 2;
    turner.nn = 1;
    turner.okl = 30000;
    turner.kat = 2;
    turner.opl = 1;
    turner.vd = 3;
    turner.krr = 4;
    insert(att(), turner);
    // Ivanov's row copies the turner's columns and differs in employee, date, type, order line and
    // rate.
    auto ivanov = turner;
    ivanov.kp = kIvanov;
    ivanov.dto = ymd(2021, 1, 1);
    ivanov.ktd = 21;
    ivanov.unsd = 11;
    ivanov.stv = 1;
    insert(att(), ivanov);
    // Two allowances for Ivanov. KNU 1 with code 12 and PRC 1 shows as "КНУ 12/1 1500 руб.". KNU 2
    // with code 3 and PRC 0 shows as "КНУ 3/2 10.5%".
    exec(
        att(),
        "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA) values (11, :KP, 1, 0, 5, :FD, 12, 1, 1, "
        "1500)",
        {{"KP", kIvanov}, {"FD", ymd(2021, 1, 1)}});
    exec(att(),
         "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA) values (11, :KP, 1, 0, 5, :FD, 3, 2, 0, "
         "10.5)",
         {{"KP", kIvanov}, {"FD", ymd(2021, 1, 1)}});
    // Two SUM4 values by FD. At the list date of 15 Mar the line shows 777, the 1 Mar one, not the
    // 1 Feb 555.
    exec(att(), "insert into ZPLSPRO (KP, FD, SUM4) values (:KP, :FD, 777)",
         {{"KP", kIvanov}, {"FD", ymd(2024, 3, 1)}});
    exec(att(), "insert into ZPLSPRO (KP, FD, SUM4) values (:KP, :FD, 555)",
         {{"KP", kIvanov}, {"FD", ymd(2024, 2, 1)}});

    // Shop section: a foreman outside the staff, held by Petrov.
    auto outside = row(3, 6, 1, 0, old, 11, 20, 2);
    outside.ktpd = 3;
    insert(att(), outside);
    outside.kp = kPetrov;
    outside.stv = 1;
    outside.ktd = 21;
    outside.unsd = 21;
    insert(att(), outside);

    // Shop: a foreman's position fully held by Petrov.
    insert(att(), row(2, 6, 1, 0, old, 11, 30, 1));
    insert(att(), row(2, 6, 1, kPetrov, old, 21, 31, 1));

    // Bureau: a position abolished in 2022 whose holder (Petrov, half a rate) was never moved,
    // and a position created in 2031.
    insert(att(), closedBy(row(4, 6, 2, 0, old, 11, 40, 1), ymd(2022, 1, 1), 111, 41));
    insert(att(), abolition(4, 6, 2, ymd(2022, 1, 1), 111, 41, 1));
    insert(att(), row(4, 6, 2, kPetrov, old, 21, 42, 0.5));
    insert(att(), row(4, 5, 1, 0, ymd(2031, 5, 1), 11, 50, 1));
  }

  // One token per line: the owner alone for a department line, "/kd.nkd" for a position, and "/kp"
  // for an employee row on it.
  static std::string keys(const std::vector<ListLine>& lines) {
    std::string s;
    for (const auto& l : lines) {
      s += std::to_string(l.row.owner);
      if (l.row.kd > 0) s += "/" + std::to_string(l.row.kd) + "." + std::to_string(l.row.nkd);
      if (l.row.kp > 0) s += "/" + std::to_string(l.row.kp);
      s += " ";
    }
    return s;
  }
};

TEST_F(ArrangementListTest, LinesInTreeOrderWithTheirColumns) {
  auto lines = list({.date = d});
  // Trace: the plant, then the bureau with Petrov on the abolished position (its closed header
  // hidden, the 2031 position not yet there). Then the shop with Petrov but not its full header,
  // then the section with the turner's header and Ivanov. The outside-staff foreman and the
  // warehouse are absent.
  ASSERT_EQ(keys(lines), "1 4 4/6.2/101 2 2/6.1/101 3 3/5.1 3/5.1/100 ");
  {
    // The list leaves lines undetailed; readLineDetails completes each one at the same date in one
    // transaction.
    db::Transaction tx(att());
    for (ListLine& l : lines) {
      EXPECT_FALSE(l.detailed);
      readLineDetails(att(), tx, l, d);
    }
  }

  const auto& plant = lines[0];
  EXPECT_EQ(plant.deptName, "Завод");
  EXPECT_EQ(plant.row.ktd, 0);  // no header row at the date
  EXPECT_FALSE(plant.rstv.has_value());
  EXPECT_FALSE(plant.rokl.has_value());
  EXPECT_EQ(plant.sortnn, "");
  EXPECT_EQ(lines[1].deptName, "  Бюро");
  EXPECT_EQ(lines[3].deptName, "  Цех");
  EXPECT_EQ(lines[3].row.ktd, 1);
  EXPECT_EQ(lines[3].row.unsd, 1);

  const auto& onAbolished = lines[2];
  EXPECT_EQ(onAbolished.kolStrV, 1);
  // Petrov has three open rows: on 4/6.2, on 2/6.1 and on the outside-staff 3/6.1.
  EXPECT_EQ(onAbolished.kolStr, 3);  // Petrov holds three open rows
  EXPECT_EQ(onAbolished.okpdtr, "НЕТ");
  EXPECT_EQ(onAbolished.positionName, "Мастер");

  const auto& header = lines[6];
  EXPECT_EQ(header.deptName, "     Участок");
  // The header and the employee row on the same position share one sort key and differ only in the
  // suffix after "-".
  EXPECT_EQ(header.sortnn, "2100100005001-0");
  EXPECT_EQ(header.employeeName, "Вакантная");
  EXPECT_NEAR(*header.rstv, 1, kMoney);
  EXPECT_NEAR(*header.rokl, 30000, kMoney);
  EXPECT_EQ(header.okpdtr, "7211");
  EXPECT_EQ(header.positionName, "Токарь");
  EXPECT_EQ(header.ctrlDvgNext, 2);
  EXPECT_EQ(header.katName, "Рабочие");
  EXPECT_EQ(header.oplName, "Повременная");
  EXPECT_EQ(header.vdName, "Основное производство");
  EXPECT_EQ(header.rrName, "Пятидневка");

  const auto& ivanov = lines[7];
  EXPECT_EQ(ivanov.sortnn, "2100100005001-1");
  EXPECT_EQ(ivanov.employeeName, "Иванов Иван Иванович");
  EXPECT_EQ(ivanov.tn, 1001);
  EXPECT_NEAR(*ivanov.rstv, 1, kMoney);
  EXPECT_NEAR(ivanov.sum4, 777, kMoney);
  EXPECT_EQ(ivanov.kolStr, 1);
  EXPECT_EQ(ivanov.kolStrV, 0);
  EXPECT_EQ(ivanov.allowances, "КНУ 3/2 10.5%; КНУ 12/1 1500 руб.; ");
}

TEST_F(ArrangementListTest, DetailsCompleteTheRowOfALine) {
  // Columns the list does not show, on a department header, a position header and an employee row.
  exec(att(),
       "update KDHTRO set OKL1 = 1.5, FOT = 2.5, NADV = 3.5, STV1 = 0.25, RZ1 = 4, KUT = 5, KVR = 6, KPZ = 7, "
       "KHR = 8, KRT = 9, KVD = 10, IFF = 11, COTZ = 12, KPVZ = 13, CHZ = 14, VZZ = 15, KZU = 16, KURC = 17, "
       "DTPS = :D, PRPS = 18, TS = 19, KODPR = 20, FDPSK = :D, MST = 21, NMDD = 'приказ 5', PRIMD = 'примечание' "
       "where OWNER = 3",
       {{"D", ymd(2023, 2, 3)}});
  auto lines = list({.date = d, .department = 3});
  ASSERT_EQ(keys(lines), "3 3/5.1 3/5.1/100 ");
  // Copied before any details are read. The later check of NMDD on gone therefore shows what the
  // list itself had read.
  const ListLine ivanov = lines.back();
  db::Transaction tx(att());
  for (ListLine& l : lines) {
    SCOPED_TRACE(keys({l}));
    readLineDetails(att(), tx, l, d);
    // The stored row is fetched by the line's full key, PPZ included, in the same transaction as
    // the detail read.
    const ArrangementKey k = l.row.key();
    auto c = att()
                 .prepare(
                     "select * from KDHTRO where OWNER = :O and KD = :KD and NKD = :NKD and KP = :KP and DTO = :DTO "
                     "and KTD = :KTD and UNSD = :U and PPZ = :PPZ")
                 .setAll({{"O", k.owner},
                          {"KD", k.kd},
                          {"NKD", k.nkd},
                          {"KP", k.kp},
                          {"DTO", k.dto},
                          {"KTD", k.ktd},
                          {"U", k.unsd},
                          {"PPZ", k.ppz}})
                 .open(tx);
    ASSERT_TRUE(c.next());
    const ArrangementRow stored = rowOf(c);
    c.close();
    // Both rows are packed into the chosen-row record and compared byte for byte. The tie below
    // covers the columns the record leaves out.
    uint8_t fromList[kChosenRecordSize], fromTable[kChosenRecordSize];
    std::string error;
    ASSERT_TRUE(packChosenRow(l.row, fromList, error)) << error;
    ASSERT_TRUE(packChosenRow(stored, fromTable, error)) << error;
    EXPECT_EQ(std::memcmp(fromList, fromTable, kChosenRecordSize), 0);
    // Columns the record leaves out.
    EXPECT_EQ(std::tie(l.row.okl1, l.row.kurc, l.row.prps, l.row.kodpr, l.row.fdpsk, l.row.mst),
              std::tie(stored.okl1, stored.kurc, stored.prps, stored.kodpr, stored.fdpsk, stored.mst));
  }
  tx.commit();
  // A row gone since the list was read leaves the line as the list read it.
  exec(att(), "delete from KDHTRO where OWNER = 3 and KP = :KP", {{"KP", kIvanov}});
  // Ivanov's row was deleted above; the detail read on the copy finds nothing. The line keeps the
  // key and values the list had and is still marked detailed.
  ListLine gone = ivanov;
  read([&](db::Attachment& a, db::Transaction& t) {
    readLineDetails(a, t, gone, d);
    return 0;
  });
  EXPECT_TRUE(gone.detailed);
  EXPECT_EQ(gone.row.key(), ivanov.row.key());
  EXPECT_EQ(gone.row.nmdd, "приказ 5");
  EXPECT_NEAR(gone.row.stv, 1, kMoney);
}

TEST_F(ArrangementListTest, FiltersOfTheList) {
  struct Case {
    const char* what;
    ListParams params;
    const char* keys;
  };
  const db::Date dd = d;
  // Each case changes one parameter from the default list at d. Examples: "headers" adds the full
  // 2/6.1 header; "closed" adds the abolished 4/6.2 header; "listType 1" keeps Petrov's
  // specialists' rows and drops the turner's workers' list. The employee filters give no
  // department lines.
  const std::vector<Case> cases = {
      {"headers without a free rate",
       {.date = dd, .headers = true},
       "1 4 4/6.2/101 2 2/6.1 2/6.1/101 3 3/5.1 3/5.1/100 "},
      {"closed rows", {.date = dd, .closed = true}, "1 4 4/6.2 4/6.2/101 2 2/6.1/101 3 3/5.1 3/5.1/100 "},
      {"outside the staff too",
       {.date = dd, .outsideStaff = true},
       "1 4 4/6.2/101 2 2/6.1/101 3 3/6.1 3/6.1/101 3/5.1 3/5.1/100 "},
      {"outside the staff only",
       {.date = dd, .mainPositions = false, .outsideStaff = true},
       "1 4 2 3 3/6.1 3/6.1/101 "},
      {"headers only", {.date = dd, .rowFilter = 1}, "1 4 2 3 3/5.1 "},
      {"employees only", {.date = dd, .rowFilter = 2}, "1 4 4/6.2/101 2 2/6.1/101 3 3/5.1/100 "},
      {"workers' list", {.date = dd, .listType = 2}, "1 4 2 3 3/5.1 3/5.1/100 "},
      {"specialists' list", {.date = dd, .listType = 1}, "1 4 4/6.2/101 2 2/6.1/101 3 "},
      {"the shop and its section", {.date = dd, .department = 2}, "2 2/6.1/101 3 3/5.1 3/5.1/100 "},
      {"the section", {.date = dd, .department = 3}, "3 3/5.1 3/5.1/100 "},
      {"before the holders came", {.date = ymd(2020, 6, 1), .department = 3}, "3 3/5.1 "},
      {"the latest state", {.date = kLatestState, .department = 4}, "4 4/5.1 4/6.2/101 "},
      {"an employee over all departments", {.date = dd, .employee = kPetrov}, "4/6.2/101 2/6.1/101 "},
      {"an employee, outside the staff too",
       {.date = dd, .employee = kPetrov, .outsideStaff = true},
       "4/6.2/101 2/6.1/101 3/6.1/101 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keys(list(c.params)), c.keys);
  }
  // The abolished header shows its abolition; the latest state's SUM4 is read on the date itself.
  const auto closed = list({.date = d, .department = 4, .closed = true});
  ASSERT_GE(closed.size(), 2u);
  EXPECT_EQ(closed[1].row.ktd, 111);
  EXPECT_EQ(closed[1].employeeName, "Упразнение должности");
}

TEST_F(ArrangementListTest, PlansReadKdhtroThroughIndexes) {
  // Every KDHTRO alias of the statements: the rows, the later-row test and the computed columns.
  const std::regex fullScan(R"(\b(R|L|O|C|S|V|M) NATURAL)");
  // Both statement sets are checked: the list of departments and the list for one employee.
  for (const bool ofEmployee : {false, true}) {
    for (const std::string& text : arrangementListSql(ofEmployee)) {
      const std::string plan = qztest::statementPlan(att(), text);
      SCOPED_TRACE(plan);
      EXPECT_FALSE(std::regex_search(plan, fullScan));
    }
  }
}

// On a filled database the optimizer weighs the tables by their size, and an empty one hides the
// full scans it would choose there: the demo enterprise, with its index statistics as they are and as
// a restore would make them, for a department, the whole enterprise and an employee.
TEST(ArrangementPlans, KdhtroIsReadThroughIndexesOnAFilledDatabase) {
  auto demo = qztest::defaultDemoOptions();
  // 3000 employees give more than 5000 KDHTRO rows. At that size the optimizer's choice between
  // index and full scan is decided by the statistics.
  demo.employees = 3000;
  qztest::TestDatabases dbs(demo);
  ASSERT_GT(firstRow(dbs.payroll(), "select count(*) from KDHTRO").at(0).toInt(), 5000);
  const std::regex fullScan(R"(\b(R|L|O|C|S|V|M) NATURAL)");
  const auto check = [&] {
    for (const bool ofEmployee : {false, true}) {
      for (const std::string& text : arrangementListSql(ofEmployee)) {
        const std::string plan = qztest::statementPlan(dbs.payroll(), text);
        SCOPED_TRACE(plan);
        EXPECT_FALSE(std::regex_search(plan, fullScan));
      }
    }
  };
  {
    SCOPED_TRACE("statistics of the empty tables");
    check();
  }
  // Recomputes the selectivity of every index on the three tables the statements join, so the
  // second check runs with the statistics of the filled tables.
  for (const auto& index : allRows(dbs.payroll(),
                                   "select trim(RDB$INDEX_NAME) from RDB$INDICES where RDB$RELATION_NAME in "
                                   "('KDHTRO', 'OTZKPN', 'OTZNKP')"))
    exec(dbs.payroll(), "set statistics index " + index.at(0).toText());
  dbs.detachAll();  // the new statistics are read on the next attachment
  SCOPED_TRACE("statistics of the filled tables");
  check();
}

// ---- Writes ---------------------------------------------------------------------------------------

class ArrangementWriteTest : public ArrangementTest {
 protected:
  const db::Date jan = ymd(2024, 1, 1), mar = ymd(2024, 3, 1), jun = ymd(2024, 6, 1);
  const ArrangementKey positionAbolition{10, 5, 1, 0, jun, 111, 9, 0};

  void SetUp() override {
    // Position 10/5/1 abolished on 1 Jun (UNSD 9): it closed the header and Sidorov's row; Kozlov
    // left on 1 Mar (UNSD 3).
    insert(att(), closedBy(row(10, 5, 1, 0, jan, 11, 1, 2), jun, 111, 9));
    insert(att(), closedBy(row(10, 5, 1, 100, jan, 21, 2, 1), mar, 121, 3));
    insert(att(), closedBy(row(10, 5, 1, 100, mar, 121, 3, 1), jun, 111, 9));
    insert(att(), closedBy(row(10, 5, 1, 101, mar, 21, 4, 1), jun, 111, 9));
    insert(att(), abolition(10, 5, 1, jun, 111, 9));
    // Position 10/5/2 abolished the same day by its own order line, and a row whose link only the
    // position tells apart from the first abolition's.
    insert(att(), closedBy(row(10, 5, 2, 0, jan, 11, 20, 1), jun, 111, 29));
    insert(att(), abolition(10, 5, 2, jun, 111, 29));
    // KP 102's row on position 2 carries UNSDK 9 like position 1's rows. Only NKD separates it,
    // and it must stay closed when position 1's abolition is cancelled.
    insert(att(), closedBy(row(10, 5, 2, 102, jan, 21, 21, 1), jun, 111, 9));
  }
  // One line per row, with key and closing columns in key order. The failing writes compare it
  // before and after to show that nothing changed.
  std::string snapshot() {
    std::string s;
    for (const auto& r : allRows(att(),
                                 "select OWNER, KD, NKD, KP, UNSD, KTD, DTOK, KTDK, UNSDK from KDHTRO "
                                 "order by OWNER, KD, NKD, KP, UNSD"))
      for (const auto& v : r) s += v.toText() + (&v == &r.back() ? "\n" : " ");
    return s;
  }
};

TEST_F(ArrangementWriteTest, CancellingAPositionAbolitionReopensWhatItClosed) {
  // Trace: the header and KP 101 reopen with their own types. KP 100's leaving row reopens, while
  // his arrival stays closed by the leaving (121/3). The abolition row itself is deleted.
  cancelAbolition(connection(), positionAbolition);
  EXPECT_EQ(closing(att(), 10, 5, 1, 0, 1), "open 11");
  EXPECT_EQ(closing(att(), 10, 5, 1, 100, 2), "closed 121/3");
  EXPECT_EQ(closing(att(), 10, 5, 1, 100, 3), "open 121");
  EXPECT_EQ(closing(att(), 10, 5, 1, 101, 4), "open 21");
  EXPECT_EQ(closing(att(), 10, 5, 1, 0, 9), "none");
  // The other position keeps its abolition and everything it closed.
  EXPECT_EQ(closing(att(), 10, 5, 2, 0, 20), "closed 111/29");
  EXPECT_EQ(closing(att(), 10, 5, 2, 0, 29), "closed 111/29");
  EXPECT_EQ(closing(att(), 10, 5, 2, 102, 21), "closed 111/9");
}

TEST_F(ArrangementWriteTest, AnAbolitionThatClosedNothingIsNotCancelled) {
  insert(att(), abolition(10, 5, 3, jun, 111, 39));
  const std::string before = snapshot();
  try {
    cancelAbolition(connection(), {10, 5, 3, 0, jun, 111, 39, 0});
    FAIL() << "cancelled";
  } catch (const qz::Failure& e) {
    EXPECT_STREQ(e.what(), "Упразднение не закрывало ни одной записи должности. Отмена невозможна.");
  }
  // The refused cancel leaves every row, including the abolition, as it was.
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ArrangementWriteTest, CancellingADepartmentAbolition) {
  // Department 30: its header and a position closed by the abolition, a position closed before it.
  insert(att(), closedBy(row(30, 0, 0, 0, jan, 1, 50), jun, 101, 59));
  insert(att(), closedBy(row(30, 5, 1, 0, jan, 11, 51), jun, 101, 59));
  insert(att(), closedBy(row(30, 5, 2, 0, jan, 11, 52), mar, 111, 53));
  insert(att(), abolition(30, 0, 0, jun, 101, 59));
  // Department 31: the abolition closed only a position, which sorts after the abolition row.
  insert(att(), closedBy(row(31, 5, 1, 0, jan, 11, 60), jun, 101, 69));
  insert(att(), abolition(31, 0, 0, jun, 101, 69));
  // Department 32: the abolition closed nothing.
  insert(att(), abolition(32, 0, 0, jun, 101, 79));
  // OTZRUC2 marks for departments 30, 32 and 33. The cancels clear PRZ for 30 and 32; 33 has no
  // cancel and keeps 1.
  exec(att(), "insert into OTZRUC2 (KP, PRZ) values (30, 1)");
  exec(att(), "insert into OTZRUC2 (KP, PRZ) values (32, 1)");
  exec(att(), "insert into OTZRUC2 (KP, PRZ) values (33, 1)");

  cancelAbolition(connection(), {30, 0, 0, 0, jun, 101, 59, 0});
  EXPECT_EQ(closing(att(), 30, 0, 0, 0, 50), "open 1");
  EXPECT_EQ(closing(att(), 30, 5, 1, 0, 51), "open 11");
  // Position 2 of department 30 was closed by another order line, so it stays closed.
  EXPECT_EQ(closing(att(), 30, 5, 2, 0, 52), "closed 111/53");
  EXPECT_EQ(closing(att(), 30, 0, 0, 0, 59), "none");

  cancelAbolition(connection(), {31, 0, 0, 0, jun, 101, 69, 0});
  EXPECT_EQ(closing(att(), 31, 5, 1, 0, 60), "open 11");
  EXPECT_EQ(closing(att(), 31, 0, 0, 0, 69), "none");  // no second header beside the reopened rows

  cancelAbolition(connection(), {32, 0, 0, 0, jun, 101, 79, 0});
  // The abolition of department 32 closed nothing. Its own row is reopened as the department
  // header, KTD 1 with no closing, instead of being refused like a position abolition.
  EXPECT_EQ(closing(att(), 32, 0, 0, 0, 79), "open 1");

  EXPECT_EQ(allRows(att(), "select KP, PRZ from OTZRUC2 order by KP"),
            (std::vector<std::vector<db::Value>>{{30, 0}, {32, 0}, {33, 1}}));
}

TEST_F(ArrangementWriteTest, DeletingAVacancy) {
  // Position 1 has two header rows and no holders. Position 2 is another vacancy. Position 3 has
  // an employee row, which is movement.
  insert(att(), row(20, 5, 1, 0, jan, 11, 70, 1));
  insert(att(), row(20, 5, 1, 0, mar, 11, 71, 2));
  insert(att(), row(20, 5, 2, 0, jan, 11, 72, 1));
  insert(att(), row(20, 5, 3, 0, jan, 11, 73, 1));
  insert(att(), row(20, 5, 3, 100, mar, 21, 74, 1));
  const auto count = [&] { return firstRow(att(), "select count(*) from KDHTRO")[0].toInt(); };
  const auto rows = count();

  // The count is unchanged: the vacancy's rows are not deleted. Both header rows of position 1
  // stay open with KTD 312, and position 2 is untouched.
  deleteVacancy(connection(), 20, 5, 1);
  EXPECT_EQ(count(), rows);
  EXPECT_EQ(closing(att(), 20, 5, 1, 0, 70), "open 312");
  EXPECT_EQ(closing(att(), 20, 5, 1, 0, 71), "open 312");
  EXPECT_EQ(closing(att(), 20, 5, 2, 0, 72), "open 11");

  const std::string before = snapshot();
  try {
    // Position 3 has an employee row, so deleteVacancy throws and the snapshot shows no row
    // changed.
    deleteVacancy(connection(), 20, 5, 3);
    FAIL() << "deleted";
  } catch (const qz::Failure& e) { EXPECT_STREQ(e.what(), "По вакансии есть движение, удалить нельзя"); }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ArrangementWriteTest, AFailedWriteLeavesEverythingAsItWas) {
  insert(att(), row(20, 5, 1, 0, jan, 11, 70, 1));
  const std::string before = snapshot();
  // A failed write must throw Failure whose text starts with the operation's heading on its own
  // line and contains the reason. The rows must also match the snapshot taken before.
  const auto expectFailure = [&](auto&& write, const std::string& heading, const std::string& reason) {
    try {
      write();
      FAIL() << "written";
    } catch (const qz::Failure& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(heading + "\n", 0), 0u) << text;
      EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
    EXPECT_EQ(snapshot(), before);
  };
  const auto cancel = [&] { cancelAbolition(connection(), positionAbolition); };
  const auto vacancy = [&] { deleteVacancy(connection(), 20, 5, 1); };
  const std::string held = "Запись изменяется другим пользователем";
  {
    // Another user holds Sidorov's row, which the cancel reopens, and the vacancy's header.
    auto other = db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll));
    db::Transaction hold(*other);
    other->prepare("update KDHTRO set PRIMD = 'занято' where OWNER = 10 and KP = 101").execute(hold);
    other->prepare("update KDHTRO set PRIMD = 'занято' where OWNER = 20").execute(hold);
    expectFailure(cancel, "Ошибка удаления упразнения должности", held);
    expectFailure(vacancy, "Ошибка удаления вакансии", held);
    // Rolling back releases the held rows before the trigger cases below.
    hold.rollback();
  }
  // A trigger refuses the deleting and the changing of the rows after the reopening went through.
  exec(att(), "create exception ARR_STOP 'refused by the trigger'");
  // With these triggers the cancel can reopen rows but not delete the abolition, and the vacancy
  // cannot become 312. An unchanged snapshot shows the reopening was undone together with the
  // refused step.
  exec(att(), "create trigger ARR_NO_DELETE for KDHTRO before delete as begin exception ARR_STOP; end");
  exec(att(),
       "create trigger ARR_NO_312 for KDHTRO before update as begin if (new.KTD = 312) then exception ARR_STOP; end");
  expectFailure(cancel, "Ошибка удаления упразнения должности", "refused by the trigger");
  expectFailure(vacancy, "Ошибка удаления вакансии", "refused by the trigger");
}

// ---- The chosen-row record ------------------------------------------------------------------------

TEST(ChosenRowRecord, FieldsAtTheirOffsets) {
  // Values near the edges of each field: owner 40000 needs all 16 bits unsigned, KTD −21 is
  // negative, UNSD uses 32 bits, and PRIMD is longer than its field.
  ArrangementRow r;
  r.owner = 40000;
  r.kd = 5;
  r.nkd = 3;
  r.kp = 0;
  r.dto = ymd(2024, 3, 1);
  r.ktd = -21;
  r.unsd = 0x12345678;
  r.nn = 7;
  r.ktht = 2;
  r.okl = 30000.5;
  r.stv = 0.75;
  r.ktpd = 3;
  r.nmdd = "Уточнение";
  r.primd = std::string(250, 'x');
  r.ktdk = 111;
  r.unsdk = 77;
  r.dtok = ymd(2025, 12, 31);
  r.vd = 3;
  r.kzu = 9;
  r.ts = 4;
  // Filled with 0xEE, so every zero checked below was written by packChosenRow and not left over.
  std::vector<uint8_t> out(kChosenRecordSize, 0xEE);
  std::string error;
  ASSERT_TRUE(packChosenRow(r, out.data(), error)) << error;
  using namespace qz::bytes;
  EXPECT_EQ(loadLe16(&out[0]), 40000);
  EXPECT_EQ(loadLe16(&out[2]), 5);
  EXPECT_EQ(loadLe16(&out[4]), 3);
  EXPECT_EQ(loadLe16(&out[8]), *qz::packFamDate(2024, 3, 1));
  // KTD is read back as signed 16 bits: −21 is stored in two's complement.
  EXPECT_EQ(static_cast<int16_t>(loadLe16(&out[10])), -21);
  EXPECT_EQ(loadLe32(&out[12]), 0x12345678u);
  EXPECT_EQ(out[18], 0);
  EXPECT_EQ(loadLe16(&out[19]), 7);
  EXPECT_EQ(loadLe16(&out[21]), 2);
  EXPECT_DOUBLE_EQ(loadLeDouble(&out[23]), 30000.5);
  EXPECT_DOUBLE_EQ(loadLeDouble(&out[55]), 0.75);
  EXPECT_EQ(loadLe16(&out[93]), 3);
  // NMDD is stored in Windows-1251, followed by a terminating zero right after its bytes.
  const std::string nmdd = text::utf8ToWin1251("Уточнение");
  EXPECT_EQ(std::memcmp(&out[95], nmdd.data(), nmdd.size()), 0);
  EXPECT_EQ(out[95 + nmdd.size()], 0);
  // Byte 194 is zero and PRIMD starts at 195. Only 200 of its 250 characters fit, the last at 394.
  EXPECT_EQ(out[194], 0);
  EXPECT_EQ(out[195], 'x');
  EXPECT_EQ(out[394], 'x');  // 200 of the 250 characters
  EXPECT_EQ(loadLe16(&out[395]), 111);
  EXPECT_EQ(loadLe32(&out[397]), 77u);
  EXPECT_EQ(loadLe16(&out[401]), *qz::packFamDate(2025, 12, 31));
  EXPECT_EQ(loadLe16(&out[403]), 3);
  EXPECT_EQ(loadLe16(&out[415]), 9);
  // Bytes 417 to 422 are written as zeros.
  for (std::size_t i = 417; i < 423; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(loadLe16(&out[423]), 4);
  EXPECT_EQ(loadLe16(&out[425]), 0);

  // Without DTOK and KTDK, their fields are packed as 0 and not left at the previous values.
  r.dtok.reset();
  r.ktdk.reset();
  ASSERT_TRUE(packChosenRow(r, out.data(), error));
  EXPECT_EQ(loadLe16(&out[401]), 0);
  EXPECT_EQ(loadLe16(&out[395]), 0);
}

TEST(ChosenRowRecord, RefusesWhatDoesNotFit) {
  // The only valid row here: every case spoils one field of a copy of it.
  ArrangementRow good;
  good.owner = 1;
  good.kd = 5;
  good.dto = db::Date::fromYmd(2024, 3, 1);
  struct Case {
    const char* what;
    void (*spoil)(ArrangementRow&);
    const char* named;
  };
  // Owner 70000 exceeds 16 bits. KTD 40000 is refused although it fits in 16 unsigned bits,
  // because KTD is packed signed, as −21 above shows. Dates are accepted only from 1980 to 2107.
  const Case cases[] = {
      {"department code", [](ArrangementRow& r) { r.owner = 70000; }, "OWNER"},
      {"negative position code", [](ArrangementRow& r) { r.kd = -1; }, "KD"},
      {"movement type", [](ArrangementRow& r) { r.ktd = 40000; }, "KTD"},
      {"tariff grid", [](ArrangementRow& r) { r.ts = 33000; }, "TS"},
      {"date before 1980", [](ArrangementRow& r) { r.dto = db::Date::fromYmd(1979, 12, 31); }, "DTO"},
      {"closing date after 2107", [](ArrangementRow& r) { r.dtok = db::Date::fromYmd(2108, 1, 1); }, "DTOK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArrangementRow r = good;
    c.spoil(r);
    std::vector<uint8_t> out(kChosenRecordSize, 0xEE);
    std::string error;
    EXPECT_FALSE(packChosenRow(r, out.data(), error));
    // The error text must name the spoiled column, so the user sees which field did not fit.
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

}  // namespace
