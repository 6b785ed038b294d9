// Rows 9 and 10: from process start until the main window is up and its
// status reads "Ready", over the real SANE driver, and then how a preview job
// keeps the window served. Row 28: with the stock SANE configuration (every
// backend Debian ships, network probes and all, plus the test backend for a
// device to open), the time from a Preview click after "Ready" until
// sane_open has returned in the scanner process, beside `scanimage -L` in the same configuration. The program itself
// offers no sign of "Ready" to the outside, so a child process of this benchmark does what the program's entry does
// (application, the four windows, show) and reports the moment the status reads "Ready"; the parent measures from just
// before it starts the child, so loading, linking and Qt's start-up count.
//
//   bench_startup [--reps N]
//   bench_startup --child [--system-sane]
//   bench_startup --click-child --sane-config DIR

#include "bench/BenchSupport.h"

#include "app/Application.h"
#include "main/Unitmain.h"
#include "scanner/SaneDriver.h"
#include "scanner/SaneDriverFactory.h"
#include "scanner/ScanDriver.h"
#include "scanner/ScannerProcessDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

long long monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int child(int argc, char** argv) {
  const long long entered = monotonicNs();
  bench::setUpEnvironment(!bench::hasFlag(argc, argv, "--system-sane"));
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quellmark"));
  QApplication::setApplicationName(QStringLiteral("Brevalto Pro"));
  const long long appMade = monotonicNs();
  ProgramWindows windows = createProgramWindows(makeSaneDriver());
  windows.frm_Main->show();
  const long long shown = monotonicNs();
  Tfrm_Main* w = windows.frm_Main.get();
  if (!bench::waitUntil([&] { return w->StatusText() == QStringLiteral("Ready"); }, 120000))
    bench::fail(QStringLiteral("never Ready: %1").arg(w->StatusText()));
  const long long ready = monotonicNs();

  // Then a preview job: how long until it is over, and the longest the
  // event loop went unserved.
  long long lastTick = monotonicNs();
  long long longestStall = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const long long now = monotonicNs();
    longestStall = std::max(longestStall, now - lastTick);
    lastTick = now;
  });
  ticker.start(10);
  const long long jobBegun = monotonicNs();
  lastTick = jobBegun;
  w->ToolButtonPreviewClick();
  if (!bench::waitUntil([&] { return w->ToolButtonPreview->isEnabled(); }, 120000))
    bench::fail(QStringLiteral("the preview job never ended: %1").arg(w->StatusText()));
  const long long jobEnded = monotonicNs();
  longestStall = std::max(longestStall, jobEnded - lastTick);
  ticker.stop();
  std::printf("STATUS %s\n", qPrintable(w->StatusText().simplified().replace(' ', '_')));

  std::printf("MAIN %lld\nAPP %lld\nSHOWN %lld\nREADY %lld\nJOB %lld\nSTALL %lld\n", entered, appMade, shown, ready,
              jobEnded - jobBegun, longestStall);
  std::fflush(stdout);
  QDir(bench::tempRoot()).removeRecursively();
  std::_Exit(0);  // the figure is taken; tearing down is not part of it
}

// The program's SANE driver (its scanner process), noting when the device
// is open: the time from the click to sane_open's return, the call's way
// into the scanner process and back included.
class TimedOpenDriver : public ScannerProcessDriver {
 public:
  explicit TimedOpenDriver(std::atomic<long long>* openedAt)
      : ScannerProcessDriver(ScannerProcessDriver::programPath()), openedAt_(openedAt) {}
  ScanStatus open(const ScanDevice& device) override {
    const ScanStatus status = ScannerProcessDriver::open(device);
    long long expected = 0;
    openedAt_->compare_exchange_strong(expected, monotonicNs());
    return status;
  }

 private:
  std::atomic<long long>* openedAt_;
};

int clickChild(int argc, char** argv) {
  bench::setUpEnvironment(false);
  qputenv("SANE_CONFIG_DIR", QFile::encodeName(bench::option(argc, argv, "--sane-config")));
  QApplication app(argc, argv);
  bench::nameApplication();
  std::atomic<long long> openedAt{0};
  ProgramWindows windows = createProgramWindows(std::make_unique<TimedOpenDriver>(&openedAt));
  Tfrm_Main* w = windows.frm_Main.get();
  w->show();
  if (!bench::waitUntil([&] { return w->StatusText() == QStringLiteral("Ready"); }, 120000))
    bench::fail(QStringLiteral("never Ready: %1").arg(w->StatusText()));
  if (w->cmb_Sources->count() == 0) bench::fail(QStringLiteral("no device listed"));
  openedAt = 0;
  const long long clicked = monotonicNs();
  w->ToolButtonPreviewClick();
  if (!bench::waitUntil([&] { return w->ToolButtonPreview->isEnabled(); }, 120000))
    bench::fail(QStringLiteral("the preview job never ended: %1").arg(w->StatusText()));
  if (openedAt == 0) bench::fail(QStringLiteral("the job opened no device: %1").arg(w->StatusText()));
  std::printf("OPEN %lld\nSTATUS %s\n", openedAt - clicked, qPrintable(w->StatusText().simplified().replace(' ', '_')));
  std::fflush(stdout);
  QDir(bench::tempRoot()).removeRecursively();
  std::_Exit(0);
}

// Debian's SANE configuration as installed, with the test backend enabled.
QString stockConfigWithTestBackend() {
  const QString dir = bench::makeFolder(QStringLiteral("stock-sane"));
  QDirIterator it(QStringLiteral("/etc/sane.d"), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString from = it.next();
    const QString to = dir + from.mid(QStringLiteral("/etc/sane.d").size());
    QDir().mkpath(QFileInfo(to).path());
    QFile::copy(from, to);
  }
  QFile dll(dir + QStringLiteral("/dll.conf"));
  if (!dll.open(QIODevice::Append | QIODevice::Text) || dll.write("test\n") != 5)
    bench::fail(QStringLiteral("could not write %1").arg(dll.fileName()));
  return dir;
}

void measureClickToOpen(const QString& self, int reps) {
  if (!QFileInfo::exists(QStringLiteral("/etc/sane.d/dll.conf"))) {
    std::printf("click to open: no /etc/sane.d/dll.conf here (package libsane1), skipped\n");
    return;
  }
  const QString config = stockConfigWithTestBackend();
  reps = std::min(reps, 3);  // each start lists for seconds
  std::vector<double> open;
  QString status;
  for (int i = 0; i < reps; ++i) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, {"--click-child", "--sane-config", config});
    if (!process.waitForFinished(180000) || process.exitCode() != 0) bench::fail(QStringLiteral("click child failed"));
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> f = line.split(' ');
      if (f.size() != 2) continue;
      if (f[0] == "OPEN") open.push_back(f[1].toLongLong() / 1e6);
      if (f[0] == "STATUS") status = QString::fromUtf8(f[1]).replace('_', ' ');
    }
  }
  if (open.empty()) bench::fail(QStringLiteral("no figure from the click child"));
  qputenv("SANE_CONFIG_DIR", QFile::encodeName(config));
  const double list = bench::medianCommandMs(
      reps, {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("scanimage -L >/dev/null")});
  qunsetenv("SANE_CONFIG_DIR");
  const double ours = bench::median(open);
  std::printf(
      "click to sane_open, stock SANE configuration + test backend: %.1f ms; scanimage -L there: %.1f ms "
      "(medians of %zu); the preview ended with \"%s\"\n",
      ours, list, open.size(), qPrintable(status));
  bench::printRow(
      {"28",
       QStringLiteral(
           "Preview click to sane_open done in the scanner process, stock SANE configuration (anchor: scanimage -L)"),
       bench::ms(ours), bench::ms(list), bench::ratio(ours, list), QStringLiteral("<= 50 ms"), ours <= 50.0});
}

struct Start {
  double toMain = 0, toApp = 0, toShown = 0, toReady = 0;
  double job = 0, stall = 0;  // a preview job after Ready: its length, the longest stall in it
  QString jobStatus;
};

Start startOnce(const QString& self, bool systemSane) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args{"--child"};
  if (systemSane) args << "--system-sane";
  const long long begun = monotonicNs();
  process.start(self, args);
  if (!process.waitForFinished(180000) || process.exitCode() != 0) bench::fail(QStringLiteral("start-up child failed"));
  Start s;
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 2) continue;
    const double at = (f[1].toLongLong() - begun) / 1e6;
    if (f[0] == "MAIN") s.toMain = at;
    if (f[0] == "APP") s.toApp = at;
    if (f[0] == "SHOWN") s.toShown = at;
    if (f[0] == "READY") s.toReady = at;
    if (f[0] == "JOB") s.job = f[1].toLongLong() / 1e6;
    if (f[0] == "STALL") s.stall = f[1].toLongLong() / 1e6;
    if (f[0] == "STATUS") s.jobStatus = QString::fromUtf8(f[1]).replace('_', ' ');
  }
  if (s.toReady <= 0) bench::fail(QStringLiteral("no Ready from the child"));
  return s;
}

void measure(const QString& self, int reps, bool systemSane) {
  std::vector<double> main, app, shown, ready, job, stall;
  QString jobStatus;
  for (int i = 0; i < reps; ++i) {
    const Start s = startOnce(self, systemSane);
    main.push_back(s.toMain);
    app.push_back(s.toApp);
    shown.push_back(s.toShown);
    ready.push_back(s.toReady);
    job.push_back(s.job);
    stall.push_back(s.stall);
    jobStatus = s.jobStatus;
    // A slow configuration (network backends timing out) needs no 7 runs.
    if (i == 0 && s.toReady > 5000 && reps > 3) reps = 3;
  }
  const double r = bench::median(ready);
  std::printf(
      "start-up (%s SANE configuration): main() at %.1f ms, QApplication at %.1f ms, shown at %.1f ms, "
      "Ready at %.1f ms (medians of %zu)\n",
      systemSane ? "system" : "test", bench::median(main), bench::median(app), bench::median(shown), r, ready.size());
  std::printf(
      "   then a preview job: %.1f ms, the event loop unserved at most %.1f ms; "
      "it ended with \"%s\"\n",
      bench::median(job), bench::median(stall), qPrintable(jobStatus));
  if (systemSane)
    bench::printRow({"10", QStringLiteral("start to Ready, system SANE configuration"), bench::ms(r), "-", "-",
                     QStringLiteral("(figure only)"), true});
  else
    bench::printRow({"9", QStringLiteral("start to Ready, SANE test configuration"), bench::ms(r), "-", "-",
                     QStringLiteral("<= 300 ms"), r <= 300.0});
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::hasFlag(argc, argv, "--child")) return child(argc, argv);
  if (bench::hasFlag(argc, argv, "--click-child")) return clickChild(argc, argv);
  const int reps = bench::repetitions(argc, argv);
  const QString self = QString::fromLocal8Bit(argv[0]);
  measure(self, reps, false);
  measure(self, reps, true);
  measureClickToOpen(self, reps);
  return 0;
}
