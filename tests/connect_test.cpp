// Connecting the databases: the tests' private Firebird server.
#include <gtest/gtest.h>

#include <memory>

#include "support/test_server.h"

using qztest::TestServer;

namespace {

class ConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      auto server = std::make_unique<TestServer>();
      payrollOnServer_ = server->createDatabase(schema::DatabaseKind::Payroll);
      server_ = server.release();
    } catch (const std::exception& e) { startFailure_ = e.what(); }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) FAIL() << startFailure_;
  }

  static TestServer* server_;
  static std::string payrollOnServer_;
  static std::string startFailure_;
};
TestServer* ConnectTest::server_ = nullptr;
std::string ConnectTest::payrollOnServer_;
std::string ConnectTest::startFailure_;

TEST_F(ConnectTest, PrivateServerServesADatabaseMadeFromTheSchema) {
  EXPECT_NE(server_->port(), 3050);
  auto att = db::Attachment::open(server_->params(schema::fileName(schema::DatabaseKind::Payroll)));
  db::Transaction tx(*att);
  const auto row = att->prepare(
                          "select a.MON$REMOTE_PROTOCOL, (select count(*) from RDB$RELATIONS where "
                          "RDB$RELATION_NAME = 'OTZHTR') from MON$ATTACHMENTS a where a.MON$ATTACHMENT_ID = "
                          "current_connection")
                       .fetchOne(tx);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->at(0).toText(), "TCPv4");  // through the server, not the embedded engine
  EXPECT_EQ(row->at(1).toInt(), 1);
}

}  // namespace
