// Feeder pages turned upright by their text before any file of them is
// written: a scripted feeder with a page upside down, one on its side and a
// photo, scanned into each format.

#include "output/ScanJob.h"

#include "TestSupport.h"
#include "documents/PdfPages.h"
#include "imagefiles/PictureLoader.h"
#include "imagefiles/TiffDecoder.h"
#include "imaging/PixelTurn.h"
#include "ocr/PageOrientation.h"
#include "scanner/VSTWAINLib_OCX.h"
#include "scripted/ScriptedDriver.h"
#include "support/PrintedPage.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

using output::JobOutcome;
using testing_support::kPrintedPageDotsPerInch;
using testing_support::makeTempDir;
using testing_support::printedPage;
using testing_support::waitUntil;

namespace {

// A picture without text: soft waves of colour and noise.
QImage photo() {
  // 600 x 400 gives a width to height ratio of 1.5, so a quarter turn by mistake would show up
  // later as about 0.67.
  QImage picture(600, 400, QImage::Format_RGB888);
  // A fixed seed gives the same noise on every run, so the orientation check sees the same picture
  // each time.
  QRandomGenerator random(11);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      // The wave term runs from 38 to 218 and the noise adds -20 to 19, since bounded(40) gives 0
      // to 39. The clamp keeps every shade within 0 to 255. For example, at x = 0 the sine is 0,
      // so the shade is 128 plus the noise.
      const int shade = std::clamp(static_cast<int>(128 + 90 * std::sin(x / 37.0) * std::cos(y / 23.0)) +
                                       static_cast<int>(random.bounded(40)) - 20,
                                   0, 255);
      // Green is shade / 2 + 60, so for shades 0 to 255 it stays between 60 and 187; blue stays at
      // 90.
      picture.setPixel(x, y, qRgb(shade, shade / 2 + 60, 90));
    }
  return picture;
}

struct FormatCase {
  const char* ext;
};

class UprightScan : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override {
    folder = makeTempDir(QStringLiteral("upright"));
    temp = makeTempDir(QStringLiteral("uprighttemp"));
    // The control takes ownership of the driver, so script is a borrowed pointer that stays valid
    // only while control lives.
    auto owned = std::make_unique<ScriptedDriver>();
    script = owned.get();
    control = std::make_unique<TVintaSoftTwain>(std::move(owned));
    job = std::make_unique<output::ScanJob>(control.get());
    // Each scanned page reaches the job through OnPostScan; without this connection nothing would
    // be written.
    QObject::connect(control.get(), &TVintaSoftTwain::OnPostScan, job.get(), &output::ScanJob::postScan);
    QObject::connect(job.get(), &output::ScanJob::pageListed,
                     [this](const output::ListedPage& page) { listed << page; });
    // endings counts every finished signal and last keeps the most recent outcome, which the tests
    // inspect.
    QObject::connect(job.get(), &output::ScanJob::finished, [this](const JobOutcome& outcome) {
      ++endings;
      last = outcome;
    });
  }
  void TearDown() override {
    // The job was built with a raw pointer to the control, so the job must be destroyed first.
    job.reset();
    control.reset();
  }

  // The window's steps for a feeder job of `pages`, then Acquire; waits for
  // its end.
  bool scan(const QString& ext, bool turnUpright, const QList<QImage>& pages) {
    script->addSource({.hasFeeder = true, .pages = pages});
    output::JobChoices c;
    c.names = {folder, QStringLiteral("page"), ext, temp};
    c.turnUpright = turnUpright;
    // If the job refuses to start, false is returned before any scanning, and the test's ASSERT
    // fails.
    if (!job->start(c, {})) return false;
    control->StartDevice();
    control->OpenDataSource();
    // Scans at the same dots per inch the printed page was drawn at.
    control->setResolution(kPrintedPageDotsPerInch);
    control->setFeederEnabled(1);
    control->setXferCount(-1);
    control->setAutoFeed(1);
    job->useFeeder(true);
    job->acquiring();
    control->Acquire();
    // Waits for both a finished signal and a stopped job; this gives false if waitUntil gives up.
    return waitUntil([this] { return endings > 0 && !job->running(); });
  }

  // The pictures of the pages as written: each file, or each page of the
  // document.
  QList<QImage> writtenPages() const {
    QList<QImage> pages;
    for (const output::ListedPage& page : listed) {
      // One listed PDF can hold several pages, so its pages are rendered one by one at their
      // default size. That is why the tests count pictures, not listed entries.
      if (page.outputPath.endsWith(QLatin1String(".pdf"))) {
        const PdfPages document(page.outputPath);
        for (int i = 0; i < document.count(); ++i) pages << document.render(i, QSize());
      } else if (page.outputPath.endsWith(QLatin1String(".tif"))) {
        pages << decodeTiff(page.outputPath);
      } else {
        pages << imagefiles::loadPicture(page.outputPath);
      }
    }
    return pages;
  }

  QString folder, temp;
  ScriptedDriver* script = nullptr;
  std::unique_ptr<TVintaSoftTwain> control;
  std::unique_ptr<output::ScanJob> job;
  QList<output::ListedPage> listed;
  int endings = 0;
  JobOutcome last;
};

TEST_P(UprightScan, PagesWithTextComeOutUprightAndAPhotoAsItCame) {
  const QString ext = QString::fromLatin1(GetParam().ext);
  const QImage text = printedPage();
  // One page is upside down, one is turned left and the last has no text, all with turning
  // enabled.
  ASSERT_TRUE(scan(ext, true, {turnedPicture(text, PageTurn::Half), turnedPicture(text, PageTurn::Left), photo()}));
  EXPECT_TRUE(last.error.isEmpty()) << last.error.toStdString();
  EXPECT_TRUE(last.notUpright.isEmpty()) << last.notUpright.toStdString();
  EXPECT_EQ(output::finishedJobText(last), QStringLiteral("Ready"));

  const QList<QImage> pages = writtenPages();
  ASSERT_EQ(pages.size(), 3);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Landscape again, as printed; and its text reads upright.
    EXPECT_GT(pages[i].width(), pages[i].height());
    const ocr::PageOrientation found = ocr::pageOrientation(pages[i], 0);
    EXPECT_TRUE(found.sure);
    EXPECT_EQ(found.degrees, 0);
  }
  // The photo is not turned.
  EXPECT_NEAR(static_cast<double>(pages[2].width()) / pages[2].height(), 1.5, 0.02);
  // The list's thumbnails show the pages as written.
  EXPECT_GT(listed.first().thumbnail.width(), listed.first().thumbnail.height());
}

INSTANTIATE_TEST_SUITE_P(Formats, UprightScan,
                         testing::Values(FormatCase{"bmp"}, FormatCase{"tif"}, FormatCase{"jpg"}, FormatCase{"pdf"}),
                         [](const testing::TestParamInfo<FormatCase>& row) { return std::string(row.param.ext); });

TEST_F(UprightScan, WithThePreferenceOffThePageStaysAsItCame) {
  ASSERT_TRUE(scan(QStringLiteral("bmp"), false, {turnedPicture(printedPage(), PageTurn::Half)}));
  const QList<QImage> pages = writtenPages();
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(ocr::pageOrientation(pages[0], 0).degrees, 180);
}

TEST_F(UprightScan, WithoutTheOrientationDataThePagesAreKeptAsTheyCameAndTheUserIsTold) {
  const QString empty = makeTempDir(QStringLiteral("notessdata"));
  qputenv("TESSDATA_PREFIX", QFile::encodeName(empty));
  // The result is stored first and the variable is unset before any ASSERT, so a failure cannot
  // leave TESSDATA_PREFIX pointing at the empty folder for later tests.
  const bool scanned = scan(QStringLiteral("bmp"), true, {turnedPicture(printedPage(), PageTurn::Half)});
  qunsetenv("TESSDATA_PREFIX");
  ASSERT_TRUE(scanned);
  EXPECT_TRUE(last.error.isEmpty());
  // Without the data the page is still written and counted, and notUpright names the missing
  // osd.traineddata.
  EXPECT_EQ(last.pages, 1);
  ASSERT_EQ(listed.size(), 1);
  EXPECT_TRUE(QFileInfo::exists(listed[0].outputPath));
  EXPECT_TRUE(output::finishedJobText(last).startsWith(QStringLiteral("The pages were not turned upright: ")))
      << output::finishedJobText(last).toStdString();
  EXPECT_TRUE(last.notUpright.contains(QStringLiteral("osd.traineddata")));
}

}  // namespace
