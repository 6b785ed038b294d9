// Scanning into a PDF document of the list (File > Scan into document) and
// the back sides of a feeder batch (File > Scan back sides), through the main
// window with the scripted driver. Pages are told apart by their widths in
// pixels, as pdfimages lists them; the fronts' pictures must come through
// byte for byte.

#include "app/Application.h"
#include "documents/PdfDocument.h"
#include "imagelist/ImagePane.h"
#include "main/Unitmain.h"
#include "output/RunModel.h"
#include "output/ScanJob.h"
#include "platform/MessageBox.h"
#include "scripted/ScriptedDriver.h"
#include "status/StatusBar.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QToolButton>
#include <QUndoStack>

using testing_support::makeTempDir;
using testing_support::waitUntil;

namespace {

// A page `width` pixels wide with lines of print on it (no blank page).
QImage sheet(int width, QColor colour = Qt::darkCyan) {
  QImage image(width, 300, QImage::Format_RGB888);
  image.fill(Qt::white);
  for (int y = 20; y < image.height() - 20; y += 10)
    for (int x = 20; x < width - 20; ++x) image.setPixelColor(x, y, colour);
  return image;
}

QImage whiteSheet(int width) {
  QImage image(width, 300, QImage::Format_RGB888);
  image.fill(Qt::white);
  return image;
}

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  if (exitCode) *exitCode = process.exitCode();
  return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

bool qpdfFindsNoFault(const QString& path) {
  int code = -1;
  const QString said = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &code);
  return code == 0 && said.contains(QStringLiteral("No syntax or stream encoding errors found"));
}

// The width of each page's picture, in page order.
QList<int> pageWidths(const QString& path) {
  QList<int> widths;
  const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split(QLatin1Char('\n'));
  for (const QString& line : lines.mid(2)) {
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    if (fields.size() > 4) widths << fields[3].toInt();
  }
  return widths;
}

// The bytes of each page's picture as the document holds it, in page order.
QList<QByteArray> pictureBytes(const QString& path) {
  const QString folder = makeTempDir(QStringLiteral("pictures"));
  run(QStringLiteral("pdfimages"), {QStringLiteral("-all"), path, folder + QStringLiteral("/p")});
  QList<QByteArray> pictures;
  for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::ReadOnly)) pictures << file.readAll();
  }
  return pictures;
}

class DocumentScan : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::Ok);
    platform::MessageBoxSeam::clearShown();
    destination = makeTempDir(QStringLiteral("dest"));
  }
  void TearDown() override {
    windows = ProgramWindows();
    platform::MessageBoxSeam::uninstall();
  }

  void start(const QList<QImage>& pages) {
    auto driver = std::make_unique<ScriptedDriver>();
    script = driver.get();
    script->addSource({.hasFeeder = true, .pages = pages});
    windows = createProgramWindows(std::move(driver));
    w = windows.frm_Main.get();
    QObject::connect(w->sb_Main, &StatusBar::statusChanged, w->sb_Main,
                     [this](const QString& text, bool isError) { statuses << (isError ? "!" : "") + text; });
    w->show();
    ASSERT_TRUE(waitUntil([&] { return w->StatusText() == QStringLiteral("Ready"); }));
    w->edt_Destination->setText(destination);
    w->cmb_Format->setCurrentIndex(3);
    w->cb_ADF->setChecked(true);
  }

  // Scans `pages` from the feeder into a new PDF document; returns its path.
  QString scanFronts(const QList<QImage>& pages) {
    script->setPages(0, pages);
    w->Scan1Click();
    if (!waitForJobEnd()) return {};
    const output::RunModel* model = w->runModel();
    return model->count() > 0 ? model->at(model->count() - 1).path : QString();
  }

  void select(int row) { w->pnl_Right->lv_Images->setCurrentRow(row); }
  bool idle() const { return w->ToolButtonPreview->isEnabled() && w->ToolButtonScan->isEnabled(); }
  bool waitForJobEnd() {
    return waitUntil([&] { return idle(); });
  }
  int listed() const { return w->pnl_Right->lv_Images->count(); }
  int acquisitions() const { return static_cast<int>(script->log().count(QStringLiteral("Acquire()"))); }
  QStringList shownTexts() const {
    QStringList texts;
    for (const platform::MessageRequest& request : platform::MessageBoxSeam::shown()) texts << request.text;
    return texts;
  }
  // Whether a command is offered where the user finds it: the File menu as
  // it opens.
  bool offered(QAction* command) {
    emit w->menuFile->aboutToShow();
    return command->isEnabled();
  }
  QStringList pdfsIn(const QString& folder) const {
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
  }

  QString destination;
  ProgramWindows windows;
  Tfrm_Main* w = nullptr;
  ScriptedDriver* script = nullptr;
  QStringList statuses;
};

TEST_F(DocumentScan, ScanIntoDocumentAddsThePagesAtItsEndAsOneUndoableStep) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  const QString path = scanFronts({sheet(201), sheet(202)});
  ASSERT_FALSE(path.isEmpty());
  const QList<QByteArray> before = pictureBytes(path);
  ASSERT_EQ(before.size(), 2);
  // A later scan into images of their own: the command follows the choice in
  // the list, and only a PDF document takes pages.
  w->cmb_Format->setCurrentIndex(0);
  script->setPages(0, {sheet(150)});
  w->cb_ADF->setChecked(false);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  ASSERT_EQ(listed(), 2);
  w->pnl_Right->lv_Images->clearSelection();
  EXPECT_FALSE(offered(w->ActionScanIntoDocument));
  select(1);
  EXPECT_FALSE(offered(w->ActionScanIntoDocument));
  select(0);
  EXPECT_TRUE(offered(w->ActionScanIntoDocument));

  // Whatever format is chosen, the pages go into the document.
  w->cb_ADF->setChecked(true);
  script->setPages(0, {sheet(301), sheet(302), sheet(303)});
  w->ActionScanIntoDocument->trigger();
  EXPECT_FALSE(offered(w->ActionScanIntoDocument)) << "offered while its job runs";
  ASSERT_TRUE(waitForJobEnd());
  EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('|').toStdString();
  EXPECT_EQ(pageWidths(path), (QList<int>{201, 202, 301, 302, 303}));
  EXPECT_TRUE(qpdfFindsNoFault(path));
  EXPECT_EQ(pictureBytes(path).mid(0, 2), before);
  // No entry and no file of the job's own: its pages are in the document.
  EXPECT_EQ(listed(), 2);
  EXPECT_EQ(pdfsIn(destination), QStringList{QFileInfo(path).fileName()});
  EXPECT_EQ(w->runModel()->documentAt(path)->pages.size(), 5);
  EXPECT_EQ(w->StatusText(), QStringLiteral("3 pages added to \"%1\"").arg(QFileInfo(path).fileName()));

  QUndoStack* history = w->pnl_Right->history();
  ASSERT_EQ(history->undoText(), QStringLiteral("scan into document"));
  w->pnl_Right->Action_UndoExecute();
  EXPECT_EQ(pageWidths(path), (QList<int>{201, 202}));
  EXPECT_EQ(pictureBytes(path), before);
  EXPECT_EQ(w->runModel()->documentAt(path)->pages.size(), 2);
  w->pnl_Right->Action_RedoExecute();
  EXPECT_EQ(pageWidths(path), (QList<int>{201, 202, 301, 302, 303}));
  EXPECT_EQ(w->runModel()->documentAt(path)->pages.size(), 5);
  EXPECT_TRUE(qpdfFindsNoFault(path));
}

// A cancelled scan into a document keeps the pages it received: they are
// added as well.
TEST_F(DocumentScan, ACancelledScanIntoDocumentAddsThePagesReceived) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  const QString path = scanFronts({sheet(201)});
  QList<QImage> more;
  for (int i = 0; i < 10; ++i) more << sheet(301 + i);
  script->setPages(0, more);
  script->setPageDelay(std::chrono::milliseconds(80));
  select(0);
  w->ActionScanIntoDocument->trigger();
  // The scanner reads a sheet ahead: the third started, two were read.
  ASSERT_TRUE(waitUntil([&] { return script->pagesStarted() >= 4; })) << script->log().join(' ').toStdString();
  w->ActionCancel->trigger();
  ASSERT_TRUE(waitForJobEnd());
  const QList<int> widths = pageWidths(path);
  ASSERT_GE(widths.size(), 3);
  EXPECT_LT(widths.size(), 11);
  for (int i = 0; i < widths.size(); ++i) EXPECT_EQ(widths[i], i == 0 ? 201 : 300 + i);
  EXPECT_TRUE(qpdfFindsNoFault(path));
  EXPECT_EQ(listed(), 1);
}

// A document that can't take pages now is refused with its reason, and
// nothing is scanned.
TEST_F(DocumentScan, ScanIntoDocumentIsRefusedWithItsReason) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  const QString gone = scanFronts({sheet(201)});
  const QString written = scanFronts({sheet(202)});
  ASSERT_TRUE(QFile::remove(gone));
  // A document whose pages or text are still being written keeps its
  // writer open.
  QFile::remove(written);
  documents::PdfDocumentWriter writer;
  QString error;
  ASSERT_TRUE(writer.create(written, QStringLiteral("held"), documents::pdfPageImage(sheet(203), 300, &error), &error));
  const struct {
    int row;
    QString message;
  } rows[] = {
      {0, QStringLiteral("The document \"%1\" is no longer there.").arg(QFileInfo(gone).fileName())},
      {1, QStringLiteral("The document \"%1\" is still being scanned or given its text; scan into it when that has "
                         "ended.")
              .arg(QFileInfo(written).fileName())},
  };
  for (const auto& row : rows) {
    platform::MessageBoxSeam::clearShown();
    select(row.row);
    w->ActionScanIntoDocument->trigger();
    EXPECT_EQ(shownTexts(), QStringList{row.message});
    EXPECT_TRUE(idle());
  }
  // The back sides of that batch wait as well.
  platform::MessageBoxSeam::clearShown();
  w->ActionScanBackSidesExecute();
  ASSERT_EQ(platform::MessageBoxSeam::shown().size(), 1);
  EXPECT_EQ(platform::MessageBoxSeam::shown()[0].text, rows[1].message);
  EXPECT_EQ(platform::MessageBoxSeam::shown()[0].caption, QStringLiteral("Scan back sides"));
  EXPECT_EQ(acquisitions(), 2);
  EXPECT_EQ(pageWidths(written), QList<int>{203});
}

// The back sides of a three-sheet batch: the stack turned over gives them
// last sheet first; each goes after its front, in one step Undo takes back.
struct BackSidesCase {
  const char* name;
  QList<int> backs;  // widths the turned stack gives, the last sheet's back first; 0 a blank back
  bool skipBlank;
  QList<int> expected;  // the document's pages afterwards
};
void PrintTo(const BackSidesCase& c, std::ostream* os) { *os << c.name; }

class BackSides : public DocumentScan, public ::testing::WithParamInterface<BackSidesCase> {};

TEST_P(BackSides, EachBackGoesAfterItsFront) {
  const BackSidesCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start({}));
  w->SkipBlankPages = c.skipBlank;
  const QString path = scanFronts({sheet(201), sheet(202), sheet(203)});
  ASSERT_FALSE(path.isEmpty());
  const QList<QByteArray> fronts = pictureBytes(path);
  EXPECT_TRUE(offered(w->ActionScanBackSides));

  QList<QImage> backs;
  for (int width : c.backs) backs << (width == 0 ? whiteSheet(250) : sheet(width, Qt::darkRed));
  script->setPages(0, backs);
  w->ActionScanBackSides->trigger();
  ASSERT_EQ(platform::MessageBoxSeam::shown().size(), 1);
  const platform::MessageRequest& asked = platform::MessageBoxSeam::shown()[0];
  EXPECT_EQ(asked.buttons, platform::MessageButtons::OkCancel);
  EXPECT_EQ(asked.caption, QStringLiteral("Scan back sides"));
  ASSERT_TRUE(waitForJobEnd());

  EXPECT_EQ(platform::MessageBoxSeam::shown().size(), 1) << shownTexts().join('|').toStdString();
  EXPECT_EQ(pageWidths(path), c.expected);
  EXPECT_TRUE(qpdfFindsNoFault(path));
  // Each front's picture is as the first scan wrote it.
  const QList<QByteArray> after = pictureBytes(path);
  QList<QByteArray> frontsAfter;
  for (int i = 0; i < c.expected.size(); ++i)
    if (c.expected[i] < 210) frontsAfter << after.value(i);
  EXPECT_EQ(frontsAfter, fronts);
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(pdfsIn(destination).size(), 1);
  EXPECT_EQ(w->runModel()->documentAt(path)->pages.size(), c.expected.size());
  EXPECT_FALSE(offered(w->ActionScanBackSides)) << "offered again for a document that has its backs";

  w->pnl_Right->Action_UndoExecute();
  EXPECT_EQ(pageWidths(path), (QList<int>{201, 202, 203}));
  EXPECT_EQ(pictureBytes(path), fronts);
  EXPECT_TRUE(offered(w->ActionScanBackSides)) << "not offered after the backs were taken back";
  w->pnl_Right->Action_RedoExecute();
  EXPECT_EQ(pageWidths(path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DocumentScan, BackSides,
    ::testing::Values(BackSidesCase{"ThreeSheets", {303, 302, 301}, false, {201, 301, 202, 302, 203, 303}},
                      BackSidesCase{"ABlankBackIsLeftOut", {303, 0, 301}, true, {201, 301, 202, 203, 303}},
                      BackSidesCase{
                          "ABlankBackIsKeptWhenBlankPagesAre", {303, 0, 301}, false, {201, 301, 202, 250, 203, 303}}),
    [](const auto& row) { return std::string(row.param.name); });

// When the back sides can't go in (the stack gave another number of sheets,
// the question or the scan was cancelled) the document stays as it was, and
// every back side scanned is kept as a document of its own.
struct BacksLeftOutCase {
  const char* name;
  QList<int> backs;
  platform::MessageAnswer answer;
  bool cancelScan;
  QString message;  // told after the scan; empty: nothing
};
void PrintTo(const BacksLeftOutCase& c, std::ostream* os) { *os << c.name; }

class BacksLeftOut : public DocumentScan, public ::testing::WithParamInterface<BacksLeftOutCase> {};

TEST_P(BacksLeftOut, TheDocumentStaysAsItWasAndNoBackIsLost) {
  const BacksLeftOutCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start({}));
  const QString path = scanFronts({sheet(201), sheet(202), sheet(203)});
  const QList<QByteArray> fronts = pictureBytes(path);
  const QString name = QFileInfo(path).fileName();
  QList<QImage> backs;
  for (int width : c.backs) backs << sheet(width, Qt::darkRed);
  script->setPages(0, backs);
  if (c.cancelScan) script->setPageDelay(std::chrono::milliseconds(150));
  platform::MessageBoxSeam::answerAlways(c.answer);
  platform::MessageBoxSeam::clearShown();
  const int undoSteps = w->pnl_Right->history()->count();

  w->ActionScanBackSides->trigger();
  if (c.cancelScan) {
    ASSERT_TRUE(waitUntil([&] { return script->pagesStarted() >= 5; }));
    w->ActionCancel->trigger();
  }
  ASSERT_TRUE(waitForJobEnd());

  EXPECT_EQ(pageWidths(path), (QList<int>{201, 202, 203}));
  EXPECT_EQ(pictureBytes(path), fronts);
  EXPECT_EQ(w->pnl_Right->history()->count(), undoSteps);
  const QStringList told = shownTexts().mid(1);
  const bool scanned = c.answer == platform::MessageAnswer::Ok;
  EXPECT_EQ(acquisitions(), scanned ? 2 : 1);
  if (!scanned) {
    EXPECT_EQ(listed(), 1);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(offered(w->ActionScanBackSides));
    return;
  }
  // The backs scanned are a document of their own, listed.
  ASSERT_EQ(listed(), 2);
  const QString backsPath = w->runModel()->at(1).path;
  const QList<int> backWidths = pageWidths(backsPath);
  EXPECT_TRUE(qpdfFindsNoFault(backsPath));
  EXPECT_FALSE(backWidths.isEmpty());
  EXPECT_EQ(backWidths, c.backs.mid(0, backWidths.size()));
  if (c.message.isEmpty()) {
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
  } else {
    EXPECT_EQ(told, QStringList{c.message.arg(name, QFileInfo(backsPath).fileName())});
  }
  // The fronts still wait for their backs.
  EXPECT_TRUE(offered(w->ActionScanBackSides));
}

INSTANTIATE_TEST_SUITE_P(
    DocumentScan, BacksLeftOut,
    ::testing::Values(BacksLeftOutCase{"TwoBacksForThreeFronts",
                                       {303, 302},
                                       platform::MessageAnswer::Ok,
                                       false,
                                       QStringLiteral("The back sides were not put into \"%1\": the feeder gave 2 "
                                                      "sheets for the back sides, but the front sides are 3 sheets.\n\n"
                                                      "They are kept as a document of their own, \"%2\".")},
                      BacksLeftOutCase{"FourBacksForThreeFronts",
                                       {304, 303, 302, 301},
                                       platform::MessageAnswer::Ok,
                                       false,
                                       QStringLiteral("The back sides were not put into \"%1\": the feeder gave 4 "
                                                      "sheets for the back sides, but the front sides are 3 sheets.\n\n"
                                                      "They are kept as a document of their own, \"%2\".")},
                      BacksLeftOutCase{
                          "QuestionCancelled", {303, 302, 301}, platform::MessageAnswer::Cancel, false, {}},
                      BacksLeftOutCase{"ScanCancelled",
                                       {310, 309, 308, 307, 306, 305, 304, 303, 302, 301},
                                       platform::MessageAnswer::Ok,
                                       true,
                                       {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Scan back sides is offered for the last feeder batch into a PDF document
// of the run, taken one side at a time, while that document is as the batch
// left it.
TEST_F(DocumentScan, BackSidesAreOfferedOnlyForTheLastOneSidedFeederDocumentUnchanged) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  EXPECT_FALSE(offered(w->ActionScanBackSides));
  w->cb_ADF->setChecked(false);
  scanFronts({sheet(201)});
  EXPECT_FALSE(offered(w->ActionScanBackSides)) << "offered after a flatbed page";
  w->cb_ADF->setChecked(true);
  w->cmb_Format->setCurrentIndex(1);
  scanFronts({sheet(201), sheet(202)});
  EXPECT_FALSE(offered(w->ActionScanBackSides)) << "offered after JPEG files";
  w->cmb_Format->setCurrentIndex(3);
  const QString first = scanFronts({sheet(201), sheet(202)});
  EXPECT_TRUE(offered(w->ActionScanBackSides));

  // Turning a page makes a new version of the document: its pages are no
  // longer the fronts as scanned.
  select(listed() - 1);
  w->pnl_Right->Action_RotateExecute(PageTurn::Right);
  EXPECT_FALSE(offered(w->ActionScanBackSides))
      << "offered for a changed document" << shownTexts().join('|').toStdString();
  platform::MessageBoxSeam::clearShown();
  w->ActionScanBackSidesExecute();
  EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("The document \"%1\" has changed since its front sides were "
                                                     "scanned: the back sides can no longer be put in their places.")
                                          .arg(QFileInfo(first).fileName())});

  // A batch taking both sides at once has its backs already.
  w->cb_Duplex->setChecked(true);
  scanFronts({sheet(201), sheet(301)});
  EXPECT_FALSE(offered(w->ActionScanBackSides)) << "offered after a two-sided batch";
  EXPECT_EQ(acquisitions(), 4);
}

// The plain parts: which page of which document comes where.
TEST(TwoSidedPages, EachSheetsFrontThenItsBack) {
  const auto pages = [](const QList<documents::PageSource>& sources) {
    QStringList text;
    for (const documents::PageSource& page : sources) text << page.path + QString::number(page.page);
    return text.join(QLatin1Char(' '));
  };
  const struct {
    int frontSheets;
    QList<int> frontsKept, backsKept;
    int backSheets;
    QString expected;  // F<page> of the fronts' document, B<page> of the backs'
  } rows[] = {
      {3, {0, 1, 2}, {0, 1, 2}, 3, QStringLiteral("F0 B2 F1 B1 F2 B0")},
      // The middle sheet's back was blank: the turned stack gave it second.
      {3, {0, 1, 2}, {0, 2}, 3, QStringLiteral("F0 B1 F1 F2 B0")},
      // The first sheet's front was blank.
      {3, {1, 2}, {0, 1, 2}, 3, QStringLiteral("B2 F0 B1 F1 B0")},
      {1, {0}, {0}, 1, QStringLiteral("F0 B0")},
      {3, {0, 1, 2}, {0, 1}, 2, QString()},
      {2, {0, 1}, {0, 1, 2}, 3, QString()},
  };
  for (const auto& row : rows) {
    QString why;
    const QList<documents::PageSource> result =
        output::twoSidedPages({QStringLiteral("F"), row.frontSheets, row.frontsKept},
                              {QStringLiteral("B"), row.backSheets, row.backsKept}, &why);
    EXPECT_EQ(pages(result), row.expected) << row.expected.toStdString();
    EXPECT_EQ(why.isEmpty(), !row.expected.isEmpty()) << why.toStdString();
  }
  EXPECT_EQ(pages(output::appendedPages(QStringLiteral("A"), 2, QStringLiteral("N"), 2)),
            QStringLiteral("A0 A1 N0 N1"));
}

}  // namespace
