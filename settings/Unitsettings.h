#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QShowEvent;

// The settings dialog for the preferences the main window doesn't show. It is
// created once and reused, so its controls keep their state between openings;
// each opening shows the stored values where they exist.
class Tfrm_Settings : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_Settings(QWidget* parent = nullptr);

  QGroupBox* GroupBox1;
  QLabel* Label2;
  QComboBox* cmb_Lang;
  QLabel* Label1;
  QComboBox* cmb_Units;
  QCheckBox* cb_Update;
  QCheckBox* cb_Save;
  QCheckBox* cb_SkipBlank;
  QCheckBox* cb_Straighten;
  QCheckBox* cb_Searchable;
  QLabel* Label3;
  QComboBox* cmb_TextLanguage;  // item data: Tesseract's name of the language
  QCheckBox* cb_TurnUpright;
  QPushButton* btn_OK;
  QPushButton* btn_Cancel;

 signals:
  // Raised by OK after the values are stored: the main window takes them over
  // as DisplayUnits and SkipBlankPages.
  void preferencesApplied(int displayUnits, bool skipBlankPages);
  // Raised by OK with the other values: whether pages from the feeder are
  // straightened before they are saved.
  void straightenApplied(bool straighten);
  // Raised by OK with the other values: whether the pages of PDF documents
  // get their text, and in which language (Tesseract's name).
  void recognitionApplied(bool searchable, const QString& language);
  // Raised by OK with the other values: whether pages from the feeder are
  // turned upright by their text before they are saved.
  void turnUprightApplied(bool turnUpright);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void btn_OKClick();
  void fillTextLanguages(const QString& chosen);
};
