/*
 * Builds the full path of the per-computer settings file. The file name is always the host name
 * followed by "_Setting.dsk"; only the folder changes. Only the last fallback, the per-user
 * folder, is created when it is missing. Also gives the login name of the process's user.
 */
#include "forms/form_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace qz::forms {
namespace {

// A function-local static holds the folder; empty means no override is set.
QString& dirOverride() {
  static QString dir;
  return dir;
}

QString fileNameOnly() {
  return QSysInfo::machineHostName() + QStringLiteral("_Setting.dsk");
}

// The file can be written when it exists writable, or when its folder takes new files.
bool canHold(const QString& dir) {
  if (dir.isEmpty()) return false;
  const QFileInfo folder(dir);
  if (!folder.isDir()) return false;
  const QFileInfo file(QDir(dir).filePath(fileNameOnly()));
  // A file that already exists must itself be writable. A writable folder is not enough when the
  // file in it is read-only.
  return file.exists() ? file.isWritable() : folder.isWritable();
}

}  // namespace

void setSettingsDir(const QString& dir) {
  dirOverride() = dir;
}

QString settingsFileIn(const QString& preferredDir) {
  if (canHold(preferredDir)) return QDir(preferredDir).filePath(fileNameOnly());
  const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  // The per-user folder is created so that the file can be written there. A failure of mkpath is
  // not checked.
  QDir().mkpath(user);
  return QDir(user).filePath(fileNameOnly());
}

QString settingsFileName() {
  // The override and the environment folder are taken as given, without the canHold test.
  if (!dirOverride().isEmpty()) return QDir(dirOverride()).filePath(fileNameOnly());
  const QString fromEnv = qEnvironmentVariable("QZ_SETTINGS_DIR");
  if (!fromEnv.isEmpty()) return QDir(fromEnv).filePath(fileNameOnly());
  // Without a QCoreApplication the folder is empty, so canHold rejects it and the per-user folder
  // is used.
  const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  return settingsFileIn(exeDir);
}

QString osUserName() {
#ifdef Q_OS_UNIX
  // The name comes from the passwd entry of the effective user id. A missing or empty entry falls
  // through to the environment.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
    return QString::fromLocal8Bit(pw->pw_name);
#endif
  // USERNAME is tried before USER; the result is empty when neither is set.
  QString name = qEnvironmentVariable("USERNAME");
  if (name.isEmpty()) name = qEnvironmentVariable("USER");
  return name;
}

}  // namespace qz::forms
