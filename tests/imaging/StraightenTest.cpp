// Straightening of turned feeder pages: pages with lines of print, painted
// turned by Qt's painter, come out as the same page painted straight, in
// their own size and format, with the paper's colour in the corners; pages
// that give no sure angle are left exactly as they were.

#include "imaging/Straighten.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <random>
#include <string>
#include <tuple>

namespace {

constexpr int kDpi = 150;
const QColor kCream(244, 236, 214);

// A sheet of 5 x 6.5 inches with a heading, lines of "print" of varied
// length and a ruled line, turned clockwise by `degrees` about its centre.
QImage printedPage(double degrees, QImage::Format format, QColor paper = kCream) {
  QImage canvas(5 * kDpi, static_cast<int>(6.5 * kDpi), QImage::Format_RGB32);
  canvas.fill(paper);
  {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(canvas.width() / 2.0, canvas.height() / 2.0);
    p.rotate(degrees);
    p.translate(-canvas.width() / 2.0, -canvas.height() / 2.0);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(300, 600);
    p.fillRect(QRectF(75, 80, 420, 24), QColor(20, 20, 20));
    for (int y = 150; y < canvas.height() - 120; y += 22) {
      if (y % 198 == 18) continue;  // paragraph gaps
      p.fillRect(QRectF(75, y, length(random), 9), QColor(40, 40, 45));
    }
    p.fillRect(QRectF(60, canvas.height() - 90, canvas.width() - 120, 4), QColor(10, 10, 10));
  }
  QImage page = format == QImage::Format_Mono ? canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                                              : canvas.convertToFormat(format);
  const int dotsPerMeter = static_cast<int>(std::lround(kDpi / 0.0254));
  page.setDotsPerMeterX(dotsPerMeter);
  page.setDotsPerMeterY(dotsPerMeter);
  return page;
}

// Mean difference in grey between two pages of one size, inside a margin
// of a tenth of the page (the corners of a turned page differ anyway).
double meanDifference(const QImage& a, const QImage& b) {
  const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
  const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
  const int mx = a.width() / 10, my = a.height() / 10;
  double sum = 0;
  long count = 0;
  for (int y = my; y < a.height() - my; ++y) {
    const uchar* la = ga.constScanLine(y);
    const uchar* lb = gb.constScanLine(y);
    for (int x = mx; x < a.width() - mx; ++x, ++count) sum += std::abs(la[x] - lb[x]);
  }
  return sum / count;
}

const char* formatName(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGB888:
      return "colour";
    case QImage::Format_Grayscale8:
      return "grey";
    case QImage::Format_Mono:
      return "lineart";
    default:
      return "other";
  }
}

class StraightenTurned : public ::testing::TestWithParam<std::tuple<QImage::Format, double>> {};

TEST_P(StraightenTurned, ComesOutAsThePagePaintedStraight) {
  const auto [format, degrees] = GetParam();
  const QImage straight = printedPage(0, format);
  const QImage turnedPage = printedPage(degrees, format);
  QImage page = turnedPage;

  const straighten::Skew skew = straighten::straightenPage(page);

  ASSERT_TRUE(skew.found) << "confidence " << skew.confidence;
  // Turned clockwise, straightened by the same turn anticlockwise.
  EXPECT_NEAR(skew.degrees, -degrees, 0.1);
  EXPECT_EQ(page.size(), turnedPage.size());
  EXPECT_EQ(page.format(), format);
  EXPECT_EQ(page.dotsPerMeterX(), turnedPage.dotsPerMeterX());
  // Turned the wrong way, or about another point, the page would differ
  // from the straight one more than before.
  const double before = meanDifference(turnedPage, straight);
  const double after = meanDifference(page, straight);
  EXPECT_LT(after, before / 3) << "before " << before << ", after " << after;
}

INSTANTIATE_TEST_SUITE_P(FormatsAndAngles, StraightenTurned,
                         ::testing::Combine(::testing::Values(QImage::Format_RGB888, QImage::Format_Grayscale8,
                                                              QImage::Format_Mono),
                                            ::testing::Values(3.2, -1.7, 4.8, -4.9)),
                         [](const auto& row) {
                           const double degrees = std::get<1>(row.param);
                           std::string name = std::string(formatName(std::get<0>(row.param))) +
                                              (degrees < 0 ? "_minus_" : "_plus_") +
                                              std::to_string(static_cast<int>(std::lround(std::fabs(degrees) * 10)));
                           return name;
                         });

TEST(Straighten, UncoveredCornersTakeThePapersColour) {
  QImage page = printedPage(4.0, QImage::Format_RGB888);
  ASSERT_TRUE(straighten::straightenPage(page).found);
  for (const QPoint corner : {QPoint(0, 0), QPoint(page.width() - 1, 0), QPoint(0, page.height() - 1),
                              QPoint(page.width() - 1, page.height() - 1)}) {
    const QColor colour = page.pixelColor(corner);
    EXPECT_NEAR(colour.red(), kCream.red(), 3) << corner.x() << "," << corner.y();
    EXPECT_NEAR(colour.green(), kCream.green(), 3);
    EXPECT_NEAR(colour.blue(), kCream.blue(), 3);
  }
}

TEST(Straighten, PaperColourIsTheMostCommonColourNotThePrint) {
  const QColor paper = QColor::fromRgb(straighten::paperColour(printedPage(0, QImage::Format_RGB888)));
  EXPECT_NEAR(paper.red(), kCream.red(), 2);
  EXPECT_NEAR(paper.green(), kCream.green(), 2);
  EXPECT_NEAR(paper.blue(), kCream.blue(), 2);
  EXPECT_EQ(straighten::paperColour(printedPage(0, QImage::Format_Mono)), qRgb(255, 255, 255));
}

// Pages without a sure angle, or with none worth a turn, keep every pixel.
TEST(Straighten, LeavesAlonePagesWithoutASureAngle) {
  QImage photo(5 * kDpi, 6 * kDpi, QImage::Format_RGB888);
  {
    QPainter p(&photo);
    QRadialGradient sky(photo.rect().center(), photo.width());
    sky.setColorAt(0, QColor(250, 220, 150));
    sky.setColorAt(1, QColor(40, 80, 160));
    p.fillRect(photo.rect(), sky);
    p.setBrush(QColor(30, 120, 50));
    p.drawEllipse(QRectF(100, 300, 500, 400));
  }
  QImage empty(5 * kDpi, 6 * kDpi, QImage::Format_RGB888);
  empty.fill(kCream);
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 3);
  for (int y = 0; y < empty.height(); ++y)
    for (int x = 0; x < empty.width() * 3; ++x)
      empty.scanLine(y)[x] =
          static_cast<uchar>(std::clamp<int>(std::lround(empty.scanLine(y)[x] + noise(random)), 0, 255));

  const struct {
    const char* name;
    QImage page;
  } cases[] = {
      {"straight page", printedPage(0, QImage::Format_RGB888)},
      {"photo", photo},
      {"empty sheet", empty},
      {"turned past the limit", printedPage(8.0, QImage::Format_RGB888)},
      {"null image", QImage()},
  };
  for (const auto& c : cases) {
    QImage page = c.page;
    EXPECT_FALSE(straighten::straightenPage(page).found) << c.name;
    EXPECT_EQ(page, c.page) << c.name;
  }
}

// The shears turn about the centre and clockwise: a turn and the turn back
// give the page again, and a turn matches Qt's painter turning it.
TEST(Straighten, TurnMatchesThePainterAndTurnsBack) {
  for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_Grayscale8}) {
    const QImage straight = printedPage(0, format);
    const QImage turnedByPainter = printedPage(3.0, format);
    const QImage turned = straighten::turned(straight, 3.0f, kCream.rgb());
    EXPECT_LT(meanDifference(turned, turnedByPainter), 3.0) << formatName(format);
    const QImage back = straighten::turned(turned, -3.0f, kCream.rgb());
    EXPECT_LT(meanDifference(back, straight), 5.0) << formatName(format);
    EXPECT_GT(meanDifference(turned, straight), 8.0) << formatName(format);
  }
}

}  // namespace
