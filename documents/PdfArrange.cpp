/*
 * Converts page sources for the qpdf writer, forwards page counts, and merges a one-sided scan's
 * fronts with its reversed backs.
 */
#include "documents/PdfArrange.h"

#include "documents/PdfArrangeQpdf.h"

#include <vector>

namespace documents {

void writeArrangedPdf(const QList<PageSource>& pages, const QString& target, const ArrangeProgress& progress) {
  std::vector<ArrangedPage> arranged;
  arranged.reserve(static_cast<size_t>(pages.size()));
  for (const PageSource& page : pages) arranged.push_back(ArrangedPage{page.path, page.page, page.turn});
  writeArrangedPages(arranged, target, progress);
}

int pdfPageCount(const QString& path) { return pdfDocumentPageCount(path); }

QList<SidePage> interleaveBackSides(int fronts, const QList<int>& backSheets) {
  if (fronts < 0 || backSheets.size() > fronts) return {};
  // The back of sheet s was scanned at place fronts - 1 - s of the turned
  // stack.
  std::vector<int> backOfSheet(static_cast<size_t>(fronts), -1);
  for (int i = 0; i < backSheets.size(); ++i) {
    const int place = backSheets[i];
    if (place < 0 || place >= fronts || (i > 0 && place <= backSheets[i - 1])) return {};
    // Example: fronts 3 and backSheets {0, 2}. Back page 0 belongs to sheet 2 and back page 1 to
    // sheet 0, giving front 0, back 1, front 1, front 2, back 0.
    backOfSheet[static_cast<size_t>(fronts - 1 - place)] = i;
  }
  QList<SidePage> sides;
  for (int sheet = 0; sheet < fronts; ++sheet) {
    sides.append(SidePage{false, sheet});
    const int back = backOfSheet[static_cast<size_t>(sheet)];
    if (back >= 0) sides.append(SidePage{true, back});
  }
  return sides;
}

}  // namespace documents
