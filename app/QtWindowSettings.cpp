/*
 * Keeps string values in one QSettings group. Open creates the object and enters the group, Close
 * leaves it, syncs and frees the object; while fSettings is null, Read finds nothing and Write
 * returns false.
 */
#include "app/QtWindowSettings.h"

namespace plu {

bool QtWindowSettings::Open() {
  fSettings = std::make_unique<QSettings>(QStringLiteral("kvt"), QStringLiteral("RHN_BootLoader"));
  if (fSettings->status() != QSettings::NoError) {
    fSettings.reset();
    return false;
  }
  fSettings->beginGroup(QStringLiteral("Forms/") + QString::fromLatin1(kSettingsSubkey));
  return true;
}

std::optional<std::string> QtWindowSettings::Read(const char* name) {
  if (!fSettings) return std::nullopt;
  const QVariant value = fSettings->value(QString::fromLatin1(name));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

// True means that QSettings took the value; Close is what syncs it.
bool QtWindowSettings::Write(const char* name, const std::string& value) {
  if (!fSettings) return false;
  fSettings->setValue(QString::fromLatin1(name), QString::fromStdString(value));
  return true;
}

void QtWindowSettings::Close() {
  if (!fSettings) return;
  fSettings->endGroup();
  fSettings->sync();
  fSettings.reset();
}

} // namespace plu
