// Finding the document on a preview: small beds at 100 dpi with one sheet,
// receipt or photo on them, painted turned, with what scanners add (noise,
// the edge shadow of a white sheet, dust, a lid whose light falls off, the
// shadow of the lid's hinge). The rectangle found lies within 2 mm of the
// paper's; an empty or covered bed gives nothing rather than a guess.

#include "imaging/DocumentFinder.h"
#include "preview/DocumentFrame.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

namespace {

constexpr double kDpi = 100;
constexpr double kPx = kDpi / 25.4;
constexpr double kBedW = 120, kBedH = 160;  // millimetres

struct Scene {
  const char* name;
  QColor lid;
  int lidFalloff = 0;  // steps darker at the bed's far end
  bool photo = false;
  QRectF paper;  // millimetres, before turning about its centre
  double degrees = 0;
  bool hinge = false;  // a dark band along the bed's top edge
  bool dust = false;
};

QImage paint(const Scene& s) {
  QImage bed(static_cast<int>(std::lround(kBedW * kPx)), static_cast<int>(std::lround(kBedH * kPx)),
             QImage::Format_RGB32);
  bed.fill(s.lid);
  QPainter p(&bed);
  p.setRenderHint(QPainter::Antialiasing);
  if (s.lidFalloff) {
    QLinearGradient falloff(0, 0, 0, bed.height());
    falloff.setColorAt(0, QColor(0, 0, 0, 0));
    falloff.setColorAt(1, QColor(0, 0, 0, s.lidFalloff * 255 / s.lid.red()));
    p.fillRect(bed.rect(), falloff);
  }
  if (s.hinge) p.fillRect(QRectF(0, 0, bed.width(), 2 * kPx), QColor(50, 50, 50));
  if (s.dust)
    for (const QPointF at : {QPointF(10, 150), QPointF(110, 20), QPointF(100, 140)})
      p.fillRect(QRectF(at * kPx, QSizeF(2, 2)), QColor(70, 70, 70));
  if (!s.paper.isEmpty()) {
    p.save();
    p.scale(kPx, kPx);
    p.translate(s.paper.center());
    p.rotate(s.degrees);
    const QRectF local(-s.paper.width() / 2, -s.paper.height() / 2, s.paper.width(), s.paper.height());
    if (s.photo) {
      QLinearGradient g(local.topLeft(), local.bottomRight());
      g.setColorAt(0, QColor(40, 90, 160));
      g.setColorAt(1, QColor(180, 120, 60));
      p.fillRect(local, g);
    } else {
      p.fillRect(local, QColor(251, 251, 249));
      for (double y = local.top() + 10; y < local.bottom() - 10; y += 5)
        p.fillRect(QRectF(local.left() + 8, y, local.width() * 0.6, 1.5), QColor(50, 50, 55));
      // The lamp's shadow along the edges across its travel, faint along it.
      p.setPen(QPen(s.lid.darker(125), 0.25));
      p.drawLine(local.topLeft(), local.topRight());
      p.drawLine(local.bottomLeft(), local.bottomRight());
    }
    p.restore();
  }
  p.end();
  QImage preview = bed.convertToFormat(QImage::Format_RGB888);
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, 3);
  for (int y = 0; y < preview.height(); ++y) {
    uchar* line = preview.scanLine(y);
    for (int x = 0; x < preview.width() * 3; ++x)
      line[x] = static_cast<uchar>(std::clamp<int>(static_cast<int>(std::lround(line[x] + noise(random))), 0, 255));
  }
  return preview;
}

// The smallest upright rectangle around the turned paper, on the bed.
QRectF paperBox(const Scene& s) {
  const QRectF local(-s.paper.width() / 2, -s.paper.height() / 2, s.paper.width(), s.paper.height());
  return QTransform()
      .rotate(s.degrees)
      .mapRect(local)
      .translated(s.paper.center())
      .intersected(QRectF(0, 0, kBedW, kBedH));
}

const QColor kWhiteLid(240, 240, 238), kGreyLid(165, 165, 160);

class FindsTheDocument : public ::testing::TestWithParam<Scene> {};

TEST_P(FindsTheDocument, WithinTwoMillimetresOfEachEdge) {
  const Scene& scene = GetParam();
  const std::optional<QRect> found = document_finder::findDocument(paint(scene), kDpi);
  ASSERT_TRUE(found.has_value());
  const QRectF truth = paperBox(scene);
  EXPECT_NEAR(found->left() / kPx, truth.left(), 2.0);
  EXPECT_NEAR(found->top() / kPx, truth.top(), 2.0);
  EXPECT_NEAR((found->right() + 1) / kPx, truth.right(), 2.0);
  EXPECT_NEAR((found->bottom() + 1) / kPx, truth.bottom(), 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Beds, FindsTheDocument,
    ::testing::Values(
        Scene{"white_sheet_on_a_white_lid_turned", kWhiteLid, 0, false, QRectF(20, 25, 74, 105), 2.0},
        Scene{"photo_on_a_grey_lid_against_the_origin", kGreyLid, 0, true, QRectF(1.2, 0.8, 89, 63), -1.5},
        Scene{"receipt_with_dust_and_the_hinges_shadow", kGreyLid, 0, false, QRectF(40, 30, 40, 100), 2.8, true, true},
        Scene{"sheet_on_a_lid_whose_light_falls_off", kWhiteLid, 14, false, QRectF(30, 20, 60, 120), -2.5}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FindDocument, GivesUpRatherThanGuesses) {
  const struct {
    const char* name;
    Scene scene;
  } cases[] = {
      {"empty bed with dust", Scene{"", kWhiteLid, 0, false, QRectF(), 0, true, true}},
      {"bed covered by a photo", Scene{"", kGreyLid, 0, true, QRectF(-5, -5, kBedW + 10, kBedH + 10), 0}},
      {"a scrap smaller than a centimetre", Scene{"", kGreyLid, 0, true, QRectF(50, 60, 8, 8), 0}},
  };
  for (const auto& c : cases) EXPECT_FALSE(document_finder::findDocument(paint(c.scene), kDpi)) << c.name;
  EXPECT_FALSE(document_finder::findDocument(QImage(), kDpi));
  EXPECT_FALSE(document_finder::findDocument(paint(cases[0].scene), 0));
}

// A preview of 850 x 1100 pixels shown in the pane at k = 0.3282353.
TEST(FindDocument, PaneRectangleScalesAsTheImageAndStaysOnIt) {
  const QSize preview(850, 1100);
  const FloatRect area{0, 0, 279.0f, 361.0588f};
  const struct {
    QRect found;
    FloatRect expected;
  } cases[] = {
      {QRect(QPoint(0, 0), QPoint(849, 1099)), area},
      {QRect(QPoint(100, 200), QPoint(399, 699)), FloatRect{32.82353f, 65.64706f, 131.29412f, 229.76471f}},
      {QRect(QPoint(-20, 1000), QPoint(900, 1300)), FloatRect{0, 328.23529f, 279.0f, 361.0588f}},
  };
  for (const auto& c : cases) {
    const FloatRect pane = document_finder::paneRect(c.found, preview, area);
    EXPECT_NEAR(pane.left, c.expected.left, 1e-3);
    EXPECT_NEAR(pane.top, c.expected.top, 1e-3);
    EXPECT_NEAR(pane.right, c.expected.right, 1e-3);
    EXPECT_NEAR(pane.bottom, c.expected.bottom, 1e-3);
  }
  EXPECT_EQ(document_finder::paneRect(QRect(0, 0, 5, 5), preview, FloatRect{}), FloatRect{});
  EXPECT_NEAR(document_finder::previewDotsPerInch(32.82353f, preview, area), 100.0, 1e-3);
  EXPECT_EQ(document_finder::previewDotsPerInch(32.82353f, QSize(), area), 0.0);
}

}  // namespace
