#pragma once

// Pages for the benchmark of turning pages upright by their text: 300 dpi A4
// letters, forms, two-column articles and pages of a photo with its caption,
// in black and white, grey and colour, and pages without text (blank sheets,
// a full-page photo, a sketch), each as it came off an upright sheet.

#include <QImage>
#include <QString>

#include <vector>

namespace bench {

struct UprightPage {
  QString name;
  QImage picture;       // upright, 300 dpi
  bool hasText = true;  // false: the page must be left alone in any turn
};

// `textPages` pages with text (at least 60 for the benchmark), then the
// pages without text.
std::vector<UprightPage> uprightCorpus(int textPages = 60, unsigned seed = 20261213);

}  // namespace bench
