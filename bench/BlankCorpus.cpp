/*
 * Paints synthetic A4 scans of nearly empty and lightly marked sheets: blankCorpus lists the
 * sheets, sheetName labels one, and paintSheet renders one. paintSheet builds a Painter holding
 * the image, the resolution, one generator seeded only from the sheet's seed, and the paper
 * colour, then fills the paper. Through a single QPainter it calls the helpers in a fixed order:
 * paper texture, an optional letter back, the kind's own marks, then busy or occasional leftovers.
 * Every helper places marks in millimetres, converts them through Painter, and draws from the
 * shared generator, so the order and number of draws decide every later mark. Last, it adds pixel
 * noise and converts the image to the scan mode.
 */
#include "bench/BlankCorpus.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace bench {

namespace {

// A4 in millimetres; every helper places marks in this space, and Painter::px scales it to pixels.
constexpr double kA4WidthMm = 210.0, kA4HeightMm = 297.0;

// Filler vocabulary for printed lines; words() picks uniformly from all 24 entries, so adding or
// removing one changes the words every seed draws.
const char* const kWords[] = {"the",    "meeting", "of",     "invoice", "and",   "payment", "received", "with",
                              "thanks", "please",  "return", "signed",  "copy",  "to",      "office",   "by",
                              "Monday", "account", "number", "dear",    "madam", "regards", "enclosed", "date"};

// Per-sheet drawing state shared by every helper: the target image, the resolution that turns
// millimetres into pixels, the single random source, and the paper colour that tints greys and
// shadows.
struct Painter {
  QImage image;
  double dpi;
  std::mt19937 random;
  QColor paper;

  // Millimetres to pixels: at 300 dpi, 1 mm is 300 / 25.4, about 11.81 px, so the 210 mm width
  // becomes about 2480 px.
  double px(double mm) const { return mm * dpi / 25.4; }
  QPointF at(double xMm, double yMm) const { return {px(xMm), px(yMm)}; }
  // unit() draws from [0, 1), so between(low, high) never reaches high, and pick(count) returns 0
  // to count - 1; count must be at least 1.
  double unit() { return std::uniform_real_distribution<double>(0, 1)(random); }
  double between(double low, double high) { return low + unit() * (high - low); }
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
  // A grey `darker` steps below the paper, keeping its tint.
  QColor belowPaper(int darker) const {
    // A negative darker, as paintPaper passes for its lighter blotches, raises each channel
    // instead of lowering it.
    return QColor(std::max(0, paper.red() - darker), std::max(0, paper.green() - darker),
                  std::max(0, paper.blue() - darker));
  }
  // Joins count random words with single spaces and no leading or trailing space; a count of 0
  // gives an empty string.
  QString words(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
      if (i) text += QLatin1Char(' ');
      text += QString::fromLatin1(kWords[pick(static_cast<int>(std::size(kWords)))]);
    }
    return text;
  }
  // Sizes the font in pixels from points at the sheet's resolution: 10 pt at 300 dpi is 10 × 300 /
  // 72 ≈ 41.7, rounded to 42 px, and never below 1 px. Hinting is turned off so outlines are not
  // snapped to the pixel grid.
  QFont font(const char* family, double points, bool bold = false, bool italic = false) const {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(points * dpi / 72.0))));
    f.setBold(bold);
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
  }
};

// Base paper colour for each kind; the return after the switch only serves a value outside the
// four enumerators.
QColor paperColour(PaperKind kind) {
  switch (kind) {
    case PaperKind::White:
      return QColor(250, 250, 248);
    case PaperKind::Cream:
      return QColor(247, 240, 220);
    case PaperKind::RecycledGrey:
      return QColor(212, 209, 201);
    case PaperKind::Blue:
      return QColor(226, 236, 246);
  }
  return Qt::white;
}

// Declared ahead so paintPaper can add recycled flecks before the definition.
void paintFlecks(Painter& p, QPainter& painter, int count);

// The paper's texture: slow blotches and, on recycled paper, dark flecks.
void paintPaper(Painter& p, QPainter& painter, PaperKind kind) {
  const bool recycled = kind == PaperKind::RecycledGrey;
  // Forty soft radial blotches at random spots, each with a radius of 10 to 45 mm, fading from
  // alpha 70 at the centre to transparent at the edge.
  for (int i = 0; i < 40; ++i) {
    const QPointF centre = p.at(p.unit() * kA4WidthMm, p.unit() * kA4HeightMm);
    const double radius = p.px(p.between(10, 45));
    QRadialGradient blotch(centre, radius);
    // between(-6, 6) truncated toward zero gives mostly -5 to 5, with 0 twice as likely as any
    // other value; recycled paper doubles the shift.
    const int shade = static_cast<int>(p.between(-6, 6)) * (recycled ? 2 : 1);
    // The shade is negated, so positive shades lighten the paper and negative ones darken it.
    QColor c = p.belowPaper(-shade);
    c.setAlpha(70);
    blotch.setColorAt(0, c);
    c.setAlpha(0);
    blotch.setColorAt(1, c);
    // Only the gradient's square bounding box is filled; past the radius the gradient pads with
    // its transparent end colour, so the corners leave the paper untouched.
    painter.fillRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), blotch);
  }
  // Recycled paper always gets 900 flecks; the RecycledFlecks kind adds 2500 more on any paper.
  if (recycled) paintFlecks(p, painter, 900);
}

void paintFlecks(Painter& p, QPainter& painter, int count) {
  painter.setPen(Qt::NoPen);
  // Each fleck is an ellipse 0.1 to 0.4 mm wide with an aspect of 0.5 to 1.5, 30 to 109 levels
  // darker than the paper, placed anywhere on the sheet, margins included.
  for (int i = 0; i < count; ++i) {
    const double r = p.px(p.between(0.05, 0.2));
    painter.setBrush(p.belowPaper(static_cast<int>(p.between(30, 110))));
    painter.drawEllipse(p.at(p.unit() * kA4WidthMm, p.unit() * kA4HeightMm), r, r * p.between(0.5, 1.5));
  }
}

// Text is drawn from its baseline at (xMm, yMm), not from its top-left corner.
void paintText(Painter& p, QPainter& painter, const QFont& font, QColor ink, double xMm, double yMm,
               const QString& text) {
  painter.setFont(font);
  painter.setPen(ink);
  painter.drawText(p.at(xMm, yMm), text);
}

// pick(2) is 1 half the time, giving near-black; otherwise the ink is blue-black.
QColor ink(Painter& p) {
  return p.pick(2) ? QColor(25, 25, 30) : QColor(20, 30, 110);  // black or blue-black
}

// Draws the signature as one stroked path. Six cubic loops each advance 4 to 9 mm, rising 4 to 10
// mm above the baseline and dipping 2 to 6 mm below it, so the scrawl is 24 to 54 mm wide before
// the closing curve.
void paintSignature(Painter& p, QPainter& painter, double xMm, double yMm, QColor colour = QColor(30, 40, 120)) {
  QPainterPath path(p.at(xMm, yMm));
  double x = xMm;
  for (int i = 0; i < 6; ++i) {
    const double nx = x + p.between(4, 9);
    path.cubicTo(p.at(x + 2, yMm - p.between(4, 10)), p.at(nx - 2, yMm + p.between(2, 6)),
                 p.at(nx, yMm + p.between(-2, 2)));
    x = nx;
  }
  // The last curve swings back to end 10 mm right of the start, crossing the earlier loops.
  path.cubicTo(p.at(x + 5, yMm - 8), p.at(xMm + 5, yMm + 6), p.at(xMm + 10, yMm + 2));
  painter.setBrush(Qt::NoBrush);
  // Pen 0.35 to 0.55 mm wide with round caps; the default colour is opaque, while LightSignature
  // passes a translucent one.
  painter.setPen(QPen(colour, p.px(p.between(0.35, 0.55)), Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(path);
}

// Handwriting in pencil: thin grey outlines of italic letters.
void paintPencil(Painter& p, QPainter& painter, double xMm, double yMm, const QString& text) {
  QPainterPath path;
  // addText turns the glyphs into outlines, and stroking them with no brush gives hollow letters
  // of 11 to 14 pt.
  path.addText(p.at(xMm, yMm), p.font("DejaVu Sans", p.between(11, 14), false, true), text);
  painter.setBrush(Qt::NoBrush);
  // Pencil grey is 70 to 89 levels below the paper, drawn with a 0.18 mm pen.
  painter.setPen(QPen(p.belowPaper(static_cast<int>(p.between(70, 90))), p.px(0.18)));
  painter.drawPath(path);
}

void paintStamp(Painter& p, QPainter& painter) {
  // Stamp centre in millimetres, in the lower right of the sheet: x from 110 to 160 and y from 180
  // to 240.
  const double x = p.between(110, 160), y = p.between(180, 240);
  // Red or blue at alpha 210, so the paper shows faintly through the ink.
  QColor colour = p.pick(2) ? QColor(190, 40, 45, 210) : QColor(40, 60, 170, 210);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(colour, p.px(0.5)));
  // save and restore confine the translate and rotate to this stamp, so later helpers draw in
  // unrotated page pixels.
  painter.save();
  painter.translate(p.at(x, y));
  painter.rotate(p.between(-15, 15));
  // Half the stamps are two rings of 10 and 7.5 mm radius around a word; the other half are a 28 ×
  // 10 mm box around two centred lines.
  if (p.pick(2)) {
    painter.drawEllipse(QPointF(0, 0), p.px(10), p.px(10));
    painter.drawEllipse(QPointF(0, 0), p.px(7.5), p.px(7.5));
    painter.setFont(p.font("DejaVu Sans", 6, true));
    painter.drawText(QRectF(-p.px(7), -p.px(2), p.px(14), p.px(4)), Qt::AlignCenter, QStringLiteral("PAID"));
  } else {
    painter.drawRect(QRectF(-p.px(14), -p.px(5), p.px(28), p.px(10)));
    painter.setFont(p.font("DejaVu Sans", 7, true));
    painter.drawText(QRectF(-p.px(13), -p.px(4.5), p.px(26), p.px(9)), Qt::AlignCenter,
                     QStringLiteral("RECEIVED\n12 MAR 2024"));
  }
  painter.restore();
}

// Things the feeder and the paper add, on any sheet.
void paintShadow(Painter& p, QPainter& painter) {
  // Side 0 is left, 1 right, 2 top, and anything else bottom. The band is 2.5 to 6 mm deep, about
  // 30 to 71 px at 300 dpi.
  const int side = p.pick(4);
  const double depth = p.px(p.between(2.5, 6));
  const QRectF page(0, 0, p.image.width(), p.image.height());
  QRectF band;
  QPointF from, to;
  switch (side) {
    case 0:
      band = QRectF(0, 0, depth, page.height()), from = {0, 0}, to = {depth, 0};
      break;
    case 1:
      band = QRectF(page.width() - depth, 0, depth, page.height()), from = {page.width(), 0},
      to = {page.width() - depth, 0};
      break;
    case 2:
      band = QRectF(0, 0, page.width(), depth), from = {0, 0}, to = {0, depth};
      break;
    default:
      band = QRectF(0, page.height() - depth, page.width(), depth), from = {0, page.height()},
      to = {0, page.height() - depth};
      break;
  }
  // The gradient runs inward from the sheet's edge, from dark grey to the paper colour at zero
  // alpha, so the inner side blends in without a seam.
  QLinearGradient shadow(from, to);
  shadow.setColorAt(0, QColor(70, 70, 70));
  QColor clear = p.paper;
  clear.setAlpha(0);
  shadow.setColorAt(1, clear);
  painter.fillRect(band, shadow);
}

void paintDarkBorder(Painter& p, QPainter& painter) {
  // A sheet a little narrower than the scan and slightly skewed.
  const double left = p.between(3, 9), right = p.between(2, 8), skew = p.between(-3, 3);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(28, 28, 30));
  const double w = kA4WidthMm, h = kA4HeightMm;
  // Left strip: left mm wide at the top and left + skew at the bottom, so left 6 with skew 3
  // widens from 6 to 9 mm.
  painter.drawPolygon(QPolygonF({p.at(0, 0), p.at(left, 0), p.at(left + skew, h), p.at(0, h)}));
  // The right strip is right mm wide at the top and right + skew at the bottom, so both strips
  // lean the same way.
  painter.drawPolygon(QPolygonF({p.at(w - right, 0), p.at(w, 0), p.at(w, h), p.at(w - right - skew, h)}));
  // Half the time, a dark band 2 to 6 mm deep also covers the top edge.
  if (p.pick(2)) painter.drawRect(QRectF(0, 0, p.image.width(), p.px(p.between(2, 6))));
}

void paintHoles(Painter& p, QPainter& painter) {
  // Hole centre 10 to 13 mm from the edge, 5.5 to 6.5 mm across; one dark or mid-grey backing
  // serves every hole on the sheet.
  const double centre = p.between(10, 13), diameter = p.between(5.5, 6.5);
  const QColor backing = p.pick(2) ? QColor(60, 60, 62) : QColor(110, 110, 112);
  painter.setPen(Qt::NoPen);
  // pick(3) != 0 puts the holes on the left edge two times in three, otherwise along the top.
  const bool left = p.pick(3) != 0;
  const int holes = p.pick(2) ? 2 : 4;
  const double pitch = holes == 2 ? 80 : 80.0 / 3 * 1.0;
  for (int i = 0; i < holes; ++i) {
    // Holes are centred on the edge's midpoint: two holes on the left give along = 148.5 ∓ 40,
    // that is 108.5 and 188.5 mm.
    const double along = (left ? kA4HeightMm : kA4WidthMm) / 2 + (i - (holes - 1) / 2.0) * pitch;
    QRadialGradient rim(left ? p.at(centre, along) : p.at(along, centre), p.px(diameter / 2));
    rim.setColorAt(0, backing);
    // Flat backing out to 85 % of the radius, then a lighter rim.
    rim.setColorAt(0.85, backing);
    rim.setColorAt(1, backing.lighter(150));
    painter.setBrush(rim);
    painter.drawEllipse(left ? p.at(centre, along) : p.at(along, centre), p.px(diameter / 2), p.px(diameter / 2));
  }
}

void paintStaple(Painter& p, QPainter& painter) {
  painter.save();
  // The staple starts 6 to 14 mm in from the top and from a side edge.
  const double x = p.between(6, 14), y = p.between(6, 14);
  const bool right = p.pick(2);
  painter.translate(p.at(right ? kA4WidthMm - x : x, y));
  // Half the staples lie at 35 to 50 degrees, mirrored for the right corner; the rest lie within 5
  // degrees of level.
  painter.rotate(p.pick(2) ? p.between(-50, -35) * (right ? -1 : 1) : p.between(-5, 5));
  // The gradient runs across the 0.8 mm thickness, dark, light, dark; the staple extends 12.5 mm
  // from the translated point.
  QLinearGradient metal(0, -p.px(0.4), 0, p.px(0.4));
  metal.setColorAt(0, QColor(90, 90, 95));
  metal.setColorAt(0.5, QColor(175, 175, 180));
  metal.setColorAt(1, QColor(80, 80, 85));
  painter.setPen(Qt::NoPen);
  painter.setBrush(metal);
  painter.drawRoundedRect(QRectF(0, -p.px(0.4), p.px(12.5), p.px(0.8)), p.px(0.3), p.px(0.3));
  painter.restore();
}

void paintSpecks(Painter& p, QPainter& painter) {
  painter.setPen(Qt::NoPen);
  // 20 to 79 specks, each kept 5 mm inside every edge.
  const int specks = 20 + p.pick(60);
  for (int i = 0; i < specks; ++i) {
    // 0.1 to 0.3 mm: a dark dot of 0.4 mm or more is the size of a full stop.
    const double r = p.px(p.between(0.05, 0.15));
    // Hue 0 with saturation 0 is a neutral grey of value 40 to 149.
    painter.setBrush(QColor::fromHsv(0, 0, static_cast<int>(p.between(40, 150))));
    painter.drawEllipse(p.at(p.between(5, 205), p.between(5, 292)), r, r * p.between(0.6, 1.0));
  }
  // A fibre or two: hair-thin and faint.
  for (int i = 0; i < 2; ++i) {
    // Each fibre is a quadratic curve 3 to 6 mm long and 0.05 mm wide, 60 levels below the paper.
    const QPointF start = p.at(p.between(20, 190), p.between(20, 270));
    QPainterPath path(start);
    path.quadTo(start + QPointF(p.px(2), p.px(p.between(-2, 2))),
                start + QPointF(p.px(p.between(3, 6)), p.px(p.between(-2, 2))));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(p.belowPaper(60), p.px(0.05)));
    painter.drawPath(path);
  }
}

// The back's print seen through the sheet: mirrored, soft and faint.
void paintShowThrough(Painter& p, QPainter& painter) {
  painter.save();
  // Translating by the width, then scaling x by -1, mirrors the page, so text drawn at x = 25 mm
  // lands 25 mm from the right edge, reading backwards.
  painter.translate(p.image.width(), 0);
  painter.scale(-1, 1);
  // The ink is 8 to 15 levels below the paper.
  const QColor faint = p.belowPaper(static_cast<int>(p.between(8, 16)));
  painter.setFont(p.font("DejaVu Serif", 16, true));
  painter.setPen(faint);
  painter.drawText(p.at(25, 35), p.words(4));
  painter.setFont(p.font("DejaVu Serif", 11));
  for (int line = 0; line < 30; ++line) painter.drawText(p.at(25, 50 + line * 7), p.words(9));
  painter.restore();
}

// Integer luma with weights summing to 256: the shift divides by 256 and the added 128 rounds to
// nearest. Paper (250, 250, 248) gives (19250 + 37500 + 7192 + 128) >> 8 = 250.
int lumaOf(const QColor& c) { return (77 * c.red() + 150 * c.green() + 29 * c.blue() + 128) >> 8; }

// Holes for a ring binder (ISO 838): 6 mm across, centred 12 mm from the
// edge, 80 mm apart, two or four along the middle of one edge (the back of a
// sheet punched on the left has them on the right). Through a hole the
// feeder's backing shows: dark, or grey with the rim's shadow as a darker
// crescent on the side the lamp does not reach.
struct Punching {
  // The hole count; paintIsoHoles centres the row on the middle of the chosen edge.
  int holes;
  // The punched edge; Left and Right run the holes along the 297 mm height, Top and Bottom along
  // the 210 mm width.
  enum Side { Left, Right, Top, Bottom } side;
  enum Backing { Dark, Grey } backing;
};

// The layouts the corpus goes through; a sheet's variant picks one.
constexpr Punching kPunchings[] = {
    {2, Punching::Left, Punching::Dark},  {4, Punching::Left, Punching::Grey},   {2, Punching::Right, Punching::Dark},
    {4, Punching::Right, Punching::Grey}, {2, Punching::Top, Punching::Grey},    {2, Punching::Left, Punching::Grey},
    {4, Punching::Left, Punching::Dark},  {2, Punching::Bottom, Punching::Dark}, {2, Punching::Right, Punching::Grey},
};

void paintIsoHoles(Painter& p, QPainter& painter, const Punching& punching) {
  const bool alongHeight = punching.side == Punching::Left || punching.side == Punching::Right;
  const double length = alongHeight ? kA4HeightMm : kA4WidthMm;
  // The sheet sits a little off the punch's guide.
  const double middle = length / 2 + p.between(-4, 4);
  const double fromEdge = p.between(11, 13);
  // Dark backing is 20 to 69 grey levels and grey backing 110 to 159; one value serves every hole
  // on the sheet.
  const int backing =
      punching.backing == Punching::Dark ? static_cast<int>(p.between(20, 70)) : static_cast<int>(p.between(110, 160));
  // Shift of the rim shadow, 0.5 to 1.2 mm down or up, chosen once so every hole on a sheet is
  // shaded on the same side.
  const double shadowShift = p.between(0.5, 1.2) * (p.pick(2) ? 1 : -1);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < punching.holes; ++i) {
    // With two holes, the offsets from the middle are -40 and +40 mm. With four they are -120,
    // -40, 40 and 120, so on the left the outer holes sit 28.5 mm from the ends before jitter.
    const double along = middle + (i - (punching.holes - 1) / 2.0) * 80.0;
    // Left and Top measure from the near edge, Right and Bottom from the far one: Right at 12 mm
    // gives x = 198 mm.
    const double across = punching.side == Punching::Left || punching.side == Punching::Top
                              ? fromEdge
                              : (alongHeight ? kA4WidthMm : kA4HeightMm) - fromEdge;
    const QPointF centre = alongHeight ? p.at(across, along) : p.at(along, across);
    // Diameter 5.7 to 6.3 mm, drawn afresh for each hole.
    const double radius = p.px(p.between(5.7, 6.3) / 2);
    // The backing lies out of focus: the hole's edge is soft.
    QRadialGradient hole(centre, radius);
    const QColor inside(backing, backing, backing + 2);
    hole.setColorAt(0, inside);
    // Solid to 88 % of the radius, then fading to alpha 90 at the edge.
    hole.setColorAt(0.88, inside);
    hole.setColorAt(1, QColor(backing, backing, backing + 2, 90));
    painter.setBrush(hole);
    painter.drawEllipse(centre, radius, radius);
    if (punching.backing == Punching::Grey) {
      // The shadow of the rim, across the feed.
      QPainterPath disc, lit;
      disc.addEllipse(centre, radius, radius);
      lit.addEllipse(centre + QPointF(0, p.px(shadowShift)), radius, radius);
      // Sixty levels darker than the backing; grey backing of at least 110 keeps these values
      // positive.
      painter.setBrush(QColor(backing - 60, backing - 60, backing - 58));
      painter.drawPath(disc.subtracted(lit));
    }
  }
}

// Dust from a feeder: hundreds of specks of 0.1 to 0.3 mm, grey to black,
// scattered over the sheet; some lie in short chains of up to seven, touching.
void paintDust(Painter& p, QPainter& painter) {
  painter.setPen(Qt::NoPen);
  // 150 to 599 starting points, each kept 3 mm inside the edges.
  const int specks = 150 + p.pick(450);
  for (int i = 0; i < specks; ++i) {
    QPointF at(p.between(3, kA4WidthMm - 3), p.between(3, kA4HeightMm - 3));
    // One start in eight begins a chain of 1 to 6 further specks, so a chain holds up to seven.
    const int touching = p.pick(8) == 0 ? 1 + p.pick(6) : 0;
    double direction = p.between(0, 2 * std::numbers::pi);
    double diameter = p.between(0.1, 0.3);
    for (int k = 0; k <= touching; ++k) {
      const int grey = static_cast<int>(p.between(30, 140));
      painter.setBrush(QColor(grey, grey, grey));
      const double r = p.px(diameter / 2);
      painter.save();
      // at is in millimetres and is converted here; the rotation turns each elliptical speck to a
      // random angle.
      painter.translate(p.at(at.x(), at.y()));
      painter.rotate(p.between(0, 180));
      painter.drawEllipse(QPointF(0, 0), r, r * p.between(0.6, 1));
      painter.restore();
      // The next speck touches this one, roughly further along.
      const double next = p.between(0.1, 0.3);
      // The direction wanders by up to 0.7 rad per step, bending the chain.
      direction += p.between(-0.7, 0.7);
      // Steps 85 % of the two radii's sum, so neighbours overlap slightly: 0.2 mm then 0.3 mm
      // moves 0.2125 mm against a 0.25 mm sum.
      at += QPointF(std::cos(direction), std::sin(direction)) * (diameter + next) / 2 * 0.85;
      diameter = next;
    }
  }
}

// The back's print seen through thin paper: a mirrored letter whose strokes
// lie about a tenth of the paper's brightness below it.
void paintPrintedBack(Painter& p, QPainter& painter) {
  painter.save();
  painter.translate(p.image.width(), 0);
  painter.scale(-1, 1);
  // Paper luma times 0.08 to 0.12, rounded: white paper of luma 250 at 0.1 is 25 levels darker,
  // giving (225, 225, 223).
  const QColor faint = p.belowPaper(static_cast<int>(std::lround(lumaOf(p.paper) * p.between(0.08, 0.12))));
  painter.setPen(faint);
  // One left margin, 20 to 28 mm in the mirrored frame, shared by heading and body.
  const double left = p.between(20, 28);
  painter.setFont(p.font("DejaVu Sans", p.between(14, 18), true));
  painter.drawText(p.at(left, p.between(25, 35)), p.words(3));
  const QFont body = p.font(p.pick(2) ? "DejaVu Serif" : "DejaVu Sans", p.between(10, 12));
  painter.setFont(body);
  double y = p.between(50, 60);
  const int lines = 24 + p.pick(12);
  for (int line = 0; line < lines; ++line, y += 6.5) {
    if (line % 7 == 6) y += 4;  // a paragraph
    painter.drawText(p.at(left, y), p.words(8 + p.pick(3)));
  }
  painter.restore();
}

// A printed tint of small dots (a screened grey field on a form) or a dotted
// line to write on: each dot is no bigger than a speck of dust.
void paintDotPattern(Painter& p, QPainter& painter, bool line) {
  painter.setPen(Qt::NoPen);
  // One ink for every dot of the pattern.
  painter.setBrush(ink(p));
  const double x0 = p.between(25, 60), y0 = p.between(40, 220);
  // Dot diameter 0.22 to 0.3 mm; each ellipse gets half of it as radius.
  const double dot = p.between(0.22, 0.3);
  if (line) {
    const double pitch = p.between(0.8, 1.2), length = p.between(50, 100);
    // A dotted line at 0.8 to 1.2 mm pitch over 50 to 100 mm, about 42 to 125 dots.
    for (double x = 0; x < length; x += pitch) painter.drawEllipse(p.at(x0 + x, y0), p.px(dot / 2), p.px(dot / 2));
    return;
  }
  // A tint grid at 0.5 to 0.7 mm pitch over 25–60 by 6–15 mm: 40 by 10 mm at 0.6 mm is about 67 ×
  // 17 = 1139 dots.
  const double pitch = p.between(0.5, 0.7), width = p.between(25, 60), height = p.between(6, 15);
  for (double y = 0; y < height; y += pitch)
    for (double x = 0; x < width; x += pitch) painter.drawEllipse(p.at(x0 + x, y0 + y), p.px(dot / 2), p.px(dot / 2));
}

// A tick in light pencil, 3 to 5 mm tall.
void paintTick(Painter& p, QPainter& painter) {
  const double x = p.between(30, 180), y = p.between(30, 270), size = p.between(3, 5);
  QPainterPath tick(p.at(x, y));
  // First a short stroke down and right, to 45 % of the size below the start, then a longer stroke
  // up and right, to 55 % above it.
  tick.quadTo(p.at(x + size * 0.2, y + size * 0.25), p.at(x + size * 0.3, y + size * 0.45));
  tick.quadTo(p.at(x + size * 0.55, y - size * 0.1), p.at(x + size * 0.9, y - size * 0.55));
  painter.setBrush(Qt::NoBrush);
  // 55 to 74 levels below the paper, 0.2 to 0.3 mm wide, with rounded ends and joins.
  painter.setPen(QPen(p.belowPaper(static_cast<int>(p.between(55, 75))), p.px(p.between(0.2, 0.3)), Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(tick);
}

// Adds the same Gaussian value to all three channels of each pixel, so the noise stays grey. It
// needs 3 bytes per pixel, which is why paintSheet converts to RGB888 first.
void addNoise(Painter& p, double sigma) {
  std::normal_distribution<float> noise(0.0f, static_cast<float>(sigma));
  // 4096 samples are drawn once from the shared generator and then looked up per pixel, so each
  // pixel costs only a table lookup.
  std::vector<int> table(4096);
  for (int& value : table) value = static_cast<int>(std::lround(noise(p.random)));
  // A xorshift state seeded from the shared generator; or-ing in 1 keeps it non-zero, since a zero
  // state would stay zero forever.
  std::uint32_t state = static_cast<std::uint32_t>(p.random()) | 1u;
  for (int y = 0; y < p.image.height(); ++y) {
    uchar* line = p.image.scanLine(y);
    // Only width × 3 bytes per row are touched; any padding at the end of a scan line is left
    // alone.
    for (int x = 0; x < p.image.width() * 3; x += 3) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      // The low 12 bits of the state index the table.
      const int n = table[state & 4095];
      for (int c = 0; c < 3; ++c) line[x + c] = static_cast<uchar>(std::clamp(line[x + c] + n, 0, 255));
    }
  }
}

}  // namespace

// Relies on every content kind being declared before Empty in SheetKind.
bool hasContent(SheetKind kind) { return kind < SheetKind::Empty; }

QString sheetName(const CorpusSheet& sheet) {
  // Indexed by the enum's value, so this list must follow SheetKind's order exactly.
  static const char* const kinds[] = {
      "text line",   "letter",          "signature",     "pencil note", "stamp",       "faded print",
      "page number", "initials",        "dot pattern",   "full stop",   "pencil tick", "light signature",
      "empty",       "recycled flecks", "feeder shadow", "dark border", "punch holes", "staple",
      "dust specks", "show-through",    "punched",       "feeder dust", "printed back"};
  static const char* const papers[] = {"white", "cream", "recycled grey", "blue"};
  // Indexed by ScanMode; colour adds nothing to the name.
  static const char* const modes[] = {"", ", grey", ", b&w"};
  QString kind = QString::fromLatin1(kinds[static_cast<int>(sheet.kind)]);
  // Odd variants are dotted lines and even ones tints, matching what paintSheet tells
  // paintDotPattern.
  if (sheet.kind == SheetKind::DotPattern) kind += QLatin1String(sheet.variant % 2 ? " (line)" : " (tint)");
  if (sheet.kind == SheetKind::Punched) kind += QStringLiteral(" #%1").arg(sheet.variant);
  if (sheet.letterBack) kind += QLatin1String(", letter back");
  QString scan;
  // Resolution and mode appear only when they differ from 300 dpi colour.
  if (sheet.dotsPerInch != 300 || sheet.mode != ScanMode::Colour)
    scan = QStringLiteral(", %1 dpi%2").arg(sheet.dotsPerInch).arg(QString::fromLatin1(modes[int(sheet.mode)]));
  // The four-argument arg fills %1 to %4 at once, and the second arg fills %5 with the seed. A
  // punched sheet of variant 3 on white at 150 dpi in line art with seed 50 reads "punched #3 on
  // white, 150 dpi, b&w (50)".
  return QStringLiteral("%1%2 on %3%4 (%5)")
      .arg(kind, QString::fromLatin1(sheet.busy ? ", busy" : ""),
           QString::fromLatin1(papers[static_cast<int>(sheet.paper)]), scan)
      .arg(sheet.seed);
}

std::vector<CorpusSheet> blankCorpus() {
  using K = SheetKind;
  using P = PaperKind;
  using M = ScanMode;
  std::vector<CorpusSheet> sheets;
  // Seeds start at 1 and rise by one per sheet, so each sheet in the list has its own seed and its
  // own name.
  unsigned seed = 1;
  // The first sixteen kinds, each on three papers, some on blue, then each as
  // a busy sheet: colour at 300 dpi.
  const K first[] = {K::TextLine,   K::Letter,   K::Signature,  K::PencilNote,     K::Stamp,        K::FadedPrint,
                     K::PageNumber, K::Initials, K::Empty,      K::RecycledFlecks, K::FeederShadow, K::DarkBorder,
                     K::PunchHoles, K::Staple,   K::DustSpecks, K::ShowThrough};
  // Sixteen kinds on white, cream and recycled grey: 48 sheets.
  for (const K kind : first)
    for (const P paper : {P::White, P::Cream, P::RecycledGrey}) sheets.push_back({kind, paper, seed++});
  // Five more on blue paper, 53 so far.
  for (const K kind : {K::TextLine, K::PencilNote, K::Empty, K::ShowThrough, K::FeederShadow})
    sheets.push_back({kind, P::Blue, seed++});
  const P papers[] = {P::White, P::Cream, P::RecycledGrey, P::Blue};
  // Each of the sixteen again as busy, with the paper cycling through the four by index: 69 so
  // far.
  for (int i = 0; i < static_cast<int>(std::size(first)); ++i)
    sheets.push_back({first[i], papers[i % 4], seed++, true});

  // What a feeder brings every day, and content that looks like it.
  const auto add = [&](K kind, P paper, int dpi = 300, M mode = M::Colour, int variant = 0, bool letterBack = false) {
    // Brace order follows CorpusSheet's fields: kind, paper, seed, busy, dots per inch, mode,
    // variant, letter back.
    sheets.push_back({kind, paper, seed++, false, dpi, mode, variant, letterBack});
  };
  // One sheet per punching layout, nine in all, on papers cycling by variant.
  for (int variant = 0; variant < static_cast<int>(std::size(kPunchings)); ++variant)
    add(K::Punched, papers[variant % 4], 300, M::Colour, variant);
  // Then five punched sheets at other resolutions and modes, 83 sheets so far.
  add(K::Punched, P::White, 150, M::Grey, 1);
  add(K::Punched, P::Cream, 600, M::Colour, 6);
  add(K::Punched, P::White, 300, M::LineArt, 2);
  add(K::Punched, P::White, 150, M::LineArt, 3);
  add(K::Punched, P::RecycledGrey, 150, M::Colour, 4);
  // Each of the two kinds gets four papers plus four resolution or mode variations, 16 sheets
  // together.
  for (const K kind : {K::FeederDust, K::PrintedBack}) {
    for (const P paper : papers) add(kind, paper);
    add(kind, P::White, 150, M::Grey);
    add(kind, P::Cream, 150, M::Colour);
    add(kind, P::White, 600, M::Colour);
    add(kind, P::RecycledGrey, 300, M::Grey);
  }
  add(K::FeederDust, P::White, 300, M::LineArt);
  add(K::FeederDust, P::Cream, 150, M::LineArt);
  add(K::PrintedBack, P::Blue, 600, M::Grey);
  // Punched, dusty and printed on the back: the back of a filed letter.
  for (int i = 0; i < 4; ++i) add(K::Empty, papers[i], 300, M::Colour, i, true);
  add(K::Empty, P::White, 150, M::Grey, 5, true);
  add(K::Empty, P::Cream, 600, M::Colour, 6, true);
  add(K::Empty, P::White, 300, M::LineArt, 7, true);

  for (const K kind : {K::DotPattern, K::FullStop, K::PencilTick, K::LightSignature}) {
    // Variants 0 to 3 alternate tint and dotted line for DotPattern; the other kinds ignore the
    // variant.
    for (int i = 0; i < 4; ++i) add(kind, papers[i], 300, M::Colour, i);
    add(kind, P::White, 150, M::Grey, 1);
    add(kind, P::Cream, 150, M::Colour, 0);
    add(kind, P::White, 600, M::Colour, 0);
    add(kind, P::RecycledGrey, 300, M::Grey, 1);
    // The same on the back of a punched, dusty letter.
    add(kind, papers[static_cast<int>(kind) % 4], 300, M::Colour, 0, true);
    add(kind, P::White, 150, M::Grey, 1, true);
  }
  for (const K kind : {K::DotPattern, K::FullStop}) {
    add(kind, P::White, 300, M::LineArt, 0);
    add(kind, P::Cream, 150, M::LineArt, 1);
  }
  // 153 sheets in total.
  return sheets;
}

QImage paintSheet(const CorpusSheet& sheet) {
  const int dotsPerInch = sheet.dotsPerInch;
  // The generator depends only on the sheet's seed, so a sheet always gets the same sequence of
  // draws. Helpers draw from it in call order, so changing how many values any helper draws shifts
  // every mark painted after it.
  Painter p{QImage(), double(dotsPerInch), std::mt19937(sheet.seed * 7919u + 17u), paperColour(sheet.paper)};
  // Pixel size from A4 at the sheet's resolution: 300 dpi gives 2480 × 3508.
  p.image = QImage(static_cast<int>(std::lround(p.px(kA4WidthMm))), static_cast<int>(std::lround(p.px(kA4HeightMm))),
                   QImage::Format_RGB32);
  // 300 dpi is 11811 dots per metre, stored so the image carries its resolution.
  const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / 0.0254));
  p.image.setDotsPerMeterX(dotsPerMeter);
  p.image.setDotsPerMeterY(dotsPerMeter);
  p.image.fill(p.paper);
  {
    // The painter lives in this block so it is finished before the image is converted below.
    QPainter painter(&p.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPaper(p, painter, sheet.paper);
    // The letter back, dust and holes are painted before the kind's own marks, which therefore lie
    // on top.
    if (sheet.letterBack) {
      paintPrintedBack(p, painter);
      paintDust(p, painter);
      // Taking the variant modulo the table size keeps any variant in range.
      paintIsoHoles(p, painter, kPunchings[sheet.variant % std::size(kPunchings)]);
    }
    // Drawn for every kind, even those that ignore them, so removing them would change every later
    // draw.
    const double left = p.between(20, 30), top = p.between(25, 60);
    switch (sheet.kind) {
      case SheetKind::TextLine:
        paintText(p, painter, p.font("DejaVu Serif", p.between(10, 12)), ink(p), left, top, p.words(7));
        break;
      case SheetKind::Letter: {
        const QFont font = p.font(p.pick(2) ? "DejaVu Serif" : "DejaVu Sans", p.between(10, 12));
        const QColor colour = ink(p);
        for (int line = 0; line < 3; ++line) paintText(p, painter, font, colour, left, top + line * 6, p.words(9));
        break;
      }
      case SheetKind::Signature:
        paintSignature(p, painter, p.between(110, 150), p.between(200, 260));
        break;
      case SheetKind::PencilNote:
        paintPencil(p, painter, p.between(30, 120), p.between(20, 270), p.words(3));
        break;
      case SheetKind::Stamp:
        paintStamp(p, painter);
        break;
      case SheetKind::FadedPrint: {
        const QFont font = p.font("DejaVu Serif", p.between(10, 12));
        const QColor faded = p.belowPaper(static_cast<int>(p.between(55, 75)));
        for (int line = 0; line < 2; ++line) paintText(p, painter, font, faded, left, top + line * 6, p.words(8));
        break;
      }
      case SheetKind::PageNumber:
        // A digit from 1 to 9 near the bottom centre, at x 103 mm with a baseline at 285 mm.
        paintText(p, painter, p.font("DejaVu Sans", 10), QColor(30, 30, 30), 103, 285, QString::number(1 + p.pick(9)));
        break;
      case SheetKind::Initials:
        paintText(p, painter, p.font("DejaVu Sans", 10, false, true), QColor(20, 30, 110), p.between(150, 185),
                  p.between(240, 280), QStringLiteral("JM"));
        break;
      case SheetKind::DotPattern:
        paintDotPattern(p, painter, sheet.variant % 2 == 1);
        break;
      case SheetKind::FullStop:
        paintText(p, painter, p.font(p.pick(2) ? "DejaVu Serif" : "DejaVu Sans", p.between(10, 12)), ink(p),
                  p.between(25, 180), p.between(30, 270), QStringLiteral("."));
        break;
      case SheetKind::PencilTick:
        paintTick(p, painter);
        break;
      case SheetKind::LightSignature: {
        // Pale blue ink: a pen running dry, or a light felt tip.
        QColor pale(30, 40, 120);
        // Alpha 0.28 to 0.4 over the default signature blue.
        pale.setAlphaF(p.between(0.28, 0.4));
        paintSignature(p, painter, p.between(100, 150), p.between(190, 260), pale);
        break;
      }
      case SheetKind::Empty:
        break;
      case SheetKind::RecycledFlecks:
        paintFlecks(p, painter, 2500);
        break;
      case SheetKind::FeederShadow:
        paintShadow(p, painter);
        break;
      case SheetKind::DarkBorder:
        paintDarkBorder(p, painter);
        break;
      case SheetKind::PunchHoles:
        paintHoles(p, painter);
        break;
      case SheetKind::Staple:
        paintStaple(p, painter);
        break;
      case SheetKind::DustSpecks:
        paintSpecks(p, painter);
        break;
      case SheetKind::ShowThrough:
        paintShowThrough(p, painter);
        break;
      case SheetKind::Punched:
        paintIsoHoles(p, painter, kPunchings[sheet.variant % std::size(kPunchings)]);
        break;
      case SheetKind::FeederDust:
        paintDust(p, painter);
        break;
      case SheetKind::PrintedBack:
        paintPrintedBack(p, painter);
        break;
    }
    // Busy sheets always get a shadow and specks, holes half the time, a staple one time in three,
    // and show-through half the time.
    if (sheet.busy) {
      paintShadow(p, painter);
      paintSpecks(p, painter);
      if (p.pick(2)) paintHoles(p, painter);
      if (p.pick(3) == 0) paintStaple(p, painter);
      if (p.pick(2)) paintShowThrough(p, painter);
    } else if (hasContent(sheet.kind)) {
      // Content sheets come with a scanner's leftovers too, now and then.
      if (p.pick(3) == 0) paintShadow(p, painter);
      if (p.pick(3) == 0) paintSpecks(p, painter);
    }
  }
  // RGB888 gives addNoise its 3-bytes-per-pixel layout.
  p.image = p.image.convertToFormat(QImage::Format_RGB888);
  // Noise sigma is 5 levels on recycled paper and 3.5 on the rest.
  addNoise(p, sheet.paper == PaperKind::RecycledGrey ? 5.0 : 3.5);
  if (sheet.mode == ScanMode::Grey) return p.image.convertToFormat(QImage::Format_Grayscale8);
  if (sheet.mode == ScanMode::LineArt)
    return p.image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  return p.image;
}

}  // namespace bench
