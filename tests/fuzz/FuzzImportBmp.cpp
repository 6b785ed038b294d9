// Imported files, BMP pictures: Qt's BMP reader through the viewer's loader, and the lossless page made of them.

#include "FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_input::importFile(data, size, QStringLiteral("imported.bmp"));
}
