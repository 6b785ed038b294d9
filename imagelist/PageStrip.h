#pragma once

#include <QList>
#include <QListWidget>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>

namespace platform {
class WorkerThread;
}

// The viewer's strip of a document's pages: a thumbnail of each, numbered,
// one under the other. The thumbnails are drawn on a thread of their own and
// fill in after the strip shows, so a long document opens at once.
//
// Several pages can be selected (Ctrl and Shift with a click or the arrow
// keys); dragging them elsewhere in the strip asks for them to be put there.
// The strip itself never changes the order it shows: whoever arranges the
// document shows it again.
class PageStrip : public QListWidget {
  Q_OBJECT

 public:
  // The side of a thumbnail's square, in pixels.
  static constexpr int kThumbnailSide = 96;

  explicit PageStrip(QWidget* parent = nullptr);
  ~PageStrip() override;

  // The pages of the document at `path`, in these sizes (points); an empty
  // path empties the strip.
  void setDocument(const QString& path, const QList<QSizeF>& pageSizes);
  // The same document grown by the pages after those shown (a batch adds
  // them): only those are added and drawn.
  void addPages(const QList<QSizeF>& pageSizes);
  // The selected pages, rising; the current page alone when none is selected.
  QList<int> selectedPages() const;
  // Selects `pages` and makes `current` the current page.
  void selectPages(const QList<int>& pages, int current);
  // How many thumbnails have been drawn so far (for tests).
  int thumbnailsDrawn() const { return drawn_; }
  // A drop of the selected pages at `position` (in the viewport), as a drag
  // within the strip ends.
  void dropSelectedAt(const QPoint& position);

 signals:
  // The selected `pages` were dropped just before page `before` (the page
  // count: at the end). Sent after the drag has ended.
  void pagesDropped(const QList<int>& pages, int before);

 protected:
  void dropEvent(QDropEvent* event) override;

 private:
  // Draws the thumbnails of pages `from` to `pageSizes.size()`.
  void drawFrom(int from, const QList<QSizeF>& pageSizes);

  QString path_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  quint64 generation_ = 0;
  int drawn_ = 0;
  // Last, so that it ends before what its tasks post to.
  std::unique_ptr<platform::WorkerThread> painter_;
};
