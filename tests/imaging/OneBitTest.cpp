#include "imaging/OneBit.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

namespace {

// A page at 150 dpi whose paper darkens from white on the left to a grey of
// 90 on the right (a lamp failing towards one edge, a book's spine), with a
// black bar of print on either side.
QImage shadedPage(QImage::Format format) {
  QImage page(600, 400, QImage::Format_Grayscale8);
  for (int y = 0; y < page.height(); ++y) {
    uchar* line = page.scanLine(y);
    for (int x = 0; x < page.width(); ++x) line[x] = static_cast<uchar>(250 - 160 * x / (page.width() - 1));
  }
  QPainter painter(&page);
  painter.fillRect(60, 180, 120, 12, Qt::black);
  painter.fillRect(460, 180, 120, 12, QColor(20, 20, 20));
  painter.end();
  page.setDotsPerMeterX(5906);
  page.setDotsPerMeterY(5906);
  return page.convertToFormat(format);
}

bool black(const QImage& page, int x, int y) { return qGray(page.pixel(x, y)) < 128; }

// The page comes out in 1 bit with white paper throughout, also where the
// shading is darker than a fixed threshold's middle, and the print black on
// both sides; grey and colour pages alike, the resolution kept.
TEST(ToBlackAndWhite, ShadedPaperTurnsWhiteAndPrintStaysBlack) {
  for (const QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_RGB888, QImage::Format_RGB32}) {
    const QImage page = shadedPage(format);
    ASSERT_LT(qGray(page.pixel(560, 50)), 128) << "the fixture's paper is dark on the right";
    const QImage out = imaging::toBlackAndWhite(page);
    ASSERT_EQ(out.format(), QImage::Format_Mono) << format;
    ASSERT_EQ(out.size(), page.size());
    EXPECT_EQ(out.colorTable(), (QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}));
    EXPECT_EQ(out.dotsPerMeterX(), 5906);
    EXPECT_EQ(out.dotsPerMeterY(), 5906);
    long blackPaper = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < out.width(); ++x) blackPaper += black(out, x, y);
    EXPECT_EQ(blackPaper, 0) << format;
    // The bars' edges to the pixel: every bit lands where its pixel is.
    for (int x = 40; x < 600; ++x) {
      const bool print = (x >= 60 && x < 180) || (x >= 460 && x < 580);
      EXPECT_EQ(black(out, x, 186), print) << format << " at x " << x;
    }
  }
}

TEST(ToBlackAndWhite, OneBitAndNullPagesComeBackAsTheyAre) {
  QImage mono(33, 7, QImage::Format_Mono);
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  mono.fill(0);
  mono.setPixel(5, 3, 1);
  EXPECT_EQ(imaging::toBlackAndWhite(mono), mono);
  EXPECT_TRUE(imaging::toBlackAndWhite(QImage()).isNull());
}

}  // namespace
