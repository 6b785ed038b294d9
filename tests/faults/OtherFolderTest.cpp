// The destination field names another folder by the time the user acts on a
// listed page, and that folder holds a file of the same name. Every action
// on the page goes to the file the scan wrote; the other folder's file is
// never touched.

#include "FaultWindow.h"

#include "imagelist/ImagePane.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/Unitpreview.h"
#include "main/Unitmain.h"
#include "platform/MessageBox.h"
#include "scripted/ScriptedDriver.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace {

// The four page actions a row can take; each case in the switch below makes its own checks before
// the checks shared by every row.
enum class Action { Delete, Rename, Turn, Preview };

// One parameter row: a name that labels the test instance, the action to take, and the cmb_Format
// item chosen before scanning, so that turning is tried on both a JPEG page and a bitmap page.
struct OtherFolderCase {
  const char* name;
  Action action;
  int formatItem;  // of cmb_Format: 0 BMP, 1 JPEG
};

// Lets GoogleTest print a row by its name rather than as raw bytes in failure messages.
void PrintTo(const OtherFolderCase& c, std::ostream* os) { *os << c.name; }

// The namesake holds plain text rather than a picture, so reading, turning or rewriting it would
// show in the byte comparison made at the end.
const QByteArray kNamesake = "the other folder's own file, not a picture";
const QString kNewName = QStringLiteral("renamed.bmp");

// Reads a whole file; a missing or unreadable file gives an empty array, which the test treats as
// the scan having written nothing.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parameterised on the rows below; the window w, destination and the helpers called unqualified in
// the test body come from the enclosing fixture.
class OtherFolder : public FaultWindowTest, public ::testing::WithParamInterface<OtherFolderCase> {};

TEST_P(OtherFolder, ActionsReachTheFileTheScanWroteNotItsNamesake) {
  const OtherFolderCase& c = GetParam();
  auto driver = std::make_unique<ScriptedDriver>();
  driver->addSource({.pages = {barPage(Qt::red)}});
  start(std::move(driver));
  // The format is set before Scan1Click, so the one page is written in the row's format.
  w->cmb_Format->setCurrentIndex(c.formatItem);
  w->Scan1Click();
  ASSERT_TRUE(waitForJobEnd());
  ASSERT_EQ(listed(), 1);
  const QString caption = listCaptions().first();
  // The scan's file is the listed caption under the destination the window had while scanning;
  // every later check on the scan's side goes by this path.
  const QString written = destination + "/" + caption;
  const QByteArray scanned = bytesOf(written);
  ASSERT_FALSE(scanned.isEmpty());

  // The user picks another folder that happens to hold a file of that name.
  const QString other = testing_support::makeTempDir(QStringLiteral("other"));
  {
    QFile file(other + "/" + caption);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kNamesake);
  }
  // The field changes only after the page is listed, so an action that rebuilt the path from the
  // caption and the field's current text would land on the namesake instead of the scan's file.
  w->edt_Destination->setText(other);

  ImagePane* pane = w->pnl_Right;
  int viewerShown = 0;
  // Preview opens no viewer window; the hook only counts calls, which is how the Preview and
  // Rename rows see that the viewer was asked for exactly once.
  pane->setViewerShow([&](Tfrm_Preview&) { ++viewerShown; });
  pane->lv_Images->setCurrentRow(0);
  // Clears the message boxes recorded so far, so the check for "Unable" at the end sees only what
  // the action raised.
  platform::MessageBoxSeam::clearShown();
  switch (c.action) {
    case Action::Delete:
      pane->Action_DeleteExecute();
      EXPECT_FALSE(QFile::exists(written));
      EXPECT_EQ(listed(), 0);
      break;
    case Action::Rename: {
      pane->Action_RenameExecute();
      const QModelIndex index = pane->lv_Images->model()->index(0, 0);
      // Rename opens an in-place editor on row 0, reached through indexWidget as a QLineEdit;
      // Return commits the text typed into it.
      auto* editor = qobject_cast<QLineEdit*>(pane->lv_Images->indexWidget(index));
      ASSERT_NE(editor, nullptr);
      editor->setText(kNewName);
      QTest::keyClick(editor, Qt::Key_Return);
      // The editor disappears once the edit is committed; waiting for that keeps the checks below
      // from running before the rename has taken place.
      ASSERT_TRUE(testing_support::waitUntil([&] { return pane->lv_Images->indexWidget(index) == nullptr; }));
      EXPECT_EQ(listCaptions(), QStringList{kNewName});
      // The scan's folder now holds only the new name with the scanned bytes, so the file was
      // renamed and not copied.
      EXPECT_EQ(entriesIn(destination), QStringList{kNewName});
      EXPECT_EQ(bytesOf(destination + "/" + kNewName), scanned);
      // Renamed, the entry still knows its file: it goes on to the viewer.
      pane->Action_PreviewExecute();
      EXPECT_EQ(viewerShown, 1);
      break;
    }
    case Action::Turn:
      // A half turn rewrites the page's file, so its bytes must differ from what the scan wrote.
      pane->Action_RotateExecute(PageTurn::Half);
      EXPECT_NE(bytesOf(written), scanned);
      break;
    case Action::Preview:
      pane->Action_PreviewExecute();
      EXPECT_EQ(viewerShown, 1);
      // The viewer shows a picture of the expected size, which the namesake (plain text) could not
      // give, so the scan's file was the one loaded.
      EXPECT_EQ(windows.frm_Preview->Image->pictureSize(), QSize(200, 150));
      break;
  }
  // On failure, the message lists every message text joined by '|'.
  EXPECT_TRUE(messageTexts().filter(QStringLiteral("Unable")).isEmpty()) << messageTexts().join('|').toStdString();
  // The other folder keeps exactly its one file, byte for byte.
  EXPECT_EQ(entriesIn(other), QStringList{caption});
  EXPECT_EQ(bytesOf(other + "/" + caption), kNamesake);
}

// Five rows: turning runs once per format item; the lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Faults, OtherFolder,
                         ::testing::Values(OtherFolderCase{"Delete", Action::Delete, 0},
                                           OtherFolderCase{"Rename", Action::Rename, 0},
                                           OtherFolderCase{"TurnJpeg", Action::Turn, 1},
                                           OtherFolderCase{"TurnBitmap", Action::Turn, 0},
                                           OtherFolderCase{"Preview", Action::Preview, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
