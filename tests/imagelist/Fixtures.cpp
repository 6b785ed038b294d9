/*
 * Writes the picture files and raw bytes the image-list tests read back. TIFFs go through libtiff
 * (colour, grey, bi-level, with alpha, or with a header far larger than its data), JPEGs through
 * libjpeg and BMPs through QImage. Each writer opens the path itself and closes it before
 * returning, and throws std::runtime_error when the file cannot be opened, so a test stops in its
 * setup rather than in the code under test. quadrants builds the source picture most writers take,
 * and truncateFile cuts a file already written to make damaged input. thrownText turns a
 * platform::Error into its text for comparison.
 */
#include "Fixtures.h"

#include "platform/Error.h"

#include <QFile>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace imagelist_fixtures {

void writeTiff(const QString& path, const QImage& source, TiffKind kind) {
  // Converting to RGB888 first gives every scan line three bytes per pixel in R, G, B order,
  // whatever the source format; the per-pixel copies below index into that layout.
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  // QFile::encodeName gives the path in the file system's 8-bit encoding, which is what libtiff's
  // open call takes.
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) throw std::runtime_error("cannot write tiff fixture");
  const int width = image.width(), height = image.height();
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // All rows go into one strip, so the scan lines below can be written one after another with
  // TIFFWriteScanline.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  switch (kind) {
    case TiffKind::Colour:
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      break;
    case TiffKind::Grey:
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      break;
    case TiffKind::Bilevel:
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      break;
  }
  // Sized at three bytes per pixel for every kind and zeroed again each row. Grey uses the first
  // width bytes and bi-level the first (width + 7) / 8. Zeroing matters for bi-level because bits
  // are only ever ORed in.
  std::vector<unsigned char> row;
  for (int y = 0; y < height; ++y) {
    const uchar* rgb = image.constScanLine(y);
    row.assign(size_t(width) * 3, 0);
    for (int x = 0; x < width; ++x) {
      switch (kind) {
        case TiffKind::Colour:
          row[x * 3] = rgb[x * 3];
          row[x * 3 + 1] = rgb[x * 3 + 1];
          row[x * 3 + 2] = rgb[x * 3 + 2];
          break;
        case TiffKind::Grey:
          // Grey keeps the red channel alone; green and blue are dropped.
          row[x] = rgb[x * 3];
          break;
        case TiffKind::Bilevel:
          // Bits pack most significant first, eight pixels per byte, and under MINISBLACK a set
          // bit is white. For pixel x = 10 with red 200, mask 0x80 >> 2 = 0x20 is set in byte 1.
          // Red 127 leaves the bit clear, which is black.
          if (rgb[x * 3] >= 128) row[x / 8] |= uchar(0x80 >> (x % 8));
          break;
      }
    }
    TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
  }
  // Closing flushes the pixel data and the directory; until then the file is not a complete TIFF.
  TIFFClose(tif);
}

void writeTiffWithAlpha(const QString& path, QRgb left, QRgb right, bool associated) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) throw std::runtime_error("cannot write tiff fixture");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // The EXTRASAMPLES tag marks the fourth sample as alpha and says whether the colours are
  // premultiplied by it.
  const uint16_t extra = associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  // Two pixels of four samples each (R, G, B, A) fill the one row of 8 bytes.
  unsigned char row[8];
  int at = 0;
  for (const QRgb colour : {left, right}) {
    const int alpha = qAlpha(colour);
    // Associated alpha stores each colour scaled by alpha / 255 and rounded to nearest. Red 200 at
    // alpha 128 gives (25600 + 127) / 255 = 100, while unassociated stores 200 unchanged. At alpha
    // 255 both forms agree.
    auto stored = [&](int channel) { return associated ? (channel * alpha + 127) / 255 : channel; };
    row[at++] = static_cast<unsigned char>(stored(qRed(colour)));
    row[at++] = static_cast<unsigned char>(stored(qGreen(colour)));
    row[at++] = static_cast<unsigned char>(stored(qBlue(colour)));
    row[at++] = static_cast<unsigned char>(alpha);
  }
  TIFFWriteScanline(tif, row, 0, 0);
  TIFFClose(tif);
}

void writeTiffHeaderOnly(const QString& path, quint32 width, quint32 height) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) throw std::runtime_error("cannot write tiff fixture");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  // Only strip 0 is written, with 16 zero bytes whatever the width. A reader that trusts the
  // header's width x height finds almost none of the pixel data it claims.
  const unsigned char line[16] = {};
  // TIFFWriteRawStrip takes a non-const buffer, hence the cast. The bytes are stored as given, and
  // no compression tag is set here.
  TIFFWriteRawStrip(tif, 0, const_cast<unsigned char*>(line), sizeof line);
  TIFFClose(tif);
}

void writeJpeg(const QString& path, const QImage& source, int quality) {
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) throw std::runtime_error("cannot write jpeg fixture");
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  // Errors go to libjpeg's standard error manager; no handler of its own is installed.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(image.width());
  cinfo.image_height = JDIMENSION(image.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // jpeg_set_defaults picks its settings from in_color_space, so it must follow that field.
  // Quality is set afterwards so the defaults do not overwrite it.
  jpeg_set_defaults(&cinfo);
  // TRUE limits the quantisation tables to baseline values (0..255).
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop after the last row.
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is non-const, hence the cast; the rows are only read.
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing writes out the remaining compressed data before destroy frees the compressor and the
  // file is closed.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

void writeBmp(const QString& path, const QImage& image) {
  if (!image.save(path, "BMP")) throw std::runtime_error("cannot write bmp fixture");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Opening write-only truncates an existing file. A failed open or a short write both throw.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write fixture");
}

QByteArray readBytes(const QString& path) {
  QFile file(path);
  // A missing or unreadable file yields an empty array, not an error.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void truncateFile(const QString& path, double fraction) {
  const QByteArray bytes = readBytes(path);
  // The kept length is truncated toward zero: a 1000-byte file at 0.4 keeps 400, and 0.0 empties
  // it. A missing file reads as empty and is written back as an empty file.
  writeBytes(path, bytes.left(qsizetype(bytes.size() * fraction)));
}

QImage quadrants(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The split uses integer division at width / 2 and height / 2, so with width 5, columns 2..4
      // form the right half.
      const bool right = x >= width / 2, bottom = y >= height / 2;
      QRgb colour = qRgb(255, 0, 0);                      // top left: red
      if (right && !bottom) colour = qRgb(0, 0, 255);     // top right: blue
      if (!right && bottom) colour = qRgb(0, 255, 0);     // bottom left: green
      if (right && bottom) colour = qRgb(255, 255, 255);  // bottom right: white
      image.setPixel(x, y, colour);
    }
  return image;
}

// Only platform::Error is caught; any other exception reaches the caller. An action that returns
// normally yields the placeholder text.
QString thrownText(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::Error& error) {
    return error.text();
  }
  return QStringLiteral("<nothing thrown>");
}

}  // namespace imagelist_fixtures
