#pragma once

// Black-and-white pages made from grey ones, for scanners without a 1-bit
// mode of their own (driverless network scanners offer only colour and
// grey): the page is scanned in grey and thresholded here.
//
// Leptonica's adaptive threshold for text pages (pixAdaptThresholdToBinary):
// the paper's level is measured in tiles and normalised to white first, so
// shading near the spine, yellowed paper or a scanner's uneven lamp do not
// turn into black areas, as one global threshold would make them; print
// stays black. Unlike Sauvola's local binarisation it leaves flat areas
// (paper, large solid print) free of speckle, and it is a fraction of its
// cost (a normalisation on a reduced page, then one table look-up a pixel).

#include <QImage>

namespace imaging {

// The page in 1 bit a pixel: QImage::Format_Mono with the colour table
// {white, black}, the page's resolution kept. A grey or colour page is
// converted to grey first; a page already in 1 bit comes back as it is; a
// null page, or one Leptonica cannot take, comes back null.
QImage toBlackAndWhite(const QImage& page);

}  // namespace imaging
