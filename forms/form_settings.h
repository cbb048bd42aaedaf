#pragma once
// The per-computer settings file of the forms: window geometry, state, zoom and column widths.
//
// Its name is <folder> + QSysInfo::machineHostName() + "_Setting.dsk", read and written as an INI
// file. The folder is, in order:
//   1. the folder given to setSettingsDir() (tests),
//   2. the environment variable QZ_SETTINGS_DIR,
//   3. the folder of the host executable when it is known and writable,
//   4. the per-user configuration folder (QStandardPaths::AppConfigLocation).
#include <QString>

namespace qz::forms {

// Overrides the folder of the settings file; an empty folder removes the override.
void setSettingsDir(const QString& dir);

// Full name of the settings file for this computer.
QString settingsFileName();

// The file in `preferredDir` when that folder can hold it, otherwise in the per-user folder.
QString settingsFileIn(const QString& preferredDir);

// Login name of the user of this process; the list form keeps its keys in a section of that name.
QString osUserName();

}  // namespace qz::forms
