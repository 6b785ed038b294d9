// The program scanning from a driverless network scanner: the eSCL simulator
// on 127.0.0.1 (escl_sim.py, next to this file) reached through the real
// sane-airscan backend, as a user's AirScan scanner is reached. The window is
// driven as in the SANE job tests; the page written is read back by the mark
// the simulator draws on it.

#include "../main/SaneWindow.h"

#include "main/Unitmain.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using testing_support::waitUntil;

// The simulator in a process of its own, with its request log and a SANE
// configuration naming only it.
class EsclSimulator {
 public:
  explicit EsclSimulator(const QString& saneConfig, const QStringList& options = {})
      : folder_(testing_support::makeTempDir(QStringLiteral("escl"))) {
    const QString portFile = folder_ + QStringLiteral("/port");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(BREVALTO_PYTHON3),
                   QStringList{QStringLiteral(BREVALTO_ESCL_DIR "/escl_sim.py"), QStringLiteral("--port-file"),
                               portFile, QStringLiteral("--log"), logPath(), QStringLiteral("--sane-config"),
                               saneConfig, QStringLiteral("--max-lifetime"), QStringLiteral("110")} +
                       options);
    started_ = process_.waitForStarted(10000) &&
               waitUntil([&] { return QFileInfo::exists(portFile) || process_.state() == QProcess::NotRunning; },
                         std::chrono::seconds(10)) &&
               QFileInfo::exists(portFile);
  }
  ~EsclSimulator() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  EsclSimulator(const EsclSimulator&) = delete;
  EsclSimulator& operator=(const EsclSimulator&) = delete;

  bool started() const { return started_; }
  QString logPath() const { return folder_ + QStringLiteral("/requests.jsonl"); }

  // The logged entries of one kind ("request", "answer") for paths that end in `pathEnd`.
  QList<QJsonObject> log(const QString& event, const QString& pathEnd) const {
    QList<QJsonObject> entries;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entries;
    while (!file.atEnd()) {
      const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
      if (entry.value(QStringLiteral("event")).toString() == event &&
          entry.value(QStringLiteral("path")).toString().endsWith(pathEnd))
        entries << entry;
    }
    return entries;
  }

 private:
  QString folder_;
  QProcess process_;
  bool started_ = false;
};

struct Mark {
  int sheet;
  bool back;
  bool operator==(const Mark&) const = default;
};

void PrintTo(const Mark& m, std::ostream* os) { *os << "sheet " << m.sheet << (m.back ? " back" : " front"); }

// The row of blocks near the page's top edge (see pagemark.py): 12 cells
// from 5 % to 95 % of the width, 3 % to 7 % of the height; black, white,
// 7 bits of the sheet number, the side, white, black.
std::optional<Mark> readMark(const QImage& picture) {
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  constexpr int kCells = 12;
  const double step = grey.width() * 0.9 / kCells;
  const double top = grey.height() * 0.03;
  const double bottom = grey.height() * 0.07;
  bool dark[kCells];
  for (int i = 0; i < kCells; ++i) {
    const double left = grey.width() * 0.05 + i * step;
    // The middle half of the cell.
    const int x0 = int(left + step / 4), x1 = std::max(x0, int(left + step * 3 / 4));
    const int y0 = int(top + (bottom - top) / 4), y1 = std::max(y0, int(bottom - (bottom - top) / 4));
    long sum = 0, count = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x, ++count) sum += grey.constScanLine(y)[x];
    dark[i] = sum < 128 * count;
  }
  if (!dark[0] || dark[1] || dark[kCells - 2] || !dark[kCells - 1]) return std::nullopt;
  int sheet = 0;
  for (int i = 2; i < 9; ++i) sheet = sheet << 1 | int(dark[i]);
  return Mark{sheet, dark[9]};
}

const child_process::Options kAirscanOnly{.saneFiles = {{QStringLiteral("dll.conf"), {QStringLiteral("airscan")}}}};

class EsclScan : public SaneWindowTest {
 protected:
  void TearDown() override {
    SaneWindowTest::TearDown();
    scanner.reset();
  }

  // In the child: the simulator with `options`, then the window over it with
  // the simulator chosen. A test returns when this skipped or failed.
  void startWith(const QStringList& options = {}) {
    if (!QFileInfo::exists(QStringLiteral(BREVALTO_PYTHON3)))
      GTEST_SKIP() << BREVALTO_PYTHON3 " is missing (python3 and python3-pil from Debian)";
    scanner = std::make_unique<EsclSimulator>(qEnvironmentVariable("SANE_CONFIG_DIR"), options);
    if (!scanner->started()) GTEST_SKIP() << "the eSCL simulator did not start (python3-pil missing?)";
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(w->cmb_Sources->currentText().contains(QStringLiteral("Brevalto eSCL Simulator")))
        << w->cmb_Sources->currentText().toStdString() << " (is sane-airscan installed?)";
    w->cmb_Format->setCurrentIndex(0);  // BMP: lossless
  }
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

  QString shownStatuses() const { return statuses.join(QLatin1Char('\n')); }

  std::unique_ptr<EsclSimulator> scanner;
};

// A grey flatbed page from the network scanner lands in the destination
// folder and the list, in grey, of the size chosen, carrying the page the
// scanner sent; the scanner was asked for what the window shows.
TEST_F(EsclScan, GreyFlatbedPageIsWrittenAndListed) {
  if (!child_process::inChild(kAirscanOnly)) return;
  startWith();
  if (!ready()) return;
  ASSERT_EQ(w->cmb_Mode->currentText(), QStringLiteral("Gray"));
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(30)));
  EXPECT_EQ(w->StatusText().toStdString(), "Ready") << shownStatuses().toStdString();
  EXPECT_FALSE(w->StatusIsError());

  const QStringList files = filesIn(destination);
  ASSERT_EQ(files.size(), 1) << shownStatuses().toStdString();
  EXPECT_EQ(listCaptions(), files);
  const QImage page(destination + QLatin1Char('/') + files.first());
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(page.isGrayscale()) << page.format();
  // "A6 " at 75 dpi.
  EXPECT_NEAR(page.width(), 4.1 * 75, 2);
  EXPECT_NEAR(page.height(), 5.8 * 75, 2);
  EXPECT_EQ(readMark(page), std::optional<Mark>(Mark{1, false}));

  const QList<QJsonObject> jobs = scanner->log(QStringLiteral("request"), QStringLiteral("/eSCL/ScanJobs"));
  ASSERT_EQ(jobs.size(), 1);
  const QString settings = jobs.first().value(QStringLiteral("body")).toString();
  EXPECT_TRUE(settings.contains(QStringLiteral("<pwg:InputSource>Platen</pwg:InputSource>"))) << settings.toStdString();
  EXPECT_TRUE(settings.contains(QStringLiteral("<scan:ColorMode>Grayscale8</scan:ColorMode>")))
      << settings.toStdString();
  EXPECT_TRUE(settings.contains(QStringLiteral("<scan:XResolution>75</scan:XResolution>"))) << settings.toStdString();
  EXPECT_EQ(scanner->log(QStringLiteral("answer"), QStringLiteral("/NextDocument")).size(), 2);
}

// sane-airscan offers no 1-bit mode: the scanner is asked for grey and the
// page is written in 1 bit, its mark still readable, and the job ends as
// any other.
TEST_F(EsclScan, BlackAndWhiteOnAScannerWithoutOneBitIsWrittenInOneBit) {
  if (!child_process::inChild(kAirscanOnly)) return;
  startWith();
  if (!ready()) return;
  w->cmb_Mode->setCurrentIndex(0);
  ASSERT_EQ(w->cmb_Mode->currentText(), QStringLiteral("Black & White"));
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(30)));
  EXPECT_FALSE(w->StatusIsError()) << w->StatusText().toStdString();
  const QStringList files = filesIn(destination);
  ASSERT_EQ(files.size(), 1) << shownStatuses().toStdString();
  EXPECT_EQ(w->StatusText().toStdString(), "Ready") << shownStatuses().toStdString();
  const QImage page(destination + QLatin1Char('/') + files.first());
  EXPECT_EQ(page.depth(), 1) << page.format();
  EXPECT_EQ(readMark(page), std::optional<Mark>(Mark{1, false}));
  const QList<QJsonObject> jobs = scanner->log(QStringLiteral("request"), QStringLiteral("/eSCL/ScanJobs"));
  ASSERT_EQ(jobs.size(), 1);
  const QString settings = jobs.first().value(QStringLiteral("body")).toString();
  EXPECT_TRUE(settings.contains(QStringLiteral("<scan:ColorMode>Grayscale8</scan:ColorMode>")))
      << settings.toStdString();
}

// A page larger than the bed (US Legal on an A4 bed) is cut to the bed, and
// the job ends saying so instead of "Ready".
TEST_F(EsclScan, APageLargerThanTheBedSaysTheAreaWasReduced) {
  if (!child_process::inChild(kAirscanOnly)) return;
  startWith({QStringLiteral("--bed"), QStringLiteral("A4")});
  if (!ready()) return;
  const int legal = w->cmb_Size->findText(QStringLiteral("US Legal"), Qt::MatchStartsWith);
  ASSERT_GE(legal, 0);
  w->cmb_Size->setCurrentIndex(legal);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(30)));
  EXPECT_EQ(w->StatusText().toStdString(), "The scan area was reduced to the scanner's bed")
      << shownStatuses().toStdString();
  const QStringList files = filesIn(destination);
  ASSERT_EQ(files.size(), 1) << shownStatuses().toStdString();
  const QImage page(destination + QLatin1Char('/') + files.first());
  EXPECT_NEAR(page.height(), 297 / 25.4 * 75, 2);  // the bed's length, not 14 inches
}

// A feeder page's file appears as soon as the page has arrived, although
// sane-airscan's next sane_start returns only once the next sheet has come.
TEST_F(EsclScan, EachFeederPageIsWrittenAsSoonAsItArrives) {
  if (!child_process::inChild(kAirscanOnly)) return;
  startWith({QStringLiteral("--sheets"), QStringLiteral("3"), QStringLiteral("--page-delay"), QStringLiteral("2")});
  if (!ready()) return;
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  QList<double> written;  // seconds since 1970, as the simulator logs
  ASSERT_TRUE(waitUntil(
      [&] {
        while (written.size() < filesIn(destination).size()) written << QDateTime::currentMSecsSinceEpoch() / 1000.0;
        return idle();
      },
      std::chrono::seconds(40)));
  QList<double> arrived;
  for (const QJsonObject& answer : scanner->log(QStringLiteral("answer"), QStringLiteral("/NextDocument")))
    if (answer.value(QStringLiteral("status")).toInt() == 200)
      arrived << answer.value(QStringLiteral("wall")).toDouble();
  ASSERT_EQ(arrived.size(), 3);
  ASSERT_EQ(written.size(), 3) << shownStatuses().toStdString();
  for (int i = 0; i < 3; ++i) EXPECT_LT(written[i] - arrived[i], 1.0) << "page " << i + 1;
  EXPECT_EQ(w->StatusText().toStdString(), "Ready");
}

// Cancel 1 s into page 3 of 5, while sane_start waits for that sheet: the
// job is deleted on the scanner at once, every page received is written and
// listed, and the job ends saying it was aborted.
TEST_F(EsclScan, CancelInAFeederJobReachesTheScannerAtOnceAndKeepsEveryPageReceived) {
  if (!child_process::inChild(kAirscanOnly)) return;
  startWith({QStringLiteral("--sheets"), QStringLiteral("5"), QStringLiteral("--page-delay"), QStringLiteral("2")});
  if (!ready()) return;
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  ASSERT_TRUE(
      waitUntil([&] { return scanner->log(QStringLiteral("request"), QStringLiteral("/NextDocument")).size() >= 3; },
                std::chrono::seconds(30)));
  waitUntil([] { return false; }, std::chrono::seconds(1));
  const double cancelled = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  w->ActionCancel->trigger();
  ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(30)));

  const QList<QJsonObject> deletes = scanner->log(QStringLiteral("request"), QStringLiteral("/eSCL/ScanJobs/1"));
  ASSERT_FALSE(deletes.isEmpty());
  EXPECT_LT(deletes.first().value(QStringLiteral("wall")).toDouble() - cancelled, 1.0);
  int received = 0;
  for (const QJsonObject& answer : scanner->log(QStringLiteral("answer"), QStringLiteral("/NextDocument")))
    received += answer.value(QStringLiteral("status")).toInt() == 200;
  EXPECT_EQ(filesIn(destination).size(), received);
  EXPECT_EQ(listed(), received);
  EXPECT_EQ(w->StatusText().toStdString(), "Operation aborted") << shownStatuses().toStdString();
}

// "Autofeeder" ticked for a flatbed-only scanner: the flatbed is scanned,
// and the job's end says so instead of "Ready".
TEST_F(EsclScan, AutofeederOnAFlatbedOnlyScannerSaysTheFlatbedWasScanned) {
  if (!child_process::inChild(kAirscanOnly)) return;
  startWith({QStringLiteral("--no-adf")});
  if (!ready()) return;
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(30)));
  EXPECT_TRUE(w->StatusIsError()) << w->StatusText().toStdString();
  EXPECT_EQ(w->StatusText().toStdString(), "This scanner has no document feeder: the page was scanned from its flatbed")
      << shownStatuses().toStdString();
  EXPECT_EQ(filesIn(destination).size(), 1);
  const QList<QJsonObject> jobs = scanner->log(QStringLiteral("request"), QStringLiteral("/eSCL/ScanJobs"));
  ASSERT_EQ(jobs.size(), 1);
  const QString settings = jobs.first().value(QStringLiteral("body")).toString();
  EXPECT_TRUE(settings.contains(QStringLiteral("<pwg:InputSource>Platen</pwg:InputSource>"))) << settings.toStdString();
}

}  // namespace
