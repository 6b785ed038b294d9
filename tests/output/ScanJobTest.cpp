// The scan job without a window: a scripted feeder, the scanner control and
// the job, as the main window wires them.

#include "output/ScanJob.h"

#include "TestSupport.h"
#include "scanner/VSTWAINLib_OCX.h"
#include "scripted/ScriptedDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using output::JobOutcome;
using output::JobState;
using output::JobType;
using testing_support::makeTempDir;
using testing_support::waitUntil;

namespace {

QImage sheet(int width, Qt::GlobalColor colour = Qt::darkBlue) {
  QImage image(width, 40, QImage::Format_RGB888);
  image.fill(colour);
  return image;
}

// Counts the pages the scanner read and slows each page's file down, so that
// a scanner running ahead of the work on the pages would show.
class CountingDriver : public ScriptedDriver {
 public:
  PageOutcome readPage(QImage* image, const Progress& progress) override {
    const PageOutcome outcome = ScriptedDriver::readPage(image, progress);
    ++read;
    return outcome;
  }
  ScanStatus note(const QString& entry) override {
    if (entry.startsWith(QLatin1String("SaveImage(")) && entry.endsWith(QLatin1String(".jpg)"))) {
      const int page = entry.mid(10, entry.indexOf(QLatin1Char(',')) - 10).toInt();
      {
        std::lock_guard lock(mutex);
        aheadWhileWriting = std::max(aheadWhileWriting, read.load() - (page + 1));
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) onWindowThread = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return ScriptedDriver::note(entry);
  }

  std::atomic<int> read{0};
  std::mutex mutex;
  int aheadWhileWriting = 0;
  bool onWindowThread = false;
};

class ScanJobModel : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = makeTempDir(QStringLiteral("job"));
    temp = makeTempDir(QStringLiteral("jobtemp"));
    auto owned = std::make_unique<CountingDriver>();
    script = owned.get();
    control = std::make_unique<TVintaSoftTwain>(std::move(owned));
    job = std::make_unique<output::ScanJob>(control.get());
    QObject::connect(control.get(), &TVintaSoftTwain::OnPostScan, job.get(), &output::ScanJob::postScan);
    QObject::connect(job.get(), &output::ScanJob::stateChanged, [this](JobState state) { states << state; });
    QObject::connect(job.get(), &output::ScanJob::pageListed,
                     [this](const output::ListedPage& page) { listed << page; });
    QObject::connect(job.get(), &output::ScanJob::finished, [this](const JobOutcome& outcome) {
      ++endings;
      last = outcome;
    });
  }
  void TearDown() override {
    job.reset();
    control.reset();
  }

  output::JobChoices choices(const QString& ext) {
    output::JobChoices c;
    c.type = JobType::Scan;
    c.names = {folder, QStringLiteral("page"), ext, temp};
    return c;
  }

  // The window's steps for a feeder job, then Acquire.
  void startFeeder(const output::JobChoices& c, int sheets) {
    QList<QImage> pages;
    for (int i = 0; i < sheets; ++i) pages << sheet(20 + i);
    script->addSource({.hasFeeder = true, .pages = pages});
    ASSERT_TRUE(job->start(c, {}));
    control->StartDevice();
    control->OpenDataSource();
    control->setResolution(100);
    control->setFeederEnabled(1);
    control->setXferCount(-1);
    control->setAutoFeed(1);
    job->useFeeder(true);
    job->acquiring();
    control->Acquire();
  }

  bool waitForEnd() {
    return waitUntil([this] { return endings > 0 && !job->running(); });
  }

  QString folder, temp;
  CountingDriver* script = nullptr;
  std::unique_ptr<TVintaSoftTwain> control;
  std::unique_ptr<output::ScanJob> job;
  QList<JobState> states;
  QList<output::ListedPage> listed;
  int endings = 0;
  JobOutcome last;
};

TEST_F(ScanJobModel, AFeederBatchIsWorkedOffTheWindowThreadInOrderOnePageAheadAtMost) {
  startFeeder(choices(QStringLiteral("jpg")), 6);
  ASSERT_TRUE(waitForEnd());

  EXPECT_EQ(states, (QList<JobState>{JobState::Opening, JobState::Page, JobState::Finishing, JobState::Idle}));
  EXPECT_EQ(endings, 1);
  EXPECT_EQ(last.pages, 6);
  EXPECT_TRUE(last.error.isEmpty()) << last.error.toStdString();
  // In the order the sheets came: their widths tell them apart.
  ASSERT_EQ(listed.size(), 6);
  for (int i = 0; i < listed.size(); ++i) {
    EXPECT_TRUE(QFileInfo::exists(listed[i].outputPath)) << listed[i].outputPath.toStdString();
    EXPECT_EQ(listed[i].page.pixels.width(), 20 + i);
    EXPECT_FALSE(listed[i].thumbnail.isNull());
  }
  EXPECT_FALSE(script->onWindowThread);
  // While page N was written the scanner had read page N + 1 at most.
  EXPECT_LE(script->aheadWhileWriting, 1);
  EXPECT_EQ(script->log().count(QStringLiteral("StopDevice()")), 1);
}

TEST_F(ScanJobModel, APageThatCannotBeKeptEndsTheBatchAndNoLaterSheetIsTaken) {
  output::JobChoices c = choices(QStringLiteral("jpg"));
  c.names.folder = folder + QStringLiteral("/gone");
  startFeeder(c, 5);
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(last.error.startsWith(QStringLiteral("Unable to write file '") + folder + "/gone/page_"))
      << last.error.toStdString();
  EXPECT_TRUE(listed.isEmpty());
  EXPECT_EQ(endings, 1);
  // The first page failed; the scanner was stopped with one more read at most.
  EXPECT_LE(script->read.load(), 2);
  EXPECT_EQ(script->log().count(QStringLiteral("StopDevice()")), 1);
}

// The scanner's end comes after the pages, while they are still being
// written: the job ends only once every page is done, with the end's news
// (the feeder ran out: none; a jam at the next sheet: the jam).
TEST_F(ScanJobModel, TheScannersEndAfterThePagesWaitsForThePagesInWork) {
  struct Case {
    const char* name;
    int failingStart;  // -1: none, the feeder runs out
    int pages;
    const char* error;
  };
  const Case cases[] = {{"the feeder runs out", -1, 3, ""}, {"a jam at the third sheet", 2, 2, "jammed"}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    listed.clear();
    endings = 0;
    if (c.failingStart >= 0)
      script->failOnStart(c.failingStart, scanerror::kFeederJammed, QString::fromLatin1(c.error));
    startFeeder(choices(QStringLiteral("jpg")), 3);  // each page's file takes 30 ms
    ASSERT_TRUE(waitForEnd()) << c.name;
    EXPECT_EQ(endings, 1) << c.name;
    EXPECT_EQ(last.pages, c.pages) << c.name;
    EXPECT_EQ(last.error, QString::fromLatin1(c.error)) << c.name;
    EXPECT_EQ(listed.size(), c.pages) << c.name;
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), c.pages) << c.name;
  }
}

TEST_F(ScanJobModel, OneJobAtATimeAndACancelIsTakenOnce) {
  script->setPageDelay(std::chrono::milliseconds(50));
  startFeeder(choices(QStringLiteral("bmp")), 4);
  EXPECT_FALSE(job->start(choices(QStringLiteral("bmp")), {}));
  job->cancel();
  EXPECT_EQ(job->state(), JobState::Cancelling);
  EXPECT_TRUE(job->takeCancel());
  EXPECT_FALSE(job->takeCancel());
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(last.cancelled);
  EXPECT_EQ(endings, 1);

  // A start that fails before Acquire ends at once and stops nothing.
  ASSERT_TRUE(job->start(choices(QStringLiteral("bmp")), {}));
  job->finish(QStringLiteral("There are no documents loaded in the feeder"));
  EXPECT_EQ(job->state(), JobState::Idle);
  EXPECT_EQ(last.error, QStringLiteral("There are no documents loaded in the feeder"));
  EXPECT_EQ(script->log().count(QStringLiteral("StopDevice()")), 1);
}

TEST_F(ScanJobModel, BlankFeederSheetsAreCountedAndNotListed) {
  output::JobChoices c = choices(QStringLiteral("pdf"));
  c.skipBlank = true;
  script->addSource({.hasFeeder = true, .pages = {sheet(30, Qt::white), sheet(31, Qt::white)}});
  ASSERT_TRUE(job->start(c, {}));
  control->StartDevice();
  control->OpenDataSource();
  control->setFeederEnabled(1);
  control->setXferCount(-1);
  job->useFeeder(true);
  job->acquiring();
  control->Acquire();
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(last.pages, 2);
  EXPECT_EQ(last.blankPages, 2);
  EXPECT_TRUE(listed.isEmpty());
  EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST(FinishedJobText, SaysWhenEveryPageWasBlank) {
  struct Case {
    int pages, blank;
    const char* text;
  } cases[] = {{0, 0, "Ready"},
               {3, 1, "Ready"},
               {1, 1, "The page was blank and was left out"},
               {3, 3, "All 3 pages were blank and were left out"}};
  for (const Case& c : cases) {
    JobOutcome outcome;
    outcome.pages = c.pages;
    outcome.blankPages = c.blank;
    EXPECT_EQ(output::finishedJobText(outcome), QString::fromLatin1(c.text)) << c.pages << " " << c.blank;
  }
}

}  // namespace
