// Two users of the arrangement on a real Firebird server, each a connection of the module's own
// code: a line shown to both is saved by one of them only, a line another user holds is refused at
// once in Russian, a department gets one header however many users add under it, and users adding
// positions to one department at once take turns instead of being refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_edits.h"
#include "arrangement/line_store.h"
#include "arrangement/position_save.h"
#include "data/connection.h"
#include "data/number_draw.h"
#include "data/unit_of_work.h"
#include "support/arrangement_rows.h"
#include "support/dates.h"
#include "support/org_rows.h"
#include "support/test_databases.h"
#include "support/test_server.h"

using namespace qz::arrangement;
using qztest::TestServer;
using qztest::ymd;

namespace {

constexpr char kBusy[] = "Запись изменяется другим пользователем. Повторите попытку позже. Таблица ";

// The plant (1) without a header; its shops 11 and 12 without one either; the office (2) with its
// header and the turner's line (KD 5, NKD 1) of STV 1.
constexpr int kPlant = 1, kShop1 = 11, kShop2 = 12, kOffice = 2, kTurner = 5;
const ArrangementKey kTurnerHeader{kOffice, kTurner, 1, 0, ymd(2024, 1, 1), 11, 2, 0};

class ArrangementServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<TestServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    const std::string name = server_->createTestDatabase(schema::DatabaseKind::Payroll);
    params_ = server_->params(name);
    raw_ = db::Attachment::open(params_);
    for (const qztest::OrgNode& n :
         {qztest::OrgNode{kPlant, 0, 0, "Завод"}, qztest::OrgNode{kShop1, kPlant, 0, "Цех 1"},
          qztest::OrgNode{kShop2, kPlant, 0, "Цех 2"}, qztest::OrgNode{kOffice, 0, 0, "Контора"}})
      qztest::addOrgNode(*raw_, n);
    qztest::exec(*raw_, "insert into ZPKD (D, N) values (5, 'Токарь')");
    qztest::addKdhtro(*raw_, {.owner = kOffice, .dto = ymd(2020, 1, 1), .ktd = 1, .unsd = 1, .ktht = 1, .ktpd = 1});
    qztest::addKdhtro(*raw_, {.owner = kOffice,
                              .kd = kTurner,
                              .nkd = 1,
                              .dto = ymd(2024, 1, 1),
                              .ktd = 11,
                              .unsd = 2,
                              .nn = 1,
                              .ktht = 1,
                              .okl = 30000,
                              .stv = 1,
                              .kat = 4,
                              .opl = 1,
                              .ktpd = 1});
    qztest::exec(*raw_, "set generator UNSD_GEN to 1000");
    a_.attach(db::Attachment::open(params_));
    b_.attach(db::Attachment::open(params_));
  }

  int64_t count(const std::string& sql, const db::Statement::Params& params = {}) {
    return qztest::firstRow(*raw_, sql, params).at(0).toInt();
  }
  ArrangementRow stored(qz::Connection& user, const ArrangementKey& key) {
    auto row = qz::readIn(user, [&](db::Attachment& att, db::Transaction& tx) { return readRow(att, tx, key); });
    EXPECT_TRUE(row.has_value());
    return row.value_or(ArrangementRow{});
  }

  static PositionEdit newTurner(int owner, int u) {
    PositionEdit edit;
    edit.key.owner = owner;
    edit.values.kd = kTurner;
    edit.values.stv = 1;
    edit.changeDate = ymd(2024, 3, 1);
    edit.orderDate = ymd(2024, 3, 1);
    edit.orderNumber = "П-" + std::to_string(u);
    return edit;
  }
  static DialogValues turnerValues(int owner) {
    DialogValues v;
    v.date = ymd(2024, 3, 1);
    v.department = owner;
    v.position = kTurner;
    v.positionStv = 1;
    v.positionOkl = 30000;
    v.kat = 4;
    v.opl = 1;
    return v;
  }
  static EditRequest newRowsRequest(int owner) {
    EditRequest r;
    r.mode = emNew;
    r.key.owner = owner;
    r.listType = 1;
    return r;
  }
  int64_t headersOf(int owner) {
    return count("select count(*) from KDHTRO where OWNER = :O and KD = 0 and KP = 0", {{"O", owner}});
  }

  static std::unique_ptr<TestServer> server_;
  db::ConnectParams params_;
  std::unique_ptr<db::Attachment> raw_;  // the fixture's, and a user holding rows in his transactions
  qz::Connection a_, b_;                 // two users through the module's code
};

std::unique_ptr<TestServer> ArrangementServerTest::server_;

// ---- One line saved by two users ------------------------------------------------------------------

// Both users keep saving the turner's line as each last read it, through the short dialog and
// through the editor: every save that reports success was made over the row its user had seen, so
// no two successes start from the same row (the later one would have written over the other's
// change unseen), and the last success is what is stored.
TEST_F(ArrangementServerTest, TwoUsersSavingOneLineOverAndOverLoseNoChange) {
  struct Saved {
    double shownOkl, okl;
  };
  constexpr int kRounds = 120;
  for (const bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "editor" : "dialog");
    qztest::exec(*raw_, "update KDHTRO set OKL = 30000, STV = 1 where OWNER = 2 and KD = 5");
    std::vector<Saved> saved[2];
    std::string unexpected[2];
    std::atomic<int> ready{0};
    std::vector<std::thread> users;
    for (int u = 0; u < 2; ++u) {
      users.emplace_back([&, u] {
        qz::Connection& me = u == 0 ? a_ : b_;
        ++ready;
        while (ready < 2) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
          const ArrangementRow shown = stored(me, kTurnerHeader);
          const double stv = i % 2 ? 0.5 : 1.0, okl = 10000 * (u + 1) + i;
          try {
            if (editor) {
              PositionEdit edit;
              edit.key = kTurnerHeader;
              edit.values = shown;
              edit.values.stv = stv;
              edit.values.okl = okl;
              edit.shown = shown;
              edit.orderEnabled = false;
              edit.actualDate = ymd(2024, 6, 1);
              saveCorrection(me, edit);
            } else {
              DialogValues v;
              v.date = shown.dto;
              v.positionStv = stv;
              v.positionOkl = okl;
              v.kat = shown.kat;
              v.opl = shown.opl;
              editRow(me, kTurnerHeader, v, false, shown);
            }
            saved[u].push_back({shown.okl, okl});
          } catch (const qz::Failure& f) {
            const std::string text = f.what();
            if (text != kChangedMeanwhile && text.find(kBusy) == std::string::npos) unexpected[u] = text;
          }
        }
      });
    }
    for (std::thread& t : users) t.join();
    EXPECT_EQ(unexpected[0], "");
    EXPECT_EQ(unexpected[1], "");
    std::set<double> startedFrom;
    int overwritten = 0;
    for (const auto& user : saved)
      for (const Saved& s : user) overwritten += startedFrom.insert(s.shownOkl).second ? 0 : 1;
    EXPECT_EQ(overwritten, 0) << "saves reported done over a change they had not seen";
    // The row stored is the last success's: a save nobody started from.
    const double last = stored(a_, kTurnerHeader).okl;
    EXPECT_EQ(startedFrom.count(last), 0u) << last;
    EXPECT_TRUE(std::any_of(std::begin(saved), std::end(saved), [&](const auto& user) {
      return std::any_of(user.begin(), user.end(), [&](const Saved& s) { return s.okl == last; });
    }));
    EXPECT_FALSE(saved[0].empty());
    EXPECT_FALSE(saved[1].empty());
  }
}

// Another user holds the turner's line uncommitted: each save over it is refused at once, naming
// the table in Russian, and nothing of it is written.
TEST_F(ArrangementServerTest, ASaveOverALineAnotherUserHoldsIsRefusedAtOnce) {
  const ArrangementRow shown = stored(b_, kTurnerHeader);
  DialogValues v;
  v.date = shown.dto;
  v.positionStv = 0.5;
  v.positionOkl = 31000;
  PositionEdit edit;
  edit.key = kTurnerHeader;
  edit.values = shown;
  edit.values.stv = 0.5;
  edit.shown = shown;
  edit.orderEnabled = false;
  edit.abolitionDate = ymd(2024, 6, 1);
  edit.actualDate = ymd(2024, 6, 1);
  edit.today = ymd(2024, 6, 1);
  const struct {
    const char* name;
    std::function<void()> save;
  } saves[] = {
      {"editRow", [&] { editRow(b_, kTurnerHeader, v, false, shown); }},
      {"abolishRow", [&] { abolishRow(b_, kTurnerHeader, ymd(2024, 6, 1), shown); }},
      {"saveCorrection", [&] { saveCorrection(b_, edit); }},
      {"saveAbolition", [&] { saveAbolition(b_, edit); }},
      {"writeParentalLeaveNote",
       [&] {
         writeParentalLeaveNote(b_, kTurnerHeader, ParentalLeaveNote{1, 0, {}, {}}, std::nullopt);
       }},
  };
  const auto before = qztest::allRows(*raw_, "select * from KDHTRO order by OWNER, KD, NKD, KP, DTO, KTD, UNSD");
  for (const auto& s : saves) {
    db::Transaction holder(*raw_);
    // A change that leaves the row as the second user saw it: only the hold stops him.
    raw_->prepare("update KDHTRO set NN = NN where OWNER = 2 and KD = 5").execute(holder);
    const auto start = std::chrono::steady_clock::now();
    try {
      s.save();
      ADD_FAILURE() << s.name << " wrote over a held row";
    } catch (const qz::Failure& f) {
      EXPECT_NE(std::string(f.what()).find(std::string(kBusy) + "KDHTRO."), std::string::npos)
          << s.name << ": " << f.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << s.name << " waited";
    holder.rollback();
    EXPECT_FALSE(b_.inTransaction());
  }
  EXPECT_EQ(qztest::allRows(*raw_, "select * from KDHTRO order by OWNER, KD, NKD, KP, DTO, KTD, UNSD"), before);
}

// ---- Adding positions ----------------------------------------------------------------------------

// Four users add positions to one department at once, two through the editor and two through the
// short dialog, round after round: they take turns, so every save is written, each with a number of
// its own, and each department of the chain has one header: the office's own, and those written for
// shop 1 and the plant, which had none.
TEST_F(ArrangementServerTest, UsersAddingPositionsToOneDepartmentAtOnceAreAllSaved) {
  constexpr int kRounds = 10;
  constexpr int kUsers = 4;
  for (const int department : {kOffice, kShop1}) {
    const int64_t before = count("select count(*) from KDHTRO where KD = 5 and KTD = 11");
    std::vector<int32_t> nkds[kUsers];
    std::vector<std::string> failures[kUsers];
    std::atomic<int> ready{0};
    std::vector<std::thread> users;
    for (int u = 0; u < kUsers; ++u) {
      users.emplace_back([&, u] {
        qz::Connection me(db::Attachment::open(params_));
        ++ready;
        while (ready < kUsers) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
          try {
            const ArrangementKey saved = u % 2 == 0 ? saveNewHeader(me, newTurner(department, i))
                                                    : addRows(me, newRowsRequest(department), turnerValues(department));
            nkds[u].push_back(saved.nkd);
          } catch (const std::exception& e) { failures[u].push_back(e.what()); }
        }
      });
    }
    for (std::thread& t : users) t.join();
    for (const auto& f : failures) EXPECT_EQ(f, std::vector<std::string>{}) << department;
    std::set<int32_t> distinct;
    for (const auto& user : nkds) distinct.insert(user.begin(), user.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kUsers * kRounds)) << department;
    EXPECT_EQ(count("select count(*) from KDHTRO where KD = 5 and KTD = 11"), before + kUsers * kRounds);
    for (const int d : {department, kPlant}) EXPECT_EQ(headersOf(d), d == kPlant && department == kOffice ? 0 : 1) << d;
  }
}

// The first user has added a position and not committed yet when the second adds one to the same
// department: the second waits for his turn and is written with the next number once the first
// commits a moment later.
TEST_F(ArrangementServerTest, AnAddWaitsForTheTurnAnotherUserHoldsBriefly) {
  for (const bool dialog : {false, true}) {
    std::optional<qz::TransactionGuard> first(std::in_place, a_);
    const int32_t held = saveNewHeader(a_, newTurner(kOffice, 1)).nkd;
    std::thread commitLater([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      first->commit();
    });
    std::string failure;
    int32_t nkd = 0;
    try {
      nkd = dialog ? addRows(b_, newRowsRequest(kOffice), turnerValues(kOffice)).nkd
                   : saveNewHeader(b_, newTurner(kOffice, 2)).nkd;
    } catch (const std::exception& e) { failure = e.what(); }
    commitLater.join();
    first.reset();
    EXPECT_EQ(failure, "") << (dialog ? "dialog" : "editor");
    EXPECT_EQ(nkd, held + 1) << (dialog ? "dialog" : "editor");
  }
  EXPECT_EQ(count("select count(*) from KDHTRO where OWNER = 2 and KD = 5 and KTD = 11"), 5);
  EXPECT_EQ(headersOf(kOffice), 1);
}

// A department another user holds for long: the save waits out its patience, no longer, and is
// refused in Russian naming the numbering's table; nothing of it is written.
TEST_F(ArrangementServerTest, AnAddRefusedOnlyOnceTheOtherUsersHoldOutlastsThePatience) {
  db::Transaction holder(*raw_);
  raw_->prepare("select KP from OTZKPN where KP = 2 with lock").open(holder).next();
  const auto start = std::chrono::steady_clock::now();
  try {
    saveNewHeader(b_, newTurner(kOffice, 1));
    ADD_FAILURE() << "saved in a department another user holds";
  } catch (const qz::Failure& f) { EXPECT_EQ(std::string(f.what()), std::string(kSaveFailed) + "\n" + kNkdTaken); }
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.rollback();
  EXPECT_GE(waited, qz::kDrawPatience);
  EXPECT_LT(waited, qz::kDrawPatience + std::chrono::seconds(3));
  EXPECT_EQ(count("select count(*) from KDHTRO where OWNER = 2 and KD = 5"), 1);
  EXPECT_FALSE(b_.inTransaction());
}

// ---- Department headers ---------------------------------------------------------------------------

// Two users add positions to the two shops of the plant, none of the three with a header yet. The
// first has not committed when the second saves: the second waits for the plant's turn, finds the
// plant's header the first wrote and writes only his shop's. Each department ends with one header,
// whichever way each user adds.
TEST_F(ArrangementServerTest, PositionsAddedUnderOneDepartmentWithoutAHeaderGiveItOneHeader) {
  using Add = std::function<ArrangementKey(qz::Connection&, int)>;
  const Add editor = [](qz::Connection& c, int shop) { return saveNewHeader(c, newTurner(shop, shop)); };
  const Add dialog = [](qz::Connection& c, int shop) { return addRows(c, newRowsRequest(shop), turnerValues(shop)); };
  const struct {
    const char* name;
    Add first, second;
  } cases[] = {
      {"editor, editor", editor, editor}, {"dialog, dialog", dialog, dialog}, {"editor, dialog", editor, dialog}};
  for (const auto& c : cases) {
    qztest::exec(*raw_, "delete from KDHTRO where OWNER in (1, 11, 12)");
    std::optional<qz::TransactionGuard> first(std::in_place, a_);
    c.first(a_, kShop1);
    std::thread commitLater([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      first->commit();
    });
    std::string failure;
    try {
      c.second(b_, kShop2);
    } catch (const std::exception& e) { failure = e.what(); }
    commitLater.join();
    first.reset();
    EXPECT_EQ(failure, "") << c.name;
    for (int department : {kPlant, kShop1, kShop2}) EXPECT_EQ(headersOf(department), 1) << c.name << ", " << department;
    EXPECT_EQ(count("select count(*) from KDHTRO where OWNER in (11, 12) and KD = 5 and KTD = 11"), 2) << c.name;
  }
}

}  // namespace
