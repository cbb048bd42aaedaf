// The indexation's apply and the units of work on a real Firebird server: a payroll record another
// user is changing stops the apply in Russian with nothing written, a committed change is what the
// apply copies, and a server that dies under a unit of work is told in Russian.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/index_apply.h"
#include "support/org_rows.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "support/test_server.h"

namespace {

using namespace qz::indexation;
using qztest::TestServer;

const db::Date kPlaced = db::Date::fromYmd(2025, 1, 1);
const db::Date kMonth = db::Date::fromYmd(2026, 1, 1);
const db::Date kD = db::Date::fromYmd(2026, 6, 15);
const db::Date kActual = db::Date::fromYmd(2026, 12, 1);
constexpr int kDept = 10;
constexpr int kJob = 100;
constexpr int kEmployee = 1001;

class IndexServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<TestServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    const std::string name = server_->createTestDatabase(schema::DatabaseKind::Payroll);
    other_ = db::Attachment::open(server_->params(name));
    clerk_.attach(db::Attachment::open(server_->params(name)));

    qztest::addDepartment(*other_, kDept, 0, "Цех 10");
    qztest::addEmployee(*other_, kEmployee, kDept, 6001, "Работник");
    qztest::exec(*other_, "insert into ZPKD (D, N) values (:D, 'Токарь')", {{"D", kJob}});
    qztest::addHtr(*other_, {.owner = kDept,
                             .nkd = 1,
                             .ns = 1,
                             .fd = kPlaced,
                             .kd = kJob,
                             .kat = 2,
                             .stv = 1.0,
                             .okl = 1000.0,
                             .rz = 5,
                             .kp = kEmployee,
                             .arh = 0,
                             .vid = 1,
                             .opl = 1});
    for (const char* table : {"ZPLS", "ZPLSDT"})
      qztest::exec(*other_,
                   std::string("insert into ") + table +
                       " (KP, FD, DOL, KAT, OKL, TAR, OPL, TN, SUM1) values (:KP, :FD, :DOL, 2, 1000, 0, 1, 6001, 77)",
                   {{"KP", kEmployee}, {"FD", kMonth}, {"DOL", kJob}});

    header_.kpd = kDept;
    header_.fd = kD;
    header_.nt = 1;
    header_.nn = 1;
    header_.kat = {1, 1, 1, 1};
    header_.opl = {1, 1};
    IndexListRow r;
    r.owner = kDept;
    r.pr = 1;
    r.nkd = 1;
    r.ns = 1;
    r.kp = kEmployee;
    r.tn = 6001;
    r.kd = kJob;
    r.opl = 1;
    r.stv = 1;
    r.rz = 6;
    r.sokl = 1000;
    r.nokl = 1100;
    r.cbkor = {1, 1};
    rows_ = {r};
    saveDocument(clerk_, header_, rows_);
  }

  // Every row of the tables the apply writes, as text.
  std::vector<std::string> written() {
    std::vector<std::string> lines;
    for (const char* table : {"OTZHTR", "OTZKPHT", "ZPLS", "ZPLSDT", "OTIZKDR", "OTIZTRSS", "OTIZTRZU"}) {
      for (const auto& row : qztest::allRows(*other_, std::string("select * from ") + table)) {
        std::string line = table;
        for (const db::Value& v : row) line += "|" + (v.isNull() ? std::string("<null>") : v.toText());
        lines.push_back(line);
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  static std::unique_ptr<TestServer> server_;
  std::unique_ptr<db::Attachment> other_;  // another user, holding rows in his transactions
  qz::Connection clerk_;                   // the clerk applying, through the module's code
  IndexDocHeader header_;
  std::vector<IndexListRow> rows_;
};

std::unique_ptr<TestServer> IndexServer::server_;

// Another user's uncommitted change of the record in force, in the account or in its detail: the
// apply stops at once naming the table and writes nothing; once he commits, the apply copies what
// he committed.
TEST_F(IndexServer, APayrollRecordAnotherUserIsChangingStopsTheApply) {
  for (const char* table : {"ZPLSDT", "ZPLS"}) {
    SCOPED_TRACE(table);
    const auto before = written();
    db::Transaction holding(*other_);
    other_->prepare(std::string("update ") + table + " set SUM1 = 88 where KP = :KP and FD = :FD")
        .setAll({{"KP", kEmployee}, {"FD", kMonth}})
        .execute(holding);
    std::vector<IndexListRow> rows = rows_;
    IndexDocHeader header = header_;
    try {
      applyDocument(clerk_, header, rows, {kActual, false});
      FAIL() << "applied";
    } catch (const qz::Failure& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.rfind("Ошибка сохранения данных в ZPLS.\nЗапись изменяется другим пользователем. Повторите "
                        "попытку позже. Таблица " +
                            std::string(table) + ".",
                        0),
                0u)
          << m;
    }
    EXPECT_EQ(header.flzotz, 0);
    EXPECT_EQ(written(), before);
    // What the other user commits stays his until then; afterwards it is the record in force.
    holding.commit();
  }
  applyDocument(clerk_, header_, rows_, {kActual, false});
  for (const char* table : {"ZPLS", "ZPLSDT"}) {
    const auto copy =
        qztest::firstRow(*other_, std::string("select OKL, SUM1 from ") + table + " where KP = :KP and FD = :FD",
                         {{"KP", kEmployee}, {"FD", kD}});
    ASSERT_FALSE(copy.empty()) << table;
    EXPECT_DOUBLE_EQ(copy[0].toDouble(), 1100) << table;
    EXPECT_DOUBLE_EQ(copy[1].toDouble(), 88) << table;
  }
}

// The server dies between two units of work: the next one is refused in Russian under its own
// heading, the database's text after it.
TEST(LostServer, AUnitOfWorkOnADeadServerSaysSoInRussian) {
  TestServer server;
  server.createDatabase(schema::DatabaseKind::Payroll, "lost.fdb");
  qz::Connection conn(db::Attachment::open(server.params("lost.fdb")));
  qz::unitOfWork(conn, "Ошибка сохранения данных OTZKPN.", [](db::Attachment& att, db::Transaction& tx) {
    att.prepare("insert into OTZKPN (KP, OWNER, TN, SNAME) values (1, 0, 0, 'Цех')").execute(tx);
  });
  server.kill();
  try {
    qz::unitOfWork(conn, "Ошибка сохранения данных KDRKPHT.", [](db::Attachment& att, db::Transaction& tx) {
      att.prepare("insert into OTZKPN (KP, OWNER, TN, SNAME) values (2, 0, 0, 'Цех')").execute(tx);
    });
    FAIL() << "written";
  } catch (const qz::Failure& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("Ошибка сохранения данных KDRKPHT.\nСвязь с сервером базы данных потеряна. Изменения не "
                      "записаны; перезапустите программу и повторите.\n",
                      0),
              0u)
        << m;
  }
}

}  // namespace
