// The main window as laid out: every control with its name, caption, items and
// default, the menus in their order, and the four windows of the program.

#include "about/Unitabout.h"
#include "app/Application.h"
#include "imagelist/Unitpreview.h"
#include "main/Unitmain.h"
#include "scanner/SaneDriverFactory.h"
#include "scanner/ScanDriver.h"
#include "settings/Unitsettings.h"
#include "status/StatusBar.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Collects the texts in index order, so a comparison checks the order too; an empty combo gives an
// empty list, as the row for cmb_Sources expects.
QStringList itemsOf(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// What a menu shows, separators as "-".
QStringList entriesOf(const QMenu* menu) {
  // actions() keeps insertion order, and text() keeps the "&" mnemonic markers, so the expected
  // lists spell them out.
  QStringList entries;
  for (const QAction* action : menu->actions())
    entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return entries;
}

class MainWindowLayout : public ::testing::Test {
 protected:
  // Each test gets all four windows built fresh on a SANE driver, and `w` refers to the main
  // window inside `windows`. `windows` is declared before `w`, so it is built first; swapping the
  // two members would bind `w` through a pointer that is not yet set.
  MainWindowLayout() : windows(createProgramWindows(makeSaneDriver())), w(*windows.frm_Main) {}
  ProgramWindows windows;
  Tfrm_Main& w;
};

TEST_F(MainWindowLayout, FourWindowsWithTheirNamesAndCaptions) {
  struct Row {
    QWidget* window;
    const char* name;
    const char* caption;
  };
  const Row rows[] = {
      {windows.frm_Main.get(), "frm_Main", "Brevalto Pro"},
      {windows.frm_About.get(), "frm_About", "About Brevalto"},
      {windows.frm_Settings.get(), "frm_Settings", "Settings"},
      {windows.frm_Preview.get(), "frm_Preview", "Previewing"},
  };
  for (const Row& row : rows) {
    ASSERT_NE(row.window, nullptr) << row.name;
    EXPECT_EQ(row.window->objectName(), QLatin1String(row.name));
    // Only the start of the title is checked, so a title may carry more text after the designed
    // caption.
    EXPECT_TRUE(row.window->windowTitle().startsWith(QLatin1String(row.caption))) << row.name;
    // No window is shown by building it; showing is left to the program's start.
    EXPECT_FALSE(row.window->isVisible()) << row.name;
  }
  // Size and minimum size are equal, so the window opens at its smallest allowed size.
  EXPECT_EQ(w.size(), QSize(790, 552));
  EXPECT_EQ(w.minimumSize(), QSize(790, 552));
}

TEST_F(MainWindowLayout, ListsHaveTheirItemsAndDefaults) {
  struct Row {
    QComboBox* combo;
    QStringList items;
    int selected;
  };
  const Row rows[] = {
      {w.cmb_Sources, {}, -1},
      {w.cmb_Mode, {"Black & White", "Gray", "Color"}, 2},
      {w.cmb_Resolution, {"75", "100", "150", "200", "300", "400", "600", "800", "1200", "2400"}, 4},
      {w.cmb_Size,
       {"Custom", "A4 Letter, A4 ", "B5 Letter, JIS B5 ", "US Letter ", "US Legal ", "A5 ", "B4, ISO B4 ",
        "B6, ISO B6 ", "US Ledger ", "US Executive ", "A3 ", "B3, ISO B3 ", "A6 ", "C4 ", "C5", "C6"},
       1},
      {w.cmb_Format,
       {"BMP (Windows Bitmap)", "JPG (JPEG)", "TIFF (Tag Image File Format)", "PDF (Portable Document Format)"},
       0},
  };
  for (const Row& row : rows) {
    ASSERT_NE(row.combo, nullptr);
    EXPECT_EQ(itemsOf(row.combo), row.items) << row.combo->objectName().toStdString();
    EXPECT_EQ(row.combo->currentIndex(), row.selected) << row.combo->objectName().toStdString();
    // Not editable, so only the listed values can be chosen.
    EXPECT_FALSE(row.combo->isEditable());
  }
}

TEST_F(MainWindowLayout, ControlsHaveTheirNamesCaptionsAndStates) {
  struct Row {
    const char* name;
    QString text;
    bool enabled;
  };
  const Row rows[] = {
      {"gb_Source", "Source", true},
      {"gb_Params", "Image settings", true},
      {"gb_FileSettings", "File settings", true},
      {"gb_Preview", "Preview", true},
      {"cb_ADF", "Autofeeder", true},
      {"cb_Duplex", "Duplex", false},
      {"ToolButtonPreview", "Preview   ", true},
      {"ToolButtonScan", "Scan", true},
      {"edt_FileName", "Brevalto", true},
      {"edt_Destination", QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), true},
  };
  for (const Row& row : rows) {
    // findChild searches all descendants by object name; a renamed control fails its row here and
    // stops the test.
    auto* widget = w.findChild<QWidget*>(QLatin1String(row.name));
    ASSERT_NE(widget, nullptr) << row.name;
    // Text stays empty unless one cast matches; QCheckBox and QToolButton both count as
    // QAbstractButton, so one check covers check boxes and tool buttons alike.
    QString text;
    if (auto* box = qobject_cast<QGroupBox*>(widget)) text = box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    EXPECT_EQ(text, row.text) << row.name;
    EXPECT_EQ(widget->isEnabled(), row.enabled) << row.name;
  }
  EXPECT_FALSE(w.cb_ADF->isChecked());
  EXPECT_FALSE(w.cb_Duplex->isChecked());
  EXPECT_EQ(w.pnl_Left->width(), 253);
  EXPECT_EQ(w.pnl_Preview->width(), 344);
  EXPECT_EQ(w.ToolButtonPreview->size(), QSize(80, 30));
  // With MenuButtonPopup the arrow opens PopupMenu_ScanCopy and the main part runs one item, which
  // at start must be Scan1.
  EXPECT_EQ(w.ToolButtonScan->popupMode(), QToolButton::MenuButtonPopup);
  EXPECT_EQ(entriesOf(w.PopupMenu_ScanCopy), (QStringList{"Scan", "Copy"}));
  EXPECT_EQ(w.scanButtonItem(), w.Scan1);
}

TEST_F(MainWindowLayout, MenusInTheirOrderWithSeparatorsAndHints) {
  EXPECT_EQ(w.menuFile->title(), QStringLiteral("&File"));
  EXPECT_EQ(entriesOf(w.menuFile), (QStringList{"P&review", "-", "&Select destination folder...", "Sca&n", "-",
                                                "Cop&y to printer", "Print Set&up...", "&Cancel scan", "&Import...",
                                                "Scan into &document", "Scan bac&k sides", "-", "E&xit"}));
  EXPECT_EQ(w.menuSettings->title(), QStringLiteral("&Settings"));
  // The page tools follow the designed item.
  EXPECT_EQ(entriesOf(w.menuSettings),
            (QStringList{"&Preferences...", "-", "&Find the document", "Find the document &after each preview"}));
  EXPECT_EQ(w.menuHelp->title(), QStringLiteral("&Help"));
  EXPECT_EQ(entriesOf(w.menuHelp), (QStringList{"&Brevalto homepage", "-", "Ab&out..."}));
  EXPECT_EQ(w.FilePrintSetup1->toolTip(), QStringLiteral("Print Setup"));
  EXPECT_EQ(w.FileExit1->toolTip(), QStringLiteral("Exit"));
  EXPECT_EQ(w.FileExit1->statusTip(), QStringLiteral("Quits the application"));
}

TEST_F(MainWindowLayout, StatusBarHasFourPanelsAndStartsEmpty) {
  ASSERT_NE(w.sb_Main, nullptr);
  // The status bar's height must equal StatusBar::kHeight.
  EXPECT_EQ(w.sb_Main->height(), StatusBar::kHeight);
  // The values a window has before any job has run: no text, no error, no job kind, zero
  // resolution and no feeder.
  EXPECT_EQ(w.StatusText(), QString());
  EXPECT_FALSE(w.StatusIsError());
  EXPECT_EQ(w.JobKind, jkNone);
  EXPECT_EQ(w.CurrentResolution, 0);
  EXPECT_FALSE(w.UseFeeder);
}

// The two command buttons keep their designed 80 x 30 and show the whole
// caption beside the icon with the fonts this system has, not "Pre...".
TEST_F(MainWindowLayout, CommandButtonsShowTheirWholeCaption) {
  // The trailing spaces are part of the designed caption.
  EXPECT_EQ(w.ToolButtonPreview->text(), QStringLiteral("Preview   "));
  for (QToolButton* button : {w.ToolButtonPreview, w.ToolButtonScan}) {
    EXPECT_EQ(button->size(), QSize(80, 30)) << button->objectName().toStdString();
    // A size hint no wider than the button means the caption fits without being cut short; on
    // failure, the message gives the width needed and the font in use.
    EXPECT_LE(button->sizeHint().width(), button->width())
        << button->objectName().toStdString() << " needs " << button->sizeHint().width()
        << " pixels for its caption in " << QFontInfo(button->font()).family().toStdString();
    // At least 8 pixels, so the caption cannot pass the fit check just by being drawn in a tiny
    // font.
    EXPECT_GE(QFontInfo(button->font()).pixelSize(), 8) << button->objectName().toStdString();
  }
}

// A right click on the status bar, its dock or the menu bar opens no menu
// through which the status bar could be hidden; it stays shown.
TEST_F(MainWindowLayout, NoContextMenuHidesTheStatusBar) {
  // Shown and exposed first: isVisible() below needs a visible window, and a popup needs one to
  // open over.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The status bar's parent is its dock; the central widget is checked as well.
  QWidget* const targets[] = {w.sb_Main, w.sb_Main->parentWidget(), w.menuBar(), w.centralWidget()};
  for (QWidget* target : targets) {
    QStringList offered;
    // Armed before the event, because a context menu run with exec() blocks inside sendEvent. The
    // timer then fires in the menu's own loop after 300 ms. It records what is offered, triggers
    // each visible, checked and checkable action (such as a toggle that would hide a bar), and
    // closes the menu.
    QTimer::singleShot(300, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        offered << entriesOf(menu);
        for (QAction* action : menu->actions())
          if (action->isCheckable() && action->isChecked() && action->isVisible()) action->trigger();
        menu->close();
      }
    });
    const QPoint at(5, 5);
    // The same point is given in the target's coordinates and in global coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    // The 400 ms wait outlasts the 300 ms timer, so the lambda has run, and `offered` is still in
    // scope, even when no menu opened.
    QTest::qWait(400);
    EXPECT_TRUE(offered.isEmpty()) << target->objectName().toStdString() << " offers "
                                   << offered.join(',').toStdString();
    EXPECT_TRUE(w.sb_Main->isVisible()) << "after a right click on " << target->objectName().toStdString();
  }
}

}  // namespace
