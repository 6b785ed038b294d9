#include "imagefiles/TiffDecoder.h"

#include "platform/Error.h"

#include <QFile>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {

// A header may claim any size; beyond this many pixels the buffer isn't even
// tried, so a damaged or hostile file can't take all the memory.
constexpr quint64 kMaxPixels = quint64(1) << 28;

// The same holds for libtiff's own buffers (strips, tiles, tag arrays), whose
// sizes come from the file too: one allocation may be as large as our biggest
// raster, no larger.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t(kMaxPixels * 4);

// The viewer has no log: libtiff's complaints about damaged files would only
// end up on the terminal. The outcome is judged by the calls' results.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

std::unique_ptr<TIFF, TiffCloser> openTiff(const QString& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), "r", options);
  TIFFOpenOptionsFree(options);
  return std::unique_ptr<TIFF, TiffCloser>(tif);
}

[[noreturn]] void failWith(const QString& reason) { throw platform::Error(reason); }

struct TiffComplaint {
  QString first;
};

int tiffComplaint(TIFF*, void* data, const char*, const char* format, va_list arguments) {
  auto* complaint = static_cast<TiffComplaint*>(data);
  if (complaint->first.isEmpty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    complaint->first = QString::fromLocal8Bit(text);
  }
  return 1;
}

int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Reads the page as this program's TIFF writer keeps it: line art, 8-bit grey
// or 8-bit RGB in strips. Any other layout is read through the viewer's RGBA
// decoder and kept as RGB. The resolution comes back in dots per inch.
QImage readTiffPageAsStored(const QByteArray& name, int* dotsPerInch) {
  TiffComplaint complaint;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiffComplaint, &complaint);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 30);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpenExt(name.constData(), "r", options), TIFFClose);
  TIFFOpenOptionsFree(options);
  if (!tif) failWith(complaint.first.isEmpty() ? QStringLiteral("it is no TIFF file") : complaint.first);
  // Writing the first page back alone would lose the others.
  if (TIFFNumberOfDirectories(tif.get()) != 1) failWith(QStringLiteral("the file holds more than one page"));

  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  uint16_t unit = RESUNIT_INCH;
  float resolution = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &resolution);
  *dotsPerInch = static_cast<int>(std::lround(unit == RESUNIT_CENTIMETER ? resolution * 2.54 : resolution));
  if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX / 4)
    failWith(QStringLiteral("the page has no size"));

  QImage::Format format = QImage::Format_Invalid;
  const bool strips = !TIFFIsTiled(tif.get()) && planar == PLANARCONFIG_CONTIG;
  if (strips && bits == 1 && samples == 1 &&
      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK))
    format = QImage::Format_Mono;
  else if (strips && bits == 8 && samples == 1 &&
           (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK))
    format = QImage::Format_Grayscale8;
  else if (strips && bits == 8 && samples == 3 && photometric == PHOTOMETRIC_RGB)
    format = QImage::Format_RGB888;
  if (format == QImage::Format_Invalid) {
    tif.reset();
    return decodeTiff(QFile::decodeName(name)).convertToFormat(QImage::Format_RGB888);
  }

  QImage picture(static_cast<int>(width), static_cast<int>(height), format);
  if (picture.isNull()) failWith(QStringLiteral("there is not enough memory for the page"));
  if (format == QImage::Format_Mono) {
    // The bits as they are stored, and the palette that says what they show.
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    picture.setColorTable(photometric == PHOTOMETRIC_MINISWHITE ? QList<QRgb>{white, black}
                                                                : QList<QRgb>{black, white});
  }
  const tmsize_t rowBytes = TIFFScanlineSize(tif.get());
  if (rowBytes <= 0 || rowBytes > picture.bytesPerLine()) failWith(QStringLiteral("the page's rows are damaged"));
  std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif.get(), row.data(), y, 0) < 0)
      failWith(complaint.first.isEmpty() ? QStringLiteral("the page's data is damaged") : complaint.first);
    uchar* line = picture.scanLine(static_cast<int>(y));
    std::memcpy(line, row.data(), static_cast<size_t>(rowBytes));
    if (format == QImage::Format_Grayscale8 && photometric == PHOTOMETRIC_MINISWHITE)
      for (uint32_t x = 0; x < width; ++x) line[x] = static_cast<uchar>(255 - line[x]);
  }
  // A damaged strip may only have been complained about.
  if (!complaint.first.isEmpty()) failWith(complaint.first);
  return picture;
}

}  // namespace

QImage decodeTiff(const QString& path) {
  auto tif = openTiff(path);
  if (!tif) throw platform::Error(QStringLiteral("Unable to open file '") + path + QStringLiteral("'"));

  uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);

  // libtiff's RGBA reader hands out premultiplied (associated) alpha, whatever
  // the file stores: an unassociated alpha channel is multiplied in by the
  // reader. The picture takes the values as they come, in a premultiplied
  // format, so that half-transparent colours are not drawn darker than they are.
  QImage image;
  if (width > 0 && height > 0 && quint64(width) * height <= kMaxPixels)
    image = QImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) throw platform::Error(QStringLiteral("Unable to create TBitmap buffer"));

  // 32-bit rows are exactly width * 4 bytes, so the picture's memory is the
  // contiguous raster the reader wants. Errors in the data don't stop it: what
  // can be read is shown.
  auto* raster = reinterpret_cast<uint32_t*>(image.bits());
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster, ORIENTATION_TOPLEFT, 0))
    throw platform::Error(QStringLiteral("Unable to read TIFF image '") + path + QStringLiteral("'"));

  // libtiff packs red in the low byte; QImage wants 0xAARRGGBB.
  const qsizetype count = qsizetype(width) * height;
  for (qsizetype i = 0; i < count; ++i) {
    const uint32_t p = raster[i];
    raster[i] = qRgba(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), int(TIFFGetA(p)));
  }
  return image;
}

QImage readTiffPage(const QString& path, int* dotsPerInch) {
  return readTiffPageAsStored(QFile::encodeName(path), dotsPerInch);
}
