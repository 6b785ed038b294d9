#include "imaging/Straighten.h"

#include "imaging/QuietLeptonica.h"

#include "imaging/Resolution.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace straighten {
namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
// The grey copy the angle is measured on.
constexpr double kMeasureDpi = 150.0;
// Grey levels either side of the paper's that count as paper for its colour.
constexpr int kPaperBand = 6;

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

// The page as grey cells of `block` x `block` pixels, with a histogram of
// the cells.
struct Measured {
  int width = 0;
  int height = 0;
  int block = 1;
  std::vector<std::uint8_t> grey;
  std::array<std::uint32_t, 256> histogram{};
  bool colour = false;

  int paperLevel() const {
    // The most common level, over a window of five so that noise can't
    // split the paper's peak.
    std::uint64_t best = 0;
    int level = 255;
    for (int v = 0; v < 256; ++v) {
      std::uint64_t sum = 0;
      for (int d = -2; d <= 2; ++d)
        if (v + d >= 0 && v + d < 256) sum += histogram[static_cast<std::size_t>(v + d)];
      if (sum > best) {
        best = sum;
        level = v;
      }
    }
    return level;
  }
};

Measured measure(const QImage& original) {
  QImage image = original;
  if (image.format() != QImage::Format_RGB888 && image.format() != QImage::Format_Grayscale8)
    image = image.convertToFormat(image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  const int block = std::max(1, static_cast<int>(std::lround(imaging::plausibleDotsPerInch(original) / kMeasureDpi)));
  Measured m;
  m.block = block;
  m.width = image.width() / block;
  m.height = image.height() / block;
  m.colour = image.format() == QImage::Format_RGB888;
  if (m.width == 0 || m.height == 0) return m;
  m.grey.resize(static_cast<std::size_t>(m.width) * m.height);
  const int channels = m.colour ? 3 : 1;
  const int samples = block * block;
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(m.width) * channels);
  const auto addCell = [&m](std::uint8_t* out, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const int grey = static_cast<int>((77 * r + 150 * g + 29 * b + 128) >> 8);
    *out = static_cast<std::uint8_t>(grey);
    ++m.histogram[static_cast<std::size_t>(grey)];
  };
  if (m.colour && block == 2) {
    // The common case, a colour page at 300 dpi.
    for (int cy = 0; cy < m.height; ++cy) {
      const uchar* a = image.constScanLine(2 * cy);
      const uchar* b = image.constScanLine(2 * cy + 1);
      std::uint8_t* out = m.grey.data() + static_cast<std::size_t>(cy) * m.width;
      for (int cx = 0; cx < m.width; ++cx, a += 6, b += 6)
        addCell(out + cx, (a[0] + a[3] + b[0] + b[3] + 2u) >> 2, (a[1] + a[4] + b[1] + b[4] + 2u) >> 2,
                (a[2] + a[5] + b[2] + b[5] + 2u) >> 2);
    }
    return m;
  }
  for (int cy = 0; cy < m.height; ++cy) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int by = 0; by < block; ++by) {
      const uchar* line = image.constScanLine(cy * block + by);
      for (int cx = 0; cx < m.width; ++cx) {
        const uchar* px = line + static_cast<std::size_t>(cx) * block * channels;
        std::uint32_t* sum = sums.data() + static_cast<std::size_t>(cx) * channels;
        for (int bx = 0; bx < block; ++bx, px += channels)
          for (int c = 0; c < channels; ++c) sum[c] += px[c];
      }
    }
    std::uint8_t* out = m.grey.data() + static_cast<std::size_t>(cy) * m.width;
    for (int cx = 0; cx < m.width; ++cx) {
      const std::uint32_t* sum = sums.data() + static_cast<std::size_t>(cx) * channels;
      if (m.colour) {
        addCell(out + cx, (sum[0] + samples / 2) / samples, (sum[1] + samples / 2) / samples,
                (sum[2] + samples / 2) / samples);
      } else {
        const int grey = static_cast<int>((sum[0] + samples / 2) / samples);
        out[cx] = static_cast<std::uint8_t>(grey);
        ++m.histogram[static_cast<std::size_t>(grey)];
      }
    }
  }
  return m;
}

// The mean colour of the page's pixels in cells at the paper's level, from
// every fourth row and column of cells: the paper covers most of a page, so
// a sample of it is plenty, and the page is read once for the angle only.
QRgb paperColourOf(const Measured& m, const QImage& page) {
  if (m.grey.empty() || page.format() == QImage::Format_Mono || page.format() == QImage::Format_MonoLSB)
    return qRgb(255, 255, 255);
  const int paper = m.paperLevel();
  constexpr int kStep = 4;
  std::array<std::uint64_t, 3> sum{};
  std::uint64_t count = 0;
  const bool rgb888 = page.format() == QImage::Format_RGB888;
  const bool grey8 = page.format() == QImage::Format_Grayscale8;
  for (int cy = 0; cy < m.height; cy += kStep) {
    const std::uint8_t* cells = m.grey.data() + static_cast<std::size_t>(cy) * m.width;
    const uchar* line = page.constScanLine(cy * m.block);
    for (int cx = 0; cx < m.width; cx += kStep) {
      if (std::abs(cells[cx] - paper) > kPaperBand) continue;
      const int x = cx * m.block;
      QRgb colour;
      if (rgb888)
        colour = qRgb(line[3 * x], line[3 * x + 1], line[3 * x + 2]);
      else if (grey8)
        colour = qRgb(line[x], line[x], line[x]);
      else
        colour = page.pixel(x, cy * m.block);
      sum[0] += static_cast<std::uint64_t>(qRed(colour));
      sum[1] += static_cast<std::uint64_t>(qGreen(colour));
      sum[2] += static_cast<std::uint64_t>(qBlue(colour));
      ++count;
    }
  }
  if (count == 0) return qRgb(paper, paper, paper);
  const auto mean = [&](std::size_t c) { return static_cast<int>((sum[c] + count / 2) / count); };
  return qRgb(mean(0), mean(1), mean(2));
}

Skew skewOf(const Measured& m) {
  Skew skew;
  if (m.width < 32 || m.height < 32) return skew;
  const int ink = m.paperLevel() - kInkContrast;
  if (ink <= 0) return skew;
  imaging::quietLeptonica();
  Pix binary(pixCreate(m.width, m.height, 1));
  if (!binary) return skew;
  l_uint32* data = pixGetData(binary.get());
  const int wpl = pixGetWpl(binary.get());
  std::size_t inkPixels = 0;
  for (int y = 0; y < m.height; ++y) {
    const std::uint8_t* in = m.grey.data() + static_cast<std::size_t>(y) * m.width;
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < m.width; ++x) {
      if (in[x] < ink) {
        SET_DATA_BIT(line, x);
        ++inkPixels;
      }
    }
  }
  if (inkPixels == 0) return skew;
  l_float32 angle = 0, confidence = 0;
  // The sweep runs on a copy reduced once more (75 dpi), the search on the
  // 150 dpi copy itself: searched at 75 dpi, pages turned by a quarter
  // degree came out 0.1 degree off. The sweep looks well past the limit: an
  // angle found at its last step counts as not found.
  if (pixFindSkewSweepAndSearch(binary.get(), &angle, &confidence, 2, 1, kMaxDegrees + 2.0f, 1.0f, 0.01f) != 0)
    return skew;
  skew.confidence = confidence;
  if (confidence < kMinConfidence || std::fabs(angle) > kMaxDegrees + 0.25f) return skew;
  skew.degrees = angle;
  skew.found = std::fabs(angle) >= kMinDegrees;
  return skew;
}

// Turning by three shears (horizontal, vertical, horizontal), each a shift
// of whole rows or whole columns by a fraction of a pixel with linear
// interpolation. For the small angles of a turned sheet this is as sharp as
// a bilinear rotation and runs at the speed of memory: each pass is a
// weighted sum of two neighbouring rows or columns. (Leptonica's and Qt's
// rotations take 0.1 to 0.5 s for a colour A4 page at 300 dpi.)
//
// The page is turned in place, a row at a time: the first pass keeps only
// the rows that the second still needs, in a ring, wider than the page so
// that nothing is cut off on its way to where it ends. A row of the page is
// overwritten only after the first pass has read it.
class ShearTurn {
 public:
  ShearTurn(int width, int height, int channels, const uchar* fill) : w_(width), h_(height), c_(channels) {
    std::copy(fill, fill + channels, fill_.begin());
  }

  // Turns the bitmap at `bits` (rows `rowBytes` apart) clockwise by
  // `radians` about its centre.
  void turn(uchar* bits, std::size_t rowBytes, double radians) {
    const double alpha = -std::tan(radians / 2);
    const double beta = std::sin(radians);
    const int padX = static_cast<int>(std::ceil(std::fabs(alpha) * h_ / 2)) + 2;
    const int wide = w_ + 2 * padX;
    const double cx = w_ / 2.0, cy = h_ / 2.0;
    const std::size_t wideBytes = static_cast<std::size_t>(wide) * c_;

    // The second pass: column x of row y reads rows y + whole[x] and the
    // next one, weighted by w0/w1.
    std::vector<int> whole(static_cast<std::size_t>(wide));
    std::vector<std::uint16_t> w0(wideBytes), w1(wideBytes);
    for (int x = 0; x < wide; ++x) {
      const double t = -beta * (x - padX + 0.5 - cx);
      const int i = static_cast<int>(std::floor(t));
      const int weight = static_cast<int>(std::lround((t - i) * 256));
      whole[static_cast<std::size_t>(x)] = i;
      for (int c = 0; c < c_; ++c) {
        w1[static_cast<std::size_t>(x * c_ + c)] = static_cast<std::uint16_t>(weight);
        w0[static_cast<std::size_t>(x * c_ + c)] = static_cast<std::uint16_t>(256 - weight);
      }
    }
    const int lowest = *std::min_element(whole.begin(), whole.end());
    const int highest = *std::max_element(whole.begin(), whole.end());
    const int ringRows = highest - lowest + 2;
    std::vector<uchar> ring(wideBytes * static_cast<std::size_t>(ringRows));
    std::vector<uchar> fillLine(wideBytes), sheared(wideBytes);
    fillRow(fillLine.data(), wide);

    int made = 0;  // page rows through the first pass so far
    const auto row = [&](int y) -> const uchar* {
      if (y < 0 || y >= h_) return fillLine.data();
      for (; made <= y; ++made)
        shiftRow(bits + rowBytes * made, w_, ring.data() + wideBytes * (made % ringRows), wide,
                 alpha * (made + 0.5 - cy) + padX);
      return ring.data() + wideBytes * (y % ringRows);
    };
    for (int y = 0; y < h_; ++y) {
      // Rows below the page's first are fill, so the ring index never goes
      // negative for rows that are read from it.
      row(std::min(h_ - 1, y + highest + 1));
      int x = 0;
      while (x < wide) {
        const int i = whole[static_cast<std::size_t>(x)];
        int end = x + 1;
        while (end < wide && whole[static_cast<std::size_t>(end)] == i) ++end;
        const uchar* a = row(y + i);
        const uchar* b = row(y + i + 1);
        const std::size_t first = static_cast<std::size_t>(x) * c_, last = static_cast<std::size_t>(end) * c_;
        for (std::size_t j = first; j < last; ++j)
          sheared[j] = static_cast<uchar>((w0[j] * a[j] + w1[j] * b[j] + 128) >> 8);
        x = end;
      }
      shiftRow(sheared.data(), wide, bits + rowBytes * y, w_, alpha * (y + 0.5 - cy) - padX);
    }
  }

 private:
  void fillRow(uchar* out, int pixels) const {
    for (int x = 0; x < pixels; ++x)
      for (int c = 0; c < c_; ++c) out[x * c_ + c] = fill_[static_cast<std::size_t>(c)];
  }

  // out[x] = in[x - shift], linearly interpolated; outside `in` the fill.
  void shiftRow(const uchar* in, int inPixels, uchar* out, int outPixels, double shift) const {
    const double t = -shift;
    const int whole = static_cast<int>(std::floor(t));
    const int w1 = static_cast<int>(std::lround((t - whole) * 256));
    const int w0 = 256 - w1;
    // Output pixels whose two source pixels both lie inside `in`.
    const int from = std::clamp(-whole, 0, outPixels);
    const int until = std::clamp(inPixels - 1 - whole, from, outPixels);
    const auto at = [&](int x, int c) -> int {
      return x >= 0 && x < inPixels ? in[x * c_ + c] : fill_[static_cast<std::size_t>(c)];
    };
    const auto edge = [&](int x) {
      for (int c = 0; c < c_; ++c)
        out[x * c_ + c] = static_cast<uchar>((w0 * at(x + whole, c) + w1 * at(x + whole + 1, c) + 128) >> 8);
    };
    for (int x = 0; x < from; ++x) edge(x);
    const uchar* a = in + static_cast<std::ptrdiff_t>(from + whole) * c_;
    const uchar* b = a + c_;
    uchar* o = out + static_cast<std::ptrdiff_t>(from) * c_;
    const int bytes = (until - from) * c_;
    for (int i = 0; i < bytes; ++i) o[i] = static_cast<uchar>((w0 * a[i] + w1 * b[i] + 128) >> 8);
    for (int x = until; x < outPixels; ++x) edge(x);
  }

  int w_, h_, c_;
  std::array<uchar, 4> fill_{};
};

// Colour and grey pages, in place.
void turnBytes(QImage& page, double radians, QRgb fill) {
  const int channels = page.format() == QImage::Format_RGB888 ? 3 : 1;
  const std::array<uchar, 3> colour =
      channels == 3 ? std::array<uchar, 3>{static_cast<uchar>(qRed(fill)), static_cast<uchar>(qGreen(fill)),
                                           static_cast<uchar>(qBlue(fill))}
                    : std::array<uchar, 3>{static_cast<uchar>(qGray(fill)), 0, 0};
  ShearTurn(page.width(), page.height(), channels, colour.data())
      .turn(page.bits(), static_cast<std::size_t>(page.bytesPerLine()), radians);
}

// Line art: 1 is black in both Leptonica and the pages scanners send, but
// the bits of a word lie in the opposite order to QImage's Mono on this
// machine's byte order.
Pix monoPix(const QImage& page) {
  Pix pix(pixCreate(page.width(), page.height(), 1));
  if (!pix) return pix;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  const bool blackIsOne = page.colorCount() < 2 || qGray(page.color(1)) < qGray(page.color(0));
  for (int y = 0; y < page.height(); ++y) {
    const uchar* in = page.constScanLine(y);
    l_uint32* out = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < page.width(); ++x) {
      const bool bit = (in[x >> 3] >> (7 - (x & 7))) & 1;
      if (bit == blackIsOne) SET_DATA_BIT(out, x);
    }
  }
  return pix;
}

void copyMono(PIX* pix, QImage& page) {
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  const bool blackIsOne = page.colorCount() < 2 || qGray(page.color(1)) < qGray(page.color(0));
  page.fill(blackIsOne ? 0 : 1);
  for (int y = 0; y < page.height(); ++y) {
    const l_uint32* in = data + static_cast<std::ptrdiff_t>(y) * wpl;
    uchar* out = page.scanLine(y);
    for (int x = 0; x < page.width(); ++x) {
      if (!GET_DATA_BIT(in, x)) continue;
      const uchar mask = static_cast<uchar>(0x80 >> (x & 7));
      if (blackIsOne)
        out[x >> 3] |= mask;
      else
        out[x >> 3] &= static_cast<uchar>(~mask);
    }
  }
}

}  // namespace

Skew findSkew(const QImage& page) {
  if (page.isNull()) return {};
  return skewOf(measure(page));
}

QRgb paperColour(const QImage& page) {
  if (page.isNull()) return qRgb(255, 255, 255);
  return paperColourOf(measure(page), page);
}

void turn(QImage& page, float degrees, QRgb fill) {
  if (page.isNull() || degrees == 0) return;
  const double radians = degrees * kDegreesToRadians;
  switch (page.format()) {
    case QImage::Format_RGB888:
    case QImage::Format_Grayscale8:
      turnBytes(page, radians, fill);
      return;
    case QImage::Format_Mono: {
      imaging::quietLeptonica();
      Pix source = monoPix(page);
      Pix turnedPix(source ? pixRotateShear(source.get(), page.width() / 2, page.height() / 2,
                                            static_cast<float>(radians), L_BRING_IN_WHITE)
                           : nullptr);
      if (turnedPix) copyMono(turnedPix.get(), page);
      return;
    }
    default: {
      const QImage::Format format = page.format();
      const int xDots = page.dotsPerMeterX(), yDots = page.dotsPerMeterY();
      page = page.convertToFormat(page.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
      turn(page, degrees, fill);
      page = page.convertToFormat(format);
      page.setDotsPerMeterX(xDots);
      page.setDotsPerMeterY(yDots);
      return;
    }
  }
}

QImage turned(const QImage& page, float degrees, QRgb fill) {
  QImage result = page.copy();
  turn(result, degrees, fill);
  return result;
}

Skew straightenPage(QImage& page) {
  if (page.isNull()) return {};
  const Measured m = measure(page);
  Skew skew = skewOf(m);
  if (!skew.found) return skew;
  turn(page, skew.degrees, paperColourOf(m, page));
  return skew;
}

}  // namespace straighten
