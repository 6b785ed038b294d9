#include "imagelist/ImagePane.h"

#include "documents/ImportedFile.h"
#include "documents/PdfArrange.h"
#include "documents/PdfDocument.h"
#include "documents/PdfPages.h"
#include "documents/PdfTextOverlay.h"
#include "imagefiles/ImageFileWriter.h"
#include "imagefiles/PictureLoader.h"
#include "imagefiles/StagedFile.h"
#include "imagefiles/TiffDecoder.h"
#include "imagelist/CaptionDelegate.h"
#include "imagelist/DocumentVersions.h"
#include "imagelist/FileChange.h"
#include "imagelist/FileCount.h"
#include "imagelist/FileOperations.h"
#include "imagelist/PageRotation.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/TurnCommands.h"
#include "imagelist/Unitpreview.h"
#include "imagelist/UprightTurns.h"
#include "output/FileNaming.h"
#include "output/Thumbnail.h"
#include "platform/ContextMenuKeys.h"
#include "platform/Error.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBox.h"
#include "platform/SystemError.h"
#include "platform/TempFolder.h"
#include "platform/ThreadHandoff.h"
#include "platform/WorkerThread.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMimeData>
#include <QStyle>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <utility>

namespace {

QAction* makeAction(QWidget* owner, const char* name, const QString& caption, const QString& hint,
                    QStyle::StandardPixmap icon) {
  auto* action = new QAction(owner->style()->standardIcon(icon), caption, owner);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(hint);
  action->setStatusTip(hint);
  action->setEnabled(false);
  return action;
}

// The wait cursor while a file is rewritten.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A listed picture's file decoded: a PNG (imported) by Qt's reader, the
// kinds a scan writes by the program's own loaders.
QImage listedPicture(const QString& path, const QSize& atLeast, QSize* fullSize = nullptr) {
  if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
    return imagefiles::loadPicture(path, atLeast, fullSize);
  QImageReader reader(path, "png");
  QImage picture;
  if (!reader.read(&picture))
    throw platform::Error(QStringLiteral("Unable to open file '%1': %2").arg(path, reader.errorString()));
  if (fullSize) *fullSize = picture.size();
  return picture;
}

// Degrees clockwise.
int turnDegrees(PageTurn turn) { return turn == PageTurn::Right ? 90 : turn == PageTurn::Left ? -90 : 180; }

PageTurn inverseTurn(PageTurn turn) {
  switch (turn) {
    case PageTurn::Left:
      return PageTurn::Right;
    case PageTurn::Right:
      return PageTurn::Left;
    case PageTurn::Half:
      break;
  }
  return PageTurn::Half;
}

// "Unable to undo the delete of '/x/a.bmp': <reason>"; one pass, so that a
// path with a % in it stays as it is.
QString historyFailure(bool back, const char* change, const QString& path, const QString& reason) {
  return QStringLiteral("Unable to %1 the %2 of '%3': %4")
      .arg(back ? QStringLiteral("undo") : QStringLiteral("redo"), QString::fromLatin1(change), path, reason);
}

// The file an undo or redo acts on must be the one the change left.
void requireUnchanged(const QString& path, const FileStamp& left,
                      const std::function<QString(const QString& reason)>& failed) {
  const FileStamp now = fileStamp(path);
  if (!now.exists) throw platform::Error(failed(QStringLiteral("the file is no longer there")));
  if (now != left) throw platform::Error(failed(QStringLiteral("the file has changed since")));
}

// One change made of several: each part's file step in turn, the last one
// undone first; when one fails, those already done are done again the other
// way, so that the files are as the change left them.
ImagePane::FileSteps combinedSteps(const QList<ImagePane::FileSteps>& parts) {
  const auto run = [parts](bool back) {
    const int count = int(parts.size());
    for (int step = 0; step < count; ++step) {
      const ImagePane::FileSteps& part = parts.at(back ? count - 1 - step : step);
      try {
        back ? part.undoFile() : part.redoFile();
      } catch (...) {
        for (int done = step - 1; done >= 0; --done) {
          const ImagePane::FileSteps& undone = parts.at(back ? count - 1 - done : done);
          try {
            back ? undone.redoFile() : undone.undoFile();
          } catch (const std::exception&) {
            // As far back as it goes; the first failure is the one told.
          }
        }
        throw;
      }
    }
  };
  ImagePane::FileSteps steps;
  steps.undoFile = [run] { run(true); };
  steps.redoFile = [run] { run(false); };
  steps.showUndone = [parts] {
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) part->showUndone();
  };
  steps.showRedone = [parts] {
    for (const ImagePane::FileSteps& part : parts) part.showRedone();
  };
  return steps;
}

// The steps that take a change back done, and the other way round.
ImagePane::FileSteps inverseSteps(const ImagePane::FileSteps& steps) {
  return {steps.redoFile, steps.undoFile, steps.showRedone, steps.showUndone};
}

}  // namespace

// The text recognition of one document, on a thread of its own.
struct ImagePane::ImportWork {
  std::thread thread;
  std::atomic<bool> stop{false};
  ~ImportWork() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

struct ImagePane::TextWork {
  std::thread thread;
  std::atomic<bool> stop{false};
  qint64 entryId = 0;
  FileStamp stamp;  // the document's file as the work read it
  ~TextWork() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

ImagePane::ImagePane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pnl_Right"));

  Action_Preview = makeAction(this, "Action_Preview", QStringLiteral("Preview"),
                              QStringLiteral("Preview selected image"), QStyle::SP_FileDialogContentsView);
  Action_Rename = makeAction(this, "Action_Rename", QStringLiteral("Rename"), QStringLiteral("Rename selected file"),
                             QStyle::SP_FileDialogDetailedView);
  Action_Delete = makeAction(this, "Action_Delete", QStringLiteral("Delete"), QStringLiteral("Physically delete file "),
                             QStyle::SP_DialogDiscardButton);
  // Window-wide, like the main window's other shortcuts; edit boxes keep the
  // key for themselves while they have the focus.
  Action_Delete->setShortcut(QKeySequence(Qt::Key_Delete));
  Action_Delete->setShortcutContext(Qt::WindowShortcut);
  // Enter and F2 only on the list itself: in the caption being renamed they
  // end or restart the edit.
  Action_Preview->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  Action_Preview->setShortcutContext(Qt::WidgetShortcut);
  Action_Rename->setShortcut(QKeySequence(Qt::Key_F2));
  Action_Rename->setShortcutContext(Qt::WidgetShortcut);

  ToolBar_ImagePane = new QToolBar(this);
  ToolBar_ImagePane->setObjectName(QStringLiteral("ToolBar_ImagePane"));
  ToolBar_ImagePane->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar_ImagePane->addAction(Action_Preview);
  ToolBar_ImagePane->addAction(Action_Rename);
  ToolBar_ImagePane->addAction(Action_Delete);
  Action_RotateLeft = makeTurnAction(this, PageTurn::Left);
  Action_RotateRight = makeTurnAction(this, PageTurn::Right);
  Action_Rotate180 = makeTurnAction(this, PageTurn::Half);
  for (QAction* action : {Action_RotateLeft, Action_RotateRight, Action_Rotate180}) {
    // Narrower than the three before them (styles make a tool button at
    // least 32 pixels wide), so that all six fit the panel at the window's
    // smallest width without moving those three.
    auto* button = new QToolButton(ToolBar_ImagePane);
    button->setObjectName(QStringLiteral("ToolButton_") + action->objectName().mid(7));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(16, 16));
    button->setFixedWidth(26);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    ToolBar_ImagePane->addWidget(button);
    // Only while the list (or its tool bar) has the focus: elsewhere in the
    // main window these keys are the edit boxes'.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    const PageTurn turn = turnOfAction(action);
    connect(action, &QAction::triggered, this, [this, turn] { Action_RotateExecute(turn); });
  }
  Action_TurnUpright = makeUprightAction(this);
  Action_TurnUpright->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(Action_TurnUpright, &QAction::triggered, this, [this] { Action_TurnUprightExecute(); });

  lv_Images = new QListWidget(this);
  lv_Images->setObjectName(QStringLiteral("lv_Images"));
  lv_Images->setViewMode(QListView::IconMode);
  lv_Images->setIconSize(QSize(100, 75));
  lv_Images->setGridSize(QSize(120, 120));
  lv_Images->setWordWrap(true);
  lv_Images->setResizeMode(QListView::Adjust);
  lv_Images->setMovement(QListView::Static);
  // Ctrl and Shift pick several entries for a join or a delete; the other
  // commands act on the current one.
  lv_Images->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lv_Images->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  lv_Images->setItemDelegate(new CaptionDelegate(
      [this](const QModelIndex& index, QString& text) { lv_ImagesEdited(lv_Images->item(index.row()), text); },
      lv_Images));
  lv_Images->viewport()->installEventFilter(this);
  lv_Images->installEventFilter(this);
  // The context menu: the tool bar's commands, each with its key. From the
  // keyboard it opens at the selected page.
  lv_Images->setContextMenuPolicy(Qt::ActionsContextMenu);
  lv_Images->addActions({Action_Preview, Action_Rename, Action_Delete});
  auto* separator = new QAction(lv_Images);
  separator->setSeparator(true);
  lv_Images->addAction(separator);
  lv_Images->addActions({Action_RotateLeft, Action_RotateRight, Action_Rotate180, Action_TurnUpright});
  for (QAction* action : {Action_Preview, Action_Rename, Action_Delete}) action->setShortcutVisibleInContextMenu(true);

  // Joining and text: after the commands on single pages, before the history.
  Action_Join = makeAction(this, "Action_Join", QStringLiteral("Join"),
                           QStringLiteral("Join the selected files into one PDF document"), QStyle::SP_FileLinkIcon);
  Action_Join->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
  Action_Join->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  Action_Join->setShortcutVisibleInContextMenu(true);
  Action_RecogniseText =
      makeAction(this, "Action_RecogniseText", QStringLiteral("Recognise text"),
                 QStringLiteral("Make the selected PDF document searchable"), QStyle::SP_FileDialogInfoView);
  auto* joinSeparator = new QAction(lv_Images);
  joinSeparator->setSeparator(true);
  lv_Images->addActions({joinSeparator, Action_Join, Action_RecogniseText});
  connect(Action_Join, &QAction::triggered, this, [this] { Action_JoinExecute(); });
  connect(Action_RecogniseText, &QAction::triggered, this, [this] { Action_RecogniseTextExecute(); });
  // Files dropped from a file manager are imported.
  lv_Images->setAcceptDrops(true);
  lv_Images->viewport()->setAcceptDrops(true);

  history_ = new QUndoStack(this);
  Action_Undo = makeAction(this, "Action_Undo", QStringLiteral("Undo"),
                           QStringLiteral("Undo the last change to a file"), QStyle::SP_ArrowBack);
  Action_Redo = makeAction(this, "Action_Redo", QStringLiteral("Redo"), QStringLiteral("Redo the last change undone"),
                           QStyle::SP_ArrowForward);
  Action_Undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  Action_Redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  auto* historySeparator = new QAction(lv_Images);
  historySeparator->setSeparator(true);
  lv_Images->addAction(historySeparator);
  for (QAction* action : {Action_Undo, Action_Redo}) {
    // Only in the list and the viewer: the edit boxes have their own undo.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setShortcutVisibleInContextMenu(true);
    lv_Images->addAction(action);
  }
  connect(history_, &QUndoStack::canUndoChanged, Action_Undo, &QAction::setEnabled);
  connect(history_, &QUndoStack::canRedoChanged, Action_Redo, &QAction::setEnabled);
  connect(history_, &QUndoStack::undoTextChanged, Action_Undo, [this](const QString& text) {
    Action_Undo->setText(text.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + text);
  });
  connect(history_, &QUndoStack::redoTextChanged, Action_Redo, [this](const QString& text) {
    Action_Redo->setText(text.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + text);
  });
  connect(Action_Undo, &QAction::triggered, this, [this] { Action_UndoExecute(); });
  connect(Action_Redo, &QAction::triggered, this, [this] { Action_RedoExecute(); });
  platform::openContextMenuByKeys(lv_Images, [this] {
    const QListWidgetItem* item = selectedItem();
    const QRect place = item ? lv_Images->visualItemRect(item) : QRect();
    const QPoint at = place.isValid() ? place.center() : QPoint(8, 8);
    return lv_Images->viewport()->mapTo(lv_Images, at);
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBar_ImagePane);
  layout->addWidget(lv_Images);

  showViewer_ = [](Tfrm_Preview& viewer) { viewer.exec(); };

  connect(Action_Preview, &QAction::triggered, this, [this] { Action_PreviewExecute(); });
  connect(Action_Rename, &QAction::triggered, this, [this] { Action_RenameExecute(); });
  connect(Action_Delete, &QAction::triggered, this, [this] { Action_DeleteExecute(); });

  connect(lv_Images->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            for (const QModelIndex& index : deselected.indexes()) {
              lv_ImagesSelectItem(lv_Images->item(index.row()), false);
              lv_ImagesChange(lv_Images->item(index.row()));
            }
            for (const QModelIndex& index : selected.indexes()) {
              lv_ImagesSelectItem(lv_Images->item(index.row()), true);
              lv_ImagesChange(lv_Images->item(index.row()));
            }
          });
  // Moving the current entry alone (Ctrl+arrows) changes what the commands on
  // one entry act on.
  connect(lv_Images, &QListWidget::currentItemChanged, this, [this] { lv_ImagesSelectItem(nullptr, false); });
  auto* model = lv_Images->model();
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft) { lv_ImagesChange(lv_Images->item(topLeft.row())); });
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first) { lv_ImagesChange(lv_Images->item(first)); });
}

// The history first: it holds the entries deleted from the list, and lets
// go of them only while the list doesn't hold them.
// The recognition's worker, which posts to the list, ends first.
ImagePane::~ImagePane() {
  waitForImports(true);
  waitForTextRecognition(true);
  // A page still looked at is let go: its answer finds no list.
  uprightWorker_.reset();
  if (uprightBusy_) QApplication::restoreOverrideCursor();
  delete history_;
}

void ImagePane::setDestination(std::function<QString()> destination) { destination_ = std::move(destination); }

void ImagePane::setViewer(Tfrm_Preview* viewer) {
  if (viewer_) {
    disconnect(viewer_, nullptr, this, nullptr);
    for (QAction* action : {Action_Undo, Action_Redo}) disconnect(action, &QAction::changed, viewer_, nullptr);
  }
  viewer_ = viewer;
  if (viewer_) {
    // The viewer's undo and redo are the list's.
    const auto follow = [](QAction* ours, QAction* theirs) {
      theirs->setEnabled(ours->isEnabled());
      theirs->setText(ours->text());
    };
    for (const auto& [ours, theirs] :
         {std::pair{Action_Undo, viewer_->Action_Undo}, std::pair{Action_Redo, viewer_->Action_Redo}}) {
      follow(ours, theirs);
      connect(ours, &QAction::changed, viewer_, [follow, ours, theirs] { follow(ours, theirs); });
    }
    connect(viewer_, &Tfrm_Preview::undoRequested, this, [this] { Action_UndoExecute(); });
    connect(viewer_, &Tfrm_Preview::redoRequested, this, [this] { Action_RedoExecute(); });
  }
  // The viewer is modal, so the page it shows is still the selected one.
  if (viewer_)
    connect(viewer_, &Tfrm_Preview::turnRequested, this, [this](PageTurn turn) {
      // In a document the viewer turns the page it shows; from the list, every page turns.
      const QListWidgetItem* item = selectedItem();
      const bool document = item && isPdfDocument(item->text());
      Action_RotateExecute(turn, document ? viewer_->pageIndex() : -1);
    });
  connectPageStrip();
  if (viewer_)
    connect(viewer_, &Tfrm_Preview::uprightRequested, this, [this] {
      const QListWidgetItem* item = selectedItem();
      const bool document = item && isPdfDocument(item->text());
      Action_TurnUprightExecute(document ? viewer_->pageIndex() : -1);
    });
}

void ImagePane::setViewerShow(std::function<void(Tfrm_Preview&)> show) { showViewer_ = std::move(show); }

QString ImagePane::folder() const { return destination_ ? destination_() : QString(); }

QListWidgetItem* ImagePane::selectedItem() const {
  QListWidgetItem* current = lv_Images->currentItem();
  if (current && current->isSelected()) return current;
  const QList<QListWidgetItem*> selected = selectedEntries();
  return selected.isEmpty() ? nullptr : selected.first();
}

QList<QListWidgetItem*> ImagePane::selectedEntries() const {
  QList<QListWidgetItem*> selected = lv_Images->selectedItems();
  std::sort(selected.begin(), selected.end(),
            [this](QListWidgetItem* a, QListWidgetItem* b) { return lv_Images->row(a) < lv_Images->row(b); });
  return selected;
}

void ImagePane::addEntry(const QImage& thumbnail100x75, const QString& caption, const QString& tempCopyPath,
                         const QString& filePath) {
  il_Files.append(QPixmap::fromImage(thumbnail100x75));
  const int imageIndex = int(il_Files.size()) - 1;

  auto* item = new QListWidgetItem;
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  lv_Images->addItem(item);
  item->setText(caption);
  item->setData(ImageIndexRole, imageIndex);
  item->setIcon(QIcon(il_Files.at(imageIndex)));
  item->setData(TempCopyRole, tempCopyPath);
  item->setData(EntryIdRole, nextEntryId_++);
  if (!filePath.isEmpty()) item->setData(FilePathRole, QFileInfo(filePath).absoluteFilePath());
}

QListWidgetItem* ImagePane::entryById(qint64 id) const {
  for (int row = 0; row < lv_Images->count(); ++row)
    if (lv_Images->item(row)->data(EntryIdRole).toLongLong() == id) return lv_Images->item(row);
  return nullptr;
}

QString ImagePane::entryPath(const QListWidgetItem* item) const {
  const QString written = item->data(FilePathRole).toString();
  return written.isEmpty() ? listedFilePath(folder(), item->text()) : written;
}

void ImagePane::lv_ImagesSelectItem(QListWidgetItem*, bool selected) {
  // One entry let go of while others stay selected leaves the commands on.
  const int count = int(lv_Images->selectedItems().size());
  selected = selected || count > 0;
  const QListWidgetItem* chosen = selectedItem();
  Action_Join->setEnabled(count >= 2);
  Action_RecogniseText->setEnabled(chosen && isPdfDocument(chosen->text()));
  Action_Preview->setEnabled(selected);
  Action_Rename->setEnabled(selected);
  Action_Delete->setEnabled(selected);
  Action_RotateLeft->setEnabled(selected);
  Action_RotateRight->setEnabled(selected);
  Action_Rotate180->setEnabled(selected);
  Action_TurnUpright->setEnabled(selected);
}

void ImagePane::lv_ImagesChange(QListWidgetItem*) { emit fileCountChanged(fileCountText(lv_Images->count())); }

void ImagePane::Action_PreviewExecute() {
  platform::guarded(window(), [&] {
    QListWidgetItem* item = selectedItem();
    if (!item || !viewer_) return;
    const QString caption = item->text();
    viewer_->ImageName = caption;
    showInViewer(entryPath(item), caption);
    showViewer_(*viewer_);
  });
}

void ImagePane::showInViewer(const QString& path, const QString& caption) {
  viewer_->setDocument(nullptr);
  if (isPdfDocument(caption)) {
    viewer_->setDocument(std::make_shared<PdfPages>(path), path);
  } else if (caption.contains(QLatin1String(".tif"))) {
    viewer_->Image->setPicture(decodeTiff(path));
  } else {
    // A large JPEG is decoded no larger than the viewer shows it; the
    // viewer decodes it again if it is made larger.
    QSize fullSize;
    const QImage picture = listedPicture(path, viewer_->Image->size(), &fullSize);
    viewer_->Image->setPicture(picture, fullSize,
                               [path](const QSize& atLeast) { return listedPicture(path, atLeast); });
  }
}

void ImagePane::refreshThumbnail(QListWidgetItem* item, const QString& path) {
  // The decoder goes by the file's kind, which is what was just written; a
  // JPEG needs decoding no larger than the thumbnail.
  const qreal ratio = devicePixelRatioF();
  QSize pageSize;
  QImage picture;
  if (isPdfDocument(path)) {
    // A document's thumbnail is its first page, as the page now shows.
    const QSize cell(qRound(output::kThumbnailWidth * ratio), qRound(output::kThumbnailHeight * ratio));
    picture = PdfPages(path).render(0, cell);
    pageSize = picture.size();
  } else if (imageFileFormatForPath(path) == ImageFileFormat::Tiff) {
    picture = decodeTiff(path);
    pageSize = picture.size();
  } else {
    const QSize cell(qRound(output::kThumbnailWidth * ratio), qRound(output::kThumbnailHeight * ratio));
    picture = listedPicture(path, cell, &pageSize);
  }
  const QImage thumbnail = output::makeThumbnailFromPicture(picture, pageSize, ratio);
  const int index = item->data(ImageIndexRole).toInt();
  if (index < 0 || index >= il_Files.size()) return;
  il_Files[index] = QPixmap::fromImage(thumbnail);
  item->setIcon(QIcon(il_Files.at(index)));
}

void ImagePane::Action_RotateExecute(PageTurn turn, int page) {
  platform::guarded(window(), [&] {
    QListWidgetItem* item = selectedItem();
    if (!item) return;
    const QString path = entryPath(item);
    QWidget* owner = messageOwner();
    if (textWork_ && textWork_->entryId == item->data(EntryIdRole).toLongLong()) {
      platform::showMessage(owner,
                            QStringLiteral("Unable to rotate file '%1': its text is still being recognised; turn its "
                                           "pages when that has ended")
                                .arg(path),
                            QStringLiteral("Page rotation"), platform::MessageIcon::Warning,
                            platform::MessageButtons::Ok);
      return;
    }
    try {
      const WaitCursor busy;
      turnPageFile(path, turn, page);
    } catch (const platform::Error& error) {
      platform::showMessage(owner, error.text(), QStringLiteral("Page rotation"), platform::MessageIcon::Warning,
                            platform::MessageButtons::Ok);
      return;
    }
    // The page is turned; what follows only shows it.
    pushTurn(item, path, turn, page);
    showTurned(item, path, page);
    emit fileTurned(path, page, turnDegrees(turn));
  });
}

void ImagePane::Action_TurnUprightExecute(int page) {
  platform::guarded(window(), [&] {
    QListWidgetItem* item = selectedItem();
    if (!item || uprightBusy_) return;
    const QString path = entryPath(item);
    const qint64 id = item->data(EntryIdRole).toLongLong();
    const FileStamp stamp = fileStamp(path);
    if (!uprightWorker_) uprightWorker_ = std::make_unique<platform::WorkerThread>();
    uprightBusy_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    uprightWorker_->post([this, id, path, stamp, page] {
      const UprightTurns found = findUprightTurns(path, page);
      platform::postTo(this, [this, id, path, stamp, found] {
        uprightBusy_ = false;
        QApplication::restoreOverrideCursor();
        platform::guarded(window(), [&] { turnUpright(id, path, stamp, found); });
      });
    });
  });
}

void ImagePane::turnUpright(qint64 id, const QString& path, const FileStamp& stamp, const UprightTurns& found) {
  // Deleted or renamed meanwhile: the user has moved on from that page.
  QListWidgetItem* item = entryById(id);
  if (!item || entryPath(item) != path) return;
  QWidget* owner = messageOwner();
  const auto tell = [owner](const QString& text, platform::MessageIcon icon) {
    platform::showMessage(owner, text, QStringLiteral("Page rotation"), icon, platform::MessageButtons::Ok);
  };
  // A file written again meanwhile is told as such, also when the look at
  // it met the file half written and could not read it.
  QString failure = found.error;
  if (fileStamp(path) != stamp) failure = QStringLiteral("the file has changed since");
  if (!failure.isEmpty()) {
    tell(QStringLiteral("Unable to turn '%1' upright: %2").arg(path, failure), platform::MessageIcon::Warning);
    return;
  }
  QList<UprightTurn> done;
  for (const UprightTurn& upright : found.turns) {
    try {
      const WaitCursor busy;
      turnPageFile(path, upright.turn, upright.page);
    } catch (const platform::Error& error) {
      tell(error.text(), platform::MessageIcon::Warning);
      break;
    }
    done << upright;
  }
  if (!done.isEmpty()) {
    // One change to take back, however many pages turned.
    pushUprightTurns(item, path, done);
    for (const UprightTurn& upright : done) {
      showTurned(item, path, upright.page);
      emit fileTurned(path, upright.page, turnDegrees(upright.turn));
    }
  }
  if (found.unsure > 0) {
    const QString text =
        found.unsure == 1 && found.turns.isEmpty()
            ? QStringLiteral("The text of '%1' doesn't tell which way up the page is; it was left as it is.").arg(path)
            : QStringLiteral(
                  "The text of %1 pages of '%2' doesn't tell which way up they are; they were left as "
                  "they are.")
                  .arg(found.unsure)
                  .arg(path);
    tell(text, platform::MessageIcon::Information);
  }
}

QWidget* ImagePane::messageOwner() const {
  return viewer_ && viewer_->isVisible() ? static_cast<QWidget*>(viewer_) : window();
}

void ImagePane::showTurned(QListWidgetItem* item, const QString& path, int page) {
  // The viewer is modal: what it shows is the selected entry.
  if (viewer_ && viewer_->isVisible() && item == selectedItem()) {
    showInViewer(path, item->text());
    if (page > 0) viewer_->showPage(page);
  }
  // A document's thumbnail shows its first page only.
  if (page <= 0) refreshThumbnail(item, path);
}

void ImagePane::Action_RenameExecute() {
  platform::guarded(window(), [&] {
    if (QListWidgetItem* item = selectedItem()) lv_Images->editItem(item);
  });
}

void ImagePane::lv_ImagesEdited(QListWidgetItem* item, QString& S) {
  platform::guarded(window(), [&] {
    if (!item) return;
    const QString old = item->text();
    if (S == old) return;
    const QString from = entryPath(item);
    const QString to = listedFilePath(QFileInfo(from).absolutePath(), S);
    // A name with a separator would move the file out of the folder, where
    // the list could never find it again.
    if (!isPlainFileName(S) || !renameWithoutReplacing(from, to)) {
      platform::showMessage(
          window(), QStringLiteral("It is impossible to rename file. May be file was already deleted or moved"),
          QStringLiteral("File rename"), platform::MessageIcon::Warning, platform::MessageButtons::Ok);
      S = old;
    } else {
      if (!item->data(FilePathRole).toString().isEmpty()) item->setData(FilePathRole, to);
      pushRename(item, from, to, old, S);
      emit fileRenamed(from, to, S);
    }
  });
}

void ImagePane::Action_DeleteExecute() {
  platform::guarded(window(), [&] {
    const QList<QListWidgetItem*> entries = selectedEntries();
    if (entries.isEmpty()) return;
    QString question;
    QString caption;
    if (entries.size() > 1) {
      question = QStringLiteral("Do you want to delete these %1 files?").arg(entries.size());
      caption = QStringLiteral("Files deleting");
    } else {
      // A document may hold a whole feeder batch: the question says so.
      const bool document = isPdfDocument(entries.first()->text());
      question = document ? QStringLiteral("Do you want to delete this document with all its pages?")
                          : QStringLiteral("Do you want to delete this image?");
      caption = document ? QStringLiteral("Document deleting") : QStringLiteral("Image deleting");
    }
    const platform::MessageAnswer answer = platform::showMessage(
        window(), question, caption, platform::MessageIcon::Warning, platform::MessageButtons::YesNo);
    if (answer != platform::MessageAnswer::Yes) return;
    // From the last up, so that each row taken is still the row an undo puts
    // the entry back at.
    QList<FileSteps> parts;
    bool removed = false;
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
      QListWidgetItem* item = *entry;
      const QString path = entryPath(item);
      const int row = lv_Images->row(item);
      QString trashedPath;
      if (moveFileToTrash(path, &trashedPath)) {
        // The history keeps the entry for an undo.
        lv_Images->takeItem(row);
        parts.append(removalSteps(item, row, path, trashedPath));
      } else {
        // No trash for the file: gone for good, as the question said.
        if (!deleteFile(path)) continue;
        delete lv_Images->takeItem(row);
      }
      removed = true;
      emit fileRemoved(path);
    }
    if (!parts.isEmpty()) history_->push(new FileChange(QStringLiteral("delete"), combinedSteps(parts)));
    if (!removed) return;
    // Taking the current entry makes its neighbour current and selected; the
    // next Del would then ask about a page the user never chose.
    lv_Images->selectionModel()->clear();
    lv_ImagesChange(nullptr);
  });
}

void ImagePane::Action_UndoExecute() { stepHistory(true); }

void ImagePane::Action_RedoExecute() { stepHistory(false); }

void ImagePane::stepHistory(bool back) {
  platform::guarded(window(), [&] {
    const int at = history_->index() - (back ? 1 : 0);
    // A document being written anew is the history's next change.
    if (at < 0 || at >= history_->count() || arranging_) return;
    // Every change the history holds is one of ours.
    auto* change = static_cast<FileChange*>(const_cast<QUndoCommand*>(history_->command(at)));
    QWidget* owner = messageOwner();
    try {
      const WaitCursor busy;
      back ? change->undoFile() : change->redoFile();
    } catch (const platform::Error& error) {
      platform::showMessage(owner, error.text(), back ? QStringLiteral("Undo") : QStringLiteral("Redo"),
                            platform::MessageIcon::Warning, platform::MessageButtons::Ok);
      return;
    }
    back ? history_->undo() : history_->redo();
    const QString failure = change->takeShowFailure();
    if (!failure.isEmpty()) platform::showError(owner, failure);
  });
}

ImagePane::FileSteps ImagePane::removalSteps(QListWidgetItem* item, int row, const QString& path,
                                             const QString& trashedPath) {
  // The entry itself waits in the history while its file is in the trash;
  // it is the list's again while it is listed.
  using State = TrashedEntry;
  auto state = std::make_shared<State>(item, trashedPath, fileStamp(trashedPath.isEmpty() ? path : trashedPath));
  FileSteps steps;
  steps.undoFile = [state, path] {
    const auto failed = [&](const QString& reason) { return historyFailure(true, "delete", path, reason); };
    if (!fileStamp(state->trashedPath).exists)
      throw platform::Error(failed(QStringLiteral("it is no longer in the trash")));
    requireUnchanged(state->trashedPath, state->stamp, failed);
    try {
      restoreFromTrash(state->trashedPath, path);
    } catch (const platform::Error& error) {
      throw platform::Error(failed(error.text()));
    }
  };
  steps.redoFile = [state, path] {
    const auto failed = [&](const QString& reason) { return historyFailure(false, "delete", path, reason); };
    requireUnchanged(path, state->stamp, failed);
    QString trashed;
    if (!moveFileToTrash(path, &trashed)) throw platform::Error(failed(QStringLiteral("it can't go to the trash")));
    state->trashedPath = trashed;
    state->stamp = fileStamp(trashed);
  };
  // The entry back is selected, but not under the viewer, whose keys act on
  // the selected entry as the one it shows.
  steps.showUndone = [this, state, row, path] {
    lv_Images->insertItem(std::min(row, lv_Images->count()), state->item);
    emit fileRestored(path, lv_Images->row(state->item));
    if (!viewer_ || !viewer_->isVisible()) lv_Images->setCurrentItem(state->item, QItemSelectionModel::ClearAndSelect);
    lv_ImagesChange(nullptr);
  };
  steps.showRedone = [this, state, path] {
    // Taken while current, its neighbour would be selected instead (as in a delete).
    const bool chosen = state->item->isSelected() || lv_Images->currentItem() == state->item;
    lv_Images->takeItem(lv_Images->row(state->item));
    emit fileRemoved(path);
    if (chosen) lv_Images->selectionModel()->clear();
    lv_ImagesChange(nullptr);
  };
  return steps;
}

void ImagePane::pushRename(QListWidgetItem* item, const QString& from, const QString& to, const QString& oldCaption,
                           const QString& newCaption) {
  const qint64 id = item->data(EntryIdRole).toLongLong();
  const bool keepsPath = !item->data(FilePathRole).toString().isEmpty();
  auto stamp = std::make_shared<FileStamp>(fileStamp(to));
  // Renamed back and forth, never over a file that took the name meanwhile.
  const auto move = [stamp](bool back, const QString& source, const QString& target) {
    const auto failed = [&](const QString& reason) { return historyFailure(back, "rename", source, reason); };
    requireUnchanged(source, *stamp, failed);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink() || !renameWithoutReplacing(source, target))
      throw platform::Error(failed(QStringLiteral("a file named '%1' is there already").arg(target)));
  };
  const auto show = [this, id, keepsPath](const QString& caption, const QString& path) {
    QListWidgetItem* entry = entryById(id);
    if (!entry) return;
    emit fileRenamed(entryPath(entry), path, caption);
    entry->setText(caption);
    if (keepsPath) entry->setData(FilePathRole, path);
    if (viewer_ && viewer_->isVisible() && entry == selectedItem()) viewer_->setImageName(caption);
  };
  FileChange::Steps steps;
  steps.undoFile = [move, from, to] { move(true, to, from); };
  steps.redoFile = [move, from, to] { move(false, from, to); };
  steps.showUndone = [show, from, oldCaption] { show(oldCaption, from); };
  steps.showRedone = [show, to, newCaption] { show(newCaption, to); };
  history_->push(new FileChange(QStringLiteral("rename"), std::move(steps)));
}

void ImagePane::pushTurn(QListWidgetItem* item, const QString& path, PageTurn turn, int page) {
  const qint64 id = item->data(EntryIdRole).toLongLong();
  // Shared with the file's other changes: a later one taken back leaves the
  // file as this one expects it, though written anew.
  const std::shared_ptr<FileStamp> stamp = historyStamp(path);
  *stamp = fileStamp(path);
  // The same turn the other way. (A JPEG's part-block edge, which the first
  // turn dropped, stays dropped.) The turn's own errors name the file.
  const auto turnFile = [stamp, path, page](bool back, PageTurn how) {
    requireUnchanged(path, *stamp,
                     [&](const QString& reason) { return historyFailure(back, "rotation", path, reason); });
    turnPageFile(path, how, page);
    *stamp = fileStamp(path);
  };
  const auto show = [this, id, path, page](int degrees) {
    if (QListWidgetItem* entry = entryById(id)) showTurned(entry, path, page);
    emit fileTurned(path, page, degrees);
  };
  FileChange::Steps steps;
  steps.undoFile = [turnFile, turn] { turnFile(true, inverseTurn(turn)); };
  steps.redoFile = [turnFile, turn] { turnFile(false, turn); };
  steps.showUndone = [show, turn] { show(-turnDegrees(turn)); };
  steps.showRedone = [show, turn] { show(turnDegrees(turn)); };
  const QString name = turn == PageTurn::Left    ? QStringLiteral("rotate left")
                       : turn == PageTurn::Right ? QStringLiteral("rotate right")
                                                 : QStringLiteral("rotate 180\u00b0");
  history_->push(new FileChange(name, std::move(steps)));
}

void ImagePane::pushUprightTurns(QListWidgetItem* item, const QString& path, const QList<UprightTurn>& turns) {
  const qint64 id = item->data(EntryIdRole).toLongLong();
  auto stamp = std::make_shared<FileStamp>(fileStamp(path));
  // Each page's turn, in the order they were made, one change for the user.
  const auto turnFiles = [stamp, path, turns](bool back) {
    requireUnchanged(path, *stamp,
                     [&](const QString& reason) { return historyFailure(back, "rotation", path, reason); });
    for (qsizetype i = 0; i < turns.size(); ++i) {
      const UprightTurn& step = turns.at(back ? turns.size() - 1 - i : i);
      turnPageFile(path, back ? inverseTurn(step.turn) : step.turn, step.page);
    }
    *stamp = fileStamp(path);
  };
  const auto show = [this, id, path, turns](bool back) {
    QListWidgetItem* entry = entryById(id);
    for (const UprightTurn& step : turns) {
      if (entry) showTurned(entry, path, step.page);
      emit fileTurned(path, step.page, back ? -turnDegrees(step.turn) : turnDegrees(step.turn));
    }
  };
  FileChange::Steps steps;
  steps.undoFile = [turnFiles] { turnFiles(true); };
  steps.redoFile = [turnFiles] { turnFiles(false); };
  steps.showUndone = [show] { show(true); };
  steps.showRedone = [show] { show(false); };
  history_->push(new FileChange(QStringLiteral("turn upright"), std::move(steps)));
}

bool ImagePane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lv_Images->viewport() && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    auto* drag = static_cast<QDropEvent*>(event);
    if (droppedFiles(drag->mimeData()).isEmpty()) {
      drag->ignore();
    } else {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
    }
    return true;
  }
  if (watched == lv_Images->viewport() && event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList files = droppedFiles(drop->mimeData());
    if (files.isEmpty()) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // After the drop: the file manager waits for it to end, and an import
    // may ask or tell something.
    QTimer::singleShot(0, this, [this, files] { importFiles(files); });
    return true;
  }
  // A double click anywhere on the list previews the selected file.
  if (watched == lv_Images->viewport() && event->type() == QEvent::MouseButtonDblClick) Action_PreviewExecute();
  // Tabbed into, the list selects the page under its focus, so that its keys
  // work at once. A click on an empty spot, or the window coming back after
  // a question, leaves the selection as it was.
  if (watched == lv_Images && event->type() == QEvent::FocusIn && !selectedItem() && lv_Images->count() > 0) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
      lv_Images->setCurrentRow(std::max(0, lv_Images->currentRow()), QItemSelectionModel::ClearAndSelect);
  }
  return QWidget::eventFilter(watched, event);
}

// ---- joining, importing, recognising text -----------------------------------

namespace {

// The kinds of file the list takes in, by their names' extensions.
const QStringList kImportedSuffixes = {QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("png"), QStringLiteral("tif"), QStringLiteral("tiff"),
                                       QStringLiteral("bmp")};

void check(int code) {
  if (code != 0) throw platform::Error(platform::systemErrorText(code));
}

// Copies the bytes of the file at `from`, as they are, into the open file
// `fd` and flushes it to the disk. Throws platform::Error with the reason.
void copyFileInto(const QString& from, int fd) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) throw platform::Error(source.errorString());
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 got = source.read(block.data(), block.size());
    if (got < 0) throw platform::Error(source.errorString());
    if (got == 0) break;
    check(imagefiles::writeAll(fd, block.constData(), size_t(got)));
  }
  if (::fsync(fd) != 0) throw platform::Error(platform::systemErrorText(errno));
}

// "name.pdf" in `folder` when nothing is there, else "name_1.pdf", "name_2.pdf", ...
QString freeDocumentPath(const QString& folder, const QString& name) {
  QString path = folder + QStringLiteral("/") + name + QStringLiteral(".pdf");
  for (int k = 1; output::pathIsTaken(path); ++k)
    path = folder + QStringLiteral("/") + name + QStringLiteral("_%1.pdf").arg(k);
  return path;
}

}  // namespace

void ImagePane::setBaseName(std::function<QString()> baseName) { baseName_ = std::move(baseName); }

void ImagePane::setTextRecognition(DocumentText recognise, std::function<QString()> language) {
  recogniseText_ = std::move(recognise);
  textLanguage_ = std::move(language);
}

bool ImagePane::recognisingText() const { return textWork_ != nullptr; }

void ImagePane::waitForTextRecognition(bool stop) {
  if (!textWork_) return;
  if (stop) textWork_->stop = true;
  if (textWork_->thread.joinable()) textWork_->thread.join();
}

bool ImagePane::refuseWhileWritten(const QString& path, const QString& caption) {
  QListWidgetItem* recognised = textWork_ ? entryById(textWork_->entryId) : nullptr;
  const bool ours = recognised && entryPath(recognised) == path;
  // A document the viewer's strip writes anew is as busy.
  if (!ours && !arranging_ && !documents::pdfDocumentBeingWritten(path)) return false;
  platform::showMessage(
      messageOwner(),
      QStringLiteral("'%1' is still being scanned or given its text; try again when that has ended.").arg(caption),
      caption, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
  return true;
}

QListWidgetItem* ImagePane::makeEntry(const QString& path, int row) {
  QImage blank(output::kThumbnailWidth, output::kThumbnailHeight, QImage::Format_RGB32);
  blank.fill(Qt::white);
  il_Files.append(QPixmap::fromImage(blank));
  auto* item = new QListWidgetItem;
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  lv_Images->insertItem(std::clamp(row, 0, lv_Images->count()), item);
  item->setText(QFileInfo(path).fileName());
  item->setData(ImageIndexRole, int(il_Files.size()) - 1);
  item->setData(EntryIdRole, nextEntryId_++);
  item->setData(FilePathRole, QFileInfo(path).absoluteFilePath());
  item->setIcon(QIcon(il_Files.last()));
  try {
    refreshThumbnail(item, path);
  } catch (const platform::Error&) {
    // Listed all the same, with a blank thumbnail: the file is there.
  }
  return item;
}

void ImagePane::showNewVersion(qint64 id, const QString& path) {
  if (QListWidgetItem* entry = entryById(id)) showTurned(entry, path, -1);
  emit fileReplaced(path);
}

ImagePane::FileSteps ImagePane::versionSteps(QListWidgetItem* item, const QString& path,
                                             std::shared_ptr<DocumentVersionChange> kept, const char* change) {
  const qint64 id = item->data(EntryIdRole).toLongLong();
  // Shared with the file's other changes that write it anew (turns, page
  // arrangements).
  const std::shared_ptr<FileStamp> stamp = historyStamp(path);
  *stamp = fileStamp(path);
  const auto put = [kept, path, stamp, change](bool back) {
    kept->takeAsLeft(*stamp);
    try {
      back ? kept->putBefore() : kept->putAfter();
    } catch (const platform::Error& error) {
      throw platform::Error(historyFailure(back, change, path, error.text()));
    }
    *stamp = fileStamp(path);
  };
  FileSteps steps;
  steps.undoFile = [put] { put(true); };
  steps.redoFile = [put] { put(false); };
  steps.showUndone = [this, id, path] { showNewVersion(id, path); };
  steps.showRedone = steps.showUndone;
  return steps;
}

void ImagePane::Action_JoinExecute() {
  platform::guarded(window(), [&] {
    const QList<QListWidgetItem*> entries = selectedEntries();
    const QString title = QStringLiteral("Join");
    const auto tell = [&](const QString& text) {
      platform::showMessage(window(), text, title, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    };
    if (entries.size() < 2) {
      tell(QStringLiteral("Select at least two files to join."));
      return;
    }
    QStringList paths;
    for (QListWidgetItem* entry : entries) {
      paths << entryPath(entry);
      if (refuseWhileWritten(paths.last(), entry->text())) return;
    }
    QListWidgetItem* first = entries.first();
    const QString firstPath = paths.first();
    const bool intoFirst = isPdfDocument(firstPath);
    QList<FileSteps> parts;
    QString joinedPath = firstPath;
    {
      const WaitCursor busy;
      QList<documents::PageSource> pages;
      for (const QString& path : paths) {
        try {
          if (isPdfDocument(path)) {
            const int count = documents::pdfPageCount(path);
            for (int page = 0; page < count; ++page) pages.append({path, page, 0});
          } else {
            pages.append({path, 0, 0});
          }
        } catch (const platform::Error& error) {
          tell(QStringLiteral("Unable to join file '%1': %2").arg(path, error.text()));
          return;
        }
      }
      try {
        if (intoFirst) {
          // The first document's new version, its version before kept for
          // the history.
          auto kept = std::make_shared<DocumentVersionChange>(
              firstPath, [&](const QString& staged) { documents::writeArrangedPdf(pages, staged); });
          parts.append(versionSteps(first, firstPath, kept, "join"));
        } else {
          // A new document beside the first file, never over another.
          const QFileInfo name(firstPath);
          joinedPath = freeDocumentPath(name.absolutePath(), name.completeBaseName());
          imagefiles::StagedFile staged(joinedPath, 0600, ".part");
          check(staged.error());
          staged.closeForWriter();
          documents::writeArrangedPdf(pages, staged.path());
          check(staged.finish(true));
          check(staged.placeWithoutReplacing());
          staged.syncFolder();
        }
      } catch (const platform::Error& error) {
        tell(QStringLiteral("Unable to join the files into '%1': %2").arg(joinedPath, error.text()));
        return;
      }
    }
    // The joined files go to the trash, from the last up (see the delete).
    const int firstRow = lv_Images->row(first);
    QStringList kept;
    for (int index = int(entries.size()) - 1; index >= (intoFirst ? 1 : 0); --index) {
      QListWidgetItem* entry = entries.at(index);
      const int row = lv_Images->row(entry);
      QString trashedPath;
      if (!moveFileToTrash(paths.at(index), &trashedPath)) {
        // Never deleted for good behind the user's back: it stays listed.
        kept.prepend(entry->text());
        continue;
      }
      lv_Images->takeItem(row);
      parts.append(removalSteps(entry, row, paths.at(index), trashedPath));
      emit fileRemoved(paths.at(index));
    }
    QListWidgetItem* joined = first;
    if (!intoFirst) {
      joined = makeEntry(joinedPath, firstRow);
      parts.append(inverseSteps(removalSteps(joined, firstRow, joinedPath, QString())));
      emit fileAdded(joinedPath, lv_Images->row(joined));
    } else {
      showNewVersion(first->data(EntryIdRole).toLongLong(), firstPath);
    }
    history_->push(new FileChange(QStringLiteral("join"), combinedSteps(parts)));
    lv_Images->setCurrentItem(joined, QItemSelectionModel::ClearAndSelect);
    lv_ImagesChange(nullptr);
    if (!kept.isEmpty())
      tell(QStringLiteral("The pages of %1 are in '%2', but the files stay listed: they can't go to the trash.")
               .arg(kept.join(QStringLiteral(", ")), QFileInfo(joinedPath).fileName()));
  });
}

QStringList ImagePane::droppedFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

void ImagePane::setImportChooser(std::function<QStringList()> chooser) { importChooser_ = std::move(chooser); }

void ImagePane::Action_ImportExecute() {
  platform::guarded(window(), [&] {
    const QStringList files =
        importChooser_ ? importChooser_()
                       : QFileDialog::getOpenFileNames(
                             window(), QStringLiteral("Import"), QString(),
                             QStringLiteral("PDF documents and pictures (*.pdf *.jpg *.jpeg *.png *.tif *.tiff *.bmp);;"
                                            "PDF documents (*.pdf);;Pictures (*.jpg *.jpeg *.png *.tif *.tiff *.bmp)"));
    importFiles(files);
  });
}

void ImagePane::importFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  importQueue_ += paths;
  if (!importWork_) startImport();
}

bool ImagePane::importing() const { return importWork_ != nullptr || !importQueue_.isEmpty(); }

void ImagePane::waitForImports(bool stop) {
  if (stop) importQueue_.clear();
  if (!importWork_) return;
  if (stop) importWork_->stop = true;
  if (importWork_->thread.joinable()) importWork_->thread.join();
}

void ImagePane::startImport() {
  const QStringList paths = std::exchange(importQueue_, QStringList());
  const QString destination = folder().trimmed();
  QString base = baseName_ ? output::trimName(baseName_()) : QString();
  if (base.isEmpty()) base = QStringLiteral("Image");
  // Told once, not for every file.
  if (destination.isEmpty() || !QFileInfo(destination).isDir()) {
    platform::showMessage(
        window(), QStringLiteral("Unable to import: the destination folder '%1' does not exist").arg(destination),
        QStringLiteral("Import"), platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    emit importsFinished();
    return;
  }
  importWork_ = std::make_unique<ImportWork>();
  ImportWork* work = importWork_.get();
  // Each file is read through and copied on a thread of its own: a large
  // document takes a while. The list shows each copy as it is in place.
  work->thread = std::thread([this, work, paths, destination, base] {
    for (const QString& path : paths) {
      if (work->stop) break;
      QString target;
      QString failure;
      try {
        if (destination.isEmpty() || !QFileInfo(destination).isDir())
          throw platform::Error(QStringLiteral("the destination folder '%1' does not exist").arg(destination));
        if (!QFileInfo(path).isFile()) throw platform::Error(QStringLiteral("it is not a file"));
        documents::checkImportedFile(path);
        // Named as a scan of now would be: the base name, a unique stamp, and
        // the file's own extension.
        const output::NameParts parts{destination, base, QFileInfo(path).suffix().toLower(), QString()};
        target = output::outputPathFor(parts,
                                       output::makeUniqueStamp(parts, output::timeStamp(QDateTime::currentDateTime())));
        // The bytes as they are, into a new file put in place whole, never
        // over another.
        imagefiles::StagedFile staged(target, 0600, ".part");
        check(staged.error());
        copyFileInto(path, staged.fd());
        check(staged.finish(true));
        check(staged.placeWithoutReplacing());
        staged.syncFolder();
      } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
      }
      platform::postTo(this, [this, path, target, failure] {
        platform::guarded(window(), [&] { showImported(path, target, failure); });
      });
    }
    platform::postTo(this, [this] {
      platform::guarded(window(), [&] {
        if (importWork_ && importWork_->thread.joinable()) importWork_->thread.join();
        importWork_.reset();
        if (!importQueue_.isEmpty())
          startImport();
        else
          emit importsFinished();
      });
    });
  });
}

void ImagePane::showImported(const QString& source, const QString& copy, const QString& failure) {
  if (!failure.isEmpty()) {
    platform::showMessage(window(), QStringLiteral("Unable to import file '%1': %2").arg(source, failure),
                          QStringLiteral("Import"), platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    return;
  }
  QListWidgetItem* entry = makeEntry(copy, lv_Images->count());
  const int row = lv_Images->row(entry);
  history_->push(new FileChange(QStringLiteral("import"), inverseSteps(removalSteps(entry, row, copy, QString()))));
  emit fileAdded(copy, row);
  lv_ImagesChange(nullptr);
}

void ImagePane::Action_RecogniseTextExecute() {
  platform::guarded(window(), [&] {
    QListWidgetItem* item = selectedItem();
    if (!item || !isPdfDocument(item->text())) return;
    const QString title = QStringLiteral("Recognise text");
    const auto tell = [&](const QString& text) {
      platform::showMessage(messageOwner(), text, title, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    };
    if (textWork_) {
      tell(QStringLiteral("The text of another document is still being recognised; try again when it is in."));
      return;
    }
    if (!recogniseText_) {
      tell(QStringLiteral("Text recognition is not available."));
      return;
    }
    const QString path = entryPath(item);
    if (refuseWhileWritten(path, item->text())) return;
    textWork_ = std::make_unique<TextWork>();
    textWork_->entryId = item->data(EntryIdRole).toLongLong();
    textWork_->stamp = fileStamp(path);
    TextWork* work = textWork_.get();
    const QString language = textLanguage_ ? textLanguage_() : QStringLiteral("eng");
    // The pages are recognised on a thread of their own; the list lays the
    // text over them when it is all in.
    work->thread = std::thread([this, work, path, language, recognise = recogniseText_] {
      QString failure;
      QList<QByteArray> layers;
      try {
        layers = recognise(path, language, [this, work](int done, int total) {
          platform::postTo(this, [this, done, total] { emit textProgress(done, total); });
          return !work->stop.load();
        });
      } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
      }
      platform::postTo(this,
                       [this, failure, layers] { platform::guarded(window(), [&] { finishText(failure, layers); }); });
    });
  });
}

void ImagePane::finishText(const QString& workFailure, const QList<QByteArray>& layers) {
  const bool hadText =
      std::all_of(layers.begin(), layers.end(), [](const QByteArray& layer) { return layer.isEmpty(); });
  std::shared_ptr<DocumentVersionChange> kept;
  const std::unique_ptr<TextWork> work = std::move(textWork_);
  if (work->thread.joinable()) work->thread.join();
  QListWidgetItem* entry = entryById(work->entryId);
  const QString path = entry ? entryPath(entry) : QString();
  QString failure = workFailure;
  if (failure.isEmpty() && !entry) failure = QStringLiteral("the document is no longer listed");
  if (failure.isEmpty() && arranging_) failure = QStringLiteral("a document is being arranged; try again after it");
  if (failure.isEmpty() && fileStamp(path) != work->stamp)
    failure = QStringLiteral("the document changed meanwhile; it is left as it was");
  if (failure.isEmpty() && !hadText) {
    try {
      const WaitCursor busy;
      kept = std::make_shared<DocumentVersionChange>(
          path, [&](const QString& staged) { documents::writePdfWithTextLayers(path, staged, layers); });
    } catch (const platform::Error& error) {
      failure = error.text();
    }
  }
  if (!failure.isEmpty()) {
    const QString caption = entry ? entry->text() : QStringLiteral("the document");
    const QString text = failure == QLatin1String("cancelled")
                             ? QString()
                             : QStringLiteral("Unable to recognise the text of '%1': %2").arg(caption, failure);
    emit textFinished(text.isEmpty() ? QStringLiteral("Operation aborted") : text);
    if (!text.isEmpty())
      platform::showMessage(messageOwner(), text, QStringLiteral("Recognise text"), platform::MessageIcon::Warning,
                            platform::MessageButtons::Ok);
    return;
  }
  emit textFinished(QString());
  if (hadText) {
    platform::showMessage(messageOwner(), QStringLiteral("Every page of '%1' has its text already.").arg(entry->text()),
                          QStringLiteral("Recognise text"), platform::MessageIcon::Information,
                          platform::MessageButtons::Ok);
    return;
  }
  history_->push(
      new FileChange(QStringLiteral("text recognition"), versionSteps(entry, path, kept, "text recognition")));
  showNewVersion(work->entryId, path);
}
