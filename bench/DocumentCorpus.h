#pragma once

// Previews of a scanner bed with one document on it, for the document
// finder's benchmark: sheets with print, receipts, cards and photos of known
// sizes, turned by up to 3 degrees, on a white or a grey lid, with sensor
// noise, the lid's uneven light, the sheet's shadow at its edges, dust and
// now and then the shadow of the lid's hinge along the bed's top edge.

#include <QImage>
#include <QRectF>
#include <QString>

#include <vector>

namespace bench {

constexpr double kBedWidthMm = 216, kBedHeightMm = 297;
constexpr int kPreviewDotsPerInch = 100;

struct BedScene {
  QString name;
  QImage preview;  // RGB888, the whole bed at 100 dpi
  QRectF paperMm;  // the smallest upright rectangle around the document
};

std::vector<BedScene> documentCorpus(int count = 50, unsigned seed = 20261211);

}  // namespace bench
