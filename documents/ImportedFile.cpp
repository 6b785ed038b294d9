/*
 * Checks files brought in from outside before they are used. The kind is found from the signature
 * at the head of the file and must agree with the extension. A PDF is then opened with qpdf, each
 * page's content streams are unpacked, and its pages are counted again through Poppler. A picture
 * has the size in its header checked against the pixel limit before it is decoded whole. The file,
 * pixel and page limits are atomics shared by every call and replaced by setImportLimits.
 * checkImportedFile only validates; picturePage also returns the picture as a PDF page. Library
 * failures come out as platform::Error carrying a reason for the user.
 */
#include "documents/ImportedFile.h"

#include "imagefiles/PictureLoader.h"
#include "imagefiles/TiffDecoder.h"
#include "platform/Error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <poppler-qt6.h>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace documents {

namespace {

using platform::Error;

// These start at ImportLimits' defaults. Each one is read and written as a whole value, but
// setImportLimits stores the three separately, not together.
std::atomic<qint64> limitFileBytes{ImportLimits{}.fileBytes};
std::atomic<qint64> limitPixels{ImportLimits{}.pixels};
std::atomic<int> limitPages{ImportLimits{}.pages};

void checkPixels(qint64 width, qint64 height) {
  // A zero or negative side is refused before the product, so a header that names no size never
  // passes.
  if (width <= 0 || height <= 0) throw Error(QStringLiteral("the picture has no size"));
  const qint64 limit = limitPixels;
  // With the default limit of 268435456 the message reads "more than 268 million pixels"; a limit
  // of 5000 reads "more than 5000 pixels".
  if (width * height > limit)
    throw Error(
        QStringLiteral("the picture has more than %1 pixels")
            .arg(limit >= 1000000 ? QStringLiteral("%1 million").arg(limit / 1000000) : QString::number(limit)));
}

// The picture at `path` through the loader the viewer uses; its complaint
// without the path, which the user knows.
QImage loadWithViewersLoader(const QString& path, const QSize& atLeast = QSize()) {
  try {
    return imagefiles::loadPicture(path, atLeast);
  } catch (const Error& failure) {
    // The prefix is cut off only when the loader's text begins exactly with it; any other text is
    // kept whole.
    QString reason = failure.text();
    const QString prefix = QStringLiteral("Unable to load picture '%1': ").arg(path);
    if (reason.startsWith(prefix)) reason = reason.mid(prefix.size());
    throw Error(QStringLiteral("the picture is damaged: %1").arg(reason));
  }
}

// Refuses a path that is missing, not a regular file, unopenable, empty or over the byte limit,
// and returns at most its first 1024 bytes. With the default 1 GiB limit the message says "larger
// than 1024 MB".
QByteArray readHead(const QString& path, qint64* size) {
  const QFileInfo info(path);
  if (!info.exists()) throw Error(QStringLiteral("the file is not there"));
  if (!info.isFile()) throw Error(QStringLiteral("it is not a file"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Error(file.errorString());
  *size = file.size();
  if (*size == 0) throw Error(QStringLiteral("the file is empty"));
  if (*size > limitFileBytes)
    throw Error(QStringLiteral("the file is larger than %1 MB").arg(limitFileBytes / (1024 * 1024)));
  return file.read(1024);
}

QString kindName(ImportedKind kind) {
  switch (kind) {
    case ImportedKind::Pdf:
      return QStringLiteral("a PDF document");
    case ImportedKind::Jpeg:
      return QStringLiteral("a JPEG picture");
    case ImportedKind::Png:
      return QStringLiteral("a PNG picture");
    case ImportedKind::Tiff:
      return QStringLiteral("a TIFF picture");
    case ImportedKind::Bmp:
      return QStringLiteral("a BMP picture");
  }
  // Reached only for a value outside the enumeration.
  return {};
}

// The kind of the file at `path` by its content, when its name agrees.
ImportedKind kindOfFile(const QString& path) {
  qint64 size = 0;
  const std::optional<ImportedKind> kind = importedKindOf(readHead(path, &size));
  if (!kind) throw Error(QStringLiteral("it is neither a PDF document nor a JPEG, PNG, TIFF or BMP picture"));
  // The content decides the kind and the name must then agree, so a JPEG saved as "scan.png" is
  // refused with "it is a JPEG picture, but its name says otherwise".
  if (!extensionFits(QFileInfo(path).fileName(), *kind))
    throw Error(QStringLiteral("it is %1, but its name says otherwise").arg(kindName(*kind)));
  return *kind;
}

// --- PDF

int checkPdf(const QString& path) {
  // Returns the page count once the document has passed every check below.
  const QByteArray name = QFile::encodeName(path);
  QPDF pdf;
  // qpdf tells what it mends on the standard error; the user hears of what
  // it can't mend through the exception.
  pdf.setSuppressWarnings(true);
  try {
    pdf.processFile(name.constData());
  } catch (const QPDFExc& failure) {
    if (failure.getErrorCode() == qpdf_e_password)
      throw Error(QStringLiteral("the document is protected by a password"));
    throw Error(
        QStringLiteral("the document is damaged: %1").arg(QString::fromLocal8Bit(failure.getMessageDetail().c_str())));
  } catch (const std::exception& failure) {
    // qpdf's own checks of a damaged file, such as a number too big for it
    throw Error(QStringLiteral("the document is damaged: %1").arg(QString::fromLocal8Bit(failure.what())));
  }
  // A file that qpdf opened without asking for a password may still be encrypted; it is refused as
  // well.
  if (pdf.isEncrypted()) throw Error(QStringLiteral("the document is encrypted"));
  int count = 0;
  try {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // The count is capped at the limit plus one, so the loop below walks at most that many pages.
    // With the limit at 10000, a 50000-page file gives 10001 here and is refused on the next line
    // but one.
    count = static_cast<int>(std::min<size_t>(pages.size(), static_cast<size_t>(limitPages) + 1));
    if (count == 0) throw Error(QStringLiteral("the document has no pages"));
    if (count > limitPages) throw Error(QStringLiteral("the document has more than %1 pages").arg(limitPages));
    // Every page's contents must unpack: a page that can't be read would be
    // found only when the user reaches it.
    Pl_Discard discard;
    for (int i = 0; i < count; ++i) {
      QPDFPageObjectHelper& page = pages[static_cast<size_t>(i)];
      QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
      if (!box.isRectangle()) throw Error(QStringLiteral("page %1 of the document has no size").arg(i + 1));
      // Each content stream is decoded into a pipeline that discards its output; a false return
      // means its filters could not be undone.
      for (QPDFObjectHandle& contents : page.getPageContents())
        if (!contents.pipeStreamData(&discard, 0, qpdf_dl_generalized, false, false))
          throw Error(QStringLiteral("page %1 of the document is damaged").arg(i + 1));
    }
  } catch (const Error&) {
    // Our own reasons pass through unchanged instead of being rewrapped as "damaged".
    throw;
  } catch (const std::exception& failure) {
    throw Error(QStringLiteral("the document is damaged: %1").arg(QString::fromLocal8Bit(failure.what())));
  }
  // The viewer reads the document with Poppler: it must find the same pages.
  std::unique_ptr<Poppler::Document> shown = Poppler::Document::load(path);
  // A locked document is one Poppler needs a password for.
  if (!shown || shown->isLocked()) throw Error(QStringLiteral("the document can't be shown"));
  if (shown->numPages() != count) throw Error(QStringLiteral("the document's pages can't all be found"));
  for (int i = 0; i < count; ++i)
    if (!shown->page(i)) throw Error(QStringLiteral("page %1 of the document can't be shown").arg(i + 1));
  return count;
}

// --- Pictures

// libjpeg's errors end in a jump back to the caller.
struct JpegError {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is a pointer to us
  // Target of the longjmp, set by readJpegHeader before any libjpeg call that can fail.
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's error_exit must not return, so the message is formatted into the job and control jumps
// back to the setjmp.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Facts taken from the header alone, without decoding any pixel data.
struct JpegFacts {
  int width = 0;
  int height = 0;
  int components = 0;
  bool asCoded = false;  // a coding every PDF reader decodes as it is
  // 0 when the file gives no JFIF density in inches or centimetres.
  int dotsPerInch = 0;
};

struct JpegJob {
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  JpegFacts facts;
};

// Returns false with job->error.message set when libjpeg refuses the header.
bool readJpegHeader(JpegJob* job, const QByteArray& data) {
  jpeg_decompress_struct* cinfo = &job->cinfo;
  cinfo->err = jpeg_std_error(&job->error.pub);
  job->error.pub.error_exit = jpegErrorExit;
  // A nonzero return means jpegErrorExit jumped here; the decompressor is freed and the message is
  // already in job->error.
  if (setjmp(job->error.jump)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  // Only the markers up to the first scan are read. A file holding only tables is an error here.
  jpeg_read_header(cinfo, TRUE);
  JpegFacts& facts = job->facts;
  facts.width = static_cast<int>(cinfo->image_width);
  facts.height = static_cast<int>(cinfo->image_height);
  facts.components = cinfo->num_components;
  // Example: a four-component CMYK JPEG, or a 12-bit or arithmetic-coded one, is not asCoded, so
  // picturePage decodes it rather than copying its bytes.
  const bool plainColours = (cinfo->num_components == 1 && cinfo->jpeg_color_space == JCS_GRAYSCALE) ||
                            (cinfo->num_components == 3 && cinfo->jpeg_color_space == JCS_YCbCr);
  facts.asCoded = plainColours && cinfo->data_precision == 8 && !cinfo->arith_code;
  // Unit 1 is dots per inch and unit 2 dots per centimetre; for example, 118 per cm gives
  // lround(299.72) = 300. Unit 0 gives only an aspect ratio and leaves 0.
  if (cinfo->saw_JFIF_marker && cinfo->X_density > 0) {
    if (cinfo->density_unit == 1) facts.dotsPerInch = cinfo->X_density;
    if (cinfo->density_unit == 2) facts.dotsPerInch = static_cast<int>(std::lround(cinfo->X_density * 2.54));
  }
  jpeg_destroy_decompress(cinfo);
  return true;
}

// The resolution a PNG's "pHYs" chunk names, 0 when it names none.
int pngDotsPerInch(const QByteArray& data) {
  // Chunks start after the 8-byte signature. Each is a 4-byte length, a 4-byte type, the data and
  // a 4-byte CRC, so the next starts 12 + length further on.
  qsizetype at = 8;
  while (at + 12 <= data.size()) {
    const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
    const QByteArray type = data.mid(at + 4, 4);
    // pHYs must come before the image data, so the search stops at the first IDAT or IEND.
    if (type == "IDAT" || type == "IEND") break;
    // The unit byte sits at at + 16, after length, type and the two 4-byte axes. For example,
    // 11811 per metre gives lround(299.9994) = 300; unit 0 (aspect only) gives 0.
    if (type == "pHYs" && length >= 9 && at + 8 + 9 <= data.size()) {
      const quint32 perMetre = qFromBigEndian<quint32>(data.constData() + at + 8);
      const bool metres = data[at + 16] == 1;
      return metres ? static_cast<int>(std::lround(perMetre * 0.0254)) : 0;
    }
    // A length larger than the whole data ends the walk before the offset can run past it.
    if (length > static_cast<quint32>(data.size())) break;
    at += 12 + static_cast<qsizetype>(length);
  }
  return 0;
}

// The resolution a BMP's header names, 0 when it names none.
int bmpDotsPerInch(const QByteArray& data) {
  // The resolution is read only when the header at offset 14 declares a size of at least 40 bytes.
  // The horizontal pixels per metre are at 38; for example, 2835 gives lround(72.009) = 72.
  if (data.size() < 46 || qFromLittleEndian<quint32>(data.constData() + 14) < 40) return 0;
  const qint32 perMetre = qFromLittleEndian<qint32>(data.constData() + 38);
  return perMetre > 0 ? static_cast<int>(std::lround(perMetre * 0.0254)) : 0;
}

QByteArray readWhole(const QString& path) {
  qint64 size = 0;
  // Run for its checks (existence, emptiness, byte limit) before the whole file is read; its head
  // is not used.
  readHead(path, &size);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Error(file.errorString());
  return file.readAll();
}

// The width and height of the TIFF at `path`'s first page, and its page
// count, read before any of its picture is unpacked.
void checkTiffHeader(const QString& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpenExt(QFile::encodeName(path).constData(), "r", options), TIFFClose);
  TIFFOpenOptionsFree(options);
  if (!tif) throw Error(QStringLiteral("the picture is damaged"));
  uint32_t width = 0, height = 0;
  // A missing tag leaves its side at 0, which checkPixels refuses.
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  checkPixels(width, height);
  // Finding a second directory means a multi-page TIFF, which is refused.
  if (TIFFReadDirectory(tif.get())) throw Error(QStringLiteral("the file holds more than one picture"));
}

// A PNG, decoded whole by Qt's reader within the pixel limit.
QImage readPng(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // The "png" plugin is used even if the content says otherwise.
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  checkPixels(size.width(), size.height());
  // A 16-bit picture with transparency takes eight bytes a pixel.
  reader.setAllocationLimit(static_cast<int>(std::min<qint64>(limitPixels * 8 / (1024 * 1024) + 1, 1 << 30)));
  QImage image = reader.read();
  if (image.isNull()) throw Error(QStringLiteral("the picture is damaged: %1").arg(reader.errorString()));
  return image;
}

// The picture at `path`, of `kind`, decoded; its resolution into
// *dotsPerInch (0 when the file names none). `data` is the file's content.
QImage decodePicture(const QString& path, ImportedKind kind, const QByteArray& data, int* dotsPerInch) {
  *dotsPerInch = 0;
  switch (kind) {
    case ImportedKind::Jpeg: {
      JpegJob job;
      if (!readJpegHeader(&job, data))
        throw Error(QStringLiteral("the picture is damaged: %1").arg(QString::fromLocal8Bit(job.error.message)));
      // The size is checked from the header before the viewer's loader decodes any pixels.
      checkPixels(job.facts.width, job.facts.height);
      *dotsPerInch = job.facts.dotsPerInch;
      return loadWithViewersLoader(path);
    }
    case ImportedKind::Png:
      *dotsPerInch = pngDotsPerInch(data);
      return readPng(data);
    case ImportedKind::Bmp: {
      *dotsPerInch = bmpDotsPerInch(data);
      QBuffer buffer;
      buffer.setData(data);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer, "bmp");
      // QImageReader::size reads the BMP header only, so an oversized bitmap is refused before it
      // is decoded.
      const QSize size = reader.size();
      checkPixels(size.width(), size.height());
      return loadWithViewersLoader(path);
    }
    case ImportedKind::Tiff:
      checkTiffHeader(path);
      // readTiffPage fills *dotsPerInch itself.
      return readTiffPage(path, dotsPerInch);
    case ImportedKind::Pdf:
      break;
  }
  // Reached only for a PDF, which has no picture to decode.
  throw Error(QStringLiteral("it is not a picture"));
}

}  // namespace

ImportLimits importLimits() { return ImportLimits{limitFileBytes, limitPixels, limitPages}; }

void setImportLimits(const ImportLimits& limits) {
  limitFileBytes = limits.fileBytes;
  limitPixels = limits.pixels;
  limitPages = limits.pages;
}

// The order matters: the PDF test comes first and searches the whole kilobyte, so "%PDF-" after
// other bytes wins over any signature at the start.
std::optional<ImportedKind> importedKindOf(const QByteArray& head) {
  // A PDF reader looks for the header in the first kilobyte.
  if (head.left(1024).contains("%PDF-")) return ImportedKind::Pdf;
  if (head.startsWith("\xff\xd8\xff")) return ImportedKind::Jpeg;
  if (head.startsWith("\x89PNG\r\n\x1a\n")) return ImportedKind::Png;
  // Classic TIFF (42) and BigTIFF (43), each in little- and big-endian order.
  if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
      head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4)))
    return ImportedKind::Tiff;
  // "BM" is the shortest signature, so it is tested last.
  if (head.startsWith("BM")) return ImportedKind::Bmp;
  return std::nullopt;
}

bool extensionFits(const QString& fileName, ImportedKind kind) {
  // The suffix is the text after the last dot, compared in lower case: "page.JPG" fits Jpeg, while
  // a name without a dot fits no kind.
  const QString extension = QFileInfo(fileName).suffix().toLower();
  switch (kind) {
    case ImportedKind::Pdf:
      return extension == QLatin1String("pdf");
    case ImportedKind::Jpeg:
      return extension == QLatin1String("jpg") || extension == QLatin1String("jpeg");
    case ImportedKind::Png:
      return extension == QLatin1String("png");
    case ImportedKind::Tiff:
      return extension == QLatin1String("tif") || extension == QLatin1String("tiff");
    case ImportedKind::Bmp:
      return extension == QLatin1String("bmp");
  }
  return false;
}

ImportedFile checkImportedFile(const QString& path) {
  const ImportedKind kind = kindOfFile(path);
  // A PDF is only checked, never decoded into pictures here.
  if (kind == ImportedKind::Pdf) return ImportedFile{kind, checkPdf(path)};
  try {
    int dotsPerInch = 0;
    // The decoded picture is thrown away; decoding it whole is the check.
    decodePicture(path, kind, readWhole(path), &dotsPerInch);
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw Error(QStringLiteral("there is not enough memory for the picture"));
  }
  // A picture always counts as one page.
  return ImportedFile{kind, 1};
}

PdfPageImage picturePage(const QString& path) {
  const ImportedKind kind = kindOfFile(path);
  if (kind == ImportedKind::Pdf) throw Error(QStringLiteral("it is not a picture"));
  const QByteArray data = readWhole(path);
  if (kind == ImportedKind::Jpeg) {
    JpegJob job;
    if (!readJpegHeader(&job, data))
      throw Error(QStringLiteral("the picture is damaged: %1").arg(QString::fromLocal8Bit(job.error.message)));
    // An asCoded JPEG is put into the page as the file's own bytes; any other JPEG falls through
    // and is decoded.
    if (job.facts.asCoded) {
      checkPixels(job.facts.width, job.facts.height);
      // Read through once (at an eighth of its size, which still unpacks all
      // its data), so that a file cut short or damaged is refused rather than
      // put in a document as it is.
      loadWithViewersLoader(path, QSize(1, 1));
      PdfPageImage page;
      page.coding = PdfPageImage::Coding::Jpeg;
      page.width = job.facts.width;
      page.height = job.facts.height;
      // Three components are shown in colour; one is shown as grey.
      page.colour = job.facts.components == 3;
      page.dotsPerInch = job.facts.dotsPerInch > 0 ? job.facts.dotsPerInch : 72;
      page.data = data;
      return page;
    }
  }
  int dotsPerInch = 0;
  QImage picture;
  try {
    picture = decodePicture(path, kind, data, &dotsPerInch);
  } catch (const std::bad_alloc&) {
    throw Error(QStringLiteral("there is not enough memory for the picture"));
  }
  QString reason;
  // losslessPdfPageImage reports failure by leaving data empty, with the reason filled in.
  PdfPageImage page = losslessPdfPageImage(picture, dotsPerInch > 0 ? dotsPerInch : 72, &reason);
  if (page.data.isEmpty()) throw Error(reason);
  return page;
}

}  // namespace documents
