/*
 * A settings dialog, laid out by hand at fixed pixel positions, that reads the preferences store
 * into its controls each time the program shows it. OK writes every control back, tells the user
 * if the store could not be written, then emits one signal per group of choices so the main window
 * can apply them. Cancel writes nothing. The text-language list is enabled only while the
 * searchable-PDF box is ticked, and is filled from the recognition languages installed when the
 * dialog is shown.
 */
#include "settings/Unitsettings.h"

#include "ocr/TextRecognition.h"
#include "platform/CaptionFit.h"
#include "platform/ErrorGuard.h"
#include "platform/RegistryKey.h"
#include "settings/MainSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

namespace {

// Between a label and the list it names.
constexpr int kLabelGap = 6;

// Returns the widget with its own type, so a `new` expression can be named, placed and stored in a
// typed member in one statement.
template <typename Widget>
Widget* placed(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

// The label keeps its position and takes its size from its text through adjustSize(), so its
// geometry tells callers how wide the text really is.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* result = new QLabel(text, parent);
  result->setObjectName(QString::fromLatin1(name));
  result->move(left, top);
  result->adjustSize();
  return result;
}

}  // namespace

Tfrm_Settings::Tfrm_Settings(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frm_Settings"));
  setWindowTitle(QStringLiteral("Settings"));
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(11);
  setFont(tahoma);
  setFixedSize(359, 275);
  move(0, 0);

  GroupBox1 = placed(new QGroupBox(QStringLiteral("Main settings"), this), "GroupBox1", 8, 8, 249, 250);
  Label2 = label(GroupBox1, "Label2", QStringLiteral("Language:"), 16, 33);
  cmb_Lang = placed(new QComboBox(GroupBox1), "cmb_Lang", 88, 30, 145, 21);
  cmb_Lang->addItem(QStringLiteral("English"));
  Label1 = label(GroupBox1, "Label1", QStringLiteral("Units:"), 16, 60);
  cmb_Units = placed(new QComboBox(GroupBox1), "cmb_Units", 88, 57, 145, 21);
  cmb_Units->addItems({QStringLiteral("(in) inch"), QStringLiteral("(mm) millimeter")});
  cb_Update =
      placed(new QCheckBox(QStringLiteral("Check for updates at startup"), GroupBox1), "cb_Update", 16, 90, 217, 17);
  cb_Save = placed(new QCheckBox(QStringLiteral("Save scanner and image preferences"), GroupBox1), "cb_Save", 16, 113,
                   217, 17);
  cb_SkipBlank =
      placed(new QCheckBox(QStringLiteral("Skip blank pages (ADF)"), GroupBox1), "cb_SkipBlank", 16, 136, 217, 17);
  // Below the designed boxes, in the group's free space.
  cb_Straighten = placed(new QCheckBox(QStringLiteral("Straighten pages from the feeder"), GroupBox1), "cb_Straighten",
                         16, 159, 217, 17);
  cb_Searchable = placed(new QCheckBox(QStringLiteral("Make PDF documents searchable"), GroupBox1), "cb_Searchable", 16,
                         182, 217, 17);
  Label3 = label(GroupBox1, "Label3", QStringLiteral("Text language:"), 16, 208);
  // Its label is longer than the designed ones: the list starts after it and
  // ends where the designed lists end.
  const int listLeft = std::max(88, Label3->geometry().right() + 1 + kLabelGap);
  // For example, a label at 16 whose text is 79 px wide has right() 94, so the list starts at
  // max(88, 95 + 6) = 101 and is 233 - 101 = 132 px wide. A label ending before 82 keeps the
  // designed 88 and 145.
  cmb_TextLanguage = placed(new QComboBox(GroupBox1), "cmb_TextLanguage", listLeft, 205, 88 + 145 - listLeft, 21);
  Label3->setBuddy(cmb_TextLanguage);
  // Stays disabled until cb_Searchable toggles; FormShow's setChecked(true) emits toggled and so
  // enables it.
  cmb_TextLanguage->setEnabled(false);
  connect(cb_Searchable, &QCheckBox::toggled, cmb_TextLanguage, &QWidget::setEnabled);
  cb_TurnUpright = placed(new QCheckBox(QStringLiteral("Turn pages upright by their text"), GroupBox1),
                          "cb_TurnUpright", 16, 234, 217, 17);
  btn_OK = placed(new QPushButton(QStringLiteral("OK"), this), "btn_OK", 273, 10, 75, 25);
  btn_Cancel = placed(new QPushButton(QStringLiteral("Cancel"), this), "btn_Cancel", 273, 41, 75, 25);
  btn_OK->setDefault(true);
  fitCaptions({cb_Update, cb_Save, cb_SkipBlank, cb_Straighten, cb_Searchable, cb_TurnUpright});

  // Each call puts the second widget right after the first, so the chain runs from OK to
  // cb_TurnUpright in the order of these calls.
  setTabOrder(btn_OK, btn_Cancel);
  setTabOrder(btn_Cancel, cb_Save);
  setTabOrder(cb_Save, cb_SkipBlank);
  setTabOrder(cb_SkipBlank, cmb_Units);
  setTabOrder(cmb_Units, cmb_Lang);
  setTabOrder(cmb_Lang, cb_Update);
  setTabOrder(cb_Update, cb_Straighten);
  setTabOrder(cb_Straighten, cb_Searchable);
  setTabOrder(cb_Searchable, cmb_TextLanguage);
  setTabOrder(cmb_TextLanguage, cb_TurnUpright);

  // accept() runs once the guarded store has returned, so OK always closes the dialog.
  connect(btn_OK, &QPushButton::clicked, this, [this] {
    platform::guarded(this, [this] { btn_OKClick(); });
    accept();
  });
  // Cancel, Esc and the close box all end in reject(), which touches nothing.
  connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_Settings::showEvent(QShowEvent* event) {
  // Only shows the program asks for reload the store. Spontaneous ones, such as a restore after
  // minimising, keep what the user has edited in the open dialog.
  if (!event->spontaneous()) platform::guarded(this, [this] { FormShow(); });
  QDialog::showEvent(event);
}

// A value missing from the store leaves the control as the constructor or the last show left it. A
// stored "Units" outside the list gives no selection, so OK then stores -1 and sends units 0.
void Tfrm_Settings::FormShow() {
  platform::RegistryKey key;
  // A language the list doesn't offer leaves the list as it is.
  if (const auto lang = key.readText(QStringLiteral("Lang"))) cmb_Lang->setCurrentText(*lang);
  if (const auto units = key.readInteger(QStringLiteral("Units")))
    cmb_Units->setCurrentIndex(settings::restoredListIndex(*units, cmb_Units->count()));
  if (const auto save = key.readBool(QStringLiteral("Save"))) cb_Save->setChecked(*save);
  if (const auto skip = key.readBool(QStringLiteral("SkipBlank"))) cb_SkipBlank->setChecked(*skip);
  if (const auto update = key.readBool(QStringLiteral("Update"))) cb_Update->setChecked(*update);
  if (const auto straighten = key.readBool(QStringLiteral("Straighten"))) cb_Straighten->setChecked(*straighten);
  if (const auto upright = key.readBool(QStringLiteral("TurnUpright"))) cb_TurnUpright->setChecked(*upright);
  key.close();
  // Read after key.close() through its own key. Its defaults (off, "eng") apply when nothing is
  // stored.
  const TextRecognitionChoice recognition = LoadTextRecognitionChoice();
  cb_Searchable->setChecked(recognition.searchable);
  fillTextLanguages(recognition.language);
}

// The languages installed now; a chosen one that is not is kept in the list,
// so that choosing nothing else leaves the choice as it was.
void Tfrm_Settings::fillTextLanguages(const QString& chosen) {
  // Each item's data is the language code that OK stores, and its text is only the title shown.
  cmb_TextLanguage->clear();
  QStringList languages = ocr::installedLanguages(ocr::languageDataFolder());
  for (const QString& code : languages) cmb_TextLanguage->addItem(ocr::languageTitle(code), code);
  if (!chosen.isEmpty() && !languages.contains(chosen))
    cmb_TextLanguage->addItem(QStringLiteral("%1, not installed").arg(ocr::languageTitle(chosen)), chosen);
  // When the chosen code is not in the list, the first item is taken. With no items at all,
  // nothing is selected, and OK then keeps the stored language.
  cmb_TextLanguage->setCurrentIndex(std::max(0, cmb_TextLanguage->findData(chosen)));
}

// The signals are emitted even when the store could not be written, so the choices apply to this
// session either way.
void Tfrm_Settings::btn_OKClick() {
  platform::RegistryKey key;
  key.writeText(QStringLiteral("Lang"), cmb_Lang->currentText());
  key.writeInteger(QStringLiteral("Units"), cmb_Units->currentIndex());
  key.writeBool(QStringLiteral("Save"), cb_Save->isChecked());
  key.writeBool(QStringLiteral("SkipBlank"), cb_SkipBlank->isChecked());
  key.writeBool(QStringLiteral("Update"), cb_Update->isChecked());
  key.writeBool(QStringLiteral("Straighten"), cb_Straighten->isChecked());
  key.writeBool(QStringLiteral("Searchable"), cb_Searchable->isChecked());
  key.writeBool(QStringLiteral("TurnUpright"), cb_TurnUpright->isChecked());
  const QString language = cmb_TextLanguage->currentData().toString();
  // With no language selected the stored "RecognitionLanguage" stays as it was.
  if (!language.isEmpty()) key.writeText(QStringLiteral("RecognitionLanguage"), language);
  if (!key.close()) platform::reportUnsavedPreferences(this, key.fileName());
  // Index 0 (inches) becomes 1 and index 1 (millimetres) becomes 2, the same conversion
  // LoadSettings applies to the stored value.
  emit preferencesApplied(settings::displayUnitsFromStored(cmb_Units->currentIndex()), cb_SkipBlank->isChecked());
  emit straightenApplied(cb_Straighten->isChecked());
  // With no selection, the stored language is sent instead: "eng" when none, or only an empty one,
  // is stored.
  emit recognitionApplied(cb_Searchable->isChecked(),
                          language.isEmpty() ? LoadTextRecognitionChoice().language : language);
  emit turnUprightApplied(cb_TurnUpright->isChecked());
}
