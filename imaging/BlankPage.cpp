#include "imaging/BlankPage.h"

#include "imaging/Resolution.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <QRect>

namespace {

// Luma weights scaled to 256: a pixel's luma times 256.
constexpr int kRed = 77, kGreen = 150, kBlue = 29;

int lumaTimes256(QRgb colour) { return kRed * qRed(colour) + kGreen * qGreen(colour) + kBlue * qBlue(colour); }

// The page reduced to cells of about 1/100 inch: mean luma of each.
struct Cells {
  int columns = 0;
  int rows = 0;
  int cellPixels = 1;  // a cell's side in pixels
  double cellMm = 0;   // a cell's side in millimetres
  std::size_t size() const { return static_cast<std::size_t>(columns) * rows; }
  // Left uninitialised: the reduction writes every cell.
  std::unique_ptr<std::uint8_t[]> luma;
};

// Adds, for every cell of one band of cells, the luma (times 256) of the
// samples on one scan line. `at(line, x)` gives the luma of pixel x.
template <typename LumaAt>
void reduce(const QImage& image, int step, int block, Cells& cells, LumaAt at) {
  const int cellPixels = step * block;
  std::vector<std::uint32_t> sums(cells.columns);
  const std::uint32_t samples = static_cast<std::uint32_t>(block) * block * 256;
  // Division by multiplication, exact for sums below 2^24.
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 40) + samples - 1) / samples;
  for (int cy = 0; cy < cells.rows; ++cy) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int by = 0; by < block; ++by) {
      const uchar* line = image.constScanLine(cy * cellPixels + by * step);
      for (int cx = 0; cx < cells.columns; ++cx) {
        const int x0 = cx * cellPixels;
        std::uint32_t sum = 0;
        for (int bx = 0; bx < block; ++bx) sum += at(line, x0 + bx * step);
        sums[cx] += sum;
      }
    }
    std::uint8_t* out = cells.luma.get() + static_cast<std::size_t>(cy) * cells.columns;
    for (int cx = 0; cx < cells.columns; ++cx)
      out[cx] = static_cast<std::uint8_t>(((sums[cx] + samples / 2) * reciprocal) >> 40);
  }
}

// The common case, a colour page at 300 dpi: the three scan lines of a band
// of cells are added byte by byte first (which the compiler turns into vector
// code), then each cell's nine sums are weighted once.
void reduceRgb888ByThree(const QImage& image, Cells& cells) {
  const std::size_t bytes = static_cast<std::size_t>(cells.columns) * 9;
  std::vector<std::uint16_t> band(bytes);
  constexpr std::uint32_t samples = 9 * 256;
  for (int cy = 0; cy < cells.rows; ++cy) {
    const uchar* a = image.constScanLine(cy * 3);
    const uchar* b = image.constScanLine(cy * 3 + 1);
    const uchar* c = image.constScanLine(cy * 3 + 2);
    std::uint16_t* sum = band.data();
    for (std::size_t i = 0; i < bytes; ++i) sum[i] = static_cast<std::uint16_t>(a[i] + b[i] + c[i]);
    std::uint8_t* out = cells.luma.get() + static_cast<std::size_t>(cy) * cells.columns;
    for (int cx = 0; cx < cells.columns; ++cx) {
      const std::uint16_t* p = sum + 9 * cx;
      const std::uint32_t r = p[0] + p[3] + p[6];
      const std::uint32_t g = p[1] + p[4] + p[7];
      const std::uint32_t bl = p[2] + p[5] + p[8];
      out[cx] = static_cast<std::uint8_t>((kRed * r + kGreen * g + kBlue * bl + samples / 2) / samples);
    }
  }
}

// The page in one of the formats the measure reads directly, with its
// resolution and, for line art and indexed pages, each index's luma.
struct Page {
  QImage image;
  int dpi = 0;
  std::array<int, 256> palette{};  // luma times 256

  // Luma times 256 of pixel x on a scan line.
  int lumaAt(const uchar* line, int x) const {
    switch (image.format()) {
      case QImage::Format_Mono:
        return palette[(line[x >> 3] >> (7 - (x & 7))) & 1];
      case QImage::Format_MonoLSB:
        return palette[(line[x >> 3] >> (x & 7)) & 1];
      case QImage::Format_Indexed8:
        return palette[line[x]];
      case QImage::Format_Grayscale8:
        return line[x] * 256;
      case QImage::Format_RGB888: {
        const uchar* p = line + 3 * x;
        return kRed * p[0] + kGreen * p[1] + kBlue * p[2];
      }
      default:
        return lumaTimes256(reinterpret_cast<const QRgb*>(line)[x]);
    }
  }
};

Page preparePage(const QImage& original) {
  Page page{original, imaging::plausibleDotsPerInch(original)};
  QImage& image = page.image;
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      break;
    default:
      image = image.convertToFormat(image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
      break;
  }
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB ||
      image.format() == QImage::Format_Indexed8) {
    for (int i = 0; i < 256; ++i) page.palette[i] = i < image.colorCount() ? lumaTimes256(image.color(i)) : 0;
    // Line art without a palette: Qt's default, 0 black and 1 white.
    if (image.format() != QImage::Format_Indexed8 && image.colorCount() < 2) page.palette = {0, 255 * 256};
  }
  return page;
}

Cells reducePage(const Page& page) {
  const QImage& image = page.image;
  const int dpi = page.dpi;
  const int step = std::max(1, static_cast<int>(std::lround(dpi / 300.0)));
  const int block = std::max(1, static_cast<int>(std::lround(dpi / (100.0 * step))));
  const int cellPixels = step * block;

  Cells cells;
  cells.columns = std::max(1, image.width() / cellPixels);
  cells.rows = std::max(1, image.height() / cellPixels);
  cells.cellPixels = cellPixels;
  cells.cellMm = 25.4 * cellPixels / dpi;
  cells.luma.reset(new std::uint8_t[cells.size()]);
  if (image.width() < cellPixels || image.height() < cellPixels) {
    // Smaller than one cell: the mean of the whole image.
    cells.columns = cells.rows = 1;
    std::uint64_t sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += page.lumaAt(image.constScanLine(y), x);
    const std::uint64_t count = static_cast<std::uint64_t>(image.width()) * image.height() * 256;
    cells.luma[0] = static_cast<std::uint8_t>((sum + count / 2) / count);
    return cells;
  }

  const auto& table = page.palette;
  switch (image.format()) {
    case QImage::Format_Mono:
      reduce(image, step, block, cells,
             [&](const uchar* line, int x) { return table[(line[x >> 3] >> (7 - (x & 7))) & 1]; });
      break;
    case QImage::Format_MonoLSB:
      reduce(image, step, block, cells, [&](const uchar* line, int x) { return table[(line[x >> 3] >> (x & 7)) & 1]; });
      break;
    case QImage::Format_Indexed8:
      reduce(image, step, block, cells, [&](const uchar* line, int x) { return table[line[x]]; });
      break;
    case QImage::Format_Grayscale8:
      reduce(image, step, block, cells, [](const uchar* line, int x) { return line[x] * 256; });
      break;
    case QImage::Format_RGB888:
      if (step == 1 && block == 3)
        reduceRgb888ByThree(image, cells);
      else
        reduce(image, step, block, cells, [](const uchar* line, int x) {
          const uchar* p = line + 3 * x;
          return kRed * p[0] + kGreen * p[1] + kBlue * p[2];
        });
      break;
    default:  // 32 bits a pixel
      reduce(image, step, block, cells,
             [](const uchar* line, int x) { return lumaTimes256(reinterpret_cast<const QRgb*>(line)[x]); });
      break;
  }
  return cells;
}

struct Paper {
  int level = 255;
  int spread = 0;
};

Paper paperOf(const Cells& cells) {
  std::array<std::int64_t, 256> histogram{};
  for (std::size_t i = 0; i < cells.size(); ++i) ++histogram[cells.luma[i]];
  // The most common value, over a window of five so that noise splitting the
  // paper over neighbouring values does not matter.
  Paper paper;
  std::int64_t best = -1;
  for (int v = 0; v < 256; ++v) {
    std::int64_t window = 0;
    for (int w = std::max(0, v - 2); w <= std::min(255, v + 2); ++w) window += histogram[w];
    if (window > best) best = window, paper.level = v;
  }
  // The fullest value in that window.
  const int centre = paper.level;
  for (int w = std::max(0, centre - 2); w <= std::min(255, centre + 2); ++w)
    if (histogram[w] > histogram[paper.level]) paper.level = w;
  // Spread: how far below the paper level lies the darkest tenth of the
  // cells that are paper or close to it (within 40 steps below).
  const int floor = std::max(0, paper.level - 40);
  std::int64_t near = 0;
  for (int v = floor; v <= paper.level; ++v) near += histogram[v];
  std::int64_t below = 0;
  int tenth = paper.level;
  for (int v = floor; v <= paper.level; ++v) {
    below += histogram[v];
    if (below * 10 >= near) {
      tenth = v;
      break;
    }
  }
  // The tenth of the half below the middle of a normal spread lies 1.64
  // standard deviations below its middle.
  paper.spread = (paper.level - tenth) * 100 / 164;
  // Content only darkens, so the cells just brighter than the paper tell its
  // spread without being misled by a page full of faint marks, unless the
  // scanner clipped the paper at white. There the 80th percentile of the
  // upper half lies 1.28 standard deviations above the middle.
  if (paper.level <= 245) {
    const int ceiling = std::min(255, paper.level + 40);
    std::int64_t above = 0;
    for (int v = paper.level; v <= ceiling; ++v) above += histogram[v];
    std::int64_t counted = 0;
    for (int v = paper.level; v <= ceiling; ++v) {
      counted += histogram[v];
      if (counted * 10 >= above * 8) {
        paper.spread = std::min(paper.spread, (v - paper.level) * 100 / 128);
        break;
      }
    }
  }
  return paper;
}

// Contrasts from the paper, in luma steps, that the cells are sorted by.
struct Levels {
  int paper = 255;
  int faint = 0;   // joins a blob
  int dark = 0;    // gives a blob its size, shape and place
  int strong = 0;  // more than show-through from the back can reach
  int ink = 1;     // full-strength print, for the amount of ink in a speck
};

struct Blob {
  int count = 0;                                 // dark cells (strong ones among them)
  int strong = 0;                                // strong cells
  int left = 0, top = 0, right = 0, bottom = 0;  // bounding box of the dark cells, inclusive
  double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
  int nearestBorder = 0;    // fewest cells between a blob cell and the border
  int farthestBorder = 0;   // most cells between a blob cell and the border
  std::uint64_t tiles = 0;  // the tiles its dark cells lie in, one bit each
};

// The ink of a mark, read back from its pixels: how much there is, in square
// millimetres of full-strength print, how long it lies and how wide.
struct Ink {
  double mass = 0;
  double length = 0;
  double width = 0;
};

// The ink of a mark: its pixels that stand out as much as a strong cell, in
// its cells, and every pixel joined to them (8-neighbours) that stands out at
// least midway between a dark and a strong cell. Show-through stays below
// that but for scattered noise, so a speck on the back's print is measured
// alone, while a light stroke whose cells are strong only here and there is
// followed to its ends. Ink that runs on further than a speck could measures
// infinitely long.
Ink inkOf(const Page& page, const Cells& cells, const std::vector<int>& mark, const Levels& levels) {
  const int side = cells.cellPixels;
  QRect box;
  for (const int cell : mark) box |= QRect((cell % cells.columns) * side, (cell / cells.columns) * side, side, side);
  const int reach = static_cast<int>(std::ceil(kSpeckLengthMm * page.dpi / 25.4)) + side;
  const QRect limit = box.adjusted(-reach, -reach, reach, reach).intersected(page.image.rect());
  const int width = limit.width(), height = limit.height();
  // 0 not seen, 1 seen and too faint, 2 ink.
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(width) * height, 0);
  std::vector<int> stack;
  const int least = (levels.dark + levels.strong + 1) / 2;
  const auto contrastAt = [&](int x, int y) {
    return std::abs(((page.lumaAt(page.image.constScanLine(limit.top() + y), limit.left() + x) + 128) >> 8) -
                    levels.paper);
  };
  for (const int cell : mark) {
    const int x0 = (cell % cells.columns) * side - limit.left(), y0 = (cell / cells.columns) * side - limit.top();
    for (int y = y0; y < y0 + side; ++y)
      for (int x = x0; x < x0 + side; ++x)
        if (contrastAt(x, y) >= levels.strong) seen[y * width + x] = 2, stack.push_back(y * width + x);
  }
  Ink ink;
  double sum = 0, sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
  // Weighed from that least level up, full strength at print's.
  const double perStep = 1.0 / std::max(1, levels.ink - least);
  while (!stack.empty()) {
    const int at = stack.back();
    stack.pop_back();
    const int x = at % width, y = at / width;
    if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
      // At the limit: longer than any speck (unless the page ends there).
      const bool pageEdge = (x == 0 && limit.left() == 0) || (y == 0 && limit.top() == 0) ||
                            (x == width - 1 && limit.right() == page.image.width() - 1) ||
                            (y == height - 1 && limit.bottom() == page.image.height() - 1);
      if (!pageEdge) {
        ink.length = std::numeric_limits<double>::infinity();
        return ink;
      }
    }
    const double w = std::min(1.0, (contrastAt(x, y) - least) * perStep);
    sum += w, sumX += w * x, sumY += w * y;
    sumXX += w * x * x, sumYY += w * y * y, sumXY += w * x * y;
    for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
      for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
        std::uint8_t& next = seen[ny * width + nx];
        if (next) continue;
        next = contrastAt(nx, ny) >= least ? 2 : 1;
        if (next == 2) stack.push_back(ny * width + nx);
      }
  }
  if (sum <= 0) return ink;
  const double mx = sumX / sum, my = sumY / sum;
  // Less a pixel's own spread (1/12 of its side squared) on each axis.
  const double vx = std::max(0.0, sumXX / sum - mx * mx - 1.0 / 12);
  const double vy = std::max(0.0, sumYY / sum - my * my - 1.0 / 12);
  const double cxy = sumXY / sum - mx * my;
  const double along = (vx + vy) / 2 + std::sqrt((vx - vy) * (vx - vy) / 4 + cxy * cxy);
  const double mm = 25.4 / page.dpi;
  ink.mass = sum * mm * mm;
  // A bar of length L has variance L * L / 12 along it; a blob too small to
  // tell is taken as a square.
  ink.length = std::max(std::sqrt(12 * along), std::sqrt(sum)) * mm;
  ink.width = ink.mass / ink.length;
  return ink;
}

// The circle through a blob's dark cells (an algebraic fit), in cells, and
// how far the cells lie from it (root mean square).
struct Circle {
  double x = 0, y = 0, radius = 0, spread = 0;
};

Circle circleThrough(const std::vector<int>& members, int columns, const Blob& blob) {
  const double n = blob.count, mx = blob.sumX / n, my = blob.sumY / n;
  double uu = 0, vv = 0, uv = 0, uuu = 0, vvv = 0, uvv = 0, uuv = 0;
  for (const int at : members) {
    const double u = at % columns - mx, v = at / columns - my;
    uu += u * u, vv += v * v, uv += u * v;
    uuu += u * u * u, vvv += v * v * v, uvv += u * v * v, uuv += u * u * v;
  }
  Circle circle;
  const double det = uu * vv - uv * uv;
  if (std::abs(det) < 1e-9) return circle;
  // u^2 + v^2 + D u + E v + F = 0 closest to every cell; with u and v taken
  // from the centroid, F = -(uu + vv) / n.
  const double bu = -(uuu + uvv), bv = -(uuv + vvv);
  const double d = (bu * vv - bv * uv) / det, e = (bv * uu - bu * uv) / det, f = -(uu + vv) / n;
  circle.x = mx - d / 2, circle.y = my - e / 2;
  circle.radius = std::sqrt(std::max(0.0, (d * d + e * e) / 4 - f));
  double off = 0;
  for (const int at : members) {
    const double r = std::hypot(at % columns - circle.x, at / columns - circle.y) - circle.radius;
    off += r * r;
  }
  circle.spread = std::sqrt(off / n);
  return circle;
}

// The strong cells of a blob (state 7 in `state`) in marks, each cell within
// kStrongLinkMm of another of its mark, handed to `visit` one mark at a time
// for as long as it returns true.
template <typename Visit>
void forEachMark(const std::vector<int>& members, const std::uint8_t* state, const Cells& cells, Visit visit) {
  std::vector<int> left;  // strong cells in no mark yet
  for (const int cell : members)
    if (state[cell] == 7) left.push_back(cell);
  const double link = kStrongLinkMm / cells.cellMm;
  const int reach = static_cast<int>(link * link);
  std::vector<int> mark;
  while (!left.empty()) {
    mark.assign(1, left.back());
    left.pop_back();
    for (std::size_t k = 0; k < mark.size(); ++k) {
      const int x = mark[k] % cells.columns, y = mark[k] / cells.columns;
      for (std::size_t i = 0; i < left.size();) {
        const int dx = left[i] % cells.columns - x, dy = left[i] / cells.columns - y;
        if (dx * dx + dy * dy <= reach) {
          mark.push_back(left[i]);
          left[i] = left.back();
          left.pop_back();
        } else {
          ++i;
        }
      }
    }
    if (!visit(mark)) return;
  }
}

// Whether a blob is content; the specks it holds (a cell of each) are added
// to `specks`.
bool isContent(const Blob& blob, const std::vector<int>& members, const std::uint8_t* state, const Cells& cells,
               const Page& page, const Levels& levels, std::vector<int>& specks) {
  const double mm = cells.cellMm;
  const double width = (blob.right - blob.left + 1) * mm;
  const double height = (blob.bottom - blob.top + 1) * mm;
  const double extent = std::max(width, height);
  if (blob.nearestBorder * mm <= kEdgeTouchMm && (blob.farthestBorder + 1) * mm <= kEdgeDepthMm) return false;

  // Specks: each mark of strong cells (specks on the back's print seen
  // through are joined into one blob by it), or, in a blob without a strong
  // cell, its dark cells (a printed dot seen at a low resolution may have
  // none, and still belongs to a dotted line). A mark is measured in its
  // pixels once its cells lie within kSpeckLengthMm, across the outermost
  // cells' centres. A blob whose marks are all specks is dust; those with
  // some ink are kept for the patterns.
  const auto small = [&](const QRect& box) { return (std::max(box.width(), box.height()) - 1) * mm <= kSpeckLengthMm; };
  const std::size_t known = specks.size();
  bool allSpecks = true;
  const auto speck = [&](const std::vector<int>& mark) {
    QRect core;
    for (const int cell : mark) core |= QRect(cell % cells.columns, cell / cells.columns, 1, 1);
    if (!small(core)) return allSpecks = false;
    const Ink ink = inkOf(page, cells, mark, levels);
    if (ink.length > kSpeckLengthMm || ink.width > kSpeckWidthMm) return allSpecks = false;
    if (ink.mass >= kDotInkMm2) specks.push_back(core.center().y() * cells.columns + core.center().x());
    return true;
  };
  if (blob.strong == 0)
    speck(members);
  else if (blob.strong <= kMostGroupedCells)
    forEachMark(members, state, cells, speck);
  else
    allSpecks = false;
  if (allSpecks) return false;
  specks.resize(known);
  // Nothing in it stands out more than the back's print seen through the sheet.
  if (blob.strong == 0) return false;

  const double pageWidth = cells.columns * mm, pageHeight = cells.rows * mm;
  const double centreX = (blob.sumX / blob.count + 0.5) * mm, centreY = (blob.sumY / blob.count + 0.5) * mm;
  const double toSide = std::min(centreX, pageWidth - centreX);
  const double toEnd = std::min(centreY, pageHeight - centreY);
  // Near an edge: within 25 mm of it, and in the outer quarter of the page
  // (on a slip of a few centimetres every mark is near some edge).
  const double nearSide = std::min(25.0, pageWidth / 4), nearEnd = std::min(25.0, pageHeight / 4);

  // A punch hole: round, filled, near an edge.
  const double area = blob.count * mm * mm;
  const double fill = area / (width * height);
  if (extent >= 4.0 && extent <= 10.0 && std::min(width, height) / extent >= 0.75 && fill >= 0.55 &&
      (toSide <= nearSide || toEnd <= nearEnd))
    return false;
  // Part of a punch hole: where the backing shows little darker than the
  // paper (or a black-and-white scan dropped it), only the rim's shadow is
  // left, an arc on one side of a circle 4 to 10 mm across, centred near an
  // edge.
  const double fromSide = std::min(blob.left, cells.columns - 1 - blob.right) * mm;
  const double fromEnd = std::min(blob.top, cells.rows - 1 - blob.bottom) * mm;
  if (extent >= 2.0 && extent <= 10.5 && (fromSide <= nearSide || fromEnd <= nearEnd)) {
    const Circle circle = circleThrough(members, cells.columns, blob);
    const double diameter = 2 * circle.radius * mm;
    const double holeX = (circle.x + 0.5) * mm, holeY = (circle.y + 0.5) * mm;
    const double offCentre = std::hypot(blob.sumX / blob.count - circle.x, blob.sumY / blob.count - circle.y);
    if (diameter >= 4.0 && diameter <= 10.0 && circle.spread * mm <= kArcSpreadMm &&
        offCentre >= 0.35 * circle.radius &&
        (std::min(holeX, pageWidth - holeX) <= nearSide || std::min(holeY, pageHeight - holeY) <= nearEnd))
      return false;
  }

  // A staple: a straight bar near a corner. Length and width from the blob's
  // second moments (a bar of length L has variance L * L / 12 along it).
  if (toSide <= nearSide && toEnd <= nearEnd) {
    const double n = blob.count;
    const double vx = blob.sumXX / n - (blob.sumX / n) * (blob.sumX / n);
    const double vy = blob.sumYY / n - (blob.sumY / n) * (blob.sumY / n);
    const double cxy = blob.sumXY / n - (blob.sumX / n) * (blob.sumY / n);
    const double middle = (vx + vy) / 2, half = std::sqrt((vx - vy) * (vx - vy) / 4 + cxy * cxy);
    const double length = std::sqrt(12 * (middle + half) + 1) * mm;
    const double thickness = std::sqrt(12 * std::max(0.0, middle - half) + 1) * mm;
    if (length >= 8.0 && length <= 16.0 && thickness <= 1.5 && area >= 0.5 * length * thickness) return false;
  }
  return true;
}

// Dots printed in a pattern (a dotted line, a tint of dots) are content
// though each is no bigger than a speck: kPatternDots specks or more, each
// within kPatternLinkMm of another. Dust lies too far apart for that.
template <typename Mark>
void markPatterns(const std::vector<int>& specks, const Cells& cells, Mark mark) {
  const int count = static_cast<int>(specks.size());
  if (count < kPatternDots) return;
  const double linkCells = kPatternLinkMm / cells.cellMm;
  const int bucket = std::max(1, static_cast<int>(std::ceil(linkCells)));
  const int bucketColumns = cells.columns / bucket + 1, bucketRows = cells.rows / bucket + 1;
  std::vector<int> head(static_cast<std::size_t>(bucketColumns) * bucketRows, -1), next(count, -1), parent(count);
  for (int i = 0; i < count; ++i) parent[i] = i;
  const auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (int i = 0; i < count; ++i) {
    const int x = specks[i] % cells.columns, y = specks[i] / cells.columns;
    const int bx = x / bucket, by = y / bucket;
    for (int ny = std::max(0, by - 1); ny <= std::min(bucketRows - 1, by + 1); ++ny)
      for (int nx = std::max(0, bx - 1); nx <= std::min(bucketColumns - 1, bx + 1); ++nx)
        for (int j = head[ny * bucketColumns + nx]; j >= 0; j = next[j]) {
          const double dx = specks[j] % cells.columns - x, dy = specks[j] / cells.columns - y;
          if (dx * dx + dy * dy <= linkCells * linkCells) parent[root(j)] = root(i);
        }
    next[i] = head[by * bucketColumns + bx];
    head[by * bucketColumns + bx] = i;
  }
  std::vector<int> size(count, 0);
  for (int i = 0; i < count; ++i) ++size[root(i)];
  for (int i = 0; i < count; ++i)
    if (size[root(i)] >= kPatternDots) mark(specks[i]);
}

}  // namespace

float measureNoiseLevel(const QImage& image) {
  if (image.isNull()) return 0.0f;
  const Page page = preparePage(image);
  Cells cells = reducePage(page);
  const Paper paper = paperOf(cells);
  if (paper.level < kDarkestPaperLuma) return 1.0f;

  // Marks lighter than the paper count alike: white print on a sheet covered
  // in colour.
  Levels levels;
  levels.paper = paper.level;
  levels.dark = std::max(kMarkContrast, 4 * paper.spread);
  levels.faint = std::max(kFaintContrast, 3 * paper.spread);
  levels.strong = std::max(levels.dark, paper.level * kStrongPercent / 100);
  levels.ink = std::max(1, std::max(paper.level, 255 - paper.level) * 9 / 10);
  const int columns = cells.columns, rows = cells.rows;
  // From here on each cell holds its state instead of its luma: 0 paper,
  // 1 faint, 2 dark, 3 strong; 4 is added once the cell belongs to a blob.
  std::uint8_t* const state = cells.luma.get();
  const int size = static_cast<int>(cells.size());
  std::array<std::uint8_t, 256> stateOf{};
  for (int v = 0; v < 256; ++v) {
    const int contrast = std::abs(v - paper.level);
    stateOf[v] = contrast >= levels.strong ? 3 : contrast >= levels.dark ? 2 : contrast >= levels.faint ? 1 : 0;
  }
  for (int i = 0; i < size; ++i) state[i] = stateOf[state[i]];

  // The tiles as bits, row by row: those content reaches, and each blob's.
  static_assert(kContentTiles * kContentTiles <= 64);
  std::uint64_t tiles = 0;
  std::vector<int> tileColumn(columns), tileRow(rows);
  for (int x = 0; x < columns; ++x) tileColumn[x] = x * kContentTiles / columns;
  for (int y = 0; y < rows; ++y) tileRow[y] = y * kContentTiles / rows * kContentTiles;
  const auto tileOf = [&](int at) { return std::uint64_t{1} << (tileRow[at / columns] + tileColumn[at % columns]); };
  std::vector<int> stack;
  std::vector<int> members;
  std::vector<int> specks;  // a dark cell of each speck
  // Each blob grows from a dark cell through dark and faint ones; only its
  // dark cells give its size, shape and place.
  for (int start = 0; start < size; ++start) {
    // The next dark or strong cell not yet in a blob (2 or 3), eight cells at
    // a time where none has bit 1 set.
    for (;;) {
      std::uint64_t eight = 0;
      while (start + 8 <= size && (std::memcpy(&eight, state + start, 8), !(eight & 0x0202020202020202u))) start += 8;
      if (start >= size || (state[start] & 6) == 2) break;
      ++start;
    }
    if (start >= size) break;
    Blob blob;
    blob.left = blob.right = start % columns;
    blob.top = blob.bottom = start / columns;
    blob.nearestBorder = columns + rows;
    members.clear();
    stack.assign(1, start);
    state[start] |= 4;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % columns, y = at / columns;
      if (state[at] >= 6) {
        members.push_back(at);
        ++blob.count;
        blob.strong += state[at] == 7;
        blob.tiles |= std::uint64_t{1} << (tileRow[y] + tileColumn[x]);
        blob.left = std::min(blob.left, x), blob.right = std::max(blob.right, x);
        blob.top = std::min(blob.top, y), blob.bottom = std::max(blob.bottom, y);
        blob.sumX += x, blob.sumY += y;
        blob.sumXX += double(x) * x, blob.sumYY += double(y) * y, blob.sumXY += double(x) * y;
        const int border = std::min({x, y, columns - 1 - x, rows - 1 - y});
        blob.nearestBorder = std::min(blob.nearestBorder, border);
        blob.farthestBorder = std::max(blob.farthestBorder, border);
      }
      for (int ny = std::max(0, y - 1); ny <= std::min(rows - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(columns - 1, x + 1); ++nx) {
          const int neighbour = ny * columns + nx;
          if (state[neighbour] >= 1 && state[neighbour] <= 3) {
            state[neighbour] |= 4;
            stack.push_back(neighbour);
          }
        }
    }
    // A blob that reaches no tile without content yet cannot change the
    // measure (a page of text is mostly such).
    if ((blob.tiles & ~tiles) == 0) continue;
    if (isContent(blob, members, state, cells, page, levels, specks)) tiles |= blob.tiles;
  }
  markPatterns(specks, cells, [&](int at) { tiles |= tileOf(at); });
  return static_cast<float>(std::popcount(tiles)) / static_cast<float>(kContentTiles * kContentTiles);
}
