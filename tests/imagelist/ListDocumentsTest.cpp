// The list's commands on several entries and on whole documents: picking
// several, deleting them, joining them into one PDF document, importing files
// from outside, and making a document searchable.

#include "Fixtures.h"
#include "support/TestSupport.h"

#include "documents/PdfDocument.h"
#include "documents/PdfPages.h"
#include "imagelist/ImagePane.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/Unitpreview.h"
#include "ocr/DocumentRecognition.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <memory>

using namespace imagelist_fixtures;
using platform::MessageAnswer;
using platform::MessageBoxSeam;

namespace {

// Starts the program, waits at most 120000 ms (two minutes), and returns its standard output
// followed by its standard error as one UTF-8 text, so a failing check can print all the tool
// said; the exit code is stored only when a pointer is passed.
QString runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(120000);
  if (exitCode) *exitCode = process.exitCode();
  return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// The pictures `pdfimages -all` takes out of the document, each as its bytes,
// in page order.
QList<QByteArray> imagesOf(const QString& document) {
  // A new temporary folder on each call, so pictures taken out of an earlier document never mix
  // into this list.
  const QString out = testing_support::makeTempDir("images");
  // The pictures are written under the prefix "i" with a running number, so the sorted listing
  // below keeps the order pdfimages took them out in.
  runTool(QStringLiteral("pdfimages"), {QStringLiteral("-all"), document, out + QStringLiteral("/i")});
  QList<QByteArray> images;
  // A Group 4 picture comes with a note of its parameters, which is no picture.
  for (const QString& name : QDir(out).entryList(QDir::Files, QDir::Name))
    if (!name.endsWith(QLatin1String(".params"))) images << readBytes(out + "/" + name);
  // Empty when the tool writes nothing, which the callers' size assertions then report.
  return images;
}

// The check passes only on exit code 0; otherwise all that qpdf printed goes into the failure
// message.
void expectSoundForQpdf(const QString& path) {
  int code = -1;
  const QString said = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &code);
  EXPECT_EQ(code, 0) << said.toStdString();
}

// Each page's size in whole points, as "WxH".
QStringList pageSizes(const QString& path) {
  // Sizes come from PdfPages and are rounded, so a page of 288 by 144 points reads "288x144" and a
  // fraction of a point does not make a test fail.
  const PdfPages pages(path);
  QStringList sizes;
  for (int page = 0; page < pages.count(); ++page)
    sizes
        << QStringLiteral("%1x%2").arg(qRound(pages.pageSize(page).width())).arg(qRound(pages.pageSize(page).height()));
  return sizes;
}

// A document of pages as a job writes it, each at 72 dpi (a pixel a point).
void writeDocument(const QString& path, const QList<QImage>& pages, int dotsPerInch = 72) {
  // The first page opens the document through create, and each further one is appended; `pages`
  // must hold at least one picture since first() is taken.
  documents::PdfDocumentWriter writer;
  QString error;
  ASSERT_TRUE(writer.create(path, "doc", documents::pdfPageImage(pages.first(), dotsPerInch, &error), &error))
      << error.toStdString();
  for (int k = 1; k < pages.size(); ++k)
    ASSERT_TRUE(writer.append(documents::pdfPageImage(pages.at(k), dotsPerInch, &error), &error))
        << error.toStdString();
}

// Each test gets fresh destination, outside and data folders and a shown pane whose messages are
// recorded instead of shown; questions with Yes and No get `answer`, every other message Ok.
class ListDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing_support::makeTempDir("dest");
    outside = testing_support::makeTempDir("outside");
    dataHome = testing_support::makeTempDir("data");
    // The trash sits under XDG_DATA_HOME, so an undone import lands in dataHome/Trash/files, where
    // the import test looks for it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    MessageBoxSeam::clearShown();
    // The lambda reads `answer` at each request, so a test may change it before a command to get a
    // No.
    MessageBoxSeam::install([this](const platform::MessageRequest& r) {
      return r.buttons == platform::MessageButtons::YesNo ? answer : MessageAnswer::Ok;
    });
    // The folder is read at each call, not copied now, so the test that appends "/gone" to
    // `folder` sends its import to a folder that does not exist.
    pane.setDestination([this] { return folder; });
    // Imported files are named from this base, hence the "Image_" prefix checked in the import
    // test.
    pane.setBaseName([] { return QStringLiteral("Image"); });
    pane.setViewer(&viewer);
    // Opening the preview does nothing here; the import test sets its own function to look at the
    // viewer it is given.
    pane.setViewerShow([](Tfrm_Preview&) {});
    pane.resize(400, 400);
    pane.show();
    // Key clicks reach the list only once the window is active and the list holds the focus, for
    // Delete, Ctrl+J and Ctrl+Z alike.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    pane.lv_Images->setFocus();
  }
  // Removed so the next test never meets a handler that still holds this fixture's `this`.
  void TearDown() override { MessageBoxSeam::uninstall(); }

  // A listed file as a scan leaves it: written into the folder, its entry
  // knowing its path.
  QListWidgetItem* add(const QString& caption, const std::function<void(const QString&)>& write) {
    // The file is written before its entry is added, under the caption as its name, so the entry's
    // path points at a real file from the start.
    write(folder + "/" + caption);
    QImage thumbnail(100, 75, QImage::Format_RGB32);
    thumbnail.fill(Qt::white);
    pane.addEntry(thumbnail, caption, QString(), folder + "/" + caption);
    // The new entry is the last row.
    return pane.lv_Images->item(pane.lv_Images->count() - 1);
  }
  QStringList captions() const {
    QStringList list;
    for (int row = 0; row < pane.lv_Images->count(); ++row) list << pane.lv_Images->item(row)->text();
    return list;
  }
  QStringList messageTexts() const {
    QStringList texts;
    for (const auto& r : MessageBoxSeam::shown()) texts << r.text;
    return texts;
  }
  // Hidden files are counted too, so a dot-named file left behind by a command would show in the
  // comparisons.
  QStringList folderFiles() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
  void selectRows(const QList<int>& rows) {
    pane.lv_Images->clearSelection();
    for (int row : rows) pane.lv_Images->item(row)->setSelected(true);
    // Only the current index moves, not the selection, and it goes to the first row given:
    // selectRows({1, 3, 0}) selects rows 0, 1 and 3 with row 1 current.
    pane.lv_Images->setCurrentItem(pane.lv_Images->item(rows.first()), QItemSelectionModel::Current);
  }
  // Ctrl+Z undoes and Ctrl+Shift+Z redoes, each sent to the list as a user would press them.
  void undoKey() { QTest::keyClick(pane.lv_Images, Qt::Key_Z, Qt::ControlModifier); }
  void redoKey() { QTest::keyClick(pane.lv_Images, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
  // Imports finish while the event loop runs, so this waits until the pane reports none in
  // progress and fails the test if that never happens.
  void waitForImports() {
    ASSERT_TRUE(testing_support::waitUntil([this] { return !pane.importing(); }));
  }

  QString folder;
  QString outside;
  QString dataHome;
  // Yes by default, so a delete is confirmed without a test setting it.
  MessageAnswer answer = MessageAnswer::Yes;
  // Declared before the pane, so the pane, which is given a pointer to it, is destroyed first.
  Tfrm_Preview viewer;
  ImagePane pane;
};

// ---- picking several -------------------------------------------------------

TEST_F(ListDocuments, ShiftArrowsPickSeveralAndTheSingleCommandsKeepToTheCurrentOne) {
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
    add(name, [](const QString& p) { writeBmp(p, quadrants(8, 8)); });
  pane.lv_Images->setCurrentRow(0);
  // Shift+Right from row 0 selects rows 0 and 1 and moves the current entry to row 1; Join needs
  // two entries, and Rename stays enabled with two picked.
  QTest::keyClick(pane.lv_Images, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(pane.selectedEntries().size(), 2);
  EXPECT_EQ(pane.selectedItem(), pane.lv_Images->item(1)) << "the current entry";
  EXPECT_TRUE(pane.Action_Join->isEnabled());
  EXPECT_TRUE(pane.Action_Rename->isEnabled());
  // Ctrl+click takes one out again: the other stays, and so do the commands.
  QTest::mouseClick(pane.lv_Images->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    pane.lv_Images->visualItemRect(pane.lv_Images->item(1)).center());
  // The Ctrl+click on row 1 deselected it, leaving row 0: one entry is too few to join, but Delete
  // and Preview still have it.
  EXPECT_EQ(pane.selectedEntries(), QList<QListWidgetItem*>{pane.lv_Images->item(0)});
  EXPECT_FALSE(pane.Action_Join->isEnabled());
  EXPECT_TRUE(pane.Action_Delete->isEnabled());
  EXPECT_TRUE(pane.Action_Preview->isEnabled());
}

TEST_F(ListDocuments, DeletingSeveralAsksWithTheirCountAndOneUndoBringsThemAllBack) {
  // The JPEG is 16 x 8 and the bitmaps 8 x 8.
  for (const char* name : {"a.bmp", "b.jpg", "c.bmp", "d.bmp"})
    add(name,
        [](const QString& p) { p.endsWith(".jpg") ? writeJpeg(p, quadrants(16, 8)) : writeBmp(p, quadrants(8, 8)); });
  // Its bytes are kept to prove that undo brings back the very file, not a new coding of it.
  const QByteArray jpeg = readBytes(folder + "/b.jpg");
  // Rows 1, 3 and 0 are b.jpg, d.bmp and a.bmp, so the question counts 3 and only c.bmp stays.
  selectRows({1, 3, 0});
  QTest::keyClick(pane.lv_Images, Qt::Key_Delete);
  ASSERT_EQ(messageTexts(), QStringList{"Do you want to delete these 3 files?"});
  EXPECT_EQ(MessageBoxSeam::shown().first().caption, "Files deleting");
  EXPECT_EQ(captions(), QStringList{"c.bmp"});
  EXPECT_EQ(folderFiles(), QStringList{"c.bmp"});
  // Three files gone, yet a single step in the history.
  EXPECT_EQ(pane.history()->count(), 1);

  undoKey();
  EXPECT_EQ(captions(), (QStringList{"a.bmp", "b.jpg", "c.bmp", "d.bmp"}));
  EXPECT_EQ(readBytes(folder + "/b.jpg"), jpeg);
  // Redo deletes them again without asking, which the single question counted at the end shows.
  redoKey();
  EXPECT_EQ(captions(), QStringList{"c.bmp"});
  undoKey();
  EXPECT_EQ(folderFiles(), (QStringList{"a.bmp", "b.jpg", "c.bmp", "d.bmp"}));
  EXPECT_EQ(messageTexts().size(), 1) << messageTexts().join("; ").toStdString();
}

// ---- joining ---------------------------------------------------------------

struct JoinCase {
  // Used as the test's name suffix, "image" or "document".
  const char* name;
  bool pdfFirst;  // the document first in the list: it gets the joined pages
};

// Runs the join test once with the picture first and once with the document first.
class Join : public ListDocuments, public ::testing::WithParamInterface<JoinCase> {};

// Pages told apart by their sizes in points: the JPEG 40x30, the document's
// 50x20 and 20x50, the PNG 30x30.
TEST_P(Join, TheSelectedEntriesBecomeOneDocumentInListOrderAndOneUndoTakesItBack) {
  const bool pdfFirst = GetParam().pdfFirst;
  // The second page is made line art, so the join must carry a bilevel picture beside a colour
  // one.
  const auto writePdf = [](const QString& p) {
    writeDocument(p, {quadrants(50, 20), quadrants(20, 50).convertToFormat(QImage::Format_Mono)});
  };
  const auto writePng = [](const QString& p) {
    QImage picture = quadrants(30, 30);
    // 2835 dots per metre times 0.0254 is 72 dots per inch, so each pixel becomes one point and
    // the page is 30x30.
    picture.setDotsPerMeterX(2835);  // 72 dpi
    picture.setDotsPerMeterY(2835);
    ASSERT_TRUE(picture.save(p, "PNG"));
  };
  const auto writeJpg = [](const QString& p) { writeJpeg(p, quadrants(40, 30)); };
  // Row 0 is never selected and must stay untouched by the join.
  add("other.bmp", [](const QString& p) { writeBmp(p, quadrants(8, 8)); });
  if (pdfFirst) {
    add("letter.pdf", writePdf);
    add("photo.jpg", writeJpg);
  } else {
    add("photo.jpg", writeJpg);
    add("letter.pdf", writePdf);
    // The name the joined document would take is taken already.
    writeBytes(folder + "/photo.pdf", "someone else's");
  }
  add("scan.png", writePng);
  const QByteArray jpeg = readBytes(folder + "/photo.jpg");
  const QByteArray document = readBytes(folder + "/letter.pdf");
  const QList<QByteArray> documentImages = imagesOf(folder + "/letter.pdf");
  ASSERT_EQ(documentImages.size(), 2);
  const QStringList before = captions();

  // Row 3 becomes current, but the pages follow rows 1, 2 and 3, and the joined document is named
  // after the entry in row 1.
  selectRows({3, 1, 2});  // picked out of order: joined in list order
  QTest::keyClick(pane.lv_Images, Qt::Key_J, Qt::ControlModifier);
  ASSERT_TRUE(messageTexts().isEmpty()) << messageTexts().join("; ").toStdString();

  // When the JPEG comes first, its name with .pdf is taken, so the join numbers it photo_1.pdf.
  const QString joinedName = pdfFirst ? "letter.pdf" : "photo_1.pdf";
  const QString joined = folder + "/" + joinedName;
  // The three entries become one in row 1, where the first of them was, and that entry is
  // selected.
  EXPECT_EQ(captions(), (QStringList{"other.bmp", joinedName}));
  EXPECT_EQ(pane.selectedItem(), pane.lv_Images->item(1));
  // Four pages in list order: the document's two, then the JPEG's 40x30 and the PNG's 30x30, or
  // the JPEG's page first when it leads.
  EXPECT_EQ(pageSizes(joined), pdfFirst ? (QStringList{"50x20", "20x50", "40x30", "30x30"})
                                        : (QStringList{"40x30", "50x20", "20x50", "30x30"}));
  expectSoundForQpdf(joined);
  // The JPEG as it was coded, the document's pictures as they were.
  const QList<QByteArray> images = imagesOf(joined);
  ASSERT_EQ(images.size(), 4);
  // Byte equality with the pictures taken before shows that the JPEG and the document's pictures
  // were put in as coded, not decoded and coded again.
  EXPECT_EQ(images.at(pdfFirst ? 2 : 0), jpeg);
  EXPECT_EQ(images.mid(pdfFirst ? 0 : 1, 2), documentImages);
  EXPECT_FALSE(QFile::exists(folder + "/photo.jpg"));
  EXPECT_FALSE(QFile::exists(folder + "/scan.png"));
  // letter.pdf stays only when it received the pages; otherwise its pages went into photo_1.pdf
  // and the file is removed.
  EXPECT_EQ(QFile::exists(folder + "/letter.pdf"), pdfFirst);
  if (!pdfFirst) {
    EXPECT_EQ(readBytes(folder + "/photo.pdf"), "someone else's");
  }
  EXPECT_EQ(pane.Action_Undo->text(), "Undo join");

  // One undo restores all three files byte for byte and the four captions.
  undoKey();
  EXPECT_EQ(captions(), before);
  EXPECT_EQ(readBytes(folder + "/photo.jpg"), jpeg);
  EXPECT_EQ(readBytes(folder + "/letter.pdf"), document);
  EXPECT_TRUE(QFile::exists(folder + "/scan.png"));
  if (!pdfFirst) {
    EXPECT_FALSE(QFile::exists(joined));
  }

  // Redo builds the joined document again without a message.
  redoKey();
  EXPECT_EQ(captions(), (QStringList{"other.bmp", joinedName}));
  EXPECT_EQ(pageSizes(joined).size(), 4);
  EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join("; ").toStdString();
}

// The lambda turns each case's name into the test name, so the two runs show as image and
// document.
INSTANTIATE_TEST_SUITE_P(First, Join, ::testing::Values(JoinCase{"image", false}, JoinCase{"document", true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ListDocuments, AJoinOfOneEntryOrOfADocumentStillWrittenIsRefusedAndChangesNothing) {
  // A single JPEG: the action is disabled, yet the command, run directly, refuses with its own
  // message.
  add("a.jpg", [](const QString& p) { writeJpeg(p, quadrants(16, 16)); });
  selectRows({0});
  EXPECT_FALSE(pane.Action_Join->isEnabled());
  pane.Action_JoinExecute();
  EXPECT_EQ(messageTexts(), QStringList{"Select at least two files to join."});

  // A job still adds pages to this one.
  documents::PdfDocumentWriter writer;
  // The writer stays open to the end of the test, so batch.pdf counts as a document still being
  // written when the join runs.
  QString error;
  ASSERT_TRUE(
      writer.create(folder + "/batch.pdf", "batch", documents::pdfPageImage(quadrants(8, 8), 72, &error), &error));
  // A null image as thumbnail; the entry's path is what the join checks.
  pane.addEntry(QImage(), "batch.pdf", QString(), folder + "/batch.pdf");
  const QByteArray written = readBytes(folder + "/batch.pdf");
  // Forgets the first refusal so that only the second is counted.
  MessageBoxSeam::clearShown();
  selectRows({0, 1});
  pane.Action_JoinExecute();
  ASSERT_EQ(messageTexts().size(), 1);
  EXPECT_TRUE(messageTexts().first().contains("'batch.pdf' is still being scanned"))
      << messageTexts().first().toStdString();
  EXPECT_EQ(captions(), (QStringList{"a.jpg", "batch.pdf"}));
  EXPECT_EQ(readBytes(folder + "/batch.pdf"), written);
  EXPECT_TRUE(QFile::exists(folder + "/a.jpg"));
  // A refused join leaves nothing to undo.
  EXPECT_EQ(pane.history()->count(), 0);
}

TEST_F(ListDocuments, JoinAndRecogniseTextSitInTheContextMenuBeforeTheHistory) {
  const QList<QAction*> actions = pane.lv_Images->actions();
  // indexOf gives -1 when the action is missing, so ASSERT_GT also keeps join - 1 a valid index.
  const int join = int(actions.indexOf(pane.Action_Join));
  ASSERT_GT(join, 0);
  EXPECT_TRUE(actions.at(join - 1)->isSeparator());
  EXPECT_EQ(actions.at(join + 1), pane.Action_RecogniseText);
  EXPECT_LT(join, actions.indexOf(pane.Action_Undo));
  EXPECT_EQ(pane.Action_Join->shortcut(), QKeySequence("Ctrl+J"));
  EXPECT_EQ(pane.Action_RecogniseText->text(), "Recognise text");

  add("a.jpg", [](const QString& p) { writeJpeg(p, quadrants(16, 16)); });
  add("b.pdf", [](const QString& p) { writeDocument(p, {quadrants(16, 16)}); });
  selectRows({0});
  // Recognition is offered for the PDF entry and not for the JPEG one.
  EXPECT_FALSE(pane.Action_RecogniseText->isEnabled());
  selectRows({1});
  EXPECT_TRUE(pane.Action_RecogniseText->isEnabled());
}

// ---- importing -------------------------------------------------------------

TEST_F(ListDocuments, ImportCopiesEachKindAsItIsAndTellsWhyAFileIsRefused) {
  const QString pdf = outside + "/letter.pdf";
  writeDocument(pdf, {quadrants(50, 20)});
  const QString encrypted = outside + "/secret.pdf";
  int code = -1;
  // qpdf writes an encrypted copy with an empty user password, owner password "owner" and a
  // 256-bit key; the test stops if qpdf fails.
  runTool("qpdf", {"--encrypt", "", "owner", "256", "--", pdf, encrypted}, &code);
  ASSERT_EQ(code, 0);
  const QString damaged = outside + "/damaged.pdf";
  // The first 60 bytes of a good document, too few to read as one.
  writeBytes(damaged, readBytes(pdf).left(60));
  // An upper-case extension: the listed copy must still end in ".jpg".
  const QString jpg = outside + "/photo.JPG";
  writeJpeg(jpg, quadrants(40, 30));
  const QString png = outside + "/drawing.png";
  ASSERT_TRUE(quadrants(30, 30).save(png, "PNG"));
  const QString tif = outside + "/fax.tif";
  writeTiff(tif, quadrants(16, 16), TiffKind::Bilevel);
  const QString bmp = outside + "/old.bmp";
  writeBmp(bmp, quadrants(8, 8));
  // PNG bytes under a JPEG name, to be refused as "name says otherwise".
  const QString misnamed = outside + "/really-a-png.jpg";
  QFile::copy(png, misnamed);

  // gone.png is never written; the five good files come in this order: pdf, jpg, png, tif, bmp.
  pane.setImportChooser(
      [&] { return QStringList{pdf, encrypted, jpg, damaged, png, misnamed, tif, bmp, outside + "/gone.png"}; });
  pane.Action_ImportExecute();
  waitForImports();

  // The good ones, in order, under stamped names with their own extensions,
  // byte for byte.
  const QStringList listed = captions();
  // Only the five readable files are listed.
  ASSERT_EQ(listed.size(), 5) << listed.join(", ").toStdString();
  const QStringList sources{pdf, jpg, png, tif, bmp};
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(listed.at(k).startsWith("Image_")) << listed.at(k).toStdString();
    // Each copy keeps its source's extension in lower case, so photo.JPG is listed with a ".jpg"
    // ending.
    EXPECT_TRUE(listed.at(k).endsWith("." + QFileInfo(sources.at(k)).suffix().toLower())) << listed.at(k).toStdString();
    EXPECT_EQ(readBytes(folder + "/" + listed.at(k)), readBytes(sources.at(k))) << listed.at(k).toStdString();
    EXPECT_TRUE(QFile::exists(sources.at(k))) << "copied, never moved";
    // Its thumbnail shows the picture (the first page), not a blank.
    const QImage thumbnail =
        pane.il_Files.at(pane.lv_Images->item(k)->data(ImagePane::ImageIndexRole).toInt()).toImage();
    // Every fourth pixel in both directions is sampled; OR with 0x0f0f0f drops the low four bits
    // of each channel, so 0xff0000 and 0xfc0203 both count as 0xff0f0f and coding noise adds no
    // colours.
    QSet<QRgb> colours;
    for (int y = 0; y < thumbnail.height(); y += 4)
      for (int x = 0; x < thumbnail.width(); x += 4) colours.insert(thumbnail.pixel(x, y) | 0x0f0f0f);
    // A quadrants picture shows several colours; the bilevel TIFF at index 3 can show only black
    // and white, so two suffice there.
    EXPECT_GE(colours.size(), k == 3 ? 2 : 3) << listed.at(k).toStdString();  // the TIFF is black and white
  }
  // Nothing else left in the folder: no copy of a refused file, no staged one.
  QStringList sorted = listed;
  sorted.sort();
  // The folder holds exactly the listed copies.
  EXPECT_EQ(folderFiles(), sorted);

  const QStringList told = messageTexts();
  // Four refusals, in the order the chooser gave the files.
  ASSERT_EQ(told.size(), 4) << told.join("; ").toStdString();
  const QStringList refused{encrypted, damaged, misnamed, outside + "/gone.png"};
  const QStringList why{"encrypted", "damaged", "name says otherwise", "not a file"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(told.at(k).startsWith("Unable to import file '" + refused.at(k) + "': ")) << told.at(k).toStdString();
    EXPECT_TRUE(told.at(k).contains(why.at(k))) << told.at(k).toStdString();
  }

  // The viewer shows an imported picture as it shows a scanned one.
  int shown = 0;
  // Row 2 is the PNG, 30 x 30 pixels, which the viewer must show at that size.
  pane.setViewerShow([&](Tfrm_Preview& opened) {
    ++shown;
    EXPECT_EQ(opened.Image->pictureSize(), QSize(30, 30));
  });
  pane.lv_Images->setCurrentRow(2);
  pane.Action_PreviewExecute();
  EXPECT_EQ(shown, 1);
  // Opening the preview adds no message.
  EXPECT_EQ(messageTexts().size(), 4) << messageTexts().join("; ").toStdString();

  // Each import is its own step: its copy goes to the trash.
  EXPECT_EQ(pane.history()->count(), 5);
  // Five imports are five history steps; undo takes back the last, the bitmap, moving its copy
  // into the trash under dataHome.
  undoKey();
  EXPECT_EQ(captions(), listed.mid(0, 4));
  EXPECT_FALSE(QFile::exists(folder + "/" + listed.at(4)));
  EXPECT_TRUE(QFile::exists(dataHome + "/Trash/files/" + listed.at(4)));
  redoKey();
  EXPECT_EQ(captions(), listed);
}

TEST_F(ListDocuments, AnImportIntoAFolderThatIsNotThereIsToldOnceAndCopiesNothing) {
  const QString jpg = outside + "/photo.jpg";
  writeJpeg(jpg, quadrants(40, 30));
  // The destination function reads `folder` at each call, so this points the import at a missing
  // subfolder.
  folder += "/gone";
  // The same file twice, to show that the missing folder is told once for the whole import.
  pane.importFiles({jpg, jpg});
  waitForImports();
  EXPECT_EQ(messageTexts(), QStringList{"Unable to import: the destination folder '" + folder + "' does not exist"});
  EXPECT_EQ(pane.lv_Images->count(), 0);
  EXPECT_EQ(pane.history()->count(), 0);
}

TEST_F(ListDocuments, FilesDroppedFromAFileManagerAreImported) {
  const QString jpg = outside + "/photo.jpg";
  writeJpeg(jpg, quadrants(40, 30));
  const QString pdf = outside + "/letter.pdf";
  writeDocument(pdf, {quadrants(50, 20)});
  QMimeData data;
  // A file URI list as a file manager sends it, lines ended by CR LF; the web address in it is no
  // local file and is left out.
  data.setData("text/uri-list", (QUrl::fromLocalFile(jpg).toEncoded() + "\r\n" + QUrl::fromLocalFile(pdf).toEncoded() +
                                 "\r\nhttps://example.org/x.png\r\n"));
  EXPECT_EQ(ImagePane::droppedFiles(&data), (QStringList{jpg, pdf}));

  QWidget* viewport = pane.lv_Images->viewport();
  const QPoint at = viewport->rect().center();
  // The drag offers copy and move; the list takes it as a copy, so the originals stay, as checked
  // below.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The drop starts an import; this waits for both entries and for its end.
  ASSERT_TRUE(testing_support::waitUntil([this] { return pane.lv_Images->count() == 2 && !pane.importing(); }));
  EXPECT_EQ(readBytes(folder + "/" + captions().at(0)), readBytes(jpg));
  EXPECT_EQ(readBytes(folder + "/" + captions().at(1)), readBytes(pdf));
  EXPECT_TRUE(QFile::exists(jpg));

  // Text is no file: not taken.
  QMimeData text;
  // Plain text with no URI list.
  text.setText("hello");
  QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// ---- recognising text ------------------------------------------------------

// A page of large black words on white, at 300 dpi.
QImage textPage() {
  // 1200 by 600 pixels at 300 dpi are 4 by 2 inches, that is 288 by 144 points, the page sizes
  // checked after recognition.
  QImage page(1200, 600, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(90);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // Both lines appear on each of the two pages, so each word is found twice in the recognised
  // text.
  painter.drawText(QRect(60, 100, 1100, 200), Qt::AlignLeft, QStringLiteral("QUARTERLY REPORT"));
  painter.drawText(QRect(60, 320, 1100, 200), Qt::AlignLeft, QStringLiteral("Brown foxes"));
  return page;
}

class RecogniseText : public ListDocuments {
 protected:
  void SetUp() override {
    ListDocuments::SetUp();
    // The pane gets the recognition function and a function giving the language, here always
    // "eng".
    pane.setTextRecognition(ocr::recogniseDocumentText, [] { return QStringLiteral("eng"); });
  }
  // Runs the command on the entry and waits for its end; the failure told.
  QString recognise(QListWidgetItem* entry) {
    selectRows({pane.lv_Images->row(entry)});
    // The spy is made before the trigger so that a quickly sent finish is not missed.
    QSignalSpy finished(&pane, &ImagePane::textFinished);
    pane.Action_RecogniseText->trigger();
    // Recognition may take long, so up to 120 seconds are given; "<no end>" then makes the failure
    // plain in the comparison.
    if (!testing_support::waitUntil([&] { return !finished.isEmpty(); }, std::chrono::seconds(120)))
      return QStringLiteral("<no end>");
    // The first argument of the first finish: the failure text, empty on success.
    return finished.first().at(0).toString();
  }
};

TEST_F(RecogniseText, TheWordsAreLaidOverThePagesWhosePicturesStayAsTheyWereAndUndoPutsTheDocumentBack) {
  QListWidgetItem* entry = add("report.pdf", [](const QString& p) {
    // Two pages at 300 dpi, the second line art.
    writeDocument(p, {textPage(), textPage().convertToFormat(QImage::Format_Mono)}, 300);
  });
  const QString path = folder + "/report.pdf";
  const QByteArray before = readBytes(path);
  const QList<QByteArray> pictures = imagesOf(path);
  ASSERT_EQ(pictures.size(), 2);
  // Before recognition pdftotext finds no text at all.
  ASSERT_TRUE(runTool("pdftotext", {path, "-"}).trimmed().isEmpty());
  // Made before the command so that every progress report is caught.
  QSignalSpy progress(&pane, &ImagePane::textProgress);

  EXPECT_EQ(recognise(entry), QString());
  ASSERT_TRUE(messageTexts().isEmpty()) << messageTexts().join("; ").toStdString();
  const QString text = runTool("pdftotext", {path, "-"});
  for (const char* word : {"QUARTERLY", "REPORT", "Brown", "foxes"})
    EXPECT_EQ(text.count(word), 2) << word << " in: " << text.toStdString();
  // The page pictures come out byte for byte as before: the text is laid over them.
  EXPECT_EQ(imagesOf(path), pictures);
  EXPECT_EQ(pageSizes(path), (QStringList{"288x144", "288x144"}));
  expectSoundForQpdf(path);
  ASSERT_FALSE(progress.isEmpty());
  // The last report is page 2 of 2.
  EXPECT_EQ(progress.last(), (QList<QVariant>{2, 2}));
  EXPECT_EQ(pane.Action_Undo->text(), "Undo text recognition");
  // No temporary file is left in the folder.
  EXPECT_EQ(folderFiles(), QStringList{"report.pdf"}) << "nothing left beside it";

  const QByteArray searchable = readBytes(path);
  // Undo gives back the exact old bytes and redo the searchable ones.
  undoKey();
  EXPECT_EQ(readBytes(path), before);
  redoKey();
  EXPECT_EQ(readBytes(path), searchable);

  // Every page has its text now: the user is told, nothing changes.
  MessageBoxSeam::clearShown();
  // A second run finds text on every page, so it tells the user and returns no failure.
  EXPECT_EQ(recognise(entry), QString());
  EXPECT_EQ(messageTexts(), QStringList{"Every page of 'report.pdf' has its text already."});
  EXPECT_EQ(readBytes(path), searchable);
}

TEST_F(RecogniseText, AFailureIsToldAndLeavesTheDocumentAsItWas) {
  // A PDF header and nothing more, which recognition can't read.
  QListWidgetItem* entry = add("broken.pdf", [](const QString& p) { writeBytes(p, "%PDF-1.4 nothing else"); });
  const QByteArray before = readBytes(folder + "/broken.pdf");
  const QString failure = recognise(entry);
  EXPECT_TRUE(failure.startsWith("Unable to recognise the text of 'broken.pdf': ")) << failure.toStdString();
  // The failure returned by the finish signal is the text shown, and it is shown only once.
  EXPECT_EQ(messageTexts(), QStringList{failure});
  EXPECT_EQ(readBytes(folder + "/broken.pdf"), before);
  // A failed recognition adds no undo step and leaves nothing beside the file.
  EXPECT_EQ(pane.history()->count(), 0);
  EXPECT_EQ(folderFiles(), QStringList{"broken.pdf"});
}

}  // namespace
