// Many feeder batches of random lengths with random blank pages and random
// jams, all within the same second, through the real post-scan handling.
// Afterwards every page that arrived is on disk under a name of its own, the
// list holds exactly the kept non-blank pages, no file descriptor leaked, and
// once the windows are gone the memory is back where it started.

#include "app/Application.h"
#include "imagelist/ImagePane.h"
#include "main/Unitmain.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "scanner/ScanStatus.h"
#include "scanner/VSTWAINLib_OCX.h"
#include "scripted/ScriptedDriver.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QToolButton>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <random>

namespace {

constexpr int kPages = 500;
constexpr int kPageSide = 200;  // edge strips of 2 pixels, ignored by the blank test

// Every page carries its number in a 2 x 2 block in the top-left edge strip,
// where the blank test doesn't look; a page to keep also has text-like bars.
QImage numberedPage(int number, bool blank) {
  QImage image(kPageSide, kPageSide, QImage::Format_RGB888);
  image.fill(Qt::white);
  const QColor code(number % 250, number / 250, 200);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) image.setPixelColor(x, y, code);
  if (!blank)
    for (int y = 20; y < kPageSide - 20; y += 8)
      for (int x = 20; x < kPageSide - 20; ++x) image.setPixelColor(x, y, Qt::black);
  return image;
}

int numberOf(const QImage& image) {
  const QColor code = image.pixelColor(0, 0);
  return code.blue() == 200 ? code.red() + 250 * code.green() : -1;
}

// Resident set once the allocator has handed back what it can: what is left is
// what the process still holds on to.
long long residentBytes() {
  malloc_trim(0);
  long long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Growth of the resident set allowed over the whole run. A leaked page
// (120 kB) or thumbnail (30 kB) per page would pass it several times over.
constexpr long long kMemoryTolerance = 6ll << 20;

// One batch in windows of their own, then the windows go: whatever stays
// allocated for good (Qt's caches and plugins, fonts, the worker's arena) is
// then counted in the start figure.
long long residentAfterWarmUp() {
  auto driver = std::make_unique<ScriptedDriver>();
  ScriptedDriver* script = driver.get();
  script->addSource({.hasFeeder = true});
  QList<QImage> pages;
  for (int i = 0; i < 12; ++i) pages << numberedPage(kPages + i, i % 5 == 0);
  script->setPages(0, pages);
  ProgramWindows windows = createProgramWindows(std::move(driver));
  Tfrm_Main* w = windows.frm_Main.get();
  w->show();
  EXPECT_TRUE(testing_support::waitUntil([&] { return w->StatusText() == QStringLiteral("Ready"); }));
  w->edt_Destination->setText(testing_support::makeTempDir(QStringLiteral("soak-warm-up")));
  w->cb_ADF->setChecked(true);
  w->SkipBlankPages = true;
  w->Scan1Click();
  EXPECT_TRUE(
      testing_support::waitUntil([&] { return w->ToolButtonPreview->isEnabled() && w->ToolButtonScan->isEnabled(); }));
  EXPECT_EQ(w->pnl_Right->lv_Images->count(), 9);
  windows = ProgramWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return residentBytes();
}

int openDescriptors() {
  return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

TEST(Soak, FiveHundredPagesInRandomBatchesLoseAndOverwriteNothing) {
  platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::Yes);
  // One second for all of them: every name after the first needs a suffix.
  platform::ClockSeam::set([] { return QDateTime(QDate(2026, 12, 10), QTime(9, 30, 0)); });
  const QString destination = testing_support::makeTempDir(QStringLiteral("soak"));
  const long long residentAtStart = residentAfterWarmUp();

  auto driver = std::make_unique<ScriptedDriver>();
  ScriptedDriver* script = driver.get();
  script->addSource({.hasFeeder = true});
  ProgramWindows windows = createProgramWindows(std::move(driver));
  Tfrm_Main* w = windows.frm_Main.get();
  w->show();
  ASSERT_TRUE(testing_support::waitUntil([&] { return w->StatusText() == QStringLiteral("Ready"); }));
  w->edt_Destination->setText(destination);
  w->cb_ADF->setChecked(true);
  w->SkipBlankPages = true;
  const auto idle = [&] { return w->ToolButtonPreview->isEnabled() && w->ToolButtonScan->isEnabled(); };

  std::mt19937 random(20261210);
  QSet<int> mustBeKept;  // pages that arrived before any jam of their batch
  QSet<int> mayBeKept;   // every page offered
  QSet<int> blank;
  int fdsAfterFirstBatch = -1;
  int batches = 0, jams = 0;
  for (int next = 0; next < kPages; ++batches) {
    const int length = std::min(int(random() % 12) + 1, kPages - next);
    QList<QImage> pages;
    for (int i = 0; i < length; ++i) {
      const bool isBlank = random() % 5 == 0;
      if (isBlank) blank.insert(next + i);
      pages << numberedPage(next + i, isBlank);
      mayBeKept.insert(next + i);
    }
    script->clearFailures();
    int jamAt = length;
    if (random() % 6 == 0) {
      jamAt = int(random() % length);
      script->failOnPage(jamAt, scanerror::kFeederJammed, QStringLiteral("Document feeder jammed"));
      ++jams;
    }
    for (int i = 0; i < jamAt; ++i) mustBeKept.insert(next + i);
    script->setPages(0, pages);
    w->Scan1Click();
    ASSERT_TRUE(testing_support::waitUntil(idle)) << "batch " << batches << " never ended";
    if (jamAt < length) {
      EXPECT_TRUE(w->StatusIsError()) << "batch " << batches;
    }
    if (fdsAfterFirstBatch < 0) fdsAfterFirstBatch = openDescriptors();
    next += length;
  }

  // The files: each a page that was offered, each page at most once.
  QSet<int> onDisk;
  const QStringList files = QDir(destination).entryList(QDir::Files);
  for (const QString& file : files) {
    const QImage image(destination + QLatin1Char('/') + file);
    ASSERT_FALSE(image.isNull()) << file.toStdString();
    const int number = numberOf(image);
    ASSERT_TRUE(mayBeKept.contains(number)) << file.toStdString();
    EXPECT_FALSE(onDisk.contains(number)) << "page " << number << " saved twice";
    onDisk.insert(number);
  }
  for (int number : mustBeKept) EXPECT_TRUE(onDisk.contains(number)) << "page " << number << " is lost";

  // The list: exactly the files of the pages that are not blank, in order.
  QListWidget* list = w->pnl_Right->lv_Images;
  QSet<QString> listedNames;
  for (int row = 0; row < list->count(); ++row) listedNames.insert(list->item(row)->text());
  int keptNotBlank = 0;
  for (const QString& file : files) {
    const int number = numberOf(QImage(destination + QLatin1Char('/') + file));
    if (blank.contains(number)) {
      EXPECT_FALSE(listedNames.contains(file)) << file.toStdString() << " is blank yet listed";
    } else {
      ++keptNotBlank;
      EXPECT_TRUE(listedNames.contains(file)) << file.toStdString() << " is not listed";
    }
  }
  EXPECT_EQ(list->count(), keptNotBlank);
  EXPECT_EQ(openDescriptors(), fdsAfterFirstBatch) << "file descriptors leaked";
  std::printf("soak: %d batches, %d jams, %lld files, %d listed\n", batches, jams, static_cast<long long>(files.size()),
              int(list->count()));

  windows = ProgramWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const long long residentAtEnd = residentBytes();
  std::printf("soak: resident %lld kB after the warm-up, %lld kB at the end\n", residentAtStart >> 10,
              residentAtEnd >> 10);
  EXPECT_GT(residentAtStart, 0);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed blocks in quarantine instead of giving them
  // back, so the resident set says nothing about leaks in that build.
  std::printf("soak: memory check left out under AddressSanitizer\n");
#else
  EXPECT_LE(residentAtEnd - residentAtStart, kMemoryTolerance) << "memory not given back";
#endif
  platform::ClockSeam::reset();
  platform::MessageBoxSeam::uninstall();
}

}  // namespace
