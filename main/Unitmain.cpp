#include "main/Unitmain.h"

#include "about/Unitabout.h"
#include "documents/PdfArrange.h"
#include "documents/PdfDocument.h"
#include "documents/PdfPages.h"
#include "imagefiles/StagedFile.h"
#include "imagelist/DocumentVersions.h"
#include "imagelist/FileChange.h"
#include "imagelist/FileOperations.h"
#include "imagelist/ImagePane.h"
#include "imagelist/Unitpreview.h"
#include "imaging/DocumentFinder.h"
#include "main/SourceComboBox.h"
#include "ocr/DocumentRecognition.h"
#include "ocr/RecognitionQueue.h"
#include "output/FileNaming.h"
#include "output/PageDestination.h"
#include "output/PagePrinter.h"
#include "output/RunModel.h"
#include "output/ScanJob.h"
#include "output/Thumbnail.h"
#include "platform/CaptionFit.h"
#include "platform/Clock.h"
#include "platform/CredentialsDialog.h"
#include "platform/Error.h"
#include "platform/ErrorGuard.h"
#include "platform/FolderDialog.h"
#include "platform/MessageBox.h"
#include "platform/RegionalFormats.h"
#include "platform/SystemError.h"
#include "platform/TempFolder.h"
#include "platform/TemporaryCopies.h"
#include "platform/UrlOpener.h"
#include "preview/DocumentFrame.h"
#include "preview/FrameGeometry.h"
#include "preview/LayeredImage.h"
#include "preview/PageSizes.h"
#include "preview/PreviewPane.h"
#include "preview/Units.h"
#include "scanner/SaneDriver.h"
#include "scanner/ScanDriver.h"
#include "scanner/VSTWAINLib_OCX.h"
#include "settings/MainSettings.h"
#include "settings/Unitsettings.h"
#include "status/ProgressText.h"
#include "status/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const QStringList kModeItems{QStringLiteral("Black & White"), QStringLiteral("Gray"), QStringLiteral("Color")};
const QStringList kResolutionItems{QStringLiteral("75"),  QStringLiteral("100"), QStringLiteral("150"),
                                   QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("400"),
                                   QStringLiteral("600"), QStringLiteral("800"), QStringLiteral("1200"),
                                   QStringLiteral("2400")};
const QStringList kFormatItems{QStringLiteral("BMP (Windows Bitmap)"), QStringLiteral("JPG (JPEG)"),
                               QStringLiteral("TIFF (Tag Image File Format)"),
                               QStringLiteral("PDF (Portable Document Format)")};

// The codes after the parameter steps with which a scan or copy still starts:
// the control's two warnings.
constexpr int kWarningUnsupportedSetting = 39;
constexpr int kWarningAreaReduced = 45;

QComboBox* makeList(QWidget* parent, const char* name, const QStringList& items, int selected) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems(items);
  combo->setCurrentIndex(selected);
  return combo;
}

}  // namespace

template <typename Handler>
auto Tfrm_Main::guard(Handler handler) {
  return [this, handler](auto&&...) { platform::guarded(this, handler); };
}

Tfrm_Main::Tfrm_Main(std::unique_ptr<ScanDriver> driver, QWidget* parent) : QMainWindow(parent) {
  Printer = std::make_unique<output::PagePrinter>();
  setObjectName(QStringLiteral("frm_Main"));
  setWindowTitle(QStringLiteral("Brevalto Pro"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);

  // The page names' time stamps follow the user's regional formats; they
  // are resolved now, before any scanner thread runs.
  platform::RegionalFormats::user();
  VintaSoftTwain = new TVintaSoftTwain(std::move(driver), this);
  VintaSoftTwain->setObjectName(QStringLiteral("VintaSoftTwain"));
  job_ = std::make_unique<output::ScanJob>(VintaSoftTwain);
  // What the run made: the job's pages go into the model, the list shows it.
  runModel_ = new output::RunModel(this);
  connect(job_.get(), &output::ScanJob::pageListed, this, [this](const output::ListedPage& page) {
    if (holdDocumentScanPage(page)) return;
    runModel_->addDocument(page.outputPath, page.caption, page.tempCopy, page.thumbnail, page.page);
  });
  connect(job_.get(), &output::ScanJob::documentGrew, this,
          [this](const QString& path, const output::PageRecord& page) {
            if (!holdDocumentScanGrowth(path, page)) runModel_->addPage(path, page);
          });
  connect(job_.get(), &output::ScanJob::finished, this,
          [this](const output::JobOutcome& outcome) { platform::guarded(this, [&] { JobFinished(outcome); }); });
  connect(VintaSoftTwain, &TVintaSoftTwain::OnPostScan, this,
          [this](int flag) { platform::guarded(this, [&] { VintaSoftTwainPostScan(flag); }); });
  connect(VintaSoftTwain, &TVintaSoftTwain::SourcesListed, this,
          [this](long started) { platform::guarded(this, [&] { fillSourceList(started); }); });
  connect(VintaSoftTwain, &TVintaSoftTwain::SourcesRefreshed, this, [this](long ok) {
    platform::guarded(this, [&] {
      if (ok != 0) showSourceList();
    });
  });
  connect(VintaSoftTwain, &TVintaSoftTwain::OnProgress, this,
          [this](int action, int percent, int canInterrupt, int* interrupt_) {
            platform::guarded(this, [&] { VintaSoftTwainProgress(action, percent, canInterrupt, interrupt_); });
          });

  // A scanner that wants a user name and password asks the user here while
  // the scanner's call waits on its own thread.
  SaneDriver::setAuthorizer(this, [this](const QString& resource, QString* user, QString* password) {
    auto answer = platform::askCredentials(this, resource);
    if (!answer) return false;
    *user = answer->user;
    *password = answer->password;
    answer->password.fill(QChar(0));
    return true;
  });

  buildMenus();

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("central"));
  auto* columns = new QHBoxLayout(central);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  setCentralWidget(central);
  buildLeftPanel();
  buildMiddlePanel();
  buildRightPanel();
  columns->addWidget(pnl_Left);
  columns->addWidget(pnl_Preview);
  columns->addWidget(pnl_Right, 1);
  buildDocumentScanCommands();

  sb_Main = new StatusBar(this);
  setStatusBar(nullptr);
  // The status bar is our own widget docked along the bottom edge.
  auto* bottom = new QToolBar(this);
  bottom->setObjectName(QStringLiteral("sb_MainDock"));
  bottom->setMovable(false);
  bottom->setFloatable(false);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(sb_Main);
  sb_Main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  addToolBar(Qt::BottomToolBarArea, bottom);
  // A main window offers a menu to hide its tool bars on a right click; the
  // status bar's dock is one, and nothing may hide the status bar.
  bottom->toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::PreventContextMenu);

  // The designed client area; on the designed frame the outer minimum is
  // 790 x 570.
  setMinimumSize(790, 552);
  resize(790, 552);
}

Tfrm_Main::~Tfrm_Main() {
  // Hidden while still whole: hiding moves the focus, and a caption being
  // edited in the image list is committed then, which asks this window for
  // the destination folder. From QWidget's destructor that would be too late.
  hide();
  // The list and its history still tell of their changes while QWidget's
  // destructor deletes them, after this window's own members (the job, the
  // model) are gone: none of that reaches this window any more.
  disconnect(pnl_Right, nullptr, this, nullptr);
  for (QObject* part : pnl_Right->findChildren<QObject*>()) disconnect(part, nullptr, this, nullptr);
  disconnect(runModel_, nullptr, this, nullptr);
  // The scanner is let go while this window is whole: a scanner that asks
  // for a password meanwhile is asked in it, and the control's own end, in
  // QWidget's destructor, then finds nothing left to wait for.
  disconnect(VintaSoftTwain, nullptr, this, nullptr);
  VintaSoftTwain->StopDevice();
}

void Tfrm_Main::setWindows(Tfrm_About* about, Tfrm_Settings* settings, Tfrm_Preview* preview) {
  frm_About = about;
  frm_Settings = settings;
  frm_Preview = preview;
  pnl_Right->setViewer(frm_Preview);
  if (frm_Settings) {
    connect(frm_Settings, &Tfrm_Settings::preferencesApplied, this, [this](int units, bool skip) {
      DisplayUnits = units;
      SkipBlankPages = skip;
    });
    connect(frm_Settings, &Tfrm_Settings::straightenApplied, this, [this](bool on) { StraightenPages = on; });
    connect(frm_Settings, &Tfrm_Settings::turnUprightApplied, this, [this](bool on) { TurnPagesUpright = on; });
    connect(frm_Settings, &Tfrm_Settings::recognitionApplied, this, [this](bool on, const QString& language) {
      SearchablePdf = on;
      TextLanguage = language;
    });
  }
}

QString Tfrm_Main::StatusText() const { return sb_Main->statusText(); }
bool Tfrm_Main::StatusIsError() const { return sb_Main->statusIsError(); }

void Tfrm_Main::buildMenus() {
  auto makeAction = [this](const char* name, const QString& caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  Action2 = makeAction("Action2", QStringLiteral("P&review"));
  BrowseForFolder1 = makeAction("BrowseForFolder1", QStringLiteral("&Select destination folder..."));
  Action1 = makeAction("Action1", QStringLiteral("Sca&n"));
  Action3 = makeAction("Action3", QStringLiteral("Cop&y to printer"));
  FilePrintSetup1 = makeAction("FilePrintSetup1", QStringLiteral("Print Set&up..."));
  FilePrintSetup1->setToolTip(QStringLiteral("Print Setup"));
  FilePrintSetup1->setStatusTip(QStringLiteral("Print Setup"));
  ActionCancel = makeAction("ActionCancel", QStringLiteral("&Cancel scan"));
  ActionCancel->setShortcut(QKeySequence(Qt::Key_Escape));
  ActionCancel->setShortcutContext(Qt::WindowShortcut);
  ActionImport = makeAction("ActionImport", QStringLiteral("&Import..."));
  ActionImport->setStatusTip(QStringLiteral("Import PDF documents and pictures into the destination folder"));
  FileExit1 = makeAction("FileExit1", QStringLiteral("E&xit"));
  FileExit1->setToolTip(QStringLiteral("Exit"));
  FileExit1->setStatusTip(QStringLiteral("Quits the application"));
  Action4 = makeAction("Action4", QStringLiteral("&Preferences..."));
  ActionFindDocument = makeAction("ActionFindDocument", QStringLiteral("&Find the document"));
  // Until a preview is shown there is nothing to find it on.
  ActionFindDocument->setEnabled(false);
  ActionFindAfterPreview =
      makeAction("ActionFindAfterPreview", QStringLiteral("Find the document &after each preview"));
  ActionFindAfterPreview->setCheckable(true);
  Action5 = makeAction("Action5", QStringLiteral("&Brevalto homepage"));
  Action8 = makeAction("Action8", QStringLiteral("Ab&out..."));

  menuFile = menuBar()->addMenu(QStringLiteral("&File"));
  menuFile->setObjectName(QStringLiteral("menuFile"));
  menuFile->addAction(Action2);
  menuFile->addSeparator();
  menuFile->addAction(BrowseForFolder1);
  menuFile->addAction(Action1);
  menuFile->addSeparator();
  menuFile->addAction(Action3);
  menuFile->addAction(FilePrintSetup1);
  menuFile->addAction(ActionCancel);
  menuFile->addAction(ActionImport);
  menuFile->addSeparator();
  menuFile->addAction(FileExit1);
  menuSettings = menuBar()->addMenu(QStringLiteral("&Settings"));
  menuSettings->setObjectName(QStringLiteral("menuSettings"));
  menuSettings->addAction(Action4);
  menuSettings->addSeparator();
  menuSettings->addAction(ActionFindDocument);
  menuSettings->addAction(ActionFindAfterPreview);
  menuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
  menuHelp->setObjectName(QStringLiteral("menuHelp"));
  menuHelp->addAction(Action5);
  menuHelp->addSeparator();
  menuHelp->addAction(Action8);

  connect(Action2, &QAction::triggered, this, guard([this] { ToolButtonPreviewClick(); }));
  connect(BrowseForFolder1, &QAction::triggered, this, guard([this] {
            const auto folder =
                platform::chooseFolder(this, QStringLiteral("Select destination folder..."), edt_Destination->text());
            if (folder) BrowseForFolder1Accept(*folder);
          }));
  connect(Action1, &QAction::triggered, this, guard([this] { Scan1Click(); }));
  connect(Action3, &QAction::triggered, this, guard([this] { Copy1Click(); }));
  connect(ActionCancel, &QAction::triggered, this, guard([this] { ActionCancelExecute(); }));
  connect(ActionImport, &QAction::triggered, this, guard([this] { pnl_Right->Action_ImportExecute(); }));
  connect(ActionFindDocument, &QAction::triggered, this, guard([this] { ActionFindDocumentExecute(); }));
  connect(ActionFindAfterPreview, &QAction::toggled, this,
          [this](bool on) { platform::guarded(this, [&] { ActionFindAfterPreviewToggle(on); }); });
  connect(FilePrintSetup1, &QAction::triggered, this, guard([this] { Printer->showPrintSetup(this); }));
  connect(FileExit1, &QAction::triggered, this, guard([this] { close(); }));
  connect(Action4, &QAction::triggered, this, guard([this] { Action4Execute(); }));
  connect(Action5, &QAction::triggered, this, guard([this] { Action5Execute(); }));
  connect(Action8, &QAction::triggered, this, guard([this] { Action8Execute(); }));
}

void Tfrm_Main::buildLeftPanel() {
  pnl_Left = new QWidget(this);
  pnl_Left->setObjectName(QStringLiteral("pnl_Left"));
  pnl_Left->setFixedWidth(253);
  auto* column = new QVBoxLayout(pnl_Left);
  column->setContentsMargins(4, 4, 4, 4);

  gb_Source = new QGroupBox(QStringLiteral("Source"), pnl_Left);
  gb_Source->setObjectName(QStringLiteral("gb_Source"));
  auto* sourceLayout = new QVBoxLayout(gb_Source);
  auto* sources = new SourceComboBox(gb_Source);
  cmb_Sources = sources;
  cmb_Sources->setObjectName(QStringLiteral("cmb_Sources"));
  cb_ADF = new QCheckBox(QStringLiteral("Autofeeder"), gb_Source);
  cb_ADF->setObjectName(QStringLiteral("cb_ADF"));
  cb_Duplex = new QCheckBox(QStringLiteral("Duplex"), gb_Source);
  cb_Duplex->setObjectName(QStringLiteral("cb_Duplex"));
  cb_Duplex->setEnabled(false);
  auto* feederRow = new QHBoxLayout;
  feederRow->addWidget(cb_ADF);
  feederRow->addWidget(cb_Duplex);
  sourceLayout->addWidget(cmb_Sources);
  sourceLayout->addLayout(feederRow);
  // "activated" is the user's pick; selections set from code don't run it.
  connect(cmb_Sources, &QComboBox::activated, this, guard([this] { cmb_SourcesChange(); }));
  connect(sources, &SourceComboBox::popupAboutToShow, this, guard([this] { cmb_SourcesDropDown(); }));
  // Runs whenever the state changes, also when it is set from code.
  connect(cb_ADF, &QCheckBox::toggled, this, guard([this] { cb_ADFClick(); }));

  gb_Params = new QGroupBox(QStringLiteral("Image settings"), pnl_Left);
  gb_Params->setObjectName(QStringLiteral("gb_Params"));
  auto* params = new QFormLayout(gb_Params);
  cmb_Mode = makeList(gb_Params, "cmb_Mode", kModeItems, 2);
  cmb_Resolution = makeList(gb_Params, "cmb_Resolution", kResolutionItems, 4);
  cmb_Size = makeList(gb_Params, "cmb_Size", page_sizes::itemTexts(), 1);
  params->addRow(QStringLiteral("Mode:"), cmb_Mode);
  params->addRow(QStringLiteral("Resolution:"), cmb_Resolution);
  params->addRow(QStringLiteral("Size:"), cmb_Size);

  gb_FileSettings = new QGroupBox(QStringLiteral("File settings"), pnl_Left);
  gb_FileSettings->setObjectName(QStringLiteral("gb_FileSettings"));
  auto* files = new QFormLayout(gb_FileSettings);
  edt_FileName = new QLineEdit(QStringLiteral("Brevalto"), gb_FileSettings);
  edt_FileName->setObjectName(QStringLiteral("edt_FileName"));
  cmb_Format = makeList(gb_FileSettings, "cmb_Format", kFormatItems, 0);
  edt_Destination = new QLineEdit(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), gb_FileSettings);
  edt_Destination->setObjectName(QStringLiteral("edt_Destination"));
  edt_DestinationButton =
      edt_Destination->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  edt_DestinationButton->setObjectName(QStringLiteral("edt_DestinationButton"));
  edt_DestinationButton->setToolTip(QStringLiteral("Select destination folder..."));
  connect(edt_DestinationButton, &QAction::triggered, this, guard([this] { edt_DestinationClick(); }));
  files->addRow(QStringLiteral("File name:"), edt_FileName);
  files->addRow(QStringLiteral("File format:"), cmb_Format);
  files->addRow(QStringLiteral("Destination:"), edt_Destination);

  Panel1 = new QWidget(pnl_Left);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* panelLayout = new QHBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  ToolBar_Main = new QToolBar(Panel1);
  ToolBar_Main->setObjectName(QStringLiteral("ToolBar_Main"));
  ToolBar_Main->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  panelLayout->addWidget(ToolBar_Main);

  ToolButtonPreview = new QToolButton(ToolBar_Main);
  ToolButtonPreview->setObjectName(QStringLiteral("ToolButtonPreview"));
  ToolButtonPreview->setText(QStringLiteral("Preview   "));
  ToolButtonPreview->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  ToolButtonPreview->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolButtonPreview->setFixedSize(80, 30);
  connect(ToolButtonPreview, &QToolButton::clicked, this, guard([this] { ToolButtonPreviewClick(); }));

  PopupMenu_ScanCopy = new QMenu(this);
  PopupMenu_ScanCopy->setObjectName(QStringLiteral("PopupMenu_ScanCopy"));
  Scan1 = PopupMenu_ScanCopy->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Scan"));
  Scan1->setObjectName(QStringLiteral("Scan1"));
  Copy1 = PopupMenu_ScanCopy->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Copy"));
  Copy1->setObjectName(QStringLiteral("Copy1"));
  connect(Scan1, &QAction::triggered, this, guard([this] { Scan1Click(); }));
  connect(Copy1, &QAction::triggered, this, guard([this] { Copy1Click(); }));

  ToolButtonScan = new QToolButton(ToolBar_Main);
  ToolButtonScan->setObjectName(QStringLiteral("ToolButtonScan"));
  ToolButtonScan->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolButtonScan->setPopupMode(QToolButton::MenuButtonPopup);
  ToolButtonScan->setMenu(PopupMenu_ScanCopy);
  ToolButtonScan->setFixedSize(80, 30);
  connect(ToolButtonScan, &QToolButton::clicked, this, guard([this] { ToolButtonScanClick(); }));
  linkScanButton(Scan1);

  ToolBar_Main->addWidget(ToolButtonPreview);
  ToolBar_Main->addWidget(ToolButtonScan);
  // Small icons, as the 80 x 30 buttons were drawn for, so that the captions
  // fit beside them.
  ToolBar_Main->setIconSize(QSize(16, 16));
  fitCaptions({ToolButtonPreview, ToolButtonScan});

  column->addWidget(gb_Source);
  column->addWidget(gb_Params);
  column->addWidget(gb_FileSettings);
  column->addWidget(Panel1);
  column->addStretch(1);
}

void Tfrm_Main::buildMiddlePanel() {
  pnl_Preview = new QWidget(this);
  pnl_Preview->setObjectName(QStringLiteral("pnl_Preview"));
  pnl_Preview->setFixedWidth(344);
  auto* layout = new QVBoxLayout(pnl_Preview);
  layout->setContentsMargins(4, 4, 4, 4);
  gb_Preview = new PreviewPane(pnl_Preview);
  gb_Preview->setResizing(
      [this](const FloatRect& oldLocation, FloatRect& newLocation, DragState state, Qt::KeyboardModifiers modifiers) {
        platform::guarded(this, [&] { SelectionFrameResizing(oldLocation, newLocation, state, modifiers); });
      });
  connect(cmb_Size, &QComboBox::activated, this, guard([this] { cmb_SizeSelect(); }));
  // The preview's own menu offers the page tools that work on it.
  gb_Preview->image()->setContextMenuPolicy(Qt::ActionsContextMenu);
  gb_Preview->image()->addAction(ActionFindDocument);
  gb_Preview->image()->addAction(ActionFindAfterPreview);
  layout->addWidget(gb_Preview);
  layout->addStretch(1);
}

void Tfrm_Main::buildRightPanel() {
  pnl_Right = new ImagePane(this);
  pnl_Right->setDestination([this] { return edt_Destination->text(); });
  connect(pnl_Right, &ImagePane::fileCountChanged, this,
          [this](const QString& text) { sb_Main->setPanelText(3, text); });
  // The list's actions reach the model: its documents stay where their files are.
  connect(pnl_Right, &ImagePane::fileRenamed, this,
          [this](const QString& from, const QString& to, const QString& caption) {
            if (const output::DocumentRecord* document = runModel_->documentAt(from))
              runModel_->rename(document->id, to, caption);
          });
  connect(pnl_Right, &ImagePane::fileRemoved, this, [this](const QString& path) {
    const output::DocumentRecord* document = runModel_->documentAt(path);
    if (!document) return;
    removedDocuments_.insert(document->path, *document);
    runModel_->remove(document->id);
  });
  connect(pnl_Right, &ImagePane::fileRestored, this, [this](const QString& path, int row) {
    const auto kept = removedDocuments_.find(QFileInfo(path).absoluteFilePath());
    if (kept == removedDocuments_.end()) return;
    restoringDocument_ = true;
    runModel_->restore(*kept, row);
    restoringDocument_ = false;
    removedDocuments_.erase(kept);
  });
  connect(pnl_Right, &ImagePane::fileTurned, this, [this](const QString& path, int page, int degrees) {
    if (const output::DocumentRecord* document = runModel_->documentAt(path))
      runModel_->turn(document->id, page, degrees);
  });
  // Imports and joins: their new documents are the run's too.
  pnl_Right->setBaseName([this] { return edt_FileName->text(); });
  connect(pnl_Right, &ImagePane::fileAdded, this, [this](const QString& path, int) {
    restoringDocument_ = true;
    runModel_->addDocument(path, QFileInfo(path).fileName(), QString(), QImage(), output::PageRecord{});
    restoringDocument_ = false;
    // A document's pages, as far as they can be counted (it was read through).
    int pages = 1;
    try {
      if (isPdfDocument(path)) pages = documents::pdfPageCount(path);
    } catch (const platform::Error&) {
      // Listed as one page: the viewer counts them again when it opens it.
    }
    for (int page = 1; page < pages; ++page) runModel_->addPage(path, output::PageRecord{});
  });
  connect(pnl_Right, &ImagePane::fileReplaced, this, [this](const QString& path) {
    if (frm_Preview) frm_Preview->documentChanged(path);
  });
  // Recognise text: in the language chosen for searchable documents, shown
  // in the status line as a job's recognition is.
  pnl_Right->setTextRecognition(ocr::recogniseDocumentText, [this] { return TextLanguage; });
  connect(pnl_Right, &ImagePane::textProgress, this, [this](int done, int total) {
    if (VintaSoftTwain->acquiring() || total <= 0) return;
    SetStatus(QStringLiteral("Recognising text: page %1 of %2").arg(std::min(done + 1, total)).arg(total), false);
    sb_Main->progressBar()->setValue(done * 100 / total);
  });
  connect(pnl_Right, &ImagePane::textFinished, this, [this](const QString& failure) {
    if (VintaSoftTwain->acquiring()) return;
    sb_Main->progressBar()->setValue(100);
    SetStatus(failure.isEmpty() ? QStringLiteral("Ready") : failure, !failure.isEmpty());
  });
  followPageArranging();
  // The viewer follows a document the running job adds pages to.
  connect(runModel_, &output::RunModel::pageAdded, this, [this](int row, int) {
    if (frm_Preview) frm_Preview->documentChanged(runModel_->at(row).path);
  });
  // A document the run made gets its entry at the list's end.
  connect(runModel_, &output::RunModel::documentAdded, this, [this](int row) {
    if (restoringDocument_ || row != runModel_->count() - 1) return;
    const output::DocumentRecord& document = runModel_->at(row);
    platform::guarded(
        this, [&] { pnl_Right->addEntry(document.thumbnail, document.caption, document.tempCopy, document.path); });
  });
}

void Tfrm_Main::followPageArranging() {
  // The model has no order of its own to change: a document's record is put
  // back in its place with its pages in their new order.
  const auto replacePages = [this](int id, const QList<output::PageRecord>& pages) {
    const int row = runModel_->rowOf(id);
    output::DocumentRecord changed = runModel_->at(row);
    changed.pages = pages;
    restoringDocument_ = true;
    runModel_->remove(id);
    runModel_->restore(changed, row);
    restoringDocument_ = false;
  };
  connect(pnl_Right, &ImagePane::documentArranged, this,
          [this, replacePages](const QString& path, const QList<int>& order, const QList<int>& turns, qint64 change,
                               bool undone) {
            const output::DocumentRecord* document = runModel_->documentAt(path);
            if (!document) return;
            if (undone) {
              const auto kept = pagesBeforeChange_.constFind(change);
              if (kept != pagesBeforeChange_.cend()) replacePages(document->id, *kept);
              return;
            }
            pagesBeforeChange_.insert(change, document->pages);
            QList<output::PageRecord> pages;
            for (int at = 0; at < order.size(); ++at) {
              output::PageRecord page = document->pages.value(order[at]);
              page.turn = (page.turn + turns.value(at)) % 360;
              pages << page;
            }
            replacePages(document->id, pages);
          });
  connect(
      pnl_Right, &ImagePane::documentSplit, this,
      [this](const QString& from, int firstPage, const QString& path, const QString& caption, int row, qint64 change) {
        const auto kept = pagesBeforeChange_.constFind(change);
        if (kept == pagesBeforeChange_.cend() || !runModel_->documentAt(from)) return;
        restoringDocument_ = true;
        const int id = runModel_->addDocument(path, caption, QString(), QImage(), kept->value(firstPage));
        output::DocumentRecord record = *runModel_->document(id);
        record.pages = kept->mid(firstPage);
        runModel_->remove(id);
        runModel_->restore(record, row);
        restoringDocument_ = false;
      });
}

void Tfrm_Main::linkScanButton(QAction* item) {
  scanButtonItem_ = item;
  ToolButtonScan->setText(item->text());
  ToolButtonScan->setIcon(item->icon());
  ToolButtonScan->setToolTip(item->toolTip());
  ToolButtonScan->setVisible(item->isVisible());
  ToolButtonScan->setEnabled(item->isEnabled());
  ToolButtonScan->setCheckable(item->isCheckable());
  ToolButtonScan->setChecked(item->isChecked());
}

// ---------------------------------------------------------------------------
// Lifecycle

void Tfrm_Main::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  platform::guarded(this, [this] { FormShow(); });
}

void Tfrm_Main::closeEvent(QCloseEvent* event) {
  // A job's pages are not cut off: the batch stops after the sheet in the
  // scanner, its pages are written, and then the window closes.
  if (job_->running() && !closingWithoutQuestions_) {
    if (!closeAfterJob_ && askToEndJob()) {
      closeAfterJob_ = true;
      ActionCancelExecute();
    }
    event->ignore();
    return;
  }
  if (pagesAwaitingText() > 0 && !closingWithoutQuestions_ && !askToWaitForText()) {
    event->ignore();
    return;
  }
  // What is left of the recognition is given up: each document is complete
  // on the disk, only without the text of the pages not yet done.
  if (recognition_) recognition_->stop();
  platform::guarded(this, [this] { FormClose(); });
  event->accept();
}

void Tfrm_Main::closeWithoutQuestions() {
  closingWithoutQuestions_ = true;
  close();
}

void Tfrm_Main::FormShow() {
  PreviewScale = 20.78f;
  // Listing the sources can take seconds (SANE backends probing the
  // network), so the window comes up without them; fillSourceList finishes
  // the start once they are there.
  VintaSoftTwain->StartDeviceInBackground();
  LoadSettings();
  gb_Preview->createLayers();
  DrawRulers(20.78);
}

void Tfrm_Main::fillSourceList(long started) {
  if (started != 0) {
    showSourceList();
    // LoadSettings ran before the list was there.
    LoadStoredSource(cmb_Sources);
  }
  // A job started meanwhile waited for the list and owns the status now.
  if (ToolButtonPreview->isEnabled() && ToolButtonScan->isEnabled()) SetStatus(QStringLiteral("Ready"), false);
}

void Tfrm_Main::FormClose() { SaveSettings(); }

void Tfrm_Main::Action4Execute() {
  if (frm_Settings) frm_Settings->exec();
}

void Tfrm_Main::Action8Execute() {
  if (frm_About) frm_About->exec();
}

void Tfrm_Main::Action5Execute() {
  platform::openUrl(this, QUrl(platform::makerUrl(QStringLiteral("/en/brevalto.html"))));
}

MainSettingsControls Tfrm_Main::settingsControls() {
  // Until the scanner list is there, the list box holds nothing to restore
  // into and nothing worth storing.
  QComboBox* sources = VintaSoftTwain->listingSources() ? nullptr : cmb_Sources;
  return MainSettingsControls{this,       sources,      cmb_Mode,        cmb_Resolution, cmb_Size,
                              cmb_Format, edt_FileName, edt_Destination, cb_ADF,         cb_Duplex};
}

void Tfrm_Main::LoadSettings() {
  ::LoadSettings(settingsControls(), DisplayUnits, SkipBlankPages);
  const PageTools tools = LoadPageTools();
  StraightenPages = tools.straighten;
  TurnPagesUpright = tools.turnUpright;
  FindDocumentAfterPreview = tools.findDocument;
  const TextRecognitionChoice recognition = LoadTextRecognitionChoice();
  SearchablePdf = recognition.searchable;
  TextLanguage = recognition.language;
  const QSignalBlocker blocker(ActionFindAfterPreview);
  ActionFindAfterPreview->setChecked(tools.findDocument);
}
void Tfrm_Main::SaveSettings() { ::SaveSettings(settingsControls()); }

void Tfrm_Main::LoadPreviewImage(const QString& path) {
  PreviewScale = gb_Preview->loadPreviewImage(path, CurrentResolution, DisplayUnits);
  previewShown_ = true;
  ActionFindDocument->setEnabled(true);
}

void Tfrm_Main::DrawRulers(double scale) { gb_Preview->drawRulers(scale, DisplayUnits); }

void Tfrm_Main::PreparePrinter() { Printer->preparePrinter(PrintableWidth, PrintableHeight); }

void Tfrm_Main::PrintPage(const QString& path, int width, int height) {
  Printer->printPage(path, width, height, PrintableWidth, PrintableHeight);
}

// ---------------------------------------------------------------------------
// Preview pane

void Tfrm_Main::cmb_SizeSelect() {
  const auto rect = page_sizes::namedSizeRect(cmb_Size->currentIndex(), PreviewScale);
  if (!rect) return;  // "Custom" leaves the frame where it is
  const FloatRect old = gb_Preview->frameLocation();
  gb_Preview->placeNamedSize(*rect);
  FloatRect shown = *rect;
  SelectionFrameResizing(old, shown, DragState::None, Qt::ShiftModifier);
}

void Tfrm_Main::SelectionFrameResizing(const FloatRect& OldLocation, FloatRect& NewLocation, DragState dragState,
                                       Qt::KeyboardModifiers Shift) {
  frame_geometry::clampToImage(OldLocation, NewLocation, dragState, gb_Preview->imageArea());
  sb_Main->setPanelText(2, units::sizeReadout(NewLocation, PreviewScale, DisplayUnits));
  if (!(Shift & Qt::ShiftModifier)) {
    const QSignalBlocker blocker(cmb_Size);
    cmb_Size->setCurrentIndex(0);
  }
}

// ---------------------------------------------------------------------------
// Status

void Tfrm_Main::SetStatus(const QString& text, bool isError) { sb_Main->setStatus(text, isError); }

void Tfrm_Main::VintaSoftTwainProgress(int action, int percentComplete, int canInterrupt, int* interrupt_) {
  if (const auto text = progressStageText(action, JobKind)) SetStatus(*text, false);
  if (action == TVintaSoftTwain::kWaitingForScanner) ShowScannerBusy();
  sb_Main->progressBar()->setValue(percentComplete);
  if (AbortPending && canInterrupt == 1) {
    AbortPending = false;
    job_->takeCancel();
    if (interrupt_) *interrupt_ = 1;
    JobAborted = true;
    SetStatus(QStringLiteral("Operation aborted"), false);
  }
}

// The scanner answers that it is busy with another job, and the control asks
// it again for a while: the user learns why nothing moves (Cancel still works).
void Tfrm_Main::ShowScannerBusy() {
  if (!JobAborted) SetStatus(QStringLiteral("The scanner is busy with another job; waiting ..."), false);
}

// ---------------------------------------------------------------------------
// Text of PDF documents
//
// Recognition goes on after the scan that brought the pages. The status line
// follows it while no job runs, without hiding a job's failure.

ocr::RecognitionQueue* Tfrm_Main::recognition() {
  if (!recognition_) {
    recognition_ = new ocr::RecognitionQueue(ocr::RecognitionQueue::defaultWorkers(), this);
    connect(recognition_, &ocr::RecognitionQueue::progress, this,
            [this](int done, int total) { platform::guarded(this, [&] { RecognitionProgress(done, total); }); });
    connect(recognition_, &ocr::RecognitionQueue::pageFailed, this,
            [this](const QString& text) { platform::guarded(this, [&] { RecognitionFailed(text); }); });
    connect(recognition_, &ocr::RecognitionQueue::finished, this, guard([this] { RecognitionFinished(); }));
    // The text goes into a document where its pages are added, after them.
    recognition_->setDocumentWrites([this](std::function<void()> write) { job_->runWithPages(std::move(write)); });
  }
  return recognition_;
}

int Tfrm_Main::pagesAwaitingText() const { return recognition_ ? recognition_->pending() : 0; }

void Tfrm_Main::RecognitionProgress(int done, int total) {
  if (VintaSoftTwain->acquiring() || total <= 0 || done >= total) return;
  // A job's failure (or its cancel) stays in sight.
  if (recognitionFailure_.isEmpty() &&
      (sb_Main->statusIsError() || sb_Main->statusText() == QLatin1String("Operation aborted")))
    return;
  if (recognitionFailure_.isEmpty())
    SetStatus(QStringLiteral("Recognising text: page %1 of %2").arg(done + 1).arg(total), false);
  sb_Main->progressBar()->setValue(done * 100 / total);
}

void Tfrm_Main::RecognitionFailed(const QString& text) {
  recognitionFailure_ = text;
  if (!VintaSoftTwain->acquiring()) SetStatus(text, true);
}

void Tfrm_Main::RecognitionFinished() {
  const QString failure = std::exchange(recognitionFailure_, QString());
  const bool jobMessage = sb_Main->statusIsError() || sb_Main->statusText() == QLatin1String("Operation aborted");
  if (!VintaSoftTwain->acquiring() && !(jobMessage && failure.isEmpty())) {
    sb_Main->progressBar()->setValue(100);
    if (failure.isEmpty())
      SetStatus(QStringLiteral("Ready"), false);
    else
      SetStatus(failure, true);
  }
  // A job started since the user chose to wait keeps the window open.
  if (closeAfterText_ && !job_->running()) close();
}

bool Tfrm_Main::askToEndJob() {
  const QString text = QStringLiteral(
      "A scan is still running. Stop it and close?\n\n"
      "Yes: the sheet in the scanner is finished and kept with the pages before it, then the program closes.\n"
      "No: the scan goes on.");
  return platform::showMessage(this, text, QCoreApplication::applicationName(), platform::MessageIcon::Question,
                               platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes;
}

// True to close now, false to stay: waiting for the text (the window then
// closes by itself once it is in), or not closing after all.
bool Tfrm_Main::askToWaitForText() {
  const int pages = pagesAwaitingText();
  const QString text = QStringLiteral(
                           "The text of %1 is still being recognised. Wait until the documents are searchable?\n\n"
                           "Yes: the program closes by itself when the text is in.\n"
                           "No: it closes now, and the documents stay complete without the text of those pages.\n"
                           "Cancel: the program stays open.")
                           .arg(pages == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(pages));
  const platform::MessageAnswer answer =
      platform::showMessage(this, text, QCoreApplication::applicationName(), platform::MessageIcon::Question,
                            platform::MessageButtons::YesNoCancel);
  if (answer == platform::MessageAnswer::No) return true;
  closeAfterText_ = answer == platform::MessageAnswer::Yes;
  return false;
}

// ---------------------------------------------------------------------------
// Source group

void Tfrm_Main::cmb_SourcesChange() { VintaSoftTwain->setSourceIndex(cmb_Sources->currentIndex()); }

void Tfrm_Main::cmb_SourcesDropDown() {
  // Never under a job: the job opens the scanner that was chosen when it
  // started. Nor before the start's list is there.
  if (job_->running() || VintaSoftTwain->listingSources()) return;
  // The control keeps this choice, by the scanner's device name, through the
  // new list.
  VintaSoftTwain->setSourceIndex(cmb_Sources->currentIndex());
  VintaSoftTwain->RefreshSources();
}

void Tfrm_Main::showSourceList() {
  QStringList names, devices;
  for (int i = 0; i < VintaSoftTwain->sourceCount(); ++i) {
    names << VintaSoftTwain->GetSourceProductName(i);
    devices << VintaSoftTwain->sourceDeviceName(i);
  }
  bool same = cmb_Sources->count() == names.size();
  for (int i = 0; same && i < names.size(); ++i)
    same = cmb_Sources->itemText(i) == names[i] && cmb_Sources->itemData(i).toString() == devices[i];
  // Rebuilt only when it changed: the user may have the list open.
  if (!same) {
    cmb_Sources->clear();
    for (int i = 0; i < names.size(); ++i) cmb_Sources->addItem(names[i], devices[i]);
  }
  cmb_Sources->setCurrentIndex(VintaSoftTwain->sourceIndex());
}

void Tfrm_Main::cb_ADFClick() {
  cb_Duplex->setEnabled(cb_ADF->isChecked());
  if (!cb_ADF->isChecked()) cb_Duplex->setChecked(false);
}

// ---------------------------------------------------------------------------
// Jobs

// The File menu's job commands follow the buttons: a second job started from
// the menu would end the running one's document early without a word.
void Tfrm_Main::enableJobButtons() {
  ToolButtonPreview->setEnabled(true);
  ToolButtonScan->setEnabled(true);
  // Print Setup waits too: a copy job prints on its page worker.
  for (QAction* command : {Action2, Action1, Action3, FilePrintSetup1})
    if (command) command->setEnabled(true);
}

void Tfrm_Main::disableJobButtons(bool scanFirst) {
  for (QAction* command : {Action2, Action1, Action3, FilePrintSetup1})
    if (command) command->setEnabled(false);
  if (scanFirst) {
    ToolButtonScan->setEnabled(false);
    ToolButtonPreview->setEnabled(false);
  } else {
    ToolButtonPreview->setEnabled(false);
    ToolButtonScan->setEnabled(false);
  }
}

bool Tfrm_Main::beginJob(int kind) {
  output::JobChoices choices;
  choices.type = kind == jkPreview ? output::JobType::Preview
                 : kind == jkCopy  ? output::JobType::Copy
                                   : output::JobType::Scan;
  // The pages' names come from the fields as they are now: a later edit
  // never reaches this job's pages. Their bitmap copies go to this run's own
  // folder in the temporary folder.
  choices.names = output::nameParts(edt_Destination->text(), edt_FileName->text(), cmb_Format->currentText(),
                                    platform::TemporaryCopies::folder());
  choices.straighten = StraightenPages;
  choices.turnUpright = TurnPagesUpright;
  choices.skipBlank = SkipBlankPages;
  choices.thumbnailRatio = devicePixelRatioF();
  output::ScanJob::Hooks hooks;
  hooks.print = [this](const QString& path, int width, int height) { PrintPage(path, width, height); };
  if (kind == jkScan && choices.names.ext == QLatin1String("pdf") && SearchablePdf)
    hooks.recognise = [this, language = TextLanguage](const std::shared_ptr<documents::PdfDocumentWriter>& document,
                                                      int pageIndex, const QString& tempCopy, int dotsPerInch) {
      recognition()->add(document, pageIndex, tempCopy, dotsPerInch, language);
    };
  if (kind == jkScan) prepareDocumentScan(choices, hooks);
  // One job at a time: a second start while one runs is refused.
  if (!job_->start(choices, hooks)) return false;
  // Back at work: a close chosen earlier to wait for the text is off.
  closeAfterText_ = false;
  JobKind = kind;
  AbortPending = false;
  JobAborted = false;
  // The user's choices are kept before the scanner is touched: a scanner
  // that brings the program down must not cost them.
  SaveSettings();
  return true;
}

void Tfrm_Main::acquire() {
  // Whether the feeder is used is known only now.
  job_->useFeeder(UseFeeder);
  job_->acquiring();
  VintaSoftTwain->Acquire();
}

void Tfrm_Main::failJobStart(const QString& error) { job_->finish(error); }

void Tfrm_Main::JobFinished(const output::JobOutcome& outcome) {
  enableJobButtons();
  if (closeAfterJob_) {
    closeAfterJob_ = false;
    // Closes now, or asks about the text still to come.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
  if (outcome.type == output::JobType::Preview) {
    if (!outcome.error.isEmpty()) SetStatus(outcome.error, true);
    return;
  }
  // A cancelled job says so at its end too: the progress of the page in
  // transfer may have shown "Scanning..." again since the cancel.
  if (!outcome.error.isEmpty())
    SetStatus(outcome.error, true);
  else if (JobAborted)
    SetStatus(QStringLiteral("Operation aborted"), false);
  else
    SetStatus(output::finishedJobText(outcome), false);
  reportMissingFeeder(outcome);
  // The scan is over; the text of its pages may still be coming.
  if (recognition_) RecognitionProgress(recognition_->done(), recognition_->total());
  if (outcome.type == output::JobType::Scan) documentScanFinished(outcome);
}

bool Tfrm_Main::acceptsJobError(int code) const {
  return code <= 0 || code == kWarningAreaReduced || code == kWarningUnsupportedSetting;
}

void Tfrm_Main::openChosenSource() {
  // A job started while the sources are still being listed waits for them,
  // so that it opens the scanner the list will show.
  VintaSoftTwain->waitForSources();
  VintaSoftTwain->setSourceIndex(cmb_Sources->currentIndex());
  VintaSoftTwain->StartDevice();
  VintaSoftTwain->setSourceIndex(cmb_Sources->currentIndex());
  VintaSoftTwain->OpenDataSource();
  VintaSoftTwain->setTransferMode(1);
  VintaSoftTwain->setSourceIndex(cmb_Sources->currentIndex());
}

void Tfrm_Main::setFixedOptions() {
  VintaSoftTwain->setShowUI(0);
  VintaSoftTwain->setShowIndicators(0);
  VintaSoftTwain->setDisableAfterAcquire(1);
  VintaSoftTwain->setUnitOfMeasure(0);
}

bool Tfrm_Main::setUpFeeder() {
  if (VintaSoftTwain->feederPresent() == 1 && cb_ADF->isChecked()) {
    UseFeeder = true;
    VintaSoftTwain->setFeederEnabled(1);
    VintaSoftTwain->setDuplexEnabled(cb_Duplex->isChecked() ? 1 : 0);
    if (VintaSoftTwain->feederLoaded() == 0) return false;
    VintaSoftTwain->setXferCount(-1);
    VintaSoftTwain->setAutoFeed(1);
  } else {
    UseFeeder = false;
  }
  return true;
}

void Tfrm_Main::noteMissingFeeder() {
  // Only for a scanner that opened: otherwise its own failure is the news.
  feederMissing_ =
      cb_ADF->isChecked() && acceptsJobError(VintaSoftTwain->errorCode()) && VintaSoftTwain->feederPresent() != 1;
}

void Tfrm_Main::reportMissingFeeder(const output::JobOutcome& outcome) {
  const bool missing = feederMissing_;
  feederMissing_ = false;
  if (missing && outcome.error.isEmpty() && !JobAborted && outcome.pages > 0)
    SetStatus(QStringLiteral("This scanner has no document feeder: the page was scanned from its flatbed"), true);
}

void Tfrm_Main::ToolButtonPreviewClick() {
  if (!beginJob(jkPreview)) return;
  SetStatus(QStringLiteral("Image preview ... "), false);
  disableJobButtons(false);
  openChosenSource();
  setFixedOptions();
  VintaSoftTwain->setPixelType(2);
  VintaSoftTwain->setResolution(100);
  CurrentResolution = VintaSoftTwain->resolution();
  if (VintaSoftTwain->errorCode() != 0) {
    failJobStart(VintaSoftTwain->errorString());
    return;
  }
  acquire();
}

void Tfrm_Main::Scan1Click() {
  linkScanButton(Scan1);
  StartScan();
}

void Tfrm_Main::Copy1Click() {
  linkScanButton(Copy1);
  StartCopy();
}

void Tfrm_Main::ToolButtonScanClick() {
  if (scanButtonItem_ == Scan1)
    Scan1Click();
  else
    Copy1Click();
}

bool Tfrm_Main::destinationReady() {
  // The names are built from the trimmed text, so the check looks there too.
  const QString folder = edt_Destination->text().trimmed();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return true;
  const auto answer = platform::showMessage(
      this, QStringLiteral("Selected directory doesn't exists. \nWhould you like to create it?"),
      QStringLiteral("Destination directory"), platform::MessageIcon::Question, platform::MessageButtons::YesNo);
  if (answer != platform::MessageAnswer::Yes) return false;
  if (folder.isEmpty() || !QDir().mkdir(folder)) {
    platform::showMessage(this, QStringLiteral("It is impossible to create directory"),
                          QStringLiteral("Destination directory"), platform::MessageIcon::Warning,
                          platform::MessageButtons::Ok);
    return false;
  }
  return true;
}

void Tfrm_Main::StartScan() {
  if (job_->running() || !destinationReady()) return;
  if (!beginJob(jkScan)) return;
  SetStatus(QStringLiteral("Scanning ... "), false);
  disableJobButtons(true);
  openChosenSource();
  setFixedOptions();
  VintaSoftTwain->setPixelType(cmb_Mode->currentIndex());
  VintaSoftTwain->setResolution(cmb_Resolution->currentText().toInt());
  CurrentResolution = VintaSoftTwain->resolution();
  VintaSoftTwain->setPageSize(cmb_Size->currentIndex());
  if (cmb_Size->currentIndex() == 0) {
    const float s = PreviewScale;
    const FloatRect area = gb_Preview->areaLocation();
    VintaSoftTwain->SetImageLayout(area.left / s, area.top / s, area.right / s, area.bottom / s);
  }
  noteMissingFeeder();
  if (!setUpFeeder()) {
    failJobStart(QStringLiteral("There are no documents loaded in the feeder"));
    return;
  }
  if (acceptsJobError(VintaSoftTwain->errorCode()))
    acquire();
  else
    failJobStart(VintaSoftTwain->errorString());
}

void Tfrm_Main::StartCopy() {
  if (!beginJob(jkCopy)) return;
  SetStatus(QStringLiteral("Copying ... "), false);
  disableJobButtons(true);
  openChosenSource();
  setFixedOptions();
  VintaSoftTwain->setPixelType(cmb_Mode->currentIndex());
  try {
    PreparePrinter();
  } catch (const std::exception& error) {
    // Without a printer nothing is scanned: a copy would only be lost.
    failJobStart(QString::fromUtf8(error.what()));
    return;
  }
  VintaSoftTwain->setResolution(cmb_Resolution->currentText().toInt());
  CurrentResolution = VintaSoftTwain->resolution();
  VintaSoftTwain->setPageSize(cmb_Size->currentIndex());
  noteMissingFeeder();
  if (!setUpFeeder()) {
    failJobStart(QStringLiteral("There are no documents loaded in the feeder"));
    return;
  }
  if (acceptsJobError(VintaSoftTwain->errorCode()))
    acquire();
  else
    failJobStart(VintaSoftTwain->errorString());
}

void Tfrm_Main::BrowseForFolder1Accept(const QString& folder) { edt_Destination->setText(folder); }

void Tfrm_Main::edt_DestinationClick() {
  const auto folder =
      platform::chooseFolder(nullptr, QStringLiteral("Select destination folder..."), edt_Destination->text());
  if (folder && !folder->isEmpty()) edt_Destination->setText(*folder);
}

void Tfrm_Main::ActionCancelExecute() {
  if (!job_->running()) return;
  AbortPending = true;
  job_->cancel();
}

void Tfrm_Main::ActionFindDocumentExecute() {
  if (!previewShown_) return;
  // The preview file holds the preview the pane shows: every preview
  // replaces it.
  const QString path = output::previewFilePath(platform::tempFolder());
  QImageReader reader(path);
  const QImage preview = reader.read();
  if (preview.isNull()) {
    SetStatus(QStringLiteral("Cannot load the preview picture \"%1\": %2").arg(path, reader.errorString()), true);
    return;
  }
  if (!PlaceFrameOnDocument(preview)) SetStatus(QStringLiteral("No document found on the preview"), false);
}

void Tfrm_Main::ActionFindAfterPreviewToggle(bool on) {
  FindDocumentAfterPreview = on;
  StoreFindDocument(this, on);
}

bool Tfrm_Main::PlaceFrameOnDocument(const QImage& preview) {
  const FloatRect area = gb_Preview->imageArea();
  const double dpi = document_finder::previewDotsPerInch(PreviewScale, preview.size(), area);
  const std::optional<QRect> found = document_finder::findDocument(preview, dpi);
  if (!found) return false;
  const FloatRect old = gb_Preview->frameLocation();
  FloatRect frame = document_finder::paneRect(*found, preview.size(), area);
  // As after a drag of the frame: the readout shows its size and the size
  // list switches to "Custom".
  SelectionFrameResizing(old, frame, DragState::None, Qt::NoModifier);
  gb_Preview->placeNamedSize(frame);
  return true;
}

// ---------------------------------------------------------------------------
// Pages

QString Tfrm_Main::MakeOutputFileName(const QString& stamp) {
  const auto parts = output::nameParts(edt_Destination->text(), edt_FileName->text(), cmb_Format->currentText(),
                                       platform::tempFolder());
  return output::makeUniqueStamp(parts, stamp);
}

void Tfrm_Main::MakeThumbnail(const QString& path, int width, int height, const QString& caption,
                              const QString& outputPath) {
  pnl_Right->addEntry(output::makeThumbnailImage(path, width, height, devicePixelRatioF()), caption, path, outputPath);
}

void Tfrm_Main::VintaSoftTwainPostScan(int flag) {
  if (!job_->running()) {
    if (flag != 0 && VintaSoftTwain->errorCode() != 0) SetStatus(VintaSoftTwain->errorString(), true);
    return;
  }
  if (job_->type() != output::JobType::Preview) {
    job_->postScan(flag);
    return;
  }
  // The acquisition ended without a single page: no page event will follow.
  if (flag != 0) {
    job_->finish(VintaSoftTwain->errorCode() != 0 ? VintaSoftTwain->errorString() : QString());
    if (VintaSoftTwain->errorCode() == 0 && !JobAborted) SetStatus(QStringLiteral("Ready"), false);
    return;
  }
  postScanPreview(platform::tempFolder());
}

void Tfrm_Main::postScanPreview(const QString& temp) {
  const QString path = output::previewFilePath(temp);
  const bool saved = VintaSoftTwain->SaveImage(VintaSoftTwain->imageCount() - 1, path, ImageFileUse::Temporary) == 0;
  const QString saveError = saved ? QString() : VintaSoftTwain->errorString();
  try {
    if (!saved) throw platform::Error(saveError);
    LoadPreviewImage(path);
    SetStatus(QStringLiteral("Ready"), false);
    if (FindDocumentAfterPreview) PlaceFrameOnDocument(VintaSoftTwain->bufferedImage(VintaSoftTwain->imageCount() - 1));
  } catch (const std::exception& error) {
    // The job still ends: the buttons come back and the reason stays in red.
    SetStatus(QString::fromUtf8(error.what()), true);
  }
  job_->finish(QString());
}

// ---------------------------------------------------------------------------
// Scanning into a document, and the back sides
//
// Such a job writes its pages as any PDF job does, into a document of its own
// in the destination folder: a scan cut short (a crash, a kill) never touches
// the chosen document and never loses a page. Once its pages are in, the job
// writes the joined document on its page worker; the window then puts it in
// place as the chosen document's new version, which Undo takes back. The
// job's own document goes to the trash: its pages are in the joined one, and
// from the trash the user still has them after an undo that a later change
// made final. Whenever the pages can't go in, the job's document stays and
// is listed as any scan's, and the user is told why.

struct Tfrm_Main::DocumentScan {
  enum class Kind { Append, BackSides };
  Kind kind = Kind::Append;
  int documentId = 0;  // the chosen document in the run's model (0: not there)
  QString path;        // its file as the job starts
  FileStamp stamp;     // which must still stand there when the pages go in
  QString caption;
  output::SideScan fronts;  // back sides: the scan of the fronts
  // Held back while the job runs: the entry and the pages of its own document.
  std::optional<output::ListedPage> listed;
  QList<output::PageRecord> pages;
  // Written by the work after the pages (on the page worker), read once the
  // job has ended: the joined document, or why there is none.
  std::shared_ptr<imagefiles::StagedFile> joined;
  QList<documents::PageSource> joinedPages;
  QString failure;
};

// The last feeder batch into a PDF document, whose back sides can be scanned.
struct Tfrm_Main::BackSidesOffer {
  int documentId = 0;
  FileStamp stamp;  // its file: the same file (not a new version) offers it
  output::SideScan fronts;
};

namespace {

const QString kScanIntoCaption = QStringLiteral("Scan into document");
const QString kBackSidesCaption = QStringLiteral("Scan back sides");

// The same file as `stamp`: a version written since is a file of its own;
// its text added in place is not.
bool sameFile(const FileStamp& now, const FileStamp& stamp) {
  return now.exists && now.device == stamp.device && now.inode == stamp.inode;
}

// On the page worker, once the job's pages are in its own document: the
// joined document, written beside the chosen one. Leaves `scan.failure`
// set instead when the pages can't go in.
void writeJoinedDocument(Tfrm_Main::DocumentScan& scan, const output::JobOutcome& outcome) {
  if (outcome.document.isEmpty()) return;  // no page was kept
  try {
    QList<documents::PageSource> pages;
    if (scan.kind == Tfrm_Main::DocumentScan::Kind::BackSides) {
      if (outcome.cancelled) throw platform::Error(QStringLiteral("the scan of the back sides was cancelled."));
      if (!outcome.error.isEmpty())
        throw platform::Error(QStringLiteral("the scan of the back sides failed: %1").arg(outcome.error));
      if (documents::pdfPageCount(scan.path) != scan.fronts.keptSheets.size())
        throw platform::Error(QStringLiteral("the document has changed since its front sides were scanned."));
      QString why;
      pages = output::twoSidedPages(scan.fronts, {outcome.document, outcome.pages, outcome.keptSheets}, &why);
      if (pages.isEmpty()) throw platform::Error(why);
    } else {
      pages = output::appendedPages(scan.path, documents::pdfPageCount(scan.path), outcome.document,
                                    static_cast<int>(outcome.keptSheets.size()));
    }
    if (fileStamp(scan.path) != scan.stamp || documents::pdfDocumentBeingWritten(scan.path))
      throw platform::Error(QStringLiteral("the document has changed since the scan began."));
    auto staged = std::make_shared<imagefiles::StagedFile>(scan.path, 0600, ".part");
    if (staged->error() != 0) throw platform::Error(platform::systemErrorText(staged->error()));
    staged->closeForWriter();
    documents::writeArrangedPdf(pages, staged->path());
    if (const int failed = staged->finish(true); failed != 0) throw platform::Error(platform::systemErrorText(failed));
    scan.joined = std::move(staged);
    scan.joinedPages = pages;
  } catch (const std::exception& error) {
    scan.failure = QString::fromUtf8(error.what());
  }
}

}  // namespace

void Tfrm_Main::buildDocumentScanCommands() {
  ActionScanIntoDocument = new QAction(QStringLiteral("Scan into &document"), this);
  ActionScanIntoDocument->setObjectName(QStringLiteral("ActionScanIntoDocument"));
  ActionScanIntoDocument->setStatusTip(QStringLiteral("Scans and adds the pages at the end of the selected document"));
  ActionScanBackSides = new QAction(QStringLiteral("Scan bac&k sides"), this);
  ActionScanBackSides->setObjectName(QStringLiteral("ActionScanBackSides"));
  ActionScanBackSides->setStatusTip(
      QStringLiteral("Scans the back sides of the last feeder batch and puts each after its front"));
  // After the menu's other commands, before Exit and its separator.
  const QList<QAction*> items = menuFile->actions();
  const qsizetype exit = items.indexOf(FileExit1);
  QAction* before = exit > 0 && items[exit - 1]->isSeparator() ? items[exit - 1] : FileExit1;
  menuFile->insertActions(before, {ActionScanIntoDocument, ActionScanBackSides});
  connect(ActionScanIntoDocument, &QAction::triggered, this, guard([this] { ActionScanIntoDocumentExecute(); }));
  connect(ActionScanBackSides, &QAction::triggered, this, guard([this] { ActionScanBackSidesExecute(); }));

  // Whether they are offered follows the job, the list's choice and its
  // documents; a file changed outside is seen when the menu opens.
  const auto update = [this] { updateDocumentScanCommands(); };
  connect(menuFile, &QMenu::aboutToShow, this, update);
  connect(job_.get(), &output::ScanJob::stateChanged, this, update);
  connect(pnl_Right->lv_Images, &QListWidget::itemSelectionChanged, this, update);
  connect(pnl_Right->history(), &QUndoStack::indexChanged, this, update);
  for (auto signal :
       {&output::RunModel::documentAdded, &output::RunModel::documentChanged, &output::RunModel::documentRemoved})
    connect(runModel_, signal, this, update);
  updateDocumentScanCommands();
}

void Tfrm_Main::updateDocumentScanCommands() {
  const bool idle = !job_->running();
  const QListWidgetItem* item = pnl_Right->selectedItem();
  ActionScanIntoDocument->setEnabled(idle && item &&
                                     output::documentFormat(pnl_Right->entryPath(item)) == QLatin1String("pdf"));
  bool offered = false;
  if (idle && backSidesOffer_)
    if (const output::DocumentRecord* document = runModel_->document(backSidesOffer_->documentId))
      offered = document->pages.size() == backSidesOffer_->fronts.keptSheets.size() &&
                sameFile(fileStamp(document->path), backSidesOffer_->stamp);
  ActionScanBackSides->setEnabled(offered);
}

bool Tfrm_Main::refuseDocumentScan(const QString& path, const QString& caption, const QString& command) {
  QString reason;
  if (pnl_Right->isArranging())
    reason = QStringLiteral("The pages of a document are being arranged; scan into \"%1\" when that has ended.")
                 .arg(caption);
  else if (!QFileInfo(path).isFile())
    reason = QStringLiteral("The document \"%1\" is no longer there.").arg(caption);
  else if (documents::pdfDocumentBeingWritten(path))
    reason = QStringLiteral(
                 "The document \"%1\" is still being scanned or given its text; scan into it when that "
                 "has ended.")
                 .arg(caption);
  if (reason.isEmpty()) return false;
  platform::showMessage(this, reason, command, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
  return true;
}

void Tfrm_Main::ActionScanIntoDocumentExecute() {
  if (job_->running()) return;
  const QListWidgetItem* item = pnl_Right->selectedItem();
  const QString path = item ? pnl_Right->entryPath(item) : QString();
  if (!item || output::documentFormat(path) != QLatin1String("pdf")) {
    platform::showMessage(this, QStringLiteral("Select a PDF document in the list: the pages are added at its end."),
                          kScanIntoCaption, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    return;
  }
  if (refuseDocumentScan(path, item->text(), kScanIntoCaption)) return;
  auto scan = std::make_shared<DocumentScan>();
  scan->kind = DocumentScan::Kind::Append;
  const output::DocumentRecord* document = runModel_->documentAt(path);
  scan->documentId = document ? document->id : 0;
  scan->path = QFileInfo(path).absoluteFilePath();
  scan->stamp = fileStamp(path);
  scan->caption = item->text();
  startDocumentScan(std::move(scan));
}

void Tfrm_Main::ActionScanBackSidesExecute() {
  if (job_->running()) return;
  const output::DocumentRecord* document = backSidesOffer_ ? runModel_->document(backSidesOffer_->documentId) : nullptr;
  if (!document) {
    platform::showMessage(this,
                          QStringLiteral("Scan the front sides from the feeder into a PDF document first; then "
                                         "their back sides can be scanned."),
                          kBackSidesCaption, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    return;
  }
  const QString path = document->path;
  const QString caption = document->caption;
  if (refuseDocumentScan(path, caption, kBackSidesCaption)) return;
  if (!sameFile(fileStamp(path), backSidesOffer_->stamp) ||
      document->pages.size() != backSidesOffer_->fronts.keptSheets.size()) {
    platform::showMessage(this,
                          QStringLiteral("The document \"%1\" has changed since its front sides were scanned: "
                                         "the back sides can no longer be put in their places.")
                              .arg(caption),
                          kBackSidesCaption, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    return;
  }
  const platform::MessageAnswer answer = platform::showMessage(
      this,
      QStringLiteral("Take the stack of sheets out of the feeder, turn it over as it is and put it back in.\n\n"
                     "The back sides are then scanned and each is put after its front in \"%1\".")
          .arg(caption),
      kBackSidesCaption, platform::MessageIcon::Question, platform::MessageButtons::OkCancel);
  if (answer != platform::MessageAnswer::Ok) return;
  auto scan = std::make_shared<DocumentScan>();
  scan->kind = DocumentScan::Kind::BackSides;
  scan->documentId = document->id;
  scan->path = path;
  scan->stamp = fileStamp(path);
  scan->caption = caption;
  scan->fronts = backSidesOffer_->fronts;
  scan->fronts.document = path;
  startDocumentScan(std::move(scan));
}

void Tfrm_Main::startDocumentScan(std::shared_ptr<DocumentScan> scan) {
  pendingDocumentScan_ = std::move(scan);
  const auto done = qScopeGuard([this] { pendingDocumentScan_.reset(); });
  StartScan();
}

void Tfrm_Main::prepareDocumentScan(output::JobChoices& choices, output::ScanJob::Hooks& hooks) {
  if (job_->running()) return;
  twoSidedJob_ = cb_ADF->isChecked() && cb_Duplex->isChecked();
  documentScan_ = std::exchange(pendingDocumentScan_, nullptr);
  if (!documentScan_) return;
  // The pages go into a PDF document whatever format is chosen.
  choices.names = output::nameParts(edt_Destination->text(), edt_FileName->text(), kFormatItems[3],
                                    platform::TemporaryCopies::folder());
  // Their text is not read: the job's document is joined to the chosen one
  // as soon as its pages are in.
  hooks.recognise = {};
  hooks.afterPages = [scan = documentScan_](const output::JobOutcome& outcome) { writeJoinedDocument(*scan, outcome); };
}

bool Tfrm_Main::holdDocumentScanPage(const output::ListedPage& page) {
  if (!documentScan_) return false;
  documentScan_->listed = page;
  documentScan_->pages = {page.page};
  return true;
}

bool Tfrm_Main::holdDocumentScanGrowth(const QString& path, const output::PageRecord& page) {
  if (!documentScan_ || !documentScan_->listed ||
      QFileInfo(path).absoluteFilePath() != QFileInfo(documentScan_->listed->outputPath).absoluteFilePath())
    return false;
  documentScan_->pages.append(page);
  return true;
}

void Tfrm_Main::documentScanFinished(const output::JobOutcome& outcome) {
  if (std::shared_ptr<DocumentScan> scan = std::exchange(documentScan_, nullptr)) {
    finishDocumentScan(*scan, outcome);
  } else if (UseFeeder && !outcome.document.isEmpty()) {
    // A feeder batch into a document of its own: its back sides may follow,
    // when it went through whole and one side at a time.
    backSidesOffer_.reset();
    const output::DocumentRecord* document = runModel_->documentAt(outcome.document);
    if (document && !twoSidedJob_ && outcome.error.isEmpty() && !outcome.cancelled)
      backSidesOffer_ = std::make_shared<BackSidesOffer>(
          BackSidesOffer{document->id, fileStamp(document->path), {document->path, outcome.pages, outcome.keptSheets}});
  }
  updateDocumentScanCommands();
}

void Tfrm_Main::finishDocumentScan(DocumentScan& scan, const output::JobOutcome& outcome) {
  const bool backSides = scan.kind == DocumentScan::Kind::BackSides;
  const QString caption = backSides ? kBackSidesCaption : kScanIntoCaption;
  // The job's own document, listed as any scan's.
  const auto keepOwnDocument = [&] {
    if (!scan.listed) return;
    const output::ListedPage& page = *scan.listed;
    runModel_->addDocument(page.outputPath, page.caption, page.tempCopy, page.thumbnail, page.page);
    for (int i = 1; i < scan.pages.size(); ++i) runModel_->addPage(page.outputPath, scan.pages[i]);
  };
  const auto tell = [&](const QString& why) {
    keepOwnDocument();
    const QString own = scan.listed ? scan.listed->caption : QString();
    QString text = backSides ? QStringLiteral("The back sides were not put into \"%1\": %2").arg(scan.caption, why)
                             : QStringLiteral("The pages were not added to \"%1\": %2").arg(scan.caption, why);
    if (!own.isEmpty()) text += QStringLiteral("\n\nThey are kept as a document of their own, \"%1\".").arg(own);
    platform::showMessage(this, text, caption, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
  };
  if (!scan.joined) {
    // A cancelled back scan leaves the document as it was, as asked; its
    // pages stay on their own without a word more.
    if (backSides && outcome.cancelled)
      keepOwnDocument();
    else if (!scan.failure.isEmpty())
      tell(scan.failure);
    else
      keepOwnDocument();
    return;
  }

  // The joined document becomes the chosen one's new version, unless the
  // list changed it while the job wrote.
  if (fileStamp(scan.path) != scan.stamp) {
    tell(QStringLiteral("the document has changed since the scan began."));
    return;
  }
  std::shared_ptr<DocumentVersionChange> change;
  try {
    // The joined document is the new version as it stands.
    change = std::make_shared<DocumentVersionChange>(scan.path, [&](const QString& staged) {
      if (::rename(QFile::encodeName(scan.joined->path()).constData(), QFile::encodeName(staged).constData()) != 0)
        throw platform::Error(platform::systemErrorText(errno));
    });
  } catch (const platform::Error& error) {
    tell(error.text());
    return;
  }

  // The pages the model knows, in the joined order.
  const output::DocumentRecord* document = runModel_->document(scan.documentId);
  const QList<output::PageRecord> before = document ? document->pages : QList<output::PageRecord>();
  QList<output::PageRecord> after;
  for (const documents::PageSource& page : scan.joinedPages) {
    const QList<output::PageRecord>& from = page.path == scan.path ? before : scan.pages;
    after.append(page.page < from.size() ? from[page.page] : output::PageRecord{});
  }
  const int id = scan.documentId;
  const QString path = change->path();
  const auto show = [this, id, path](const QList<output::PageRecord>& pages) {
    if (id != 0 && !pages.isEmpty()) runModel_->setPages(id, pages);
    if (frm_Preview) frm_Preview->documentChanged(path);
  };
  show(after);
  // After an undo the fronts are back as they were: their back sides can
  // be scanned again.
  std::shared_ptr<BackSidesOffer> offerAgain;
  if (backSides) offerAgain = std::make_shared<BackSidesOffer>(BackSidesOffer{id, {}, scan.fronts});
  FileChange::Steps steps;
  steps.undoFile = [change] { change->putBefore(); };
  steps.redoFile = [change] { change->putAfter(); };
  steps.showUndone = [this, show, before, offerAgain, path] {
    show(before);
    if (offerAgain) {
      backSidesOffer_ = std::make_shared<BackSidesOffer>(*offerAgain);
      backSidesOffer_->stamp = fileStamp(path);
    }
  };
  steps.showRedone = [show, after] { show(after); };
  pnl_Right->history()->push(new FileChange(
      backSides ? QStringLiteral("scan back sides") : QStringLiteral("scan into document"), std::move(steps)));

  // The job's own document is wholly in the chosen one now.
  QString trashed;
  if (scan.listed && !moveFileToTrash(scan.listed->outputPath, &trashed)) keepOwnDocument();
  if (outcome.error.isEmpty() && !JobAborted)
    SetStatus(backSides ? QStringLiteral("The back sides are in \"%1\", each after its front").arg(scan.caption)
                        : QStringLiteral("%1 added to \"%2\"")
                              .arg(scan.pages.size() == 1 ? QStringLiteral("1 page")
                                                          : QStringLiteral("%1 pages").arg(scan.pages.size()),
                                   scan.caption),
              false);
}
