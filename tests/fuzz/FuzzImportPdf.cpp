// Imported files, PDF documents: qpdf's reading and page tree, Poppler's look-up of each page.

#include "FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_input::importFile(data, size, QStringLiteral("imported.pdf"));
}
