// The program scanning from a driverless network scanner: the eSCL simulator
// on 127.0.0.1 (escl_sim.py, next to this file) reached through the real
// sane-airscan backend, as a user's AirScan scanner is reached. The window is
// driven as in the SANE job tests; the page written is read back by the mark
// the simulator draws on it.

#include "../main/SaneWindow.h"

#include "main/Unitmain.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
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

class EsclScan : public SaneWindowTest {};

// A grey flatbed page from the network scanner lands in the destination
// folder and the list, in grey, of the size chosen, carrying the page the
// scanner sent; the scanner was asked for what the window shows.
TEST_F(EsclScan, GreyFlatbedPageIsWrittenAndListed) {
  if (!child_process::inChild({.saneFiles = {{QStringLiteral("dll.conf"), {QStringLiteral("airscan")}}}})) return;
  if (!QFileInfo::exists(QStringLiteral(BREVALTO_PYTHON3)))
    GTEST_SKIP() << BREVALTO_PYTHON3 " is missing (python3 and python3-pil from Debian)";
  EsclSimulator scanner(qEnvironmentVariable("SANE_CONFIG_DIR"));
  if (!scanner.started()) GTEST_SKIP() << "the eSCL simulator did not start (python3-pil missing?)";

  start();
  ASSERT_TRUE(w->cmb_Sources->currentText().contains(QStringLiteral("Brevalto eSCL Simulator")))
      << w->cmb_Sources->currentText().toStdString() << " (is sane-airscan installed?)";
  ASSERT_EQ(w->cmb_Mode->currentText(), QStringLiteral("Gray"));
  w->cmb_Format->setCurrentIndex(0);  // BMP: lossless
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(30)));
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready")) << statuses.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(w->StatusIsError());

  const QStringList files = filesIn(destination);
  ASSERT_EQ(files.size(), 1) << statuses.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(listCaptions(), files);
  const QImage page(destination + QLatin1Char('/') + files.first());
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(page.isGrayscale()) << page.format();
  // "A6 " at 75 dpi.
  EXPECT_NEAR(page.width(), 4.1 * 75, 2);
  EXPECT_NEAR(page.height(), 5.8 * 75, 2);
  EXPECT_EQ(readMark(page), std::optional<Mark>(Mark{1, false}));

  const QList<QJsonObject> jobs = scanner.log(QStringLiteral("request"), QStringLiteral("/eSCL/ScanJobs"));
  ASSERT_EQ(jobs.size(), 1);
  const QString settings = jobs.first().value(QStringLiteral("body")).toString();
  EXPECT_TRUE(settings.contains(QStringLiteral("<pwg:InputSource>Platen</pwg:InputSource>"))) << settings.toStdString();
  EXPECT_TRUE(settings.contains(QStringLiteral("<scan:ColorMode>Grayscale8</scan:ColorMode>")))
      << settings.toStdString();
  EXPECT_TRUE(settings.contains(QStringLiteral("<scan:XResolution>75</scan:XResolution>"))) << settings.toStdString();
  EXPECT_EQ(scanner.log(QStringLiteral("answer"), QStringLiteral("/NextDocument")).size(), 2);
}

}  // namespace
