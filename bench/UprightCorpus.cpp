/*
 * Builds a labelled corpus for the orientation test: text pages that cycle through four layouts,
 * three colour modes, three font families and four sizes, followed by four pages without text.
 * Most text pages are drawn through Painter, whose constructor opens a QPainter on a fresh canvas.
 * A layout function then draws into it, and finish() must come last: it ends painting, adds noise
 * and converts the page to the chosen pixel format. Photo pages reuse makeSyntheticPage and paint
 * over it. Every page leaves with 300 dpi set, and each text page is flagged as having text while
 * the others are not.
 */
#include "bench/UprightCorpus.h"

#include "bench/SyntheticPage.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <random>

namespace bench {

namespace {

// Used both to turn point sizes into pixels and for the dots per metre on every page.
constexpr int kDpi = 300;
// Where makeSyntheticPage paints its photo.
const QRect kPhotoBlock(236, 1140, 1240, 880);

// Drawn uniformly with replacement by words() and paragraph().
const char* const kVocabulary[] = {
    "the",      "of",       "and",       "to",        "in",        "is",        "for",       "that",    "with",
    "on",       "as",       "by",        "this",      "from",      "at",        "invoice",   "payment", "account",
    "number",   "customer", "order",     "delivery",  "contract",  "agreement", "date",      "amount",  "total",
    "please",   "within",   "days",      "receipt",   "address",   "street",    "company",   "service", "letter",
    "meeting",  "report",   "office",    "document",  "machine",   "paper",     "insurance", "Monday",  "Friday",
    "December", "London",   "reference", "quarterly", "statement", "balance",   "transfer",  "2024",    "No."};

// The enumerator order matters: uprightCorpus casts i % 4 and (i / 4) % 3 into these, and indexes
// kindNames and colourNames in the same order.
enum class Kind { Letter, Form, TwoColumns, PhotoWithCaption };
enum class Colours { BlackAndWhite, Grey, Colour };

// Holds the canvas, its painter, the page's own random generator and the ink colour. Colour pages
// get dark blue ink on cream, while black and white and grey pages get near-black on near-white.
struct Painter {
  QImage canvas;
  QPainter painter;
  std::mt19937 random;
  QColor ink;

  Painter(unsigned seed, Colours colours)
      : canvas(kA4At300Dpi, QImage::Format_RGB32),
        random(seed),
        ink(colours == Colours::Colour ? QColor(25, 35, 95) : QColor(20, 20, 20)) {
    canvas.fill(colours == Colours::Colour ? QColor(247, 243, 230) : QColor(252, 252, 252));
    // The canvas is filled before painting starts. The pen is set only after begin() because
    // begin() resets the painter's settings.
    painter.begin(&canvas);
    painter.setPen(ink);
  }

  QString words(int count) {
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kVocabulary)) - 1);
    QString text;
    for (int i = 0; i < count; ++i) {
      if (i) text += QLatin1Char(' ');
      text += QString::fromLatin1(kVocabulary[pick(random)]);
    }
    return text;
  }

  // Converts points to pixels at 300 dpi, rounding half up. For example, 10 pt becomes 10 × 300 /
  // 72 = 41.67, plus 0.5, which gives 42 px.
  void font(const QString& family, double points, bool bold = false) {
    QFont f(family);
    f.setPixelSize(static_cast<int>(points * kDpi / 72.0 + 0.5));
    f.setBold(bold);
    painter.setFont(f);
  }

  // Lines of words from `top` between `left` and `right`, down to `bottom`;
  // the baseline below the last line.
  double paragraph(double left, double right, double top, double bottom, int lines) {
    // The first baseline sits one ascent below `top`, so the glyph tops start at `top`. Lines stop
    // after `lines` of them or once a baseline reaches `bottom`.
    const QFontMetricsF metrics(painter.font());
    double baseline = top + metrics.ascent();
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kVocabulary)) - 1);
    for (int line = 0; line < lines && baseline < bottom; ++line) {
      double x = left;
      for (;;) {
        const QString word = QString::fromLatin1(kVocabulary[pick(random)]);
        const double width = metrics.horizontalAdvance(word);
        // A word that would cross `right` ends the line. If even the first word is too wide, the
        // line stays empty but the baseline still moves down.
        if (x + width > right) break;
        painter.drawText(QPointF(x, baseline), word);
        x += width + metrics.horizontalAdvance(QLatin1Char(' '));
      }
      // Lines are spaced at 1.4 times the font height. The returned baseline is the one after the
      // last drawn line, and callers use it as their next top.
      baseline += metrics.height() * 1.4;
    }
    return baseline;
  }

  QImage finish(Colours colours) {
    // Ending the painter before the pixel loop ensures the drawing is complete before the pixels
    // are changed.
    painter.end();
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < canvas.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
      // The step is 3 pixels (QRgb values, not bytes), so one pixel in three gets an offset of -10
      // to 10, the same on all three channels.
      for (int x = 0; x < canvas.width(); x += 3) {
        const int n = noise(random);
        const QRgb p = line[x];
        line[x] =
            qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255), std::clamp(qBlue(p) + n, 0, 255));
      }
    }
    QImage page;
    switch (colours) {
      case Colours::BlackAndWhite:
        // ThresholdDither gives a plain cut to black or white with no dither pattern.
        page = canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        break;
      case Colours::Grey:
        page = canvas.convertToFormat(QImage::Format_Grayscale8);
        break;
      case Colours::Colour:
        page = canvas.convertToFormat(QImage::Format_RGB888);
        break;
    }
    const int dotsPerMeter = qRound(kDpi / 0.0254);
    page.setDotsPerMeterX(dotsPerMeter);
    page.setDotsPerMeterY(dotsPerMeter);
    return page;
  }
};

// Cycled by (i / 12) % 3 in uprightCorpus.
const QString kFamilies[] = {QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans"),
                             QStringLiteral("DejaVu Sans Mono")};

// A letter: a bold heading 6 pt larger than the body, a sender block at the right (x 1450 to
// 2230), an addressee block at the left, and body paragraphs of 3 to 7 lines. The loop always
// ends, because each paragraph call returns at least y + 60 plus an ascent.
void letter(Painter& p, const QString& family, double points) {
  p.font(family, points + 6, true);
  p.painter.drawText(QPointF(250, 330), p.words(3));
  p.font(family, points);
  double y = p.paragraph(1450, 2230, 450, 900, 4);  // the sender
  y = p.paragraph(250, 1100, y + 80, y + 600, 4);   // the addressee
  p.painter.drawText(QPointF(250, y + 150), QStringLiteral("Dear customer,"));
  y += 200;
  std::uniform_int_distribution<int> lines(3, 7);
  while (y < 2900) y = p.paragraph(250, 2230, y + 60, 3000, lines(p.random));
  p.painter.drawText(QPointF(250, y + 120), QStringLiteral("Sincerely,"));
}

// A form: eight labels, each followed by a rule to the right margin, with three words written on
// every odd field. Then a 12-row table holding words, whole amounts and amounts ending in .50, and
// a closing paragraph.
void form(Painter& p, const QString& family, double points) {
  p.font(family, points + 4, true);
  p.painter.drawText(QPointF(250, 330), p.words(2).toUpper());
  p.font(family, points);
  const QFontMetricsF metrics(p.painter.font());
  double y = 500;
  for (int field = 0; field < 8; ++field) {
    const QString label = p.words(2) + QLatin1Char(':');
    p.painter.drawText(QPointF(250, y), label);
    p.painter.drawLine(QPointF(300 + metrics.horizontalAdvance(label), y + 8), QPointF(2230, y + 8));
    if (field % 2) p.painter.drawText(QPointF(400 + metrics.horizontalAdvance(label), y - 4), p.words(3));
    y += metrics.height() * 2.2;
  }
  // A table of items: a grid with a word and an amount in each row.
  const double top = y + 80, rowHeight = metrics.height() * 1.8;
  const double columns[] = {250, 1300, 1800, 2230};
  // Rows 0 to 12 draw 13 rules, which bound 12 rows; the four x positions draw the verticals.
  for (int row = 0; row <= 12; ++row)
    p.painter.drawLine(QPointF(columns[0], top + row * rowHeight), QPointF(columns[3], top + row * rowHeight));
  for (double x : columns) p.painter.drawLine(QPointF(x, top), QPointF(x, top + 12 * rowHeight));
  std::uniform_int_distribution<int> amount(1, 9999);
  for (int row = 0; row < 12; ++row) {
    const double baseline = top + row * rowHeight + rowHeight * 0.7;
    p.painter.drawText(QPointF(columns[0] + 20, baseline), p.words(3));
    p.painter.drawText(QPointF(columns[1] + 20, baseline), QString::number(amount(p.random)));
    p.painter.drawText(QPointF(columns[2] + 20, baseline), QStringLiteral("%1.%2").arg(amount(p.random)).arg(50));
  }
  p.paragraph(250, 2230, top + 12 * rowHeight + 120, 3300, 4);
}

// Two columns (x 250 to 1180 and 1300 to 2230) are each filled on their own from y 520 until a
// paragraph ends past 3150.
void twoColumns(Painter& p, const QString& family, double points) {
  p.font(family, points + 8, true);
  p.painter.drawText(QPointF(250, 360), p.words(4));
  p.font(family, points);
  for (const auto& [left, right] : {std::pair{250.0, 1180.0}, std::pair{1300.0, 2230.0}}) {
    double y = 520;
    std::uniform_int_distribution<int> lines(4, 9);
    while (y < 3150) y = p.paragraph(left, right, y + 50, 3250, lines(p.random));
  }
}

QImage photoWithCaption(unsigned seed, Colours colours, const QString& family, double points) {
  // The photo page of the other benchmarks with its photo over the top half
  // of the page, a caption under it and the paragraphs at the foot.
  QImage page = makeSyntheticPage(seed);
  // The photo is copied before the fill below covers its block (rows 1140 to 2020 lie inside 200
  // to 2070).
  const QImage photo = page.copy(kPhotoBlock);
  QPainter painter(&page);
  // This paper-coloured rectangle hides the heading, the upper text, the photo and the text beside
  // it, leaving only the paragraphs from row 2080 down.
  painter.fillRect(QRect(180, 200, 2120, 1870), QColor(246, 243, 236));
  // Scales the 1240 by 880 block to 2008 by 1425, about 1.62 times each way, so the aspect is
  // kept. The caption's baseline at 1760 lies below the photo's bottom at 1675.
  painter.drawImage(QRect(236, 250, 2008, 1425), photo);
  QFont f(family);
  f.setPixelSize(static_cast<int>(points * kDpi / 72.0 + 0.5));
  f.setItalic(true);
  painter.setFont(f);
  painter.setPen(QColor(30, 30, 30));
  painter.drawText(QPointF(236, 1760), QStringLiteral("Figure %1: the office of the company in London").arg(seed % 9));
  painter.end();
  switch (colours) {
    case Colours::BlackAndWhite:
      return page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    case Colours::Grey:
      return page.convertToFormat(QImage::Format_Grayscale8);
    case Colours::Colour:
      // A colour page stays in makeSyntheticPage's RGB888. Unlike Painter pages, it gets no extra
      // noise beyond that page's own.
      return page;
  }
  return page;
}

}  // namespace

// Page i takes kind i % 4, colours (i / 4) % 3, family (i / 12) % 3 and size (i / 3) % 4. For
// example, i = 13 gives "form bw DejaVu Sans 10pt #13". Any 12 consecutive pages cover all 12
// pairs of kind and colour.
std::vector<UprightPage> uprightCorpus(int textPages, unsigned seed) {
  std::vector<UprightPage> pages;
  const char* const kindNames[] = {"letter", "form", "columns", "photo+caption"};
  const char* const colourNames[] = {"bw", "grey", "colour"};
  const double sizes[] = {10, 11, 12, 9};
  for (int i = 0; i < textPages; ++i) {
    const auto kind = static_cast<Kind>(i % 4);
    const auto colours = static_cast<Colours>((i / 4) % 3);
    const QString& family = kFamilies[(i / 12) % 3];
    const double points = sizes[(i / 3) % 4];
    // Seeds are spaced 7919 apart; unsigned arithmetic wraps instead of overflowing.
    const unsigned pageSeed = seed + static_cast<unsigned>(i) * 7919u;
    QImage picture;
    if (kind == Kind::PhotoWithCaption) {
      picture = photoWithCaption(pageSeed, colours, family, points);
    } else {
      Painter painter(pageSeed, colours);
      if (kind == Kind::Letter) letter(painter, family, points);
      if (kind == Kind::Form) form(painter, family, points);
      if (kind == Kind::TwoColumns) twoColumns(painter, family, points);
      picture = painter.finish(colours);
    }
    const int dotsPerMeter = qRound(kDpi / 0.0254);
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    pages.push_back({QStringLiteral("%1 %2 %3 %4pt #%5")
                         .arg(QLatin1String(kindNames[static_cast<int>(kind)]),
                              QLatin1String(colourNames[static_cast<int>(colours)]), family)
                         .arg(points)
                         .arg(i),
                     picture, true});
  }

  // Without text: blank sheets, a photo over the whole page, a sketch.
  pages.push_back({QStringLiteral("blank sheet"), makeBlankSheet(seed), false});
  // seed + 1 gives a sheet different from the first, and it is converted to 8-bit grey.
  pages.push_back({QStringLiteral("blank sheet, grey"),
                   makeBlankSheet(seed + 1).convertToFormat(QImage::Format_Grayscale8), false});
  {
    // The photo block is stretched over the whole page, covering all its text. Going from 1240 by
    // 880 to 2480 by 3508 scales it 2 times across and about 3.99 times down.
    QImage photo = makeSyntheticPage(seed + 2);
    const QImage block = photo.copy(kPhotoBlock);
    QPainter painter(&photo);
    painter.drawImage(QRect(0, 0, photo.width(), photo.height()), block);
    painter.end();
    pages.push_back({QStringLiteral("full-page photo"), photo, false});
  }
  {
    // Thirty cubic curves, 6 px wide, with random control points anywhere on the page and starting
    // at (600, 800). finish(Grey) adds the noise and converts the page to Grayscale8.
    Painter sketch(seed + 3, Colours::Grey);
    std::uniform_real_distribution<double> unit(0, 1);
    sketch.painter.setPen(QPen(QColor(40, 40, 40), 6));
    QPainterPath path(QPointF(600, 800));
    for (int i = 0; i < 30; ++i)
      path.cubicTo(QPointF(unit(sketch.random) * 2480, unit(sketch.random) * 3508),
                   QPointF(unit(sketch.random) * 2480, unit(sketch.random) * 3508),
                   QPointF(unit(sketch.random) * 2480, unit(sketch.random) * 3508));
    sketch.painter.drawPath(path);
    pages.push_back({QStringLiteral("sketch"), sketch.finish(Colours::Grey), false});
  }
  // Every page, text or not, leaves with 11811 dots per metre, whatever the conversions above
  // kept.
  for (UprightPage& page : pages) {
    const int dotsPerMeter = qRound(kDpi / 0.0254);
    page.picture.setDotsPerMeterX(dotsPerMeter);
    page.picture.setDotsPerMeterY(dotsPerMeter);
  }
  return pages;
}

}  // namespace bench
