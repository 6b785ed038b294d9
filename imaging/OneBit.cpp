#include "imaging/OneBit.h"

#include "imaging/QuietLeptonica.h"

#include <cstring>
#include <memory>

namespace imaging {

namespace {

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

// Leptonica keeps a row's pixels in 32-bit words, the first pixel in the
// most significant bits; QImage's grey and Mono rows are plain bytes, the
// first pixel first (Mono's in the byte's top bit). Rows are copied whole
// and the words' bytes turned round on this machine's byte order
// (pixEndianByteSwap does nothing on a big-endian one).
Pix greyPix(const QImage& grey) {
  Pix pix(pixCreate(grey.width(), grey.height(), 8));
  if (!pix) return pix;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < grey.height(); ++y)
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * wpl, grey.constScanLine(y), static_cast<size_t>(grey.width()));
  pixEndianByteSwap(pix.get());
  return pix;
}

// 1 is black in Leptonica, as in the colour table {white, black}. Turns the
// bytes of `pix` round.
QImage monoImage(PIX* pix) {
  QImage page(pixGetWidth(pix), pixGetHeight(pix), QImage::Format_Mono);
  if (page.isNull()) return page;
  page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  pixEndianByteSwap(pix);
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  const size_t rowBytes = static_cast<size_t>((page.width() + 7) / 8);
  for (int y = 0; y < page.height(); ++y)
    std::memcpy(page.scanLine(y), data + static_cast<std::ptrdiff_t>(y) * wpl, rowBytes);
  // Bits past the last pixel (Leptonica leaves them undefined) are white.
  if (const int spare = page.width() % 8) {
    const uchar keep = static_cast<uchar>(0xff << (8 - spare));
    for (int y = 0; y < page.height(); ++y) page.scanLine(y)[rowBytes - 1] &= keep;
  }
  return page;
}

}  // namespace

QImage toBlackAndWhite(const QImage& page) {
  if (page.isNull()) return {};
  if (page.format() == QImage::Format_Mono) return page;
  quietLeptonica();
  const QImage grey =
      page.format() == QImage::Format_Grayscale8 ? page : page.convertToFormat(QImage::Format_Grayscale8);
  Pix source = greyPix(grey);
  if (!source) return {};
  Pix binary(pixAdaptThresholdToBinary(source.get(), nullptr, 1.0f));
  if (!binary || pixGetDepth(binary.get()) != 1) return {};
  QImage out = monoImage(binary.get());
  if (out.isNull()) return out;
  out.setDotsPerMeterX(page.dotsPerMeterX());
  out.setDotsPerMeterY(page.dotsPerMeterY());
  return out;
}

}  // namespace imaging
