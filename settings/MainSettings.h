#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

// The main window's controls whose state the preferences store keeps.
struct MainSettingsControls {
  QWidget* window;
  // Null while the scanner list is still being gathered: "Scanner" is then
  // neither restored nor written, so the stored choice survives.
  QComboBox* cmb_Sources;
  QComboBox* cmb_Mode;
  QComboBox* cmb_Resolution;
  QComboBox* cmb_Size;
  QComboBox* cmb_Format;
  QLineEdit* edt_FileName;
  QLineEdit* edt_Destination;
  QCheckBox* cb_ADF;
  QCheckBox* cb_Duplex;
};

// Restores the preferences while the main window is first shown: the window
// size, the units and the blank-page choice always, the scanner and image
// choices only when the user asked for that ("Save"). Missing or unusable
// values leave the control or field as it is.
void LoadSettings(const MainSettingsControls& c, int& DisplayUnits, bool& SkipBlankPages);

// Restores the stored scanner choice into a scanner list that arrived after
// LoadSettings, under the same "Save" rule. The scanner is found by its
// device name (the entries' item data) when the list still has it, else by
// that name without its number and its product name (storedSourceIndex),
// else by its stored position.
void LoadStoredSource(QComboBox* sources);

// Stores the scanner and image choices and the window size; runs at every
// close, whatever "Save" holds. Beside the scanner's position ("Scanner") its
// device name goes to "ScannerName" and its product name to "ScannerProduct".
void SaveSettings(const MainSettingsControls& c);

// The page tools, off unless the user turned them on: "FindDocument" (put
// the frame on the document after each preview), "Straighten" (straighten
// pages from the feeder before they are saved) and "TurnUpright" (turn pages
// from the feeder upright by their text before they are saved).
struct PageTools {
  bool findDocument = false;
  bool straighten = false;
  bool turnUpright = false;
};
PageTools LoadPageTools();

// Searchable PDF documents, off unless the user turned them on: "Searchable"
// (recognise the text of each page of a PDF document) and
// "RecognitionLanguage" (Tesseract's name of the language, "eng" unless
// chosen).
struct TextRecognitionChoice {
  bool searchable = false;
  QString language = QStringLiteral("eng");
};
TextRecognitionChoice LoadTextRecognitionChoice();
// Stores "FindDocument" at once, as its menu item is ticked or cleared.
void StoreFindDocument(QWidget* window, bool on);

namespace settings {

// The ruler unit for a stored "Units" (0 inches, 1 millimetres): one more,
// taken over without validation; the largest integer wraps instead of
// overflowing.
int displayUnitsFromStored(int storedUnits);

// The list position a stored position selects in a list of `count` items:
// the position itself, or -1 (no selection) when it lies outside the list.
int restoredListIndex(int storedIndex, int count);

// A device name without the number some backends give their devices in the
// order they find them: "airscan:e0:Office MFP" and "airscan:e3:Office MFP"
// both become "airscan::Office MFP". Names without such a number come back
// as they are.
QString deviceNameWithoutNumber(const QString& deviceName);

// Which entry of the scanner list is the stored scanner: the entry with its
// device name; else, for a name with a number, the one entry whose name is
// the same without its number and whose product name (vendor and model) is
// the stored one, when one is stored; -1 when none or several fit.
int storedSourceIndex(const QString& storedName, const std::optional<QString>& storedProduct,
                      const QStringList& deviceNames, const QStringList& productNames);

}  // namespace settings
