#pragma once
// A private Firebird server for the tests that need a server: its own process on a free port of
// 127.0.0.1, its own folder with firebird.conf, security database (SYSDBA with a password of its
// own) and lock files, so it never meets a server of the machine or another test's. The server
// binary comes from Debian's firebird3.0-server (scripts/install-deps.sh installs it).
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "db/database.h"
#include "schema/schema.h"
#include "support/test_databases.h"

namespace qztest {

class TestServer {
 public:
  // Starts the server and waits until it accepts connections; throws std::runtime_error saying
  // what is missing or what the server said when it cannot start.
  TestServer();
  // Stops the server and removes its folder with the databases in it.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // The folder of the databases the server serves.
  std::filesystem::path dataDir() const { return dir_.path() / "data"; }
  // "localhost/PORT:path" for a file of dataDir() (a relative name) or any path.
  std::string location(const std::string& path) const;
  // The server's location of the file with the SYSDBA user and password.
  db::ConnectParams params(const std::string& path) const;

  // Creates a database of that kind from the schema on the server, as name in dataDir() (the
  // kind's usual file name when empty); returns its location.
  std::string createDatabase(schema::DatabaseKind kind, std::string_view name = {});
  // A database of that kind of its own for the running test ("<test name>.fdb"); returns its file
  // name in dataDir(), for params().
  std::string createTestDatabase(schema::DatabaseKind kind);

  // Ends the server process at once, as a crash would: its attachments lose their connection.
  // The server is not started again.
  void kill();

 private:
  void writeConfiguration();
  void createSecurityDatabase();
  bool start();  // false when the port was taken meanwhile
  void stop();
  std::string logTail() const;

  TempDir dir_;
  std::string user_ = "SYSDBA";
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace qztest
