/*
 * Shrinks a bitmap file to `size` by averaging each target pixel's box of source pixels, reading
 * from the file only the band of source rows that one target row covers. boxSpans splits the width
 * and the height into one span per target column and per target row. For each target row, the
 * band's rows are summed value by value into `sums`; each target column then adds up its span of
 * those sums and divides by the box's pixel count.
 */
#include "imagefiles/BitmapFileReduce.h"

#include "imagefiles/BitmapFile.h"
#include "imaging/BoxSpans.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imagefiles {

std::optional<QImage> boxReduceBitmapFile(const QString& path, const QSize& size) {
  if (size.isEmpty()) return std::nullopt;
  const std::optional<imagefiles::BitmapFile> file = imagefiles::BitmapFile::open(path);
  if (!file) return std::nullopt;

  const int channels = file->channels();
  const std::vector<imaging::Span> columns = imaging::boxSpans(file->width(), size.width());
  const std::vector<imaging::Span> rows = imaging::boxSpans(file->height(), size.height());

  std::vector<unsigned char> band;
  std::vector<unsigned char> scratch;
  const std::size_t values = static_cast<std::size_t>(file->width()) * static_cast<std::size_t>(channels);
  // One running total per value of a source row, cleared again for each band.
  std::vector<uint32_t> sums(values);
  QImage target(size, QImage::Format_RGB32);

  for (int ty = 0; ty < size.height(); ++ty) {
    const imaging::Span span = rows[static_cast<size_t>(ty)];
    const int count = span.end - span.begin;
    if (!file->readBand(span.begin, count, band)) return std::nullopt;
    std::fill(sums.begin(), sums.end(), 0u);
    for (int r = 0; r < count; ++r) {
      const unsigned char* row = file->rowValues(band.data() + file->rowBytes() * static_cast<size_t>(r), scratch);
      for (std::size_t i = 0; i < values; ++i) sums[i] += row[i];
    }

    QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(ty));
    for (int tx = 0; tx < size.width(); ++tx) {
      const imaging::Span column = columns[static_cast<size_t>(tx)];
      quint64 total[3] = {0, 0, 0};
      const uint32_t* sum = sums.data() + static_cast<size_t>(column.begin) * static_cast<size_t>(channels);
      for (int x = column.begin; x < column.end; ++x)
        for (int c = 0; c < channels; ++c) total[c] += *sum++;
      // The box's pixel count, the band's rows times the column span's width.
      const quint64 pixels = static_cast<quint64>(count) * static_cast<quint64>(column.end - column.begin);
      // Rounds to nearest: a 2 x 3 box with a total of 21 gives (21 + 3) / 6 = 4, and a total of
      // 20 gives 23 / 6 = 3.
      auto mean = [pixels](quint64 value) { return static_cast<int>((value + pixels / 2) / pixels); };
      // Bitmap values run B, G, R, so total[2] is red; a grey file puts its one value into all
      // three.
      out[tx] = channels == 3 ? qRgb(mean(total[2]), mean(total[1]), mean(total[0]))
                              : qRgb(mean(total[0]), mean(total[0]), mean(total[0]));
    }
  }
  return target;
}

}  // namespace imagefiles
