#pragma once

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

class QAction;
class QListWidget;
class QListWidgetItem;
class QToolBar;
class QUndoStack;
class Tfrm_Preview;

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

  QListWidgetItem* selectedItem() const;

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
  // Taking back the deletes, renames and turns of this run, one at a time,
  // and doing them again: Ctrl+Z and Ctrl+Shift+Z while the list or the
  // viewer has the focus, and the last items of both context menus. Their
  // text names the change ("Undo delete"); disabled when there is none.
  QAction* Action_Undo = nullptr;
  QAction* Action_Redo = nullptr;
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
  // A change is taken back or done again only when its file is as the change
  // left it; otherwise a message box tells why and nothing is touched. A
  // delete goes to the desktop's trash, so that it can be taken back; where
  // the file has no trash it is deleted for good and can't be.
  void Action_UndoExecute();
  void Action_RedoExecute();
  QUndoStack* history() const { return history_; }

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
  void pushDelete(QListWidgetItem* item, int row, const QString& path, const QString& trashedPath);
  void pushRename(QListWidgetItem* item, const QString& from, const QString& to, const QString& oldCaption,
                  const QString& newCaption);
  void pushTurn(QListWidgetItem* item, const QString& path, PageTurn turn, int page);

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
};
