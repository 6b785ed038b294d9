// Imported files, TIFF pictures: libtiff's header and this program's page reader, and the page made of them.

#include "FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_input::importFile(data, size, QStringLiteral("imported.tif"));
}
