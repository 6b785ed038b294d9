#include "imaging/OneBit.h"

#include "imaging/QuietLeptonica.h"

#include <memory>

namespace imaging {

namespace {

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

// Leptonica keeps a row's bytes in 32-bit words, most significant byte
// first; SET_DATA_BYTE hides this machine's byte order.
Pix greyPix(const QImage& grey) {
  Pix pix(pixCreate(grey.width(), grey.height(), 8));
  if (!pix) return pix;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* in = grey.constScanLine(y);
    l_uint32* out = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < grey.width(); ++x) SET_DATA_BYTE(out, x, in[x]);
  }
  return pix;
}

// 1 is black in Leptonica, as in the colour table {white, black}.
QImage monoImage(PIX* pix) {
  QImage page(pixGetWidth(pix), pixGetHeight(pix), QImage::Format_Mono);
  if (page.isNull()) return page;
  page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  page.fill(0);
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < page.height(); ++y) {
    const l_uint32* in = data + static_cast<std::ptrdiff_t>(y) * wpl;
    uchar* out = page.scanLine(y);
    for (int x = 0; x < page.width(); ++x)
      if (GET_DATA_BIT(in, x)) out[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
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
