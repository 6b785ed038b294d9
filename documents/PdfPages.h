#pragma once

// The pages of a PDF document for the viewer, drawn by Poppler.

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

namespace Poppler {
class Document;
}

// Runs `use`, a drawing or reading of a page by Poppler. Poppler sets up its
// colour state, a colour profile all its documents share, the first time
// any page is drawn or read, without a lock: two threads doing that at once
// both set it, and one frees the profile the other draws with. The
// program's first such use runs alone; all later ones run side by side.
void withPopplerReady(const std::function<void()>& use);

// Whether a listed file is a PDF document (by its name), shown page by page.
inline bool isPdfDocument(const QString& name) { return name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

class PdfPages {
 public:
  // Opens the document; throws platform::Error "Unable to open file '<path>'"
  // when it cannot be read as a PDF.
  explicit PdfPages(const QString& path);
  ~PdfPages();

  int count() const;
  // Page `index` (from 0) in points.
  QSizeF pageSize(int index) const;
  // Page `index` drawn at least `atLeast` large (proportions kept), or at
  // 300 dots per inch when `atLeast` is empty.
  QImage render(int index, const QSize& atLeast) const;

 private:
  QString path_;
  std::unique_ptr<Poppler::Document> document_;
};

// The pixels a page of `points` takes at `dotsPerInch`, at least 1 x 1.
QSize pagePixels(const QSizeF& points, double dotsPerInch);

// The resolution at which a page of `points` covers `atLeast` in both
// directions.
double resolutionToCover(const QSizeF& points, const QSize& atLeast);
