#pragma once

#include "imagelist/PageRotation.h"

#include <QDialog>

#include <memory>

class PdfPages;
class PreviewImage;
class QAction;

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

  void FormShow();
  void FormClose();

  // Sets the window's size including its frame, as the preferences hold it.
  void setOuterSize(int width, int height);

  // A document's pages instead of one picture: the first page is shown, Page
  // Up and Page Down move between them, and the title names the page shown.
  // A null document goes back to single pictures.
  void setDocument(std::shared_ptr<PdfPages> document);
  // The page shown, from 0.
  int pageIndex() const { return page_; }
  void showPage(int index);

 signals:
  void turnRequested(PageTurn turn);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  QString title() const;

  std::shared_ptr<PdfPages> document_;
  int page_ = 0;
};
