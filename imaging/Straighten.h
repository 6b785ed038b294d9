#pragma once

// Straightening of pages that went through the document feeder a little
// turned.
//
// How a page is measured:
//  1. A grey copy at about 150 dpi (2 x 2 pixels averaged at 300 dpi).
//  2. The paper's level is the most common grey value; a pixel counts as ink
//     when it is at least kInkContrast darker than the paper, so print on
//     cream or grey paper is found as well as on white.
//  3. Leptonica's sweep-and-search finds the angle at which the ink's rows
//     line up best (text lines, ruled lines, the edges of tables and
//     pictures), within kMaxDegrees either way, to about 0.01 degree.
//  4. The angle is used only when Leptonica is sure of it (confidence at
//     least kMinConfidence) and it is at least kMinDegrees: pages without
//     lines (a photo, an empty sheet) and straight pages are left alone.
// The page is then turned about its centre by three shears with linear
// interpolation, keeps its size and format, and the corners it uncovers
// take the paper's colour.

#include <QImage>
#include <QRgb>

namespace straighten {

// Pages turned by more than this either way are left alone.
constexpr float kMaxDegrees = 5.0f;
// Smaller turns are not worth the slight softening a rotation brings.
constexpr float kMinDegrees = 0.05f;
// Leptonica's own limit for a usable angle.
constexpr float kMinConfidence = 3.0f;
// Grey steps below the paper from which a pixel is ink.
constexpr int kInkContrast = 48;

struct Skew {
  // The turn that straightens the page, in degrees, clockwise positive as
  // the page is seen (a page whose lines of text rise to the right needs a
  // clockwise turn); 0 when not found.
  float degrees = 0;
  float confidence = 0;
  // The angle can be used (see above).
  bool found = false;
};

Skew findSkew(const QImage& page);

// The colour of the paper: the mean colour of the pixels at its most common
// grey level. White for line art and for a null image.
QRgb paperColour(const QImage& page);

// Turns the page clockwise by `degrees` about its centre, in place, in its
// own size and format, the uncovered corners in `fill`. Line art is turned
// by Leptonica's shears, its corners white.
void turn(QImage& page, float degrees, QRgb fill);
// The same on a copy; also used to make turned test pages.
QImage turned(const QImage& page, float degrees, QRgb fill);

// Measures the page and straightens it in place when the angle is found.
// Returns the skew applied (degrees 0 and found false when left alone).
Skew straightenPage(QImage& page);

}  // namespace straighten
