// The list's side of arranging a document's pages from the viewer's strip:
// the document written anew off the window's thread, the change kept for the
// history, the entries, thumbnails and viewer following it.

#include "documents/PdfArrange.h"
#include "documents/PdfDocument.h"
#include "imagelist/DocumentVersions.h"
#include "imagelist/FileChange.h"
#include "imagelist/FileOperations.h"
#include "imagelist/ImagePane.h"
#include "imagelist/Unitpreview.h"
#include "platform/Error.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBox.h"
#include "platform/ThreadHandoff.h"
#include "platform/WorkerThread.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QUndoStack>

#include <unistd.h>

namespace {

// "Unable to undo the page arrangement of '/x/a.pdf': <reason>"; one pass,
// so that a path with a % in it stays as it is.
QString stepFailure(bool back, const char* change, const QString& path, const QString& reason) {
  // For example, undoing a split of '/x/a.pdf' gives "Unable to undo the split of '/x/a.pdf': "
  // followed by the reason; `back` chooses between undo and redo, and `change` names the change.
  return QStringLiteral("Unable to %1 the %2 of '%3': %4")
      .arg(back ? QStringLiteral("undo") : QStringLiteral("redo"), QString::fromLatin1(change), path, reason);
}

// Throws platform::Error, with the bare reason wrapped by `failed`, unless the file at `path`
// still matches the stamp the history left. The split steps call it before they touch any file, so
// a failed check changes nothing.
void requireSame(const QString& path, const FileStamp& left, const std::function<QString(const QString&)>& failed) {
  const FileStamp now = fileStamp(path);
  // Existence is checked first, so a missing file gets its own reason instead of "changed since".
  if (!now.exists) throw platform::Error(failed(QStringLiteral("the file is no longer there")));
  if (now != left) throw platform::Error(failed(QStringLiteral("the file has changed since")));
}

// Runs a step of a kept version, its bare reason put into the history's text.
void versionStep(const std::function<void()>& step, const std::function<QString(const QString&)>& failed) {
  // Only platform::Error is rewrapped into the history's wording; any other exception passes on
  // untouched.
  try {
    step();
  } catch (const platform::Error& error) {
    throw platform::Error(failed(error.text()));
  }
}

// Every page comes from the same file, taken in `order`. `turns.value(at)` gives 0 past the end of
// `turns`, so a missing turn leaves the page unturned. For example, order {2,0} with turns {90}
// gives (path,2,90), (path,0,0).
QList<documents::PageSource> sourcesOf(const QString& path, const QList<int>& order, const QList<int>& turns) {
  QList<documents::PageSource> pages;
  for (int at = 0; at < order.size(); ++at) pages.append({path, order[at], turns.value(at)});
  return pages;
}

// Half-open range, empty when `from` >= `to`; pageRange(2,5) gives 2,3,4.
QList<int> pageRange(int from, int to) {
  QList<int> pages;
  for (int page = from; page < to; ++page) pages << page;
  return pages;
}

}  // namespace

// The map's operator[] inserts an empty slot for a new path, which is then filled with a fresh
// stamp. Every change to the same path shares this one object, so each undo or redo compares the
// file with what the last step left.
std::shared_ptr<FileStamp> ImagePane::historyStamp(const QString& path) {
  std::shared_ptr<FileStamp>& stamp = historyStamps_[path];
  if (!stamp) stamp = std::make_shared<FileStamp>();
  return stamp;
}

// With no viewer set yet, nothing is connected and the strip's requests never reach the pane.
void ImagePane::connectPageStrip() {
  if (!viewer_) return;
  connect(viewer_, &Tfrm_Preview::arrangeRequested, this, &ImagePane::arrangeDocumentPages);
  connect(viewer_, &Tfrm_Preview::splitRequested, this, &ImagePane::splitDocument);
}

bool ImagePane::refuseBeingWritten(const QString& path, const QString& what) {
  // The job's writer adds its pages to the file it opened: a document put in
  // its place meanwhile would lose them.
  if (!documents::pdfDocumentBeingWritten(path)) return false;
  // Shown over the viewer when it is visible. The caller returns on true without starting any
  // work.
  platform::showMessage(messageOwner(),
                        QStringLiteral("Unable to %1 '%2': the document is still being scanned or given its text; "
                                       "try again when that has ended")
                            .arg(what, path),
                        QStringLiteral("Arrange pages"), platform::MessageIcon::Warning, platform::MessageButtons::Ok);
  return true;
}

void ImagePane::runArranging(std::function<void(const std::function<bool(int, int)>& progress)> work,
                             std::function<void(const QString& failure)> finished) {
  // The worker thread is made on first use and then reused. arranging_ is set before the post, so
  // a second arrange or split request is ignored until the finish step clears it.
  if (!arranger_) arranger_ = std::make_shared<platform::WorkerThread>();
  arranging_ = true;
  // A local copy of the viewer pointer is what the worker and the finish step use, so they never
  // read viewer_ again.
  Tfrm_Preview* viewer = viewer_;
  if (viewer) viewer->setArranging(true);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  arranger_->post([this, viewer, work, finished] {
    // Progress is posted to the viewer's thread and drawn only while the viewer still arranges, so
    // a late post can't reopen it. It always returns true, so the work is never asked to stop.
    const auto progress = [viewer](int done, int total) {
      if (viewer)
        platform::postTo(viewer, [viewer, done, total] {
          if (viewer->isArranging()) viewer->setArranging(true, done, total);
        });
      return true;
    };
    // Text from platform::Error or std::exception becomes the failure; other exception types are
    // not caught here.
    QString failure;
    try {
      work(progress);
    } catch (const platform::Error& error) {
      failure = error.text();
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    // Back on the pane's thread: the flag and the busy cursor set before posting are undone, then
    // the finish runs under the window's guard, and only then is the viewer released.
    platform::postTo(this, [this, viewer, finished, failure] {
      arranging_ = false;
      QApplication::restoreOverrideCursor();
      // Shown while the viewer still waits: a close asked for meanwhile
      // comes after.
      platform::guarded(window(), [&] { finished(failure); });
      if (viewer) viewer->setArranging(false);
    });
  });
}

void ImagePane::arrangeDocumentPages(const QList<int>& order, const QList<int>& turns, const QString& change,
                                     const QList<int>& selected) {
  platform::guarded(window(), [&] {
    QListWidgetItem* item = selectedItem();
    // `order` holds the old page numbers (from 0) in their new order; `selected` holds positions
    // in that new order. An empty order, a running arrangement or no selection does nothing.
    if (!item || arranging_ || order.isEmpty()) return;
    const QString path = entryPath(item);
    if (refuseBeingWritten(path, QStringLiteral("arrange the pages of"))) return;
    const qint64 id = item->data(EntryIdRole).toLongLong();
    const QList<documents::PageSource> sources = sourcesOf(path, order, turns);
    // The worker fills this holder with the new version, and the finish step reads it afterwards.
    auto version = std::make_shared<std::shared_ptr<DocumentVersionChange>>();
    runArranging(
        [sources, path, version](const std::function<bool(int, int)>& progress) {
          *version = std::make_shared<DocumentVersionChange>(
              path, [&](const QString& staged) { documents::writeArrangedPdf(sources, staged, progress); });
        },
        [this, id, path, order, turns, change, selected, version](const QString& failure) {
          // On failure nothing goes into the history, and the viewer is drawn again with its
          // current selection.
          if (!failure.isEmpty()) {
            platform::showMessage(
                messageOwner(), QStringLiteral("Unable to arrange the pages of '%1': %2").arg(path, failure),
                QStringLiteral("Arrange pages"), platform::MessageIcon::Warning, platform::MessageButtons::Ok);
            if (viewer_ && viewer_->isVisible()) viewer_->showArranged(viewer_->selectedPages());
            return;
          }
          // The id lets receivers of documentArranged tell this change from others on the same
          // document.
          const qint64 changeId = nextChangeId_++;
          // The pages selected before, as the document was.
          QList<int> before;
          // Maps the selected positions back to old page numbers and drops positions out of range.
          // For example, order {2,0,1} with selected {0} gives before {2}.
          for (int at : selected)
            if (at >= 0 && at < order.size()) before << order[at];
          // The entry is looked up by id each time, since it may have left the list by then. The
          // viewer follows only when it is visible and showing this entry; the signal is sent in
          // every case.
          const auto show = [this, id, path, order, turns, changeId](bool undone, const QList<int>& pages) {
            QListWidgetItem* entry = entryById(id);
            if (entry && viewer_ && viewer_->isVisible() && entry == selectedItem()) viewer_->showArranged(pages);
            emit documentArranged(path, order, turns, changeId, undone);
            // The first page may be another one now.
            if (entry) refreshThumbnail(entry, path);
          };
          const std::shared_ptr<DocumentVersionChange> kept = *version;
          // The stamp is taken once the new version is in place; each undo or redo then refreshes
          // it after writing.
          const std::shared_ptr<FileStamp> stamp = historyStamp(path);
          *stamp = fileStamp(path);
          FileChange::Steps steps;
          // The kept version is handed the file as the history last left it before the old version
          // is put back; a failed step throws with the history's wording.
          steps.undoFile = [kept, path, stamp] {
            kept->takeAsLeft(*stamp);
            versionStep([&] { kept->putBefore(); },
                        [&](const QString& reason) { return stepFailure(true, "page arrangement", path, reason); });
            *stamp = fileStamp(path);
          };
          steps.redoFile = [kept, path, stamp] {
            kept->takeAsLeft(*stamp);
            versionStep([&] { kept->putAfter(); },
                        [&](const QString& reason) { return stepFailure(false, "page arrangement", path, reason); });
            *stamp = fileStamp(path);
          };
          // Undo selects the same pages as they were numbered before; redo selects them as
          // numbered after.
          steps.showUndone = [show, before] { show(true, before); };
          steps.showRedone = [show, selected] { show(false, selected); };
          // Pushed first, then shown directly, so the list, thumbnail and viewer reflect the
          // change.
          history_->push(new FileChange(change, std::move(steps)));
          show(false, selected);
        });
  });
}

void ImagePane::splitDocument(int page) {
  platform::guarded(window(), [&] {
    QListWidgetItem* item = selectedItem();
    // `page` is the first page of the new document, from 0; 0 is refused because it would leave
    // the first document empty.
    if (!item || arranging_ || page <= 0) return;
    const QString path = entryPath(item);
    if (refuseBeingWritten(path, QStringLiteral("split"))) return;
    const qint64 id = item->data(EntryIdRole).toLongLong();
    struct Written {
      QString path;
      std::shared_ptr<DocumentVersionChange> version;
    };
    auto written = std::make_shared<Written>();
    runArranging(
        [path, page, written](const std::function<bool(int, int)>& progress) {
          const int count = documents::pdfPageCount(path);
          // The message counts from 1: splitting a 5-page document at page 5 (index) gives "no
          // page 6".
          if (page >= count) throw platform::Error(QStringLiteral("the document has no page %1").arg(page + 1));
          // One zero turn per page. The list is longer than either part needs; sourcesOf reads it
          // by position.
          const QList<int> none(count, 0);
          // The new document first: should the rest fail, the pages are
          // still all in the first one.
          written->path = writeDocumentBeside(path, [&](const QString& staged) {
            documents::writeArrangedPdf(sourcesOf(path, pageRange(page, count), none), staged, progress);
          });
          // If the shortened first version can't be made, the new document written just before is
          // unlinked, so no page is held twice, and the error goes on as the failure.
          try {
            written->version = std::make_shared<DocumentVersionChange>(path, [&](const QString& staged) {
              documents::writeArrangedPdf(sourcesOf(path, pageRange(0, page), none), staged, progress);
            });
          } catch (...) {
            ::unlink(QFile::encodeName(written->path).constData());
            throw;
          }
        },
        [this, id, path, page, written](const QString& failure) {
          if (!failure.isEmpty()) {
            platform::showMessage(messageOwner(), QStringLiteral("Unable to split '%1': %2").arg(path, failure),
                                  QStringLiteral("Split here"), platform::MessageIcon::Warning,
                                  platform::MessageButtons::Ok);
            if (viewer_ && viewer_->isVisible()) viewer_->showArranged(viewer_->selectedPages());
            return;
          }
          const QString newPath = written->path;
          const QString caption = QFileInfo(newPath).fileName();
          // A white placeholder thumbnail; refreshThumbnail replaces it once the entry is placed.
          QImage blank(100, 75, QImage::Format_RGB32);
          blank.fill(Qt::white);
          addEntry(blank, caption, QString(), newPath);
          // addEntry appends, so the entry is taken back out and inserted right after the
          // original, or at the end when the original is gone.
          QListWidgetItem* added = lv_Images->takeItem(lv_Images->count() - 1);
          QListWidgetItem* first = entryById(id);
          const int row = first ? lv_Images->row(first) + 1 : lv_Images->count();
          lv_Images->insertItem(row, added);
          lv_ImagesChange(nullptr);

          const qint64 changeId = nextChangeId_++;
          const QList<int> kept = pageRange(0, page);
          const QList<int> noTurns(page, 0);
          // The viewer shows page `page` after an undo, where the first moved page is back in the
          // document, and page `page`-1 after a redo, the last page left. For example, a split at
          // 3 gives 3 and 2.
          const auto showFirst = [this, id, path, kept, noTurns, changeId, page](bool undone) {
            QListWidgetItem* entry = entryById(id);
            if (entry && viewer_ && viewer_->isVisible() && entry == selectedItem())
              viewer_->showArranged({undone ? page : page - 1});
            emit documentArranged(path, kept, noTurns, changeId, undone);
          };
          // The new entry waits in the history while its file is in the
          // trash, as a deleted one does.
          using State = TrashedEntry;
          // State starts with no trashed path and with the new file's stamp; undo fills in the
          // trashed path.
          auto state = std::make_shared<State>(added, QString(), fileStamp(newPath));
          const std::shared_ptr<DocumentVersionChange> version = written->version;
          const std::shared_ptr<FileStamp> firstStamp = historyStamp(path);
          *firstStamp = fileStamp(path);
          FileChange::Steps steps;
          // Order: check the new document, restore the first one's old version, then trash the new
          // one. If trashing fails, the shortened version is put back so the files match the
          // redone state again.
          steps.undoFile = [state, version, path, newPath, firstStamp] {
            const auto failed = [&](const QString& reason) { return stepFailure(true, "split", path, reason); };
            requireSame(newPath, state->stamp, failed);
            version->takeAsLeft(*firstStamp);
            versionStep([&] { version->putBefore(); }, failed);
            QString trashed;
            if (!moveFileToTrash(newPath, &trashed)) {
              try {
                version->putAfter();
              } catch (const platform::Error&) {
                // Both documents hold the pages then; none is lost.
              }
              throw platform::Error(failed(QStringLiteral("'%1' can't go to the trash").arg(newPath)));
            }
            state->trashedPath = trashed;
            state->stamp = fileStamp(trashed);
            *firstStamp = fileStamp(path);
          };
          // Mirror of undo: the trashed copy must exist and be unchanged, the shortened version
          // goes in, then the copy comes out of the trash; if that fails, the old version is put
          // back.
          steps.redoFile = [state, version, path, newPath, firstStamp] {
            const auto failed = [&](const QString& reason) { return stepFailure(false, "split", path, reason); };
            if (!fileStamp(state->trashedPath).exists)
              throw platform::Error(failed(QStringLiteral("'%1' is no longer in the trash").arg(newPath)));
            requireSame(state->trashedPath, state->stamp, failed);
            version->takeAsLeft(*firstStamp);
            versionStep([&] { version->putAfter(); }, failed);
            try {
              restoreFromTrash(state->trashedPath, newPath);
            } catch (const platform::Error& error) {
              try {
                version->putBefore();
              } catch (const platform::Error&) {
                // The trash still holds the new document's pages.
              }
              throw platform::Error(failed(error.text()));
            }
            state->stamp = fileStamp(newPath);
            *firstStamp = fileStamp(path);
          };
          steps.showUndone = [this, state, showFirst, id, path, newPath] {
            // Taken out without being deleted, so redo can insert the same item, keeping its entry
            // id.
            lv_Images->takeItem(lv_Images->row(state->item));
            emit fileRemoved(newPath);
            lv_ImagesChange(nullptr);
            showFirst(true);
            if (QListWidgetItem* entry = entryById(id)) refreshThumbnail(entry, path);
          };
          steps.showRedone = [this, state, showFirst, id, path, newPath] {
            QListWidgetItem* entry = entryById(id);
            // Inserted after the original's current row, which may differ from its row at the time
            // of the split.
            const int at = entry ? lv_Images->row(entry) + 1 : lv_Images->count();
            lv_Images->insertItem(at, state->item);
            showFirst(false);
            emit fileRestored(newPath, at);
            lv_ImagesChange(nullptr);
            if (entry) refreshThumbnail(entry, path);
          };
          history_->push(new FileChange(QStringLiteral("split"), std::move(steps)));
          showFirst(false);
          // Sent after showFirst's documentArranged for the same change, as its receivers expect.
          emit documentSplit(path, page, newPath, caption, row, changeId);
          refreshThumbnail(added, newPath);
          if (first) refreshThumbnail(first, path);
        });
  });
}
