#include "imaging/DocumentFinder.h"

#include "imaging/QuietLeptonica.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace document_finder {
namespace {

constexpr double kCellDpi = 50.0;
constexpr double kCornerInsetMm = 4.0;  // past the band along the edges
constexpr double kCornerMm = 4.0;

struct Cells {
  int width = 0;
  int height = 0;
  int block = 1;
  double mm = 0;  // a cell's side in millimetres
  std::vector<std::array<std::uint8_t, 3>> rgb;
  const std::array<std::uint8_t, 3>& at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  int cells(double millimetres) const { return std::max(1, static_cast<int>(std::lround(millimetres / mm))); }
};

// Each cell keeps the darkest value of each colour among its pixels: a thin
// shadow line at a sheet's edge keeps its full contrast, where the cell's
// mean would halve it.
Cells reduce(const QImage& original, double dpi) {
  const QImage image =
      original.format() == QImage::Format_RGB888 ? original : original.convertToFormat(QImage::Format_RGB888);
  Cells c;
  c.block = std::max(1, static_cast<int>(std::lround(dpi / kCellDpi)));
  c.mm = 25.4 * c.block / dpi;
  c.width = image.width() / c.block;
  c.height = image.height() / c.block;
  if (c.width == 0 || c.height == 0) return c;
  c.rgb.resize(static_cast<std::size_t>(c.width) * c.height);
  std::vector<std::uint8_t> darkest(static_cast<std::size_t>(c.width) * c.block * 3);
  for (int cy = 0; cy < c.height; ++cy) {
    // The darkest of the block's rows, then of the block's columns.
    const uchar* first = image.constScanLine(cy * c.block);
    std::copy(first, first + darkest.size(), darkest.begin());
    for (int by = 1; by < c.block; ++by) {
      const uchar* line = image.constScanLine(cy * c.block + by);
      for (std::size_t i = 0; i < darkest.size(); ++i) darkest[i] = std::min(darkest[i], line[i]);
    }
    for (int cx = 0; cx < c.width; ++cx) {
      auto& out = c.rgb[static_cast<std::size_t>(cy) * c.width + cx];
      const std::uint8_t* px = darkest.data() + static_cast<std::size_t>(cx) * c.block * 3;
      out = {px[0], px[1], px[2]};
      for (int bx = 1; bx < c.block; ++bx)
        for (std::size_t k = 0; k < 3; ++k) out[k] = std::min(out[k], px[bx * 3 + k]);
    }
  }
  return c;
}

struct Corner {
  std::array<double, 3> mean{};
  double spread = 0;  // the largest standard deviation of the three colours
};

Corner corner(const Cells& c, int left, int top, int size) {
  Corner result;
  std::array<double, 3> sum{}, squares{};
  int count = 0;
  for (int y = top; y < top + size; ++y)
    for (int x = left; x < left + size; ++x) {
      const auto& px = c.at(x, y);
      for (std::size_t k = 0; k < 3; ++k) {
        sum[k] += px[k];
        squares[k] += double(px[k]) * px[k];
      }
      ++count;
    }
  for (std::size_t k = 0; k < 3; ++k) {
    result.mean[k] = sum[k] / count;
    result.spread =
        std::max(result.spread, std::sqrt(std::max(0.0, squares[k] / count - result.mean[k] * result.mean[k])));
  }
  return result;
}

bool agree(const Corner& a, const Corner& b) {
  for (std::size_t k = 0; k < 3; ++k)
    if (std::fabs(a.mean[k] - b.mean[k]) > kLidAgreement) return false;
  return true;
}

// The lid's colour over the bed: the even corners that agree, spread
// bilinearly between them, so that light falling off towards one end of the
// bed is no mark. A corner under the document takes the lid's colour of its
// neighbour along the same edge.
struct Lid {
  // Corners' colours: top left, top right, bottom left, bottom right; and
  // the cells of their centres.
  std::array<std::array<double, 3>, 4> colour{};
  double left = 0, right = 1, top = 0, bottom = 1;
  double noise = 0;
  // The corners seen as lid, in cells: no document can cover them.
  std::vector<QRect> patches;

  std::array<double, 3> at(int x, int y) const {
    const double u = std::clamp((x - left) / (right - left), 0.0, 1.0);
    const double v = std::clamp((y - top) / (bottom - top), 0.0, 1.0);
    std::array<double, 3> result{};
    for (std::size_t k = 0; k < 3; ++k) {
      const double upper = colour[0][k] + (colour[1][k] - colour[0][k]) * u;
      const double lower = colour[2][k] + (colour[3][k] - colour[2][k]) * u;
      result[k] = upper + (lower - upper) * v;
    }
    return result;
  }
};

std::optional<Lid> findLid(const Cells& c) {
  const int inset = c.cells(kCornerInsetMm);
  const int size = c.cells(kCornerMm);
  if (c.width < 2 * (inset + size) || c.height < 2 * (inset + size)) return std::nullopt;
  const int right = c.width - inset - size, bottom = c.height - inset - size;
  // Top left, top right, bottom left, bottom right.
  const std::array<Corner, 4> corners = {corner(c, inset, inset, size), corner(c, right, inset, size),
                                         corner(c, inset, bottom, size), corner(c, right, bottom, size)};
  // A tie goes to the corners away from the bed's origin.
  constexpr std::array<int, 4> kPreference = {3, 2, 1, 0};
  int best = -1, bestVotes = 0;
  for (int i : kPreference) {
    if (corners[static_cast<std::size_t>(i)].spread > kLidNoise) continue;
    int votes = 0;
    for (const Corner& other : corners)
      if (other.spread <= kLidNoise && agree(corners[static_cast<std::size_t>(i)], other)) ++votes;
    if (votes > bestVotes) {
      best = i;
      bestVotes = votes;
    }
  }
  // One even corner alone may be a photo's calm part: the lid shows in two
  // corners at least.
  if (best < 0 || bestVotes < 2) return std::nullopt;
  std::array<bool, 4> isLid{};
  for (std::size_t i = 0; i < 4; ++i)
    isLid[i] = corners[i].spread <= kLidNoise && agree(corners[static_cast<std::size_t>(best)], corners[i]);
  Lid lid;
  for (std::size_t i = 0; i < 4; ++i) {
    // Along the same edge (top or bottom), else the same side, else across.
    const std::size_t sameRow = i ^ 1, sameColumn = i ^ 2, across = i ^ 3;
    const std::size_t from = isLid[i] ? i : isLid[sameRow] ? sameRow : isLid[sameColumn] ? sameColumn : across;
    lid.colour[i] = corners[from].mean;
    if (isLid[i]) lid.noise = std::max(lid.noise, corners[i].spread);
  }
  const std::array<QPoint, 4> origins = {QPoint(inset, inset), QPoint(right, inset), QPoint(inset, bottom),
                                         QPoint(right, bottom)};
  for (std::size_t i = 0; i < 4; ++i)
    if (isLid[i]) lid.patches.push_back(QRect(origins[i], QSize(size, size)));
  lid.left = inset + size / 2.0;
  lid.right = right + size / 2.0;
  lid.top = inset + size / 2.0;
  lid.bottom = bottom + size / 2.0;
  return lid;
}

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
struct BoxaDeleter {
  void operator()(BOXA* boxa) const { boxaDestroy(&boxa); }
};

struct Box {
  int left, top, right, bottom;  // right and bottom exclusive
  long area() const { return long(right - left) * (bottom - top); }
  int gapTo(const Box& o) const {
    const int gx = std::max({0, o.left - right, left - o.right});
    const int gy = std::max({0, o.top - bottom, top - o.bottom});
    return std::max(gx, gy);
  }
  void join(const Box& o) {
    left = std::min(left, o.left);
    top = std::min(top, o.top);
    right = std::max(right, o.right);
    bottom = std::max(bottom, o.bottom);
  }
};

std::vector<Box> markedComponents(const Cells& c, const Lid& lid) {
  const double contrast = std::max<double>(kMarkContrast, 4 * lid.noise);
  const int border = c.cells(kBorderMm);
  std::unique_ptr<PIX, PixDeleter> marks(pixCreate(c.width, c.height, 1));
  if (!marks) return {};
  l_uint32* data = pixGetData(marks.get());
  const int wpl = pixGetWpl(marks.get());
  for (int y = border; y < c.height - border; ++y) {
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    // The lid's colour changes slowly: once per 16 cells is enough.
    std::array<double, 3> here{};
    for (int x = border; x < c.width - border; ++x) {
      if ((x - border) % 16 == 0) here = lid.at(x + 8, y);
      const auto& px = c.at(x, y);
      for (std::size_t k = 0; k < 3; ++k) {
        if (std::fabs(px[k] - here[k]) > contrast) {
          SET_DATA_BIT(line, x);
          break;
        }
      }
    }
  }
  std::unique_ptr<BOXA, BoxaDeleter> boxes(pixConnCompBB(marks.get(), 8));
  std::vector<Box> result;
  if (!boxes) return result;
  const int speck = c.cells(kSpeckMm);
  for (int i = 0; i < boxaGetCount(boxes.get()); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) != 0) continue;
    if (std::max(w, h) <= speck) continue;
    result.push_back({x, y, x + w, y + h});
  }
  return result;
}

}  // namespace

std::optional<QRect> findDocument(const QImage& preview, double dotsPerInch) {
  if (preview.isNull() || !(dotsPerInch > 0)) return std::nullopt;
  imaging::quietLeptonica();
  const Cells c = reduce(preview, dotsPerInch);
  const std::optional<Lid> lid = findLid(c);
  if (!lid) return std::nullopt;
  std::vector<Box> parts = markedComponents(c, *lid);
  if (parts.empty()) return std::nullopt;

  // Marks close to each other form clusters (lines of print, the parts of a
  // photo, the edge of a sheet).
  const int join = c.cells(kJoinMm);
  std::vector<Box> clusters;
  for (const Box& part : parts) {
    Box cluster = part;
    for (bool grew = true; grew;) {
      grew = false;
      for (auto it = clusters.begin(); it != clusters.end();) {
        if (cluster.gapTo(*it) <= join) {
          cluster.join(*it);
          it = clusters.erase(it);
          grew = true;
        } else {
          ++it;
        }
      }
    }
    clusters.push_back(cluster);
  }
  // The largest is the document, or part of it; clusters that line up with
  // it across a sheet's margin (a white sheet's print and the shadow lines
  // of its edges) belong to it too.
  auto largest = std::max_element(clusters.begin(), clusters.end(),
                                  [](const Box& a, const Box& b) { return a.area() < b.area(); });
  Box document = *largest;
  clusters.erase(largest);
  const int smallest = c.cells(kSmallestMm);
  const auto overlap = [](int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); };
  for (bool grew = true; grew;) {
    grew = false;
    for (auto it = clusters.begin(); it != clusters.end();) {
      const Box& b = *it;
      const int bw = b.right - b.left, bh = b.bottom - b.top;
      const bool columns = bw >= smallest && 2 * overlap(document.left, document.right, b.left, b.right) >=
                                                 std::min(bw, document.right - document.left);
      const bool rows = bh >= smallest && 2 * overlap(document.top, document.bottom, b.top, b.bottom) >=
                                              std::min(bh, document.bottom - document.top);
      if (columns || rows) {
        document.join(b);
        it = clusters.erase(it);
        grew = true;
      } else {
        ++it;
      }
    }
  }
  if (document.right - document.left < smallest || document.bottom - document.top < smallest) return std::nullopt;
  // A document over every corner taken for lid: the lid was a guess. (A
  // white sheet against the origin may well lie over one corner that looks
  // like a white lid.)
  const QRect cells(QPoint(document.left, document.top), QPoint(document.right - 1, document.bottom - 1));
  if (std::all_of(lid->patches.begin(), lid->patches.end(),
                  [&](const QRect& patch) { return cells.intersects(patch); }))
    return std::nullopt;

  const int snap = c.cells(kSnapMm);
  if (document.left <= snap) document.left = 0;
  if (document.top <= snap) document.top = 0;
  if (document.right >= c.width - snap) document.right = c.width;
  if (document.bottom >= c.height - snap) document.bottom = c.height;
  // Back to the preview's pixels; the last cells' leftovers belong to the
  // document when it reaches the bed's edge.
  const int left = document.left * c.block, top = document.top * c.block;
  const int right = document.right == c.width ? preview.width() : document.right * c.block;
  const int bottom = document.bottom == c.height ? preview.height() : document.bottom * c.block;
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace document_finder
