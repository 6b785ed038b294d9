// Where temporary files go: $TEMP as it is, else a private folder of the
// user's that nobody else can read or plant things in.

#include "platform/TempFolder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FolderState {
  bool isFolder = false;
  bool isLink = false;
  uid_t owner = 0;
  mode_t permissions = 0;
};

FolderState stateOf(const QString& path) {
  struct stat status;
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
  return {S_ISDIR(status.st_mode), S_ISLNK(status.st_mode), status.st_uid, status.st_mode & 07777};
}

// Sets or unsets one environment variable for the life of the object.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::optional<QString>& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qEnvironmentVariable(name);
    set(value);
  }
  ~EnvironmentValue() { set(old_); }

 private:
  void set(const std::optional<QString>& value) {
    if (value)
      qputenv(name_, QFile::encodeName(*value));
    else
      qunsetenv(name_);
  }
  const char* name_;
  std::optional<QString> old_;
};

const QString kUid = QString::number(::geteuid());

struct Case {
  const char* name;
  // Prepares the folders under `root` (the system's temporary folder is
  // root + "/tmp", HOME is root + "/home") and gives TEMP, XDG_CACHE_HOME and
  // XDG_RUNTIME_DIR; folder paths relative to root, nullopt: unset.
  std::optional<QString> temp;
  std::optional<QString> cache;  // made with cacheMode unless cacheMissing
  mode_t cacheMode;
  std::optional<QString> runtime;             // a private runtime folder
  std::optional<mode_t> existingPerUserMode;  // a per-user folder already there
  QString expected;                           // relative to root
  bool cacheMissing = false;
  bool ownFolderIsALink = false;  // "brevalto-pro" in the cache is a link to a private folder
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TempFolderCases : public ::testing::TestWithParam<Case> {};

TEST_P(TempFolderCases, IsTheRightFolderAndPrivate) {
  const Case& c = GetParam();
  const QString root = testing_support::makeTempDir(QStringLiteral("temp-folder"));
  ASSERT_TRUE(QDir().mkpath(root + "/tmp"));
  ASSERT_TRUE(QDir().mkpath(root + "/home"));
  const QString cache = root + c.cache.value_or(QStringLiteral("/home/.cache"));
  if (!c.cacheMissing) {
    ASSERT_TRUE(QDir().mkpath(cache));
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), c.cacheMode), 0);
  }
  if (c.ownFolderIsALink) {
    ASSERT_TRUE(QDir().mkpath(root + "/elsewhere"));
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/elsewhere").constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(root + "/elsewhere", cache + "/brevalto-pro"));
  }
  if (c.runtime) {
    ASSERT_TRUE(QDir().mkpath(root + *c.runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(root + *c.runtime).constData(), 0700), 0);
  }
  if (c.existingPerUserMode) {
    const QString existing = root + "/tmp/brevalto-pro-" + kUid;
    ASSERT_TRUE(QDir().mkpath(existing));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), *c.existingPerUserMode), 0);
  }
  const EnvironmentValue temp("TEMP", c.temp ? std::optional<QString>(root + *c.temp) : std::nullopt);
  const EnvironmentValue cacheHome("XDG_CACHE_HOME", c.cache ? std::optional<QString>(root + *c.cache) : std::nullopt);
  const EnvironmentValue home("HOME", root + "/home");
  const EnvironmentValue runtime("XDG_RUNTIME_DIR",
                                 c.runtime ? std::optional<QString>(root + *c.runtime) : std::nullopt);
  const EnvironmentValue tmpdir("TMPDIR", root + "/tmp");

  const QString folder = platform::tempFolder();
  EXPECT_EQ(folder, root + QString(c.expected).replace("<uid>", kUid));
  if (c.temp) return;  // TEMP keeps its meaning: taken as it is
  const FolderState state = stateOf(folder);
  EXPECT_TRUE(state.isFolder);
  EXPECT_EQ(state.owner, ::geteuid());
  EXPECT_EQ(state.permissions, 0700u);
  EXPECT_EQ(platform::tempFolder(), folder) << "the same folder on every call";
  if (c.cacheMissing) {
    EXPECT_EQ(stateOf(cache).permissions, 0700u) << "a cache folder made for it is private too";
  }
  if (c.ownFolderIsALink) {
    EXPECT_TRUE(QDir(root + "/elsewhere").isEmpty()) << "nothing went through the link";
  }
}

// The page copies are large: they go to the disk (the cache folder), never to
// the memory-backed runtime folder.
INSTANTIATE_TEST_SUITE_P(
    Environments, TempFolderCases,
    ::testing::Values(
        Case{"TempSet", "/own/temp//", "/cache", 0700, "/run", std::nullopt, "/own/temp"},
        Case{"CacheFolder", std::nullopt, "/cache/", 0700, "/run", std::nullopt, "/cache/brevalto-pro"},
        Case{"CacheUnderHome", std::nullopt, std::nullopt, 0700, "/run", std::nullopt, "/home/.cache/brevalto-pro"},
        Case{"CacheClosedToWritersOnly", std::nullopt, "/cache", 0755, std::nullopt, std::nullopt,
             "/cache/brevalto-pro"},
        Case{"CacheFolderMissing", std::nullopt, std::nullopt, 0, "/run", std::nullopt, "/home/.cache/brevalto-pro",
             true},
        Case{"CacheOpenToOthers", std::nullopt, "/cache", 0777, "/run", std::nullopt, "/tmp/brevalto-pro-<uid>"},
        Case{"CacheOpenToTheGroup", std::nullopt, "/cache", 0770, std::nullopt, std::nullopt,
             "/tmp/brevalto-pro-<uid>"},
        Case{"OwnFolderInTheCacheIsALink", std::nullopt, "/cache", 0700, std::nullopt, std::nullopt,
             "/tmp/brevalto-pro-<uid>", false, true},
        Case{"OwnFolderLeftOpenIsClosed", std::nullopt, "/cache", 0777, std::nullopt, 0755, "/tmp/brevalto-pro-<uid>"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
