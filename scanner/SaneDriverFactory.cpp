#include "scanner/SaneDriverFactory.h"

#include "scanner/SaneDriver.h"
#include "scanner/ScannerProcessDriver.h"

#include <cstdio>

std::unique_ptr<ScanDriver> makeSaneDriver() {
  const QString program = ScannerProcessDriver::programPath();
  if (!program.isEmpty()) return std::make_unique<ScannerProcessDriver>(program);
  // A program without its scanner process still scans, only without the
  // protection from a backend that hangs.
  std::fprintf(stderr, "brevalto-pro: the scanner process was not found; SANE runs inside the program\n");
  return std::make_unique<SaneDriver>();
}
