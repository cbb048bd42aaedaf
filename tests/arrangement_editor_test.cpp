// The position editor of the arrangement on a fresh schema database: a new header with the
// department headers of its chain, the next NKD, the abolition and its cancelling, the refusals
// of the abolition, the payroll extension's months, the order correction, the exclusion flip, the
// salary by the tariff grid, a save a trigger breaks midway, and the form's own save path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "arrangement/arrangement_editor.h"
#include "arrangement/arrangement_records.h"
#include "arrangement/line_edits.h"
#include "arrangement/line_store.h"
#include "arrangement/position_save.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "messages/messages.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/dialog_script.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::arrangement;
using qztest::allRows;
using qztest::exec;
using qztest::firstRow;
using qztest::ymd;

// Four levels: the plant, its shop, the shop's section and the section's team, none with a header.
constexpr int kPlant = 10, kShop = 11, kSection = 12, kTeam = 13;
// Values of the KD column; the fixture names 5 and 6 in ZPKD, and every header these tests create,
// correct or abolish carries one of them.
constexpr int kTurner = 5, kFitter = 6;
// KP of the employee the fixture adds, with table number 1001 in department 13 (kTeam). Rows with
// KP 0 are the position's own headers; rows with KP kWorker are the worker's.
constexpr int kWorker = 100;

// One KDHTRO row as the fixture stores it: the key columns first, then the three closing columns.
// The closing columns are set only on rows a later row closed.
struct Row {
  int owner, kd, nkd, kp;
  db::Date dto;
  int ktd, unsd;
  // Left unset, the closing columns go in as NULL through orNull. The rows the comment above calls
  // open have all three unset.
  std::optional<db::Date> dtok = std::nullopt;
  std::optional<int> ktdk = std::nullopt, unsdk = std::nullopt;
};

// The shop's first row is of 1 Feb 2020, the section's of 1 Jul 2019, the team's of 1 Mar 2021.
// The team's fitter 1 is held by the worker from April 2021 and moved to other terms in September;
// fitter 2 was closed by a later header; fitter 3 has two open headers; fitter 4 is open with nobody.
const Row kRows[] = {
    {kShop, kTurner, 1, 0, ymd(2020, 2, 1), 11, 1},
    {kSection, kTurner, 1, 0, ymd(2019, 7, 1), 11, 2},
    {kTeam, kFitter, 1, 0, ymd(2021, 3, 1), 11, 3},
    {kTeam, kFitter, 1, kWorker, ymd(2021, 4, 1), 21, 4, ymd(2021, 9, 10), 22, 5},
    {kTeam, kFitter, 1, kWorker, ymd(2021, 9, 10), 22, 5},
    {kTeam, kFitter, 2, 0, ymd(2021, 3, 1), 11, 6, ymd(2021, 6, 1), 12, 7},
    {kTeam, kFitter, 2, 0, ymd(2021, 6, 1), 12, 7},
    {kTeam, kFitter, 4, 0, ymd(2021, 3, 1), 11, 8},
    {kTeam, kFitter, 3, 0, ymd(2021, 3, 1), 11, 9},
    {kTeam, kFitter, 3, 0, ymd(2021, 7, 1), 12, 10},
};

// Builds the key in the declared member order, with 0 as the last member. A key made from a kRows
// entry matches the row the fixture stored, so saves and reads find it by its UNSD.
ArrangementKey keyOf(const Row& r) {
  return {r.owner, r.kd, r.nkd, r.kp, r.dto, r.ktd, r.unsd, 0};
}

// Each test gets a fresh schema database holding four departments, one employee, two position
// codes and the kRows rows. The save functions under test take payroll_, while the fixture writes
// and the checks read through att().
class PositionEditor : public ::testing::Test {
 protected:
  // The steps run in a set order: departments, employee and codes, then the rows, then the
  // generators, and only then the second attachment.
  PositionEditor() {
    auto& a = att();
    // Pairs of {KP, OWNER}, each department owned by the one above it; the plant's owner is 0. The
    // new-header test expects one KD 0 header for each of these four.
    const int departments[][2] = {{kPlant, 0}, {kShop, kPlant}, {kSection, kShop}, {kTeam, kSection}};
    for (const auto& [kp, owner] : departments) {
      qztest::addDepartment(a, kp, owner, "Отдел " + std::to_string(kp));
      // OTZNKP receives the same KP and OWNER pairs as the departments.
      exec(a, "insert into OTZNKP (KP, OWNER) values (:KP, :O)", {{"KP", kp}, {"O", owner}});
    }
    // The journal test reads 1001 back as the line's tn and this name as the line's name.
    qztest::addEmployee(a, 100, 13, 1001, "Токарев И.И.");
    // ZPKD supplies the position names; the journal test expects "Слесарь" as the name of a KD 6
    // header.
    exec(a, "insert into ZPKD (D, N) values (5, 'Токарь')");
    exec(a, "insert into ZPKD (D, N) values (6, 'Слесарь')");
    for (const Row& r : kRows) {
      // Every row shares these values. The abolition test reads STV 1 and OKL 30000 back from the
      // abolition row, so that row carries the values of the header it closes.
      qztest::addKdhtro(a, {.owner = r.owner,
                            .kd = r.kd,
                            .nkd = r.nkd,
                            .kp = r.kp,
                            .dto = r.dto,
                            .ktd = r.ktd,
                            .unsd = r.unsd,
                            .nn = 3,
                            .ktht = 2,
                            .okl = 30000,
                            .stv = 1,
                            .kat = 4,
                            .rz = 3,
                            .opl = 1,
                            .kut = 1,
                            .krr = 1,
                            .ktpd = 1,
                            .ktdk = qztest::orNull(r.ktdk),
                            .unsdk = qztest::orNull(r.unsdk),
                            .dtok = qztest::orNull(r.dtok),
                            .vd = 1,
                            .iff = 1});
    }
    // Generators past the rows' numbers.
    exec(a, "set generator UNSD_GEN to 1000");
    // The tests insert orders 40 and 41 by hand, so the orders the saves generate stay clear of
    // them.
    exec(a, "set generator UND_GEN to 500");
    // A second attachment to the same payroll database, opened from the same parameters. The saves
    // use it and the checks read through att().
    payroll_.attach(db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll)));
  }

  // The attachment for all setup statements and all checks.
  db::Attachment& att() { return dbs_.payroll(); }

  // The new header for code kd in department owner: rate 2, salary 41000, list type 2, order
  // "17-к" of 10 Jan 2024, change date 15 Jan 2024. The key is left for the save to fill. The
  // checks find the change date as the key's DTO, the order date as DTV, the number as ND and
  // listType as KTHT.
  static PositionEdit newHeader(int owner, int kd) {
    PositionEdit e;
    e.key.owner = owner;
    e.values.kd = kd;
    e.values.stv = 2;
    e.values.okl = 41000;
    e.values.ktpd = 1;
    e.values.vd = 1;
    e.listType = 2;
    e.orderNumber = "17-к";
    e.orderDate = ymd(2024, 1, 10);
    e.changeDate = ymd(2024, 1, 15);
    e.today = ymd(2024, 2, 1);
    return e;
  }
  // A correction of a stored row with its own values.
  PositionEdit correction(const Row& r) {
    // Starts from the stored row: e.values is read back in its own committed transaction. The
    // callers pass only kRows entries, which the fixture stored.
    PositionEdit e;
    e.key = keyOf(r);
    db::Transaction tx(att());
    e.values = *readRow(att(), tx, e.key);
    tx.commit();
    // With the order group off, the save leaves the line's order as it is; the "order group
    // disabled" case below shows that typed order values are then ignored.
    e.orderEnabled = false;
    return e;
  }
  // All rows of a query through att().
  std::vector<std::vector<db::Value>> rows(const std::string& sql) { return allRows(att(), sql); }
  // The first column of the first row, as an integer.
  int64_t count(const std::string& sql) { return firstRow(att(), sql)[0].toInt(); }
  // Everything the saves may write, for "nothing changed".
  std::string snapshot() {
    // Puts every row of the five tables into one string, one line per row and "|" after each
    // value. Two equal snapshots mean a refused save left none of these tables changed.
    std::string s;
    for (const char* table : {"KDHTRO", "KDSDJS", "KDSDJZ", "OTZNAD", "ZPLSPRO"})
      for (const auto& row : rows(std::string("select * from ") + table)) {
        for (const auto& v : row) s += v.toText() + "|";
        s += "\n";
      }
    return s;
  }

  // Declared before payroll_, so the databases are built before the second attachment opens and
  // are destroyed after it.
  qztest::TestDatabases dbs_{qztest::Content::Schema};
  // The connection passed to every save function.
  qz::Connection payroll_;
};

TEST_F(PositionEditor, NewHeaderWritesTheMissingDepartmentHeadersAndItsOrder) {
  // The team has no turner and no department in its chain has a header, so this save must write
  // all four department headers as well.
  PositionEdit e = newHeader(kTeam, kTurner);
  // The fifth value is the deleted flag (the correction test sets .deleted). Only the first entry,
  // code 3, may reach OTZNAD.
  e.allowances = {{3, 1, qz::staffing::kAllowanceAmount, 1500, 0}, {4, 2, qz::staffing::kAllowancePercent, 10, 1}};
  // Returns the key of the new position header, not the key of a department header.
  const ArrangementKey key = saveNewHeader(payroll_, e);

  // One order line for all department headers; each a day before its department's first row, or
  // the change date for a department without rows.
  const auto headers = rows("select OWNER, DTO, KTD, UNSD, KTHT, DTOK from KDHTRO where KD = 0 order by OWNER");
  // One KD 0 header per department of the chain, ordered by OWNER from 10 to 13.
  ASSERT_EQ(headers.size(), 4u);
  // The plant has no rows, so its header takes the change date, 15 Jan 2024. The shop's first row
  // is 1 Feb 2020, giving 31 Jan 2020. The section's 1 Jul 2019 gives 30 Jun 2019, and the team's
  // 1 Mar 2021 gives 28 Feb 2021.
  const db::Date expected[] = {ymd(2024, 1, 15), ymd(2020, 1, 31), ymd(2019, 6, 30), ymd(2021, 2, 28)};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(headers[i][1].toDate(), expected[i]) << i;
    EXPECT_EQ(headers[i][2].toInt(), 1);
    // All four share the first header's UNSD, which is the single order line the comment above
    // speaks of.
    EXPECT_EQ(headers[i][3].toInt(), headers[0][3].toInt());
    EXPECT_EQ(headers[i][4].toInt(), 0);
    EXPECT_TRUE(headers[i][5].isNull());
  }

  EXPECT_EQ(key.owner, kTeam);
  EXPECT_EQ(key.kd, kTurner);
  // NKD 1 because the team had no turner; DTO is the change date.
  EXPECT_EQ(key.nkd, 1);
  EXPECT_EQ(key.dto, ymd(2024, 1, 15));
  EXPECT_EQ(key.ktd, 11);
  // The position header has its own UNSD, apart from the one shared by the department headers.
  EXPECT_NE(key.unsd, headers[0][3].toInt());
  const auto header =
      firstRow(att(), "select STV, OKL, KTHT, DTOK, KTDK, UNSDK from KDHTRO where UNSD = :U", {{"U", key.unsd}});
  EXPECT_EQ(header[0].toDouble(), 2);
  EXPECT_EQ(header[1].toDouble(), 41000);
  EXPECT_EQ(header[2].toInt(), 2);
  // The new header is open: all three closing columns are NULL.
  EXPECT_TRUE(header[3].isNull() && header[4].isNull() && header[5].isNull());

  // The line in KDSDJS joins its order in KDSDJZ through UND. KTD 11, KSD 0, KP 0 and DTO equal to
  // the change date are expected, with the order's DTV and ND taken from the edit.
  const auto line = firstRow(att(),
                             "select j.KTD, j.KSD, j.KP, j.DTO, z.KTD, z.DTV, z.ND from KDSDJS j join KDSDJZ z "
                             "on z.UND = j.UND where j.UNSD = :U",
                             {{"U", key.unsd}});
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line[0].toInt(), 11);
  EXPECT_EQ(line[1].toInt(), 0);
  EXPECT_EQ(line[2].toInt(), 0);
  EXPECT_EQ(line[3].toDate(), ymd(2024, 1, 15));
  EXPECT_EQ(line[4].toInt(), 11);
  EXPECT_EQ(line[5].toDate(), ymd(2024, 1, 10));
  EXPECT_EQ(line[6].toText(), "17-к");

  // The deleted work record is not written.
  const auto allowances = rows("select OWNER, PR, NKD, Z, FD, KOD, KNU, PRC, SUMMA from OTZNAD");
  ASSERT_EQ(allowances.size(), 1u);
  EXPECT_EQ(allowances[0][0].toInt(), key.unsd);
  EXPECT_EQ(allowances[0][5].toInt(), 3);
  EXPECT_EQ(allowances[0][7].toInt(), 1);
  // The remaining row is the first entry: KOD 3 and SUMMA 1500.
  EXPECT_EQ(allowances[0][8].toDouble(), 1500);

  // A second header of a code takes the NKD above the highest one, gaps aside.
  EXPECT_EQ(saveNewHeader(payroll_, newHeader(kTeam, kFitter)).nkd, 5);
  // The second save finds all four department headers present and writes no more of them.
  EXPECT_EQ(count("select count(*) from KDHTRO where KD = 0"), 4);
}

TEST_F(PositionEditor, AbolitionClosesTheLatestHeaderAndCanBeCancelled) {
  // The team's fitter 1 header, UNSD 3, KP 0. The worker's rows of the same NKD follow it.
  const Row& fitter = kRows[2];
  PositionEdit e;
  e.key = keyOf(fitter);
  e.abolitionDate = ymd(2022, 1, 1);
  e.today = ymd(2022, 1, 5);
  // Returns the key of the abolition row.
  const ArrangementKey abolition = saveAbolition(payroll_, e);
  // The abolition row has KTD 111 and the abolition date as its DTO.
  EXPECT_EQ(abolition.ktd, 111);
  EXPECT_EQ(abolition.dto, ymd(2022, 1, 1));

  // KP = 0 keeps the worker's rows out, leaving only the header and the abolition row, ordered by
  // DTO.
  const auto dated = rows(
      "select KTD, UNSD, DTOK, KTDK, UNSDK, STV, OKL from KDHTRO where OWNER = 13 and KD = 6 and NKD = 1 and KP = 0 "
      "order by DTO");
  ASSERT_EQ(dated.size(), 2u);
  // The old state closed by the abolition, the abolition closed by itself, with the line's values.
  EXPECT_EQ(dated[0][2].toDate(), ymd(2022, 1, 1));
  EXPECT_EQ(dated[0][3].toInt(), 111);
  EXPECT_EQ(dated[0][4].toInt(), abolition.unsd);
  EXPECT_EQ(dated[1][2].toDate(), ymd(2022, 1, 1));
  EXPECT_EQ(dated[1][3].toInt(), 111);
  EXPECT_EQ(dated[1][4].toInt(), abolition.unsd);
  // The abolition row keeps the fixture's STV 1 and OKL 30000.
  EXPECT_EQ(dated[1][5].toDouble(), 1);
  EXPECT_EQ(dated[1][6].toDouble(), 30000);
  // The abolition's order line: ND "DEL", dated by today (5 Jan 2022), not by the abolition date.
  const auto order = firstRow(att(),
                              "select j.KTD, z.ND, z.DTV from KDSDJS j join KDSDJZ z on z.UND = j.UND "
                              "where j.UNSD = :U",
                              {{"U", abolition.unsd}});
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order[0].toInt(), 111);
  EXPECT_EQ(order[1].toText(), "DEL");
  EXPECT_EQ(order[2].toDate(), ymd(2022, 1, 5));

  // Cancelling removes the abolition row and reopens the header: one row is left, with DTOK NULL
  // again.
  cancelAbolition(payroll_, abolition);
  const auto restored = rows("select KTD, DTOK from KDHTRO where OWNER = 13 and KD = 6 and NKD = 1 and KP = 0");
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_TRUE(restored[0][1].isNull());
}

TEST_F(PositionEditor, AbolitionRefusals) {
  // An empty message checks only that a qz::Failure is thrown, not its text.
  struct Case {
    const char* what;
    ArrangementKey key;
    std::optional<db::Date> date;
    std::string message;
  };
  // kRows[4] is the worker's current row, and kRows[5] is fitter 2's header that kRows[6] closed.
  // kRows[8] is fitter 3's first header, with kRows[9] after it. For kRows[2], 10 Sep 2021 equals
  // the position's last row date and is refused, 2038 is past the last entry date, and one case
  // gives no date.
  const Case cases[] = {
      {"employee row", keyOf(kRows[4]), ymd(2022, 1, 1), kEmployeeRowRefused},
      {"closed header", keyOf(kRows[5]), ymd(2022, 1, 1), ""},
      {"a later header follows", keyOf(kRows[8]), ymd(2022, 1, 1), ""},
      {"on the employee's last row", keyOf(kRows[2]), ymd(2021, 9, 10),
       "Дата упразднения 10.09.2021 должна быть позже последней записи должности (10.09.2021)"},
      {"past the last entry date", keyOf(kRows[2]), ymd(2038, 1, 1), kDateTooLate},
      {"no date", keyOf(kRows[2]), std::nullopt, "Ошибка даты упразнения данных должности"},
  };
  // Taken once: each case must leave the tables as they were, so one partial write fails that case
  // and every case after it.
  const std::string before = snapshot();
  for (const Case& c : cases) {
    PositionEdit e;
    e.key = c.key;
    e.abolitionDate = c.date;
    try {
      saveAbolition(payroll_, e);
      // Reached only when the save returned instead of refusing.
      ADD_FAILURE() << c.what;
    } catch (const qz::Failure& error) {
      // Case text is compared only where one is given.
      if (!c.message.empty()) { EXPECT_EQ(error.what(), c.message) << c.what; }
    }
    EXPECT_EQ(snapshot(), before) << c.what;
  }
}

TEST_F(PositionEditor, ASaveOverALineChangedByAnotherUserIsRefused) {
  struct Case {
    const char* what;
    // A reference into kRows, which outlives the case array.
    const Row& row;
    // saveCorrection and saveAbolition share this signature, so one loop drives both.
    ArrangementKey (*save)(qz::Connection&, const PositionEdit&);
  };
  const Case cases[] = {{"correction", kRows[2], saveCorrection}, {"abolition", kRows[2], saveAbolition}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // shown records what the editor displayed. The save compares it with the stored row, and a
    // difference is refused with kChangedMeanwhile.
    PositionEdit e = correction(c.row);
    e.shown = e.values;
    e.values.okl = 41000;
    // An abolition date and today are set so the same edit serves both saves.
    e.abolitionDate = ymd(2022, 1, 1);
    e.today = ymd(2022, 1, 5);
    // Another user corrects the salary after the editor read the line.
    exec(att(), "update KDHTRO set OKL = 39000 where UNSD = :U", {{"U", c.row.unsd}});
    const std::string before = snapshot();
    try {
      c.save(payroll_, e);
      ADD_FAILURE() << "saved";
    } catch (const qz::Failure& error) { EXPECT_STREQ(error.what(), kChangedMeanwhile); }
    EXPECT_EQ(snapshot(), before);
    // Puts back the salary that was read, so the next case and the final correction find the row
    // as the fixture left it.
    exec(att(), "update KDHTRO set OKL = :O where UNSD = :U", {{"O", e.shown->okl}, {"U", c.row.unsd}});
  }
  // As read, the correction goes through.
  PositionEdit e = correction(kRows[2]);
  e.shown = e.values;
  e.values.okl = 41000;
  saveCorrection(payroll_, e);
  EXPECT_EQ(firstRow(att(), "select OKL from KDHTRO where UNSD = 3")[0].toDouble(), 41000);
}

TEST_F(PositionEditor, PayrollExtensionKeepsClosedMonthsAndLaterVersions) {
  // The worker's (KP 100) months from March to October 2021 without July, each with PERC5 and
  // PERC3 equal to 1.
  for (const auto& month : {ymd(2021, 3, 1), ymd(2021, 4, 1), ymd(2021, 5, 1), ymd(2021, 6, 1), ymd(2021, 8, 1),
                            ymd(2021, 9, 1), ymd(2021, 10, 1)})
    exec(att(), "insert into ZPLSPRO (KP, FD, PERC5, PERC3) values (100, :FD, 1, 1)", {{"FD", month}});
  // The worker's row from 1 Apr 2021, closed on 10 Sep 2021 by the next row. The correction sets
  // VD 7 and TS 3, effective from 15 Jun 2021.
  PositionEdit e = correction(kRows[3]);
  e.values.vd = 7;
  e.values.ts = 3;
  e.actualDate = ymd(2021, 6, 15);
  saveCorrection(payroll_, e);

  std::string written;
  // Each month is rendered as "month:PERC5/PERC3". June and August, from the actuality month up to
  // the next row's month, take 7/3.
  for (const auto& r : rows("select FD, PERC5, PERC3 from ZPLSPRO order by FD")) {
    int y = 0, m = 0, d = 0;
    r[0].toDate().toYmd(y, m, d);
    written += std::to_string(m) + ":" + r[1].toText() + "/" + r[2].toText() + " ";
  }
  // March is before the row, April and May before the actuality month, September on the next row.
  EXPECT_EQ(written, "3:1/1 4:1/1 5:1/1 6:7/3 8:7/3 9:1/1 10:1/1 ");
  // VD changes on the row itself as well as on the months.
  EXPECT_EQ(firstRow(att(), "select VD, TS from KDHTRO where UNSD = 4")[0].toInt(), 7);
}

TEST_F(PositionEditor, CorrectionMakesTheLinesAllowancesThoseOfTheWorkFile) {
  // The worker's row (UNSD 4) has two allowances; another row's stays as it is.
  for (const auto& [owner, kod] : {std::pair{4, 3}, {4, 4}, {5, 3}})
    exec(att(),
         "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) values "
         "(:O, 100, 1, 0, 6, :FD, :KOD, 1, 0, 5, 0)",
         {{"O", owner}, {"FD", owner == 4 ? ymd(2021, 4, 1) : ymd(2021, 9, 10)}, {"KOD", kod}});
  PositionEdit e = correction(kRows[3]);
  {
    db::Transaction tx(att());
    // Reads UNSD 4's two allowances in the editor's form. The edits below take the first as KOD 3.
    e.allowances = lineAllowances(att(), tx, e.key);
    tx.commit();
  }
  ASSERT_EQ(e.allowances.size(), 2u);
  // KOD 3's value goes to 7, KOD 4 is marked deleted, and a new KOD 9 with KNU 2 and amount 800 is
  // added.
  e.allowances[0].value = 7;
  e.allowances[1].deleted = 1;
  e.allowances.push_back({9, 2, qz::staffing::kAllowanceAmount, 800, 0});
  saveCorrection(payroll_, e);
  std::string stored;
  for (const auto& r : rows("select OWNER, KOD, KNU, PRC, SUMMA from OTZNAD order by OWNER, KOD"))
    stored +=
        r[0].toText() + ":" + r[1].toText() + "/" + r[2].toText() + " " + r[3].toText() + " " + r[4].toText() + "; ";
  // UNSD 4 ends with KOD 3 at 7 and the new KOD 9, with KOD 4 gone. UNSD 5's allowance is
  // unchanged.
  EXPECT_EQ(stored, "4:3/1 0 7; 4:9/2 1 800; 5:3/1 0 5; ");
}

TEST_F(PositionEditor, OrderCorrectionOnlyForAnOrderOfThisLineAlone) {
  // The team's fitter 1 has order 40 alone; fitters 4 and 2 share order 41.
  exec(att(), "insert into KDSDJS (UNSD, KTD, UND, KSD, KP, DTO) values (3, 11, 40, 0, 0, '2021-03-01')");
  exec(att(), "insert into KDSDJS (UNSD, KTD, UND, KSD, KP, DTO) values (8, 11, 41, 0, 0, '2021-03-01')");
  exec(att(), "insert into KDSDJS (UNSD, KTD, UND, KSD, KP, DTO) values (6, 11, 41, 0, 0, '2021-03-01')");
  exec(att(), "insert into KDSDJZ (UND, KTD, DTV, ND) values (40, 11, '2021-02-20', '5')");
  exec(att(), "insert into KDSDJZ (UND, KTD, DTV, ND) values (41, 11, '2021-02-20', '6')");
  // row indexes kRows, enabled goes to orderEnabled, and saved tells whether the whole save must
  // go through.
  struct Case {
    const char* what;
    int row;
    bool enabled;
    std::string number;
    db::Date date;
    bool saved;
    std::string order;  // ND and DTV of the line's order after the save
  };
  // An own order may change. A shared order passes only with its number and date untouched, and a
  // change to it refuses the whole save. A disabled group passes and leaves the order alone even
  // when number 7 was typed.
  const Case cases[] = {
      {"own order changed", 2, true, "5а", ymd(2021, 2, 21), true, "5а 2021-02-21"},
      {"shared order unchanged", 7, true, "6", ymd(2021, 2, 20), true, "6 2021-02-20"},
      {"shared order changed", 7, true, "6", ymd(2021, 2, 22), false, "6 2021-02-20"},
      {"order group disabled", 7, false, "7", ymd(2021, 2, 22), true, "6 2021-02-20"},
  };
  // Raised before each save, to 2, 3, 4 and 5, so each case writes a rate no row has yet. In case
  // 3 the refused save leaves STV 3 from case 2 while stv is 4.
  double stv = 1;
  for (const Case& c : cases) {
    PositionEdit e = correction(kRows[c.row]);
    e.orderEnabled = c.enabled;
    e.orderNumber = c.number;
    e.orderDate = c.date;
    e.values.stv = stv += 1;
    try {
      saveCorrection(payroll_, e);
      EXPECT_TRUE(c.saved) << c.what;
    } catch (const qz::Failure& error) {
      EXPECT_FALSE(c.saved) << c.what;
      EXPECT_EQ(error.what(), std::string(kSharedOrder));
    }
    // Reads the line's order through KDSDJS together with the rate now stored on the row.
    const auto order = firstRow(att(),
                                "select z.ND, z.DTV, r.STV from KDHTRO r join KDSDJS j on j.UNSD = r.UNSD "
                                "join KDSDJZ z on z.UND = j.UND where r.UNSD = :U",
                                {{"U", kRows[c.row].unsd}});
    int y = 0, m = 0, d = 0;
    order[1].toDate().toYmd(y, m, d);
    char date[16];
    // Formats DTV as yyyy-mm-dd for the comparison with the case's expected text.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
    EXPECT_EQ(order[0].toText() + " " + date, c.order) << c.what;
    // STV equals the latest rate exactly when this case's save was written.
    EXPECT_EQ(order[2].toDouble() == stv, c.saved) << c.what;
  }
}

TEST_F(PositionEditor, ExclusionFlipKeepsTheClosingLink) {
  // An arrival of 2005 closed the worker's earlier row.
  qztest::addKdhtro(att(), {.owner = 13,
                            .kd = 6,
                            .nkd = 4,
                            .kp = 100,
                            .dto = ymd(2004, 1, 1),
                            .ktd = 21,
                            .unsd = 60,
                            .ktdk = 21,
                            .unsdk = 61,
                            .dtok = ymd(2005, 3, 1)});
  qztest::addKdhtro(att(), {.owner = 13, .kd = 6, .nkd = 4, .kp = 100, .dto = ymd(2005, 3, 1), .ktd = 21, .unsd = 61});
  // The key of row 61 with KTD 21.
  const ArrangementKey arrival{kTeam, kFitter, 4, kWorker, ymd(2005, 3, 1), 21, 61, 0};
  // exclusionOf works on the key alone, without the database. The 2005 arrival may be excluded;
  // the 2021 row gives None.
  EXPECT_EQ(exclusionOf(arrival), Exclusion::Exclude);
  EXPECT_EQ(exclusionOf(keyOf(kRows[3])), Exclusion::None);  // dated after 2006

  // Negates KTD on row 61 and also on the closing link of row 60, so the link keeps pointing at
  // the closing row.
  const ArrangementKey excluded = flipExclusion(payroll_, arrival);
  EXPECT_EQ(excluded.ktd, -21);
  EXPECT_EQ(exclusionOf(excluded), Exclusion::Include);
  // KTDK of row 60, the row that 61 closed.
  const auto link = [&] { return firstRow(att(), "select KTDK from KDHTRO where UNSD = 60")[0].toInt(); };
  EXPECT_EQ(firstRow(att(), "select KTD from KDHTRO where UNSD = 61")[0].toInt(), -21);
  EXPECT_EQ(link(), -21);

  // The journal shows it only when asked for excluded rows.
  const auto journal = [&](bool excludedToo) {
    db::Transaction tx(att());
    // The sixth member is the flag the lambda passes as excludedToo.
    auto lines = positionJournal(att(), tx, {kTeam, kFitter, 4, 0, false, excludedToo, false});
    tx.commit();
    return lines;
  };
  // Row 61 is hidden without the flag and listed as the second line with it, its kind starting
  // "Исключенный ".
  EXPECT_EQ(journal(false).size(), 1u);
  ASSERT_EQ(journal(true).size(), 2u);
  EXPECT_EQ(journal(true)[1].kind.rfind("Исключенный ", 0), 0u);

  // Flipping again restores 21 on the link.
  flipExclusion(payroll_, excluded);
  EXPECT_EQ(link(), 21);
  // A row exclusionOf calls None cannot be flipped.
  EXPECT_THROW(flipExclusion(payroll_, keyOf(kRows[3])), qz::Failure);
}

TEST_F(PositionEditor, JournalListsThePositionWithItsOrders) {
  // KDSD names the kinds of KTD 11 and 21. The worker's row UNSD 4 gets order 40, "12-к" of 30 Mar
  // 2021.
  exec(att(), "insert into KDSD (KTD, NMS) values (11, 'Новая должность')");
  exec(att(), "insert into KDSD (KTD, NMS) values (21, 'Прием')");
  exec(att(), "insert into KDSDJS (UNSD, KTD, UND, KSD, KP, DTO) values (4, 21, 40, 0, 100, '2021-04-01')");
  exec(att(), "insert into KDSDJZ (UND, KTD, DTV, ND) values (40, 21, '2021-03-30', '12-к')");
  db::Transaction tx(att());
  // Both reads share one transaction. With KP 0 the header and the worker's rows are listed; with
  // KP kWorker only the worker's two rows (kRows[3] and kRows[4]) are.
  const auto all = positionJournal(att(), tx, {kTeam, kFitter, 1, 0, false, false, true});
  const auto employeeOnly = positionJournal(att(), tx, {kTeam, kFitter, 1, kWorker, false, false, false});
  tx.commit();
  ASSERT_EQ(all.size(), 3u);
  // The header's line takes its name from ZPKD and its kind from KDSD for KTD 11.
  EXPECT_EQ(all[0].name, "Слесарь");
  EXPECT_EQ(all[0].kind, "Новая должность");
  // The worker's arrival line carries the employee's name, table number and order.
  EXPECT_EQ(all[1].name, "Токарев И.И.");
  EXPECT_EQ(all[1].tn, 1001);
  EXPECT_EQ(all[1].orderNumber, "12-к");
  EXPECT_EQ(all[1].orderDate, ymd(2021, 3, 30));
  EXPECT_EQ(all[1].kind, "Прием");
  EXPECT_EQ(employeeOnly.size(), 2u);
}

TEST_F(PositionEditor, GridSalaryTakesTheGradesColumnOfTheNewestRow) {
  // Four grid rows for OPL 1 and VD 2. Row 3 has OKL01 0, and row 4 has PRI 1.
  exec(att(), "insert into OTZITRS (NN, OPL, VD, PRI, OKL01, OKL03) values (1, 1, 2, 2, 100, 9000)");
  exec(att(), "insert into OTZITRS (NN, OPL, VD, PRI, OKL01, OKL03, OKL20) values (2, 1, 2, 2, 100, 15000.5, 0.5)");
  exec(att(), "insert into OTZITRS (NN, OPL, VD, PRI, OKL01, OKL03) values (3, 1, 2, 2, 0, 1)");
  exec(att(), "insert into OTZITRS (NN, OPL, VD, PRI, OKL01, OKL03) values (4, 1, 2, 1, 100, 7)");
  db::Transaction tx(att());
  // 15000.5 is row 2's OKL03 for grade 3; the expectation passes over row 3 despite its higher NN,
  // and over row 4.
  EXPECT_EQ(gridSalary(att(), tx, 1, 2, 3), std::optional<double>(15000.5));
  // No value is expected for grade 20 (though row 2's OKL20 holds 0.5), for grade 21 or 0, for OPL
  // 0, or for VD 9, which no row has.
  for (const auto& [opl, vd, rz] : {std::tuple{1, 2, 20}, {1, 2, 21}, {1, 2, 0}, {0, 2, 3}, {1, 9, 3}})
    EXPECT_FALSE(gridSalary(att(), tx, opl, vd, rz).has_value()) << opl << " " << vd << " " << rz;
  tx.commit();
}

TEST_F(PositionEditor, ASaveBrokenMidwayLeavesNothing) {
  const std::string before = snapshot();
  // The failure text must start with kSaveFailed and a newline and contain the reason. Equal
  // snapshots show that the rows written before the failure were undone.
  const auto expectFailure = [&](auto&& save, const std::string& reason) {
    try {
      save();
      ADD_FAILURE() << "saved";
    } catch (const qz::Failure& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(std::string(kSaveFailed) + "\n", 0), 0u) << text;
      EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
    EXPECT_EQ(snapshot(), before);
  };
  // One abolition of fitter 1's header, reused by both failures below.
  PositionEdit abolition;
  abolition.key = keyOf(kRows[2]);
  abolition.abolitionDate = ymd(2022, 1, 1);
  {
    // Another user holds the header the abolition closes: refused at once, not waited for.
    auto other = db::Attachment::open(dbs_.params(schema::DatabaseKind::Payroll));
    db::Transaction hold(*other);
    other->prepare("update KDHTRO set PRIMD = 'занято' where UNSD = 3").execute(hold);
    expectFailure([&] { saveAbolition(payroll_, abolition); }, "Запись изменяется другим пользователем");
    // Releases the lock before the trigger part.
    hold.rollback();
  }
  // The order's header is refused after the department headers, the line and its order line went in.
  exec(att(), "create exception ARR_STOP 'refused by the trigger'");
  exec(att(), "create trigger ARR_NO_ORDER for KDSDJZ before insert as begin exception ARR_STOP; end");
  expectFailure([&] { saveNewHeader(payroll_, newHeader(kTeam, kTurner)); }, "refused by the trigger");
  // The abolition writes an order header too and is refused there.
  expectFailure([&] { saveAbolition(payroll_, abolition); }, "refused by the trigger");
}

// The form on the offscreen platform, its codes set as the choosers set them.
class PositionEditorForm : public PositionEditor {
 protected:
  // Each code book gets code 1, and ZPKAT gets code 4, so the codes fillNewHeader sets and the
  // fixture rows' KAT 4 resolve. The host's date, 1 Mar 2024, becomes a new header's change date.
  PositionEditorForm() {
    for (const char* table : {"OTZUT", "OTZRR", "OTZFIN", "OTZVD", "ZPKOP"})
      exec(att(), std::string("insert into ") + table + " (K, N) values (1, 'Первый')");
    exec(att(), "insert into ZPKAT (K, N) values (4, 'Рабочие')");
    host_ = std::make_unique<qztest::TestHost>(dbs_, ymd(2024, 3, 1), kTeam);
  }

  // Runs the editor with one step on it; the step leaves it open or not.
  int run(EditRequest& request, std::function<void(TfrQorla03d&)> act) {
    qztest::DialogScript script;
    script.then("frQorla03d", [&](QDialog& d) {
      act(dynamic_cast<TfrQorla03d&>(d));
      // Closed past the question about unsaved edits, which has tests of its own.
      if (d.isVisible()) d.done(QDialog::Rejected);
    });
    const int result = RunPositionEditor(host_->context(), request, nullptr);
    EXPECT_EQ(script.pending(), "");
    return result;
  }
  // Sets the codes of a complete new turner header the way the choosers do. "1,5" with a comma
  // must be stored as STV 1.5.
  static void fillNewHeader(TfrQorla03d& f) {
    using B = TfrQorla03d::Book;
    for (const auto& [book, code] :
         {std::pair{B::Kd, kTurner}, {B::Ut, 1}, {B::Rr, 1}, {B::Fin, 1}, {B::Vd, 1}, {B::Kat, 4}, {B::Opl, 1}})
      f.setCode(book, code);
    f.findChild<QLineEdit*>("edStv")->setText("1,5");
    f.findChild<QLineEdit*>("edNp")->setText("21");
  }

  // Created in the constructor body, after the base fixture has filled the database.
  std::unique_ptr<qztest::TestHost> host_;
  // For its lifetime, the tests read shown messages through loggedTexts and queue answers through
  // queueAnswer.
  qz::messages::ScriptedScope scripted_;
};

TEST_F(PositionEditorForm, SavesANewHeaderAndHandsItsKeyBack) {
  EditRequest request;
  request.key.owner = kTeam;
  request.listType = 1;
  // Starts true so the check shows the button was found disabled before the first save.
  bool prdlOffered = true;
  const int result = run(request, [&](TfrQorla03d& f) {
    EXPECT_EQ(f.windowTitle(), "Ввод нового заголовка должности");
    prdlOffered = f.findChild<QPushButton*>("btPrdl")->isEnabled();
    fillNewHeader(f);
    f.findChild<QPushButton*>("btSave")->click();
  });
  // The note button waits for a stored line.
  EXPECT_FALSE(prdlOffered);
  ASSERT_EQ(result, 0) << ::testing::PrintToString(qz::messages::loggedTexts());
  // The saved key is written back into the request; its DTO is the host's date and listType 1
  // becomes KTHT 1.
  EXPECT_EQ(request.key.kd, kTurner);
  EXPECT_EQ(request.key.ktd, 11);
  EXPECT_EQ(request.key.dto, ymd(2024, 3, 1));
  const auto header =
      firstRow(att(), "select STV, KTHT, KUT, KAT, DTOK from KDHTRO where UNSD = :U", {{"U", request.key.unsd}});
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header[0].toDouble(), 1.5);
  EXPECT_EQ(header[1].toInt(), 1);
  EXPECT_EQ(header[2].toInt(), 1);
  EXPECT_EQ(header[3].toInt(), 4);
  EXPECT_TRUE(header[4].isNull());
}

TEST_F(PositionEditorForm, AFailedSaveIsReportedAndTheEditorStaysOpen) {
  // The same trigger as above: any order header insert fails.
  exec(att(), "create exception ARR_STOP 'refused by the trigger'");
  exec(att(), "create trigger ARR_NO_ORDER for KDSDJZ before insert as begin exception ARR_STOP; end");
  const std::string before = snapshot();
  EditRequest request;
  request.key.owner = kTeam;
  bool open = false;
  const int result = run(request, [&](TfrQorla03d& f) {
    fillNewHeader(f);
    f.findChild<QPushButton*>("btSave")->click();
    // Read inside the step: after a failed save the editor is still shown.
    open = f.isVisible();
  });
  EXPECT_TRUE(open);
  EXPECT_EQ(result, -1);
  const auto texts = qz::messages::loggedTexts();
  // Exactly one message, starting with kSaveFailed, and no row left behind.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind(std::string(kSaveFailed) + "\n", 0), 0u) << texts[0];
  EXPECT_EQ(snapshot(), before);
}

// Each refusal names the field by its label and puts the focus on it, whatever had it before.
TEST_F(PositionEditorForm, ValidationKeepsTheEditorOpen) {
  struct Case {
    const char* field;
    const char* text;
    std::string message;
  };
  // Each case breaks one field of an otherwise valid header. For example, "1,23456" has five
  // digits after the comma against the four allowed, and "12 5OO" holds letters O.
  const Case cases[] = {
      {"edFd", "31.02.2024", "Ошибка в дате: день !\n(ДАТА ПРИКАЗА)"},
      {"edFd", "15.13.2024", "Ошибка в дате: месяц !\n(ДАТА ПРИКАЗА)"},
      {"edDt", "", "Не заполнены поля :\n(ДАТА ИЗМЕНЕНИЯ)"},
      {"edDt", "01.03.24г", "Дата набрана неверно: нужно дд.мм.гггг\n(ДАТА ИЗМЕНЕНИЯ)"},
      {"edDt", "01.01.2038", std::string(kDateTooLate) + "\n(ДАТА ИЗМЕНЕНИЯ)"},
      {"edStv", "0", "Нужно число больше нуля\n(СТАВКА)"},
      {"edStv", "1,23456", "Слишком много цифр: не больше 6 цифр до запятой и 4 после\n(СТАВКА)"},
      {"edOkl", "12 5OO", "Не число: «12 5OO»\n(ОКЛАД)"},
      {"edOkl", "-100", "Число не может быть отрицательным\n(ОКЛАД)"},
      {"edRz", "100", "Слишком много цифр: целое число, не больше 2 цифр\n(РАЗРЯД)"},
      {"edKdN", "", "Не заполнены поля :\n(ДОЛЖНОСТЬ)"},
  };
  for (const Case& c : cases) {
    EditRequest request;
    request.key.owner = kTeam;
    const int result = run(request, [&](TfrQorla03d& f) {
      fillNewHeader(f);
      auto* field = f.findChild<QLineEdit*>(c.field);
      field->setText(c.text);
      auto* save = f.findChild<QPushButton*>("btSave");
      // The save button takes the focus first, so the focus landing on the field proves the
      // refusal moved it there.
      save->setFocus();
      save->click();
      EXPECT_TRUE(f.isVisible()) << c.field;
      EXPECT_EQ(f.focusWidget(), field) << c.field << " " << c.text;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{c.message}) << c.field << " " << c.text;
    qz::messages::clearLog();
  }
  // No case added a row: KDHTRO still has the ten fixture rows.
  EXPECT_EQ(count("select count(*) from KDHTRO"), static_cast<int64_t>(std::size(kRows)));
}

TEST_F(PositionEditorForm, RefusesWithoutAFormAndLocksByTheRow) {
  EditRequest abolishEmployee;
  abolishEmployee.mode = emAbolish;
  abolishEmployee.key = keyOf(kRows[4]);
  // An abolition of an employee row is refused before any form is shown, with kEmployeeRowRefused.
  EXPECT_EQ(RunPositionEditor(host_->context(), abolishEmployee, nullptr), -1);
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{kEmployeeRowRefused});
  qz::messages::clearLog();

  EditRequest noDepartment;
  // A request with no department (owner 0) is refused with a message, again without a form.
  EXPECT_EQ(RunPositionEditor(host_->context(), noDepartment, nullptr), -1);
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Нет подразделения"});

  // An employee's row: its terms of employment are the personnel department's.
  EditRequest employee;
  employee.mode = emEdit;
  employee.key = keyOf(kRows[4]);
  // An employee row opens with the terms groups and the grid button disabled, while its note stays
  // reachable.
  run(employee, [](TfrQorla03d& f) {
    EXPECT_EQ(f.windowTitle(), "Коректировка данных должности сотрудника");
    for (const char* group : {"gbPrk", "gbDt", "gbKd", "gbTpd"})
      EXPECT_FALSE(f.findChild<QGroupBox*>(group)->isEnabled()) << group;
    EXPECT_FALSE(f.findChild<QPushButton*>("bOKL")->isEnabled());
    EXPECT_TRUE(f.findChild<QPushButton*>("btPrdl")->isEnabled());
  });
  // An abolition of the team's fitter 4 through the form.
  EditRequest abolish;
  abolish.mode = emAbolish;
  // Fitter 4's header has no rows after it.
  abolish.key = keyOf(kRows[7]);
  const int result = run(abolish, [](TfrQorla03d& f) {
    EXPECT_EQ(f.windowTitle(), "Упразднение выбранной должности");
    f.findChild<QLineEdit*>("edDTU")->setText("01.02.2024");
    f.findChild<QPushButton*>("btSave")->click();
  });
  EXPECT_EQ(result, 0);
  // The request's key becomes the abolition row's key: KTD 111 and DTO equal to the typed date.
  EXPECT_EQ(abolish.key.ktd, 111);
  EXPECT_EQ(abolish.key.dto, ymd(2024, 2, 1));
}

// Rows after the header (the worker's) leave the abolition date open: a date on or before the
// position's last row is refused naming both dates, with nothing written; a later one abolishes.
TEST_F(PositionEditorForm, AnAbolitionAfterLaterRowsTakesADateAfterTheLastRow) {
  EditRequest request;
  request.mode = emAbolish;
  // Fitter 1's header; the worker's last row of the position starts on 10 Sep 2021.
  request.key = keyOf(kRows[2]);
  const std::string before = snapshot();
  const int result = run(request, [&](TfrQorla03d& f) {
    auto* date = f.findChild<QLineEdit*>("edDTU");
    ASSERT_TRUE(f.findChild<QGroupBox*>("gbDTU")->isEnabled());
    ASSERT_TRUE(date->isEnabled() && !date->isReadOnly());
    EXPECT_FALSE(f.findChild<QGroupBox*>("gbDt")->isEnabled());
    // A date equal to the last row and an earlier date are both refused, and each message names
    // the typed date and the last row's date.
    const std::pair<const char*, std::string> refused[] = {
        {"10.09.2021", "Дата упразднения 10.09.2021 должна быть позже последней записи должности (10.09.2021)"},
        {"01.05.2021", "Дата упразднения 01.05.2021 должна быть позже последней записи должности (10.09.2021)"},
    };
    for (const auto& [typed, message] : refused) {
      date->setText(typed);
      f.findChild<QPushButton*>("btSave")->click();
      EXPECT_TRUE(f.isVisible()) << typed;
      EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{message});
      EXPECT_EQ(snapshot(), before) << typed;
      qz::messages::clearLog();
    }
    // The day after the last row passes, and the header UNSD 3 is closed on that day.
    date->setText("11.09.2021");
    f.findChild<QPushButton*>("btSave")->click();
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(request.key.ktd, 111);
  EXPECT_EQ(request.key.dto, ymd(2021, 9, 11));
  EXPECT_EQ(firstRow(att(), "select DTOK from KDHTRO where UNSD = 3")[0].toDate(), ymd(2021, 9, 11));
}

// A save keeps the editor open on the saved line: a new header takes its parental-leave note and a
// further correction at once, and leaving asks only about what was typed after the last save.
TEST_F(PositionEditorForm, ASaveKeepsTheEditorOpenOnTheSavedLine) {
  // The only note code, so Return in the chooser picks it.
  exec(att(), "insert into OTZPRDL (KOD, N, PR) values (3, 'Отпуск по уходу', 1)");
  const std::string question = "Изменения не сохранены. Выйти без сохранения?";
  EditRequest request;
  request.key.owner = kTeam;
  request.listType = 1;
  // Counts turner headers in the team; the run must leave exactly one.
  const auto headers = [&] { return count("select count(*) from KDHTRO where OWNER = 13 and KD = 5"); };
  bool open = true;
  const int result = run(request, [&](TfrQorla03d& f) {
    auto* save = f.findChild<QPushButton*>("btSave");
    fillNewHeader(f);
    save->click();
    ASSERT_TRUE(f.isVisible());
    ASSERT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
    // After the first save the title turns to a correction, the free rate shows the saved rate,
    // and nothing counts as edited.
    EXPECT_EQ(f.windowTitle(), "Коректировка данных выбранной должности");
    EXPECT_EQ(f.findChild<QLineEdit*>("edStvV")->text(), "1.50") << "the free rate of the saved line";
    EXPECT_FALSE(f.edited());

    // The note of the new line, from the same editor.
    auto* note = f.findChild<QPushButton*>("btPrdl");
    ASSERT_TRUE(note->isEnabled());
    qztest::DialogScript noting;
    // The note dialog opens the chooser through btPRDL, and Return takes the listed code. Then
    // rbPRDL0 is chosen and OK confirms.
    noting.then("fmQORLA03p", [](QDialog& d) {
      qztest::DialogScript chooser;
      chooser.then("fmChoice", qztest::closingAfter([](QDialog& list) {
                     QTest::keyClick(list.findChild<QTreeWidget*>("tvList"), Qt::Key_Return);
                   }));
      d.findChild<QAbstractButton*>("btPRDL")->click();
      EXPECT_EQ(chooser.done(), 1u);
      d.findChild<QAbstractButton*>("rbPRDL0")->click();
      d.findChild<QAbstractButton*>("bbOk")->click();
    });
    note->click();
    EXPECT_EQ(noting.done(), 1u);
    EXPECT_EQ(f.findChild<QLabel*>("lbPrdlN")->text(), "Отпуск по уходу");

    // A correction of the same line: not a second header, not taken for another user's change.
    f.findChild<QLineEdit*>("edOkl")->setText("42000");
    save->click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(headers(), 1);

    // Typed after the save: Esc asks (and "Нет" keeps the editor); saved: Esc leaves at once.
    f.findChild<QLineEdit*>("edNmdd")->setText("ст.");
    // With no answer queued, the question keeps the editor open; it is the one question logged for
    // the whole run.
    QTest::keyClick(f.focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    // After this save nothing is unsaved, so Esc closes at once.
    save->click();
    QTest::keyClick(f.focusWidget(), Qt::Key_Escape);
    open = f.isVisible();
  });
  EXPECT_FALSE(open);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{question});
  EXPECT_EQ(headers(), 1);
  // The stored header has the corrected salary, the typed NMDD and the note code 3. The request's
  // key is the saved line's.
  const auto header = firstRow(att(), "select OKL, NMDD, KODPR, UNSD, KTD from KDHTRO where OWNER = 13 and KD = 5");
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header[0].toDouble(), 42000);
  EXPECT_EQ(header[1].toText(), "ст.");
  EXPECT_EQ(header[2].toInt(), 3);
  EXPECT_EQ(request.key.unsd, header[3].toInt());
  EXPECT_EQ(request.key.ktd, 11);
}

// Each chooser reaches its sibling with its own argument layout; the chosen code is shown and saved.
TEST_F(PositionEditorForm, ChoosersSaveTheChosenCode) {
  // Code 2 named "Второй" goes into four books, and OTZTS and OTZMSTN get both 1 and 2, so every
  // chooser lists two entries.
  for (const char* table : {"OTZUT", "OTZVD", "ZPKOP", "OTZTS"})
    exec(att(), std::string("insert into ") + table + " (K, N) values (2, 'Второй')");
  exec(att(), "insert into OTZTS (K, N) values (1, 'Первый')");
  exec(att(), "insert into OTZMSTN (MST, N) values (1, 'Первый')");
  exec(att(), "insert into OTZMSTN (MST, N) values (2, 'Второй')");
  struct Case {
    const char* field;
    const char* button;
    bool doubleClick;
    const char* column;
  };
  // Some fields open their chooser by double-click, the others by their tool button.
  const Case cases[] = {
      {"edUtN", "btUtN", true, "KUT"}, {"edVdN", "btVdN", false, "VD"},   {"edOplN", "btOplN", true, "OPL"},
      {"edTsN", "btTsN", false, "TS"}, {"edMstN", "btMstN", true, "MST"},
  };
  for (const Case& c : cases) {
    EditRequest request;
    request.mode = emEdit;
    request.key = keyOf(kRows[7]);
    const int result = run(request, [&](TfrQorla03d& f) {
      auto* field = f.findChild<QLineEdit*>(c.field);
      qztest::DialogScript chooser;
      // Down then Return takes the second entry, which the checks expect to be "Второй", code 2.
      chooser.then("fmChoice", qztest::closingAfter([](QDialog& list) {
                     auto* tree = list.findChild<QTreeWidget*>("tvList");
                     QTest::keyClick(tree, Qt::Key_Down);
                     QTest::keyClick(tree, Qt::Key_Return);
                   }));
      if (c.doubleClick)
        QTest::mouseDClick(field, Qt::LeftButton);
      else
        f.findChild<QToolButton*>(c.button)->click();
      EXPECT_EQ(chooser.done(), 1u) << c.field;
      EXPECT_EQ(field->text(), "Второй") << c.field;
      f.findChild<QPushButton*>("btSave")->click();
    });
    ASSERT_EQ(result, 0) << c.field << ::testing::PrintToString(qz::messages::loggedTexts());
    // The saved column of fitter 4's header (UNSD 8) holds the chosen 2.
    EXPECT_EQ(firstRow(att(), std::string("select ") + c.column + " from KDHTRO where UNSD = 8")[0].toInt(), 2)
        << c.field;
    // Sets the column to 1 again, so the row is as before for the next case.
    exec(att(), std::string("update KDHTRO set ") + c.column + " = 1 where UNSD = 8");
  }
}

TEST_F(PositionEditorForm, JournalRowsAreExcludedAndIncludedFromTheEditor) {
  // The worker's 2005 row, UNSD 61, is the one the editor opens.
  qztest::addKdhtro(
      att(), {.owner = 13, .kd = 6, .nkd = 4, .kp = 100, .dto = ymd(2005, 3, 1), .ktd = 21, .unsd = 61, .stv = 1});
  EditRequest request;
  request.mode = emEdit;
  request.key = {kTeam, kFitter, 4, kWorker, ymd(2005, 3, 1), 21, 61, 0};
  run(request, [](TfrQorla03d& f) {
    auto* journal = f.findChild<QTableWidget*>("tvJournal");
    auto* button = f.findChild<QPushButton*>("sbIskl");
    // One journal line, with the employee's name in column 1.
    ASSERT_EQ(journal->rowCount(), 1);
    EXPECT_EQ(journal->item(0, 1)->text(), "Токарев И.И.");
    journal->selectRow(0);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), "Исключить из расчета");
    // The flip is written at once: the run ends by rejecting the editor, and KTD is still -21
    // afterwards.
    button->click();
    // Excluded rows wait for their check box.
    EXPECT_EQ(journal->rowCount(), 0);
    // Checking cbIskl brings the excluded line back, its kind in column 7 starting "Исключенный ",
    // and the button now offers inclusion.
    f.findChild<QCheckBox*>("cbIskl")->setChecked(true);
    ASSERT_EQ(journal->rowCount(), 1);
    journal->selectRow(0);
    EXPECT_EQ(button->text(), "Включить в расчет");
    EXPECT_EQ(journal->item(0, 7)->text().left(12), "Исключенный ");
  });
  EXPECT_EQ(firstRow(att(), "select KTD from KDHTRO where UNSD = 61")[0].toInt(), -21);
}

TEST_F(PositionEditorForm, ShowsTheParentalLeaveNoteOfTheLine) {
  exec(att(), "insert into OTZPRDL (KOD, N, PR) values (3, 'Отпуск по уходу', 1)");
  // Code 3 has PR 1 and code 4 has PR 0, the reverse of the PRPS each is paired with below.
  exec(att(), "insert into OTZPRDL (KOD, N, PR) values (4, 'Без расчета', 0)");
  // The line's flag PRPS decides, not the code book's PR.
  for (const auto& [kod, prps, name, pr] :
       {std::tuple{3, 0, "Отпуск по уходу", "Не рассчитывается для штатного расписания"},
        {4, 1, "Без расчета", "Рассчитывается для штатного расписания"},
        {0, 0, "", ""}}) {
    // Sets fitter 4's note and flag before each run. Code 0 shows empty labels.
    exec(att(), "update KDHTRO set KODPR = :K, PRPS = :P where UNSD = 8", {{"K", kod}, {"P", prps}});
    EditRequest request;
    request.mode = emEdit;
    request.key = keyOf(kRows[7]);
    run(request, [&](TfrQorla03d& f) {
      EXPECT_EQ(f.findChild<QLabel*>("lbPrdlN")->text(), name);
      EXPECT_EQ(f.findChild<QLabel*>("lbPrdlPr")->text(), pr);
      // Cancelled in the note's own dialog: the same note is read again.
      qztest::DialogScript note;
      note.then("fmQORLA03p", [](QDialog& d) { d.reject(); });
      f.findChild<QPushButton*>("btPrdl")->click();
      EXPECT_EQ(note.done(), 1u);
      EXPECT_EQ(f.findChild<QLabel*>("lbPrdlN")->text(), name);
      // With no note there is nothing to clear.
      if (kod == 0) return;
      // Cleared there: the editor shows no note.
      qztest::DialogScript clearing;
      clearing.then("fmQORLA03p", [](QDialog& d) {
        // Clearing in the note's dialog reaches KDHTRO without a save of the editor: afterwards
        // KODPR is NULL, except where code 0 was never cleared.
        d.findChild<QAbstractButton*>("btClearPRDL")->click();
        d.findChild<QAbstractButton*>("bbOk")->click();
      });
      f.findChild<QPushButton*>("btPrdl")->click();
      EXPECT_EQ(clearing.done(), 1u);
      EXPECT_EQ(f.findChild<QLabel*>("lbPrdlN")->text(), "");
      EXPECT_EQ(f.findChild<QLabel*>("lbPrdlPr")->text(), "");
    });
    EXPECT_TRUE(firstRow(att(), "select KODPR from KDHTRO where UNSD = 8")[0].isNull() || kod == 0);
  }
}

// Enter in a field walks on; it never presses the grid button, which would replace the typed salary.
TEST_F(PositionEditorForm, EnterInAFieldWalksOnAndPressesNoButton) {
  // A grid row for OPL 1, VD 1 and grade 3, the values fillNewHeader and edRz give, so the grid
  // button would put 195.67 into the salary.
  exec(att(), "insert into OTZITRS (NN, OPL, VD, PRI, OKL01, OKL03) values (1, 1, 1, 2, 100, 195.67)");
  EditRequest request;
  request.key.owner = kTeam;
  run(request, [&](TfrQorla03d& f) {
    fillNewHeader(f);
    f.findChild<QLineEdit*>("edRz")->setText("3");
    auto* salary = f.findChild<QLineEdit*>("edOkl");
    salary->setFocus();
    salary->selectAll();
    QTest::keyClicks(salary, "777");
    // Return keeps the typed 777, moves the focus on and does not save or close.
    QTest::keyClick(salary, Qt::Key_Return);
    EXPECT_EQ(salary->text(), "777");
    EXPECT_NE(f.focusWidget(), salary);
    EXPECT_TRUE(f.isVisible());
    // A focused button is still pressed by Enter.
    auto* grid = f.findChild<QPushButton*>("bOKL");
    grid->setFocus();
    // Pressed through its own focus, the grid button replaces the salary with the grid's 195.67.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(salary->text(), "195.67");
  });
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});
}

// Esc, "ВЫХОД" and the window's close drop typed or chosen values only after "Да".
TEST_F(PositionEditorForm, LeavingWithUnsavedEditsAsksFirst) {
  const std::string question = "Изменения не сохранены. Выйти без сохранения?";
  EditRequest request;
  request.key.owner = kTeam;
  bool open = true;
  run(request, [&](TfrQorla03d& f) {
    // Nothing was edited, so Esc closes without a question.
    QTest::keyClick(&f, Qt::Key_Escape);
    open = f.isVisible();
  });
  EXPECT_FALSE(open) << "nothing edited: no question";
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{});

  // A typed field, a code set as a chooser sets it, and a radio button; each counts as an unsaved
  // edit.
  const std::pair<const char*, std::function<void(TfrQorla03d&)>> edits[] = {
      {"typed", [](TfrQorla03d& f) { QTest::keyClicks(f.findChild<QLineEdit*>("edNmdd"), "17-k"); }},
      {"chosen", [](TfrQorla03d& f) { f.setCode(TfrQorla03d::Book::Ut, 1); }},
      {"kind", [](TfrQorla03d& f) { f.findChild<QRadioButton*>("rbTpd2")->click(); }},
  };
  const std::string before = snapshot();
  for (const auto& [label, edit] : edits) {
    const int result = run(request, [&](TfrQorla03d& f) {
      edit(f);
      // Esc, ВЫХОД and the window's close each ask, and with no answer queued each keeps the
      // editor. After a queued "Да", ВЫХОД closes it: four questions per edit.
      QTest::keyClick(f.focusWidget(), Qt::Key_Escape);
      EXPECT_TRUE(f.isVisible()) << label;
      f.findChild<QPushButton*>("btExit")->click();
      EXPECT_TRUE(f.isVisible()) << label;
      f.close();
      EXPECT_TRUE(f.isVisible()) << label;
      qz::messages::queueAnswer(qz::kIdYes);
      f.findChild<QPushButton*>("btExit")->click();
      EXPECT_FALSE(f.isVisible()) << label;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>(4, question)) << label;
    qz::messages::clearLog();
  }
  // None of the dropped edits reached the database.
  EXPECT_EQ(snapshot(), before);
}

// What the zoom sets, by control name.
std::map<std::string, std::string> editorLayout(QWidget& form) {
  // Lets posted layout work finish so the geometry read is the settled one.
  QApplication::processEvents();
  std::map<std::string, std::string> out;
  out["form"] = QString("%1x%2 %3pt").arg(form.width()).arg(form.height()).arg(form.font().pointSizeF()).toStdString();
  for (QWidget* w : form.findChildren<QWidget*>()) {
    // Unnamed widgets, Qt's own "qt_" children and widgets of other windows are skipped.
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || w->window() != &form) continue;
    const QRect g = w->geometry();
    // Position, size and point size as one string per name, so two maps compare entry by entry.
    out[w->objectName().toStdString()] = QString("%1,%2 %3x%4 %5pt")
                                             .arg(g.x())
                                             .arg(g.y())
                                             .arg(g.width())
                                             .arg(g.height())
                                             .arg(w->font().pointSizeF())
                                             .toStdString();
  }
  return out;
}

// The controls that differ, for a short failure.
std::string layoutDifference(const std::map<std::string, std::string>& got,
                             const std::map<std::string, std::string>& expected) {
  // Only names in expected are checked. A name that is missing is shown as "-", and names found
  // only in got are ignored.
  std::string out;
  for (const auto& [name, value] : expected) {
    const auto it = got.find(name);
    const std::string now = it == got.end() ? "-" : it->second;
    if (now != value) out += name + ": " + now + " instead of " + value + "\n";
  }
  return out;
}

// 50 % forces the editor beyond half its size; back at 100 % it is the editor as opened, and so
// it is stored and opened again.
TEST_F(PositionEditorForm, ZoomComesBackWithoutGrowing) {
  EditRequest request;
  request.mode = emEdit;
  request.key = keyOf(kRows[7]);
  QSize opened;
  run(request, [&](TfrQorla03d& f) {
    // The layout and size as the editor opens, at 100 %.
    const auto designed = editorLayout(f);
    opened = f.size();
    // 5000 is 50 %, and 10000 is 100 %.
    f.setScale(5000);
    // Called for its event processing, so the 50 % layout settles before the scale goes back.
    editorLayout(f);
    f.setScale(10000);
    EXPECT_EQ(layoutDifference(editorLayout(f), designed), "");
    // 50 → 150 is 100 → 150.
    f.setScale(15000);
    const auto direct = editorLayout(f);
    f.setScale(5000);
    editorLayout(f);
    f.setScale(15000);
    EXPECT_EQ(layoutDifference(editorLayout(f), direct), "");
    // Left at 100 %, so the next run opens at the size first seen.
    f.setScale(10000);
  });
  std::map<std::string, std::string> designed;
  run(request, [&](TfrQorla03d& f) {
    EXPECT_EQ(f.size(), opened);
    designed = editorLayout(f);
    // Closed at 50 %, so the next run opens at that scale.
    f.setScale(5000);
  });
  // Closed at 50 %: opened so, and back at 100 % the editor and its parts have their designed places.
  // (An empty word-wrapped label opened at 50 % keeps Qt's half-height hint; the boxes are the same.)
  run(request, [&](TfrQorla03d& f) {
    EXPECT_EQ(f.scale(), 5000);
    editorLayout(f);
    f.setScale(10000);
    const auto now = editorLayout(f);
    // Only these parts are compared, for the label case the comment above describes.
    for (const char* part : {"form", "gbPrk", "gbDt", "gbDTU", "saFields", "pnRight", "gbJournal", "btSave", "btExit"})
      EXPECT_EQ(now.at(part), designed.at(part)) << part;
  });
  // The previous run ended at 100 %, so the size is back to the one first opened.
  run(request, [&](TfrQorla03d& f) { EXPECT_EQ(f.size(), opened); });
}

// At 100 % on a 1024×600 screen: the buttons and the journal outside the scrolling part, the
// free rate and the allowance columns whole.
TEST_F(PositionEditorForm, FitsASmallScreen) {
  EditRequest request;
  request.mode = emEdit;
  request.key = keyOf(kRows[7]);
  run(request, [&](TfrQorla03d& f) {
    ASSERT_EQ(f.scale(), 10000);
    // Checks the editor against the small screen, then resizes it to exactly that screen.
    qztest::expectFitsSmallScreen(f);
    f.resize(qztest::kSmallScreenWidth, qztest::kSmallScreenHeight);
    QApplication::processEvents();
    const QRect screen(0, 0, qztest::kSmallScreenWidth, qztest::kSmallScreenHeight);
    auto* scrolled = f.findChild<QScrollArea*>("saFields");
    // The buttons, the journal and the allowance grid SG must be shown, lie outside the scrolling
    // fields and fall inside the screen.
    for (const char* name : {"btSave", "btExit", "tvJournal", "SG"}) {
      auto* w = f.findChild<QWidget*>(name);
      EXPECT_TRUE(w->isVisible()) << name;
      EXPECT_FALSE(scrolled->isAncestorOf(w)) << name;
      EXPECT_TRUE(screen.contains(QRect(w->mapTo(&f, QPoint(0, 0)), w->size()))) << name;
    }
    auto* free = f.findChild<QLineEdit*>("edStvV");
    // The free rate field's rectangle in the scroll viewport's coordinates must lie wholly inside
    // the viewport.
    const QRect inView(free->mapTo(scrolled->viewport(), QPoint(0, 0)), free->size());
    EXPECT_TRUE(scrolled->viewport()->rect().contains(inView))
        << "В: cut: " << inView.x() << "," << inView.y() << " " << inView.width() << "x" << inView.height() << " in "
        << scrolled->viewport()->width() << "x" << scrolled->viewport()->height();
    // Room for six digits, a point and four decimals, the most the rate accepts, plus 8 pixels.
    EXPECT_GE(free->width(), free->fontMetrics().horizontalAdvance("999999.9999") + 8);
    auto* grid = f.findChild<QTableWidget*>("SG");
    const QHeaderView* header = grid->horizontalHeader();
    // The third allowance column ends inside the grid's viewport, and each of the first three
    // columns is at least as wide as its header text.
    EXPECT_LE(header->sectionPosition(2) + header->sectionSize(2), grid->viewport()->width());
    for (int column = 0; column < 3; ++column)
      EXPECT_GE(header->sectionSize(column),
                grid->fontMetrics().horizontalAdvance(grid->horizontalHeaderItem(column)->text()))
          << column;
  });
}

}  // namespace
