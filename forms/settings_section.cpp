/*
 * Opens a QSettings group for the lifetime of the object: the constructor begins it and the
 * destructor ends it. Every key is prefixed with the form's prefix. Reads accept surrounding
 * blanks. A value that cannot be read gives the fallback and marks the section broken rather than
 * failing. A second section opened on the same QSettings while one is alive nests inside its
 * group.
 */
#include "forms/settings_section.h"

namespace qz::forms {

SettingsSection::SettingsSection(QSettings& settings, const QString& section, const QString& keyPrefix)
    : settings_(settings), prefix_(keyPrefix) {
  settings_.beginGroup(section);
}

SettingsSection::~SettingsSection() {
  settings_.endGroup();
}

std::optional<int> SettingsSection::intValue(const QString& key) {
  const QVariant value = settings_.value(prefix_ + key);
  if (!value.isValid()) return std::nullopt;
  bool ok = false;
  // The value is read as trimmed text. For example, " 42 " gives 42, while "4x" gives nothing and
  // marks the section broken.
  const int number = value.toString().trimmed().toInt(&ok);
  if (!ok) {
    broken_ = true;
    return std::nullopt;
  }
  return number;
}

bool SettingsSection::boolValue(const QString& key, bool fallback) {
  const QVariant value = settings_.value(prefix_ + key);
  if (!value.isValid()) return fallback;
  const QString text = value.toString().trimmed().toLower();
  // "true" and "false" are accepted in any letter case. Otherwise any non-zero number is true, so
  // "2" gives true and "0" gives false.
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  bool ok = false;
  const int number = text.toInt(&ok);
  if (!ok) {
    broken_ = true;
    return fallback;
  }
  return number != 0;
}

void SettingsSection::setInt(const QString& key, int value) {
  settings_.setValue(prefix_ + key, QString::number(value));
}

void SettingsSection::remove(const QString& key) {
  settings_.remove(prefix_ + key);
}

void SettingsSection::clear() {
  // An empty key removes every key of the current group, whatever its prefix.
  settings_.remove(QString());
}

}  // namespace qz::forms
