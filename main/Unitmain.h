#pragma once

#include "output/RunModel.h"
#include "output/ScanJob.h"
#include "preview/DragState.h"
#include "preview/FloatRect.h"

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <memory>

struct MainSettingsControls;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;
class ImagePane;
class PreviewPane;
class ScanDriver;
class StatusBar;
class TVintaSoftTwain;
class Tfrm_About;
class Tfrm_Preview;
class Tfrm_Settings;
namespace ocr {
class RecognitionQueue;
}
namespace output {
class PagePrinter;
class RunModel;
class ScanJob;
struct JobOutcome;
}  // namespace output

// Kinds of acquisition job. JobKind keeps the last job's value after it ends.
enum JobKindValue : int { jkNone = 0, jkPreview = 1, jkScan = 2, jkCopy = 3 };

// The main window: scan choices on the left, the preview pane in the middle,
// the pages of this run on the right, the status bar below. It holds the
// program's shared state in its fields and owns the scanner control.
class Tfrm_Main : public QMainWindow {
  Q_OBJECT

 public:
  explicit Tfrm_Main(std::unique_ptr<ScanDriver> driver, QWidget* parent = nullptr);
  ~Tfrm_Main() override;

  // The other windows, created by the program entry after this one.
  void setWindows(Tfrm_About* about, Tfrm_Settings* settings, Tfrm_Preview* preview);

  // Shared state.
  TVintaSoftTwain* VintaSoftTwain = nullptr;
  int JobKind = jkNone;
  int CurrentResolution = 0;
  bool UseFeeder = false;
  float PreviewScale = 0.0f;
  int DisplayUnits = 1;
  bool SkipBlankPages = false;
  // Page tools, off unless the user turned them on (see settings/MainSettings.h).
  bool FindDocumentAfterPreview = false;
  bool StraightenPages = false;
  bool TurnPagesUpright = false;
  // Searchable PDF documents (see settings/MainSettings.h).
  bool SearchablePdf = false;
  QString TextLanguage = QStringLiteral("eng");
  int PrintableWidth = 0;
  int PrintableHeight = 0;
  // The current printer of copy jobs and of File > Print Setup.
  std::unique_ptr<output::PagePrinter> Printer;
  // Set by the cancel command; the progress handler answers the control with
  // it at the next event that allows an interruption.
  bool AbortPending = false;
  // The running job was told to stop: its "Operation aborted" stays shown
  // instead of "Ready" when it ends.
  bool JobAborted = false;

  // Closes without asking anything, as the system asks the program to end:
  // text recognition still running is given up, the documents stay complete.
  void closeWithoutQuestions();
  // The pages whose text is still being recognised.
  int pagesAwaitingText() const;

  QString StatusText() const;
  bool StatusIsError() const;

  // Controls, by the names the rest of the program uses.
  QWidget* pnl_Left = nullptr;
  QGroupBox* gb_Source = nullptr;
  QComboBox* cmb_Sources = nullptr;
  QCheckBox* cb_ADF = nullptr;
  QCheckBox* cb_Duplex = nullptr;
  QGroupBox* gb_Params = nullptr;
  QComboBox* cmb_Mode = nullptr;
  QComboBox* cmb_Resolution = nullptr;
  QComboBox* cmb_Size = nullptr;
  QGroupBox* gb_FileSettings = nullptr;
  QLineEdit* edt_FileName = nullptr;
  QComboBox* cmb_Format = nullptr;
  QLineEdit* edt_Destination = nullptr;
  QAction* edt_DestinationButton = nullptr;
  QWidget* Panel1 = nullptr;
  QToolBar* ToolBar_Main = nullptr;
  QToolButton* ToolButtonPreview = nullptr;
  QToolButton* ToolButtonScan = nullptr;
  QMenu* PopupMenu_ScanCopy = nullptr;
  QAction* Scan1 = nullptr;
  QAction* Copy1 = nullptr;
  QWidget* pnl_Preview = nullptr;
  PreviewPane* gb_Preview = nullptr;
  ImagePane* pnl_Right = nullptr;
  StatusBar* sb_Main = nullptr;

  // Menu actions.
  QAction* Action2 = nullptr;                 // File > Preview
  QAction* BrowseForFolder1 = nullptr;        // File > Select destination folder...
  QAction* Action1 = nullptr;                 // File > Scan
  QAction* Action3 = nullptr;                 // File > Copy to printer
  QAction* FilePrintSetup1 = nullptr;         // File > Print Setup...
  QAction* ActionCancel = nullptr;            // File > Cancel scan
  QAction* ActionImport = nullptr;            // File > Import...
  QAction* ActionScanIntoDocument = nullptr;  // File > Scan into document
  QAction* ActionScanBackSides = nullptr;     // File > Scan back sides
  QAction* FileExit1 = nullptr;               // File > Exit
  QAction* Action4 = nullptr;                 // Settings > Preferences...
  QAction* ActionFindDocument = nullptr;      // Settings > Find the document (also the preview's menu)
  QAction* ActionFindAfterPreview = nullptr;  // Settings > Find the document after each preview
  QAction* Action5 = nullptr;                 // Help > Brevalto homepage
  QAction* Action8 = nullptr;                 // Help > About...
  QMenu* menuFile = nullptr;
  QMenu* menuSettings = nullptr;
  QMenu* menuHelp = nullptr;

  // A job that scans into a document (see Unitmain.cpp).
  struct DocumentScan;

  // The running job, or the last one.
  output::ScanJob* job() const { return job_.get(); }
  // What this run made: the documents the list shows.
  output::RunModel* runModel() const { return runModel_; }

  // The item the Scan drop-down button repeats: Scan1 or Copy1.
  QAction* scanButtonItem() const { return scanButtonItem_; }

  // Handlers.
  void FormShow();
  void FormClose();
  void Action4Execute();
  void Action5Execute();
  void Action8Execute();
  void cmb_SourcesChange();
  // The scanner list is about to drop down: it is made again in the
  // background, keeping the choice.
  void cmb_SourcesDropDown();
  void cb_ADFClick();
  void ToolButtonPreviewClick();
  void Scan1Click();
  void Copy1Click();
  void ToolButtonScanClick();
  void BrowseForFolder1Accept(const QString& folder);
  void edt_DestinationClick();
  void ActionCancelExecute();
  // Scans with the window's choices and adds the pages at the end of the PDF
  // document selected in the list.
  void ActionScanIntoDocumentExecute();
  // After a feeder batch into a PDF document: scans the stack turned over
  // and puts each back after its front in that document.
  void ActionScanBackSidesExecute();
  void VintaSoftTwainProgress(int action, int percentComplete, int canInterrupt, int* interrupt_);
  void ShowScannerBusy();
  void VintaSoftTwainPostScan(int flag);

  void SetStatus(const QString& text, bool isError);

  // Finds the document on the last preview and puts the frame on it.
  void ActionFindDocumentExecute();
  void ActionFindAfterPreviewToggle(bool on);
  // Puts the frame on the document found on `preview` (the image the pane
  // shows), as a drag of the frame would: readout, and "Custom". False when
  // no document is found; the frame then stays.
  bool PlaceFrameOnDocument(const QImage& preview);

  void cmb_SizeSelect();
  void SelectionFrameResizing(const FloatRect& OldLocation, FloatRect& NewLocation, DragState dragState,
                              Qt::KeyboardModifiers Shift);
  QString MakeOutputFileName(const QString& stamp);
  // `outputPath`: the file the entry stands for, as it was written.
  void MakeThumbnail(const QString& path, int width, int height, const QString& caption,
                     const QString& outputPath = QString());

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  void buildLeftPanel();
  void buildMiddlePanel();
  void buildRightPanel();
  void linkScanButton(QAction* item);
  // The scanner list once the control has listed the sources; then the
  // stored choice and "Ready".
  void fillSourceList(long started);
  // The control's list into cmb_Sources, each entry with its device name as
  // item data, and the control's choice selected.
  void showSourceList();

  // Job starts and their shared steps.
  void StartScan();
  void StartCopy();
  bool destinationReady();
  void openChosenSource();
  void setFixedOptions();
  // Returns false when the feeder is to be used but holds no paper.
  bool setUpFeeder();
  // "Autofeeder" ticked for a scanner that has no feeder: the job scans the
  // flatbed, and its end says so instead of a plain "Ready".
  void noteMissingFeeder();
  void reportMissingFeeder(const output::JobOutcome& outcome);
  bool feederMissing_ = false;
  void enableJobButtons();
  void disableJobButtons(bool scanFirst);
  // Starts the job of `kind`; false while another job runs.
  bool beginJob(int kind);
  void acquire();
  // A job that could not start ends with `error`.
  void failJobStart(const QString& error);
  void JobFinished(const output::JobOutcome& outcome);
  bool acceptsJobError(int code) const;
  void postScanPreview(const QString& temp);

  // Hooks filled in by the subsystems that own them.
  void LoadSettings();
  void SaveSettings();
  void LoadPreviewImage(const QString& path);
  void DrawRulers(double scale);
  void PreparePrinter();
  void PrintPage(const QString& path, int width, int height);
  MainSettingsControls settingsControls();

  template <typename Handler>
  auto guard(Handler handler);

  Tfrm_About* frm_About = nullptr;
  Tfrm_Settings* frm_Settings = nullptr;
  Tfrm_Preview* frm_Preview = nullptr;
  QAction* scanButtonItem_ = nullptr;
  // The running job, and the work on its pages. Let go before the scanner
  // control (a child), whose driver its pages still talk to.
  std::unique_ptr<output::ScanJob> job_;
  output::RunModel* runModel_ = nullptr;
  // Documents whose files the list deleted into the trash, for an undo; and
  // whether one is being put back (its entry is the list's own).
  QHash<QString, output::DocumentRecord> removedDocuments_;
  bool restoringDocument_ = false;
  // The model follows the pages the viewer's strip arranges; each change
  // keeps the pages its document had before, for its undo.
  void followPageArranging();
  QHash<qint64, QList<output::PageRecord>> pagesBeforeChange_;
  // Made at the first page that wants its text.
  ocr::RecognitionQueue* recognition_ = nullptr;
  ocr::RecognitionQueue* recognition();
  void RecognitionProgress(int done, int total);
  void RecognitionFailed(const QString& text);
  void RecognitionFinished();
  bool askToWaitForText();
  // Closing while a job runs: true to stop the job and close once it ended.
  bool askToEndJob();
  bool closeAfterJob_ = false;
  QString recognitionFailure_;   // the current run's pages without their text, and why
  bool closeAfterText_ = false;  // the user chose to wait for the text, then close
  bool closingWithoutQuestions_ = false;
  bool shown_ = false;
  bool previewShown_ = false;

  // Scanning into a document and the back sides (see the section in
  // Unitmain.cpp).
  struct BackSidesOffer;
  void buildDocumentScanCommands();
  void updateDocumentScanCommands();
  void startDocumentScan(std::shared_ptr<DocumentScan> scan);
  // The job about to start scans into a document: its choices and hooks.
  void prepareDocumentScan(output::JobChoices& choices, output::ScanJob::Hooks& hooks);
  // Whether a page the job lists or adds belongs to the document it scans
  // into, and is held until the job's end.
  bool holdDocumentScanPage(const output::ListedPage& page);
  bool holdDocumentScanGrowth(const QString& path, const output::PageRecord& page);
  void documentScanFinished(const output::JobOutcome& outcome);
  void finishDocumentScan(DocumentScan& scan, const output::JobOutcome& outcome);
  // Tells why the document (`caption` in the list) can't be scanned into
  // now, under the command's caption; false when it can.
  bool refuseDocumentScan(const QString& path, const QString& caption, const QString& command);
  std::shared_ptr<DocumentScan> pendingDocumentScan_;  // set just while its job starts
  std::shared_ptr<DocumentScan> documentScan_;         // the running job's
  std::shared_ptr<BackSidesOffer> backSidesOffer_;
  bool twoSidedJob_ = false;  // the running scan or the last one takes both sides at once
};
