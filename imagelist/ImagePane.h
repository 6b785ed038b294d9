#pragma once

#include "imagelist/FileChange.h"
#include "imagelist/FileOperations.h"
#include "imagelist/PageRotation.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {
class WorkerThread;
}

class DocumentVersionChange;
class QAction;
class QMimeData;
class QListWidget;
class QListWidgetItem;
class QToolBar;
class QUndoStack;
class Tfrm_Preview;
struct FileStamp;
struct UprightTurn;
struct UprightTurns;

namespace platform {
class WorkerThread;
}

// The main window's right panel: the files scanned in this run, each with its
// thumbnail, and the actions on the selected one (preview, rename, delete).
//
// Each entry knows the file it stands for, as it was written: its actions go
// to that file whatever the destination field says by then. (An entry added
// without one stands for the caption in the destination field's folder.)
class ImagePane : public QWidget {
  Q_OBJECT

 public:
  // Where an entry keeps the temporary bitmap copy its thumbnail was made from,
  // and its thumbnail's index in il_Files.
  static constexpr int TempCopyRole = Qt::UserRole;
  static constexpr int ImageIndexRole = Qt::UserRole + 1;
  // The file the entry stands for; follows a rename.
  static constexpr int FilePathRole = Qt::UserRole + 2;
  // What the list's history knows the entry by, whatever its row and caption.
  static constexpr int EntryIdRole = Qt::UserRole + 3;

  explicit ImagePane(QWidget* parent = nullptr);
  ~ImagePane() override;

  // The current text of the destination field.
  void setDestination(std::function<QString()> destination);
  void setViewer(Tfrm_Preview* viewer);
  // How the viewer is opened; modally (exec) unless replaced.
  void setViewerShow(std::function<void(Tfrm_Preview&)> show);

  // Appends a thumbnail to il_Files and an entry that shows it with the caption.
  void addEntry(const QImage& thumbnail100x75, const QString& caption, const QString& tempCopyPath,
                const QString& filePath = QString());
  // The file an entry stands for.
  QString entryPath(const QListWidgetItem* item) const;

  // The entry the single-entry commands act on: the current one when it is
  // selected, else the first selected; null when none is.
  QListWidgetItem* selectedItem() const;
  // Every selected entry, in list order.
  QList<QListWidgetItem*> selectedEntries() const;

  QToolBar* ToolBar_ImagePane = nullptr;
  // Each command has its key, shown in the list's context menu (which the
  // Menu key and Shift+F10 open too): Enter previews and F2 renames while
  // the list itself has the focus, Del deletes anywhere in the window but in
  // a text field. Tabbing into the list selects the page under its focus.
  QAction* Action_Preview = nullptr;
  QAction* Action_Rename = nullptr;
  QAction* Action_Delete = nullptr;
  // Turning the selected page: after the three above on the tool bar, in the
  // list's context menu, and as keys while the list has the focus.
  QAction* Action_RotateLeft = nullptr;
  QAction* Action_RotateRight = nullptr;
  QAction* Action_Rotate180 = nullptr;
  // Turning the selected page upright by its text (Ctrl+E): after the turns
  // in the list's context menu, and as a key while the list has the focus.
  QAction* Action_TurnUpright = nullptr;
  // Taking back the deletes, renames and turns of this run, one at a time,
  // and doing them again: Ctrl+Z and Ctrl+Shift+Z while the list or the
  // viewer has the focus, and the last items of both context menus. Their
  // text names the change ("Undo delete"); disabled when there is none.
  QAction* Action_Undo = nullptr;
  QAction* Action_Redo = nullptr;
  // Joining the selected entries, in list order, into one PDF document named
  // after the first: Ctrl+J while the list has the focus, and the context
  // menu. Enabled while two or more are selected.
  QAction* Action_Join = nullptr;
  // Laying recognised text over the pages of the selected PDF document that
  // have none (context menu); disabled for any other entry.
  QAction* Action_RecogniseText = nullptr;
  QListWidget* lv_Images = nullptr;
  QList<QPixmap> il_Files;

  void lv_ImagesSelectItem(QListWidgetItem* item, bool selected);
  void lv_ImagesChange(QListWidgetItem* item);
  void Action_PreviewExecute();
  void Action_RenameExecute();
  // End of an in-place edit: S is the typed text and leaves as the caption the
  // item keeps.
  void lv_ImagesEdited(QListWidgetItem* item, QString& S);
  void Action_DeleteExecute();
  // Turns the selected page's file; its thumbnail follows, and so does the
  // viewer when it shows the page. A failure is told in a message box and
  // leaves file and entry as they were.
  // `page`: the page of a document the viewer shows, or every page (-1).
  void Action_RotateExecute(PageTurn turn, int page = -1);
  // Looks at the selected page's text on a worker thread, then turns the
  // page as Action_RotateExecute does, as one change to take back; every
  // page of a document from the list, the page shown from the viewer
  // (`page`). A page whose text doesn't tell which way up it is stays as
  // it is, and a message says so. A second request while one is looked at
  // is ignored.
  void Action_TurnUprightExecute(int page = -1);
  // Whether a page is being looked at for its turn.
  bool lookingForUpright() const { return uprightBusy_; }
  // A change is taken back or done again only when its file is as the change
  // left it; otherwise a message box tells why and nothing is touched. A
  // delete goes to the desktop's trash, so that it can be taken back; where
  // the file has no trash it is deleted for good and can't be.
  void Action_UndoExecute();
  void Action_RedoExecute();
  QUndoStack* history() const { return history_; }
  // The parts of one change the history holds: its file's part, which may
  // fail (platform::Error, nothing changed), then the list's.
  using FileSteps = FileChange::Steps;

  // ---- joining, importing, recognising text -------------------------------

  // The selected entries' files become one PDF document, in list order: the
  // images as pages, the documents' pages as they are. The first entry's
  // document takes the joined pages as its new version; a first image gives
  // a new document of its base name (made unique) in its folder. The other
  // entries' files go to the trash. One undo step takes it all back.
  void Action_JoinExecute();

  // The base name the destination's new files start with (the file name
  // field); "Image" when not set.
  void setBaseName(std::function<QString()> baseName);
  // Copies each file, as it is, into the destination folder under a new
  // time-stamped name and lists it at the end; a file that can't be taken is
  // told by name with the reason, and the others go on. Each copy is an undo
  // step of its own. The files are checked and copied in the background, in
  // turn, after those of an import still running; importsFinished() tells
  // when the last is through.
  void importFiles(const QStringList& paths);
  bool importing() const;
  // Asks for the files to import (File > Import...); the chooser answers
  // instead of the dialog while one is set (tests).
  void Action_ImportExecute();
  void setImportChooser(std::function<QStringList()> chooser);
  // Waits for the running import, stopping it first (and dropping those
  // waiting) when `stop`.
  void waitForImports(bool stop);
  // The files a drop on the list brings: the local files of its URL list.
  static QStringList droppedFiles(const QMimeData* data);

  // The recognition of a document's text, called off the window's thread:
  // for each page of the PDF document at `path`, the text layer to lay over
  // it (a one-page PDF), or empty for a page left as it is. `progress` tells
  // pages done of all; false stops the work. Throws platform::Error with the
  // reason.
  using DocumentText = std::function<QList<QByteArray>(const QString& path, const QString& language,
                                                       const std::function<bool(int done, int total)>& progress)>;
  // `language`: the recognition's language, read when a recognition starts.
  void setTextRecognition(DocumentText recognise, std::function<QString()> language);
  // Recognises the selected document's text in the background; when it is
  // in, the document is replaced by its new version with the text (an undo
  // step). The document as it was stays while the work runs.
  void Action_RecogniseTextExecute();
  // Whether a recognition started from the list still runs.
  bool recognisingText() const;
  // Waits for the recognition from the list, stopping it first when `stop`.
  void waitForTextRecognition(bool stop);

  // ---- Arranging a document's pages from the viewer's strip --------------
  // (ImagePaneArrange.cpp.) Each is one step of the history; its undo puts
  // the document's version before back, byte for byte. The document is
  // written anew off the window's thread while the viewer shows how far it
  // is. Refused with a message while a running job or the text recognition
  // still writes the document; a failure is told and leaves every file as
  // it was.

  // The selected entry's document made of its pages in `order`, turned by
  // `turns`, as Tfrm_Preview::arrangeRequested asks.
  void arrangeDocumentPages(const QList<int>& order, const QList<int>& turns, const QString& change,
                            const QList<int>& selected);
  // The pages from `page` on of the selected entry's document become a new
  // document beside it ("<name> (2).pdf"), listed right after it.
  void splitDocument(int page);
  // While a document is written anew.
  bool isArranging() const { return arranging_; }

 signals:
  // The status bar's file count ("0 files", "1 file", ...).
  void fileCountChanged(const QString& text);
  // An entry's file changed under one of the list's actions, or under
  // their undo or redo: renamed (with its new caption), taken out (deleted
  // or in the trash), put back at `row`, or its pages (`page` < 0: all)
  // turned by `degrees` clockwise.
  void fileRenamed(const QString& from, const QString& to, const QString& caption);
  void fileRemoved(const QString& path);
  void fileRestored(const QString& path, int row);
  void fileTurned(const QString& path, int page, int degrees);
  // A new entry at `row` for the file at `path`: an import or a join.
  void fileAdded(const QString& path, int row);
  // The document at `path` was replaced by a new version (or back by an undo).
  void fileReplaced(const QString& path);
  // The text recognition started from the list: `done` of `total` pages,
  // then its end, with the failure's text (empty when the text is in).
  void textProgress(int done, int total);
  void textFinished(const QString& failure);
  void importsFinished();
  // The document at `path` was arranged: it is made of its pages before in
  // `order` (from 0), page i turned `turns[i]` degrees clockwise. Sent for
  // the change and its redo; for its undo `undone` is true and the document
  // is as before the change `change` (an id the change keeps).
  void documentArranged(const QString& path, const QList<int>& order, const QList<int>& turns, qint64 change,
                        bool undone);
  // The pages from `firstPage` on of the document at `from` went to a new
  // document at `path`, listed at `row` with `caption`; sent after
  // documentArranged of the same change. Its undo and redo send fileRemoved
  // and fileRestored for `path`.
  void documentSplit(const QString& from, int firstPage, const QString& path, const QString& caption, int row,
                     qint64 change);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString folder() const;
  // Where a message about the selected page opens: over the viewer while it
  // shows, else over the main window.
  QWidget* messageOwner() const;
  // Puts the file's picture into the viewer, decoded by the caption's rule.
  void showInViewer(const QString& path, const QString& caption);
  // The entry's thumbnail made again from its file.
  void refreshThumbnail(QListWidgetItem* item, const QString& path);
  // The entry's file turned: its thumbnail and the viewer follow.
  void showTurned(QListWidgetItem* item, const QString& path, int page);
  QListWidgetItem* entryById(qint64 id) const;
  void stepHistory(bool back);
  // Puts an entry taken out of the list (its file in the trash at
  // `trashedPath`) back at `row`, and takes it out again. With no
  // `trashedPath` the entry is listed and its file in place: the inverse
  // steps then take back its coming.
  FileSteps removalSteps(QListWidgetItem* item, int row, const QString& path, const QString& trashedPath);
  // A document replaced by its new version, and back.
  FileSteps versionSteps(QListWidgetItem* item, const QString& path, std::shared_ptr<DocumentVersionChange> kept,
                         const char* change);
  void pushRename(QListWidgetItem* item, const QString& from, const QString& to, const QString& oldCaption,
                  const QString& newCaption);
  void pushTurn(QListWidgetItem* item, const QString& path, PageTurn turn, int page);
  // True, after telling why, while a running job, the text recognition or
  // the viewer's strip still writes the entry's file: it is not to be
  // written anew then.
  bool refuseWhileWritten(const QString& path, const QString& caption);
  // A new entry at `row` for the file at `path`, captioned with its name.
  QListWidgetItem* makeEntry(const QString& path, int row);
  // The recognition's end, on the window's thread: its new version put in
  // place (an undo step) unless it failed or the document changed meanwhile.
  void finishText(const QString& workFailure, const QList<QByteArray>& layers);
  void showNewVersion(qint64 id, const QString& path);

  void startImport();
  void showImported(const QString& source, const QString& copy, const QString& failure);
  struct ImportWork;
  std::unique_ptr<ImportWork> importWork_;
  QStringList importQueue_;
  struct TextWork;
  std::unique_ptr<TextWork> textWork_;
  DocumentText recogniseText_;
  std::function<QString()> textLanguage_;
  std::function<QString()> baseName_;
  std::function<QStringList()> importChooser_;
  void turnUpright(qint64 id, const QString& path, const FileStamp& stamp, const UprightTurns& found);
  void pushUprightTurns(QListWidgetItem* item, const QString& path, const QList<UprightTurn>& turns);

  std::function<QString()> destination_;
  Tfrm_Preview* viewer_ = nullptr;
  std::function<void(Tfrm_Preview&)> showViewer_;
  QUndoStack* history_ = nullptr;
  qint64 nextEntryId_ = 1;

  // The file as the history last left it, one for all the changes to a
  // file that are taken back by writing it anew (turns, page arrangements).
  std::shared_ptr<FileStamp> historyStamp(const QString& path);
  QHash<QString, std::shared_ptr<FileStamp>> historyStamps_;

  // Arranging (ImagePaneArrange.cpp).
  void connectPageStrip();
  // Runs `work` on the arranging thread, with the viewer showing its
  // progress, then `finished` here with the failure's text (empty: none).
  void runArranging(std::function<void(const std::function<bool(int, int)>& progress)> work,
                    std::function<void(const QString& failure)> finished);
  bool refuseBeingWritten(const QString& path, const QString& what);
  std::shared_ptr<platform::WorkerThread> arranger_;
  bool arranging_ = false;
  qint64 nextChangeId_ = 1;
  // Where "Turn upright" looks at the pages; it keeps the detection's data
  // loaded for the next time.
  std::unique_ptr<platform::WorkerThread> uprightWorker_;
  bool uprightBusy_ = false;
};
