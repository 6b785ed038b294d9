#pragma once

#include "imagelist/PageRotation.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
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
  // Turning the selected page upright by its text (Ctrl+E): after the turns
  // in the list's context menu, and as a key while the list has the focus.
  QAction* Action_TurnUpright = nullptr;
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
  void turnUpright(qint64 id, const QString& path, const FileStamp& stamp, const UprightTurns& found);
  void pushUprightTurns(QListWidgetItem* item, const QString& path, const QList<UprightTurn>& turns);

  std::function<QString()> destination_;
  Tfrm_Preview* viewer_ = nullptr;
  std::function<void(Tfrm_Preview&)> showViewer_;
  QUndoStack* history_ = nullptr;
  qint64 nextEntryId_ = 1;
  // Where "Turn upright" looks at the pages; it keeps the detection's data
  // loaded for the next time.
  std::unique_ptr<platform::WorkerThread> uprightWorker_;
  bool uprightBusy_ = false;
};
