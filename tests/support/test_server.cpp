#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <firebird/Interface.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace qztest {
namespace {

// Debian's firebird3.0-server and firebird3.0-utils.
constexpr const char* kServerBinary = "/usr/sbin/firebird";
constexpr const char* kIsqlBinary = "/usr/bin/isql-fb";

std::string randomText(std::size_t length) {
  static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  std::string s;
  for (std::size_t i = 0; i < length; ++i) s += alphabet[device() % (sizeof alphabet - 1)];
  return s;
}

// A port of 127.0.0.1 nobody listens on now; the server takes it a moment later.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("test server: socket: ") + std::strerror(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
  close(fd);
  if (!ok) throw std::runtime_error(std::string("test server: no free port: ") + std::strerror(errno));
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Runs a program with the environment given on top of this process's, stdin from a file (or
// /dev/null), stdout and stderr into a file. The child is ended with this process.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& in,
            const std::string& out) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // The Firebird variables of this process are not the child's.
    if (entry.starts_with("FIREBIRD") || entry.starts_with("ISC_")) continue;
    envText.emplace_back(entry);
  }
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* inPath = in.empty() ? "/dev/null" : in.c_str();
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("test server: fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls until exec: the parent has threads.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int inFd = open(inPath, O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (inFd < 0 || outFd < 0) _exit(127);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
    // Nothing else of the tests, a database file's lock least of all, goes to the child.
    close_range(3, ~0U, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

std::string readFile(const fs::path& path) {
  std::ifstream f(path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  if (!f) throw std::runtime_error("test server: cannot write " + path.string());
}

}  // namespace

TestServer::TestServer() : dir_("qz_server"), password_(randomText(16)) {
  for (const char* binary : {kServerBinary, kIsqlBinary}) {
    if (access(binary, X_OK) != 0) {
      throw std::runtime_error(std::string("The Firebird server the tests need is not installed: ") + binary +
                               " is missing. scripts/install-deps.sh installs it (firebird3.0-server, "
                               "firebird3.0-utils).");
    }
  }
  fs::create_directories(dir_.path() / "root");
  fs::create_directories(dir_.path() / "lock");
  fs::create_directories(dataDir());
  // The server finds its configuration, messages and character sets under its root ($FIREBIRD):
  // the packaged ones, except the configuration, which is this server's. The character sets'
  // module is copied: the engine does not load it through a link that leads out of the root.
  const fs::path packaged = Firebird::fb_get_master_interface()->getConfigManager()->getRootDirectory();
  const fs::path root = dir_.path() / "root";
  for (const auto& entry : fs::directory_iterator(packaged)) {
    const std::string name = entry.path().filename().string();
    if (name == "intl") {
      fs::create_directories(root / name);
      for (const auto& file : fs::directory_iterator(entry.path()))
        fs::copy_file(file.path(), root / name / file.path().filename());
    } else if (name != "firebird.conf" && name != "databases.conf") {
      fs::create_symlink(entry.path(), root / name);
    }
  }
  writeFile(root / "databases.conf", "");
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freePort();
    writeConfiguration();
    if (attempt == 0) createSecurityDatabase();
    if (start()) return;
  }
  throw std::runtime_error("test server: the server did not start on a free port:\n" + logTail());
}

TestServer::~TestServer() {
  stop();
}

void TestServer::writeConfiguration() {
  writeFile(dir_.path() / "root" / "firebird.conf", "RemoteServicePort = " + std::to_string(port_) +
                                                        "\n"
                                                        "RemoteBindAddress = 127.0.0.1\n"
                                                        "SecurityDatabase = " +
                                                        (dir_.path() / "security3.fdb").string() + "\n");
}

// A fresh security database with SYSDBA, made through the embedded engine under the server's own
// configuration; the Srp plugin creates its tables on the first user.
void TestServer::createSecurityDatabase() {
  const fs::path script = dir_.path() / "security.sql";
  const fs::path log = dir_.path() / "security.log";
  writeFile(script, "create database '" + (dir_.path() / "security3.fdb").string() +
                        "';\n"
                        "create user " +
                        user_ + " password '" + password_ +
                        "' using plugin Srp;\n"
                        "commit;\n");
  const pid_t pid =
      spawn({kIsqlBinary, "-q", "-b", "-i", script.string()},
            {"FIREBIRD=" + (dir_.path() / "root").string(), "FIREBIRD_LOCK=" + (dir_.path() / "lock").string()}, {},
            log.string());
  int status = 0;
  waitpid(pid, &status, 0);
  fs::remove(script);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(dir_.path() / "security3.fdb"))
    throw std::runtime_error("test server: the security database was not made:\n" + readFile(log));
}

bool TestServer::start() {
  pid_ = spawn({kServerBinary},
               {"FIREBIRD=" + (dir_.path() / "root").string(), "FIREBIRD_LOCK=" + (dir_.path() / "lock").string()}, {},
               (dir_.path() / "server.log").string());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (accepts(port_)) {
      // Another program may have taken the port meanwhile: this server knows its password.
      try {
        db::Attachment::open(params("absent.fdb"));
      } catch (const db::Error& e) {
        if (e.isFileNotFound()) return true;
        if (!e.isLoginRejected()) throw std::runtime_error("test server: " + std::string(e.what()));
      }
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  throw std::runtime_error("test server: no answer on port " + std::to_string(port_) + " within 30 s:\n" + logTail());
}

void TestServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The server closes its databases on SIGTERM, but may wait long for a connection it still
  // serves (one that failed to log in, for instance); its files go with its folder anyway.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

void TestServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string TestServer::logTail() const {
  const std::string log = readFile(dir_.path() / "server.log");
  return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
}

std::string TestServer::location(const std::string& path) const {
  const fs::path p(path);
  return "localhost/" + std::to_string(port_) + ":" + (p.is_absolute() ? p : dataDir() / p).string();
}

db::ConnectParams TestServer::params(const std::string& path) const {
  db::ConnectParams p;
  p.location = location(path);
  p.user = user_;
  p.password = password_;
  return p;
}

std::string TestServer::createDatabase(schema::DatabaseKind kind, std::string_view name) {
  const std::string file = name.empty() ? schema::fileName(kind) : std::string(name);
  auto att = db::Attachment::create(params(file));
  schema::createSchema(*att, kind);
  return location(file);
}

std::string TestServer::createTestDatabase(schema::DatabaseKind kind) {
  const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".fdb";
  createDatabase(kind, name);
  return name;
}

}  // namespace qztest
