// Connecting the databases: the tests' private Firebird server, and the host's one Russian message for
// each reason a database cannot be opened, on a real server, real sockets and a second real program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "host/host_config.h"
#include "host/host_session.h"
#include "support/test_databases.h"
#include "support/test_server.h"

namespace fs = std::filesystem;
using qz::hostapp::HostConfig;
using qz::hostapp::HostError;
using qz::hostapp::HostSession;
using qztest::TestServer;

namespace {

// A socket on a free port of 127.0.0.1: closed, listening without a word, or listening with its
// queue full, so that a connection request gets no reply at all (as from a host behind a firewall
// that drops it).
class Listener {
 public:
  enum Kind { Closed, Silent, Full };
  explicit Listener(Kind kind) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size), 0);
    port_ = ntohs(a.sin_port);
    if (kind == Closed) {
      close(fd_);
      fd_ = -1;
    } else if (kind == Silent) {
      EXPECT_EQ(listen(fd_, 8), 0);
      accepter_ = std::thread([this] {
        for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) accepted_.push_back(c);
      });
    } else {
      // A queue of one, taken by a connection of our own: the kernel drops every later request.
      EXPECT_EQ(listen(fd_, 0), 0);
      filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
  }
  ~Listener() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);  // ends a waiting accept
    if (accepter_.joinable()) accepter_.join();
    for (int c : accepted_) close(c);
    if (filler_ >= 0) close(filler_);
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  int port_ = 0;
  std::thread accepter_;
  std::vector<int> accepted_;
};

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

  // The host's configuration on embedded databases of the test's own.
  static HostConfig config(const qztest::TestDatabases& dbs) {
    HostConfig c;
    c.payrollLocation = dbs.path(schema::DatabaseKind::Payroll);
    c.systemLocation = dbs.path(schema::DatabaseKind::System);
    c.personnelLocation = dbs.path(schema::DatabaseKind::Personnel);
    c.modulePath = "/nonexistent/libqorla.so";
    return c;
  }

  static std::string messageOf(const HostConfig& c) {
    try {
      HostSession s(c);
    } catch (const HostError& e) { return e.what(); }
    return {};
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

// Each reason names the database and its location; none waits much past the connect timeout.
TEST_F(ConnectTest, EachReasonAConnectionFailsIsSaidInRussian) {
  constexpr int kTimeout = 2;
  const Listener closed(Listener::Closed), silent(Listener::Silent), full(Listener::Full);
  const auto at = [](const Listener& l, const char* path) {
    return "localhost/" + std::to_string(l.port()) + ":" + path;
  };
  struct Case {
    const char* what;
    int which;  // 0 payroll, 1 system, 2 personnel
    std::string location;
    std::string user;
    std::string password;
    std::vector<std::string> said;
  };
  const std::string serverName = "localhost/" + std::to_string(server_->port());
  const std::string missing = server_->location("missing.fdb");
  const Case cases[] = {
      {"wrong password",
       0,
       payrollOnServer_,
       server_->user(),
       "wrong",
       {"Неверное имя пользователя или пароль для базы данных зарплаты (" + payrollOnServer_ + ")",
        "сервер " + serverName + " не принял пользователя SYSDBA"}},
      {"unknown user",
       1,
       payrollOnServer_,
       "NOBODY",
       server_->password(),
       {"Неверное имя пользователя или пароль для базы данных системная (" + payrollOnServer_ + ")", "NOBODY"}},
      {"file missing on the server",
       2,
       missing,
       server_->user(),
       server_->password(),
       {"База данных кадров не найдена на сервере " + serverName + ": " + missing}},
      {"closed port",
       0,
       at(closed, "/srv/payroll.fdb"),
       "SYSDBA",
       "x",
       {"Сервер базы данных localhost/" + std::to_string(closed.port()) + " не отвечает (база данных зарплаты, " +
        at(closed, "/srv/payroll.fdb") + ")"}},
      {"listener that never answers",
       1,
       at(silent, "/srv/system.fdb"),
       "SYSDBA",
       "x",
       {"Сервер базы данных localhost/" + std::to_string(silent.port()) + " не отвечает (база данных системная, " +
        at(silent, "/srv/system.fdb") + ")"}},
      {"connection request without a reply",
       2,
       at(full, "/srv/personnel.fdb"),
       "SYSDBA",
       "x",
       {"Сервер базы данных localhost/" + std::to_string(full.port()) + " не отвечает (база данных кадров, " +
        at(full, "/srv/personnel.fdb") + ")"}},
  };
  qztest::TestDatabases dbs;
  for (const Case& c : cases) {
    HostConfig config = ConnectTest::config(dbs);
    (c.which == 0   ? config.payrollLocation
     : c.which == 1 ? config.systemLocation
                    : config.personnelLocation) = c.location;
    config.dbUser = c.user;
    config.password = c.password;
    config.connectTimeoutSeconds = kTimeout;
    const auto started = std::chrono::steady_clock::now();
    const std::string m = messageOf(config);
    const auto waited = std::chrono::steady_clock::now() - started;
    for (const std::string& part : c.said) EXPECT_NE(m.find(part), std::string::npos) << c.what << ":\n" << m;
    EXPECT_LT(waited, std::chrono::seconds(kTimeout + 8)) << c.what << ": the report must not hang";
    // The user sees the password nowhere.
    EXPECT_EQ(m.find(server_->password()), std::string::npos) << c.what;
  }
}

// Firebird 3's embedded engine opens a file for one process: a second program on the same databases
// is told that a team needs the server, and which key of the configuration names the database.
TEST_F(ConnectTest, DatabaseHeldByAnotherProgramNamesTheServerAndTheKey) {
  qztest::TestDatabases dbs(qztest::Content::Demo);
  const fs::path personnel = fs::canonical(dbs.path(schema::DatabaseKind::Personnel));
  QProcess other;
  other.start(MAINQZ_PATH, {"--data", QString::fromStdString(dbs.dir().string())});
  ASSERT_TRUE(other.waitForStarted());
  // The other program holds all three once it has the last one open.
  const auto holds = [&] {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(other.processId()) + "/fd", ec))
      if (fs::read_symlink(fd.path(), ec) == personnel) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!holds() && other.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(holds()) << other.readAllStandardError().toStdString();

  const std::string m = messageOf(config(dbs));
  other.kill();
  other.waitForFinished();
  for (const std::string& part :
       {"Файл базы данных зарплаты (" + dbs.path(schema::DatabaseKind::Payroll) + ") уже открыт другой программой",
        std::string("одну программу за раз"), std::string("нужен сервер Firebird"),
        std::string("ключ Payroll= в разделе [Databases]")})
    EXPECT_NE(m.find(part), std::string::npos) << m;
}

}  // namespace
