// Imported files, JPEG pictures: libjpeg's header and decoder, and the page that takes the file's bytes as they are.

#include "FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_input::importFile(data, size, QStringLiteral("imported.jpg"));
}
