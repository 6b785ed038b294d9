#include "imagelist/Unitpreview.h"

#include "documents/PdfPages.h"
#include "imagelist/PreviewImage.h"
#include "imagelist/TurnCommands.h"
#include "platform/ContextMenuKeys.h"
#include "platform/ErrorGuard.h"
#include "platform/RegistryKey.h"
#include "platform/WindowSize.h"

#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>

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
  setContextMenuPolicy(Qt::ActionsContextMenu);
  platform::openContextMenuByKeys(this);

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

void Tfrm_Preview::setDocument(std::shared_ptr<PdfPages> document) {
  document_ = std::move(document);
  page_ = 0;
  if (document_) showPage(0);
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
  if (document_ && (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)) {
    const int next = page_ + (event->key() == Qt::Key_PageDown ? 1 : -1);
    platform::guarded(this, [&] { showPage(next); });
    return;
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
}

// Every way of closing (title bar, Escape, accept/reject) passes here.
void Tfrm_Preview::done(int result) {
  if (isVisible()) FormClose();
  QDialog::done(result);
}
