#pragma once
// The host's configuration: where the three databases are, who connects, who the user is.
#include <QString>
#include <stdexcept>
#include <string>

namespace qz::hostapp {

// A failure the host reports to the user as it stands (Russian text).
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostConfig {
  QString dataDir;
  std::string payrollLocation;
  std::string systemLocation;
  std::string personnelLocation;  // empty: no personnel database
  std::string dbUser = "SYSDBA";
  std::string password;  // only from the configuration or QZ_DB_PASSWORD
  std::string role;
  int connectTimeoutSeconds = 15;
  std::string sessionTable = "QZSESSIONS";
  std::string userName;
  std::string moduleDir;   // folder of the module and its siblings, ending with '/'
  std::string modulePath;  // the module library

  // True when every database is a local file (embedded engine).
  bool embedded() const;
};

// The per-user data folder used when none is given.
QString defaultDataDir();

// Reads the INI file (when it exists) over the defaults for the data folder. Keys:
//   [Databases] Payroll, System, Personnel   locations: a file path or host[/port]:path
//   [Connection] User, Password, Role, ConnectTimeout
//   [Session] Table
//   [Host] UserName, ModuleDir
// The environment variable QZ_DB_PASSWORD, when set, gives the password.
HostConfig loadConfig(const QString& dataDir, const QString& iniPath);

}  // namespace qz::hostapp
