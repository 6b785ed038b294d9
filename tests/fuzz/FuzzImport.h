#pragma once

// Shared by the import fuzz targets: an outside file goes through the import
// check as the list's Import does, and a file it takes is then arranged into
// a new document as Join does (a PDF's pages in another order, one twice and
// turned; a picture as a page), so that both read outside data.

#include "FuzzInput.h"
#include "documents/ImportedFile.h"
#include "documents/PdfArrange.h"
#include "platform/Error.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace fuzz_input {

inline int importFile(const std::uint8_t* data, std::size_t size, const QString& name) {
  // Limits that keep an input within the fuzzer's memory: a picture of 4
  // million pixels, a document of 50 pages.
  static const bool limited = [] {
    documents::ImportLimits limits;
    limits.fileBytes = 1 << 20;
    limits.pixels = 1 << 22;
    limits.pages = 50;
    documents::setImportLimits(limits);
    return true;
  }();
  (void)limited;
  const QString path = writeScratch(name, data, size);
  try {
    const documents::ImportedFile file = documents::checkImportedFile(path);
    QList<documents::PageSource> pages;
    for (int i = std::min(file.pages, 8) - 1; i >= 0; --i) pages.append({path, i, 90 * i});
    pages.append({path, 0, -90});
    documents::writeArrangedPdf(pages, scratchDir() + QStringLiteral("/arranged.pdf"));
  } catch (const platform::Error&) {
  }
  return 0;
}

}  // namespace fuzz_input
