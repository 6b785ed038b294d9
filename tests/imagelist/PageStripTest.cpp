// Arranging a document's pages in the viewer's strip: the orders the
// commands make, the versions kept for the history, and the commands
// themselves on small documents whose pages are told apart by their widths.

#include "Fixtures.h"
#include "support/TestSupport.h"

#include "documents/PdfDocument.h"
#include "documents/PdfPages.h"
#include "documents/PdfRotation.h"
#include "imagelist/DocumentVersions.h"
#include "imagelist/ImagePane.h"
#include "imagelist/PageArrangement.h"
#include "imagelist/PageStrip.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/Unitpreview.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "platform/TemporaryCopies.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <memory>

#include <sys/stat.h>

using namespace imagelist_fixtures;
using platform::MessageAnswer;
using platform::MessageBoxSeam;

namespace {

// ---- the orders ------------------------------------------------------------

struct OrderCase {
  // Used as the test's name suffix through the lambda passed to INSTANTIATE_TEST_SUITE_P, so it
  // must stay a valid gtest name: letters, digits and underscores only, and unique among the rows.
  const char* name;
  // Selects which order function the test calls; any other text calls none and leaves the order
  // empty, so the row fails unless expected is empty too.
  const char* how;  // "up", "down", "drop", "keep"
  int count;
  QList<int> pages;
  // The page the selected pages are put in front of, as an index in the old order; a value equal
  // to count means the end, as in drop_at_the_end.
  int before;  // "drop" only
  // The new order as a list of old page indices by new position, e.g. {3, 0, 1, 2} means the old
  // last page now comes first.
  QList<int> expected;
};

class PageOrders : public ::testing::TestWithParam<OrderCase> {};

// Each row checks one pure order function alone, with no document or window involved, so a change
// to the arranging rules shows up here first.
TEST_P(PageOrders, AreThoseOfTheCommand) {
  const OrderCase& c = GetParam();
  const QString how = c.how;
  QList<int> order;
  // Up and down share one function: -1 moves each listed page one place toward the front, 1 one
  // place toward the end.
  if (how == "up") order = pagesMovedByOne(c.count, c.pages, -1);
  if (how == "down") order = pagesMovedByOne(c.count, c.pages, 1);
  if (how == "drop") order = pagesDropped(c.count, c.pages, c.before);
  if (how == "keep") order = pagesKept(c.count, c.pages);
  EXPECT_EQ(order, c.expected);
}

// Worked rows: up_apart moves pages 1 and 3 separately, each swapping with the unselected page
// above it, giving {1, 0, 3, 2, 4}; in up_block_at_start_and_another the block {0, 1} cannot rise
// and stays put while 3 passes 2; drop_apart_pages_together takes 0 and 3 out of the order,
// leaving {1, 2, 4}, and puts them together before page 2, giving {1, 0, 3, 2, 4}; a drop just
// before or just after its own block leaves the order unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageOrders,
    ::testing::Values(OrderCase{"up_one", "up", 4, {2}, 0, {0, 2, 1, 3}},
                      OrderCase{"up_a_block", "up", 5, {2, 3}, 0, {0, 2, 3, 1, 4}},
                      OrderCase{"up_at_the_start_stays", "up", 3, {0}, 0, {0, 1, 2}},
                      OrderCase{"up_block_at_start_and_another", "up", 5, {0, 1, 3}, 0, {0, 1, 3, 2, 4}},
                      OrderCase{"up_apart", "up", 5, {1, 3}, 0, {1, 0, 3, 2, 4}},
                      OrderCase{"down_one", "down", 4, {1}, 0, {0, 2, 1, 3}},
                      OrderCase{"down_at_the_end_stays", "down", 3, {1, 2}, 0, {0, 1, 2}},
                      OrderCase{"down_out_of_range_ignored", "down", 3, {7, -1}, 0, {0, 1, 2}},
                      OrderCase{"drop_last_to_front", "drop", 4, {3}, 0, {3, 0, 1, 2}},
                      OrderCase{"drop_apart_pages_together", "drop", 5, {0, 3}, 2, {1, 0, 3, 2, 4}},
                      OrderCase{"drop_at_the_end", "drop", 4, {0, 1}, 4, {2, 3, 0, 1}},
                      OrderCase{"drop_onto_itself", "drop", 4, {1, 2}, 2, {0, 1, 2, 3}},
                      OrderCase{"drop_just_after_itself", "drop", 4, {1}, 2, {0, 1, 2, 3}},
                      OrderCase{"keep_all_but", "keep", 5, {1, 3}, 0, {0, 2, 4}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- documents ---------------------------------------------------------------

// A document of `pages` pages, page k (from 0) 60 + 20 k pixels wide at 100
// dots per inch, 100 high; mixed codings, as scans are.
void writeMarkedDocument(const QString& path, int pages) {
  // Page k is 60 + 20 k pixels wide, so page 3 is 120 pixels; pageMarks reads that width back to
  // tell the pages apart after they are moved.
  documents::PdfDocumentWriter writer;
  QString error;
  for (int k = 0; k < pages; ++k) {
    QImage page = quadrants(60 + 20 * k, 100);
    // Odd pages are turned into one-bit images, so each document mixes colour and black-and-white
    // page codings.
    if (k % 2 == 1) page = page.convertToFormat(QImage::Format_Mono);
    const documents::PdfPageImage image = documents::pdfPageImage(page, 100, &error);
    // The first page creates the file and every later page is appended to it; a failed ASSERT here
    // returns only from this helper, so the calling test goes on and fails at its later checks.
    ASSERT_TRUE(k == 0 ? writer.create(path, "marked", image, &error) : writer.append(image, &error))
        << error.toStdString();
  }
}

// The pages of the document at `path` by their marks (as written above);
// a turned page counts by its width before the turn.
QList<int> pageMarks(const QString& path) {
  QList<int> marks;
  const PdfPages document(path);
  const QList<int> rotations = documents::pdfPageRotations(path);
  for (int page = 0; page < document.count(); ++page) {
    // The size is in points at 72 per inch, and the pages were written at 100 dots per inch, so
    // width / 0.72 gives pixels back: page 2 is 100 pixels, that is 72 points, and (72 / 0.72 -
    // 60) / 20 = 2.
    QSizeF size = document.pageSize(page);
    // A turn of 90 or 270 swaps width and height, so transposing restores the width before the
    // turn; value() gives 0 for a page missing from the list, which counts as unturned.
    if (rotations.value(page) % 180 != 0) size.transpose();
    marks << qRound((size.width() / 0.72 - 60) / 20);
  }
  return marks;
}

// An empty result means the document passed the check; otherwise it holds qpdf's report, or a note
// that it ran past the 30 second limit or never started.
QString qpdfCheck(const QString& path) {
  QProcess check;
  check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
  if (!check.waitForFinished(30000)) return QStringLiteral("qpdf did not finish");
  return check.exitCode() == 0 ? QString() : QString::fromUtf8(check.readAllStandardOutput());
}

unsigned modeOf(const QString& path) {
  struct stat status;
  // Keeps the permission bits along with the set-id and sticky bits; a file that cannot be stat'ed
  // gives 0, which fails every mode check below.
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(DocumentVersion, KeepsBothVersionsPrivatelyAndPutsEachBackByTheBytes) {
  const QString folder = testing_support::makeTempDir("versions");
  const QString path = folder + "/a.pdf";
  writeBytes(path, "version one");
  // 0640: the owner may read and write, the group may only read, so the test can tell a copied
  // mode from a default one.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  // The temporary folder may already hold files from other tests, so only names added after this
  // snapshot are counted as this change's copies.
  const QStringList keptBefore = QDir(platform::TemporaryCopies::folder()).entryList(QDir::Files | QDir::Hidden);
  {
    // The constructor has the callback write the new version to a staged file and then puts that
    // in the document's place, keeping both the old and the new bytes aside.
    DocumentVersionChange change(path, [](const QString& staged) { writeBytes(staged, "version two"); });
    EXPECT_EQ(readBytes(path), "version two");
    // The new version has the document's permissions; the kept ones are the user's alone.
    EXPECT_EQ(modeOf(path), 0640u);
    const QDir temp(platform::TemporaryCopies::folder());
    QStringList kept = temp.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : keptBefore) kept.removeAll(name);
    // Exactly two kept copies: the version from before the change and the one from after it.
    ASSERT_EQ(kept.size(), 2);
    for (const QString& name : kept) {
      EXPECT_EQ(modeOf(temp.filePath(name)), 0600u) << name.toStdString();
    }
    // Each put copies the kept bytes back, so the file alternates between the versions exactly,
    // not just in content.
    change.putBefore();
    EXPECT_EQ(readBytes(path), "version one");
    change.putAfter();
    EXPECT_EQ(readBytes(path), "version two");

    // Changed since: neither is put back, and the file stays as it is.
    writeBytes(path, "edited elsewhere");
    // A put first compares the file with the version it last put there; a file edited or removed
    // in between is left alone and the put throws with the reason.
    EXPECT_EQ(thrownText([&] { change.putBefore(); }), "the file has changed since");
    EXPECT_EQ(readBytes(path), "edited elsewhere");
    QFile::remove(path);
    EXPECT_EQ(thrownText([&] { change.putAfter(); }), "the file is no longer there");
  }
  // Gone with the change.
  EXPECT_EQ(QDir(platform::TemporaryCopies::folder()).entryList(QDir::Files | QDir::Hidden), keptBefore);
}

TEST(DocumentVersion, AWriteThatFailsLeavesTheDocumentAndKeepsNothing) {
  const QString folder = testing_support::makeTempDir("versions");
  const QString path = folder + "/a.pdf";
  writeBytes(path, "version one");
  const QStringList keptBefore = QDir(platform::TemporaryCopies::folder()).entryList(QDir::Files | QDir::Hidden);
  // The callback throws after writing part of the new version; the error passes out of the
  // constructor unchanged.
  EXPECT_EQ(thrownText([&] {
              DocumentVersionChange change(path, [](const QString& staged) {
                writeBytes(staged, "half");
                throw platform::Error("the disk is full");
              });
            }),
            "the disk is full");
  EXPECT_EQ(readBytes(path), "version one");
  // No staged or half-written file is left beside the document.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"a.pdf"});
  EXPECT_EQ(QDir(platform::TemporaryCopies::folder()).entryList(QDir::Files | QDir::Hidden), keptBefore);
}

TEST(DocumentVersion, ANewDocumentBesideTakesTheFirstFreeNumber) {
  // The number goes before the last extension only, so "a.b.pdf" keeps "a.b" whole, and a name
  // without a dot just gets " (n)" on its end.
  EXPECT_EQ(numberedFileName("scan_0001.pdf", 2), "scan_0001 (2).pdf");
  EXPECT_EQ(numberedFileName("a.b.pdf", 3), "a.b (3).pdf");
  EXPECT_EQ(numberedFileName("plain", 2), "plain (2)");
  const QString folder = testing_support::makeTempDir("beside");
  writeBytes(folder + "/a.pdf", "first");
  writeBytes(folder + "/a (2).pdf", "taken");
  // "a (2).pdf" already exists, so the new document goes to the next free name, "a (3).pdf", and
  // the file found there is not touched.
  const QString made = writeDocumentBeside(folder + "/a.pdf", [](const QString& staged) { writeBytes(staged, "new"); });
  EXPECT_EQ(made, folder + "/a (3).pdf");
  EXPECT_EQ(readBytes(made), "new");
  EXPECT_EQ(readBytes(folder + "/a (2).pdf"), "taken");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"a (2).pdf", "a (3).pdf", "a.pdf"}));
}

// ---- the strip in the viewer ---------------------------------------------------

class Strip : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing_support::makeTempDir("strip");
    dataHome = testing_support::makeTempDir("data");
    // Points the user's data folder into the test's own folder, so pages or documents sent to the
    // trash land under dataHome/Trash and can be checked there.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    MessageBoxSeam::clearShown();
    // Every question with Yes and No buttons gets the fixture's current answer and every other box
    // gets Ok; the seam also records each request, which the tests read back through shown().
    MessageBoxSeam::install([this](const platform::MessageRequest& r) {
      return r.buttons == platform::MessageButtons::YesNo ? answer : MessageAnswer::Ok;
    });
    pane.setDestination([this] { return folder; });
    pane.setViewer(&viewer);
    // The viewer is only shown, not run modally, so the test can go on driving it with keys and
    // clicks.
    pane.setViewerShow([](Tfrm_Preview& shown) { shown.show(); });
  }
  void TearDown() override {
    viewer.hide();
    MessageBoxSeam::uninstall();
  }

  // The document listed and shown in the viewer, its strip with the focus.
  void open(const QString& caption, int pages) {
    path = folder + "/" + caption;
    writeMarkedDocument(path, pages);
    // The list entry's thumbnail is a blank 100×75 image; only the path ties the entry to the
    // document.
    pane.addEntry(QImage(100, 75, QImage::Format_RGB32), caption, QString(), path);
    // Preview acts on the current row, so the newest entry is made current before it runs.
    pane.lv_Images->setCurrentRow(pane.lv_Images->count() - 1);
    pane.Action_PreviewExecute();
    // Key clicks go to the active window, so the viewer must be active before any key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
    // The commands' shortcuts act on the strip, so it takes the focus.
    viewer.lv_Pages->setFocus();
  }
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(viewer.lv_Pages, k, modifiers);
    // Commands that write the document run off the window thread, so each key waits for the pane
    // to finish arranging before the test looks at the file.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !pane.isArranging(); }));
  }
  // The list must not be empty: its first page becomes the page shown.
  void select(const QList<int>& pages) { viewer.lv_Pages->selectPages(pages, pages.first()); }
  QStringList messageTexts() const {
    QStringList texts;
    for (const auto& r : MessageBoxSeam::shown()) texts << r.text;
    return texts;
  }
  QStringList captions() const {
    QStringList list;
    for (int row = 0; row < pane.lv_Images->count(); ++row) list << pane.lv_Images->item(row)->text();
    return list;
  }

  QString folder;
  QString dataHome;
  QString path;
  MessageAnswer answer = MessageAnswer::Yes;
  // The viewer is declared before the pane, so it is destroyed after the pane that holds a pointer
  // to it.
  Tfrm_Preview viewer;
  ImagePane pane;
};

TEST_F(Strip, ShowsForDocumentsOnlyAndFollowsThePageShown) {
  writeBmp(folder + "/a.bmp", quadrants(8, 8));
  pane.addEntry(QImage(100, 75, QImage::Format_RGB32), "a.bmp", QString(), folder + "/a.bmp");
  pane.lv_Images->setCurrentRow(0);
  pane.Action_PreviewExecute();
  // A single image has no pages to arrange, so neither the strip nor Split here is shown for it.
  EXPECT_FALSE(viewer.lv_Pages->isVisible());
  EXPECT_FALSE(viewer.Action_SplitHere->isVisible());
  viewer.hide();

  open("batch.pdf", 5);
  EXPECT_TRUE(viewer.lv_Pages->isVisible());
  EXPECT_TRUE(viewer.Action_SplitHere->isVisible());
  EXPECT_EQ(viewer.lv_Pages->count(), 5);
  // Thumbnails are labelled from 1 while page indices count from 0.
  EXPECT_EQ(viewer.lv_Pages->item(4)->text(), "5");
  // Page Down in the strip goes one page on, and the strip's selection with it.
  key(Qt::Key_PageDown);
  key(Qt::Key_PageDown);
  EXPECT_EQ(viewer.pageIndex(), 2);
  EXPECT_EQ(viewer.lv_Pages->selectedPages(), QList<int>{2});
  key(Qt::Key_End);
  EXPECT_EQ(viewer.windowTitle(), "Previewing... batch.pdf - page 5 of 5");
  // A click on a thumbnail shows that page.
  const QRect second = viewer.lv_Pages->visualItemRect(viewer.lv_Pages->item(1));
  QTest::mouseClick(viewer.lv_Pages->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(viewer.windowTitle(), "Previewing... batch.pdf - page 2 of 5");
  // Shift+Down extends the selection.
  key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(viewer.selectedPages(), (QList<int>{1, 2}));
  // On failure the texts of the boxes that were shown are printed to explain it.
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
}

TEST_F(Strip, KeysMoveTheSelectedPagesAndTheHistoryTakesThemBackByTheBytes) {
  open("batch.pdf", 5);
  const QByteArray original = readBytes(path);
  select({1, 2});
  // Pages 1 and 2 move down past page 3 together: {0, 3, 1, 2, 4}, and the selection follows them
  // to positions 2 and 3.
  key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(pageMarks(path), (QList<int>{0, 3, 1, 2, 4}));
  EXPECT_EQ(viewer.selectedPages(), (QList<int>{2, 3}));
  EXPECT_EQ(qpdfCheck(path), "");
  const QByteArray once = readBytes(path);
  key(Qt::Key_Up, Qt::ControlModifier);
  key(Qt::Key_Up, Qt::ControlModifier);
  // Two ups bring the pair to the front, {1, 2, 0, 3, 4}; the third changes nothing and adds no
  // history step, so the history holds three steps, not four.
  key(Qt::Key_Up, Qt::ControlModifier);  // at the start: nothing more
  EXPECT_EQ(pageMarks(path), (QList<int>{1, 2, 0, 3, 4}));
  EXPECT_EQ(viewer.selectedPages(), (QList<int>{0, 1}));
  EXPECT_EQ(pane.history()->count(), 3);
  EXPECT_EQ(pane.Action_Undo->text(), "Undo move pages up");

  // Each undo puts back the exact bytes from before its step, so after two undos the file equals
  // the bytes from after the first move.
  key(Qt::Key_Z, Qt::ControlModifier);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(readBytes(path), once);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(readBytes(path), original);
  // Undo also brings back the selection the step started from.
  EXPECT_EQ(viewer.selectedPages(), (QList<int>{1, 2}));
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(readBytes(path), once);
  EXPECT_EQ(viewer.pageCount(), 5);
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
}

TEST_F(Strip, ADropPutsTheSelectedPagesBeforeThePageDroppedOn) {
  open("batch.pdf", 5);
  select({3, 4});
  const QRect first = viewer.lv_Pages->visualItemRect(viewer.lv_Pages->item(0));
  // The point is 2 pixels below the top of page 0, in its upper half, so the pages go before it.
  viewer.lv_Pages->dropSelectedAt(first.topLeft() + QPoint(first.width() / 2, 2));
  // A drop does not pass through key(), so the test itself waits for the history step and for the
  // writing to end.
  ASSERT_TRUE(testing_support::waitUntil([&] { return pane.history()->count() == 1 && !pane.isArranging(); }));
  EXPECT_EQ(pageMarks(path), (QList<int>{3, 4, 0, 1, 2}));
  EXPECT_EQ(viewer.selectedPages(), (QList<int>{0, 1}));
  EXPECT_EQ(qpdfCheck(path), "");

  // Onto the lower half of the last page: to the end.
  select({0});
  const QRect last = viewer.lv_Pages->visualItemRect(viewer.lv_Pages->item(4));
  // 2 pixels above the bottom of the last page, in its lower half: the page goes after it, to the
  // end, so {3, 4, 0, 1, 2} becomes {4, 0, 1, 2, 3}.
  viewer.lv_Pages->dropSelectedAt(last.bottomLeft() + QPoint(last.width() / 2, -2));
  ASSERT_TRUE(testing_support::waitUntil([&] { return pane.history()->count() == 2 && !pane.isArranging(); }));
  EXPECT_EQ(pageMarks(path), (QList<int>{4, 0, 1, 2, 3}));
}

struct DeleteCase {
  const char* name;
  MessageAnswer answer;
  QList<int> selected;
  // Marks of the pages left after deleting, in order.
  QList<int> left;  // empty: the document as it was
  const char* question;
};

class DeletePages : public Strip, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeletePages, AsksThenDeletesOrLeavesTheDocument) {
  const DeleteCase& c = GetParam();
  answer = c.answer;
  open("batch.pdf", 5);
  const QByteArray original = readBytes(path);
  select(c.selected);
  key(Qt::Key_Delete);
  // Each case, refused ones included, shows exactly one box.
  ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
  const auto& shown = MessageBoxSeam::shown().first();
  EXPECT_EQ(shown.text, c.question);
  EXPECT_EQ(shown.caption, "Page deleting");
  EXPECT_EQ(shown.icon, platform::MessageIcon::Warning);
  // Both a No and a refusal leave the file's bytes as they were and record no history step.
  if (c.left.isEmpty()) {
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(pane.history()->count(), 0);
    return;
  }
  EXPECT_EQ(pageMarks(path), c.left);
  EXPECT_EQ(qpdfCheck(path), "");
  EXPECT_EQ(viewer.pageCount(), c.left.size());
  // Deleting pages changes the document only; its list entry stays.
  EXPECT_EQ(captions(), QStringList{"batch.pdf"});  // the entry stays
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(readBytes(path), original);
  EXPECT_EQ(viewer.pageCount(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeletePages,
    ::testing::Values(DeleteCase{"one", MessageAnswer::Yes, {2}, {0, 1, 3, 4}, "Do you want to delete this page?"},
                      DeleteCase{
                          "several", MessageAnswer::Yes, {0, 3}, {1, 2, 4}, "Do you want to delete these 2 pages?"},
                      DeleteCase{"no_leaves_it", MessageAnswer::No, {1, 2}, {}, "Do you want to delete these 2 pages?"},
                      DeleteCase{"every_page_refused",
                                 MessageAnswer::Yes,
                                 {0, 1, 2, 3, 4},
                                 {},
                                 "A document keeps at least one page. To delete the whole document, delete it "
                                 "from the list."}),
    [](const auto& row) { return std::string(row.param.name); });

// Ctrl+R adds 90 degrees to each selected page, and Ctrl+U adds 180 more, giving 270; the
// unselected page 1 stays at 0.
TEST_F(Strip, TheTurnKeysTurnTheSelectedPagesInOneStep) {
  open("batch.pdf", 4);
  const QByteArray original = readBytes(path);
  select({0, 2, 3});
  key(Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{90, 0, 90, 90}));
  key(Qt::Key_U, Qt::ControlModifier);
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{270, 0, 270, 270}));
  // Turning does not move pages: pageMarks undoes the swapped width, so the marks stay in order.
  EXPECT_EQ(pageMarks(path), (QList<int>{0, 1, 2, 3}));
  EXPECT_EQ(qpdfCheck(path), "");
  // The last step is named by the turn it made.
  EXPECT_EQ(pane.Action_Undo->text(), "Undo rotate 180\u00b0");
  key(Qt::Key_Z, Qt::ControlModifier);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(readBytes(path), original);
  // One page alone turns as before, by itself.
  select({1});
  // Ctrl+L turns the other way: page 1 goes from 0 to 270.
  key(Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{0, 270, 0, 0}));
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
}

TEST_F(Strip, SplitHereMakesTheRestANewDocumentListedAfterIt) {
  writeBmp(folder + "/other.bmp", quadrants(8, 8));
  open("batch.pdf", 5);
  pane.addEntry(QImage(100, 75, QImage::Format_RGB32), "other.bmp", QString(), folder + "/other.bmp");
  // An entry after it, as the run goes on; the document stays selected.
  pane.lv_Images->setCurrentRow(0);
  // A file not made by the pane already holds "batch (2).pdf", so the split must skip to "batch
  // (3).pdf" and leave it untouched.
  writeBytes(folder + "/batch (2).pdf", "someone's file");
  const QByteArray original = readBytes(path);
  QSignalSpy split(&pane, &ImagePane::documentSplit);
  key(Qt::Key_PageDown);
  key(Qt::Key_PageDown);
  // Ctrl+B splits before the page shown, index 2: pages 0 and 1 stay and pages 2 to 4 become the
  // new document.
  key(Qt::Key_B, Qt::ControlModifier);

  const QString made = folder + "/batch (3).pdf";
  EXPECT_EQ(pageMarks(path), (QList<int>{0, 1}));
  EXPECT_EQ(pageMarks(made), (QList<int>{2, 3, 4}));
  EXPECT_EQ(qpdfCheck(path), "");
  EXPECT_EQ(qpdfCheck(made), "");
  EXPECT_EQ(readBytes(folder + "/batch (2).pdf"), "someone's file");
  // The new entry goes right after its document, ahead of the entry that was already there.
  EXPECT_EQ(captions(), (QStringList{"batch.pdf", "batch (3).pdf", "other.bmp"}));
  EXPECT_EQ(pane.entryPath(pane.lv_Images->item(1)), made);
  ASSERT_EQ(split.size(), 1);
  EXPECT_EQ(split.first().at(2).toString(), made);
  // Argument 4 is 1, the row the new entry took in the list.
  EXPECT_EQ(split.first().at(4).toInt(), 1);
  EXPECT_EQ(viewer.windowTitle(), "Previewing... batch.pdf - page 2 of 2");
  const QByteArray first = readBytes(path);
  const QByteArray rest = readBytes(made);

  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(readBytes(path), original);
  EXPECT_FALSE(QFile::exists(made));
  // Undoing the split moves the new document into the trash under dataHome rather than deleting
  // it, with its bytes intact.
  EXPECT_EQ(readBytes(dataHome + "/Trash/files/batch (3).pdf"), rest);
  EXPECT_EQ(captions(), (QStringList{"batch.pdf", "other.bmp"}));
  EXPECT_EQ(viewer.pageCount(), 5);
  // Redo writes both files back byte for byte and lists the new entry again.
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(readBytes(path), first);
  EXPECT_EQ(readBytes(made), rest);
  EXPECT_EQ(captions(), (QStringList{"batch.pdf", "batch (3).pdf", "other.bmp"}));
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();

  // On the first page there is nothing to split off.
  key(Qt::Key_Home);
  // Splitting on the first page is refused with a box captioned "Split here", and no entry is
  // added.
  key(Qt::Key_B, Qt::ControlModifier);
  ASSERT_EQ(MessageBoxSeam::shown().size(), 1);
  EXPECT_EQ(MessageBoxSeam::shown().first().caption, "Split here");
  EXPECT_EQ(pane.lv_Images->count(), 3);
}

struct RefusedCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* what;
};

class RefusedWhileWritten : public Strip, public ::testing::WithParamInterface<RefusedCase> {};

// A job's writer still adds pages to the file it opened: a new version put
// in its place would lose them.
TEST_P(RefusedWhileWritten, TellsAndLeavesTheDocument) {
  const RefusedCase& c = GetParam();
  path = folder + "/batch.pdf";
  // The writer is kept open across the test, with four pages, as a job that is still adding pages
  // to the file.
  documents::PdfDocumentWriter writer;
  QString error;
  ASSERT_TRUE(writer.create(path, "batch", documents::pdfPageImage(quadrants(60, 100), 100, &error), &error));
  for (int k = 1; k < 4; ++k)
    ASSERT_TRUE(writer.append(documents::pdfPageImage(quadrants(60 + 20 * k, 100), 100, &error), &error));
  pane.addEntry(QImage(100, 75, QImage::Format_RGB32), "batch.pdf", QString(), path);
  pane.lv_Images->setCurrentRow(0);
  pane.Action_PreviewExecute();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
  viewer.lv_Pages->setFocus();
  const QByteArray before = readBytes(path);
  select({1, 2});
  key(c.key, c.modifiers);

  const QStringList texts = messageTexts();
  ASSERT_FALSE(texts.isEmpty());
  // Moves, deletes and turns share one wording; only the split names itself. The path is given as
  // the pane knows it.
  EXPECT_EQ(texts.last(), QString("Unable to %1 '%2': the document is still being scanned or given its text; try "
                                  "again when that has ended")
                              .arg(c.what, path));
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(pane.history()->count(), 0);
  EXPECT_EQ(pane.lv_Images->count(), 1);
  // The writer goes on.
  EXPECT_TRUE(writer.append(documents::pdfPageImage(quadrants(160, 100), 100, &error), &error)) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Commands, RefusedWhileWritten,
                         ::testing::Values(RefusedCase{"move", Qt::Key_Up, Qt::ControlModifier, "arrange the pages of"},
                                           RefusedCase{"delete", Qt::Key_Delete, Qt::NoModifier,
                                                       "arrange the pages of"},
                                           RefusedCase{"turn", Qt::Key_R, Qt::ControlModifier, "arrange the pages of"},
                                           RefusedCase{"split", Qt::Key_B, Qt::ControlModifier, "split"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A long document shows at once, its thumbnails filling in after; the
// window goes on answering while it is written anew.
TEST_F(Strip, ALongDocumentOpensAtOnceAndIsWrittenOffTheWindowsThread) {
  QElapsedTimer opening;
  path = folder + "/long.pdf";
  writeMarkedDocument(path, 200);
  pane.addEntry(QImage(100, 75, QImage::Format_RGB32), "long.pdf", QString(), path);
  pane.lv_Images->setCurrentRow(0);
  opening.start();
  pane.Action_PreviewExecute();
  // The time until the viewer is up, before any thumbnail is drawn; all 200 strip rows exist at
  // once.
  const qint64 openedMs = opening.elapsed();
  EXPECT_EQ(viewer.lv_Pages->count(), 200);
  ASSERT_TRUE(testing_support::waitUntil([&] { return viewer.lv_Pages->thumbnailsDrawn() == 200; }));
  const qint64 filledMs = opening.elapsed();
  // Timings are printed for reading only; no limit is asserted on them.
  std::printf("200 pages: viewer open in %lld ms, thumbnails drawn in %lld ms\n", static_cast<long long>(openedMs),
              static_cast<long long>(filledMs));

  ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
  viewer.lv_Pages->setFocus();
  viewer.lv_Pages->selectPages({199}, 199);
  QElapsedTimer moving;
  moving.start();
  // Sent directly instead of through key(), so the moving is still running when the call returns
  // and the progress bar can be checked.
  QTest::keyClick(viewer.lv_Pages, Qt::Key_Up, Qt::ControlModifier);
  const qint64 keyMs = moving.elapsed();
  EXPECT_TRUE(pane.isArranging());
  EXPECT_TRUE(viewer.pb_Arrange->isVisible());
  // Closing meanwhile waits for the end.
  viewer.reject();
  EXPECT_TRUE(viewer.isVisible());
  ASSERT_TRUE(testing_support::waitUntil([&] { return !pane.isArranging(); }));
  std::printf("200 pages: the key returned after %lld ms, the page moved in %lld ms\n", static_cast<long long>(keyMs),
              static_cast<long long>(moving.elapsed()));
  EXPECT_FALSE(viewer.isVisible());
  const QList<int> marks = pageMarks(path);
  ASSERT_EQ(marks.size(), 200);
  // Only the last page moved up by one, so the order ends 197, 199, 198.
  EXPECT_EQ(marks.mid(197), (QList<int>{197, 199, 198}));
  EXPECT_EQ(qpdfCheck(path), "");
}

// Every change of a document in a row is taken back, though each one taken
// back writes the file anew: turns of one page and arrangements alike.
TEST_F(Strip, ChangesInARowAreAllTakenBack) {
  open("batch.pdf", 3);
  select({1});
  key(Qt::Key_R, Qt::ControlModifier);
  key(Qt::Key_R, Qt::ControlModifier);
  key(Qt::Key_Down, Qt::ControlModifier);
  select({0});
  key(Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(pageMarks(path), (QList<int>{0, 2, 1}));
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{270, 0, 180}));
  // Four steps were recorded: two turns of page 1 to 180, the move that puts it last, and the turn
  // of page 0 to 270; four undos empty the history and leave the document as written.
  for (int step = 0; step < 4; ++step) key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(pageMarks(path), (QList<int>{0, 1, 2}));
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{0, 0, 0}));
  EXPECT_FALSE(pane.Action_Undo->isEnabled());
  EXPECT_TRUE(MessageBoxSeam::shown().isEmpty()) << messageTexts().join("; ").toStdString();
}

}  // namespace
