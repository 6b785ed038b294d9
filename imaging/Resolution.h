#pragma once

// A picture's resolution in dots per inch. QImage keeps it in dots per metre,
// whole numbers, so 300 dpi comes back as 299.9994.

#include <QImage>

#include <algorithm>
#include <cmath>

namespace imaging {

inline double dotsPerInch(const QImage& picture) { return picture.dotsPerMeterX() * 0.0254; }

// Rounded to the whole number the scanner was asked for.
inline int wholeDotsPerInch(const QImage& picture) { return static_cast<int>(std::lround(dotsPerInch(picture))); }

// The resolution a page measure works at: the picture's own when it is
// plausible for a scan, else a guess from its width as if it were an A4 or
// Letter page (about 8.3 inches wide).
inline int plausibleDotsPerInch(const QImage& page) {
  const double dpi = dotsPerInch(page);
  if (dpi >= 50 && dpi <= 4800) return static_cast<int>(std::lround(dpi));
  return std::clamp(static_cast<int>(std::lround(page.width() / 8.3)), 50, 2400);
}

// Records `dotsPerInch` in both directions.
inline void setDotsPerInch(QImage& picture, double dotsPerInch) {
  const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / 0.0254));
  picture.setDotsPerMeterX(dotsPerMeter);
  picture.setDotsPerMeterY(dotsPerMeter);
}

}  // namespace imaging
