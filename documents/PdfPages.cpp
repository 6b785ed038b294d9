/*
 * Opens a PDF with Poppler and draws its pages for the viewer at a resolution picked from the size
 * asked for, converting between points (1/72 inch) and pixels.
 */
#include "documents/PdfPages.h"

#include "platform/Error.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <mutex>

// Rounds up so the pixels cover the whole page: 612 x 792 points at 300 dpi give 2550 x 3300.
QSize pagePixels(const QSizeF& points, double dotsPerInch) {
  return QSize(std::max(1, static_cast<int>(std::ceil(points.width() * dotsPerInch / 72.0))),
               std::max(1, static_cast<int>(std::ceil(points.height() * dotsPerInch / 72.0))));
}

double resolutionToCover(const QSizeF& points, const QSize& atLeast) {
  if (points.width() <= 0 || points.height() <= 0) return 72.0;
  // Takes the larger ratio so both sides are covered: 612 x 792 points to cover 1275 x 1000 give
  // max(2.08, 1.26) x 72 = 150 dpi.
  return 72.0 * std::max(atLeast.width() / points.width(), atLeast.height() / points.height());
}

void withPopplerReady(const std::function<void()>& use) {
  static std::once_flag first;
  bool ran = false;
  // A first use that fails leaves the flag as it was: the next one runs
  // alone again.
  std::call_once(first, [&] {
    ran = true;
    use();
  });
  // Callers that waited in call_once while the first use ran arrive here with ran still false and
  // run their own use.
  if (!ran) use();
}

PdfPages::PdfPages(const QString& path) : path_(path), document_(Poppler::Document::load(path)) {
  if (!document_ || document_->isLocked() || document_->numPages() < 1)
    throw platform::Error(QStringLiteral("Unable to open file '%1'").arg(path));
  document_->setRenderHint(Poppler::Document::Antialiasing);
  document_->setRenderHint(Poppler::Document::TextAntialiasing);
}

PdfPages::~PdfPages() = default;

int PdfPages::count() const { return document_->numPages(); }

QSizeF PdfPages::pageSize(int index) const {
  const std::unique_ptr<Poppler::Page> page = document_->page(index);
  return page ? page->pageSizeF() : QSizeF();
}

QImage PdfPages::render(int index, const QSize& atLeast) const {
  const std::unique_ptr<Poppler::Page> page = document_->page(index);
  if (!page) throw platform::Error(QStringLiteral("Unable to open file '%1'").arg(path_));
  // The cap at 600 dpi means a very large atLeast can yield an image smaller than asked.
  const double dotsPerInch = atLeast.isEmpty() ? 300.0 : std::min(resolutionToCover(page->pageSizeF(), atLeast), 600.0);
  QImage image;
  withPopplerReady([&] { image = page->renderToImage(dotsPerInch, dotsPerInch); });
  if (image.isNull()) throw platform::Error(QStringLiteral("Unable to open file '%1'").arg(path_));
  return image;
}
