#include "settings/MainSettings.h"

#include "platform/RegistryKey.h"
#include "platform/WindowSize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QWidget>

namespace settings {

int displayUnitsFromStored(int storedUnits) { return static_cast<int>(static_cast<unsigned>(storedUnits) + 1u); }

int restoredListIndex(int storedIndex, int count) { return storedIndex >= 0 && storedIndex < count ? storedIndex : -1; }

QString deviceNameWithoutNumber(const QString& deviceName) {
  static const QRegularExpression number(QStringLiteral("^([^:]+):[A-Za-z]*[0-9]+:"));
  QString key = deviceName;
  return key.replace(number, QStringLiteral("\\1::"));
}

int storedSourceIndex(const QString& storedName, const std::optional<QString>& storedProduct,
                      const QStringList& deviceNames, const QStringList& productNames) {
  if (storedName.isEmpty()) return -1;
  const int exact = static_cast<int>(deviceNames.indexOf(storedName));
  if (exact >= 0) return exact;
  const QString wanted = deviceNameWithoutNumber(storedName);
  // Only a name that carried a number can have been renumbered.
  if (wanted == storedName) return -1;
  int found = -1;
  for (int i = 0; i < deviceNames.size(); ++i) {
    if (deviceNameWithoutNumber(deviceNames[i]) != wanted) continue;
    if (storedProduct && (i >= productNames.size() || productNames[i] != *storedProduct)) continue;
    if (found >= 0) return -1;  // two alike: neither is taken for the other
    found = i;
  }
  return found;
}

}  // namespace settings

namespace {

// Selecting from the store must not look like the user's choice: the source
// and page-size handling run only when the user picks an item.
void restoreList(const platform::RegistryKey& key, const QString& name, QComboBox* list) {
  const auto stored = key.readInteger(name);
  if (!stored) return;
  const QSignalBlocker blocker(list);
  list->setCurrentIndex(settings::restoredListIndex(*stored, list->count()));
}

// The scanner: by its device name ("ScannerName", the item data of the
// list's entries) while the list still has it, wherever it stands now, as
// other scanners come and go; a backend that numbers its devices in the
// order found (sane-airscan's "airscan:e0:...") finds it by the rest of the
// name and its vendor and model ("ScannerProduct", the entry's text);
// otherwise by its position ("Scanner").
void restoreSource(const platform::RegistryKey& key, QComboBox* sources) {
  const auto name = key.readText(QStringLiteral("ScannerName"));
  QStringList devices, products;
  for (int i = 0; i < sources->count(); ++i) {
    devices << sources->itemData(i).toString();
    products << sources->itemText(i);
  }
  const int at =
      name ? settings::storedSourceIndex(*name, key.readText(QStringLiteral("ScannerProduct")), devices, products) : -1;
  if (at < 0) return restoreList(key, QStringLiteral("Scanner"), sources);
  const QSignalBlocker blocker(sources);
  sources->setCurrentIndex(at);
}

void restoreText(const platform::RegistryKey& key, const QString& name, QLineEdit* edit) {
  if (const auto stored = key.readText(name)) edit->setText(*stored);
}

// Set as a click would: a change runs the box's handling, so a ticked
// feeder enables duplex before duplex itself is restored.
void restoreCheck(const platform::RegistryKey& key, const QString& name, QCheckBox* box) {
  if (const auto stored = key.readBool(name)) box->setChecked(*stored);
}

}  // namespace

void LoadSettings(const MainSettingsControls& c, int& DisplayUnits, bool& SkipBlankPages) {
  platform::RegistryKey key;
  bool restoreScanPrefs = false;
  DisplayUnits = 1;
  if (const auto save = key.readBool(QStringLiteral("Save"))) restoreScanPrefs = *save;
  if (const auto units = key.readInteger(QStringLiteral("Units")))
    DisplayUnits = settings::displayUnitsFromStored(*units);
  if (const auto skip = key.readBool(QStringLiteral("SkipBlank"))) SkipBlankPages = *skip;

  // Stored sizes are outer sizes, fitted to the screen; the window keeps its
  // minimum size.
  platform::restoreOuterSize(c.window, key.readInteger(QStringLiteral("WWidth")),
                             key.readInteger(QStringLiteral("WHeight")));

  if (restoreScanPrefs) {
    if (c.cmb_Sources) restoreSource(key, c.cmb_Sources);
    restoreList(key, QStringLiteral("Mode"), c.cmb_Mode);
    restoreList(key, QStringLiteral("Resolution"), c.cmb_Resolution);
    restoreList(key, QStringLiteral("Size"), c.cmb_Size);
    restoreList(key, QStringLiteral("Format"), c.cmb_Format);
    restoreText(key, QStringLiteral("FileName"), c.edt_FileName);
    restoreText(key, QStringLiteral("Destination"), c.edt_Destination);
    restoreCheck(key, QStringLiteral("ADF"), c.cb_ADF);
    restoreCheck(key, QStringLiteral("Duplex"), c.cb_Duplex);
  }
  key.close();
}

void LoadStoredSource(QComboBox* sources) {
  platform::RegistryKey key;
  if (key.readBool(QStringLiteral("Save")).value_or(false)) restoreSource(key, sources);
  key.close();
}

void SaveSettings(const MainSettingsControls& c) {
  platform::RegistryKey key;
  if (c.cmb_Sources) {
    key.writeInteger(QStringLiteral("Scanner"), c.cmb_Sources->currentIndex());
    key.writeText(QStringLiteral("ScannerName"), c.cmb_Sources->currentData().toString());
    key.writeText(QStringLiteral("ScannerProduct"), c.cmb_Sources->currentText());
  }
  key.writeInteger(QStringLiteral("Mode"), c.cmb_Mode->currentIndex());
  key.writeInteger(QStringLiteral("Resolution"), c.cmb_Resolution->currentIndex());
  key.writeInteger(QStringLiteral("Size"), c.cmb_Size->currentIndex());
  key.writeInteger(QStringLiteral("Format"), c.cmb_Format->currentIndex());
  key.writeText(QStringLiteral("FileName"), c.edt_FileName->text());
  key.writeText(QStringLiteral("Destination"), c.edt_Destination->text());
  key.writeBool(QStringLiteral("ADF"), c.cb_ADF->isChecked());
  key.writeBool(QStringLiteral("Duplex"), c.cb_Duplex->isChecked());
  const QRect outer = c.window->frameGeometry();
  key.writeInteger(QStringLiteral("WWidth"), outer.width());
  key.writeInteger(QStringLiteral("WHeight"), outer.height());
  // A store that can't be written must not keep the window from closing;
  // the user is told once that the values are not kept.
  if (!key.close()) platform::reportUnsavedPreferences(c.window, key.fileName());
}

PageTools LoadPageTools() {
  platform::RegistryKey key;
  PageTools tools;
  if (const auto find = key.readBool(QStringLiteral("FindDocument"))) tools.findDocument = *find;
  if (const auto straighten = key.readBool(QStringLiteral("Straighten"))) tools.straighten = *straighten;
  if (const auto upright = key.readBool(QStringLiteral("TurnUpright"))) tools.turnUpright = *upright;
  key.close();
  return tools;
}

TextRecognitionChoice LoadTextRecognitionChoice() {
  platform::RegistryKey key;
  TextRecognitionChoice choice;
  if (const auto searchable = key.readBool(QStringLiteral("Searchable"))) choice.searchable = *searchable;
  if (const auto language = key.readText(QStringLiteral("RecognitionLanguage")); language && !language->isEmpty())
    choice.language = *language;
  key.close();
  return choice;
}

void StoreFindDocument(QWidget* window, bool on) {
  platform::RegistryKey key;
  key.writeBool(QStringLiteral("FindDocument"), on);
  if (!key.close()) platform::reportUnsavedPreferences(window, key.fileName());
}
