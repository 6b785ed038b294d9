/*
 * Tests RegistryKey, the wrapper the program uses for its settings store at storePath(). Opening
 * creates the file. Typed reads give an empty optional for keys that are missing or not of the
 * asked kind. Written values reach the disk at close(), which reports whether they did and leaves
 * the old file in place when it fails. The cases cover hand-edited and damaged entries, unwritable
 * stores and a disk that fills mid-write. Two writer cases rerun this binary as child processes,
 * each writing through its own RegistryKey.
 */
#include "SettingsStoreFixture.h"

#include "platform/RegistryKey.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

using platform::RegistryKey;

namespace {

class RegistryKeyTest : public SettingsStoreFixture {};

TEST_F(RegistryKeyTest, OpeningOnlyToReadLeavesAnEmptyStoreBehind) {
  // The fixture starts each test without a store file.
  ASSERT_FALSE(QFileInfo::exists(storePath()));
  {
    RegistryKey key;
    EXPECT_EQ(key.fileName(), storePath());
    EXPECT_FALSE(key.valueExists(QStringLiteral("Mode")));
    EXPECT_FALSE(key.readInteger(QStringLiteral("Mode")).has_value());
    EXPECT_TRUE(key.close());
  }
  EXPECT_TRUE(QFileInfo(storePath()).isFile());
  EXPECT_TRUE(storeBytes().isEmpty());
}

TEST_F(RegistryKeyTest, ValuesComeBackAsTheirKindAfterAFreshOpen) {
  // Each text is one that the file format must escape or could misread: a backslash, a comma (read
  // as a list), the "@Variant(" prefix, blanks at either end, non-ASCII letters, and "=", ";" and
  // "#". A null QString must read back as QString().
  const QString texts[] = {QString(),
                           QStringLiteral("C:\\"),
                           QStringLiteral("scan, final"),
                           QStringLiteral("@Variant(x)"),
                           QStringLiteral(" leading and trailing "),
                           QStringLiteral("Gr\u00fc\u00dfe \u65e5\u672c"),
                           QStringLiteral("a=b;c#d")};
  // Both int extremes and -1, which the settings use for "no selection".
  const int integers[] = {0, -1, 2147483647, -2147483647 - 1, 790};
  {
    RegistryKey key;
    for (int i = 0; i < int(std::size(texts)); ++i) key.writeText(QStringLiteral("T%1").arg(i), texts[i]);
    for (int i = 0; i < int(std::size(integers)); ++i) key.writeInteger(QStringLiteral("I%1").arg(i), integers[i]);
    key.writeBool(QStringLiteral("Yes"), true);
    key.writeBool(QStringLiteral("No"), false);
    ASSERT_TRUE(key.close());
  }
  // Booleans are stored on disk as 1 and 0.
  EXPECT_EQ(storedOnDisk(QStringLiteral("Yes")), QStringLiteral("1"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("No")), QStringLiteral("0"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("T1")), QStringLiteral("C:\\"));
  RegistryKey key;
  for (int i = 0; i < int(std::size(texts)); ++i) EXPECT_EQ(key.readText(QStringLiteral("T%1").arg(i)), texts[i]) << i;
  for (int i = 0; i < int(std::size(integers)); ++i)
    EXPECT_EQ(key.readInteger(QStringLiteral("I%1").arg(i)), integers[i]) << i;
  EXPECT_EQ(key.readBool(QStringLiteral("Yes")), true);
  EXPECT_EQ(key.readBool(QStringLiteral("No")), false);
}

// Hand-edited or damaged entries: each line of the file and what it reads as.
struct StoredLine {
  const char* line;
  // An empty optional means the line counts as missing for that kind.
  std::optional<int> asInteger;
  std::optional<bool> asBool;
};

class RegistryKeyDamagedValueTest : public SettingsStoreFixture, public ::testing::WithParamInterface<StoredLine> {};

TEST_P(RegistryKeyDamagedValueTest, ReadsAsItsKindOrCountsAsMissing) {
  writeStoreBytes(QByteArray("[General]\nValue=") + GetParam().line + "\n");
  RegistryKey key;
  // The key counts as present even when its value can't be read as an integer or a boolean.
  EXPECT_TRUE(key.valueExists(QStringLiteral("Value")));
  EXPECT_EQ(key.readInteger(QStringLiteral("Value")), GetParam().asInteger);
  EXPECT_EQ(key.readBool(QStringLiteral("Value")), GetParam().asBool);
}

// Only plain decimal integers within int range are read. A boolean is any such integer, with
// non-zero meaning true, so the text "true" is not one. Decimals, hex, empty values and lists are
// all missing.
INSTANTIATE_TEST_SUITE_P(
    Lines, RegistryKeyDamagedValueTest,
    ::testing::Values(StoredLine{"2", 2, true}, StoredLine{"-1", -1, true}, StoredLine{"7", 7, true},
                      StoredLine{"0", 0, false}, StoredLine{"abc", std::nullopt, std::nullopt},
                      StoredLine{"99999999999", std::nullopt, std::nullopt},
                      StoredLine{"2147483648", std::nullopt, std::nullopt},
                      StoredLine{"-2147483649", std::nullopt, std::nullopt},
                      StoredLine{"2.5", std::nullopt, std::nullopt}, StoredLine{"0x10", std::nullopt, std::nullopt},
                      StoredLine{"true", std::nullopt, std::nullopt}, StoredLine{"", std::nullopt, std::nullopt},
                      StoredLine{"1, 2", std::nullopt, std::nullopt}));

TEST_F(RegistryKeyTest, AListIsNoText) {
  // Unquoted, the comma makes FileName a list. An empty Destination is an empty text, not a
  // missing one.
  writeStoreBytes("[General]\nFileName=scan, final\nDestination=\n");
  RegistryKey key;
  EXPECT_FALSE(key.readText(QStringLiteral("FileName")).has_value());
  EXPECT_EQ(key.readText(QStringLiteral("Destination")), QString());
}

TEST_F(RegistryKeyTest, BinaryGarbageReadsAsMissingAndIsReplacedByAGoodFile) {
  QByteArray garbage;
  // 4096 bytes from a fixed formula, followed by a section whose values are not valid text for
  // their kind.
  for (int i = 0; i < 4096; ++i) garbage.append(char((i * 73 + 19) & 0xff));
  garbage.append("\n[General]\nMode=\x01\xff\xfe\nUnits=\x80\x81\n");
  writeStoreBytes(garbage);
  {
    RegistryKey key;
    EXPECT_FALSE(key.readInteger(QStringLiteral("Mode")).has_value());
    EXPECT_FALSE(key.readBool(QStringLiteral("Units")).has_value());
    key.writeInteger(QStringLiteral("Mode"), 1);
    EXPECT_TRUE(key.close());
  }
  EXPECT_TRUE(storeFileIsValid());
  EXPECT_EQ(storedOnDisk(QStringLiteral("Mode")), QStringLiteral("1"));
}

// Stores with a key QSettings reads but can't write back as it was. Every
// save must still put our values on disk (this one and the next), and
// the other values that do survive a rewrite stay.
TEST_F(RegistryKeyTest, AForeignKeyThatCantBeWrittenBackBlocksNoSave) {
  // Each foreign entry sits in the file between two "[General]" sections. Units comes before it
  // and Lang after it.
  const struct {
    const char* name;
    QByteArray foreign;
  } stores[] = {
      {"empty name", "=x\n"},
      {"backslash", "\\\\=x\n"},
      {"backslash group", "[\\\\]\na=1\n"},
      {"both", "=x\n\\\\=y\n"},
  };
  for (const auto& store : stores) {
    SCOPED_TRACE(store.name);
    writeStoreBytes("[General]\nUnits=1\n" + store.foreign + "[General]\nLang=English\n");
    // Two rounds, so the second save also has to deal with the file the first one left.
    for (const int mode : {1, 2}) {
      RegistryKey key;
      EXPECT_EQ(key.readInteger(QStringLiteral("Units")), 1);
      key.writeInteger(QStringLiteral("Mode"), mode);
      key.writeText(QStringLiteral("FileName"), QStringLiteral("scan"));
      EXPECT_TRUE(key.close());
      EXPECT_TRUE(storeFileIsValid());
      EXPECT_EQ(storedOnDisk(QStringLiteral("Mode")), QString::number(mode));
      EXPECT_EQ(storedOnDisk(QStringLiteral("FileName")), QStringLiteral("scan"));
      EXPECT_EQ(storedOnDisk(QStringLiteral("Units")), QStringLiteral("1"));
    }
  }
}

// After close, a write is dropped and a read gives nothing. A second close still reports success,
// and the disk keeps 1.
TEST_F(RegistryKeyTest, ReadsAndWritesAfterCloseDoNothing) {
  RegistryKey key;
  key.writeInteger(QStringLiteral("Mode"), 1);
  EXPECT_TRUE(key.close());
  key.writeInteger(QStringLiteral("Mode"), 2);
  EXPECT_FALSE(key.readInteger(QStringLiteral("Mode")).has_value());
  EXPECT_TRUE(key.close());
  EXPECT_EQ(storedOnDisk(QStringLiteral("Mode")), QStringLiteral("1"));
}

// Ways the store can't be written.
enum class Obstacle { FolderIsAFile, StoreIsAFolder, ReadOnlyFile, ReadOnlyFolder };

class RegistryKeyUnwritableTest : public SettingsStoreFixture, public ::testing::WithParamInterface<Obstacle> {
 protected:
  // Gives the folder and file their owner permissions back, so the fixture can remove them after a
  // read-only case.
  void TearDown() override {
    QFile::setPermissions(configDir + QStringLiteral("/Quellmark"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(storePath(), QFile::ReadOwner | QFile::WriteOwner);
  }
};

TEST_P(RegistryKeyUnwritableTest, CloseReportsTheFailureAndTheOldFileStays) {
  const bool byPermissions = GetParam() == Obstacle::ReadOnlyFile || GetParam() == Obstacle::ReadOnlyFolder;
  if (byPermissions) {
    // Root writes through permission bits: these run as a plain user.
    if (!child_process::inChild()) return;
    QString why;
    // Without a way to drop privileges the case can't show a permission failure, so it is skipped.
    if (!child_process::becomeUnprivileged(&why)) GTEST_SKIP() << why.toStdString();
  }
  const QString folder = configDir + QStringLiteral("/Quellmark");
  const QByteArray good("[General]\nMode=0\n");
  switch (GetParam()) {
    case Obstacle::FolderIsAFile: {
      // A plain file takes the folder's name, so the store path can't be created under it.
      QFile blocker(folder);
      ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
      break;
    }
    case Obstacle::StoreIsAFolder:
      // A directory stands where the store file should be.
      ASSERT_TRUE(QDir().mkpath(storePath()));
      break;
    case Obstacle::ReadOnlyFile:
    case Obstacle::ReadOnlyFolder:
      writeStoreBytes(good);
      // Either the store itself is read-only, or the folder loses its write bit so no new file can
      // be made in it.
      QFile::setPermissions(
          GetParam() == Obstacle::ReadOnlyFile ? storePath() : folder,
          GetParam() == Obstacle::ReadOnlyFile ? QFile::ReadOwner : QFile::ReadOwner | QFile::ExeOwner);
      break;
  }
  RegistryKey key;
  key.writeInteger(QStringLiteral("Mode"), 2);
  EXPECT_FALSE(key.close());
  EXPECT_FALSE(key.close()) << "a second close must not turn the failure into success";
  // Only the permission cases had a good file beforehand to compare with.
  if (byPermissions) {
    EXPECT_EQ(storeBytes(), good);
  }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, RegistryKeyUnwritableTest,
                         ::testing::Values(Obstacle::FolderIsAFile, Obstacle::StoreIsAFolder, Obstacle::ReadOnlyFile,
                                           Obstacle::ReadOnlyFolder));

TEST_F(RegistryKeyTest, AnUnreadableStoreReadsAsMissingAndCloseSaysSo) {
  // A directory at the store path: reading gives nothing and close reports failure.
  ASSERT_TRUE(QDir().mkpath(storePath()));
  RegistryKey key;
  EXPECT_FALSE(key.readInteger(QStringLiteral("Mode")).has_value());
  EXPECT_FALSE(key.close());
}

// A disk that fills while the store is written: the write stops after a few
// bytes, and the good file must stay as it was.
TEST_F(RegistryKeyTest, AWriteThatStopsHalfwayLeavesTheGoodFileInPlace) {
  const QByteArray good("[General]\nFileName=Brevalto\nMode=2\n");
  writeStoreBytes(good);
  // The current limit, put back right after the close.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
  // process.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  bool closed = true;
  {
    RegistryKey key;
    key.writeText(QStringLiteral("FileName"), QString(20000, QLatin1Char('x')));
    rlimit tight = saved;
    // 256 bytes is far below the 20000-character value, so the write stops partway.
    tight.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    closed = key.close();
    setrlimit(RLIMIT_FSIZE, &saved);
  }
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(closed);
  EXPECT_EQ(storeBytes(), good);
  // The store folder must hold only the store file itself.
  EXPECT_EQ(QDir(QFileInfo(storePath()).absolutePath()).entryList(QDir::Files),
            QStringList{QStringLiteral("Brevalto Pro.conf")})
      << "no temporary file may be left behind";
}

// Two copies of the program, each a process of its own: the child runs the
// test below with the store folder and the values it is to write.
QProcess* startWriter(const QString& configDir, const QString& mode, const QString& extra, int rounds) {
  // The caller owns the process; finishedWell deletes it.
  auto* process = new QProcess;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("BREVALTO_WRITER_CONFIG"), configDir);
  env.insert(QStringLiteral("BREVALTO_WRITER_MODE"), mode);
  env.insert(QStringLiteral("BREVALTO_WRITER_EXTRA"), extra);
  env.insert(QStringLiteral("BREVALTO_WRITER_ROUNDS"), QString::number(rounds));
  process->setProcessEnvironment(env);
  // Reruns this same test binary, limited to the writer test, which reads its task from the
  // environment set above.
  process->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SettingsWriterProcess.Writes")});
  return process;
}

// Waits up to 60 seconds; the process is deleted whatever the outcome.
bool finishedWell(QProcess* process) {
  const bool ok =
      process->waitForFinished(60000) && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  delete process;
  return ok;
}

// Each round opens, writes and closes its own key. The extra key gets the round's index, so a
// single round writes 0 and the last of 40 writes 39.
TEST(SettingsWriterProcess, Writes) {
  const QString dir = qEnvironmentVariable("BREVALTO_WRITER_CONFIG");
  // Run directly, this test has no folder set and skips.
  if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child of the two-writer tests";
  useConfigDir(dir);
  const int rounds = qEnvironmentVariableIntValue("BREVALTO_WRITER_ROUNDS");
  for (int i = 0; i < rounds; ++i) {
    RegistryKey key;
    key.writeInteger(QStringLiteral("Mode"), qEnvironmentVariableIntValue("BREVALTO_WRITER_MODE"));
    const QString extra = qEnvironmentVariable("BREVALTO_WRITER_EXTRA");
    if (!extra.isEmpty()) key.writeInteger(extra, i);
    ASSERT_TRUE(key.close());
  }
}

TEST_F(RegistryKeyTest, OfTwoProgramsClosingOneAfterTheOtherTheLaterWins) {
  // The first writer leaves Mode 1 and PWidth 0. The second writes only Mode 0, and must keep
  // PWidth when it rewrites the file.
  ASSERT_TRUE(finishedWell(startWriter(configDir, QStringLiteral("1"), QStringLiteral("PWidth"), 1)));
  ASSERT_TRUE(finishedWell(startWriter(configDir, QStringLiteral("0"), QString(), 1)));
  EXPECT_TRUE(storeFileIsValid());
  EXPECT_EQ(storedOnDisk(QStringLiteral("Mode")), QStringLiteral("0"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("PWidth")), QStringLiteral("0"))
      << "a value only the first program wrote stays";
}

TEST_F(RegistryKeyTest, TwoProgramsWritingAtOnceLeaveAValidFile) {
  // Both start before either is waited for, so their 40 rounds each can overlap.
  QProcess* first = startWriter(configDir, QStringLiteral("1"), QStringLiteral("WWidth"), 40);
  QProcess* second = startWriter(configDir, QStringLiteral("2"), QStringLiteral("PWidth"), 40);
  ASSERT_TRUE(finishedWell(first));
  ASSERT_TRUE(finishedWell(second));
  EXPECT_TRUE(storeFileIsValid());
  const auto mode = storedOnDisk(QStringLiteral("Mode"));
  EXPECT_TRUE(mode == QStringLiteral("1") || mode == QStringLiteral("2"));
  // QSettings notices the other's write by size and time stamp only, so
  // within one clock tick a value of the other program may be one round old.
  EXPECT_TRUE(storedOnDisk(QStringLiteral("WWidth")).has_value());
  // Each writer's own extra key must still be present, whichever round the file last saw.
  EXPECT_TRUE(storedOnDisk(QStringLiteral("PWidth")).has_value());
}

}  // namespace
