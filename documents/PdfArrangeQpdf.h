#pragma once

// The qpdf side of arranging documents (see PdfArrange.h), apart because
// qpdf's headers are compiled as C++17.

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QPDF;

namespace documents {

struct ArrangedPage {
  QString path;
  int page = 0;
  int turn = 0;
};

// As writeArrangedPdf.
void writeArrangedPages(const std::vector<ArrangedPage>& pages, const QString& target,
                        const std::function<bool(int done, int total)>& progress);

// Writes `pdf` to `target`, made anew, at least at PDF `version` (empty: the
// document's own), every stream copied byte for byte (a page's JPEG or Group
// 4 data is never decoded and coded again), and puts it on the disk. Throws
// platform::Error with the bare reason, or qpdf's exception.
void writePreservedPdf(QPDF& pdf, const QString& target, const std::string& version = {});

// As pdfPageCount.
int pdfDocumentPageCount(const QString& path);

}  // namespace documents
