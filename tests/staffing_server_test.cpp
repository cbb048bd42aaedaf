// Two users of the staffing table on a real Firebird server: each is a connection of the module's
// own code. The second one on a busy row hears it in Russian at once and nothing is half-written;
// the archive transfer and a clerk meet in both orders; a number another user drew first is
// drawn again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "data/connection.h"
#include "messages/messages.h"
#include "staffing/archive_store.h"
#include "staffing/correction_save.h"
#include "staffing/position_store.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "support/test_server.h"

using namespace qz::staffing;
using qztest::TestServer;

namespace {

constexpr char kBusy[] = "Запись изменяется другим пользователем. Повторите попытку позже. Таблица ";
const db::Date kCutOff = db::Date::fromYmd(2024, 1, 1);

uint16_t day(int y, int m, int d) {
  return static_cast<uint16_t>(qz::dayNumberOf(db::Date::fromYmd(y, m, d)));
}

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<TestServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    const std::string name = server_->createTestDatabase(schema::DatabaseKind::Payroll);
    location_ = server_->location(name);
    params_ = server_->params(name);
    first_ = db::Attachment::open(params_);
    second_.attach(db::Attachment::open(params_));
  }

  int64_t count(const std::string& sql, const db::Statement::Params& params = {}) {
    return qztest::firstRow(*first_, sql, params).at(0).toInt();
  }
  void exec(const std::string& sql, const db::Statement::Params& params = {}) { qztest::exec(*first_, sql, params); }

  // A vacant version of position nkd of department 100, list 1.
  static Position position(int nkd, uint16_t fd, int ns = 0) {
    Position p;
    p.owner = 100;
    p.pr = 1;
    p.nkd = static_cast<uint8_t>(nkd);
    p.ns = static_cast<uint8_t>(ns);
    p.fd = fd;
    p.kd = 10;
    p.kat = 1;
    p.stv = 1;
    p.okl = 30000;
    p.opl = 1;
    return p;
  }
  void put(const Position& p, int arh = 0, int kdht = 0) {
    db::Transaction tx(*first_);
    qztest::HtrRow row{.owner = p.owner,
                       .pr = p.pr,
                       .nkd = p.nkd,
                       .ns = p.ns,
                       .fd = qz::dateOfDayNumber(p.fd),
                       .kd = p.kd,
                       .kat = p.kat,
                       .stv = p.stv,
                       .okl = p.okl,
                       .arh = arh,

                       .kdht = kdht ? db::Value(kdht) : db::Value::null(),
                       .opl = p.opl};
    qztest::insertHtr(tx, row);
    if (kdht) qztest::insertHtrUnit(tx, row);
    tx.commit();
  }
  // The second user saves a correction of the version; the milliseconds it took.
  int64_t saveAsSecondUser(CorrectionSave& save, bool& saved) {
    const auto start = std::chrono::steady_clock::now();
    saved = qz::runGuarded([&] { saveCorrection(second_, save); });
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  }

  static std::unique_ptr<TestServer> server_;
  std::string location_;
  db::ConnectParams params_;
  std::unique_ptr<db::Attachment> first_;  // the first user, holding rows in his transactions
  qz::Connection second_;                  // the second user, through the module's code
  qz::messages::ScriptedScope scripted_;
};

std::unique_ptr<TestServer> ServerTest::server_;

// The first user edits a version; the second one's save of it is refused at once in Russian and
// leaves nothing behind: no row, no staffing unit, no link.
TEST_F(ServerTest, ASaveOnARowAnotherUserHoldsIsRefusedAtOnceAndWritesNothing) {
  put(position(1, day(2023, 1, 1)));
  db::Transaction holder(*first_);
  first_->prepare("update OTZHTR set COMMENTS = 'занято' where NKD = 1").execute(holder);

  CorrectionSave save;
  save.entry = position(1, day(2023, 1, 1));
  save.record = save.entry;
  save.record.fd = day(2024, 5, 1);  // a new dated version: a row, a unit and links to write
  save.m2 = 1;
  bool saved = true;
  const int64_t ms = saveAsSecondUser(save, saved);
  holder.rollback();

  EXPECT_FALSE(saved);
  EXPECT_LT(ms, 1000) << "the second user waited for the first";
  const auto texts = qz::messages::loggedTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind(std::string("Ошибка сохранения записи\n") + kBusy + "OTZHTR.", 0), 0u) << texts[0];
  EXPECT_EQ(count("select count(*) from OTZHTR"), 1);
  EXPECT_EQ(count("select count(*) from OTZHTRUN"), 0);
  EXPECT_EQ(count("select count(*) from OTZKPHT"), 0);
  EXPECT_FALSE(second_.inTransaction());
}

// The archive transfer and a clerk on one position, in both orders: whoever comes second finds it
// busy at once; the position ends whole on one side.
TEST_F(ServerTest, TheArchiveMoveAndAClerkOnOnePositionMeetInBothOrders) {
  const auto unused = [&] {
    exec("delete from OTZHTR");
    exec("delete from OTZHTRUN");
    put(position(1, day(2019, 5, 1)), 1);
    put(position(1, day(2020, 2, 1), 1), 1, 501);
  };
  ensureArchiveTable(second_.attachment());

  // The clerk first: he makes the place current again and has not committed yet.
  unused();
  {
    db::Transaction clerk(*first_);
    first_->prepare("update OTZHTR set ARH = 0 where NKD = 1 and NS = 1").execute(clerk);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(movePosition(second_.attachment(), {100, 1, 1}, kCutOff).result, MoveResult::Busy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    clerk.commit();
  }
  EXPECT_EQ(movePosition(second_.attachment(), {100, 1, 1}, kCutOff).result, MoveResult::NoLongerCandidate);
  EXPECT_EQ(count("select count(*) from OTZHTR where NKD = 1"), 2);
  EXPECT_EQ(count("select count(*) from OTZHTRZ"), 0);

  // The transfer first: it holds the position's rows; the clerk's change is refused.
  unused();
  {
    db::Transaction transfer(*first_);
    for (auto c = first_->prepare(sql::kSelectPositionRows)
                      .setAll({{"POWNER", 100}, {"PPR", 1}, {"PNKD", 1}})
                      .open(transfer);
         c.next();) {}
    qz::TransactionGuard clerk(second_);
    try {
      setArh(clerk.attachment(), clerk.tx(), {100, 1, 1, 1, 0, qz::dateOfDayNumber(day(2020, 2, 1))}, 0);
      ADD_FAILURE() << "the clerk changed a row the transfer holds";
    } catch (const db::Error& e) {
      EXPECT_TRUE(e.isLockConflict()) << e.what();
      EXPECT_EQ(e.table(), "OTZHTR");
    }
  }
  EXPECT_EQ(movePosition(second_.attachment(), {100, 1, 1}, kCutOff).result, MoveResult::Moved);
  EXPECT_EQ(count("select count(*) from OTZHTR where NKD = 1"), 0);
  EXPECT_EQ(count("select count(*) from OTZHTRUN"), 0);
  EXPECT_EQ(count("select count(*) from OTZHTRZ where NKD = 1"), 2);
}

// The first user draws the next staffing unit and commits a moment later; the second user's save
// meets the same number, draws again and is written with the next one.
TEST_F(ServerTest, AStaffingUnitAnotherUserDrewFirstIsDrawnAgain) {
  put(position(1, day(2023, 1, 1)));
  exec("insert into OTZHTRUN (KDHT, OWNER, PR, NKD, NS, Z, FD) values (41, 100, 1, 1, 0, 0, '2023-01-01')");
  db::Transaction first(*first_);
  EXPECT_EQ(drawStaffingUnit(*first_, first, {100, 1, 1, 0, 0, db::Date::fromYmd(2023, 6, 1)}), 42);
  std::thread commitLater([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first.commit();
  });

  CorrectionSave save;
  save.entry = position(1, day(2023, 1, 1));
  save.record = save.entry;
  save.w = 1;  // a new position header: a number and a unit drawn
  bool saved = false;
  saveAsSecondUser(save, saved);
  commitLater.join();

  EXPECT_TRUE(saved) << ::testing::PrintToString(qz::messages::loggedTexts());
  EXPECT_EQ(save.record.kdht, 43);
  EXPECT_EQ(count("select count(*) from OTZHTRUN where KDHT in (42, 43)"), 2);
}

}  // namespace
