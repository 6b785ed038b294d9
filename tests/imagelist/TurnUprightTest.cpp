// "Turn upright" on the list's selected page and in the viewer: the page's
// text says which way up it is, the file is turned as the rotate commands
// turn it, and the change is taken back as one.

#include "Fixtures.h"
#include "support/PrintedPage.h"
#include "support/TestSupport.h"

#include "documents/PdfDocument.h"
#include "documents/PdfRotation.h"
#include "imagefiles/PictureLoader.h"
#include "imagefiles/TiffDecoder.h"
#include "imagelist/ImagePane.h"
#include "imagelist/Unitpreview.h"
#include "ocr/PageOrientation.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <QUndoStack>

using namespace imagelist_fixtures;
using platform::MessageBoxSeam;
using testing_support::printedPage;

namespace {

// Each test gets its own temporary folder, a message seam that answers every box with Ok and
// records it, and a pane whose destination is that folder and whose viewer is this fixture's
// viewer.
class TurnUpright : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing_support::makeTempDir("upright");
    // Clears the messages recorded by earlier tests, so each test's checks on shown() see only its
    // own boxes; TearDown removes the handler again.
    MessageBoxSeam::clearShown();
    MessageBoxSeam::install([](const platform::MessageRequest&) { return platform::MessageAnswer::Ok; });
    pane.setDestination([this] { return folder; });
    pane.setViewer(&viewer);
    // Previewing does nothing by default; the document test puts its own callback here to drive
    // the viewer.
    pane.setViewerShow([](Tfrm_Preview&) {});
  }
  void TearDown() override { MessageBoxSeam::uninstall(); }

  // The file is written before addEntry, so it exists when listed. The new entry is the last row,
  // and making it current gives the command something to act on and enables it.
  QListWidgetItem* add(const QString& caption, const std::function<void(const QString&)>& write) {
    write(folder + "/" + caption);
    QImage thumbnail(100, 75, QImage::Format_RGB32);
    thumbnail.fill(Qt::white);
    pane.addEntry(thumbnail, caption, "/tmp/copy-" + caption + ".bmp", folder + "/" + caption);
    QListWidgetItem* item = pane.lv_Images->item(pane.lv_Images->count() - 1);
    pane.lv_Images->setCurrentItem(item);
    return item;
  }
  // A document of `pages`, each at 150 dpi.
  QListWidgetItem* addDocument(const QString& caption, const QList<QImage>& pages) {
    // The first page creates the file and every later page is appended. An ASSERT failing here
    // only leaves the lambda, so add still lists the entry.
    return add(caption, [&](const QString& path) {
      documents::PdfDocumentWriter writer;
      QString error;
      for (int i = 0; i < pages.size(); ++i) {
        const auto image = documents::pdfPageImage(pages[i], testing_support::kPrintedPageDotsPerInch, &error);
        ASSERT_TRUE(i == 0 ? writer.create(path, caption, image, &error) : writer.append(image, &error))
            << error.toStdString();
      }
    });
  }
  // Runs the command and waits for its answer.
  void turnUpright(const std::function<void()>& trigger) {
    trigger();
    ASSERT_TRUE(pane.lookingForUpright());
    ASSERT_TRUE(testing_support::waitUntil([&] { return !pane.lookingForUpright(); }));
  }
  // Joins the texts of the recorded boxes so a failed expectation shows what the user was told.
  QStringList messages() const {
    QStringList texts;
    for (const auto& shown : MessageBoxSeam::shown()) texts << shown.text;
    return texts;
  }

  QString folder;
  Tfrm_Preview viewer;
  ImagePane pane;
};

// TIFF files are read with decodeTiff and every other kind with loadPicture.
QImage readPicture(const QString& path) {
  return path.endsWith(".tif") ? decodeTiff(path) : imagefiles::loadPicture(path);
}

struct KindCase {
  const char* caption;
};

class TurnUprightPicture : public TurnUpright, public ::testing::WithParamInterface<KindCase> {};

// The page is written upside down in the kind named by the caption's extension. After the command
// its text must read upright with certainty, and the single undo entry must bring back the 180
// degrees.
TEST_P(TurnUprightPicture, AnUpsideDownPageIsTurnedAndTakenBackAsOneChange) {
  const QString caption = GetParam().caption;
  const QString path = folder + "/" + caption;
  add(caption, [](const QString& file) {
    const QImage upsideDown = turnedPicture(printedPage(), PageTurn::Half);
    if (file.endsWith(".bmp")) writeBmp(file, upsideDown);
    if (file.endsWith(".jpg")) writeJpeg(file, upsideDown);
    if (file.endsWith(".tif")) writeTiff(file, upsideDown, TiffKind::Colour);
  });
  turnUpright([&] { pane.Action_TurnUpright->trigger(); });

  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messages().join("; ").toStdString();
  const ocr::PageOrientation after = ocr::pageOrientation(readPicture(path), 150);
  EXPECT_TRUE(after.sure);
  EXPECT_EQ(after.degrees, 0);
  // Exactly one entry: the turn is recorded as one change, not as separate steps.
  ASSERT_EQ(pane.history()->count(), 1);
  EXPECT_EQ(pane.history()->undoText(), "turn upright");

  pane.Action_UndoExecute();
  EXPECT_EQ(ocr::pageOrientation(readPicture(path), 150).degrees, 180);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TurnUprightPicture,
                         testing::Values(KindCase{"a.bmp"}, KindCase{"a.jpg"}, KindCase{"a.tif"}),
                         [](const testing::TestParamInfo<KindCase>& row) {
                           // Names each case by its extension, so "a.tif" becomes "tif".
                           return QString(row.param.caption).section('.', 1).toStdString();
                         });

// From the list every page of a document turns by its own text, by the key
// too; from the viewer the page it shows alone.
TEST_F(TurnUpright, ADocumentsPagesTurnEachByItsTextFromTheListOrTheShownOneFromTheViewer) {
  const QImage text = printedPage();
  const QString path = folder + "/batch.pdf";
  // The pages lie upright, turned left and turned half, so the expected rotations are 0, 90 and
  // 180.
  addDocument("batch.pdf", {text, turnedPicture(text, PageTurn::Left), turnedPicture(text, PageTurn::Half)});
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
  pane.lv_Images->setFocus();
  // Ctrl+E is clicked on the focused list, so the shortcut is tested and not only the action.
  turnUpright([&] { QTest::keyClick(pane.lv_Images, Qt::Key_E, Qt::ControlModifier); });
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messages().join("; ").toStdString();
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{0, 90, 180}));
  EXPECT_EQ(pane.history()->count(), 1);
  // One undo sets every page back to 0, which shows the three page turns were recorded as one
  // change.
  pane.Action_UndoExecute();
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{0, 0, 0}));

  QList<int> rotationsShown;
  // This runs inside Action_PreviewExecute while the viewer is shown. The rotations are read
  // before hiding, because the callback is the only place the viewer's result is seen.
  pane.setViewerShow([&](Tfrm_Preview& shown) {
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    // Page index 2 is the half-turned third page, so only its rotation should become 180.
    shown.showPage(2);
    turnUpright([&] { QTest::keyClick(&shown, Qt::Key_E, Qt::ControlModifier); });
    rotationsShown = documents::pdfPageRotations(path);
    shown.hide();
  });
  pane.Action_PreviewExecute();
  EXPECT_EQ(rotationsShown, (QList<int>{0, 0, 180}));
  // The viewer also offers the command among its actions.
  EXPECT_TRUE(viewer.actions().contains(viewer.Action_TurnUpright));
}

TEST_F(TurnUpright, APageWhoseTextDoesntTellIsLeftAsItIsAndTheUserIsTold) {
  QImage blank(600, 400, QImage::Format_RGB888);
  blank.fill(Qt::white);
  const QString path = folder + "/blank.bmp";
  add("blank.bmp", [&](const QString& file) { writeBmp(file, blank); });
  // The bytes are kept to prove the file is not rewritten at all.
  const QByteArray before = readBytes(path);
  turnUpright([&] { pane.Action_TurnUpright->trigger(); });

  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(pane.history()->count(), 0);
  ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
  EXPECT_EQ(MessageBoxSeam::shown().first().text,
            "The text of '" + path + "' doesn't tell which way up the page is; it was left as it is.");
  EXPECT_EQ(MessageBoxSeam::shown().first().icon, platform::MessageIcon::Information);
}

TEST_F(TurnUpright, AFileThatCantBeReadOrChangedMeanwhileIsToldAndNotTurned) {
  const QString path = folder + "/a.bmp";
  add("a.bmp", [](const QString& file) { writeBmp(file, turnedPicture(printedPage(), PageTurn::Half)); });
  // Deleting the listed file makes the read fail, which must give the "Unable to turn" message and
  // leave no undo entry.
  QFile::remove(path);
  turnUpright([&] { pane.Action_TurnUpright->trigger(); });
  ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
  EXPECT_TRUE(MessageBoxSeam::shown().first().text.startsWith("Unable to turn '" + path + "' upright: "))
      << messages().join("; ").toStdString();
  EXPECT_EQ(pane.history()->count(), 0);

  // Written again while its text was looked at: the answer is for the old page.
  MessageBoxSeam::clearShown();
  writeBmp(path, turnedPicture(printedPage(), PageTurn::Half));
  // The trigger is not wrapped in turnUpright, because the file must be rewritten between the
  // trigger and the wait.
  pane.Action_TurnUpright->trigger();
  // Of another size: a file written again within the clock's tick is told
  // by its size.
  writeBmp(path, printedPage().copy(0, 0, 1200, 900));
  ASSERT_TRUE(testing_support::waitUntil([&] { return !pane.lookingForUpright(); }));
  ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
  EXPECT_EQ(MessageBoxSeam::shown().first().text, "Unable to turn '" + path + "' upright: the file has changed since");
  // Degrees 0 shows the newer, upright file was left alone rather than turned by the old answer.
  EXPECT_EQ(ocr::pageOrientation(readPicture(path), 150).degrees, 0);
}

TEST_F(TurnUpright, TheCommandFollowsTheTurnsInTheContextMenuAndTheSelection) {
  const QList<QAction*> menu = pane.lv_Images->actions();
  // The command must come right after Rotate180 in the list's context actions.
  const int after = static_cast<int>(menu.indexOf(pane.Action_Rotate180));
  ASSERT_GE(after, 0);
  EXPECT_EQ(menu.value(after + 1), pane.Action_TurnUpright);
  EXPECT_EQ(pane.Action_TurnUpright->text(), "Turn upright");
  EXPECT_EQ(pane.Action_TurnUpright->shortcut(), QKeySequence("Ctrl+E"));
  // The fixture starts with an empty list, so there is no selection and the command is off.
  EXPECT_FALSE(pane.Action_TurnUpright->isEnabled());
  add("a.bmp", [](const QString& file) { writeBmp(file, quadrants(8, 8)); });
  EXPECT_TRUE(pane.Action_TurnUpright->isEnabled());
  // Clearing the selection turns the command off again, although the entry is still listed.
  pane.lv_Images->clearSelection();
  EXPECT_FALSE(pane.Action_TurnUpright->isEnabled());
  const QList<QAction*> shown = viewer.actions();
  // The viewer keeps the same order and the same shortcut.
  EXPECT_EQ(shown.value(shown.indexOf(viewer.Action_Rotate180) + 1), viewer.Action_TurnUpright);
  EXPECT_EQ(viewer.Action_TurnUpright->shortcut(), QKeySequence("Ctrl+E"));
}

}  // namespace
