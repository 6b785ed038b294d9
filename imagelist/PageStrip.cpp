#include "imagelist/PageStrip.h"

#include "documents/PdfPages.h"
#include "platform/ThreadHandoff.h"
#include "platform/WorkerThread.h"

#include <QDropEvent>
#include <QPainter>

#include <algorithm>

namespace {

// A blank page of the page's proportions until its thumbnail is drawn.
QPixmap placeholder(const QSizeF& points, qreal ratio) {
  const int side = qRound(PageStrip::kThumbnailSide * ratio);
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QSizeF page = points.isEmpty() ? QSizeF(210, 297) : points;
  page.scale(side - 2, side - 2, Qt::KeepAspectRatio);
  QPainter painter(&pixmap);
  const QRectF sheet((side - page.width()) / 2, (side - page.height()) / 2, page.width(), page.height());
  painter.fillRect(sheet, Qt::white);
  painter.setPen(Qt::gray);
  painter.drawRect(sheet);
  painter.end();
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

PageStrip::PageStrip(QWidget* parent) : QListWidget(parent), painter_(std::make_unique<platform::WorkerThread>()) {
  setObjectName(QStringLiteral("lv_Pages"));
  setViewMode(QListView::IconMode);
  // One column, top to bottom, whatever the width.
  setFlow(QListView::TopToBottom);
  setWrapping(false);
  setMovement(QListView::Snap);
  setResizeMode(QListView::Adjust);
  setIconSize(QSize(kThumbnailSide, kThumbnailSide));
  setGridSize(QSize(kThumbnailSide + 16, kThumbnailSide + 24));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFixedWidth(kThumbnailSide + 16 + 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
}

PageStrip::~PageStrip() {
  if (cancel_) cancel_->store(true);
  // The painter ends its page and joins before the items go.
  painter_.reset();
}

void PageStrip::setDocument(const QString& path, const QList<QSizeF>& pageSizes) {
  if (cancel_) cancel_->store(true);
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  ++generation_;
  drawn_ = 0;
  path_ = path;
  clear();
  if (!path.isEmpty()) drawFrom(0, pageSizes);
}

void PageStrip::addPages(const QList<QSizeF>& pageSizes) {
  // The pages drawn so far stay; those still being drawn go on.
  if (!path_.isEmpty() && pageSizes.size() > count()) drawFrom(count(), pageSizes);
}

void PageStrip::drawFrom(int from, const QList<QSizeF>& pageSizes) {
  const qreal ratio = devicePixelRatioF();
  for (int page = from; page < pageSizes.size(); ++page) {
    auto* item = new QListWidgetItem(QIcon(placeholder(pageSizes[page], ratio)), QString::number(page + 1));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    item->setTextAlignment(Qt::AlignHCenter);
    addItem(item);
  }
  const QSize cell(qRound(kThumbnailSide * ratio), qRound(kThumbnailSide * ratio));
  const int total = int(pageSizes.size());
  const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
  const quint64 generation = generation_;
  const QString path = path_;
  // Poppler's document is used by one thread at a time: the painter opens
  // its own.
  painter_->post([this, path, from, total, cell, ratio, cancel, generation] {
    std::unique_ptr<PdfPages> document;
    try {
      document = std::make_unique<PdfPages>(path);
    } catch (const std::exception&) {
      return;  // The placeholders stay; the viewer tells about the document.
    }
    for (int page = from; page < std::min(total, document->count()) && !cancel->load(); ++page) {
      QImage picture = document->render(page, cell);
      if (picture.isNull()) continue;
      picture = picture.scaled(cell, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      picture.setDevicePixelRatio(ratio);
      platform::postTo(this, [this, page, picture, generation] {
        if (generation != generation_ || page >= count()) return;
        item(page)->setIcon(QIcon(QPixmap::fromImage(picture)));
        ++drawn_;
      });
    }
  });
}

QList<int> PageStrip::selectedPages() const {
  QList<int> pages;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) pages << index.row();
  std::sort(pages.begin(), pages.end());
  if (pages.isEmpty() && currentRow() >= 0) pages << currentRow();
  return pages;
}

void PageStrip::selectPages(const QList<int>& pages, int current) {
  if (current >= 0 && current < count()) setCurrentRow(current, QItemSelectionModel::ClearAndSelect);
  QItemSelection selection;
  for (int page : pages)
    if (page >= 0 && page < count()) selection.select(model()->index(page, 0), model()->index(page, 0));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (current >= 0 && current < count()) scrollToItem(item(current));
}

void PageStrip::dropEvent(QDropEvent* event) {
  // Pages come from this strip only; anything else is not the strip's.
  if (event->source() != this) {
    event->ignore();
    return;
  }
  // Copy, not move: the view must not take the dragged items out itself.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  dropSelectedAt(event->position().toPoint());
}

void PageStrip::dropSelectedAt(const QPoint& position) {
  // Before the first page whose middle is below the drop, so the upper half
  // of a page or the gap above it puts the pages before it.
  int before = count();
  for (int row = 0; row < count(); ++row)
    if (position.y() < visualRect(model()->index(row, 0)).center().y()) {
      before = row;
      break;
    }
  const QList<int> pages = selectedPages();
  // After the drag has ended: what follows may ask questions.
  platform::postTo(this, [this, pages, before] { emit pagesDropped(pages, before); });
}
