#pragma once

#include "imagelist/FileOperations.h"
#include "imagelist/PageRotation.h"

#include <QDialog>

#include <memory>

class PdfPages;
class PreviewImage;
class QAction;
class QFileSystemWatcher;
class QTimer;

// The viewer window: one scanned image at the largest size that fits, its
// file name in the title. Created once and reused; it remembers its size in
// the preferences ("PWidth", "PHeight").
class Tfrm_Preview : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_Preview(QWidget* parent = nullptr);

  QString ImageName;
  PreviewImage* Image = nullptr;

  // Turning the shown page: keys, and the window's context menu (also the
  // Menu key and Shift+F10). Whoever showed the page turns its file and puts
  // the turned picture in Image.
  QAction* Action_RotateLeft = nullptr;
  QAction* Action_RotateRight = nullptr;
  QAction* Action_Rotate180 = nullptr;
  // "Turn upright" (Ctrl+E): after the turns; whoever showed the page turns it.
  QAction* Action_TurnUpright = nullptr;
  // Ctrl+Z and Ctrl+Shift+Z, after those in the context menu: the list's
  // undo and redo, which keeps them enabled and named as its own.
  QAction* Action_Undo = nullptr;
  QAction* Action_Redo = nullptr;

  void FormShow();
  void FormClose();

  // Sets the window's size including its frame, as the preferences hold it.
  void setOuterSize(int width, int height);

  // The name in the title, which follows at once.
  void setImageName(const QString& name);

  // A document's pages instead of one picture: the first page is shown, Page
  // Up and Page Down move between them, Home and End go to the first and the
  // last, and the title names the page shown. A null document goes back to
  // single pictures.
  // `path` is the document's file. While the window is shown it follows the
  // file as a running batch adds pages to it, in place or by putting a new
  // version in its place: the page count grows, the page shown stays.
  void setDocument(std::shared_ptr<PdfPages> document, const QString& path = QString());
  // The file at `path` has changed: when it is the document shown, it is
  // read again now, as when the window notices the change itself.
  void documentChanged(const QString& path);
  // The page shown, from 0, and the document's pages as last read (0 for a
  // single picture).
  int pageIndex() const { return page_; }
  int pageCount() const;
  void showPage(int index);

 signals:
  void turnRequested(PageTurn turn);
  void uprightRequested();
  void undoRequested();
  void redoRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void done(int result) override;

 private:
  QString title() const;
  // Watches the document's file and its folder (a new version comes by a
  // rename into it) while the window shows; nothing otherwise.
  void watchDocument();
  void readDocumentAgain();

  std::shared_ptr<PdfPages> document_;
  int page_ = 0;
  QString documentPath_;
  // The version of the file that document_ was read from.
  FileStamp documentStamp_;
  QFileSystemWatcher* watcher_ = nullptr;
  // The file the watcher's watch on documentPath_ is set on.
  FileStamp watchedFile_;
  // A file being written changes many times in a row: read once it rests.
  QTimer* settle_ = nullptr;
};
