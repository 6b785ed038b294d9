/*
 * Encodes a QImage as a bitmap, a JPEG or a TIFF into an open descriptor or into memory, and puts
 * written files in place through a staged temporary file. Every public entry point first passes
 * the image through normalized, so the encoders only meet Format_Mono, Format_Grayscale8 or
 * Format_RGB888, and encode picks the encoder by format. The encoders report failure as a
 * non-empty reason string, preferring the errno captured in their callbacks over the coder's own
 * message. writeFileWith wraps any filling function with creating the staged file, finishing it
 * and placing it as the ImageFileUse requires.
 */
#include "imagefiles/ImageFileWriter.h"

#include "imagefiles/StagedFile.h"
#include "platform/SystemError.h"

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>
#include <tiffio.h>

namespace {

using platform::systemErrorText;

// For the coders' callbacks: false with errno set when the system refuses.
bool writeAll(int fd, const void* data, size_t size) {
  // imagefiles::writeAll returns an error code, 0 on success; it is moved into errno because
  // libjpeg's and libtiff's callbacks and the BMP writer read the failure from there.
  const int code = imagefiles::writeAll(fd, data, size);
  if (code != 0) errno = code;
  return code == 0;
}

// The pixel layouts the encoders understand.
QImage normalized(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
      return image;
    case QImage::Format_MonoLSB:
      return image.convertToFormat(QImage::Format_Mono);
    // 16-bit grey is cut to 8 bits, as none of the encoders here write more than 8 bits per
    // sample.
    case QImage::Format_Grayscale16:
      return image.convertToFormat(QImage::Format_Grayscale8);
    case QImage::Format_Indexed8:
      // For indexed images isGrayscale() looks at the palette only.
      if (image.isGrayscale()) return image.convertToFormat(QImage::Format_Grayscale8);
      return image.convertToFormat(QImage::Format_RGB888);
    // Any other format, alpha-carrying and 32-bit ones among them, becomes 24-bit RGB; no alpha
    // reaches these files.
    default:
      return image.convertToFormat(QImage::Format_RGB888);
  }
}

// Whether a set bit of a line-art image shows the darker of its two colours.
// Qt's own default palette is black for 0, white for 1.
bool setBitIsDark(const QImage& mono) {
  // With fewer than two palette entries there is nothing to compare, and set bits count as light.
  // A palette of white at 0 and black at 1 gives qGray 0 < 255, so true.
  if (mono.colorCount() < 2) return false;
  return qGray(mono.color(1)) < qGray(mono.color(0));
}

// ---- BMP -------------------------------------------------------------------

constexpr size_t kBandBytes = 1 << 20;  // rows gathered per write() call

// Little-endian, the byte order of every bitmap header field; the pointer moves past what it
// writes.
void putLe16(unsigned char*& at, uint16_t value) {
  *at++ = static_cast<unsigned char>(value);
  *at++ = static_cast<unsigned char>(value >> 8);
}

void putLe32(unsigned char*& at, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<unsigned char>(value >> shift);
}

// Collects rows and hands them to the file in large writes.
class BandWriter {
 public:
  // The band's full size is reserved up front, so appends within it don't reallocate; a pointer
  // from append is good only until the next append or flush.
  explicit BandWriter(int fd) : fd_(fd) { band_.reserve(kBandBytes); }
  // Space for `size` more bytes at the end of the band.
  unsigned char* append(size_t size) {
    const size_t used = band_.size();
    band_.resize(used + size);
    return band_.data() + used;
  }
  // Writes only once the band reaches seven eighths of kBandBytes, 917504 bytes, leaving reserved
  // room for the next row; below that it returns true without writing.
  bool flushIfFull() { return band_.size() < kBandBytes - kBandBytes / 8 || flush(); }
  bool flush() {
    // The band is emptied even after a failed write; callers stop at the first false, and errno
    // still holds the reason.
    const bool ok = writeAll(fd_, band_.data(), band_.size());
    band_.clear();
    return ok;
  }

 private:
  int fd_;
  std::vector<unsigned char> band_;
};

// Qt's writer is the reference for the layout below, byte for byte: a 14-byte
// file header, a 40-byte info header, the colour table as B, G, R, 0 (a
// line-art page's own palette, 256 greys for grey pages), then the rows bottom-up,
// each padded to four bytes. Grey and line-art rows go out as the image holds
// them, padding included; colour rows become B, G, R with zero padding.
QString encodeBmp(const QImage& page, int dotsPerInch, int fd) {
  // Relies on normalized having run: anything neither Mono nor Grayscale8 is taken as RGB888 with
  // three bytes per pixel.
  const int width = page.width();
  const int height = page.height();
  const bool lineArt = page.format() == QImage::Format_Mono;
  const bool grey = page.format() == QImage::Format_Grayscale8;
  const int bits = lineArt ? 1 : grey ? 8 : 24;
  // A line-art page writes its own palette, however many entries it has; grey pages get a
  // 256-entry ramp so each byte indexes its own grey; 24-bit rows need no palette.
  const uint32_t colours = lineArt ? static_cast<uint32_t>(page.colorCount()) : grey ? 256 : 0;
  // Bits per row rounded up to a multiple of 32, in bytes: 2550 pixels at 1 bit give (2550 + 31)
  // >> 5 = 80 words, 320 bytes; 10 pixels at 24 bits give 32 bytes, 30 of pixels and 2 of padding.
  const size_t rowBytes = ((static_cast<size_t>(width) * bits + 31) >> 5) << 2;
  const uint64_t pixelBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
  // Where the pixels start: 54 for colour, 62 for a two-entry palette, 1078 for grey.
  const uint32_t offset = 14 + 40 + colours * 4;
  // The file-size and pixel-size fields are 32 bits, so a file beyond 4 GiB can't be described.
  if (pixelBytes + offset > 0xffffffffu) return QStringLiteral("the page is too large for a bitmap file");
  // Inches to metres: 300 dpi becomes 300 / 0.0254 = 11811.02, rounded to 11811.
  const auto dotsPerMeter = static_cast<uint32_t>(qRound(dotsPerInch / 0.0254));

  BandWriter out(fd);
  // The headers and palette take exactly `offset` bytes at the start of the band and are filled in
  // place through `at`.
  unsigned char* at = out.append(offset);
  *at++ = 'B';
  *at++ = 'M';
  putLe32(at, static_cast<uint32_t>(offset + pixelBytes));
  putLe32(at, 0);  // reserved
  putLe32(at, offset);
  putLe32(at, 40);
  putLe32(at, static_cast<uint32_t>(width));
  putLe32(at, static_cast<uint32_t>(height));  // positive: bottom-up rows
  putLe16(at, 1);                              // planes
  putLe16(at, static_cast<uint16_t>(bits));
  putLe32(at, 0);  // BI_RGB
  putLe32(at, static_cast<uint32_t>(pixelBytes));
  putLe32(at, dotsPerMeter);
  putLe32(at, dotsPerMeter);
  putLe32(at, colours);  // colours used
  putLe32(at, colours);  // colours important
  for (uint32_t i = 0; i < colours; ++i) {
    const int index = static_cast<int>(i);
    const QRgb colour = lineArt ? page.color(index) : qRgb(index, index, index);
    *at++ = static_cast<unsigned char>(qBlue(colour));
    *at++ = static_cast<unsigned char>(qGreen(colour));
    *at++ = static_cast<unsigned char>(qRed(colour));
    *at++ = 0;
  }

  for (int y = height - 1; y >= 0; --y) {
    const uchar* from = page.constScanLine(y);
    unsigned char* to = out.append(rowBytes);
    // QImage keeps RGB888 as R, G, B, and the bitmap wants B, G, R, so each pixel's outer bytes
    // are swapped.
    if (bits == 24) {
      for (int x = 0; x < width; ++x, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
      std::memset(to, 0, rowBytes - static_cast<size_t>(width) * 3);
    } else {
      // Qt aligns every scan line to 32 bits, so it holds at least rowBytes bytes, the same padded
      // length a bitmap row has.
      std::memcpy(to, from, rowBytes);
    }
    // errno still holds what the failed write set.
    if (!out.flushIfFull()) return systemErrorText(errno);
  }
  if (!out.flush()) return systemErrorText(errno);
  return {};
}

// ---- JPEG ------------------------------------------------------------------

constexpr size_t kJpegBufferSize = 64 * 1024;

// error_exit reaches this through cinfo->err, which points at `base`; `base` being the first
// member is what makes the cast back valid.
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg sees only `base` through cinfo->dest, and the callbacks cast back to reach the other
// fields, so `base` must stay first.
struct JpegDestination {
  jpeg_destination_mgr base;
  int fd;
  int writeError;  // errno of a failed write, 0 otherwise
  JOCTET* buffer;
  std::vector<JOCTET>* memory;  // when set, the bytes go here instead of to fd
};

// Hands `size` bytes of the buffer on; false with errno set when the file refuses them.
bool jpegPass(JpegDestination* dest, size_t size) {
  if (dest->memory) {
    // Appended in order, so the vector ends up holding the whole JPEG stream.
    dest->memory->insert(dest->memory->end(), dest->buffer, dest->buffer + size);
    return true;
  }
  return writeAll(dest->fd, dest->buffer, size);
}

// libjpeg's default error_exit ends the process; ours returns to the encoder.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

void jpegOutputMessage(j_common_ptr) {}  // warnings are not worth a console line

void jpegInitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  // Called at the start and after each emptying: the whole buffer is free again.
  dest->base.next_output_byte = dest->buffer;
  dest->base.free_in_buffer = kJpegBufferSize;
}

boolean jpegEmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  // libjpeg expects the whole buffer to be handed on here whatever free_in_buffer says, so
  // kJpegBufferSize bytes go out.
  if (!jpegPass(dest, kJpegBufferSize)) {
    // Saved before ERREXIT, whose jump leaves no other way back; encodeJpeg then reports the
    // system's reason rather than libjpeg's generic file-write error.
    dest->writeError = errno;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  jpegInitDestination(cinfo);
  return TRUE;
}

void jpegTermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  // Only the part filled since the last emptying is still unwritten.
  const size_t pending = kJpegBufferSize - dest->base.free_in_buffer;
  if (pending > 0 && !jpegPass(dest, pending)) {
    dest->writeError = errno;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

// Kept free of objects with destructors: error_exit jumps back into it.
bool compressJpeg(const QImage& page, int dotsPerInch, JpegDestination* dest, JpegErrorManager* errors) {
  jpeg_compress_struct cinfo;
  // The error manager is set up before anything can fail, since jpeg_create_compress already
  // reports through it.
  cinfo.err = jpeg_std_error(&errors->base);
  errors->base.error_exit = jpegErrorExit;
  errors->base.output_message = jpegOutputMessage;
  // A libjpeg failure anywhere below lands here through jpegErrorExit; destroying releases what
  // libjpeg allocated for cinfo.
  if (setjmp(errors->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest->base.init_destination = jpegInitDestination;
  dest->base.empty_output_buffer = jpegEmptyOutputBuffer;
  dest->base.term_destination = jpegTermDestination;
  cinfo.dest = &dest->base;

  // RGB888 bytes lie as R, G, B, which is what JCS_RGB takes, so rows go in unchanged.
  const bool grey = page.format() == QImage::Format_Grayscale8;
  cinfo.image_width = static_cast<JDIMENSION>(page.width());
  cinfo.image_height = static_cast<JDIMENSION>(page.height());
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE limits the quantisation tables to baseline values, for decoders that take only baseline
  // JPEG.
  jpeg_set_quality(&cinfo, 75, TRUE);
  cinfo.density_unit = 1;  // dots per inch
  // The JFIF density fields are 16 bits; a zero, negative or too large resolution is pinned to 1
  // or 65535.
  cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(std::clamp(dotsPerInch, 1, 65535));

  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, one row per call here.
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(page.constScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing calls jpegTermDestination, which writes the last partial buffer; a failure there
  // also jumps back.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

QString encodeJpeg(const QImage& image, int dotsPerInch, int fd, std::vector<JOCTET>* memory = nullptr) {
  // JPEG has no 1-bit form, so line art goes out as grey.
  const QImage page = image.format() == QImage::Format_Mono ? image.convertToFormat(QImage::Format_Grayscale8) : image;
  // The buffer lives here, outside compressJpeg, so the error jump never skips its destructor.
  std::vector<JOCTET> buffer(kJpegBufferSize);
  JpegDestination dest{};
  dest.fd = fd;
  dest.buffer = buffer.data();
  dest.memory = memory;
  JpegErrorManager errors{};
  if (compressJpeg(page, dotsPerInch, &dest, &errors)) return {};
  // A write error takes precedence over libjpeg's message, which for it is only the generic
  // file-write error.
  if (dest.writeError != 0) return systemErrorText(dest.writeError);
  return QString::fromLocal8Bit(errors.message);
}

// ---- TIFF ------------------------------------------------------------------

struct TiffSink {
  int fd = -1;
  int writeError = 0;  // errno of the first failed write
  QString message;     // libtiff's first complaint
};

tmsize_t tiffRead(thandle_t handle, void* data, tmsize_t size) {
  // Reads go straight to the descriptor; libtiff needs them when encodeGroup4Data reopens its
  // memory file.
  return ::read(static_cast<TiffSink*>(handle)->fd, data, static_cast<size_t>(size));
}

tmsize_t tiffWrite(thandle_t handle, void* data, tmsize_t size) {
  auto* sink = static_cast<TiffSink*>(handle);
  if (!writeAll(sink->fd, data, static_cast<size_t>(size))) {
    if (sink->writeError == 0) sink->writeError = errno;
    return -1;
  }
  return size;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  // lseek's -1 on failure comes back as the largest toff_t.
  return static_cast<toff_t>(::lseek(static_cast<TiffSink*>(handle)->fd, static_cast<off_t>(offset), whence));
}

int tiffClose(thandle_t) { return 0; }  // the caller owns the descriptor

toff_t tiffSize(thandle_t handle) {
  struct stat status;
  // 0 when the size can't be found.
  if (::fstat(static_cast<TiffSink*>(handle)->fd, &status) != 0) return 0;
  return static_cast<toff_t>(status.st_size);
}

// Returning 0 offers no mapping, so libtiff keeps to tiffRead.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
  auto* sink = static_cast<TiffSink*>(userData);
  if (sink->message.isEmpty()) {
    char text[512];
    // A message longer than the buffer is cut to 511 characters.
    std::vsnprintf(text, sizeof text, format, arguments);
    sink->message = module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(text))
                           : QString::fromLocal8Bit(text);
  }
  return 1;  // handled: keep libtiff from printing it
}

// Warnings are swallowed and never reach `message`, so they never make a write fail.
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

QString encodeTiff(const QImage& page, const QString& path, int dotsPerInch, int fd) {
  TiffSink sink;
  sink.fd = fd;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &sink);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, &sink);
  // The path only names the file in libtiff's messages; every read, write and seek goes through
  // `sink` and its descriptor.
  TIFF* tif = TIFFClientOpenExt(QFile::encodeName(path).constData(), "w", &sink, tiffRead, tiffWrite, tiffSeek,
                                tiffClose, tiffSize, tiffMap, tiffUnmap, options);
  TIFFOpenOptionsFree(options);
  // One precedence for every failure below: the system's reason, else libtiff's first message,
  // else a generic one.
  auto reason = [&sink] {
    if (sink.writeError != 0) return systemErrorText(sink.writeError);
    if (!sink.message.isEmpty()) return sink.message;
    return QStringLiteral("the TIFF encoder failed");
  };
  if (!tif) return reason();

  const bool lineArt = page.format() == QImage::Format_Mono;
  const bool grey = page.format() == QImage::Format_Grayscale8;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, lineArt ? 1 : 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, lineArt || grey ? 1 : 3);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (lineArt) {
    // Group 4 is the usual coding of scanned documents and is quick.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, setBitIsDark(page) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  }
  // Uncompressed pages go out in strips of about 256 kB, each handed to
  // libtiff whole; line art is coded row by row in libtiff's usual strips.
  const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize(tif));
  // For example, 2550 RGB pixels make 7650-byte rows, so 262144 / 7650 gives 34 rows per strip; a
  // page lower than that becomes one strip, and a row over 256 kB still gets a strip of 1.
  const uint32_t stripRows =
      lineArt ? TIFFDefaultStripSize(tif, 0)
              : static_cast<uint32_t>(std::clamp<size_t>((256 * 1024) / std::max<size_t>(rowBytes, 1), 1,
                                                         static_cast<size_t>(page.height())));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, stripRows);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dotsPerInch));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dotsPerInch));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);

  // Codecs may work on the data in place, so rows go through a copy.
  bool ok = rowBytes > 0;
  if (lineArt) {
    // Big enough for either libtiff's row or Qt's padded line, whichever is longer.
    std::vector<unsigned char> row(std::max(rowBytes, static_cast<size_t>(page.bytesPerLine())));
    for (int y = 0; ok && y < page.height(); ++y) {
      std::memcpy(row.data(), page.constScanLine(y), rowBytes);
      ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
  } else {
    std::vector<unsigned char> strip(rowBytes * stripRows);
    for (uint32_t first = 0, number = 0; ok && first < static_cast<uint32_t>(page.height());
         first += stripRows, ++number) {
      // The last strip holds what is left: 3300 rows at 34 per strip end with strip 97 of 2 rows.
      const uint32_t rows = std::min(stripRows, static_cast<uint32_t>(page.height()) - first);
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(strip.data() + r * rowBytes, page.constScanLine(static_cast<int>(first + r)), rowBytes);
      // Strips are numbered from 0, in step with `first`.
      ok = TIFFWriteEncodedStrip(tif, number, strip.data(), static_cast<tmsize_t>(rows * rowBytes)) >= 0;
    }
  }
  if (ok) ok = TIFFFlush(tif) == 1;
  TIFFClose(tif);
  // TIFFClose reports nothing, so a failure while it writes out the file shows only in the sink.
  if (ok && sink.writeError == 0 && sink.message.isEmpty()) return {};
  return reason();
}

QString encode(const QImage& page, const QString& path, ImageFileFormat format, int dotsPerInch, int fd) {
  switch (format) {
    case ImageFileFormat::Bmp:
      return encodeBmp(page, dotsPerInch, fd);
    case ImageFileFormat::Jpeg:
      return encodeJpeg(page, dotsPerInch, fd);
    case ImageFileFormat::Tiff:
      return encodeTiff(page, path, dotsPerInch, fd);
  }
  // Reached only for a value outside the three enumerators.
  return QStringLiteral("unknown file format");
}

}  // namespace

QString encodeImageFile(const QImage& image, const QString& name, ImageFileFormat format, int dotsPerInch, int fd) {
  // An empty image has no pixels for the encoders, so it gets a reason of its own.
  if (image.isNull()) return QStringLiteral("the image is empty");
  return encode(normalized(image), name, format, dotsPerInch, fd);
}

QByteArray encodeJpegData(const QImage& image, int dotsPerInch, QString* error) {
  std::vector<JOCTET> bytes;
  // fd -1 is never used: with `memory` set, jpegPass appends to the vector instead.
  const QString reason = encodeJpeg(normalized(image), dotsPerInch, -1, &bytes);
  if (!reason.isEmpty()) {
    // error may be null; the caller then only sees the empty result.
    if (error) *error = reason;
    return {};
  }
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray encodeGroup4Data(const QImage& image, QString* error) {
  auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return QByteArray();
  };
  const QImage page = normalized(image);
  // Only Mono stays 1-bit through normalized; grey and colour pages are refused, not thresholded.
  if (page.format() != QImage::Format_Mono) return fail(QStringLiteral("the page is not black and white"));
  // libtiff's coder writes to a file; an anonymous one in memory serves.
  TiffSink sink;
  // MFD_CLOEXEC keeps the descriptor out of any program this process starts.
  sink.fd = ::memfd_create("group4", MFD_CLOEXEC);
  if (sink.fd < 0) return fail(systemErrorText(errno));
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &sink);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, &sink);
  TIFF* tif = TIFFClientOpenExt("group4", "w", &sink, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                tiffUnmap, options);
  TIFFOpenOptionsFree(options);
  QByteArray strip;
  bool ok = tif != nullptr;
  if (ok) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // MinIsWhite makes a set bit black; together with `invert` this codes the dark pixels as
    // black.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // All rows in one strip, so the read-back below finds the whole coded page in strip 0.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height()));
    // The coder codes set bits as black runs.
    const bool invert = !setBitIsDark(page);
    // The bytes that hold a row's pixels, without Qt's padding: 2550 pixels need 319.
    const size_t rowBytes = static_cast<size_t>((page.width() + 7) / 8);
    // Sized to Qt's padded line; only the first rowBytes bytes are filled and inverted.
    std::vector<unsigned char> row(static_cast<size_t>(page.bytesPerLine()));
    for (int y = 0; ok && y < page.height(); ++y) {
      std::memcpy(row.data(), page.constScanLine(y), rowBytes);
      if (invert)
        for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(~row[i]);
      ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    if (ok) ok = TIFFFlush(tif) == 1;
    // Closing writes the file out; tiffClose leaves the descriptor open for the read-back.
    TIFFClose(tif);
    tif = nullptr;
    // Read back as written: the one strip's coded bytes.
    if (ok) {
      options = TIFFOpenOptionsAlloc();
      TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &sink);
      TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, &sink);
      ::lseek(sink.fd, 0, SEEK_SET);
      tif = TIFFClientOpenExt("group4", "r", &sink, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                              tiffUnmap, options);
      TIFFOpenOptionsFree(options);
      uint64_t* counts = nullptr;
      // A missing count array fails as surely as a failed lookup.
      ok = tif && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && counts;
      if (ok) {
        strip.resize(static_cast<qsizetype>(counts[0]));
        // A short read fails, so a partial strip is never returned.
        ok = TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(counts[0])) ==
             static_cast<tmsize_t>(counts[0]);
      }
    }
    if (tif) TIFFClose(tif);
  }
  ::close(sink.fd);
  // Even when every call returned success, a write error or a libtiff complaint recorded in the
  // sink makes the call fail.
  if (ok && sink.writeError == 0 && sink.message.isEmpty()) return strip;
  if (sink.writeError != 0) return fail(systemErrorText(sink.writeError));
  return fail(sink.message.isEmpty() ? QStringLiteral("the Group 4 coder failed") : sink.message);
}

std::optional<ImageFileFormat> imageFileFormatForPath(const QString& path) {
  // The suffix is what follows the last dot: "scan.tar.TIFF" gives tiff; a name without a dot
  // gives an empty suffix and nullopt.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("bmp")) return ImageFileFormat::Bmp;
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return ImageFileFormat::Jpeg;
  if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) return ImageFileFormat::Tiff;
  return std::nullopt;
}

namespace {

// Writes what `fill` puts into a new file and moves it onto `path` as `use` says.
bool writeFileWith(const QString& path, QString* error, ImageFileUse use, bool* nameTaken,
                   const std::function<QString(int fd)>& fill) {
  // Cleared first, so every failure except a taken name leaves it false.
  if (nameTaken) *nameTaken = false;
  auto fail = [&](const QString& reason) {
    if (error) *error = QStringLiteral("Unable to write file '%1': %2").arg(path, reason);
    return false;
  };
  // A directory at the path gets EISDIR before any temporary file is made.
  if (QFileInfo(path).isDir()) return fail(systemErrorText(EISDIR));

  // 0666 is narrowed by the umask; 0600 keeps temporary copies to the user.
  imagefiles::StagedFile staged(path, use == ImageFileUse::Temporary ? 0600 : 0666);
  if (staged.error() != 0) return fail(systemErrorText(staged.error()));
  // The encoder's reason is wrapped with the path, like every other failure.
  if (const QString reason = fill(staged.fd()); !reason.isEmpty()) return fail(reason);
  // A kept page must be on the disk before its name says it is there.
  if (const int code = staged.finish(use == ImageFileUse::Kept); code != 0) return fail(systemErrorText(code));
  if (use != ImageFileUse::Kept) {
    // Replace and Temporary end here: the staged file takes the place of whatever stands at the
    // path.
    const int code = staged.replaceTarget();
    // fail returns false, so this is true only for code 0.
    return code == 0 || fail(systemErrorText(code));
  }
  if (const int code = staged.placeWithoutReplacing(); code != 0) {
    // Only EEXIST counts as a taken name; any other error leaves *nameTaken false.
    if (code == EEXIST && nameTaken) *nameTaken = true;
    return fail(systemErrorText(code));
  }
  // The page is in place but may not survive a power cut; saying it was kept
  // would be wrong, and the file stays for the user.
  if (const int code = staged.syncFolder(); code != 0) return fail(systemErrorText(code));
  return true;
}

}  // namespace

bool writeImageFile(const QImage& image, const QString& path, ImageFileFormat format, int dotsPerInch, QString* error,
                    ImageFileUse use, bool* nameTaken) {
  // Checked here rather than in the encoder, so no staged file is created for an empty image.
  if (image.isNull()) {
    if (nameTaken) *nameTaken = false;
    if (error) *error = QStringLiteral("Unable to write file '%1': the image is empty").arg(path);
    return false;
  }
  return writeFileWith(path, error, use, nameTaken,
                       [&](int fd) { return encode(normalized(image), path, format, dotsPerInch, fd); });
}

bool writeFileBytes(const QByteArray& bytes, const QString& path, QString* error, ImageFileUse use, bool* nameTaken) {
  return writeFileWith(path, error, use, nameTaken, [&](int fd) {
    // The local writeAll leaves errno set for systemErrorText.
    return writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())) ? QString() : systemErrorText(errno);
  });
}
