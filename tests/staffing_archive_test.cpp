// The archive transfer: which positions count as long unused, that each moves whole into OTZHTRZ or
// not at all, and what the screen reports.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "messages/messages.h"
#include "staffing/archive_screen.h"
#include "staffing/archive_store.h"
#include "support/dialog_script.h"
#include "support/screen_fit.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::staffing;

const db::Date kWorkDay = db::Date::fromYmd(2026, 12, 15);  // cut-off 1 Jan 2024
constexpr int kDept = 10;

// One OTZHTR row of the department's staffing table; a staffing unit in OTZHTRUN when kdht is set.
struct Row {
  int nkd;
  int ns;
  db::Date fd;
  int arh = 1;
  int kdht = 0;
  int z = 0;
};

class ArchiveTransfer : public ::testing::Test {
 protected:
  db::Attachment& att() { return dbs_.payroll(); }

  void exec(const std::string& sql, const db::Statement::Params& params = {}) { qztest::exec(att(), sql, params); }
  int64_t count(const std::string& sql, const db::Statement::Params& params = {}) {
    return qztest::firstRow(att(), sql, params).at(0).toInt();
  }
  void add(const Row& r) {
    const qztest::HtrRow row{.owner = kDept,
                             .pr = 1,
                             .nkd = r.nkd,
                             .ns = r.ns,
                             .z = r.z,
                             .fd = r.fd,
                             .kd = 7,
                             .stv = 1.5,
                             .okl = 12345.67,
                             .fdu = r.fd,
                             .arh = r.arh,
                             .np = "N-1",
                             .kdht = r.kdht ? db::Value(r.kdht) : db::Value::null(),
                             .comments = "упразднена",
                             .utch = "состав"};
    db::Transaction tx(att());
    qztest::insertHtr(tx, row);
    if (r.kdht) qztest::insertHtrUnit(tx, row);
    tx.commit();
  }
  // An abolished position: an archived header without unit and one archived place with a unit.
  void addUnused(int nkd, db::Date header = db::Date::fromYmd(2019, 5, 1),
                 db::Date place = db::Date::fromYmd(2020, 2, 1)) {
    add({nkd, 0, header});
    add({nkd, 1, place, 1, 1000 + nkd});
  }
  int64_t rows(const char* table, int nkd) {
    return count(std::string("select count(*) from ") + table + " where OWNER = :O and NKD = :N",
                 {{"O", kDept}, {"N", nkd}});
  }
  // Runs the screen as the clerk does: "Продолжить" at once.
  int runScreen() {
    qztest::DialogScript script;
    script.then("fmQORLA01z", [this](QDialog& d) {
      question_ = d.findChild<QLabel*>("lbQuestion")->text().toStdString();
      d.findChild<QAbstractButton*>("btContinue")->click();
    });
    const int result = RunArchiveTransfer(host_.block);
    EXPECT_EQ(script.pending(), "");
    return result;
  }

  qztest::TestDatabases dbs_;
  qztest::TestHost host_{dbs_, kWorkDay, kDept, false};
  qz::messages::ScriptedScope scripted_;
  std::string question_;
};

TEST_F(ArchiveTransfer, OnlyPositionsOutOfUseSinceBeforeTheCutOffQualify) {
  const db::Date old = db::Date::fromYmd(2020, 1, 1), recent = db::Date::fromYmd(2024, 1, 1);
  const struct {
    const char* what;
    std::vector<Row> rows;
    bool qualifies;
  } cases[] = {
      {"abolished long ago", {{1, 0, old}, {1, 1, old}}, true},
      {"a place still current", {{2, 0, old}, {2, 1, old, 0}}, false},
      {"a header still current", {{3, 0, old, 0}, {3, 0, db::Date::fromYmd(2018, 1, 1)}, {3, 1, old}}, false},
      {"a place dated on the cut-off", {{4, 0, old}, {4, 1, recent}}, false},
      {"a header version dated on the cut-off", {{5, 0, old}, {5, 0, recent}, {5, 1, old}}, false},
      {"no place at all", {{6, 0, old}}, false},
      {"the header keeps a staffing unit", {{7, 0, old, 1, 77}, {7, 1, old}}, false},
      {"a replacement counts as a place", {{8, 0, old}, {8, 1, old, 1, 0, 1}}, true},
  };
  for (const auto& c : cases)
    for (const Row& r : c.rows) add(r);
  std::vector<int> found;
  for (const ArchivePosition& p : archiveCandidates(att(), archiveCutOff(host_.block.actualDate))) {
    EXPECT_EQ(p.owner, kDept);
    found.push_back(p.nkd);
  }
  for (const auto& c : cases) {
    const int nkd = c.rows.front().nkd;
    EXPECT_EQ(std::count(found.begin(), found.end(), nkd), c.qualifies ? 1 : 0) << c.what;
  }
}

TEST_F(ArchiveTransfer, MovesAQualifyingPositionWholeAndASecondRunFindsNothing) {
  addUnused(1);
  add({1, 0, db::Date::fromYmd(2018, 3, 1)});  // an older header version: the position is a candidate twice
  addUnused(2);
  add({2, 2, db::Date::fromYmd(2025, 6, 1), 0});  // a current place keeps position 2
  const std::vector<db::Value> before = [&] {
    db::Transaction tx(att());
    auto c = att().prepare("select * from OTZHTR where NKD = 1 and NS = 1").open(tx);
    c.next();
    return c.row();
  }();

  EXPECT_EQ(runScreen(), 0);
  EXPECT_NE(question_.find("после 01.01.2024 года"), std::string::npos) << question_;
  EXPECT_TRUE(qz::messages::loggedTexts().empty());

  EXPECT_EQ(rows("OTZHTR", 1), 0);
  EXPECT_EQ(rows("OTZHTRUN", 1), 0);
  EXPECT_EQ(rows("OTZHTRZ", 1), 3);
  EXPECT_EQ(rows("OTZHTR", 2), 3);
  EXPECT_EQ(rows("OTZHTRUN", 2), 1);
  EXPECT_EQ(rows("OTZHTRZ", 2), 0);
  {
    db::Transaction tx(att());
    auto c = att().prepare("select * from OTZHTRZ where NKD = 1 and NS = 1").open(tx);
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.row(), before);  // every column as it was, in the same order
  }

  EXPECT_EQ(runScreen(), 0);
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Данных для переноса нет !!!!!"});
  EXPECT_EQ(rows("OTZHTRZ", 1), 3);
}

TEST_F(ArchiveTransfer, AnErrorInsideAPositionLeavesItWholeAndStopsTheRun) {
  addUnused(1);
  addUnused(2);
  addUnused(3);
  ensureArchiveTable(att());
  // A row of position 2 already archived: copying its place fails after its header was copied.
  exec("insert into OTZHTRZ (OWNER, PR, NKD, NS, Z, FD) values (:O, 1, 2, 1, 0, :FD)",
       {{"O", kDept}, {"FD", db::Date::fromYmd(2020, 2, 1)}});

  EXPECT_EQ(runScreen(), -1);
  const auto texts = qz::messages::loggedTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Ошибка переноса должности 2 подразделения 10 в архив\n", 0), 0u) << texts[0];

  EXPECT_EQ(rows("OTZHTR", 1), 0);  // moved before the error
  EXPECT_EQ(rows("OTZHTRZ", 1), 2);
  EXPECT_EQ(rows("OTZHTR", 2), 2);  // untouched
  EXPECT_EQ(rows("OTZHTRUN", 2), 1);
  EXPECT_EQ(rows("OTZHTRZ", 2), 1);  // only the row put there before
  EXPECT_EQ(rows("OTZHTR", 3), 2);   // the run stopped
}

// Another user makes a listed position current again before its move: it stays where it is.
TEST_F(ArchiveTransfer, APositionInUseAgainWhenItsTurnComesIsLeftWhereItIs) {
  addUnused(1);
  const db::Date cutOff = archiveCutOff(host_.block.actualDate);
  ensureArchiveTable(att());
  const auto candidates = archiveCandidates(att(), cutOff);
  ASSERT_EQ(candidates.size(), 1u);
  add({1, 1, db::Date::fromYmd(2025, 3, 1), 0});  // committed by another user meanwhile

  const MoveOutcome outcome = movePosition(att(), candidates.front(), cutOff);
  EXPECT_EQ(outcome.result, MoveResult::NoLongerCandidate);
  EXPECT_EQ(rows("OTZHTR", 1), 3);
  EXPECT_EQ(rows("OTZHTRUN", 1), 1);
  EXPECT_EQ(rows("OTZHTRZ", 1), 0);
}

// A row another user commits into the position while it is being copied is not deleted unarchived:
// the move deletes exactly the rows it copied.
TEST_F(ArchiveTransfer, ARowCommittedDuringTheCopyStaysInTheStaffingTable) {
  addUnused(1);
  ensureArchiveTable(att());
  // The first row copied makes "another user" commit a new row of the same position.
  exec(
      "create trigger OTZHTRZ_MEANWHILE for OTZHTRZ after insert as begin "
      "if (new.NS = 0) then in autonomous transaction do "
      "insert into OTZHTR (OWNER, PR, NKD, NS, Z, FD, STV, ARH) values (new.OWNER, new.PR, new.NKD, 5, 0, "
      "'2019-01-01', 1, 1); end");

  EXPECT_EQ(runScreen(), 0);
  EXPECT_EQ(rows("OTZHTRZ", 1), 2);
  EXPECT_EQ(count("select count(*) from OTZHTR where NKD = 1 and NS = 5"), 1) << "the new row was lost";
  EXPECT_EQ(rows("OTZHTR", 1), 1);
}

// A position another user holds is skipped and named when the run is over; the others move.
TEST_F(ArchiveTransfer, ABusyPositionIsSkippedAndNamedAndTheRunGoesOn) {
  addUnused(1);
  addUnused(2);
  addUnused(3);
  db::Attachment& other = dbs_.payroll();
  db::Transaction holder(other);
  other.prepare("update OTZHTR set STV = 2 where NKD = 2 and NS = 1").execute(holder);

  EXPECT_EQ(runScreen(), 0);
  holder.rollback();
  EXPECT_EQ(qz::messages::loggedTexts(),
            std::vector<std::string>{"Должность 2 подразделения 10 занята другим пользователем, не перенесена"});
  EXPECT_EQ(rows("OTZHTR", 1), 0);
  EXPECT_EQ(rows("OTZHTR", 2), 2);
  EXPECT_EQ(rows("OTZHTRUN", 2), 1);
  EXPECT_EQ(rows("OTZHTRZ", 2), 0);
  EXPECT_EQ(rows("OTZHTR", 3), 0);
}

// A run stopped between the table and its key leaves the table without it: the next run adds it.
TEST_F(ArchiveTransfer, AnArchiveTableLeftWithoutItsKeyGetsItBeforeAnyRowMoves) {
  exec(R"(CREATE TABLE OTZHTRZ (OWNER INTEGER NOT NULL, PR SMALLINT NOT NULL, NKD SMALLINT NOT NULL,
          NS SMALLINT NOT NULL, Z SMALLINT NOT NULL, FD DATE NOT NULL, KD INTEGER, KAT SMALLINT,
          STV DOUBLE PRECISION, OKL DOUBLE PRECISION, OKL1 DOUBLE PRECISION, UT SMALLINT, RR SMALLINT,
          VD SMALLINT, IFF SMALLINT, FDV DATE, FDU DATE, RZ SMALLINT, KP INTEGER, HR SMALLINT, ARH SMALLINT,
          VID SMALLINT, YY SMALLINT, NP VARCHAR(10), VR SMALLINT, KSD SMALLINT, NN SMALLINT, KDHT INTEGER,
          COMMENTS VARCHAR(71), COTZ SMALLINT, KPVZ SMALLINT, CHZ SMALLINT, VZZ SMALLINT, OPL SMALLINT,
          SVHT SMALLINT, UTCH VARCHAR(300), PRIM VARCHAR(300), KZU SMALLINT, KURC SMALLINT))");
  addUnused(1);
  EXPECT_EQ(runScreen(), 0);
  EXPECT_EQ(count("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'OTZHTRZ' and "
                  "RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
            1);
  EXPECT_EQ(rows("OTZHTRZ", 1), 2);
}

// The question fits a 1024x600 screen, "Продолжить" has the focus, and Tab reaches "Отказаться".
TEST_F(ArchiveTransfer, TheScreenFitsASmallScreenAndOpensOnContinue) {
  TfmQORLA01z form{qz::ScreenContext(host_.block)};
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  qztest::expectFitsSmallScreen(form);
  auto* go = form.findChild<QAbstractButton*>("btContinue");
  EXPECT_EQ(QApplication::focusWidget(), go);
  QTest::keyClick(go, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.findChild<QAbstractButton*>("btCancel"));
}

TEST_F(ArchiveTransfer, CancellingMovesNothing) {
  addUnused(1);
  qztest::DialogScript script;
  script.then("fmQORLA01z", [](QDialog& d) { d.findChild<QAbstractButton*>("btCancel")->click(); });
  EXPECT_EQ(RunArchiveTransfer(host_.block), 0);
  EXPECT_EQ(rows("OTZHTR", 1), 2);
  EXPECT_FALSE(att().tableExists("OTZHTRZ"));
}

// --- a transfer killed at any moment ---------------------------------------------------------

constexpr char kChildDatabase[] = "QZ_ARCHIVE_CHILD_DB";

// The transfer as the screen runs it, in a process of its own, saying "moved" after each position.
TEST(ArchiveCrash, ChildRunsTheTransfer) {
  const char* path = std::getenv(kChildDatabase);
  if (!path) GTEST_SKIP() << "run by ArchiveCrash.EveryPositionIsWholeAfterAKillAndASecondRunFinishes";
  db::ConnectParams params;
  params.location = path;
  auto att = db::Attachment::open(params);
  std::printf("start\n");
  std::fflush(stdout);
  ensureArchiveTable(*att);
  const db::Date cutOff = archiveCutOff(kWorkDay.days);
  for (const ArchivePosition& p : archiveCandidates(*att, cutOff)) {
    movePosition(*att, p, cutOff);
    std::printf("moved\n");
    std::fflush(stdout);
  }
}

TEST(ArchiveCrash, EveryPositionIsWholeAfterAKillAndASecondRunFinishes) {
  constexpr int kPositions = 2000;
  qztest::TestDatabases dbs;
  {
    db::Transaction tx(dbs.payroll());
    for (int i = 0; i < kPositions; ++i) {
      const int owner = 100 + i / 200, nkd = 1 + i % 200;
      const auto row = [&](int ns, db::Date fd, int kdht) {
        return qztest::HtrRow{.owner = owner,
                              .pr = 1,
                              .nkd = nkd,
                              .ns = ns,
                              .fd = fd,
                              .stv = 1,
                              .arh = 1,
                              .kdht = kdht ? db::Value(kdht) : db::Value::null()};
      };
      qztest::insertHtr(tx, row(0, db::Date::fromYmd(2019, 5, 1), 0));
      const qztest::HtrRow place = row(1, db::Date::fromYmd(2020, 2, 1), 1 + i);
      qztest::insertHtr(tx, place);
      qztest::insertHtrUnit(tx, place);
    }
    tx.commit();
  }
  const auto tally = [&dbs] {
    // Rows in OTZHTR, OTZHTRUN and OTZHTRZ of every position.
    std::map<std::pair<int64_t, int64_t>, std::array<int64_t, 3>> counts;
    const char* tables[] = {"OTZHTR", "OTZHTRUN", "OTZHTRZ"};
    for (int t = 0; t < 3; ++t) {
      if (t == 2 && !dbs.payroll().tableExists("OTZHTRZ")) continue;
      for (const auto& r : qztest::allRows(
               dbs.payroll(), std::string("select OWNER, NKD, count(*) from ") + tables[t] + " group by OWNER, NKD"))
        counts[{r[0].toInt(), r[1].toInt()}][t] = r[2].toInt();
    }
    return counts;
  };
  const auto archiveKey = [&dbs] { return !qztest::firstRow(dbs.payroll(), sql::kSelectArchiveKey).empty(); };

  // Killed as soon as it starts (the archive table may be half made), then after 1, 30 and 400
  // positions, then left to finish.
  const int killAfter[] = {0, 1, 30, 400, -1};
  std::size_t moved = 0;
  for (const int lines : killAfter) {
    dbs.detachAll();  // the embedded engine serves one process at a time
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildDatabase, QString::fromStdString(dbs.path(schema::DatabaseKind::Payroll)));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ArchiveCrash.ChildRunsTheTransfer"});
    ASSERT_TRUE(child.waitForStarted());
    int seen = -1;  // "start" is line 0
    while (lines < 0 || seen < lines) {
      if (!child.canReadLine() && !child.waitForReadyRead(60000)) break;
      while (child.canReadLine() && (lines < 0 || seen < lines)) {
        const QByteArray line = child.readLine();  // the test framework's own lines pass by
        if (line.startsWith("start") || line.startsWith("moved")) ++seen;
      }
    }
    if (lines >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(lines % 7));  // somewhere inside the next position
      child.kill();
    }
    if (child.state() != QProcess::NotRunning) ASSERT_TRUE(child.waitForFinished(120000));
    if (lines < 0) {
      EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    }

    const auto counts = tally();
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(kPositions)) << "killed after " << lines;
    std::size_t archived = 0;
    for (const auto& [position, n] : counts) {
      const bool inTable = n == std::array<int64_t, 3>{2, 1, 0};
      const bool inArchive = n == std::array<int64_t, 3>{0, 0, 2};
      ASSERT_TRUE(inTable || inArchive) << "position " << position.second << " of " << position.first << ": " << n[0]
                                        << "/" << n[1] << "/" << n[2] << " after a kill after " << lines;
      archived += inArchive;
    }
    EXPECT_GE(archived, moved);
    moved = archived;
    if (archived > 0 || lines < 0) EXPECT_TRUE(archiveKey()) << "killed after " << lines;
  }
  EXPECT_EQ(moved, static_cast<std::size_t>(kPositions));
}

TEST(ArchiveCutOff, IsTheFirstOfJanuaryTwoYearsBeforeThePeriodDate) {
  EXPECT_EQ(archiveCutOff(db::Date::fromYmd(2026, 12, 31).days + 0.75), db::Date::fromYmd(2024, 1, 1));
  EXPECT_EQ(archiveCutOff(db::Date::fromYmd(2024, 1, 1).days), db::Date::fromYmd(2022, 1, 1));
}

}  // namespace
