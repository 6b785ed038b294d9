#include "imagelist/ImagePane.h"

#include "documents/PdfPages.h"
#include "imagefiles/ImageFileWriter.h"
#include "imagefiles/PictureLoader.h"
#include "imagefiles/TiffDecoder.h"
#include "imagelist/CaptionDelegate.h"
#include "imagelist/FileCount.h"
#include "imagelist/FileOperations.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/TurnCommands.h"
#include "imagelist/Unitpreview.h"
#include "output/Thumbnail.h"
#include "platform/ContextMenuKeys.h"
#include "platform/Error.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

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

}  // namespace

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

  lv_Images = new QListWidget(this);
  lv_Images->setObjectName(QStringLiteral("lv_Images"));
  lv_Images->setViewMode(QListView::IconMode);
  lv_Images->setIconSize(QSize(100, 75));
  lv_Images->setGridSize(QSize(120, 120));
  lv_Images->setWordWrap(true);
  lv_Images->setResizeMode(QListView::Adjust);
  lv_Images->setMovement(QListView::Static);
  lv_Images->setSelectionMode(QAbstractItemView::SingleSelection);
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
  lv_Images->addActions({Action_RotateLeft, Action_RotateRight, Action_Rotate180});
  for (QAction* action : {Action_Preview, Action_Rename, Action_Delete}) action->setShortcutVisibleInContextMenu(true);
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
  auto* model = lv_Images->model();
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft) { lv_ImagesChange(lv_Images->item(topLeft.row())); });
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first) { lv_ImagesChange(lv_Images->item(first)); });
}

void ImagePane::setDestination(std::function<QString()> destination) { destination_ = std::move(destination); }

void ImagePane::setViewer(Tfrm_Preview* viewer) {
  if (viewer_) disconnect(viewer_, nullptr, this, nullptr);
  viewer_ = viewer;
  // The viewer is modal, so the page it shows is still the selected one.
  if (viewer_)
    connect(viewer_, &Tfrm_Preview::turnRequested, this, [this](PageTurn turn) {
      // In a document the viewer turns the page it shows; from the list, every page turns.
      const QListWidgetItem* item = selectedItem();
      const bool document = item && isPdfDocument(item->text());
      Action_RotateExecute(turn, document ? viewer_->pageIndex() : -1);
    });
}

void ImagePane::setViewerShow(std::function<void(Tfrm_Preview&)> show) { showViewer_ = std::move(show); }

QString ImagePane::folder() const { return destination_ ? destination_() : QString(); }

QListWidgetItem* ImagePane::selectedItem() const {
  const QList<QListWidgetItem*> selected = lv_Images->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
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
  if (!filePath.isEmpty()) item->setData(FilePathRole, QFileInfo(filePath).absoluteFilePath());
}

QString ImagePane::entryPath(const QListWidgetItem* item) const {
  const QString written = item->data(FilePathRole).toString();
  return written.isEmpty() ? listedFilePath(folder(), item->text()) : written;
}

void ImagePane::lv_ImagesSelectItem(QListWidgetItem*, bool selected) {
  Action_Preview->setEnabled(selected);
  Action_Rename->setEnabled(selected);
  Action_Delete->setEnabled(selected);
  Action_RotateLeft->setEnabled(selected);
  Action_RotateRight->setEnabled(selected);
  Action_Rotate180->setEnabled(selected);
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
    const QImage picture = imagefiles::loadPicture(path, viewer_->Image->size(), &fullSize);
    viewer_->Image->setPicture(picture, fullSize,
                               [path](const QSize& atLeast) { return imagefiles::loadPicture(path, atLeast); });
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
    picture = imagefiles::loadPicture(path, cell, &pageSize);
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
    const QString caption = item->text();
    const QString path = entryPath(item);
    QWidget* owner = viewer_ && viewer_->isVisible() ? static_cast<QWidget*>(viewer_) : window();
    try {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
      } restore;
      turnPageFile(path, turn, page);
    } catch (const platform::Error& error) {
      platform::showMessage(owner, error.text(), QStringLiteral("Page rotation"), platform::MessageIcon::Warning,
                            platform::MessageButtons::Ok);
      return;
    }
    // The page is turned; what follows only shows it.
    if (viewer_ && viewer_->isVisible()) {
      showInViewer(path, caption);
      if (page > 0) viewer_->showPage(page);
    }
    // A document's thumbnail shows its first page only.
    if (page <= 0) refreshThumbnail(item, path);
  });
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
    } else if (!item->data(FilePathRole).toString().isEmpty()) {
      item->setData(FilePathRole, to);
    }
  });
}

void ImagePane::Action_DeleteExecute() {
  platform::guarded(window(), [&] {
    QListWidgetItem* item = selectedItem();
    if (!item) return;
    // A document may hold a whole feeder batch: the question says so.
    const bool document = isPdfDocument(item->text());
    const platform::MessageAnswer answer =
        platform::showMessage(window(),
                              document ? QStringLiteral("Do you want to delete this document with all its pages?")
                                       : QStringLiteral("Do you want to delete this image?"),
                              document ? QStringLiteral("Document deleting") : QStringLiteral("Image deleting"),
                              platform::MessageIcon::Warning, platform::MessageButtons::YesNo);
    if (answer != platform::MessageAnswer::Yes) return;
    if (!deleteFile(entryPath(item))) return;
    delete lv_Images->takeItem(lv_Images->row(item));
    // Taking the current entry makes its neighbour current and selected; the
    // next Del would then ask about a page the user never chose.
    lv_Images->selectionModel()->clear();
    lv_ImagesChange(nullptr);
  });
}

bool ImagePane::eventFilter(QObject* watched, QEvent* event) {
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
