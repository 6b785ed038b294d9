// The road of a page through the main window with the scripted driver: the
// scanner list at start, the parameter steps of each job, the destination
// check, the post-scan handling (names, files, list entries, end of the job),
// failures and cancelling.

#include "app/Application.h"
#include "imagelist/ImagePane.h"
#include "imagelist/PageStrip.h"
#include "imagelist/Unitpreview.h"
#include "imaging/PixelTurn.h"
#include "main/Unitmain.h"
#include "ocr/PageOrientation.h"
#include "output/FileNaming.h"
#include "output/RunModel.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/RegistryKey.h"
#include "preview/PreviewPane.h"
#include "scanner/ScanStatus.h"
#include "scanner/VSTWAINLib_OCX.h"
#include "scripted/ScriptedDriver.h"
#include "status/StatusBar.h"
#include "support/CopyWatch.h"
#include "support/PrintedPage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QToolButton>

using testing_support::makeTempDir;
using testing_support::waitUntil;

namespace {

QImage page(QColor colour, int width = 240, int height = 320) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  // Something dark on it, so it is no blank page.
  if (colour != Qt::white)
    for (int y = 20; y < height - 20; y += 10)
      for (int x = 20; x < width - 20; ++x) image.setPixelColor(x, y, Qt::black);
  return image;
}

QImage whitePage() { return page(Qt::white); }

class ScanJob : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::Yes);
    platform::MessageBoxSeam::clearShown();
    platform::ClockSeam::set([] { return QDateTime(QDate(2009, 12, 8), QTime(23, 45, 10)); });
    destination = makeTempDir(QStringLiteral("dest"));
  }
  void TearDown() override {
    windows = ProgramWindows();
    platform::MessageBoxSeam::uninstall();
    platform::ClockSeam::reset();
  }

  // Builds and shows the program's windows over a scripted driver with the
  // given sources.
  void start(const QList<ScriptedSource>& sources, int current = 0,
             std::unique_ptr<ScriptedDriver> driver = std::make_unique<ScriptedDriver>()) {
    script = driver.get();
    for (const auto& source : sources) script->addSource(source);
    script->setCurrentSource(current);
    windows = createProgramWindows(std::move(driver));
    w = windows.frm_Main.get();
    QObject::connect(w->sb_Main, &StatusBar::statusChanged, w->sb_Main,
                     [this](const QString& text, bool isError) { statuses << (isError ? "!" : "") + text; });
    w->show();
    ASSERT_TRUE(waitUntil([&] { return w->StatusText() == QStringLiteral("Ready"); }));
    w->edt_Destination->setText(destination);
    script->clearLog();
    statuses.clear();
  }

  // A feeder batch of `sheets` pages (200 pixels wide and one more each)
  // into a PDF document, each page taking `delay`; returns once the
  // document is listed.
  void startSlowFeederBatchToPdf(int sheets, std::chrono::milliseconds delay) {
    QList<QImage> pages;
    for (int i = 0; i < sheets; ++i) pages << page(Qt::red, 200 + i);
    start({{.hasFeeder = true, .pages = pages}});
    script->setPageDelay(delay);
    w->cb_ADF->setChecked(true);
    w->cmb_Format->setCurrentIndex(3);
    w->Scan1Click();
    ASSERT_TRUE(waitUntil([&] { return listed() == 1; }));
  }

  // Three pages of text from the feeder into a searchable PDF; returns with
  // their text still being recognised.
  void scanTextIntoSearchablePdf();

  bool idle() const { return w->ToolButtonPreview->isEnabled() && w->ToolButtonScan->isEnabled(); }
  bool waitForJobEnd() {
    return waitUntil([&] { return idle(); });
  }

  // The log up to and including Acquire(), or all of it when there is none.
  QStringList stepsUntilAcquire() const {
    QStringList steps;
    for (const QString& entry : script->log()) {
      steps << entry;
      if (entry == QLatin1String("Acquire()")) break;
    }
    return steps;
  }

  QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

  int listed() const { return w->pnl_Right->lv_Images->count(); }

  QString destination;
  ProgramWindows windows;
  Tfrm_Main* w = nullptr;
  ScriptedDriver* script = nullptr;
  QStringList statuses;
};

const QStringList kOpening{"sourceIndex=0",         "StartDevice()",  "sourceIndex=0", "OpenDataSource()",
                           "transferMode=1",        "sourceIndex=0",  "showUI=0",      "showIndicators=0",
                           "disableAfterAcquire=1", "unitOfMeasure=0"};

TEST_F(ScanJob, ScannerListAtStart) {
  start({{.vendor = "Acme", .model = "One"}, {.vendor = "Acme", .model = "Two"}, {.vendor = "Zeta", .model = "Three"}},
        1);
  ASSERT_EQ(w->cmb_Sources->count(), 3);
  EXPECT_EQ(w->cmb_Sources->itemText(0), QStringLiteral("Acme One"));
  EXPECT_EQ(w->cmb_Sources->itemText(2), QStringLiteral("Zeta Three"));
  EXPECT_EQ(w->cmb_Sources->itemData(2).toString(), QStringLiteral("scripted:2"));
  EXPECT_EQ(w->cmb_Sources->currentIndex(), 1);
  EXPECT_FALSE(w->StatusIsError());
}

TEST_F(ScanJob, NoScannerGivesAnEmptyListAndReady) {
  auto driver = std::make_unique<ScriptedDriver>();
  driver->setStartResult(false);
  windows = createProgramWindows(std::move(driver));
  w = windows.frm_Main.get();
  w->show();
  ASSERT_TRUE(waitUntil([&] { return w->StatusText() == QStringLiteral("Ready"); }));
  EXPECT_EQ(w->cmb_Sources->count(), 0);
  EXPECT_EQ(w->cmb_Sources->currentIndex(), -1);
  EXPECT_FALSE(w->StatusIsError());
  EXPECT_EQ(w->sb_Main->statusText(), QStringLiteral("Ready"));
}

TEST_F(ScanJob, PreviewSendsColourAt100DpiAndNothingElse) {
  start({{.hasFeeder = true, .pages = {page(Qt::yellow, 850, 1100)}}});
  w->cmb_Mode->setCurrentIndex(0);
  w->cmb_Resolution->setCurrentIndex(9);
  w->cb_ADF->setChecked(true);
  w->ToolButtonPreviewClick();
  EXPECT_EQ(w->JobKind, jkPreview);
  EXPECT_FALSE(w->ToolButtonPreview->isEnabled());
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(stepsUntilAcquire(), (kOpening + QStringList{"pixelType=2", "resolution=100", "Acquire()"}));
  EXPECT_EQ(w->CurrentResolution, 100);
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
  EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("TEMP") + "/Brevalto.bmp"));
  EXPECT_NEAR(w->PreviewScale, 32.82353f, 1e-4);
  EXPECT_TRUE(filesIn(destination).isEmpty());
  EXPECT_EQ(statuses.first(), QStringLiteral("Image preview ... "));
}

TEST_F(ScanJob, ScanParametersFollowTheWindow) {
  start({{.resolutions = {75, 150, 300, 600, 1200}, .pages = {page(Qt::cyan)}}});
  struct Row {
    int mode;
    int resolutionItem;
    int size;
    QStringList expected;
    int inForce;
  };
  const Row rows[] = {
      {0, 4, 3, {"pixelType=0", "resolution=300", "pageSize=3", "Acquire()"}, 300},
      {1, 9, 1, {"pixelType=1", "resolution=2400", "pageSize=1", "Acquire()"}, 1200},
      {2, 0, 5, {"pixelType=2", "resolution=75", "pageSize=5", "Acquire()"}, 75},
  };
  for (const Row& row : rows) {
    script->clearLog();
    w->cmb_Mode->setCurrentIndex(row.mode);
    w->cmb_Resolution->setCurrentIndex(row.resolutionItem);
    w->cmb_Size->setCurrentIndex(row.size);
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(stepsUntilAcquire(), kOpening + row.expected) << row.mode;
    EXPECT_EQ(w->CurrentResolution, row.inForce);
    EXPECT_FALSE(w->UseFeeder);
  }
}

TEST_F(ScanJob, CustomSendsTheFrameInInches) {
  start({{.pages = {page(Qt::green)}}});
  w->gb_Preview->placeNamedSize(FloatRect{20.78f, 41.56f, 124.68f, 145.46f});
  w->cmb_Size->setCurrentIndex(0);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  const QStringList steps = stepsUntilAcquire();
  const int at = steps.indexOf(QStringLiteral("pageSize=0"));
  ASSERT_GE(at, 0);
  const QString layout = steps.value(at + 1);
  ASSERT_TRUE(layout.startsWith(QStringLiteral("SetImageLayout("))) << layout.toStdString();
  const QStringList values = layout.mid(15, layout.size() - 16).split(',');
  ASSERT_EQ(values.size(), 4);
  const double expected[] = {1, 2, 6, 7};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(values[i].toDouble(), expected[i], 1e-5) << i;
}

TEST_F(ScanJob, FeederPropertiesOnlyWithAFeederAndAutofeeder) {
  struct Row {
    bool hasFeeder;
    bool adf;
    bool duplex;
    QStringList feederSteps;
    bool useFeeder;
  };
  const Row rows[] = {
      {true, true, true, {"feederEnabled=1", "duplexEnabled=1", "xferCount=-1", "autoFeed=1"}, true},
      {true, true, false, {"feederEnabled=1", "duplexEnabled=0", "xferCount=-1", "autoFeed=1"}, true},
      {true, false, false, {}, false},
      {false, true, false, {}, false},
  };
  for (const Row& row : rows) {
    start({{.hasFeeder = row.hasFeeder, .hasDuplex = true, .pages = {page(Qt::red)}}});
    w->cb_ADF->setChecked(row.adf);
    w->cb_Duplex->setChecked(row.duplex);
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
    const QStringList expected = kOpening + QStringList{"pixelType=2", "resolution=300", "pageSize=1"} +
                                 row.feederSteps + QStringList{"Acquire()"};
    EXPECT_EQ(stepsUntilAcquire(), expected);
    EXPECT_EQ(w->UseFeeder, row.useFeeder);
  }
}

TEST_F(ScanJob, AutofeederControlsDuplex) {
  start({{}});
  EXPECT_FALSE(w->cb_Duplex->isEnabled());
  w->cb_ADF->setChecked(true);
  EXPECT_TRUE(w->cb_Duplex->isEnabled());
  EXPECT_FALSE(w->cb_Duplex->isChecked());
  w->cb_Duplex->setChecked(true);
  w->cb_ADF->setChecked(false);
  EXPECT_FALSE(w->cb_Duplex->isEnabled());
  EXPECT_FALSE(w->cb_Duplex->isChecked());
}

TEST_F(ScanJob, EmptyFeederStopsBeforeAcquire) {
  start({{.hasFeeder = true, .feederLoaded = false, .pages = {page(Qt::red)}}});
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  EXPECT_TRUE(idle());
  EXPECT_EQ(w->StatusText(), QStringLiteral("There are no documents loaded in the feeder"));
  EXPECT_TRUE(w->StatusIsError());
  EXPECT_FALSE(script->log().contains(QStringLiteral("Acquire()")));
  EXPECT_EQ(w->JobKind, jkScan);
}

TEST_F(ScanJob, WarningsLetAScanGoOnButStopAPreview) {
  for (int code : {scanerror::kSettingUnsupported, scanerror::kAreaReducedToBed}) {
    start({{.pages = {page(Qt::blue)}}});
    script->failAfter(QStringLiteral("OpenDataSource"), code, QStringLiteral("A warning"));
    w->ToolButtonPreviewClick();
    EXPECT_TRUE(idle());
    EXPECT_EQ(w->StatusText(), QStringLiteral("A warning"));
    EXPECT_TRUE(w->StatusIsError());
    EXPECT_FALSE(script->log().contains(QStringLiteral("Acquire()")));

    script->clearLog();
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_TRUE(script->log().contains(QStringLiteral("Acquire()"))) << code;
    EXPECT_EQ(filesIn(destination).size(), 1);
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
  }
}

TEST_F(ScanJob, AnErrorAfterTheStepsStopsTheScan) {
  start({{.pages = {page(Qt::blue)}}});
  script->failAfter(QStringLiteral("OpenDataSource"), scanerror::kOpenFailed, QStringLiteral("Cannot open"));
  w->Scan1Click();
  EXPECT_TRUE(idle());
  EXPECT_EQ(w->StatusText(), QStringLiteral("Cannot open"));
  EXPECT_TRUE(w->StatusIsError());
  EXPECT_FALSE(script->log().contains(QStringLiteral("Acquire()")));
}

TEST_F(ScanJob, FeederBatchGetsUniqueNamesFilesAndEntries) {
  start({{.hasFeeder = true, .pages = {page(Qt::red), page(Qt::green), page(Qt::blue)}}});
  testing_support::CopyWatch copies;
  w->cb_ADF->setChecked(true);
  w->edt_FileName->setText(QStringLiteral("  scan "));
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  const QString stamp = output::timeStamp(platform::localNow());
  const QStringList expected{"scan_" + stamp + ".bmp", "scan_" + stamp + "_1.bmp", "scan_" + stamp + "_2.bmp"};
  QStringList sorted = expected;
  sorted.sort();
  EXPECT_EQ(filesIn(destination), sorted);
  ASSERT_EQ(listed(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w->pnl_Right->lv_Images->item(i)->text(), expected[i]);
    // Each thumbnail came from a bitmap copy of the page, which went once
    // the thumbnail was made.
    const QString temp = w->pnl_Right->lv_Images->item(i)->data(ImagePane::TempCopyRole).toString();
    EXPECT_EQ(copies.picture(temp).size(), QSize(240, 320)) << temp.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp)) << temp.toStdString();
  }
  EXPECT_EQ(copies.copies().size(), 3);
  EXPECT_TRUE(copies.copiesLeftIn(qEnvironmentVariable("TEMP")).isEmpty());
  EXPECT_EQ(script->log().count(QStringLiteral("StopDevice()")), 1);
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
  EXPECT_FALSE(w->StatusIsError());
  EXPECT_EQ(w->sb_Main->panelText(3), QStringLiteral("3 files"));
}

// Another copy of the program scanning to the same folder in the same second:
// it takes the name a page found free just before the page is written there.
class NameTakingDriver : public ScriptedDriver {
 public:
  explicit NameTakingDriver(QString folder, int times) : folder_(std::move(folder)), times_(times) {}
  ScanStatus note(const QString& entry) override {
    if (entry.startsWith(QLatin1String("SaveImage(")) && taken.size() < times_) {
      const QString path = entry.mid(entry.indexOf(QLatin1Char(',')) + 1).chopped(1);
      if (path.startsWith(folder_ + QLatin1Char('/'))) {
        QFile other(path);
        if (other.open(QIODevice::NewOnly)) other.write("the other program's page");
        taken << QFileInfo(path).fileName();
      }
    }
    return ScriptedDriver::note(entry);
  }
  QStringList taken;

 private:
  QString folder_;
  int times_;
};

TEST_F(ScanJob, ANameTakenMeanwhileIsNotReplacedThePageTakesTheNextFreeOne) {
  auto driver = std::make_unique<NameTakingDriver>(destination, 2);
  NameTakingDriver* racing = driver.get();
  start({{.pages = {page(Qt::red)}}}, 0, std::move(driver));
  testing_support::CopyWatch copies;
  w->edt_FileName->setText(QStringLiteral("scan"));
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());

  const QString stamp = output::timeStamp(platform::localNow());
  const QString ours = "scan_" + stamp + "_2.bmp";
  EXPECT_EQ(racing->taken, QStringList({"scan_" + stamp + ".bmp", "scan_" + stamp + "_1.bmp"}));
  EXPECT_EQ(filesIn(destination), QStringList({"scan_" + stamp + ".bmp", "scan_" + stamp + "_1.bmp", ours}));
  for (const QString& theirs : racing->taken) {
    QFile file(destination + "/" + theirs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the other program's page")) << theirs.toStdString();
  }
  EXPECT_EQ(QImageReader(destination + "/" + ours).size(), QSize(240, 320));
  // The list entry and the bitmap copy carry the name the page really got.
  ASSERT_EQ(listed(), 1);
  EXPECT_EQ(w->pnl_Right->lv_Images->item(0)->text(), ours);
  const QString temp = w->pnl_Right->lv_Images->item(0)->data(ImagePane::TempCopyRole).toString();
  EXPECT_EQ(QFileInfo(temp).fileName(), "scan_" + stamp + "_2.bmp");
  EXPECT_EQ(copies.picture(temp).size(), QSize(240, 320));
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
  EXPECT_FALSE(w->StatusIsError());
}

TEST_F(ScanJob, EachFormatWritesItsExtension) {
  start({{.pages = {page(Qt::magenta)}}});
  const QStringList extensions{"bmp", "jpg", "tiff"};
  for (int format = 0; format < 3; ++format) {
    w->cmb_Format->setCurrentIndex(format);
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
  }
  const QStringList files = filesIn(destination);
  ASSERT_EQ(files.size(), 3);
  for (const QString& ext : extensions) {
    const auto found =
        std::find_if(files.begin(), files.end(), [&](const QString& f) { return f.endsWith("." + ext); });
    ASSERT_NE(found, files.end()) << ext.toStdString();
  }
  EXPECT_EQ(listed(), 3);
}

QString runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

TEST_F(ScanJob, APdfJobIsOneDocumentOfItsPagesInOrderWithoutTheBlankOnes) {
  // Pages told apart by their sizes; at 300 dpi 240 x 320 pixels are
  // 57.6 x 76.8 points, 300 x 150 pixels 72 x 36.
  start({{.hasFeeder = true, .pages = {page(Qt::red), whitePage(), page(Qt::blue, 300, 150), page(Qt::green)}}});
  w->SkipBlankPages = true;
  w->cb_ADF->setChecked(true);
  w->cmb_Format->setCurrentIndex(3);
  w->edt_FileName->setText(QStringLiteral("letter"));
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
  EXPECT_FALSE(w->StatusIsError());

  const QString name = "letter_" + output::timeStamp(platform::localNow()) + ".pdf";
  const QString path = destination + "/" + name;
  EXPECT_EQ(filesIn(destination), QStringList{name});
  ASSERT_EQ(listed(), 1);
  EXPECT_EQ(w->pnl_Right->lv_Images->item(0)->text(), name);
  EXPECT_EQ(w->sb_Main->panelText(3), QStringLiteral("1 file"));

  EXPECT_TRUE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path})
                  .contains(QStringLiteral("No syntax or stream encoding errors found")));
  const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                           QStringLiteral("-l"), QStringLiteral("9"), path});
  EXPECT_TRUE(info.contains(QStringLiteral("Pages:           3\n"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Page    1 size:  57.6 x 76.8 pts"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Page    2 size:  72 x 36 pts")));
  EXPECT_TRUE(info.contains(QStringLiteral("Page    3 size:  57.6 x 76.8 pts")));
  EXPECT_TRUE(info.contains(QStringLiteral("Title:           letter_")));

  // Every page, the blank one too, has its own bitmap copy, gone once the
  // page is in the document (no text is asked for here).
  QStringList copies;
  for (const QString& entry : script->log())
    if (entry.startsWith(QLatin1String("SaveImage(")) && entry.contains(QLatin1String(".bmp)")))
      copies << entry.mid(entry.indexOf(QLatin1Char(',')) + 1).chopped(1);
  ASSERT_EQ(copies.size(), 4);
  EXPECT_EQ(QSet<QString>(copies.begin(), copies.end()).size(), 4);
  for (const QString& copy : copies) EXPECT_FALSE(QFileInfo::exists(copy)) << copy.toStdString();
  EXPECT_EQ(script->log().count(QStringLiteral("StopDevice()")), 1);

  // The next job is a document of its own, never added to the last one.
  script->setPages(0, {page(Qt::yellow)});
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(filesIn(destination).size(), 2);
  EXPECT_EQ(listed(), 2);
  EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {path}).contains(QStringLiteral("Pages:           3\n")));
}

// A page of printed words, at 300 dpi.
QImage textPage(const QString& words) {
  QImage image(1200, 260, QImage::Format_RGB888);
  image.fill(Qt::white);
  image.setDotsPerMeterX(11811);
  image.setDotsPerMeterY(11811);
  QPainter painter(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(50);  // 12 points
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPoint(60, 140), words);
  return image;
}

const QStringList kTexts = {QStringLiteral("Dear customer"), QStringLiteral("Your order shipped"),
                            QStringLiteral("Kind regards")};

void ScanJob::scanTextIntoSearchablePdf() {
  start({{.hasFeeder = true, .pages = {textPage(kTexts[0]), textPage(kTexts[1]), textPage(kTexts[2])}}});
  w->cb_ADF->setChecked(true);
  w->cmb_Format->setCurrentIndex(3);
  w->SearchablePdf = true;
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  ASSERT_GT(w->pagesAwaitingText(), 0);
}

// The list's join, text and import in the window: the run's model follows
// them, and the text's progress is told in the status line as a job's is.
TEST_F(ScanJob, JoinedRecognisedAndImportedDocumentsReachTheModelAndTheStatusLine) {
  start({{.hasFeeder = true, .pages = {textPage(kTexts[0]), textPage(kTexts[1])}}});
  w->cb_ADF->setChecked(true);
  w->cmb_Format->setCurrentIndex(1);
  w->edt_FileName->setText(QStringLiteral("letter"));
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  ASSERT_EQ(listed(), 2);
  ASSERT_TRUE(w->pnl_Right->lv_Images->item(0)->text().endsWith(QStringLiteral(".jpg")));
  QListWidget* list = w->pnl_Right->lv_Images;
  list->setFocus();
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_J, Qt::ControlModifier);
  ASSERT_EQ(listed(), 1);
  const QString joined = destination + "/" + list->item(0)->text();
  ASSERT_TRUE(joined.endsWith(QStringLiteral(".pdf")));
  output::RunModel* model = w->runModel();
  ASSERT_EQ(model->count(), 1);
  EXPECT_EQ(model->at(0).path, joined);
  EXPECT_EQ(model->at(0).pages.size(), 2);

  statuses.clear();
  list->setCurrentRow(0);
  w->pnl_Right->Action_RecogniseText->trigger();
  ASSERT_TRUE(waitUntil([&] { return !w->pnl_Right->recognisingText(); }, std::chrono::seconds(120)));
  EXPECT_TRUE(statuses.contains(QStringLiteral("Recognising text: page 1 of 2"))) << statuses.join(", ").toStdString();
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
  EXPECT_TRUE(runTool(QStringLiteral("pdftotext"), {joined, QStringLiteral("-")}).contains(kTexts[1]));

  const QString outside = makeTempDir(QStringLiteral("outside")) + "/old.png";
  ASSERT_TRUE(textPage(kTexts[0]).save(outside, "PNG"));
  w->pnl_Right->setImportChooser([&] { return QStringList{outside}; });
  w->ActionImport->trigger();
  ASSERT_TRUE(waitUntil([&] { return !w->pnl_Right->importing(); }));
  ASSERT_EQ(listed(), 2);
  ASSERT_EQ(model->count(), 2);
  EXPECT_EQ(model->at(1).path, destination + "/" + list->item(1)->text());
  EXPECT_TRUE(list->item(1)->text().startsWith(QStringLiteral("letter_"))) << list->item(1)->text().toStdString();
  EXPECT_TRUE(platform::MessageBoxSeam::shown().isEmpty());
}

// Searchable PDF: the scan ends as it would without text; the text of each
// page follows into the document while the status line counts the pages.
TEST_F(ScanJob, ASearchablePdfJobEndsAtOnceAndTheTextFollowsPageByPage) {
  start({{.hasFeeder = true, .pages = {textPage(kTexts[0]), textPage(kTexts[1]), textPage(kTexts[2])}}});
  testing_support::CopyWatch copies;
  w->cb_ADF->setChecked(true);
  w->cmb_Format->setCurrentIndex(3);
  w->SearchablePdf = true;
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  const QString path = destination + "/Brevalto_" + output::timeStamp(platform::localNow()) + ".pdf";
  // The text is read from the pages' bitmap copies: they stay for it.
  EXPECT_LT(copies.copies().size(), 3);
  EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {path}).contains(QStringLiteral("Pages:           3\n")));
  EXPECT_GT(w->pagesAwaitingText(), 0);
  ASSERT_TRUE(statuses.contains(QStringLiteral("Ready")));
  EXPECT_TRUE(statuses.contains(QStringLiteral("Recognising text: page 1 of 3")))
      << statuses.join(QLatin1Char('|')).toStdString();

  ASSERT_TRUE(waitUntil([&] { return w->pagesAwaitingText() == 0; }, std::chrono::seconds(120)));
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
  EXPECT_FALSE(w->StatusIsError());
  EXPECT_TRUE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path})
                  .contains(QStringLiteral("No syntax or stream encoding errors found")));
  for (int page = 1; page <= 3; ++page)
    EXPECT_EQ(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                    QString::number(page), path, QStringLiteral("-")})
                  .simplified(),
              kTexts[page - 1]);
  // With the text in, no copy is needed any more.
  EXPECT_EQ(copies.copies().size(), 3);
  EXPECT_TRUE(copies.copiesLeftIn(qEnvironmentVariable("TEMP")).isEmpty());
}

// Closing while the text is still coming asks whether to wait. Waiting keeps
// the window until the text is in; not waiting closes at once, and the
// document stays whole; Cancel (and Esc) keeps the program open after the
// text too. A close the system asks for asks nothing.
struct CloseCase {
  const char* name;
  platform::MessageAnswer answer;
  bool asked;
  bool waits;
  bool closesAfterText = true;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ClosingWhileRecognising : public ScanJob, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingWhileRecognising, AsksWhetherToWaitAndLeavesTheDocumentWhole) {
  const CloseCase& c = GetParam();
  platform::MessageBoxSeam::answerAlways(c.answer);
  ASSERT_NO_FATAL_FAILURE(scanTextIntoSearchablePdf());
  platform::MessageBoxSeam::clearShown();
  const int awaiting = w->pagesAwaitingText();
  if (c.asked)
    w->close();
  else
    w->closeWithoutQuestions();
  ASSERT_EQ(platform::MessageBoxSeam::shown().size(), c.asked ? 1 : 0);
  if (c.asked) {
    const platform::MessageRequest& asked = platform::MessageBoxSeam::shown()[0];
    const QString pages = awaiting == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(awaiting);
    EXPECT_EQ(asked.text, "The text of " + pages +
                              " is still being recognised. Wait until the documents are searchable?\n\n"
                              "Yes: the program closes by itself when the text is in.\n"
                              "No: it closes now, and the documents stay complete without the text of those "
                              "pages.\n"
                              "Cancel: the program stays open.");
    EXPECT_EQ(asked.buttons, platform::MessageButtons::YesNoCancel);
  }
  EXPECT_EQ(w->isVisible(), c.waits);
  if (c.waits) {
    ASSERT_TRUE(waitUntil([&] { return w->pagesAwaitingText() == 0; }, std::chrono::seconds(120)));
    if (c.closesAfterText) {
      ASSERT_TRUE(waitUntil([&] { return !w->isVisible(); }, std::chrono::seconds(5)));
    } else {
      QTest::qWait(200);
      EXPECT_TRUE(w->isVisible()) << "the program closed after Cancel";
    }
  }
  const QString path = destination + "/Brevalto_" + output::timeStamp(platform::localNow()) + ".pdf";
  windows = ProgramWindows();  // the program ends: its recognition with it
  EXPECT_TRUE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path})
                  .contains(QStringLiteral("No syntax or stream encoding errors found")));
  EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {path}).contains(QStringLiteral("Pages:           3\n")));
  if (c.waits) {
    EXPECT_EQ(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).simplified(),
              kTexts.join(QLatin1Char(' ')));
  }
}

INSTANTIATE_TEST_SUITE_P(ScanJob, ClosingWhileRecognising,
                         ::testing::Values(CloseCase{"WaitForTheText", platform::MessageAnswer::Yes, true, true},
                                           CloseCase{"CloseNow", platform::MessageAnswer::No, true, false},
                                           CloseCase{"StayOpen", platform::MessageAnswer::Cancel, true, true, false},
                                           CloseCase{"SystemEndsTheProgram", platform::MessageAnswer::Yes, false,
                                                     false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Closing while a feeder batch runs asks first. Yes ends the batch after the
// sheet in the scanner and closes once every page read is in the document;
// No lets the batch go on to its last sheet.
struct CloseDuringScanCase {
  const char* name;
  platform::MessageAnswer answer;
  bool closes;
};
void PrintTo(const CloseDuringScanCase& c, std::ostream* os) { *os << c.name; }

class ClosingDuringAScan : public ScanJob, public ::testing::WithParamInterface<CloseDuringScanCase> {};

TEST_P(ClosingDuringAScan, AsksAndKeepsEveryPageRead) {
  const CloseDuringScanCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startSlowFeederBatchToPdf(10, std::chrono::milliseconds(80)));
  platform::MessageBoxSeam::clearShown();
  platform::MessageBoxSeam::answerAlways(c.answer);
  w->close();
  ASSERT_EQ(platform::MessageBoxSeam::shown().size(), 1);
  EXPECT_EQ(platform::MessageBoxSeam::shown()[0].text,
            QStringLiteral("A scan is still running. Stop it and close?\n\n"
                           "Yes: the sheet in the scanner is finished and kept with the pages before it, then the "
                           "program closes.\n"
                           "No: the scan goes on."));
  EXPECT_TRUE(w->isVisible());
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }, std::chrono::seconds(2)) == c.closes);
  // Every sheet the scanner read is in the document, none half-written.
  int read = 0;
  for (const QString& entry : script->log())
    if (entry.startsWith(QLatin1String("SaveImage(")) && entry.endsWith(QLatin1String(".bmp)"))) ++read;
  EXPECT_EQ(read < 10, c.closes) << read;
  const QString path = destination + "/Brevalto_" + output::timeStamp(platform::localNow()) + ".pdf";
  EXPECT_TRUE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path})
                  .contains(QStringLiteral("No syntax or stream encoding errors found")));
  EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {path}).contains(QStringLiteral("Pages:           %1\n").arg(read)));
}

INSTANTIATE_TEST_SUITE_P(ScanJob, ClosingDuringAScan,
                         ::testing::Values(CloseDuringScanCase{"StopAndClose", platform::MessageAnswer::Yes, true},
                                           CloseDuringScanCase{"GoOn", platform::MessageAnswer::No, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The user chose to close once the text is in, then scanned again after
// all: the text coming in never closes the window on the new batch.
TEST_F(ScanJob, ANewScanAfterChoosingToWaitForTheTextKeepsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(scanTextIntoSearchablePdf());
  platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::Yes);
  w->close();  // wait for the text, then close
  ASSERT_TRUE(w->isVisible());

  QList<QImage> sheets;
  for (int i = 0; i < 6; ++i) sheets << page(Qt::blue, 220 + i);
  script->setPages(0, sheets);
  script->setPageDelay(std::chrono::milliseconds(150));
  w->SearchablePdf = false;
  w->cmb_Format->setCurrentIndex(0);
  w->Scan1Click();
  ASSERT_TRUE(waitUntil([&] { return w->pagesAwaitingText() == 0; }, std::chrono::seconds(120)));
  ASSERT_TRUE(waitForJobEnd());
  QTest::qWait(200);
  EXPECT_TRUE(w->isVisible()) << "the window closed on the new batch";
  EXPECT_EQ(listed(), 7);
}

// The run's model holds the document as the batch grows it; the viewer opened
// on it meanwhile follows to its last page; the list's rename, delete and undo
// keep the model on the document's file.
TEST_F(ScanJob, TheModelAndTheViewerFollowTheDocumentAndTheListsActions) {
  ASSERT_NO_FATAL_FAILURE(startSlowFeederBatchToPdf(6, std::chrono::milliseconds(100)));
  Tfrm_Preview* viewer = windows.frm_Preview.get();
  w->pnl_Right->setViewerShow([](Tfrm_Preview& shown) { shown.show(); });
  w->pnl_Right->lv_Images->setCurrentRow(0);
  w->pnl_Right->Action_PreviewExecute();
  ASSERT_TRUE(viewer->isVisible());
  EXPECT_LT(viewer->pageCount(), 6);
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(waitUntil([&] { return viewer->pageCount() == 6; }, std::chrono::seconds(3))) << viewer->pageCount();
  QTest::keyClick(viewer, Qt::Key_End);
  EXPECT_EQ(viewer->pageIndex(), 5);
  // The strip grew with the document, its thumbnails all drawn.
  EXPECT_EQ(viewer->lv_Pages->count(), 6);
  EXPECT_TRUE(waitUntil([&] { return viewer->lv_Pages->thumbnailsDrawn() == 6; }, std::chrono::seconds(5)))
      << viewer->lv_Pages->thumbnailsDrawn();
  viewer->hide();

  output::RunModel* model = w->runModel();
  ASSERT_EQ(model->count(), 1);
  EXPECT_EQ(model->at(0).pages.size(), 6);
  EXPECT_EQ(model->at(0).pages[5].pixels, QSize(205, 320));

  QListWidgetItem* item = w->pnl_Right->lv_Images->item(0);
  QString caption = QStringLiteral("contract.pdf");
  w->pnl_Right->lv_ImagesEdited(item, caption);
  item->setText(caption);
  EXPECT_EQ(model->at(0).path, destination + "/contract.pdf");
  w->pnl_Right->lv_Images->setCurrentRow(0);
  w->pnl_Right->Action_DeleteExecute();
  EXPECT_EQ(model->count(), 0);
  w->pnl_Right->Action_UndoExecute();
  ASSERT_EQ(model->count(), 1);
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(model->at(0).path, destination + "/contract.pdf");
  EXPECT_EQ(model->at(0).pages.size(), 6);
}

// The viewer's strip arranges the document; the model's pages follow each
// change and its undo, and a split makes a document of its own after it.
TEST_F(ScanJob, TheModelFollowsThePagesTheViewerArranges) {
  ASSERT_NO_FATAL_FAILURE(startSlowFeederBatchToPdf(4, std::chrono::milliseconds(0)));
  ASSERT_TRUE(waitForJobEnd());
  Tfrm_Preview* viewer = windows.frm_Preview.get();
  w->pnl_Right->setViewerShow([](Tfrm_Preview& shown) { shown.show(); });
  w->pnl_Right->lv_Images->setCurrentRow(0);
  w->pnl_Right->Action_PreviewExecute();
  ASSERT_TRUE(viewer->isVisible());
  const output::RunModel* model = w->runModel();
  const auto widths = [&](int row) {
    QList<int> list;
    for (const output::PageRecord& page : model->at(row).pages) list << page.pixels.width();
    return list;
  };
  const auto run = [&](QAction* command) {
    command->trigger();
    ASSERT_TRUE(waitUntil([&] { return !w->pnl_Right->isArranging(); }));
  };
  ASSERT_EQ(widths(0), (QList<int>{200, 201, 202, 203}));
  viewer->showPage(3);
  run(viewer->Action_MovePagesUp);
  EXPECT_EQ(widths(0), (QList<int>{200, 201, 203, 202}));
  run(viewer->Action_Undo);
  EXPECT_EQ(widths(0), (QList<int>{200, 201, 202, 203}));

  viewer->showPage(2);
  run(viewer->Action_SplitHere);
  ASSERT_EQ(model->count(), 2);
  EXPECT_EQ(widths(0), (QList<int>{200, 201}));
  EXPECT_EQ(widths(1), (QList<int>{202, 203}));
  EXPECT_EQ(model->at(1).path, w->pnl_Right->entryPath(w->pnl_Right->lv_Images->item(1)));
  EXPECT_EQ(listed(), 2);
  run(viewer->Action_Undo);
  ASSERT_EQ(model->count(), 1);
  EXPECT_EQ(widths(0), (QList<int>{200, 201, 202, 203}));
  run(viewer->Action_Redo);
  ASSERT_EQ(model->count(), 2);
  EXPECT_EQ(widths(1), (QList<int>{202, 203}));
  EXPECT_TRUE(platform::MessageBoxSeam::shown().isEmpty());
  viewer->hide();
}

TEST_F(ScanJob, BlankFeederPagesAreWrittenButNotListed) {
  start({{.hasFeeder = true, .pages = {page(Qt::red), whitePage(), page(Qt::blue)}}});
  w->SkipBlankPages = true;
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(filesIn(destination).size(), 3);
  ASSERT_EQ(listed(), 2);
  const QString stamp = output::timeStamp(platform::localNow());
  EXPECT_EQ(w->pnl_Right->lv_Images->item(1)->text(), "Brevalto_" + stamp + "_2.bmp");
  EXPECT_EQ(script->log().count(QStringLiteral("StopDevice()")), 1);
}

// A batch of nothing but blank sheets leaves the list as it was; the status
// says why instead of a bare "Ready".
TEST_F(ScanJob, ABatchOfBlankSheetsSaysEveryPageWasLeftOut) {
  const struct {
    QList<QImage> pages;
    QString status;
  } rows[] = {{{whitePage(), whitePage(), whitePage()}, QStringLiteral("All 3 pages were blank and were left out")},
              {{whitePage()}, QStringLiteral("The page was blank and was left out")},
              {{whitePage(), page(Qt::red)}, QStringLiteral("Ready")}};
  for (const auto& row : rows) {
    start({{.hasFeeder = true, .pages = row.pages}});
    w->SkipBlankPages = true;
    w->cb_ADF->setChecked(true);
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(w->StatusText(), row.status);
    EXPECT_FALSE(w->StatusIsError());
    EXPECT_EQ(listed(), row.status == QLatin1String("Ready") ? 1 : 0);
    windows = ProgramWindows();
  }
}

// File > Preview, Scan or Copy during a feeder batch would end the batch's
// document early and start another: the menu's job commands wait with the
// buttons, and the batch ends whole.
TEST_F(ScanJob, TheFileMenuStartsNoJobWhileOneRuns) {
  start({{.hasFeeder = true, .pages = {page(Qt::red), page(Qt::green), page(Qt::blue)}}});
  script->setPageDelay(std::chrono::milliseconds(100));
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  // Print Setup waits as well: a copy job's pages are printed off the
  // window's thread, with the printer as it was at the job's start.
  EXPECT_FALSE(w->FilePrintSetup1->isEnabled());
  for (QAction* command : {w->Action2, w->Action1, w->Action3}) {
    EXPECT_FALSE(command->isEnabled()) << command->objectName().toStdString();
    command->trigger();
  }
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(listed(), 3);
  EXPECT_EQ(script->log().count(QStringLiteral("Acquire()")), 1);
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
  for (QAction* command : {w->Action2, w->Action1, w->Action3, w->FilePrintSetup1}) EXPECT_TRUE(command->isEnabled());
}

TEST_F(ScanJob, DuplexBatchLeavesOutAnEmptyBackAndKeepsTheOrderOfTheOthers) {
  // The feeder delivers front, back, front, back...; the second sheet's back is
  // empty but for a feeder shadow and faint show-through of its front.
  QImage emptyBack = whitePage();
  QPainter painter(&emptyBack);
  painter.fillRect(QRect(0, 0, 6, emptyBack.height()), QColor(80, 80, 80));
  painter.fillRect(QRect(40, 60, 150, 8), QColor(238, 238, 238));
  painter.end();
  start({{.hasFeeder = true,
          .hasDuplex = true,
          .pages = {page(Qt::red), page(Qt::green), page(Qt::blue), emptyBack, page(Qt::cyan), page(Qt::magenta)}}});
  w->SkipBlankPages = true;
  w->cb_ADF->setChecked(true);
  w->cb_Duplex->setChecked(true);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(script->log().contains(QStringLiteral("duplexEnabled=1")));
  EXPECT_EQ(filesIn(destination).size(), 6);
  const QString stamp = "Brevalto_" + output::timeStamp(platform::localNow());
  QStringList captions;
  for (int i = 0; i < listed(); ++i) captions << w->pnl_Right->lv_Images->item(i)->text();
  EXPECT_EQ(captions,
            (QStringList{stamp + ".bmp", stamp + "_1.bmp", stamp + "_2.bmp", stamp + "_4.bmp", stamp + "_5.bmp"}));
}

TEST_F(ScanJob, BlankFlatbedPageIsListed) {
  start({{.hasFeeder = true, .pages = {whitePage()}}});
  w->SkipBlankPages = true;
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(listed(), 1);
  EXPECT_FALSE(script->log().join(' ').contains(QStringLiteral("IsBlankImage")));
}

TEST_F(ScanJob, AnErrorWithTheLastPageEndsInRed) {
  start({{.hasFeeder = true, .pages = {page(Qt::red), page(Qt::green), page(Qt::blue)}}});
  script->failOnPage(2, scanerror::kFeederJammed, QStringLiteral("Document feeder jammed"));
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(w->StatusText(), QStringLiteral("Document feeder jammed"));
  EXPECT_TRUE(w->StatusIsError());
  EXPECT_EQ(filesIn(destination).size(), 2);
  EXPECT_EQ(listed(), 2);
}

// A batch that ends before its first page sends no page event at all; the
// job must still end, or the window would keep its buttons disabled.
TEST_F(ScanJob, AJamOnTheFirstSheetEndsTheJobInRed) {
  start({{.hasFeeder = true, .pages = {page(Qt::red), page(Qt::green)}}});
  script->failOnPage(0, scanerror::kFeederJammed, QStringLiteral("Document feeder jammed"));
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(w->StatusText(), QStringLiteral("Document feeder jammed"));
  EXPECT_TRUE(w->StatusIsError());
  EXPECT_TRUE(filesIn(destination).isEmpty());
  EXPECT_EQ(script->log().count(QStringLiteral("StopDevice()")), 1);

  script->clearFailures();
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(filesIn(destination).size(), 2) << "the next scan works";
}

TEST_F(ScanJob, AReportWithoutAPageAndNoErrorChangesNothing) {
  start({{}});
  w->SetStatus(QStringLiteral("Something"), false);
  emit w->VintaSoftTwain->OnPostScan(1);
  EXPECT_EQ(w->StatusText(), QStringLiteral("Something"));
  EXPECT_FALSE(w->StatusIsError());
  EXPECT_TRUE(idle());
}

TEST_F(ScanJob, DestinationCheck) {
  start({{.pages = {page(Qt::red)}}});
  // An existing folder: nothing is asked.
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(platform::MessageBoxSeam::shown().isEmpty());

  // A missing folder whose parent exists: No changes nothing.
  const QString missing = destination + "/new";
  w->edt_Destination->setText(missing);
  w->JobKind = jkPreview;
  platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::No);
  w->Scan1Click();
  ASSERT_EQ(platform::MessageBoxSeam::shown().size(), 1);
  EXPECT_EQ(platform::MessageBoxSeam::shown()[0].text,
            QStringLiteral("Selected directory doesn't exists. \nWhould you like to create it?"));
  EXPECT_EQ(platform::MessageBoxSeam::shown()[0].caption, QStringLiteral("Destination directory"));
  EXPECT_EQ(platform::MessageBoxSeam::shown()[0].icon, platform::MessageIcon::Question);
  EXPECT_FALSE(QFileInfo::exists(missing));
  EXPECT_EQ(w->JobKind, jkPreview);

  // Yes creates it and scans.
  platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::Yes);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(QFileInfo(missing).isDir());
  EXPECT_EQ(filesIn(missing).size(), 1);

  // A missing parent: the warning, and no job starts.
  platform::MessageBoxSeam::clearShown();
  w->edt_Destination->setText(destination + "/no/such");
  w->JobKind = jkPreview;
  w->Scan1Click();
  ASSERT_EQ(platform::MessageBoxSeam::shown().size(), 2);
  EXPECT_EQ(platform::MessageBoxSeam::shown()[1].text, QStringLiteral("It is impossible to create directory"));
  EXPECT_EQ(platform::MessageBoxSeam::shown()[1].icon, platform::MessageIcon::Warning);
  EXPECT_EQ(w->JobKind, jkPreview);
  EXPECT_TRUE(idle());
}

TEST_F(ScanJob, DropDownButtonRepeatsTheLastChoice) {
  start({{.pages = {page(Qt::red)}}});
  w->edt_Destination->setText(destination + "/never/made");
  w->Copy1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(w->ToolButtonScan->text(), QStringLiteral("Copy"));
  EXPECT_EQ(w->scanButtonItem(), w->Copy1);
  EXPECT_EQ(w->JobKind, jkCopy);
  // The copy job asks nothing about the folder and writes nothing there.
  EXPECT_TRUE(platform::MessageBoxSeam::shown().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(destination + "/never"));

  w->JobKind = jkNone;
  w->ToolButtonScanClick();
  EXPECT_EQ(w->JobKind, jkCopy);
  ASSERT_TRUE(waitForJobEnd());

  w->edt_Destination->setText(destination);
  w->Action1->trigger();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(w->ToolButtonScan->text(), QStringLiteral("Scan"));
  EXPECT_EQ(w->JobKind, jkScan);
}

TEST_F(ScanJob, AFileNameTheFileSystemRefusesEndsTheJobInRed) {
  start({{.hasFeeder = true, .pages = {page(Qt::red), page(Qt::green), page(Qt::blue)}}});
  w->cb_ADF->setChecked(true);
  w->edt_FileName->setText(QStringLiteral("no/such/folder/page"));
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(w->StatusIsError());
  EXPECT_FALSE(w->StatusText().isEmpty());
  EXPECT_EQ(listed(), 0);
  EXPECT_EQ(script->log().count(QStringLiteral("StopDevice()")), 1);
  // The program goes on: the next scan works.
  w->edt_FileName->setText(QStringLiteral("ok"));
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(listed(), 3);
}

// The page in transfer is dropped; the pages before it are kept, and the
// status says the job was aborted.
TEST_F(ScanJob, CancelStopsThePageInTransfer) {
  QList<QImage> pages;
  for (int i = 0; i < 10; ++i) pages << page(QColor::fromHsv(i * 30, 200, 200));
  start({{.hasFeeder = true, .pages = pages}});
  script->setPageDelay(std::chrono::milliseconds(60));
  w->cb_ADF->setChecked(true);
  w->Scan1Click();
  ASSERT_TRUE(waitUntil([&] { return listed() >= 2; }));
  w->ActionCancel->trigger();
  ASSERT_TRUE(waitForJobEnd());
  const int kept = listed();
  EXPECT_GE(kept, 2);
  EXPECT_LT(kept, 10);
  EXPECT_EQ(filesIn(destination).size(), kept);
  EXPECT_TRUE(statuses.contains(QStringLiteral("Operation aborted")));
  EXPECT_EQ(w->StatusText(), QStringLiteral("Operation aborted"));
  EXPECT_FALSE(w->StatusIsError());
  EXPECT_FALSE(w->AbortPending);
}

// A scanner that finishes the page in transfer although asked to stop (as
// sane-airscan does once the page is on its way): the rest of the page's
// progress comes after the cancel, and the job's end still says it was
// aborted, not "Scanning..." with a full bar.
class FinishingDriver : public ScriptedDriver {
 public:
  void cancel() override {}
};

TEST_F(ScanJob, ACancelledJobSaysSoAtItsEndAlsoWhenThePageFinishedAfterTheCancel) {
  start({{.pages = {page(Qt::darkGreen)}}}, 0, std::make_unique<FinishingDriver>());
  script->setPageDelay(std::chrono::milliseconds(400));
  w->Scan1Click();
  ASSERT_TRUE(waitUntil([&] { return w->StatusText() == QLatin1String("Scanning..."); }));
  w->ActionCancel->trigger();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(statuses.contains(QStringLiteral("Operation aborted")));
  EXPECT_EQ(w->StatusText(), QStringLiteral("Operation aborted"));
  EXPECT_FALSE(w->StatusIsError());
  EXPECT_EQ(listed(), 1);  // the page that came whole is kept
}

// The scanner is busy with another job: the status says the job waits for
// it, and the page comes once the scanner is free.
class BusyDriver : public ScriptedDriver {
 public:
  PageOutcome startPage(int pagesDone) override {
    if (busyStarts-- > 0)
      return {PageOutcome::Failed, ScanStatus::error(scanerror::kDeviceBusy, QStringLiteral("busy"))};
    return ScriptedDriver::startPage(pagesDone);
  }
  std::atomic<int> busyStarts{3};
};

TEST_F(ScanJob, TheStatusSaysTheJobWaitsForABusyScanner) {
  TVintaSoftTwain::setBusyWait(std::chrono::milliseconds(300), std::chrono::seconds(20));
  const auto restore =
      qScopeGuard([] { TVintaSoftTwain::setBusyWait(std::chrono::seconds(2), std::chrono::seconds(60)); });
  start({{.pages = {page(Qt::darkGreen)}}}, 0, std::make_unique<BusyDriver>());
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(statuses.contains(QStringLiteral("The scanner is busy with another job; waiting ...")))
      << statuses.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
  EXPECT_EQ(listed(), 1);
}

// Page tools. A page with lines of print, 5 x 6.5 inches at 150 dpi, turned
// clockwise by `degrees`; and a preview of a grey lid with a dark photo.
QImage linedPage(double degrees) {
  QImage canvas(750, 975, QImage::Format_RGB32);
  canvas.fill(QColor(250, 250, 248));
  {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(canvas.width() / 2.0, canvas.height() / 2.0);
    p.rotate(degrees);
    p.translate(-canvas.width() / 2.0, -canvas.height() / 2.0);
    for (int y = 120; y < canvas.height() - 120; y += 22) p.fillRect(QRectF(75, y, 300 + (y * 7) % 280, 9), Qt::black);
  }
  QImage page = canvas.convertToFormat(QImage::Format_RGB888);
  page.setDotsPerMeterX(5906);
  page.setDotsPerMeterY(5906);
  return page;
}

double meanGreyDifference(const QImage& a, const QImage& b) {
  const QImage ga = a.convertToFormat(QImage::Format_Grayscale8), gb = b.convertToFormat(QImage::Format_Grayscale8);
  double sum = 0;
  for (int y = a.height() / 10; y < a.height() * 9 / 10; ++y)
    for (int x = a.width() / 10; x < a.width() * 9 / 10; ++x)
      sum += std::abs(ga.constScanLine(y)[x] - gb.constScanLine(y)[x]);
  return sum / (a.width() * 0.8 * a.height() * 0.8);
}

// 4.25 x 5.5 inches of bed at 100 dpi; the photo covers (100, 150) to
// (300, 400) pixels.
QImage bedWithPhoto() {
  QImage bed(425, 550, QImage::Format_RGB888);
  bed.fill(QColor(170, 170, 165));
  QPainter p(&bed);
  p.fillRect(QRect(100, 150, 200, 250), QColor(60, 90, 140));
  p.fillRect(QRect(150, 200, 60, 60), QColor(200, 160, 40));
  return bed;
}

// Only pages from the feeder are straightened, and only when asked; the
// kept file and the temporary copy are both straight then, and both the
// page as delivered otherwise.
TEST_F(ScanJob, FeederPagesAreStraightenedBeforeTheirFilesOnlyWhenAsked) {
  const QImage turned = linedPage(2.5);
  const QImage straight = linedPage(0);
  const struct { bool feeder, straighten; } rows[] = {{true, true}, {true, false}, {false, true}};
  start({{.hasFeeder = true}});
  testing_support::CopyWatch copies;
  for (const auto& row : rows) {
    script->setPages(0, {turned});
    const QString folder = makeTempDir(QStringLiteral("straighten"));
    w->edt_Destination->setText(folder);
    w->cb_ADF->setChecked(row.feeder);
    w->StraightenPages = row.straighten;
    script->clearLog();
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
    const bool expected = row.feeder && row.straighten;
    const QString what = QStringLiteral("feeder %1, straighten %2").arg(row.feeder).arg(row.straighten);
    EXPECT_EQ(script->log().contains(QStringLiteral("DeskewImage(0)")), expected) << qPrintable(what);
    ASSERT_EQ(filesIn(folder).size(), 1) << qPrintable(what);
    const QImage kept(folder + '/' + filesIn(folder).first());
    const QImage copy =
        copies.picture(w->pnl_Right->lv_Images->item(listed() - 1)->data(ImagePane::TempCopyRole).toString());
    for (const QImage& file : {kept, copy}) {
      ASSERT_EQ(file.size(), turned.size()) << qPrintable(what);
      if (expected)
        EXPECT_LT(meanGreyDifference(file, straight), meanGreyDifference(turned, straight) / 3) << qPrintable(what);
      else
        EXPECT_EQ(file.convertToFormat(QImage::Format_RGB888), turned) << qPrintable(what);
    }
  }
}

// With "Turn pages upright by their text" on, a sheet fed upside down is
// kept upright; off, as it came.
TEST_F(ScanJob, FeederPagesAreTurnedUprightOnlyWhenAsked) {
  const QImage upsideDown = turnedPicture(testing_support::printedPage(), PageTurn::Half);
  start({{.hasFeeder = true}});
  // Scanned at the page's own resolution, so that its print is as large as on paper.
  const int resolution = w->cmb_Resolution->findText(QString::number(testing_support::kPrintedPageDotsPerInch));
  ASSERT_GE(resolution, 0);
  w->cmb_Resolution->setCurrentIndex(resolution);
  for (const bool upright : {true, false}) {
    script->setPages(0, {upsideDown});
    const QString folder = makeTempDir(QStringLiteral("upright"));
    w->edt_Destination->setText(folder);
    w->cb_ADF->setChecked(true);
    w->TurnPagesUpright = upright;
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_EQ(filesIn(folder).size(), 1);
    const QImage kept(folder + '/' + filesIn(folder).first());
    EXPECT_EQ(ocr::pageOrientation(kept, testing_support::kPrintedPageDotsPerInch).degrees, upright ? 0 : 180)
        << "turn upright " << upright;
  }
}

// After a preview the frame stays around the whole image unless the user
// asked for the document to be found; then it takes the photo's place as a
// drag would: the readout shows its size and the size list "Custom".
TEST_F(ScanJob, PreviewPutsTheFrameOnTheDocumentOnlyWhenAsked) {
  start({{.pages = {bedWithPhoto()}}});
  EXPECT_FALSE(w->ActionFindDocument->isEnabled());
  w->cmb_Size->setCurrentIndex(1);
  w->ToolButtonPreviewClick();
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_EQ(w->gb_Preview->frameLocation(), w->gb_Preview->imageArea());
  EXPECT_EQ(w->cmb_Size->currentIndex(), 1);
  EXPECT_TRUE(w->ActionFindDocument->isEnabled());

  w->ActionFindAfterPreview->setChecked(true);
  w->ToolButtonPreviewClick();
  ASSERT_TRUE(waitForJobEnd());
  const float k = w->gb_Preview->imageArea().right / 425.0f;
  const FloatRect frame = w->gb_Preview->frameLocation();
  EXPECT_NEAR(frame.left / k, 100, 5);
  EXPECT_NEAR(frame.top / k, 150, 5);
  EXPECT_NEAR(frame.right / k, 300, 5);
  EXPECT_NEAR(frame.bottom / k, 400, 5);
  EXPECT_EQ(w->gb_Preview->areaLocation(), frame);
  EXPECT_EQ(w->cmb_Size->currentIndex(), 0);
  EXPECT_EQ(w->sb_Main->panelText(2), QStringLiteral("2 x 2 in"));
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
}

TEST_F(ScanJob, FindTheDocumentWorksOnTheLastPreviewAndSaysWhenThereIsNone) {
  QImage emptyBed(425, 550, QImage::Format_RGB888);
  emptyBed.fill(QColor(170, 170, 165));
  start({{.pages = {bedWithPhoto()}}});
  w->ToolButtonPreviewClick();
  ASSERT_TRUE(waitForJobEnd());
  w->ActionFindDocument->trigger();
  const FloatRect found = w->gb_Preview->frameLocation();
  const float k = w->gb_Preview->imageArea().right / 425.0f;
  EXPECT_NEAR(found.left / k, 100, 5);
  EXPECT_NEAR(found.bottom / k, 400, 5);
  EXPECT_EQ(w->cmb_Size->currentIndex(), 0);

  script->setPages(0, {emptyBed});
  w->ToolButtonPreviewClick();
  ASSERT_TRUE(waitForJobEnd());
  w->ActionFindDocument->trigger();
  EXPECT_EQ(w->gb_Preview->frameLocation(), w->gb_Preview->imageArea());
  EXPECT_EQ(w->StatusText(), QStringLiteral("No document found on the preview"));
  EXPECT_FALSE(w->StatusIsError());
}

// The stored page tools come back at start; the menu item stores its state
// as it is ticked.
TEST_F(ScanJob, PageToolsComeBackFromThePreferences) {
  const QString store = platform::RegistryKey().fileName();
  QFile::remove(store);
  {
    platform::RegistryKey key;
    key.writeBool(QStringLiteral("FindDocument"), true);
    key.writeBool(QStringLiteral("Straighten"), true);
    key.writeBool(QStringLiteral("TurnUpright"), true);
    ASSERT_TRUE(key.close());
  }
  start({{.pages = {bedWithPhoto()}}});
  EXPECT_TRUE(w->FindDocumentAfterPreview);
  EXPECT_TRUE(w->ActionFindAfterPreview->isChecked());
  EXPECT_TRUE(w->StraightenPages);
  EXPECT_TRUE(w->TurnPagesUpright);
  w->ActionFindAfterPreview->trigger();
  EXPECT_FALSE(w->FindDocumentAfterPreview);
  EXPECT_EQ(platform::RegistryKey().readBool(QStringLiteral("FindDocument")), false);
  windows = ProgramWindows();
  QFile::remove(store);
}

// What the scanner could not do as chosen, the job's end says in place of
// "Ready": "Autofeeder" for a scanner without a feeder (the flatbed is
// scanned), a page larger than the bed (it is cut to the bed). A scanner
// that can do what was chosen ends with "Ready".
TEST_F(ScanJob, TheEndOfAJobSaysWhatTheScannerCouldNotDoAsChosen) {
  const QString noFeeder = QStringLiteral("This scanner has no document feeder: the page was scanned from its flatbed");
  const QString reduced = QStringLiteral("The scan area was reduced to the scanner's bed");
  struct Row {
    const char* what;
    bool hasFeeder;
    bool adf;
    const char* size;
    QString status;
  };
  const Row rows[] = {
      {"feeder ticked, none there", false, true, "A6 ", noFeeder},
      {"feeder ticked and there", true, true, "A6 ", QStringLiteral("Ready")},
      {"feeder not ticked", false, false, "A6 ", QStringLiteral("Ready")},
      {"Legal on an A4 bed", false, false, "US Legal ", reduced},
      {"A4 on an A4 bed", false, false, "A4 Letter, A4 ", QStringLiteral("Ready")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    start({{.hasFeeder = row.hasFeeder, .pages = {page(Qt::red)}, .bedWidthMm = 210, .bedHeightMm = 297}});
    w->cb_ADF->setChecked(row.adf);
    const int size = w->cmb_Size->findText(QString::fromUtf8(row.size));
    ASSERT_GE(size, 0);
    w->cmb_Size->setCurrentIndex(size);
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(w->StatusText(), row.status);
    EXPECT_EQ(w->StatusIsError(), row.status != QStringLiteral("Ready"));
    EXPECT_EQ(filesIn(destination).size(), 1);
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
  }
}

}  // namespace
