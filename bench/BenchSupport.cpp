/*
 * Shared helpers for the benchmark programs: an isolated environment under one private temporary
 * folder, command-line options, timing by median, running external commands, waiting on
 * conditions, memory figures and printing result rows. setUpEnvironment sets variables that Qt
 * reads when the application object is made, so it comes first. Any failure goes through fail(),
 * which ends the process.
 */
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace bench {

namespace {

// Created on first use and reused by every helper, so all benchmark files share one root.
QTemporaryDir& root() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/brevalto-bench-XXXXXX"));
  return dir;
}

}  // namespace

void setUpEnvironment(bool keepSaneConfig) {
  if (!root().isValid()) fail(QStringLiteral("no temporary folder"));
  const QString base = root().path();
  for (const char* sub : {"temp", "config", "home", "runtime"}) QDir().mkpath(base + '/' + sub);
  // Qt expects XDG_RUNTIME_DIR to be accessible to its owner only (0700).
  QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/runtime"));
  qputenv("TEMP", QFile::encodeName(base + "/temp"));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + "/config"));
  qputenv("HOME", QFile::encodeName(base + "/home"));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Without the flag, SANE_CONFIG_DIR is removed, so an inherited value cannot affect the run.
  if (keepSaneConfig)
    qputenv("SANE_CONFIG_DIR", BREVALTO_SANE_CONFIG_DIR);
  else
    qunsetenv("SANE_CONFIG_DIR");
}

QString tempRoot() { return root().path(); }

QString makeFolder(const QString& name) {
  static int serial = 0;
  // The serial keeps names unique within a run: two calls with "arrange" give "arrange-1" and
  // "arrange-2".
  const QString path = root().path() + QStringLiteral("/%1-%2").arg(name).arg(++serial);
  QDir().mkpath(path);
  return path;
}

void nameApplication() {
  QCoreApplication::setOrganizationName(QStringLiteral("Quellmark"));
  QCoreApplication::setApplicationName(QStringLiteral("Brevalto Pro"));
}

int repetitions(int argc, char** argv) {
  const int reps = option(argc, argv, "--reps", QStringLiteral("7")).toInt();
  // A non-numeric value or one of zero or less, as in "--reps 0", falls back to 7.
  return reps > 0 ? reps : 7;
}

bool hasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (qstrcmp(argv[i], flag) == 0) return true;
  return false;
}

QString option(int argc, char** argv, const char* name, const QString& fallback) {
  // The name counts only when a value follows it, so a trailing "--reps" is ignored; the first
  // match wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (qstrcmp(argv[i], name) == 0) return QString::fromLocal8Bit(argv[i + 1]);
  return fallback;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // Even counts average the middle two: {5,1,3,2} sorts to 1,2,3,5 and gives 2.5. No values give
  // 0.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double medianMs(int reps, const std::function<void()>& action, const std::function<void()>& before) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    // before() runs outside the measured time on every repetition.
    if (before) before();
    const auto start = Clock::now();
    action();
    times.push_back(millisecondsSince(start));
  }
  return median(times);
}

double runCommandMs(const QStringList& argv) {
  std::vector<QByteArray> bytes;
  for (const QString& arg : argv) bytes.push_back(QFile::encodeName(arg));
  std::vector<char*> args;
  // bytes keeps the encoded strings alive while args points into them.
  for (QByteArray& b : bytes) args.push_back(b.data());
  args.push_back(nullptr);
  // The time includes starting and waiting for the process, not just its work.
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    fail(QStringLiteral("cannot start %1").arg(argv.first()));
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = millisecondsSince(start);
  // A nonzero exit status or death by a signal ends the benchmark.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(QStringLiteral("%1 failed").arg(argv.join(' ')));
  return elapsed;
}

double medianCommandMs(int reps, const QStringList& argv, const std::function<void()>& before) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    if (before) before();
    times.push_back(runCommandMs(argv));
  }
  return median(times);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  // An already true condition returns without entering a loop.
  if (done()) return true;
  // An event loop that sleeps while there is nothing to do, as the
  // program's own does: spinning on processEvents would keep a core busy
  // that the program's workers need.
  const auto start = Clock::now();
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  poll.setInterval(1);
  bool met = false;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) {
      met = true;
      loop.quit();
    } else if (millisecondsSince(start) > timeoutMs) {
      loop.quit();
    }
  });
  poll.start();
  loop.exec();
  return met;
}

double residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return 0;
  // statm's second field is resident pages; it is multiplied by the page size to get bytes.
  return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMiB() {
  rusage usage{};
  // The peak is over the whole life of the process and cannot be reset between measurements.
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void printRow(const Row& row) {
  // Tab-separated for run.sh, which lines the columns up.
  std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(row.id), qPrintable(row.what), qPrintable(row.ours),
              qPrintable(row.anchor), qPrintable(row.ratio), qPrintable(row.target), row.met ? "yes" : "NO");
  std::fflush(stdout);
}

// Two decimals under 10 ms, one otherwise: 3.14159 gives "3.14 ms" and 123.456 gives "123.5 ms".
QString ms(double value) { return QString::number(value, 'f', value < 10 ? 2 : 1) + QStringLiteral(" ms"); }

QString ratio(double ours, double anchor) {
  // A zero or negative anchor gives "-" rather than dividing; 12 over 10 gives "1.20x".
  if (anchor <= 0) return QStringLiteral("-");
  return QString::number(ours / anchor, 'f', 2) + QStringLiteral("x");
}

void fail(const QString& why) {
  std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(why));
  std::fflush(stderr);
  // Never returns: the process ends with status 1 after stderr is flushed.
  std::exit(1);
}

}  // namespace bench
