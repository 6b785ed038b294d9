// The image list on the right of the main window: what its entries and
// actions do to the files in the destination folder.

#include "Fixtures.h"
#include "support/TestSupport.h"

#include "documents/PdfDocument.h"
#include "documents/PdfRotation.h"
#include "imagefiles/TiffDecoder.h"
#include "imagelist/ImagePane.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/Unitpreview.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

using namespace imagelist_fixtures;
using platform::MessageAnswer;
using platform::MessageBoxSeam;

namespace {

// Fixture with a fresh destination folder and data home per test. Message boxes are answered by a
// seam, and the pane's viewer is replaced by a hook that records each showing instead of opening a
// window.
class ImagePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // makeTempDir gives a new folder per test, so files from one test never meet another's.
    folder = testing_support::makeTempDir("dest");
    // This test's own trash.
    dataHome = testing_support::makeTempDir("data");
    // Pointing XDG_DATA_HOME at the temp folder puts deleted files under dataHome/Trash, which the
    // History tests inspect.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    // Each test starts with no recorded boxes; the seam records every request it answers.
    MessageBoxSeam::clearShown();
    MessageBoxSeam::install([this](const platform::MessageRequest& r) {
      // Yes/No questions get whatever the test sets in `answer`; every other box is answered Ok.
      return r.buttons == platform::MessageButtons::YesNo ? answer : MessageAnswer::Ok;
    });
    // The destination is read through the lambda on each call, so a test that reassigns `folder`
    // redirects every later action.
    pane.setDestination([this] { return folder; });
    pane.setViewer(&viewer);
    // Stands in for showing the viewer: it counts the calls and keeps the picture the viewer was
    // given.
    pane.setViewerShow([this](Tfrm_Preview& shown) {
      ++viewerShowings;
      shownPicture = shown.Image->picture();
    });
  }
  // Removes the answering lambda, which captures this fixture's `this`.
  void TearDown() override { MessageBoxSeam::uninstall(); }

  // A listed file as the scan would leave it: the file in the folder and its entry.
  // `page` written as a file of the kind its caption names (BMP, JPEG, colour TIFF), and listed.
  QListWidgetItem* addPicture(const QString& caption, const QImage& page) {
    // ".tif" is found with contains, so ".tiff" captions are written as TIFF too. A caption with
    // none of the three extensions gets no file.
    return addFile(caption, [&](const QString& path) {
      if (caption.endsWith(".bmp")) writeBmp(path, page);
      if (caption.endsWith(".jpg")) writeJpeg(path, page);
      if (caption.contains(".tif")) writeTiff(path, page, TiffKind::Colour);
    });
  }

  // A null `write` lists an entry whose file was never written. The thumbnail is a white 100x75
  // image, the list's icon size, and the temp copy path is "/tmp/copy-" + caption + ".bmp".
  QListWidgetItem* addFile(const QString& caption, const std::function<void(const QString&)>& write) {
    if (write) write(folder + "/" + caption);
    QImage thumbnail(100, 75, QImage::Format_RGB32);
    thumbnail.fill(Qt::white);
    pane.addEntry(thumbnail, caption, "/tmp/copy-" + caption + ".bmp");
    // The entry just added is taken to be the list's last item.
    return pane.lv_Images->item(pane.lv_Images->count() - 1);
  }
  QListWidgetItem* addBmp(const QString& caption) {
    return addFile(caption, [](const QString& p) { writeBmp(p, quadrants(8, 8)); });
  }
  void select(QListWidgetItem* item) { pane.lv_Images->setCurrentItem(item); }
  // Looks in whatever `folder` holds at the moment of the call.
  bool exists(const QString& name) const { return QFile::exists(folder + "/" + name); }
  // Joined into failure messages so that an unexpected box shows what it said.
  QStringList messageTexts() const {
    QStringList texts;
    for (const auto& r : MessageBoxSeam::shown()) texts << r.text;
    return texts;
  }

  QString folder;
  QString dataHome;
  // Yes by default, so deletes go ahead unless a case says otherwise.
  MessageAnswer answer = MessageAnswer::Yes;
  // Declared before `pane`, so it is destroyed after the pane that is given a pointer to it.
  Tfrm_Preview viewer;
  ImagePane pane;
  int viewerShowings = 0;
  QImage shownPicture;
};

// Starting state: the object name, icon mode with 100x75 icons, and the three actions with their
// texts, tool tips and disabled state. The Delete tip is matched exactly, trailing space included.
TEST_F(ImagePaneTest, LayoutAndActionsAtStart) {
  EXPECT_EQ(pane.objectName(), "pnl_Right");
  EXPECT_EQ(pane.lv_Images->viewMode(), QListView::IconMode);
  EXPECT_EQ(pane.lv_Images->iconSize(), QSize(100, 75));
  const struct {
    QAction* action;
    const char* caption;
    const char* hint;
  } rows[] = {{pane.Action_Preview, "Preview", "Preview selected image"},
              {pane.Action_Rename, "Rename", "Rename selected file"},
              {pane.Action_Delete, "Delete", "Physically delete file "}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.action->text(), r.caption);
    EXPECT_EQ(r.action->toolTip(), r.hint);
    EXPECT_FALSE(r.action->isEnabled()) << r.caption;
  }
  EXPECT_EQ(pane.Action_Delete->shortcut(), QKeySequence(Qt::Key_Delete));
}

TEST_F(ImagePaneTest, EntryKeepsCaptionThumbnailAndTempCopy) {
  addBmp("a.bmp");
  QListWidgetItem* second = addBmp("b.bmp");
  EXPECT_EQ(second->text(), "b.bmp");
  // ImageIndexRole holds the entry's index into il_Files; the second entry added has index 1.
  EXPECT_EQ(second->data(ImagePane::ImageIndexRole).toInt(), 1);
  EXPECT_EQ(second->data(ImagePane::TempCopyRole).toString(), "/tmp/copy-b.bmp.bmp");
  EXPECT_EQ(pane.il_Files.size(), 2);
  EXPECT_EQ(pane.il_Files.at(1).size(), QSize(100, 75));
}

TEST_F(ImagePaneTest, ActionsFollowTheSelection) {
  QListWidgetItem* item = addBmp("a.bmp");
  select(item);
  EXPECT_TRUE(pane.Action_Preview->isEnabled());
  EXPECT_TRUE(pane.Action_Rename->isEnabled());
  EXPECT_TRUE(pane.Action_Delete->isEnabled());
  pane.lv_Images->clearSelection();
  EXPECT_FALSE(pane.Action_Preview->isEnabled());
  EXPECT_FALSE(pane.Action_Rename->isEnabled());
  EXPECT_FALSE(pane.Action_Delete->isEnabled());
}

// The count text is plural for zero and two and singular for one. Each delete here is answered Yes
// through the default `answer`.
TEST_F(ImagePaneTest, CountFollowsTheList) {
  QSignalSpy counts(&pane, &ImagePane::fileCountChanged);
  QListWidgetItem* first = addBmp("a.bmp");
  ASSERT_FALSE(counts.isEmpty());
  EXPECT_EQ(counts.last().at(0).toString(), "1 file");
  addBmp("b.bmp");
  EXPECT_EQ(counts.last().at(0).toString(), "2 files");

  select(first);
  pane.Action_DeleteExecute();
  EXPECT_EQ(counts.last().at(0).toString(), "1 file");
  // After a delete nothing is selected, so the remaining entry has to be selected again before the
  // second delete.
  select(pane.lv_Images->item(0));
  pane.Action_DeleteExecute();
  EXPECT_EQ(counts.last().at(0).toString(), "0 files");
  EXPECT_EQ(pane.lv_Images->count(), 0);
}

// One row of the preview table: the caption, what is written under it, and the outcome expected.
struct PreviewCase {
  const char* name;
  const char* caption;
  // what the file holds: "tiff", "bmp", "jpeg", "truncated-jpeg", "truncated-tiff",
  // "huge-tiff" or "none" (missing)
  const char* content;
  // empty: the viewer opens; else the error shown instead ("%1" is the path)
  const char* error;
};

// Runs the fixture once per PreviewCase row.
class PreviewAction : public ImagePaneTest, public ::testing::WithParamInterface<PreviewCase> {};

// Writes the case's content under its caption and previews it. It then expects either one viewer
// showing of the 40x20 picture with red at top left, or exactly one error box and no showing.
TEST_P(PreviewAction, DecodesByCaptionOrReportsWithoutShowing) {
  const PreviewCase& c = GetParam();
  const QString content = c.content;
  const QImage picture = quadrants(40, 20);
  QListWidgetItem* item = addFile(c.caption, [&](const QString& path) {
    if (content == "tiff") writeTiff(path, picture, TiffKind::Colour);
    if (content == "bmp") writeBmp(path, picture);
    if (content == "jpeg") writeJpeg(path, picture);
    if (content == "truncated-jpeg") {
      // Larger sources than the other cases, so that cutting each file to 40% of its bytes leaves
      // damaged image data.
      writeJpeg(path, quadrants(300, 300));
      truncateFile(path, 0.4);
    }
    if (content == "truncated-tiff") {
      writeTiff(path, quadrants(300, 300), TiffKind::Colour);
      truncateFile(path, 0.4);
    }
    // 100000 x 100000 one-byte pixels claim 10^10 bytes, while the file holds 16.
    if (content == "huge-tiff") writeTiffHeaderOnly(path, 100000, 100000);
  });
  select(item);
  pane.Action_PreviewExecute();

  // ImageName is set from the caption whether or not the picture loads.
  EXPECT_EQ(viewer.ImageName, c.caption);
  const QString path = folder + "/" + c.caption;
  if (QString(c.error).isEmpty()) {
    EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
    ASSERT_EQ(viewerShowings, 1);
    ASSERT_EQ(shownPicture.size(), QSize(40, 20));
    // Red above 200 and green below 60 at (2, 2) checks that the top-left quadrant is red and that
    // no channels were swapped, with room for JPEG error.
    EXPECT_EQ(qRed(shownPicture.pixel(2, 2)) > 200 && qGreen(shownPicture.pixel(2, 2)) < 60, true);
  } else {
    EXPECT_EQ(viewerShowings, 0);
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
    const auto& shown = MessageBoxSeam::shown().first();
    // The expected text's %1 is filled with the full path.
    EXPECT_EQ(shown.text, QString(c.error).arg(path));
    EXPECT_EQ(shown.icon, platform::MessageIcon::Error);
  }
}

// Each row's `name` becomes the test's name suffix in gtest output. The .pdf rows expect the same
// open error for a missing file as for BMP bytes under a PDF name.
INSTANTIATE_TEST_SUITE_P(
    Files, PreviewAction,
    ::testing::Values(PreviewCase{"tif", "scan_1.tif", "tiff", ""}, PreviewCase{"tiff", "scan_1.tiff", "tiff", ""},
                      PreviewCase{"bmp", "scan_1.bmp", "bmp", ""}, PreviewCase{"jpg", "scan_1.jpg", "jpeg", ""},
                      PreviewCase{"upper_case_bmp", "scan_1.BMP", "bmp", ""},
                      // upper-case TIF is not a TIFF name: the loader refuses the extension
                      PreviewCase{"upper_case_tif", "scan.TIF", "tiff", "Unknown picture file extension (.TIF)"},
                      // any name with ".tif" in it is decoded as TIFF
                      PreviewCase{"tif_inside_name", "scan.tif.bmp", "bmp", "Unable to open file '%1'"},
                      PreviewCase{"missing_bmp", "gone.bmp", "none", "Unable to open file '%1'"},
                      PreviewCase{"missing_tiff", "gone.tiff", "none", "Unable to open file '%1'"},
                      PreviewCase{"truncated_jpeg", "cut.jpg", "truncated-jpeg",
                                  "Unable to load picture '%1': Premature end of JPEG file"},
                      PreviewCase{"truncated_tiff", "cut.tiff", "truncated-tiff", "Unable to open file '%1'"},
                      PreviewCase{"huge_tiff", "huge.tif", "huge-tiff", "Unable to create TBitmap buffer"},
                      PreviewCase{"missing_pdf", "gone.pdf", "none", "Unable to open file '%1'"},
                      PreviewCase{"bitmap_named_pdf", "scan.pdf", "bmp", "Unable to open file '%1'"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImagePaneTest, ADocumentShowsItsPagesOneAtATimeWithPageUpAndPageDown) {
  // Three pages told apart by their shapes: wide, tall, square.
  const QList<QImage> pages{quadrants(300, 150), quadrants(100, 300).convertToFormat(QImage::Format_Mono),
                            quadrants(200, 200).convertToFormat(QImage::Format_Grayscale8)};
  QListWidgetItem* item = addFile("batch.pdf", [&](const QString& path) {
    documents::PdfDocumentWriter writer;
    QString error;
    ASSERT_TRUE(writer.create(path, "batch", documents::pdfPageImage(pages[0], 100, &error), &error));
    for (int k = 1; k < 3; ++k) ASSERT_TRUE(writer.append(documents::pdfPageImage(pages[k], 100, &error), &error));
  });
  QStringList titles;
  QList<double> shapes;  // width / height of the picture shown
  // Records one state per step: the window title and the shown picture's width / height.
  auto note = [&](Tfrm_Preview& shown) {
    titles << shown.windowTitle();
    const QSize size = shown.Image->pictureSize();
    shapes << double(size.width()) / size.height();
  };
  pane.setViewerShow([&](Tfrm_Preview& shown) {
    shown.show();
    note(shown);
    // Three PageDowns from page 1 reach page 3 and stay there, and PageUp goes back to 2. Together
    // with the first state that makes the five titles and ratios checked below.
    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp}) {
      QTest::keyClick(&shown, key);
      note(shown);
    }
    shown.hide();
  });
  select(item);
  pane.Action_PreviewExecute();

  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
  EXPECT_EQ(titles, (QStringList{"Previewing... batch.pdf - page 1 of 3", "Previewing... batch.pdf - page 2 of 3",
                                 "Previewing... batch.pdf - page 3 of 3", "Previewing... batch.pdf - page 3 of 3",
                                 "Previewing... batch.pdf - page 2 of 3"}));
  ASSERT_EQ(shapes.size(), 5);
  // The pages' ratios are 300/150 = 2, 100/300 = 1/3 and 200/200 = 1, then page 3 again and page
  // 2.
  const double expected[] = {2.0, 1.0 / 3, 1.0, 1.0, 1.0 / 3};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(shapes[i], expected[i], 0.02) << i;

  // A picture after a document is a single picture again, its title plain.
  QListWidgetItem* bitmap = addBmp("after.bmp");
  // The second hook keeps only the title of the new showing, replacing the list.
  pane.setViewerShow([&](Tfrm_Preview& shown) {
    shown.show();
    titles = {shown.windowTitle()};
    shown.hide();
  });
  select(bitmap);
  pane.Action_PreviewExecute();
  EXPECT_EQ(titles, QStringList{"Previewing... after.bmp"});
}

TEST_F(ImagePaneTest, WithNothingSelectedTheActionsDoNothing) {
  addBmp("a.bmp");
  pane.Action_PreviewExecute();
  pane.Action_DeleteExecute();
  pane.Action_RenameExecute();
  // The double click lands where no entry is, so it too must not preview anything.
  QTest::mouseDClick(pane.lv_Images->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
  EXPECT_EQ(viewerShowings, 0);
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty());
  EXPECT_TRUE(exists("a.bmp"));
  EXPECT_EQ(pane.lv_Images->count(), 1);
}

TEST_F(ImagePaneTest, DoubleClickOnAnItemPreviewsIt) {
  pane.resize(400, 400);
  pane.show();
  QListWidgetItem* item = addBmp("a.bmp");
  const QPoint centre = pane.lv_Images->visualItemRect(item).center();
  QTest::mouseClick(pane.lv_Images->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(pane.lv_Images->viewport(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(viewerShowings, 1);
  EXPECT_EQ(viewer.ImageName, "a.bmp");
}

TEST_F(ImagePaneTest, RenameMovesTheFileOrKeepsTheCaption) {
  QListWidgetItem* a = addBmp("a.bmp");
  addBmp("b.bmp");
  const QByteArray aBytes = readBytes(folder + "/a.bmp");
  const QByteArray bBytes = readBytes(folder + "/b.bmp");
  select(a);

  // the same text, exactly: nothing happens
  QString same = "a.bmp";
  // lv_ImagesEdited takes the typed text by reference and leaves in it the caption the entry
  // should end with. That is unchanged here, the old name on refusal and the new name on success.
  pane.lv_ImagesEdited(a, same);
  EXPECT_EQ(same, "a.bmp");
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty());
  EXPECT_TRUE(exists("a.bmp"));

  // onto another listed file: refused, nothing replaced
  for (const QString& refused : {QString("b.bmp"), QString("sub/x.bmp"), QString("..")}) {
    MessageBoxSeam::clearShown();
    QString typed = refused;
    pane.lv_ImagesEdited(a, typed);
    EXPECT_EQ(typed, "a.bmp") << refused.toStdString();
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1) << refused.toStdString();
    const auto& shown = MessageBoxSeam::shown().first();
    EXPECT_EQ(shown.text, "It is impossible to rename file. May be file was already deleted or moved");
    EXPECT_EQ(shown.caption, "File rename");
    EXPECT_EQ(shown.icon, platform::MessageIcon::Warning);
    EXPECT_EQ(shown.buttons, platform::MessageButtons::Ok);
  }
  EXPECT_EQ(readBytes(folder + "/a.bmp"), aBytes);
  EXPECT_EQ(readBytes(folder + "/b.bmp"), bBytes);

  // a case change is a new name; used as typed, no extension added
  MessageBoxSeam::clearShown();
  // The file is moved under exactly the typed name; no extension is appended and the case is kept.
  QString renamed = "A.BMP.old";
  pane.lv_ImagesEdited(a, renamed);
  EXPECT_EQ(renamed, "A.BMP.old");
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty());
  EXPECT_FALSE(exists("a.bmp"));
  EXPECT_EQ(readBytes(folder + "/A.BMP.old"), aBytes);
}

TEST_F(ImagePaneTest, RenameOfAFileGoneFromTheFolderFails) {
  QListWidgetItem* a = addBmp("a.bmp");
  QFile::remove(folder + "/a.bmp");
  select(a);
  QString typed = "b.bmp";
  // The file was removed behind the list's back, so the rename fails with one box and the caption
  // reverts.
  pane.lv_ImagesEdited(a, typed);
  EXPECT_EQ(typed, "a.bmp");
  EXPECT_EQ(MessageBoxSeam::shown().size(), 1);
}

// Through the list's own in-place editor: the caption the item ends with is
// what the rename allowed.
TEST_F(ImagePaneTest, InPlaceEditCommitsThroughTheRename) {
  pane.resize(400, 400);
  pane.show();
  QListWidgetItem* a = addBmp("a.bmp");
  addBmp("b.bmp");
  select(a);

  // Opens the list's in-place editor through the Rename action, types the text and commits it with
  // Return.
  const auto editTo = [&](const QString& text) {
    pane.Action_RenameExecute();
    auto* editor = pane.lv_Images->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the commit reach the pane's rename handler before anything is checked.
    QCoreApplication::processEvents();
    // The closed editor goes by deleteLater; let it go so the next edit finds its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };

  editTo("b.bmp");
  // The refused rename leaves the item's caption as it was.
  EXPECT_EQ(a->text(), "a.bmp");
  EXPECT_EQ(MessageBoxSeam::shown().size(), 1);
  EXPECT_TRUE(exists("a.bmp"));

  MessageBoxSeam::clearShown();
  editTo("c.bmp");
  // The accepted rename leaves the new caption on the item and moves the file.
  EXPECT_EQ(a->text(), "c.bmp");
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty());
  EXPECT_TRUE(exists("c.bmp"));
  EXPECT_FALSE(exists("a.bmp"));
}

// The expected outcome per answer: `removed` says whether both the entry and the file go, and
// `file` defaults to a.bmp.
struct DeleteCase {
  const char* name;
  MessageAnswer answer;
  bool fileThere;
  bool removed;
  const char* file = "a.bmp";
};

// Runs the fixture once per DeleteCase row.
class DeleteAction : public ImagePaneTest, public ::testing::WithParamInterface<DeleteCase> {};

// An image is asked about as an image; a PDF document, which may hold a
// whole feeder batch, as a document.
TEST_P(DeleteAction, AsksThenDeletesOrKeepsSilently) {
  const DeleteCase& c = GetParam();
  const QString file = QString::fromLatin1(c.file);
  // Only the name decides which question is asked: the file is written as BMP even under a.pdf.
  const bool document = file.endsWith(QLatin1String(".pdf"));
  answer = c.answer;
  QListWidgetItem* item = addBmp(file);
  addBmp("b.bmp");
  // With the file removed beforehand, a Yes still keeps the entry; yes_but_file_gone expects
  // removed false.
  if (!c.fileThere) QFile::remove(folder + "/" + file);
  select(item);
  pane.Action_DeleteExecute();

  // Exactly one box, the question: neither a confirmation nor an error follows, even when the file
  // is missing.
  ASSERT_EQ(MessageBoxSeam::shown().size(), 1) << "the question, and nothing after it";
  const auto& asked = MessageBoxSeam::shown().first();
  EXPECT_EQ(asked.text,
            document ? "Do you want to delete this document with all its pages?" : "Do you want to delete this image?");
  EXPECT_EQ(asked.caption, document ? "Document deleting" : "Image deleting");
  EXPECT_EQ(asked.icon, platform::MessageIcon::Warning);
  EXPECT_EQ(asked.buttons, platform::MessageButtons::YesNo);

  // Two entries were listed. A removal leaves only b.bmp at row 0, and a refusal keeps the case's
  // file at row 0.
  EXPECT_EQ(pane.lv_Images->count(), c.removed ? 1 : 2);
  EXPECT_EQ(pane.lv_Images->item(0)->text(), c.removed ? "b.bmp" : file);
  // Existence is checked only where there was a file to begin with.
  if (c.fileThere) {
    EXPECT_EQ(exists(file), !c.removed);
  }
  EXPECT_TRUE(exists("b.bmp"));
  // After a delete nothing is selected, so the next Del cannot ask about the
  // neighbour; an entry that stays keeps its selection.
  EXPECT_EQ(pane.lv_Images->selectedItems().isEmpty(), c.removed);
  EXPECT_EQ(pane.lv_Images->currentItem() == nullptr, c.removed);
  for (QAction* action : {pane.Action_Preview, pane.Action_Rename, pane.Action_Delete})
    EXPECT_EQ(action->isEnabled(), !c.removed) << action->text().toStdString();
}

// "closed" answers Cancel, which must keep the file just as No does.
INSTANTIATE_TEST_SUITE_P(Answers, DeleteAction,
                         ::testing::Values(DeleteCase{"yes", MessageAnswer::Yes, true, true},
                                           DeleteCase{"no", MessageAnswer::No, true, false},
                                           DeleteCase{"closed", MessageAnswer::Cancel, true, false},
                                           DeleteCase{"yes_but_file_gone", MessageAnswer::Yes, false, false},
                                           DeleteCase{"document_yes", MessageAnswer::Yes, true, true, "a.pdf"},
                                           DeleteCase{"document_no", MessageAnswer::No, true, false, "a.pdf"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImagePaneTest, DeleteKeyInTheListRunsTheDeleteAction) {
  pane.resize(400, 400);
  pane.show();
  // The window must be active for the key to reach the list and the Delete shortcut.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
  select(addBmp("a.bmp"));
  pane.lv_Images->setFocus();
  QTest::keyClick(pane.lv_Images, Qt::Key_Delete);
  EXPECT_EQ(pane.lv_Images->count(), 0);
  EXPECT_FALSE(exists("a.bmp"));
}

TEST_F(ImagePaneTest, ASecondDelKeyAfterADeleteAsksNothing) {
  pane.resize(400, 400);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
  addBmp("a.bmp");
  select(addBmp("b.bmp"));
  addBmp("c.bmp");
  pane.lv_Images->setFocus();
  // The first Del deletes b.bmp and clears the selection. The second finds nothing selected and
  // asks nothing, so there is one box and a and c stay.
  QTest::keyClick(pane.lv_Images, Qt::Key_Delete);
  QTest::keyClick(pane.lv_Images, Qt::Key_Delete);
  EXPECT_EQ(MessageBoxSeam::shown().size(), 1);
  EXPECT_FALSE(exists("b.bmp"));
  EXPECT_TRUE(exists("a.bmp"));
  EXPECT_TRUE(exists("c.bmp"));
  EXPECT_EQ(pane.lv_Images->count(), 2);
}

TEST_F(ImagePaneTest, ActionsUseTheFolderTheFieldNamesNow) {
  QListWidgetItem* item = addBmp("scan.bmp");
  const QString scanFolder = folder;
  const QString other = testing_support::makeTempDir("other");
  writeBmp(other + "/scan.bmp", quadrants(30, 10));
  // Reassigned after listing. The destination lambda reads it at each action, so the preview,
  // rename and delete below all act in `other`, and the scan folder's file stays.
  folder = other;
  select(item);

  pane.Action_PreviewExecute();
  ASSERT_EQ(viewerShowings, 1);
  EXPECT_EQ(shownPicture.size(), QSize(30, 10));

  QString typed = "renamed.bmp";
  pane.lv_ImagesEdited(item, typed);
  EXPECT_EQ(typed, "renamed.bmp");
  EXPECT_TRUE(QFile::exists(other + "/renamed.bmp"));
  EXPECT_TRUE(QFile::exists(scanFolder + "/scan.bmp"));
  // The list's editor would commit the accepted caption; here it is set by hand so the delete
  // looks for renamed.bmp.
  item->setText(typed);

  pane.Action_DeleteExecute();
  EXPECT_FALSE(QFile::exists(other + "/renamed.bmp"));
  EXPECT_TRUE(QFile::exists(scanFolder + "/scan.bmp"));
}

// ---- turning the selected page ---------------------------------------------

QImage thumbnailOf(const ImagePane& pane, QListWidgetItem* item) {
  // The entry's index role picks its thumbnail in il_Files, converted to a QImage for pixel
  // checks.
  return pane.il_Files.at(item->data(ImagePane::ImageIndexRole).toInt()).toImage();
}

// The 240 threshold leaves room for JPEG and scaling noise.
bool isWhite(QRgb colour) { return qRed(colour) > 240 && qGreen(colour) > 240 && qBlue(colour) > 240; }

TEST_F(ImagePaneTest, RotateCommandsComeAfterTheThreeAndFollowTheSelection) {
  // The panel's width at the main window's smallest size: all six buttons
  // show, none is pushed into the tool bar's overflow menu.
  pane.resize(193, 400);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  const QList<QAction*> bar = pane.ToolBar_ImagePane->actions();
  ASSERT_EQ(bar.size(), 6);
  EXPECT_EQ(bar.mid(0, 3), (QList<QAction*>{pane.Action_Preview, pane.Action_Rename, pane.Action_Delete}));
  const QList<QAction*> turns{pane.Action_RotateLeft, pane.Action_RotateRight, pane.Action_Rotate180};
  int right = 0;
  // Each button must be visible and start no further left than the previous button's right edge,
  // so the six sit side by side in order. The last three must carry the turn actions.
  for (int i = 0; i < 6; ++i) {
    QWidget* button = pane.ToolBar_ImagePane->widgetForAction(bar.at(i));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible()) << i;
    EXPECT_GT(button->x(), right - 1) << i;
    right = button->geometry().right();
    if (i >= 3) {
      EXPECT_EQ(qobject_cast<QToolButton*>(button)->defaultAction(), turns.at(i - 3));
    }
  }
  EXPECT_LE(right, pane.ToolBar_ImagePane->width());
  // "qt_toolbar_ext_button" is the object name Qt gives a tool bar's overflow button. It may be
  // absent, or present but hidden.
  auto* overflow = pane.ToolBar_ImagePane->findChild<QWidget*>("qt_toolbar_ext_button");
  EXPECT_TRUE(!overflow || !overflow->isVisible());

  // ActionsContextMenu makes the list's own actions its right-click menu, so the turns must be
  // among them.
  EXPECT_EQ(pane.lv_Images->contextMenuPolicy(), Qt::ActionsContextMenu);
  for (QAction* turn : turns) {
    EXPECT_TRUE(pane.lv_Images->actions().contains(turn)) << turn->text().toStdString();
    EXPECT_FALSE(turn->icon().isNull());
    EXPECT_FALSE(turn->isEnabled());
  }
  QListWidgetItem* item = addBmp("a.bmp");
  select(item);
  for (QAction* turn : turns) EXPECT_TRUE(turn->isEnabled()) << turn->text().toStdString();
  pane.lv_Images->clearSelection();
  for (QAction* turn : turns) EXPECT_FALSE(turn->isEnabled()) << turn->text().toStdString();
}

// One turn case. The caption sets the file kind, and `turned` is the size read back after a right
// turn. 80x40 gives 40x80, and the JPEG's 40 columns keep only two whole 16-pixel blocks, which is
// 32.
struct TurnCase {
  const char* name;
  const char* caption;
  QSize turned;  // a 4:2:0 JPEG drops the bottom strip that is no whole block
};

// Runs the fixture once per TurnCase row.
class RotateAction : public ImagePaneTest, public ::testing::WithParamInterface<TurnCase> {};

// An 80 x 40 page lies: its thumbnail fills the cell's width. Turned right it
// stands, and the thumbnail must show it standing, with white on both sides.
TEST_P(RotateAction, TurnsTheFileAndTheThumbnailFollows) {
  const TurnCase& c = GetParam();
  const QString caption = c.caption;
  const QImage page = quadrants(80, 40);
  QListWidgetItem* item = addPicture(caption, page);
  select(item);
  pane.Action_RotateRight->trigger();

  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
  const QString path = folder + "/" + caption;
  // TIFFs are read back with the program's decodeTiff; BMP and JPEG with QImage.
  const QImage turned = caption.contains(".tif") ? decodeTiff(path) : QImage(path);
  ASSERT_EQ(turned.size(), c.turned);
  // A turn does not rename: the caption stays.
  EXPECT_EQ(item->text(), caption);
  const QImage thumbnail = thumbnailOf(pane, item);
  ASSERT_EQ(thumbnail.size(), QSize(100, 75));
  // The standing page, fitted to the cell's 75-pixel height and centred, is about 37 wide. Columns
  // 5 and 94 at mid height fall outside it and must be white, while (58, 10) lies in its top-right
  // quarter.
  EXPECT_TRUE(isWhite(thumbnail.pixel(5, 37)));
  EXPECT_TRUE(isWhite(thumbnail.pixel(94, 37)));
  // The page's top-left quarter (red) is now its top-right one.
  const QRgb topRight = thumbnail.pixel(58, 10);
  EXPECT_TRUE(qRed(topRight) > 200 && qGreen(topRight) < 60 && qBlue(topRight) < 60);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RotateAction,
                         ::testing::Values(TurnCase{"bmp", "scan_1.bmp", {40, 80}},
                                           TurnCase{"jpg", "scan_1.jpg", {32, 80}},
                                           TurnCase{"tif", "scan_1.tif", {40, 80}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImagePaneTest, KeysTurnTheSelectedPageWhileTheListHasTheFocus) {
  pane.resize(400, 400);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
  select(addFile("a.bmp", [](const QString& p) { writeBmp(p, quadrants(80, 40)); }));
  pane.lv_Images->setFocus();
  const QString path = folder + "/a.bmp";
  // Where the page's red quarter (first top-left) is after each key.
  const struct {
    Qt::Key key;
    QSize size;
    QPoint red;
  } steps[] = {{Qt::Key_R, {40, 80}, {30, 10}}, {Qt::Key_U, {40, 80}, {10, 70}}, {Qt::Key_L, {80, 40}, {70, 30}}};
  for (const auto& step : steps) {
    QTest::keyClick(pane.lv_Images, step.key, Qt::ControlModifier);
    const QImage page(path);
    ASSERT_EQ(page.size(), step.size) << QKeySequence(step.key).toString().toStdString();
    // BMP is lossless, so the sample must be exactly pure red.
    EXPECT_EQ(page.pixel(step.red), qRgb(255, 0, 0)) << QKeySequence(step.key).toString().toStdString();
  }
}

TEST_F(ImagePaneTest, ViewerKeysTurnTheShownPageAndItsThumbnail) {
  // 64x32 is whole 16-pixel blocks both ways, so the turned JPEG is exactly 32x64.
  QListWidgetItem* item = addFile("a.jpg", [](const QString& p) { writeJpeg(p, quadrants(64, 32)); });
  select(item);
  QSize shownAfterTurn;
  pane.setViewerShow([&](Tfrm_Preview& shown) {
    shown.show();
    // The viewer must be shown and active before Ctrl+R reaches its shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    QTest::keyClick(&shown, Qt::Key_R, Qt::ControlModifier);
    shownAfterTurn = shown.Image->pictureSize();
    shown.hide();
  });
  const QImage before = thumbnailOf(pane, item);
  pane.Action_PreviewExecute();

  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
  EXPECT_EQ(QImage(folder + "/a.jpg").size(), QSize(32, 64));
  EXPECT_EQ(shownAfterTurn, QSize(32, 64));
  // The thumbnail changes even though the turn came from the viewer.
  EXPECT_NE(thumbnailOf(pane, item), before);
  // The viewer's right-click menu is built from its own actions, the half turn among them.
  EXPECT_EQ(viewer.contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(viewer.actions().contains(viewer.Action_Rotate180));
}

// In a document the viewer turns the page it shows and stays on it; from the
// list every page of the document turns, and the thumbnail follows.
TEST_F(ImagePaneTest, ADocumentTurnsTheViewersPageOrEveryPageFromTheList) {
  QListWidgetItem* item = addFile("batch.pdf", [&](const QString& path) {
    documents::PdfDocumentWriter writer;
    QString error;
    ASSERT_TRUE(writer.create(path, "batch", documents::pdfPageImage(quadrants(300, 150), 100, &error), &error));
    ASSERT_TRUE(writer.append(documents::pdfPageImage(quadrants(300, 150), 100, &error), &error));
  });
  select(item);
  QString titleAfterTurn;
  QSize shownAfterTurn;
  pane.setViewerShow([&](Tfrm_Preview& shown) {
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    // PageDown moves to page 2 before the turn, so only the second page's rotation changes.
    QTest::keyClick(&shown, Qt::Key_PageDown);
    QTest::keyClick(&shown, Qt::Key_R, Qt::ControlModifier);
    titleAfterTurn = shown.windowTitle();
    shownAfterTurn = shown.Image->pictureSize();
    shown.hide();
  });
  const QImage before = thumbnailOf(pane, item);
  pane.Action_PreviewExecute();

  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
  // pdfPageRotations gives each page's rotation in degrees: {0, 90} after a right turn of page 2.
  EXPECT_EQ(documents::pdfPageRotations(folder + "/batch.pdf"), (QList<int>{0, 90}));
  EXPECT_EQ(titleAfterTurn, "Previewing... batch.pdf - page 2 of 2");
  EXPECT_GT(shownAfterTurn.height(), shownAfterTurn.width());
  // The thumbnail shows page 1, which did not turn.
  EXPECT_EQ(thumbnailOf(pane, item), before);  // the first page did not turn

  pane.Action_RotateLeft->trigger();
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
  // A left turn of every page from the list: (0 + 270) mod 360 = 270 and (90 + 270) mod 360 = 0.
  EXPECT_EQ(documents::pdfPageRotations(folder + "/batch.pdf"), (QList<int>{270, 0}));
  const QImage turned = thumbnailOf(pane, item);
  EXPECT_NE(turned, before);
}

TEST_F(ImagePaneTest, AFailedTurnIsToldAndChangesNothing) {
  QListWidgetItem* item = addBmp("a.bmp");
  select(item);
  // The file is removed after selecting, so the actions are enabled but the turn finds no file.
  QFile::remove(folder + "/a.bmp");
  const QImage before = thumbnailOf(pane, item);
  pane.Action_Rotate180->trigger();

  ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
  const auto& shown = MessageBoxSeam::shown().first();
  // The message carries the full path followed by the system's reason.
  EXPECT_EQ(shown.text, "Unable to rotate file '" + folder + "/a.bmp': No such file or directory");
  EXPECT_EQ(shown.caption, "Page rotation");
  EXPECT_EQ(shown.icon, platform::MessageIcon::Warning);
  EXPECT_EQ(thumbnailOf(pane, item), before);
  EXPECT_EQ(item->text(), "a.bmp");
}

// ---- taking changes back ---------------------------------------------------

class History : public ImagePaneTest {
 protected:
  // History tests drive key shortcuts, so the pane is shown and active and the list has the focus
  // before each test.
  void SetUp() override {
    ImagePaneTest::SetUp();
    pane.resize(400, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    pane.lv_Images->setFocus();
  }
  void undoKey() { QTest::keyClick(pane.lv_Images, Qt::Key_Z, Qt::ControlModifier); }
  // Redo is Ctrl+Shift+Z.
  void redoKey() { QTest::keyClick(pane.lv_Images, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
  QStringList captions() const {
    QStringList list;
    for (int row = 0; row < pane.lv_Images->count(); ++row) list << pane.lv_Images->item(row)->text();
    return list;
  }
  // The files in the trash, by name, and whether each has its note.
  QStringList trashed() const {
    // Follows the freedesktop trash layout: Trash/files holds the file and Trash/info its
    // .trashinfo note. A file without its note is marked as such.
    QStringList names;
    for (const QString& name : QDir(dataHome + "/Trash/files").entryList(QDir::Files)) {
      const bool noted = QFile::exists(dataHome + "/Trash/info/" + name + ".trashinfo");
      names << name + (noted ? "" : " (no note)");
    }
    return names;
  }
};

TEST_F(History, UndoAndRedoComeLastInTheContextMenuAndFollowTheHistory) {
  const QList<QAction*> before = pane.lv_Images->actions();
  // At least the three actions, a separator, the three turns, and Undo and Redo.
  ASSERT_GE(before.size(), 9);
  EXPECT_EQ(before.mid(0, 3), (QList<QAction*>{pane.Action_Preview, pane.Action_Rename, pane.Action_Delete}));
  EXPECT_TRUE(before.at(3)->isSeparator());
  EXPECT_EQ(before.mid(4, 3),
            (QList<QAction*>{pane.Action_RotateLeft, pane.Action_RotateRight, pane.Action_Rotate180}));
  EXPECT_EQ(before.mid(before.size() - 2), (QList<QAction*>{pane.Action_Undo, pane.Action_Redo}));
  // In the viewer they come after the turns and Turn upright; the commands
  // on a document's pages follow them.
  const QList<QAction*> viewers = viewer.actions();
  // The viewer's first three are its turns, so Turn upright is fourth.
  EXPECT_EQ(viewers.at(3), viewer.Action_TurnUpright);
  EXPECT_EQ(viewers.mid(4, 2), (QList<QAction*>{viewer.Action_Undo, viewer.Action_Redo}));
  EXPECT_TRUE(viewers.at(6)->isSeparator());
  EXPECT_EQ(viewers.mid(7), (QList<QAction*>{viewer.Action_MovePagesUp, viewer.Action_MovePagesDown,
                                             viewer.Action_DeletePages, viewer.Action_SplitHere}));
  EXPECT_EQ(pane.ToolBar_ImagePane->actions().size(), 6);

  // The viewer's follow the list's.
  const auto state = [&] {
    QStringList both;
    for (QAction* action : {pane.Action_Undo, pane.Action_Redo, viewer.Action_Undo, viewer.Action_Redo})
      both << action->text() << (action->isEnabled() ? "on" : "off");
    EXPECT_EQ(both.mid(0, 4), both.mid(4));
    return both.mid(0, 4);
  };
  EXPECT_EQ(state(), (QStringList{"Undo", "off", "Redo", "off"}));
  EXPECT_EQ(pane.Action_Undo->shortcut(), QKeySequence("Ctrl+Z"));
  EXPECT_EQ(pane.Action_Redo->shortcut(), QKeySequence("Ctrl+Shift+Z"));

  QListWidgetItem* a = addBmp("a.bmp");
  select(a);
  pane.Action_RotateRight->trigger();
  // The Undo text names the last change; Redo stays off until something is taken back.
  EXPECT_EQ(state(), (QStringList{"Undo rotate right", "on", "Redo", "off"}));
  QString typed = "b.bmp";
  pane.lv_ImagesEdited(a, typed);
  // The caption is set as the editor would commit it, so the delete that follows finds b.bmp.
  a->setText(typed);
  EXPECT_EQ(state(), (QStringList{"Undo rename", "on", "Redo", "off"}));
  pane.Action_DeleteExecute();
  EXPECT_EQ(state(), (QStringList{"Undo delete", "on", "Redo", "off"}));
  // Each undo moves one step back. After the delete is undone, rename is next to undo and delete
  // next to redo; two more undos reach the start.
  undoKey();
  EXPECT_EQ(state(), (QStringList{"Undo rename", "on", "Redo delete", "on"}));
  undoKey();
  undoKey();
  EXPECT_EQ(state(), (QStringList{"Undo", "off", "Redo rotate right", "on"}));
  // Only the delete asked a question; undoing it asks nothing.
  EXPECT_TRUE(MessageBoxSeam::shown().size() == 1) << messageTexts().join("; ").toStdString();  // the question
}

TEST_F(History, ADeleteGoesToTheTrashAndComesBackWithItsEntry) {
  addBmp("a.bmp");
  QListWidgetItem* b = addFile("b.jpg", [](const QString& p) { writeJpeg(p, quadrants(64, 48)); });
  addBmp("c.bmp");
  const QByteArray bytes = readBytes(folder + "/b.jpg");
  const QImage thumbnail = thumbnailOf(pane, b);
  QSignalSpy counts(&pane, &ImagePane::fileCountChanged);
  select(b);

  // Answered Yes by the fixture default, so the file goes to this test's trash.
  QTest::keyClick(pane.lv_Images, Qt::Key_Delete);
  ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
  EXPECT_EQ(MessageBoxSeam::shown().first().text, "Do you want to delete this image?");
  EXPECT_FALSE(exists("b.jpg"));
  EXPECT_EQ(captions(), (QStringList{"a.bmp", "c.bmp"}));
  EXPECT_EQ(trashed(), QStringList{"b.jpg"});
  EXPECT_EQ(readBytes(dataHome + "/Trash/files/b.jpg"), bytes);

  // Back at its place, selected, with its thumbnail and where it came from.
  undoKey();
  EXPECT_EQ(MessageBoxSeam::shown().size(), 1) << messageTexts().join("; ").toStdString();
  EXPECT_EQ(readBytes(folder + "/b.jpg"), bytes);
  EXPECT_TRUE(trashed().isEmpty()) << trashed().join(", ").toStdString();
  EXPECT_EQ(captions(), (QStringList{"a.bmp", "b.jpg", "c.bmp"}));
  QListWidgetItem* back = pane.lv_Images->item(1);
  // The restored entry is selected, so Delete is enabled again.
  EXPECT_EQ(pane.selectedItem(), back);
  EXPECT_TRUE(pane.Action_Delete->isEnabled());
  // The restored entry keeps its temp copy path and its thumbnail.
  EXPECT_EQ(back->data(ImagePane::TempCopyRole).toString(), "/tmp/copy-b.jpg.bmp");
  EXPECT_EQ(thumbnailOf(pane, back), thumbnail);
  EXPECT_EQ(counts.last().at(0).toString(), "3 files");

  // Again to the trash without a question, and back once more; the preview
  // finds the file.
  redoKey();
  EXPECT_FALSE(exists("b.jpg"));
  EXPECT_EQ(captions(), (QStringList{"a.bmp", "c.bmp"}));
  EXPECT_EQ(counts.last().at(0).toString(), "2 files");
  // The redo asked no second question.
  EXPECT_EQ(MessageBoxSeam::shown().size(), 1);
  undoKey();
  EXPECT_EQ(readBytes(folder + "/b.jpg"), bytes);
  // The restored entry is still selected, so the preview shows its 64x48 picture.
  pane.Action_PreviewExecute();
  EXPECT_EQ(viewerShowings, 1);
  EXPECT_EQ(shownPicture.size(), QSize(64, 48));
}

// Where the desktop has no trash for the file, a delete is for good, as the
// question says, and there is nothing to take back.
TEST_F(History, WithoutATrashADeleteIsForGood) {
  // A plain file stands where the data home's parent folder would be, so no Trash folder can be
  // made below it.
  const QString blocker = dataHome + "/file";
  writeBytes(blocker, "not a folder");
  qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + "/share"));
  // Lists the working folder so the test can check that the file was not moved there instead.
  const auto workingFolder = [] {
    return QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ");
  };
  const QString workingBefore = workingFolder();
  select(addBmp("a.bmp"));
  QTest::keyClick(pane.lv_Images, Qt::Key_Delete);

  EXPECT_EQ(MessageBoxSeam::shown().size(), 1);
  EXPECT_FALSE(exists("a.bmp"));
  EXPECT_EQ(pane.lv_Images->count(), 0);
  // No command is kept, since there is nothing to restore.
  EXPECT_EQ(pane.history()->count(), 0);
  EXPECT_FALSE(pane.Action_Undo->isEnabled());
  // Not kept anywhere else either (Qt falls back to the working folder).
  EXPECT_EQ(workingFolder().toStdString(), workingBefore.toStdString());
  // Also checks the working folder's "files" subfolder by name.
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/files/a.bmp"));
}

// A folder that took the entry's name is not the program's to move.
TEST_F(History, AFolderInTheFilesPlaceIsNotTrashed) {
  select(addBmp("a.bmp"));
  QFile::remove(folder + "/a.bmp");
  // A folder now holds the entry's name. The delete must leave it, keep the entry and record no
  // history.
  ASSERT_TRUE(QDir().mkdir(folder + "/a.bmp"));
  pane.Action_DeleteExecute();
  EXPECT_TRUE(QFileInfo(folder + "/a.bmp").isDir());
  EXPECT_EQ(pane.lv_Images->count(), 1);
  EXPECT_TRUE(trashed().isEmpty());
  EXPECT_EQ(pane.history()->count(), 0);
}

TEST_F(History, ARenameIsTakenBackAndDoneAgain) {
  QListWidgetItem* a = addFile("a.bmp", [](const QString& p) { writeBmp(p, quadrants(8, 8)); });
  // An entry that knows its file, as the scan adds them.
  pane.addEntry(QImage(100, 75, QImage::Format_RGB32), "k.bmp", "/tmp/copy-k.bmp", folder + "/k.bmp");
  writeBmp(folder + "/k.bmp", quadrants(6, 6));
  QListWidgetItem* k = pane.lv_Images->item(1);
  const QByteArray aBytes = readBytes(folder + "/a.bmp");
  const QByteArray kBytes = readBytes(folder + "/k.bmp");
  // Two renames make two history steps, a first and k second.
  for (QListWidgetItem* item : {a, k}) {
    select(item);
    QString typed = "new-" + item->text();
    pane.lv_ImagesEdited(item, typed);
    item->setText(typed);
  }
  EXPECT_EQ(captions(), (QStringList{"new-a.bmp", "new-k.bmp"}));
  EXPECT_EQ(pane.entryPath(k), folder + "/new-k.bmp");

  // Undo takes back the latest step first, so k reverts before a.
  undoKey();
  EXPECT_EQ(captions(), (QStringList{"new-a.bmp", "k.bmp"}));
  EXPECT_EQ(pane.entryPath(k), folder + "/k.bmp");
  EXPECT_EQ(readBytes(folder + "/k.bmp"), kBytes);
  EXPECT_FALSE(exists("new-k.bmp"));
  undoKey();
  EXPECT_EQ(captions(), (QStringList{"a.bmp", "k.bmp"}));
  EXPECT_EQ(readBytes(folder + "/a.bmp"), aBytes);
  EXPECT_FALSE(exists("new-a.bmp"));
  // Redo replays them in their original order.
  redoKey();
  redoKey();
  EXPECT_EQ(captions(), (QStringList{"new-a.bmp", "new-k.bmp"}));
  EXPECT_EQ(readBytes(folder + "/new-a.bmp"), aBytes);
  EXPECT_EQ(readBytes(folder + "/new-k.bmp"), kBytes);
  EXPECT_EQ(pane.entryPath(k), folder + "/new-k.bmp");
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
}

// One refused undo: which change was made, what happened to the file afterwards, and the warning
// expected.
struct RefusedCase {
  const char* name;
  const char* change;  // "rename", "turn" or "delete"
  // what happens to the file meanwhile: "taken" (a new file takes the old
  // name), "edited", "gone"
  const char* meanwhile;
  const char* message;  // %1: the folder
};

// Runs the History fixture once per RefusedCase row.
class RefusedUndo : public History, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing is touched: every file as it was, the entry as it was, and the
// change still there to take back once the obstacle is gone.
TEST_P(RefusedUndo, TellsWhyAndTouchesNothing) {
  const RefusedCase& c = GetParam();
  const QString change = c.change;
  const QString meanwhile = c.meanwhile;
  QListWidgetItem* item = addBmp("a.bmp");
  select(item);
  // Tracks where the changed file is now: the new name after a rename, the same name after a turn,
  // the trash after a delete.
  QString current = folder + "/a.bmp";  // where the changed file is now
  if (change == "rename") {
    QString typed = "b.bmp";
    pane.lv_ImagesEdited(item, typed);
    item->setText(typed);
    current = folder + "/b.bmp";
  } else if (change == "turn") {
    pane.Action_RotateRight->trigger();
  } else {
    pane.Action_DeleteExecute();
    current = dataHome + "/Trash/files/a.bmp";
  }
  ASSERT_TRUE(QFile::exists(current));
  // "taken" writes a new a.bmp in the folder, where the undo would put a file back.
  if (meanwhile == "taken") writeBytes(folder + "/a.bmp", "another file");
  // "edited" replaces the changed file's content with a different picture.
  if (meanwhile == "edited") writeBmp(current, quadrants(12, 4));
  if (meanwhile == "gone") QFile::remove(current);
  QMap<QString, QByteArray> before;
  // A snapshot of the three paths. A missing file reads as empty, so "gone" compares empty with
  // empty.
  for (const QString& file : {folder + "/a.bmp", folder + "/b.bmp", current}) before[file] = readBytes(file);
  const QStringList listed = captions();
  MessageBoxSeam::clearShown();

  undoKey();
  ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
  const auto& shown = MessageBoxSeam::shown().first();
  EXPECT_EQ(shown.text, QString(c.message).arg(folder));
  EXPECT_EQ(shown.caption, "Undo");
  EXPECT_EQ(shown.icon, platform::MessageIcon::Warning);
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    EXPECT_EQ(readBytes(it.key()), it.value()) << it.key().toStdString();
  EXPECT_EQ(captions(), listed);
  // The history index stays at 1: the one change can still be undone and there is nothing to redo.
  EXPECT_EQ(pane.history()->index(), 1);
  EXPECT_TRUE(pane.Action_Undo->isEnabled());
  EXPECT_FALSE(pane.Action_Redo->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedUndo,
    ::testing::Values(RefusedCase{"rename_name_taken", "rename", "taken",
                                  "Unable to undo the rename of '%1/b.bmp': a file named '%1/a.bmp' is there already"},
                      RefusedCase{"rename_file_edited", "rename", "edited",
                                  "Unable to undo the rename of '%1/b.bmp': the file has changed since"},
                      RefusedCase{"rename_file_gone", "rename", "gone",
                                  "Unable to undo the rename of '%1/b.bmp': the file is no longer there"},
                      RefusedCase{"turn_file_edited", "turn", "edited",
                                  "Unable to undo the rotation of '%1/a.bmp': the file has changed since"},
                      RefusedCase{"turn_file_gone", "turn", "gone",
                                  "Unable to undo the rotation of '%1/a.bmp': the file is no longer there"},
                      RefusedCase{"delete_name_taken", "delete", "taken",
                                  "Unable to undo the delete of '%1/a.bmp': another file has its name now"},
                      RefusedCase{"delete_trash_emptied", "delete", "gone",
                                  "Unable to undo the delete of '%1/a.bmp': it is no longer in the trash"}),
    [](const auto& row) { return std::string(row.param.name); });

struct TurnBackCase {
  const char* name;
  const char* caption;
  Qt::Key key;
};

// Runs the History fixture once per TurnBackCase row.
class TurnBack : public History, public ::testing::WithParamInterface<TurnBackCase> {};

// The turn taken back is the same turn the other way: the page's pixels as
// they were (a JPEG of whole blocks turns without loss), its thumbnail too.
TEST_P(TurnBack, TurnsTheOtherWayAndAgain) {
  const TurnBackCase& c = GetParam();
  const QString caption = c.caption;
  // 64x32 is whole JPEG blocks, so the turn and its undo lose nothing.
  const QImage page = quadrants(64, 32);
  QListWidgetItem* item = addPicture(caption, page);
  const QString path = folder + "/" + caption;
  const auto pixels = [&] {
    // Converted to RGB32 so that the file format's pixel layout does not affect the comparisons.
    return (caption.endsWith(".tif") ? decodeTiff(path) : QImage(path)).convertToFormat(QImage::Format_RGB32);
  };
  const QImage original = pixels();
  select(item);
  QTest::keyClick(pane.lv_Images, c.key, Qt::ControlModifier);
  const QImage turned = pixels();
  const QImage turnedThumbnail = thumbnailOf(pane, item);
  ASSERT_NE(turned.size(), QSize()) << "turned";

  undoKey();
  EXPECT_EQ(pixels(), original);
  // After the undo the thumbnail is no longer the turned one.
  EXPECT_NE(thumbnailOf(pane, item), turnedThumbnail);
  redoKey();
  EXPECT_EQ(pixels(), turned);
  EXPECT_EQ(thumbnailOf(pane, item), turnedThumbnail);
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
}

// One kind per key: a right turn for BMP, left for JPEG and half for TIFF.
INSTANTIATE_TEST_SUITE_P(Kinds, TurnBack,
                         ::testing::Values(TurnBackCase{"bmp_right", "a.bmp", Qt::Key_R},
                                           TurnBackCase{"jpeg_left", "a.jpg", Qt::Key_L},
                                           TurnBackCase{"tiff_half", "a.tif", Qt::Key_U}),
                         [](const auto& row) { return std::string(row.param.name); });

// In the viewer the keys take back the turn of the page it shows, and the
// page shown follows; a document's page turned there turns back alone. An
// entry brought back from there is not selected: the viewer's keys go on
// acting on the page it shows.
TEST_F(History, TheViewerTakesBackItsTurn) {
  QListWidgetItem* other = addBmp("other.bmp");
  select(other);
  // A delete first puts other.bmp in the trash and a step in the history ahead of the document's
  // steps.
  pane.Action_DeleteExecute();
  QListWidgetItem* item = addFile("batch.pdf", [&](const QString& path) {
    documents::PdfDocumentWriter writer;
    QString error;
    ASSERT_TRUE(writer.create(path, "batch", documents::pdfPageImage(quadrants(300, 150), 100, &error), &error));
    ASSERT_TRUE(writer.append(documents::pdfPageImage(quadrants(300, 150), 100, &error), &error));
  });
  select(item);
  const QByteArray otherBytes = readBytes(dataHome + "/Trash/files/other.bmp");
  // The trashed copy must exist and hold data, so the later comparison is not empty against empty.
  ASSERT_FALSE(otherBytes.isEmpty());
  QList<QSize> shown;
  QStringList titles;
  QList<QList<int>> rotations;
  const QString path = folder + "/batch.pdf";
  pane.setViewerShow([&](Tfrm_Preview& viewerShown) {
    viewerShown.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewerShown));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
      QTest::keyClick(&viewerShown, k, modifiers);
      rotations << documents::pdfPageRotations(path);
      shown << viewerShown.Image->pictureSize();
      titles << viewerShown.windowTitle();
    };
    // PageDown happens before recording starts, so all six recorded steps are on page 2.
    QTest::keyClick(&viewerShown, Qt::Key_PageDown);
    key(Qt::Key_R, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    // The fifth step undoes the delete, which restores other.bmp while the pages stay at {0, 0}.
    key(Qt::Key_Z, Qt::ControlModifier);  // the delete before
    key(Qt::Key_L, Qt::ControlModifier);
    viewerShown.hide();
  });
  pane.Action_PreviewExecute();

  EXPECT_TRUE(MessageBoxSeam::shown().size() == 1) << messageTexts().join("; ").toStdString();  // the question
  // Trace: turn right {0, 90}, undo {0, 0}, redo {0, 90}, undo {0, 0}, undo of the delete still
  // {0, 0}, then Ctrl+L turns page 2 to 0 + 270 = 270.
  EXPECT_EQ(rotations, (QList<QList<int>>{{0, 90}, {0, 0}, {0, 90}, {0, 0}, {0, 0}, {0, 270}}));
  const QList<bool> tall{true, false, true, false, false, true};
  ASSERT_EQ(shown.size(), tall.size());
  for (int i = 0; i < tall.size(); ++i) EXPECT_EQ(shown[i].height() > shown[i].width(), tall[i]) << i;
  for (const QString& title : titles) EXPECT_EQ(title, "Previewing... batch.pdf - page 2 of 2");
  EXPECT_EQ(readBytes(folder + "/other.bmp"), otherBytes);
  // The restored entry comes back at row 0, where it was, while the document stays selected.
  EXPECT_EQ(pane.lv_Images->item(0), other);
  EXPECT_EQ(pane.selectedItem(), item);
}

}  // namespace
