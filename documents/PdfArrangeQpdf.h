#pragma once

// The qpdf side of arranging documents (see PdfArrange.h), apart because
// qpdf's headers are compiled as C++17.

#include <QString>

#include <functional>
#include <vector>

namespace documents {

struct ArrangedPage {
  QString path;
  int page = 0;
  int turn = 0;
};

// As writeArrangedPdf.
void writeArrangedPages(const std::vector<ArrangedPage>& pages, const QString& target,
                        const std::function<bool(int done, int total)>& progress);

// As pdfPageCount.
int pdfDocumentPageCount(const QString& path);

}  // namespace documents
