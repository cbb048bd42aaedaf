#pragma once
// One section of the settings file, with the key prefix of the form it belongs to. Numbers are
// kept as decimal text and flags as 1 / 0, as INI files of the platform keep them.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <optional>

namespace qz::forms {

class SettingsSection {
 public:
  SettingsSection(QSettings& settings, const QString& section, const QString& keyPrefix);
  ~SettingsSection();
  SettingsSection(const SettingsSection&) = delete;
  SettingsSection& operator=(const SettingsSection&) = delete;

  // A missing key gives nothing; a key that is not a number gives nothing and marks the section broken.
  std::optional<int> intValue(const QString& key);
  int intValue(const QString& key, int fallback) { return intValue(key).value_or(fallback); }
  bool boolValue(const QString& key, bool fallback);
  void setInt(const QString& key, int value);
  void setBool(const QString& key, bool value) { setInt(key, value ? 1 : 0); }
  void remove(const QString& key);
  // Removes every key of the section, also those of other forms sharing it.
  void clear();

  // The file could not be read as INI, or a value could not be read.
  bool broken() const { return broken_ || settings_.status() != QSettings::NoError; }

 private:
  QSettings& settings_;
  QString prefix_;
  bool broken_ = false;
};

}  // namespace qz::forms
