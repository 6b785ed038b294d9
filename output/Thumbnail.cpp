#include "output/Thumbnail.h"

#include "imagefiles/BitmapFileReduce.h"
#include "imaging/BoxReduce.h"
#include "platform/Error.h"

#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <vector>

namespace output {

ThumbnailGeometry thumbnailGeometry(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  QSize scaled;
  if (width > height)
    scaled = QSize(kThumbnailWidth, static_cast<int>(static_cast<qint64>(height) * kThumbnailWidth / width));
  else
    scaled = QSize(static_cast<int>(static_cast<qint64>(width) * kThumbnailHeight / height), kThumbnailHeight);
  // C++ division truncates toward zero, also for a negative difference.
  return ThumbnailGeometry{scaled,
                           QPoint((kThumbnailWidth - scaled.width()) / 2, (kThumbnailHeight - scaled.height()) / 2)};
}

namespace {

struct CellLayout {
  QSize scaledSize;  // device pixels
  QPoint at;
  QSize cell;
};

// On a scaled screen the cell holds that many more pixels, in the same
// places.
CellLayout cellLayout(int width, int height, qreal ratio) {
  const ThumbnailGeometry geometry = thumbnailGeometry(width, height);
  const auto device = [ratio](int pixels) { return qRound(pixels * ratio); };
  return CellLayout{QSize(device(geometry.scaled.width()), device(geometry.scaled.height())),
                    QPoint(device(geometry.topLeft.x()), device(geometry.topLeft.y())),
                    QSize(device(kThumbnailWidth), device(kThumbnailHeight))};
}

QImage placeOnCell(const QImage& scaled, const CellLayout& layout, qreal ratio) {
  const QPoint at = layout.at;
  const int cellWidth = layout.cell.width();
  const int cellHeight = layout.cell.height();
  QImage cell(cellWidth, cellHeight, QImage::Format_RGB32);
  cell.setDevicePixelRatio(ratio);
  cell.fill(qRgb(255, 255, 255));
  if (scaled.isNull()) return cell;
  // An opaque copy of the part that falls inside the cell.
  const int left = std::max(at.x(), 0);
  const int right = std::min(at.x() + scaled.width(), cellWidth);
  const int top = std::max(at.y(), 0);
  const int bottom = std::min(at.y() + scaled.height(), cellHeight);
  for (int y = top; y < bottom; ++y) {
    const QRgb* from = reinterpret_cast<const QRgb*>(scaled.constScanLine(y - at.y()));
    QRgb* to = reinterpret_cast<QRgb*>(cell.scanLine(y));
    if (right > left) std::memcpy(to + left, from + (left - at.x()), static_cast<size_t>(right - left) * sizeof(QRgb));
  }
  return cell;
}

}  // namespace

QImage makeThumbnailImage(const QString& bmpPath, int width, int height, qreal ratio) {
  const CellLayout layout = cellLayout(width, height, ratio);
  // Our own bitmaps are reduced straight from the file; anything else goes
  // through Qt's reader, which also words the error of an unreadable file.
  QImage scaled;
  if (std::optional<QImage> reduced = imagefiles::boxReduceBitmapFile(bmpPath, layout.scaledSize)) {
    scaled = std::move(*reduced);
  } else {
    QImageReader reader(bmpPath);
    QImage source;
    if (!reader.read(&source))
      throw platform::Error(QStringLiteral("Unable to read file '%1': %2").arg(bmpPath, reader.errorString()));
    scaled = imaging::boxReduce(source, layout.scaledSize);
  }
  return placeOnCell(scaled, layout, ratio);
}

QImage makeThumbnailFromPicture(const QImage& picture, const QSize& pageSize, qreal ratio) {
  const CellLayout layout = cellLayout(pageSize.width(), pageSize.height(), ratio);
  return placeOnCell(imaging::boxReduce(picture, layout.scaledSize), layout, ratio);
}

}  // namespace output
