#pragma once

// A small page of printed text for the tests of turning pages upright by
// their text: eight lines of 12 pt serif on half an A4 page at 150 dpi
// (landscape, so that a quarter turn shows in its size), upright.

#include <QImage>

namespace testing_support {

constexpr int kPrintedPageDotsPerInch = 150;

QImage printedPage(QImage::Format format = QImage::Format_RGB888);

}  // namespace testing_support
