#include "imagelist/Unitpreview.h"

#include "documents/PdfPages.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/TurnCommands.h"
#include "platform/ContextMenuKeys.h"
#include "platform/Error.h"
#include "platform/ErrorGuard.h"
#include "platform/RegistryKey.h"
#include "platform/WindowSize.h"

#include <QAction>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

Tfrm_Preview::Tfrm_Preview(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_Preview"));
  setWindowTitle(QStringLiteral("Previewing"));
  setSizeGripEnabled(true);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(11);
  setFont(tahoma);

  Image = new PreviewImage(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(Image);

  Action_RotateLeft = makeTurnAction(this, PageTurn::Left);
  Action_RotateRight = makeTurnAction(this, PageTurn::Right);
  Action_Rotate180 = makeTurnAction(this, PageTurn::Half);
  for (QAction* action : {Action_RotateLeft, Action_RotateRight, Action_Rotate180}) {
    action->setEnabled(true);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    const PageTurn turn = turnOfAction(action);
    connect(action, &QAction::triggered, this, [this, turn] { emit turnRequested(turn); });
  }
  Action_TurnUpright = makeUprightAction(this);
  Action_TurnUpright->setEnabled(true);
  Action_TurnUpright->setShortcutContext(Qt::WindowShortcut);
  addAction(Action_TurnUpright);
  connect(Action_TurnUpright, &QAction::triggered, this, &Tfrm_Preview::uprightRequested);
  Action_Undo = new QAction(QStringLiteral("Undo"), this);
  Action_Undo->setObjectName(QStringLiteral("Action_Undo"));
  Action_Undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  Action_Redo = new QAction(QStringLiteral("Redo"), this);
  Action_Redo->setObjectName(QStringLiteral("Action_Redo"));
  Action_Redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  for (QAction* action : {Action_Undo, Action_Redo}) {
    action->setEnabled(false);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    addAction(action);
  }
  connect(Action_Undo, &QAction::triggered, this, &Tfrm_Preview::undoRequested);
  connect(Action_Redo, &QAction::triggered, this, &Tfrm_Preview::redoRequested);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  platform::openContextMenuByKeys(this);

  watcher_ = new QFileSystemWatcher(this);
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(150);
  connect(watcher_, &QFileSystemWatcher::fileChanged, settle_, qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
  connect(settle_, &QTimer::timeout, this, [this] { platform::guarded(this, [&] { readDocumentAgain(); }); });

  resize(435, 551);
  move(0, 0);
  // Lay out now, so the image control has its size before the first showing
  // and a picture can be decoded for it.
  layout->activate();
  Image->resize(size() - QSize(6, 6));
}

void Tfrm_Preview::setOuterSize(int width, int height) { platform::restoreOuterSize(this, width, height); }

QString Tfrm_Preview::title() const {
  QString text = QStringLiteral("Previewing... ") + ImageName;
  if (document_) text += QStringLiteral(" - page %1 of %2").arg(page_ + 1).arg(document_->count());
  return text;
}

void Tfrm_Preview::setImageName(const QString& name) {
  ImageName = name;
  setWindowTitle(title());
}

int Tfrm_Preview::pageCount() const { return document_ ? document_->count() : 0; }

void Tfrm_Preview::setDocument(std::shared_ptr<PdfPages> document, const QString& path) {
  document_ = std::move(document);
  page_ = 0;
  documentPath_ = document_ && !path.isEmpty() ? QFileInfo(path).absoluteFilePath() : QString();
  // Taken just after the document was read: a change in between shows with
  // the next one.
  documentStamp_ = fileStamp(documentPath_);
  watchDocument();
  if (document_) showPage(0);
}

void Tfrm_Preview::watchDocument() {
  const bool watching = !documentPath_.isEmpty() && isVisible();
  const QString folder = watching ? QFileInfo(documentPath_).absolutePath() : QString();
  // A watch stays on the file it was set on: a file put in the document's
  // place by a rename is watched anew (the folder tells when that happens).
  const FileStamp now = watching ? fileStamp(documentPath_) : FileStamp();
  const bool sameFile = now.exists && now.device == watchedFile_.device && now.inode == watchedFile_.inode;
  QStringList stale;
  for (const QString& path : watcher_->files())
    if (path != documentPath_ || !sameFile) stale << path;
  for (const QString& path : watcher_->directories())
    if (path != folder) stale << path;
  if (!stale.isEmpty()) watcher_->removePaths(stale);
  watchedFile_ = {};
  if (!watching) return;
  if (!watcher_->directories().contains(folder)) watcher_->addPath(folder);
  if (now.exists && (watcher_->files().contains(documentPath_) || watcher_->addPath(documentPath_))) watchedFile_ = now;
}

void Tfrm_Preview::documentChanged(const QString& path) {
  if (!documentPath_.isEmpty() && QFileInfo(path).absoluteFilePath() == documentPath_) readDocumentAgain();
}

void Tfrm_Preview::readDocumentAgain() {
  if (!document_ || documentPath_.isEmpty()) return;
  const FileStamp now = fileStamp(documentPath_);
  if (now.exists && now != documentStamp_) {
    std::shared_ptr<PdfPages> again;
    try {
      again = std::make_shared<PdfPages>(documentPath_);
    } catch (const platform::Error&) {
      // Caught half written: its next change is read again. Until then the
      // version read before stays.
    }
    if (again) {
      document_ = std::move(again);
      documentStamp_ = now;
      // The count shows even when the page can't be drawn.
      page_ = std::min(page_, document_->count() - 1);
      setWindowTitle(title());
      showPage(page_);
    }
  }
  watchDocument();
}

void Tfrm_Preview::showPage(int index) {
  if (!document_ || index < 0 || index >= document_->count()) return;
  const std::shared_ptr<PdfPages> document = document_;
  const QImage picture = document->render(index, Image->size());
  // The full size: the page at a scan's usual resolution, drawn again
  // sharper when the window grows past what was drawn.
  Image->setPicture(picture, pagePixels(document->pageSize(index), 300.0),
                    [document, index](const QSize& atLeast) { return document->render(index, atLeast); });
  page_ = index;
  setWindowTitle(title());
}

void Tfrm_Preview::keyPressEvent(QKeyEvent* event) {
  if (document_) {
    int next = -1;
    switch (event->key()) {
      case Qt::Key_PageDown:
        next = std::min(page_ + 1, document_->count() - 1);
        break;
      case Qt::Key_PageUp:
        next = std::max(page_ - 1, 0);
        break;
      case Qt::Key_Home:
        next = 0;
        break;
      case Qt::Key_End:
        next = document_->count() - 1;
        break;
      default:
        break;
    }
    if (next >= 0) {
      if (next != page_) platform::guarded(this, [&] { showPage(next); });
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void Tfrm_Preview::FormShow() {
  setWindowTitle(title());
  platform::RegistryKey key;
  platform::restoreOuterSize(this, key.readInteger(QStringLiteral("PWidth")),
                             key.readInteger(QStringLiteral("PHeight")));
}

void Tfrm_Preview::FormClose() {
  platform::RegistryKey key;
  const QSize outer = frameGeometry().size();
  key.writeInteger(QStringLiteral("PWidth"), outer.width());
  key.writeInteger(QStringLiteral("PHeight"), outer.height());
  if (!key.close()) platform::reportUnsavedPreferences(this, key.fileName());
}

void Tfrm_Preview::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
  // What changed while the window was hidden shows now, then the changes to come.
  if (!event->spontaneous()) platform::guarded(this, [&] { readDocumentAgain(); });
}

void Tfrm_Preview::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) {
    settle_->stop();
    watchDocument();
  }
}

// Every way of closing (title bar, Escape, accept/reject) passes here.
void Tfrm_Preview::done(int result) {
  if (isVisible()) FormClose();
  QDialog::done(result);
}
