#pragma once

#include <QImage>
#include <QSize>

namespace imaging {

// Reduces all of `source` to `size` by area averaging: each target pixel is
// the mean of the source pixels it covers. Returns an RGB32 image.
QImage boxReduce(const QImage& source, const QSize& size);

}  // namespace imaging
