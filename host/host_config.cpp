/*
 * Builds the host configuration in layers: defaults derived from the data folder and the process
 * environment, then INI values when the file exists, then the `QZ_DB_PASSWORD` override. It
 * finishes by normalising the module folder and validating the session table name. `embedded()`
 * then judges from the resulting locations whether only local files are used.
 */
#include "host/host_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "data/tdm.h"
#include "db/database.h"
#include "schema/schema.h"

namespace qz::hostapp {
namespace {

std::string osUserName() {
  const QByteArray u = qgetenv("USER");
  // An unset or empty `USER` gives the literal name "user", so the default user name is never
  // empty.
  return u.isEmpty() ? std::string("user") : u.toStdString();
}

QString executableDir() {
  // Before a `QCoreApplication` exists, `applicationDirPath` cannot be asked, so the current
  // directory is used instead.
  const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
  return QDir(dir).absolutePath();
}

}  // namespace

bool HostConfig::embedded() const {
  for (const auto* loc : {&payrollLocation, &systemLocation, &personnelLocation})
    if (!loc->empty() && !db::parseLocation(*loc).host.empty()) return false;
  return true;
}

QString defaultDataDir() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
  return base + "/mainqz";
}

HostConfig loadConfig(const QString& dataDir, const QString& iniPath) {
  HostConfig c;
  c.dataDir = QDir(dataDir.isEmpty() ? defaultDataDir() : dataDir).absolutePath();
  const std::string dir = c.dataDir.toStdString();
  c.payrollLocation = schema::databasePath(dir, schema::DatabaseKind::Payroll);
  c.systemLocation = schema::databasePath(dir, schema::DatabaseKind::System);
  c.personnelLocation = schema::databasePath(dir, schema::DatabaseKind::Personnel);
  c.userName = osUserName();
  c.moduleDir = executableDir().toStdString() + "/";

  const QString ini = iniPath.isEmpty() ? c.dataDir + "/mainqz.ini" : iniPath;
  // An INI path given explicitly must exist. The default `DIR/mainqz.ini` is optional and skipped
  // when absent.
  if (!iniPath.isEmpty() && !QFileInfo::exists(ini)) throw HostError("Файл настроек не найден: " + ini.toStdString());
  if (QFileInfo::exists(ini)) {
    QSettings s(ini, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) throw HostError("Файл настроек не читается: " + ini.toStdString());
    // Absent keys keep the current value, so each INI key overrides only what it names. A key
    // present with an empty value still replaces the default.
    const auto get = [&s](const char* key, const std::string& fallback) {
      return s.contains(key) ? s.value(key).toString().toStdString() : fallback;
    };
    c.payrollLocation = get("Databases/Payroll", c.payrollLocation);
    c.systemLocation = get("Databases/System", c.systemLocation);
    c.personnelLocation = get("Databases/Personnel", c.personnelLocation);
    c.dbUser = get("Connection/User", c.dbUser);
    c.password = get("Connection/Password", c.password);
    c.role = get("Connection/Role", c.role);
    // `ConnectTimeout` is read with `toInt`, so a non-numeric value becomes 0 rather than keeping
    // the default 15.
    c.connectTimeoutSeconds = s.value("Connection/ConnectTimeout", c.connectTimeoutSeconds).toInt();
    c.sessionTable = get("Session/Table", c.sessionTable);
    c.userName = get("Host/UserName", c.userName);
    c.moduleDir = get("Host/ModuleDir", c.moduleDir);
  }
  const QByteArray envPassword = qgetenv("QZ_DB_PASSWORD");
  if (!envPassword.isEmpty()) c.password = envPassword.toStdString();
  // Adds one trailing slash; e.g. `ModuleDir=/opt/qz` gives `modulePath` `/opt/qz/libqorla.so`.
  if (!c.moduleDir.empty() && c.moduleDir.back() != '/') c.moduleDir += '/';
  c.modulePath = c.moduleDir + "libqorla.so";
  // The session table name is pasted into SQL text by `HostSession`, so it must pass
  // `isPlainIdentifier` or loading fails.
  if (!qz::isPlainIdentifier(c.sessionTable))
    throw HostError("Недопустимое имя таблицы сеансов в настройках: " + c.sessionTable);
  return c;
}

}  // namespace qz::hostapp
