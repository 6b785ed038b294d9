/*
 * Builds a repeatable list of synthetic bed previews, each with one turned document on a
 * lid-coloured ground, together with the document's true upright bounds in millimetres.
 * documentCorpus takes the kinds in turn, draws angle, lid shade and place from one seeded
 * generator, and paints in millimetres through a scaled, moved and turned QPainter. paintSheet and
 * paintPhoto draw the document's face inside a clip of its outline. Every random draw comes from
 * the same generator, so inserting or reordering a draw changes every later scene.
 */
#include "bench/DocumentCorpus.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <random>

namespace bench {
namespace {

struct Kind {
  const char* name;
  double widthMm, heightMm;
  bool photo;
};

// Taken in turn by scene index (i % 10), so the default 50 scenes show each kind five times; photo
// picks paintPhoto over paintSheet.
const Kind kKinds[] = {
    {"A5 sheet", 148, 210, false},       {"A6 sheet", 105, 148, false},   {"receipt", 80, 200, false},
    {"photo 10x15", 102, 152, true},     {"photo 13x18", 127, 178, true}, {"business card", 85, 55, false},
    {"letter page", 180, 250, false},    {"photo 9x13", 89, 127, true},   {"short receipt", 80, 120, false},
    {"landscape photo", 152, 102, true},
};

// 100 / 25.4 ≈ 3.937, so the bed is lround(216 · 3.937) = 850 by lround(297 · 3.937) = 1169
// pixels.
constexpr double kPx = kPreviewDotsPerInch / 25.4;  // pixels per millimetre

// Paper is near-white (250, or 244 with blue 8 lower when tinted) plus 0 to 5 per channel; text
// lines are grey bars inside a margin of a tenth of the shorter side, each 40 to 100 % of the
// usable width.
void paintSheet(QPainter& p, const QRectF& r, std::mt19937& random, bool tinted) {
  std::uniform_int_distribution<int> shade(0, 5);
  const int base = tinted ? 244 : 250;
  p.fillRect(r, QColor(base + shade(random), base + shade(random), base - (tinted ? 8 : 0) + shade(random)));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(std::max(5, static_cast<int>(2.6 * kPx)));
  p.setFont(font);
  p.setPen(QColor(30, 30, 35));
  const double margin = std::min(r.width(), r.height()) * 0.1;
  std::uniform_real_distribution<double> length(0.4, 1.0);
  // Bars start while their top is above the bottom margin, so the last bar may reach into it.
  for (double y = r.top() + margin; y < r.bottom() - margin; y += 4.5 * kPx) {
    const double w = (r.width() - 2 * margin) * length(random);
    p.fillRect(QRectF(r.left() + margin, y, w, 1.6 * kPx), QColor(60, 60, 70));
  }
}

// A diagonal three-stop gradient, then 12 outline-free ellipses whose top-left lies in the first
// 80 % of each side and whose size is 10 to 30 % of it; ellipses can run past the right or bottom
// edge, where the caller's clip cuts them.
void paintPhoto(QPainter& p, const QRectF& r, std::mt19937& random) {
  std::uniform_int_distribution<int> c(20, 200);
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, QColor(c(random), c(random), c(random)));
  g.setColorAt(0.5, QColor(c(random), c(random), c(random)));
  g.setColorAt(1, QColor(c(random), c(random), c(random)));
  p.fillRect(r, g);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 12; ++i) {
    const QRectF blob(r.left() + u(random) * r.width() * 0.8, r.top() + u(random) * r.height() * 0.8,
                      r.width() * (0.1 + 0.2 * u(random)), r.height() * (0.1 + 0.2 * u(random)));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(c(random), c(random), c(random)));
    p.drawEllipse(blob);
  }
}

}  // namespace

std::vector<BedScene> documentCorpus(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> noise(0, 3.0);
  const int width = static_cast<int>(std::lround(kBedWidthMm * kPx));
  const int height = static_cast<int>(std::lround(kBedHeightMm * kPx));
  std::vector<BedScene> scenes;
  for (int i = 0; i < count; ++i) {
    const Kind& kind = kKinds[i % std::size(kKinds)];
    const bool whiteLid = i % 2 == 0;
    // Uniform in [-3, 3) degrees.
    const double angle = (unit(random) * 2 - 1) * 3.0;
    // White lids get 236 to 245, grey lids 150 to 194; blue is 2 or 4 lower.
    const int lidLevel =
        whiteLid ? 236 + static_cast<int>(unit(random) * 10) : 150 + static_cast<int>(unit(random) * 45);
    const QColor lid(lidLevel, lidLevel, lidLevel - (whiteLid ? 2 : 4));

    // Where the document lies: the smallest upright rectangle around it,
    // against the bed's origin now and then, anywhere else otherwise.
    const QTransform turn = QTransform().rotate(angle);
    // Centred on the origin so the later rotate turns the document about its own centre.
    const QRectF local(-kind.widthMm / 2, -kind.heightMm / 2, kind.widthMm, kind.heightMm);
    const QRectF box = turn.mapRect(local);
    QPointF centre;
    const int place = i % 3;
    // Every third scene puts the box's top-left within 0.8 mm of the bed's origin; negating
    // box.left() and box.top() moves the corner to zero.
    if (place == 0) {
      centre = QPointF(-box.left() + unit(random) * 0.8, -box.top() + unit(random) * 0.8);
    } else {
      // Keeps the box at least 6 mm from every bed edge while it is smaller than the bed less 12
      // mm each way.
      const double margin = 6;
      centre = QPointF(margin - box.left() + unit(random) * (kBedWidthMm - 2 * margin - box.width()),
                       margin - box.top() + unit(random) * (kBedHeightMm - 2 * margin - box.height()));
    }
    const QRectF paperMm = box.translated(centre);

    QImage bed(width, height, QImage::Format_RGB32);
    bed.fill(lid);
    {
      QPainter p(&bed);
      p.setRenderHint(QPainter::Antialiasing);
      // The lid's light falls off a little towards one end.
      QLinearGradient falloff(0, 0, 0, height);
      falloff.setColorAt(0, QColor(0, 0, 0, 0));
      falloff.setColorAt(1, QColor(0, 0, 0, 14));
      p.fillRect(bed.rect(), falloff);
      // Every fifth scene (i % 5 == 4) gets a dark band 1 to 2.5 mm high along the top edge.
      if (i % 5 == 4) p.fillRect(QRectF(0, 0, width, (1 + unit(random) * 1.5) * kPx), QColor(60, 60, 60));

      // After scale, translate and rotate, coordinates are millimetres about the document's centre
      // along its turned axes.
      p.scale(kPx, kPx);
      p.translate(centre);
      p.rotate(angle);
      // A soft shadow beside the sheet's far edges.
      for (int s = 3; s >= 1; --s) {
        const double off = 0.5 * s;
        p.fillRect(local.translated(off, off), QColor(0, 0, 0, 18));
      }
      QPainterPath outline;
      outline.addRect(local);
      p.setClipPath(outline);
      if (kind.photo)
        paintPhoto(p, local, random);
      else
        paintSheet(p, local, random, i % 4 == 1);
      // The edge lines are drawn unclipped so their full 0.25 mm width sits on the outline.
      p.setClipping(false);
      // The thin shadow the lamp throws along the sheet's edges: strong on
      // the edges across its travel, faint along it.
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(lidLevel - 45, lidLevel - 45, lidLevel - 45), 0.25));
      p.drawLine(local.topLeft(), local.topRight());
      p.drawLine(local.bottomLeft(), local.bottomRight());
      p.setPen(QPen(QColor(lidLevel - 15, lidLevel - 15, lidLevel - 15), 0.25));
      p.drawLine(local.topLeft(), local.bottomLeft());
      p.drawLine(local.topRight(), local.bottomRight());
    }
    // Dust on the glass.
    {
      // A fresh painter has no transform and no antialiasing, so the six specks are 1 to 3 pixels
      // anywhere on the bed.
      QPainter p(&bed);
      for (int d = 0; d < 6; ++d)
        p.fillRect(QRectF(unit(random) * width, unit(random) * height, 1 + unit(random) * 2, 1 + unit(random) * 2),
                   QColor(90, 90, 90));
    }
    // In RGB888 each byte is one channel, so the inner loop adds independent noise (sigma 3,
    // rounded, clamped to 0..255) to width · 3 bytes per line.
    QImage preview = bed.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
      uchar* line = preview.scanLine(y);
      for (int x = 0; x < width * 3; ++x)
        line[x] = static_cast<uchar>(std::clamp(static_cast<int>(std::lround(line[x] + noise(random))), 0, 255));
    }
    // 100 / 0.0254 rounds to 3937 dots per metre.
    const int dotsPerMeter = static_cast<int>(std::lround(kPreviewDotsPerInch / 0.0254));
    preview.setDotsPerMeterX(dotsPerMeter);
    preview.setDotsPerMeterY(dotsPerMeter);
    // For i = 7: " 7 photo 9x13 on a grey lid, -1.23 deg" with the angle drawn; arg(i, 2) pads the
    // index to two places.
    scenes.push_back(
        {QStringLiteral("%1 %2 on a %3 lid, %4 deg%5")
             .arg(i, 2)
             .arg(QString::fromLatin1(kind.name), whiteLid ? QStringLiteral("white") : QStringLiteral("grey"))
             .arg(angle, 0, 'f', 2)
             .arg(place == 0 ? QStringLiteral(", at the origin") : QString()),
         preview, paperMm});
  }
  return scenes;
}

}  // namespace bench
