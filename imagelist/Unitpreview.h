#pragma once

#include "imagelist/FileOperations.h"
#include "imagelist/PageRotation.h"

#include <QDialog>

#include <memory>

class PageStrip;
class PdfPages;
class PreviewImage;
class QAction;
class QFileSystemWatcher;
class QProgressBar;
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

  // A document's pages in a strip of thumbnails beside the page shown,
  // hidden for single pictures. Clicking one, or moving in the strip, shows
  // it; the turn keys turn the selected pages. The commands that arrange the
  // pages come last in the context menu: "Move pages up" (Ctrl+Up), "Move
  // pages down" (Ctrl+Down), "Delete pages" (Del, after a question), "Split
  // here" (Ctrl+B: the pages from the one shown on become a new document);
  // dragging pages in the strip puts them where they are dropped. Whoever
  // showed the document arranges it and shows it again (showArranged).
  PageStrip* lv_Pages = nullptr;
  QAction* Action_MovePagesUp = nullptr;
  QAction* Action_MovePagesDown = nullptr;
  QAction* Action_DeletePages = nullptr;
  QAction* Action_SplitHere = nullptr;
  // Shown while a document is written anew; the window takes no command
  // then, and a close waits for the end.
  QProgressBar* pb_Arrange = nullptr;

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

  // The pages selected in the strip (from 0, rising): the page shown when
  // none is.
  QList<int> selectedPages() const;
  // While the document is written anew: `stepsDone` of `total` steps (0 of 0: not
  // known yet).
  void setArranging(bool arranging, int stepsDone = 0, int total = 0);
  bool isArranging() const { return arranging_; }
  // The document was written anew: it is read again, with `selected` (pages
  // of the new version) selected in the strip and the first of them shown.
  void showArranged(const QList<int>& selected);

 signals:
  void turnRequested(PageTurn turn);
  void uprightRequested();
  void undoRequested();
  void redoRequested();
  // The document shown, made of its pages in `order` (each the page it was,
  // from 0), page i turned `turns[i]` degrees clockwise; `change` names it
  // for the history ("move pages"), `selected` are the pages to show
  // selected afterwards (of the new version).
  void arrangeRequested(const QList<int>& order, const QList<int>& turns, const QString& change,
                        const QList<int>& selected);
  // The pages from `page` on go to a new document.
  void splitRequested(int page);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The strip shows document_, its page page_ selected.
  void fillStrip();
  void movePages(int step);
  void deletePages();
  void splitHere();
  void turnPages(PageTurn turn);
  void dropPages(const QList<int>& pages, int before);
  void requestOrder(const QList<int>& order, const QList<int>& turns, const QString& change,
                    const QList<int>& selected);
  bool pageKey(int key);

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
  QAction* pageSeparator_ = nullptr;
  bool arranging_ = false;
  bool stripHadFocus_ = false;
  // Closed while the document was written anew: closes at its end.
  bool closeWhenArranged_ = false;
  int closeResult_ = 0;
};
