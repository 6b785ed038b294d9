/*
 * Implements the viewer window, which shows one picture or a PDF document's pages and lists a
 * document's pages in a thumbnail strip. Its commands become signals for whoever showed it. A
 * document comes in through setDocument, which keeps the file's absolute path and stamp, starts
 * watching the file, fills the strip and draws the first page. Changes to the file restart a short
 * timer whose end calls readDocumentAgain, and that reads a new version only when the stamp
 * differs. Arranging commands build a new page order and emit arrangeRequested; the caller
 * brackets the writing with setArranging and ends it with showArranged, and meanwhile the page
 * commands, multi-page turns, undo and redo are ignored and a close is held back.
 */
#include "imagelist/Unitpreview.h"

#include "documents/PdfPages.h"
#include "imagelist/PageArrangement.h"
#include "imagelist/PageStrip.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/TurnCommands.h"
#include "platform/ContextMenuKeys.h"
#include "platform/Error.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBox.h"
#include "platform/RegistryKey.h"
#include "platform/WindowSize.h"

#include <QAction>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Builds the widgets and commands; the strip, the progress bar and the page commands start hidden
// and appear only with a document or while arranging.
Tfrm_Preview::Tfrm_Preview(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_Preview"));
  setWindowTitle(QStringLiteral("Previewing"));
  setSizeGripEnabled(true);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(11);
  setFont(tahoma);

  Image = new PreviewImage(this);
  lv_Pages = new PageStrip(this);
  lv_Pages->hide();
  pb_Arrange = new QProgressBar(this);
  pb_Arrange->setObjectName(QStringLiteral("pb_Arrange"));
  pb_Arrange->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  auto* pages = new QHBoxLayout;
  pages->addWidget(lv_Pages);
  pages->addWidget(Image, 1);
  layout->addLayout(pages, 1);
  layout->addWidget(pb_Arrange);

  // makeTurnAction gives them disabled; they are enabled here because turnPages checks arranging_
  // itself, and each command maps back to its turn through turnOfAction.
  Action_RotateLeft = makeTurnAction(this, PageTurn::Left);
  Action_RotateRight = makeTurnAction(this, PageTurn::Right);
  Action_Rotate180 = makeTurnAction(this, PageTurn::Half);
  for (QAction* action : {Action_RotateLeft, Action_RotateRight, Action_Rotate180}) {
    action->setEnabled(true);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    const PageTurn turn = turnOfAction(action);
    connect(action, &QAction::triggered, this, [this, turn] { turnPages(turn); });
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
  // The shortcut still fires while the document is being written, so the request is dropped here
  // instead.
  connect(Action_Undo, &QAction::triggered, this, [this] {
    if (!arranging_) emit undoRequested();
  });
  connect(Action_Redo, &QAction::triggered, this, [this] {
    if (!arranging_) emit redoRequested();
  });

  // Shown with the strip, for documents only.
  pageSeparator_ = new QAction(this);
  pageSeparator_->setSeparator(true);
  pageSeparator_->setVisible(false);
  addAction(pageSeparator_);
  // Builds one of the page-arranging commands, hidden until fillStrip shows it with a document's
  // strip.
  const auto pageAction = [this](const char* name, const QString& text, const QKeySequence& key) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    action->setVisible(false);
    addAction(action);
    return action;
  };
  Action_MovePagesUp =
      pageAction("Action_MovePagesUp", QStringLiteral("Move pages up"), QKeySequence(Qt::CTRL | Qt::Key_Up));
  Action_MovePagesDown =
      pageAction("Action_MovePagesDown", QStringLiteral("Move pages down"), QKeySequence(Qt::CTRL | Qt::Key_Down));
  Action_DeletePages = pageAction("Action_DeletePages", QStringLiteral("Delete pages"), QKeySequence(Qt::Key_Delete));
  Action_SplitHere = pageAction("Action_SplitHere", QStringLiteral("Split here"), QKeySequence(Qt::CTRL | Qt::Key_B));
  connect(lv_Pages, &PageStrip::pagesDropped, this, &Tfrm_Preview::dropPages);
  // Each arranging step runs through platform::guarded with this window, as the other entry points
  // reached from signals and timers do.
  const auto guardedStep = [this](std::function<void()> step) {
    return [this, step] { platform::guarded(this, [&] { step(); }); };
  };
  connect(Action_MovePagesUp, &QAction::triggered, this, guardedStep([this] { movePages(-1); }));
  connect(Action_MovePagesDown, &QAction::triggered, this, guardedStep([this] { movePages(1); }));
  connect(Action_DeletePages, &QAction::triggered, this, guardedStep([this] { deletePages(); }));
  connect(Action_SplitHere, &QAction::triggered, this, guardedStep([this] { splitHere(); }));
  // Comparing with page_ keeps a row that showPage itself made current from drawing the page
  // twice; a row of -1 means no current row.
  connect(lv_Pages, &QListWidget::currentRowChanged, this, [this](int row) {
    if (document_ && row >= 0 && row != page_) platform::guarded(this, [&] { showPage(row); });
  });
  lv_Pages->installEventFilter(this);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  platform::openContextMenuByKeys(this);

  watcher_ = new QFileSystemWatcher(this);
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(150);
  // Each change restarts the single-shot timer, so a burst of writes leads to one read 150 ms
  // after the last change.
  connect(watcher_, &QFileSystemWatcher::fileChanged, settle_, qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
  connect(settle_, &QTimer::timeout, this, [this] { platform::guarded(this, [&] { readDocumentAgain(); }); });

  resize(435, 551);
  move(0, 0);
  // Lay out now, so the image control has its size before the first showing
  // and a picture can be decoded for it.
  layout->activate();
  // The image takes the window less the 3-pixel margins on each side, since the strip is hidden at
  // first: 435×551 gives 429×545.
  Image->resize(size() - QSize(6, 6));
}

void Tfrm_Preview::setOuterSize(int width, int height) { platform::restoreOuterSize(this, width, height); }

// With a document the page counts from 1: page_ 2 of a 7-page document reads " - page 3 of 7".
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
  // No document or an empty path leaves documentPath_ empty, which turns off watching and hides
  // the strip in fillStrip.
  documentPath_ = document_ && !path.isEmpty() ? QFileInfo(path).absoluteFilePath() : QString();
  // Taken just after the document was read: a change in between shows with
  // the next one.
  documentStamp_ = fileStamp(documentPath_);
  watchDocument();
  fillStrip();
  if (document_) showPage(0);
}

void Tfrm_Preview::watchDocument() {
  // Nothing is watched while the window is hidden or shows a single picture; hideEvent calls here
  // to drop the watches.
  const bool watching = !documentPath_.isEmpty() && isVisible();
  const QString folder = watching ? QFileInfo(documentPath_).absolutePath() : QString();
  // A watch stays on the file it was set on: a file put in the document's
  // place by a rename is watched anew (the folder tells when that happens).
  const FileStamp now = watching ? fileStamp(documentPath_) : FileStamp();
  // Same device and inode means the watch still sits on the current file; after a rename into
  // place the inode differs, so the old watch is dropped and set again.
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
  // watchedFile_ is set only once a watch on the file is in place, so after a failed addPath the
  // next call removes and tries it again.
  if (now.exists && (watcher_->files().contains(documentPath_) || watcher_->addPath(documentPath_))) watchedFile_ = now;
}

void Tfrm_Preview::documentChanged(const QString& path) {
  if (!documentPath_.isEmpty() && QFileInfo(path).absoluteFilePath() == documentPath_) readDocumentAgain();
}

// Reached from the settle timer, from documentChanged and from showEvent; unless it returns at
// once, it ends by renewing the watches.
void Tfrm_Preview::readDocumentAgain() {
  if (!document_ || documentPath_.isEmpty()) return;
  const FileStamp now = fileStamp(documentPath_);
  // An unchanged stamp means the version already shown; a missing file keeps the version read
  // before.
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
      const int before = lv_Pages->count();
      // A shorter version keeps page_ in range: on page 4 of 5, a new 3-page version shows page 2.
      page_ = std::min(page_, document_->count() - 1);
      setWindowTitle(title());
      // A batch adds pages at the end: only those join the strip.
      if (lv_Pages->isVisible() && document_->count() > before) {
        QList<QSizeF> sizes;
        for (int page = 0; page < document_->count(); ++page) sizes << document_->pageSize(page);
        lv_Pages->addPages(sizes);
      } else {
        fillStrip();
      }
      showPage(page_);
    }
  }
  watchDocument();
}

// Out-of-range indexes are ignored, so callers may pass page_ without checking it first.
void Tfrm_Preview::showPage(int index) {
  if (!document_ || index < 0 || index >= document_->count()) return;
  // The redraw callback captures this local shared_ptr, keeping this version alive for later
  // sharper draws even after document_ is replaced.
  const std::shared_ptr<PdfPages> document = document_;
  const QImage picture = document->render(index, Image->size());
  // The full size: the page at a scan's usual resolution, drawn again
  // sharper when the window grows past what was drawn.
  Image->setPicture(picture, pagePixels(document->pageSize(index), 300.0),
                    [document, index](const QSize& atLeast) { return document->render(index, atLeast); });
  page_ = index;
  setWindowTitle(title());
  // The strip follows a page chosen by the keys; one chosen in the strip
  // keeps the selection made there.
  if (lv_Pages->currentRow() != index) lv_Pages->selectPages({index}, index);
}

// Keys that pageKey takes go no further than this window.
void Tfrm_Preview::keyPressEvent(QKeyEvent* event) {
  if (pageKey(event->key())) return;
  QDialog::keyPressEvent(event);
}

// The size comes from "PWidth" and "PHeight" in the preferences, as FormClose wrote it.
void Tfrm_Preview::FormShow() {
  setWindowTitle(title());
  platform::RegistryKey key;
  platform::restoreOuterSize(this, key.readInteger(QStringLiteral("PWidth")),
                             key.readInteger(QStringLiteral("PHeight")));
}

// The outer size, frame included, is stored so that FormShow's restoreOuterSize gives back the
// same window; a failed close of the key is reported to the user.
void Tfrm_Preview::FormClose() {
  platform::RegistryKey key;
  const QSize outer = frameGeometry().size();
  key.writeInteger(QStringLiteral("PWidth"), outer.width());
  key.writeInteger(QStringLiteral("PHeight"), outer.height());
  if (!key.close()) platform::reportUnsavedPreferences(this, key.fileName());
}

// Only shows asked for by the program run FormShow and a read; spontaneous ones come from the
// window system.
void Tfrm_Preview::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
  // What changed while the window was hidden shows now, then the changes to come.
  if (!event->spontaneous()) platform::guarded(this, [&] { readDocumentAgain(); });
}

void Tfrm_Preview::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) {
    // The pending read is dropped, and watchDocument, now seeing the window hidden, removes the
    // watches.
    settle_->stop();
    watchDocument();
  }
}

// Every way of closing (title bar, Escape, accept/reject) passes here.
void Tfrm_Preview::done(int result) {
  // The document being written is the window's to show at the end.
  if (arranging_) {
    closeWhenArranged_ = true;
    closeResult_ = result;
    return;
  }
  // FormClose runs only for a shown window, so a close of an already hidden window stores no size.
  if (isVisible()) FormClose();
  QDialog::done(result);
}

// ---- the page strip ---------------------------------------------------------

void Tfrm_Preview::fillStrip() {
  // The page commands show and hide together with the strip.
  QList<QSizeF> sizes;
  if (document_)
    for (int page = 0; page < document_->count(); ++page) sizes << document_->pageSize(page);
  const bool pages = document_ && !documentPath_.isEmpty();
  lv_Pages->setDocument(pages ? documentPath_ : QString(), sizes);
  lv_Pages->setVisible(pages);
  for (QAction* action :
       {pageSeparator_, Action_MovePagesUp, Action_MovePagesDown, Action_DeletePages, Action_SplitHere})
    action->setVisible(pages);
  // page_ is selected only when the strip has such a row.
  if (pages && page_ >= 0 && page_ < lv_Pages->count()) lv_Pages->selectPages({page_}, page_);
}

// With a document, nothing selected in the strip means the page shown, so the commands act on at
// least one page.
QList<int> Tfrm_Preview::selectedPages() const {
  if (!document_) return {};
  const QList<int> pages = lv_Pages->selectedPages();
  return pages.isEmpty() ? QList<int>{page_} : pages;
}

void Tfrm_Preview::setArranging(bool arranging, int stepsDone, int total) {
  arranging_ = arranging;
  pb_Arrange->setVisible(arranging);
  pb_Arrange->setRange(0, total);
  pb_Arrange->setValue(stepsDone);
  // The strip takes no input meanwhile, and has the focus back after.
  if (arranging && lv_Pages->isEnabled()) stripHadFocus_ = lv_Pages->hasFocus();
  lv_Pages->setEnabled(!arranging);
  if (!arranging && stripHadFocus_ && lv_Pages->isVisible()) lv_Pages->setFocus();
  if (arranging) {
    pb_Arrange->setFormat(QStringLiteral("Writing the document... %p%"));
    return;
  }
  // The flag is cleared before done, and arranging_ is already false, so the deferred close runs
  // once and goes through.
  if (closeWhenArranged_) {
    closeWhenArranged_ = false;
    done(closeResult_);
  }
}

// Reads the written file at once and takes its stamp, so the watcher's own notice of the write
// finds the stamp unchanged and reads nothing.
void Tfrm_Preview::showArranged(const QList<int>& selected) {
  if (documentPath_.isEmpty()) return;
  auto again = std::make_shared<PdfPages>(documentPath_);
  document_ = std::move(again);
  documentStamp_ = fileStamp(documentPath_);
  watchDocument();
  const int last = document_->count() - 1;
  // An empty selection keeps page_; otherwise the first selected page is clamped to the new count:
  // {7} in a 5-page result shows page 4.
  page_ = std::clamp(selected.isEmpty() ? page_ : selected.first(), 0, last);
  fillStrip();
  QList<int> pages;
  // Selected pages past the new end are dropped; if none remain, the page shown is selected alone.
  for (int page : selected)
    if (page >= 0 && page <= last) pages << page;
  showPage(page_);
  lv_Pages->selectPages(pages.isEmpty() ? QList<int>{page_} : pages, page_);
}

// Single gate for every rearrangement: nothing is emitted while writing or without a document.
void Tfrm_Preview::requestOrder(const QList<int>& order, const QList<int>& turns, const QString& change,
                                const QList<int>& selected) {
  if (arranging_ || !document_) return;
  emit arrangeRequested(order, turns, change, selected);
}

void Tfrm_Preview::movePages(int step) {
  if (!document_ || arranging_) return;
  const QList<int> selected = selectedPages();
  const QList<int> order = pagesMovedByOne(document_->count(), selected, step);
  // An order that leaves each page where it was emits nothing, so the document is not written.
  if (isUnchangedOrder(order)) return;
  requestOrder(order, QList<int>(order.size(), 0),
               step < 0 ? QStringLiteral("move pages up") : QStringLiteral("move pages down"),
               positionsIn(order, selected));
}

void Tfrm_Preview::dropPages(const QList<int>& pages, int before) {
  if (!document_ || arranging_) return;
  const QList<int> order = pagesDropped(document_->count(), pages, before);
  if (isUnchangedOrder(order)) {
    // The strip may have moved its items under the drag: show the document as it is.
    fillStrip();
    return;
  }
  requestOrder(order, QList<int>(order.size(), 0), QStringLiteral("move pages"), positionsIn(order, pages));
}

void Tfrm_Preview::deletePages() {
  if (!document_ || arranging_) return;
  const QList<int> selected = selectedPages();
  const int count = document_->count();
  // Deleting all pages is refused before any question: with 3 pages and 3 selected, only the
  // warning shows.
  if (selected.size() >= count) {
    platform::showMessage(this,
                          QStringLiteral("A document keeps at least one page. To delete the whole document, "
                                         "delete it from the list."),
                          QStringLiteral("Page deleting"), platform::MessageIcon::Warning,
                          platform::MessageButtons::Ok);
    return;
  }
  const QString question = selected.size() == 1
                               ? QStringLiteral("Do you want to delete this page?")
                               : QStringLiteral("Do you want to delete these %1 pages?").arg(selected.size());
  if (platform::showMessage(this, question, QStringLiteral("Page deleting"), platform::MessageIcon::Warning,
                            platform::MessageButtons::YesNo) != platform::MessageAnswer::Yes)
    return;
  const QList<int> order = pagesKept(count, selected);
  // The page after the first one deleted is shown, or the last.
  const int next = std::min<int>(selected.first(), int(order.size()) - 1);
  requestOrder(order, QList<int>(order.size(), 0), QStringLiteral("delete pages"), {next});
}

void Tfrm_Preview::splitHere() {
  if (!document_ || arranging_) return;
  // The strip's current row wins; page_ serves only when the strip has no current row.
  const int page = lv_Pages->currentRow() >= 0 ? lv_Pages->currentRow() : page_;
  // At page 0 every page would go to the new document, so only a later page is accepted.
  if (page <= 0) {
    platform::showMessage(this,
                          QStringLiteral("Choose the page the new document begins with: any page after the first."),
                          QStringLiteral("Split here"), platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    return;
  }
  emit splitRequested(page);
}

// A single page or picture goes through turnRequested to whoever showed it; several pages of a
// document become one rewrite that turns only the selected ones.
void Tfrm_Preview::turnPages(PageTurn turn) {
  if (arranging_) return;
  const QList<int> selected = selectedPages();
  // One page (or a single picture) turns as the list turns it.
  if (!document_ || selected.size() <= 1) {
    emit turnRequested(turn);
    return;
  }
  // Turns are clockwise degrees, so a left turn is 270.
  const int degrees = turn == PageTurn::Right ? 90 : turn == PageTurn::Left ? 270 : 180;
  QList<int> order;
  QList<int> turns;
  for (int page = 0; page < document_->count(); ++page) {
    order << page;
    turns << (selected.contains(page) ? degrees : 0);
  }
  const QString name = turn == PageTurn::Left    ? QStringLiteral("rotate left")
                       : turn == PageTurn::Right ? QStringLiteral("rotate right")
                                                 : QStringLiteral("rotate 180\u00b0");
  requestOrder(order, turns, name, selected);
}

// Returns true for the four page keys even when the page stays, so Page Up on page 0 is taken
// without a redraw.
bool Tfrm_Preview::pageKey(int key) {
  if (!document_) return false;
  int next = -1;
  switch (key) {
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
      return false;
  }
  if (next != page_) platform::guarded(this, [&] { showPage(next); });
  return true;
}

bool Tfrm_Preview::eventFilter(QObject* watched, QEvent* event) {
  // In the strip too, Page Up and Page Down go one page, Home and End to
  // either end, as everywhere in the window.
  if (watched == lv_Pages && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only unmodified keys are taken, so Ctrl+Home, Shift+End and the like keep their own
    // behaviour in the strip.
    if (key->modifiers() == Qt::NoModifier && pageKey(key->key())) return true;
  }
  return QDialog::eventFilter(watched, event);
}
