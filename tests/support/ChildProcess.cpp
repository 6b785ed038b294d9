/*
 * Runs a single gtest case again in a child process of the same test binary, optionally with a
 * private SANE configuration, extra environment variables and a command prefix, and turns the
 * child's outcome into the parent's result. A test calls inChild first: in the parent it starts
 * the child, waits, reports failures or a skip and returns false so the body is skipped; in the
 * child, marked by kChildFlag, it returns true so the body runs there. A root child can call
 * becomeUnprivileged to switch to kNobody, and canMountTmpfs with tmpfsWrapper give a child a
 * small private tmpfs.
 */
#include "support/ChildProcess.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

namespace child_process {

namespace {

// Only whether the variable is set matters, not its value.
constexpr char kChildFlag[] = "BREVALTO_CHILD_PROCESS";
// The child's own SANE configuration folder. It can't come as SANE_CONFIG_DIR
// itself: the test main points that at the project's configuration.
constexpr char kSaneConfig[] = "BREVALTO_CHILD_SANE_CONFIG";
constexpr uid_t kNobody = 65534;

bool writeLines(const QString& path, const QStringList& lines) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  for (const QString& line : lines) file.write((line + QLatin1Char('\n')).toUtf8());
  return file.error() == QFile::NoError;
}

bool handOver(const QString& path) { return ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0; }

}  // namespace

bool isChild() { return qEnvironmentVariableIsSet(kChildFlag); }

bool runningAsRoot() { return ::geteuid() == 0; }

bool inChild(const Options& options) {
  if (isChild()) {
    // Without kSaneConfig the inherited SANE_CONFIG_DIR stays as it is.
    if (qEnvironmentVariableIsSet(kSaneConfig)) qputenv("SANE_CONFIG_DIR", qgetenv(kSaneConfig));
    return true;
  }

  // The filter names exactly this suite and case, so the child runs only the test that called
  // inChild; a test must be running here.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
  // testConf alone makes dll.conf list only the test backend; saneFiles go in afterwards, so one
  // of theirs with the same name, dll.conf included, replaces the generated file.
  if (!options.testConf.isEmpty() || !options.saneFiles.isEmpty()) {
    QMap<QString, QStringList> files;
    if (!options.testConf.isEmpty()) {
      files.insert(QStringLiteral("dll.conf"), {QStringLiteral("test")});
      files.insert(QStringLiteral("test.conf"), options.testConf);
    }
    for (auto it = options.saneFiles.begin(); it != options.saneFiles.end(); ++it) files.insert(it.key(), it.value());
    const QString config = testing_support::makeTempDir(QStringLiteral("sane-config"));
    for (auto it = files.begin(); it != files.end(); ++it) {
      if (!writeLines(config + QLatin1Char('/') + it.key(), it.value())) {
        ADD_FAILURE() << "could not write the SANE configuration in " << config.toStdString();
        return false;
      }
    }
    environment.insert(QString::fromLatin1(kSaneConfig), config);
  }
  for (auto it = options.environment.begin(); it != options.environment.end(); ++it)
    environment.insert(it.key(), it.value());

  // A wrapper comes first and gets the test binary and its filter as trailing arguments; with no
  // wrapper, command.first() is the binary itself.
  QStringList command = options.wrapper;
  command << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + name;
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(command.first(), command.mid(1));
  // A child still running after 120 s is killed and given 5 s to be reaped, so its output can
  // still be read and reported.
  const bool finished = child.waitForFinished(120000);
  if (!finished) {
    child.kill();
    child.waitForFinished(5000);
  }
  const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
  // The lambda is needed because GTEST_SKIP returns from the function it sits in, which must
  // return void.
  if (finished && child.exitCode() == 0 && output.find("[  SKIPPED ] 1 test") != std::string::npos) {
    [&] { GTEST_SKIP() << "skipped in the child:\n" << output; }();
    return false;
  }
  EXPECT_TRUE(finished) << "the child did not finish in 120 s:\n" << output;
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  // A child that ran nothing must not pass for one that passed.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  // Every parent path returns false, so the body never runs in the parent; the outcome is in the
  // expectations above.
  return false;
}

bool becomeUnprivileged(QString* why) {
  if (!isChild()) {
    *why = QStringLiteral("only a child process may give up its user");
    return false;
  }
  if (!runningAsRoot()) return true;  // already a plain user
  // The run's private folders (preferences, TEMP, the test folders) belong
  // to root so far; the user that takes over must be able to use and remove them.
  const QString root = qEnvironmentVariable("BREVALTO_TEST_ROOT");
  // Stops at the first chown that fails; an unset or empty BREVALTO_TEST_ROOT fails at once.
  bool ok = !root.isEmpty() && handOver(root);
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (ok && it.hasNext()) ok = handOver(it.next());
  if (!ok) {
    *why = QStringLiteral("could not hand the test folders over to user 65534");
    return false;
  }
  // setgroups and setgid need root, so they come before setuid; the geteuid check confirms the
  // switch really happened.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() != kNobody) {
    *why = QStringLiteral("could not become user 65534");
    return false;
  }
  if (::access(QFile::encodeName(root).constData(), R_OK | W_OK | X_OK) != 0) {
    *why = QStringLiteral("user 65534 can't reach the test folders under ") + root;
    return false;
  }
  return true;
}

// Probed once per process: as root, a 64k tmpfs is mounted on a fresh folder inside a private
// mount namespace that ends with sh.
bool canMountTmpfs() {
  static const bool allowed = [] {
    if (!runningAsRoot()) return false;
    const QString probe = testing_support::makeTempDir(QStringLiteral("mount-probe"));
    QProcess process;
    process.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                              QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                                              QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\""), probe});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }();
  return allowed;
}

// The folder becomes sh's $0 and the command the caller appends becomes $@, which exec runs only
// once the mount succeeded.
QStringList tmpfsWrapper(const QString& folder, const QString& size) {
  return {QStringLiteral("unshare"),
          QStringLiteral("--mount"),
          QStringLiteral("--propagation"),
          QStringLiteral("private"),
          QStringLiteral("sh"),
          QStringLiteral("-c"),
          QStringLiteral("mount -t tmpfs -o size=%1 tmpfs \"$0\" && exec \"$@\"").arg(size),
          folder};
}

}  // namespace child_process
