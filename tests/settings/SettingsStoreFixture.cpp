/*
 * Points the environment's config directory and Qt's native user settings at a fresh temporary
 * directory for each test. The store file is written and read there byte for byte. storedOnDisk
 * and storeFileIsValid parse a copy of those bytes with a separate QSettings, so checking never
 * opens the store file itself through QSettings.
 */
#include "SettingsStoreFixture.h"

#include "platform/RegistryKey.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

// Both are set so that the native format's user-scope files end up under dir.
void useConfigDir(const QString& dir) {
  qputenv("XDG_CONFIG_HOME", dir.toLocal8Bit());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
}

void SettingsStoreFixture::SetUp() {
  configDir = testing_support::makeTempDir(QStringLiteral("config"));
  useConfigDir(configDir);
}

// The settings file's path within the config directory.
QString SettingsStoreFixture::storePath() const { return configDir + QStringLiteral("/Quellmark/Brevalto Pro.conf"); }

void SettingsStoreFixture::writeStoreBytes(const QByteArray& bytes) const {
  // Parent directories are created first, so writing works before anything has been stored.
  QDir().mkpath(QFileInfo(storePath()).absolutePath());
  QFile file(storePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that is missing or unreadable gives an empty array.
QByteArray SettingsStoreFixture::storeBytes() const {
  QFile file(storePath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

namespace {

// The scratch directory and its copy are removed on return, after use has run.
template <typename Use>
auto withParsedCopy(const QByteArray& bytes, Use use) {
  QTemporaryDir scratch;
  const QString path = scratch.filePath(QStringLiteral("copy.conf"));
  QFile copy(path);
  (void)copy.open(QIODevice::WriteOnly);
  copy.write(bytes);
  copy.close();
  QSettings parsed(path, QSettings::IniFormat);
  return use(parsed);
}

}  // namespace

// Gives nullopt when the key is absent, otherwise the value as text, such as "0" for a cleared
// check box.
std::optional<QString> SettingsStoreFixture::storedOnDisk(const QString& name) const {
  return withParsedCopy(storeBytes(), [&](QSettings& parsed) -> std::optional<QString> {
    if (!parsed.contains(name)) return std::nullopt;
    return parsed.value(name).toString();
  });
}

// Gives false when no file exists. Reading all keys makes the parse happen, so status() then
// reports format errors.
bool SettingsStoreFixture::storeFileIsValid() const {
  if (!QFileInfo(storePath()).isFile()) return false;
  return withParsedCopy(storeBytes(), [](QSettings& parsed) {
    (void)parsed.allKeys();
    return parsed.status() == QSettings::NoError;
  });
}
