/*
 * Tests the settings dialog against a settings store that the fixture points at a fresh directory
 * for each test. Each test opens one Tfrm_Settings member through open(), changes controls, and
 * leaves by OK, Return, Cancel, Escape or closing. It then checks three things: the store file
 * through storedOnDisk or RegistryKey, the signals caught by QSignalSpy, and what the next open()
 * shows. The dialog is reused within a test, so values that were never stored carry over between
 * openings.
 */
#include "SettingsStoreFixture.h"

#include "platform/RegistryKey.h"
#include "settings/Unitsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class SettingsDialogTest : public SettingsStoreFixture {
 protected:
  // Opens the dialog as the main window does, without blocking the test.
  void open() {
    // open() shows the dialog and returns at once, unlike exec(), so the test can keep clicking.
    // An ASSERT failure here ends only this helper, not the calling test.
    dialog.open();
    ASSERT_TRUE(dialog.isVisible());
  }

  // These are the values shown when the store holds nothing.
  void expectFirstOpening() {
    EXPECT_EQ(dialog.cmb_Lang->currentText(), QStringLiteral("English"));
    EXPECT_EQ(dialog.cmb_Units->currentText(), QStringLiteral("(in) inch"));
    EXPECT_FALSE(dialog.cb_Update->isChecked());
    EXPECT_FALSE(dialog.cb_Save->isChecked());
    EXPECT_FALSE(dialog.cb_SkipBlank->isChecked());
  }

  // There is one dialog per test, and each open() within a test reuses it, so controls keep
  // whatever they last showed unless a stored value replaces them.
  Tfrm_Settings dialog;
};

TEST_F(SettingsDialogTest, IsLaidOutAsDesigned) {
  EXPECT_EQ(dialog.objectName(), QStringLiteral("frm_Settings"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
  // Taller than designed by the page tools' rows; the designed controls stay put.
  EXPECT_EQ(dialog.minimumSize(), QSize(359, 275));
  EXPECT_EQ(dialog.maximumSize(), QSize(359, 275));
  // The fixed size is matched by having no maximize button.
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(dialog.GroupBox1->geometry(), QRect(8, 8, 249, 250));
  EXPECT_EQ(dialog.btn_OK->geometry(), QRect(273, 10, 75, 25));
  EXPECT_EQ(dialog.btn_Cancel->geometry(), QRect(273, 41, 75, 25));
  EXPECT_TRUE(dialog.btn_OK->isDefault());
  // Index 0 is inch and index 1 is millimeter; the stored "Units" value is this index.
  EXPECT_EQ(dialog.cmb_Units->count(), 2);
  EXPECT_EQ(dialog.cmb_Units->itemText(1), QStringLiteral("(mm) millimeter"));

  // The page tool's box and the searchable-PDF row come after the designed
  // controls, on the screen and in the tab order.
  EXPECT_EQ(dialog.cb_Straighten->parentWidget(), dialog.GroupBox1);
  EXPECT_EQ(dialog.cb_Straighten->geometry(), QRect(16, 159, 217, 17));
  EXPECT_EQ(dialog.cb_Straighten->text(), QStringLiteral("Straighten pages from the feeder"));
  EXPECT_EQ(dialog.cb_Searchable->geometry(), QRect(16, 182, 217, 17));
  EXPECT_EQ(dialog.cb_Searchable->text(), QStringLiteral("Make PDF documents searchable"));
  EXPECT_EQ(dialog.cmb_TextLanguage->geometry().top(), 205);
  EXPECT_EQ(dialog.cmb_TextLanguage->geometry().right(), dialog.cmb_Units->geometry().right());
  EXPECT_EQ(dialog.Label3->buddy(), dialog.cmb_TextLanguage);
  EXPECT_EQ(dialog.cb_TurnUpright->geometry(), QRect(16, 234, 217, 17));
  EXPECT_EQ(dialog.cb_TurnUpright->text(), QStringLiteral("Turn pages upright by their text"));
  // This enables the text language list so that it appears in the focus chain walked below.
  dialog.cb_Searchable->setChecked(true);  // the language list takes the focus only then
  // This is the expected tab order, starting from OK.
  const QWidget* expected[] = {dialog.btn_OK,           dialog.btn_Cancel,    dialog.cb_Save,
                               dialog.cb_SkipBlank,     dialog.cmb_Units,     dialog.cmb_Lang,
                               dialog.cb_Update,        dialog.cb_Straighten, dialog.cb_Searchable,
                               dialog.cmb_TextLanguage, dialog.cb_TurnUpright};
  // The walk skips widgets with no focus policy, such as labels and the group box. The first pass
  // compares OK with itself.
  QWidget* current = dialog.btn_OK;
  for (const QWidget* next : expected) {
    EXPECT_EQ(current, next) << next->objectName().toStdString();
    current = current->nextInFocusChain();
    while (current->focusPolicy() == Qt::NoFocus) current = current->nextInFocusChain();
  }
}

// Tahoma is seldom installed: its stand-ins are wider, and at the designed
// sizes "Save scanner and image preferences" lost its last letters and the
// language list covered the end of "Text language:".
TEST_F(SettingsDialogTest, EveryCaptionShowsWhole) {
  open();
  // Each caption must fit its box's width, and the box must end inside the group box's contents.
  // Both rects are in the group box's coordinates.
  for (const QCheckBox* box : {dialog.cb_Update, dialog.cb_Save, dialog.cb_SkipBlank, dialog.cb_Straighten,
                               dialog.cb_Searchable, dialog.cb_TurnUpright}) {
    EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
    EXPECT_LE(box->geometry().right(), dialog.GroupBox1->contentsRect().right()) << box->text().toStdString();
  }
  // Each label must end before its list starts, and the list must still be at least 100 pixels
  // wide.
  const struct {
    const QLabel* label;
    const QComboBox* list;
  } rows[] = {
      {dialog.Label2, dialog.cmb_Lang}, {dialog.Label1, dialog.cmb_Units}, {dialog.Label3, dialog.cmb_TextLanguage}};
  for (const auto& row : rows) {
    EXPECT_LE(row.label->x() + row.label->sizeHint().width(), row.list->x()) << row.label->text().toStdString();
    EXPECT_GE(row.list->width(), 100) << row.label->text().toStdString();
  }
}

TEST_F(SettingsDialogTest, FirstOpeningShowsTheInitialStateAndOkStoresAllFive) {
  open();
  expectFirstOpening();
  // The first argument is 1 here with inch, and 2 with millimeter in the next test. The second
  // argument follows "Skip blank pages".
  QSignalSpy applied(&dialog, &Tfrm_Settings::preferencesApplied);
  QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // storedOnDisk compares the text in the file, so the check boxes are stored as "0" or "1".
  EXPECT_EQ(storedOnDisk(QStringLiteral("Lang")), QStringLiteral("English"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("Units")), QStringLiteral("0"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("Save")), QStringLiteral("0"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("SkipBlank")), QStringLiteral("0"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("Update")), QStringLiteral("0"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("TurnUpright")), QStringLiteral("0"));
  ASSERT_EQ(applied.count(), 1);
  EXPECT_EQ(applied[0][0].toInt(), 1);
  EXPECT_EQ(applied[0][1].toBool(), false);
}

TEST_F(SettingsDialogTest, EnterConfirmsTheChangesAndPassesUnitsAndBlankPagesOn) {
  open();
  dialog.cmb_Units->setCurrentIndex(1);
  dialog.cb_SkipBlank->setChecked(true);
  dialog.cb_Save->setChecked(true);
  QSignalSpy applied(&dialog, &Tfrm_Settings::preferencesApplied);
  // With focus on a check box, Return reaches the default button, OK.
  dialog.cb_Update->setFocus();
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(applied.count(), 1);
  EXPECT_EQ(applied[0][0].toInt(), 2);
  EXPECT_EQ(applied[0][1].toBool(), true);
  // The same values read back through the store's own reader as an integer and as booleans.
  platform::RegistryKey key;
  EXPECT_EQ(key.readInteger(QStringLiteral("Units")), 1);
  EXPECT_EQ(key.readBool(QStringLiteral("SkipBlank")), true);
  EXPECT_EQ(key.readBool(QStringLiteral("Save")), true);
  EXPECT_EQ(key.readBool(QStringLiteral("Update")), false);
}

// The feeder's page tools: each off at first, stored under its own name by
// OK, shown again as stored and passed on to the main window.
TEST_F(SettingsDialogTest, PageToolsAreOffAtFirstStoredByOkShownAgainAndPassedOn) {
  // Each row holds a store key, a pointer to the dialog's check box, and the signal that passes
  // the box's state on.
  const struct {
    const char* name;
    QCheckBox* Tfrm_Settings::*box;
    void (Tfrm_Settings::*applied)(bool);
  } tools[] = {{"Straighten", &Tfrm_Settings::cb_Straighten, &Tfrm_Settings::straightenApplied},
               {"TurnUpright", &Tfrm_Settings::cb_TurnUpright, &Tfrm_Settings::turnUprightApplied}};
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.name);
    const QString name = QString::fromLatin1(tool.name);
    QCheckBox* box = dialog.*tool.box;
    // An empty section starts each tool from nothing stored.
    writeStoreBytes("[General]\n");
    open();
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    QSignalSpy applied(&dialog, tool.applied);
    QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);
    EXPECT_EQ(storedOnDisk(name), QStringLiteral("1"));
    ASSERT_EQ(applied.count(), 1);
    EXPECT_TRUE(applied[0][0].toBool());

    // For "Straighten" this writes "[General]\nStraighten=0\n". The stored 0 must override the box
    // checked before OK.
    writeStoreBytes(QStringLiteral("[General]\n%1=0\n").arg(name).toLatin1());
    open();
    EXPECT_FALSE(box->isChecked());
    box->setChecked(false);
    // Leaving without OK keeps the store as just written for the next tool.
    dialog.reject();
  }
}

// Searchable PDFs: off at first with English, the list showing the installed
// languages; OK stores both values and passes them on; a stored language
// that is not installed stays chosen, marked so.
TEST_F(SettingsDialogTest, SearchablePdfAndItsLanguageAreStoredShownAgainAndPassedOn) {
  open();
  EXPECT_FALSE(dialog.cb_Searchable->isChecked());
  // The language list stays disabled until searchable PDFs are turned on.
  EXPECT_FALSE(dialog.cmb_TextLanguage->isEnabled());
  EXPECT_EQ(dialog.cmb_TextLanguage->currentText(), QStringLiteral("English (eng)"));
  // The list offers no entry "osd".
  EXPECT_EQ(dialog.cmb_TextLanguage->findText(QStringLiteral("osd")), -1);
  dialog.cb_Searchable->setChecked(true);
  EXPECT_TRUE(dialog.cmb_TextLanguage->isEnabled());
  QSignalSpy applied(&dialog, &Tfrm_Settings::recognitionApplied);
  QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);
  EXPECT_EQ(storedOnDisk(QStringLiteral("Searchable")), QStringLiteral("1"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("RecognitionLanguage")), QStringLiteral("eng"));
  ASSERT_EQ(applied.count(), 1);
  EXPECT_EQ(applied[0][0].toBool(), true);
  EXPECT_EQ(applied[0][1].toString(), QStringLiteral("eng"));

  // "deu" is not among the installed languages. The list shows it with a "not installed" mark, and
  // OK keeps the code unchanged.
  writeStoreBytes("[General]\nSearchable=1\nRecognitionLanguage=deu\n");
  open();
  EXPECT_TRUE(dialog.cb_Searchable->isChecked());
  EXPECT_EQ(dialog.cmb_TextLanguage->currentText(), QStringLiteral("German (deu), not installed"));
  QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);
  EXPECT_EQ(storedOnDisk(QStringLiteral("RecognitionLanguage")), QStringLiteral("deu"));
}

// Each way of leaving without OK.
enum class Leave { CancelButton, Escape, CloseBox };

// This runs each test once for every way of leaving in Leave.
class SettingsDialogLeaveTest : public SettingsDialogTest, public ::testing::WithParamInterface<Leave> {
 protected:
  void leave() {
    switch (GetParam()) {
      case Leave::CancelButton:
        QTest::mouseClick(dialog.btn_Cancel, Qt::LeftButton);
        break;
      case Leave::Escape:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
      case Leave::CloseBox:
        // Closing the window also counts as Rejected, like Cancel and Escape.
        dialog.close();
        break;
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
};

// The first round stores nothing at all, so the reused dialog keeps the unconfirmed units. After
// OK stores them, the second round's changes are dropped, because the next opening reads the
// stored values back.
TEST_P(SettingsDialogLeaveTest, ChangesNothingAndTheNextOpeningShowsTheStoredValues) {
  open();
  dialog.cmb_Units->setCurrentIndex(1);
  QSignalSpy applied(&dialog, &Tfrm_Settings::preferencesApplied);
  leave();
  EXPECT_EQ(applied.count(), 0);
  // storeBytes is empty for a missing file as well as for an empty one.
  EXPECT_TRUE(storeBytes().isEmpty()) << "nothing was ever stored";
  // Never stored: the reused dialog still shows the unconfirmed choice.
  open();
  EXPECT_EQ(dialog.cmb_Units->currentIndex(), 1);
  QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);

  open();
  dialog.cmb_Units->setCurrentIndex(0);
  dialog.cb_Update->setChecked(true);
  leave();
  EXPECT_EQ(storedOnDisk(QStringLiteral("Units")), QStringLiteral("1"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("Update")), QStringLiteral("0"));
  open();
  EXPECT_EQ(dialog.cmb_Units->currentIndex(), 1);
  EXPECT_FALSE(dialog.cb_Update->isChecked());
  // The one signal is from the OK in between; leaving never emits it.
  EXPECT_EQ(applied.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, SettingsDialogLeaveTest,
                         ::testing::Values(Leave::CancelButton, Leave::Escape, Leave::CloseBox));

// Update=7 counts as checked. The stored SkipBlank=0 overrides the box that was checked before
// opening.
TEST_F(SettingsDialogTest, OpeningShowsStoredValuesAndIgnoresUnusableOnes) {
  writeStoreBytes("[General]\nLang=English\nUnits=1\nSave=1\nSkipBlank=0\nUpdate=7\n");
  dialog.cb_SkipBlank->setChecked(true);
  open();
  EXPECT_EQ(dialog.cmb_Units->currentIndex(), 1);
  EXPECT_TRUE(dialog.cb_Save->isChecked());
  EXPECT_FALSE(dialog.cb_SkipBlank->isChecked());
  EXPECT_TRUE(dialog.cb_Update->isChecked());
  dialog.reject();

  // "Klingon" and "mm" cannot be used: the language stays English and the units keep index 1 from
  // the opening above. Save and Update end up checked.
  writeStoreBytes("[General]\nLang=Klingon\nUnits=mm\nSave=yes\nUpdate=99999999999\n");
  open();
  EXPECT_EQ(dialog.cmb_Lang->currentText(), QStringLiteral("English"));
  EXPECT_EQ(dialog.cmb_Units->currentIndex(), 1);
  EXPECT_TRUE(dialog.cb_Save->isChecked());
  EXPECT_TRUE(dialog.cb_Update->isChecked());
  dialog.reject();

  // Units=5 is past the two entries of the units list.
  writeStoreBytes("[General]\nUnits=5\n");
  open();
  EXPECT_EQ(dialog.cmb_Units->currentIndex(), -1) << "a position outside the list selects nothing";
}

}  // namespace
