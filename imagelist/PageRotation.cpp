#include "imagelist/PageRotation.h"

#include "imagelist/TiffDecoder.h"
#include "output/PdfDocument.h"
#include "output/PdfRotation.h"
#include "platform/Error.h"
#include "scanner/ImageFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTransform>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

QString systemReason(int code) {
  char buffer[256];
  return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

// Each kind's turn throws the bare reason; turnPageFile puts the file's name
// before it.
[[noreturn]] void failWith(const QString& reason) { throw platform::Error(reason); }
[[noreturn]] void failWithErrno(int code) { failWith(systemReason(code)); }

// ---- putting the turned page in place ---------------------------------------

// A new hidden file beside the page, open for writing, removed again unless
// it was moved over the page.
class StagedFile {
 public:
  explicit StagedFile(const QByteArray& target) : target_(target) {
    const qsizetype slash = target.lastIndexOf('/');
    folder_ = slash > 0 ? target.left(slash) : QByteArray("/");
    const QByteArray name = target.mid(slash + 1).left(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = folder_ + "/." + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) +
              ".turn";
      // Only the user can read it until it has the page's own permissions.
      fd_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) failWithErrno(errno);
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!moved_) ::unlink(path_.constData());
  }

  const QByteArray& path() const { return path_; }
  QString pathName() const { return QFile::decodeName(path_); }

  void write(const unsigned char* data, size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        failWithErrno(errno);
      }
      if (written == 0) failWithErrno(ENOSPC);
      data += written;
      size -= static_cast<size_t>(written);
    }
  }

  // For an encoder that writes the file by its name: the name is handed over,
  // and reopened afterwards.
  void closeForWriter() {
    ::close(fd_);
    fd_ = -1;
  }

  // Gives the file the page's permissions (and its group, where we may),
  // puts it on the disk, then over the page.
  void moveOver(const struct stat& page) {
    if (fd_ < 0) {
      fd_ = ::open(path_.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) failWithErrno(errno);
    }
    mode_t mode = page.st_mode & 07777;
    struct stat staged;
    if (::fstat(fd_, &staged) != 0) failWithErrno(errno);
    // In another group the page's group bits would open it to other people.
    if (staged.st_gid != page.st_gid && ::fchown(fd_, static_cast<uid_t>(-1), page.st_gid) != 0)
      mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    if (::fchmod(fd_, mode) != 0) failWithErrno(errno);
    if (::fsync(fd_) != 0) failWithErrno(errno);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) failWithErrno(errno);
    if (::rename(path_.constData(), target_.constData()) != 0) failWithErrno(errno);
    moved_ = true;
    // The new name's entry too; the page is in place either way.
    const int folder = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }

 private:
  QByteArray target_;
  QByteArray folder_;
  QByteArray path_;
  int fd_ = -1;
  bool moved_ = false;
};

struct stat pageStatus(const QByteArray& path) {
  struct stat status;
  if (::stat(path.constData(), &status) != 0) failWithErrno(errno);
  if (!S_ISREG(status.st_mode)) failWith(QStringLiteral("it is not a file"));
  return status;
}

QByteArray readWhole(const QByteArray& path) {
  QFile file(QFile::decodeName(path));
  if (!file.open(QIODevice::ReadOnly)) failWith(file.errorString());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) failWith(file.errorString());
  return bytes;
}

int dotsPerInchOf(const QImage& picture) { return qRound(picture.dotsPerMeterX() * 0.0254); }

// ---- JPEG ------------------------------------------------------------------

void turnJpegFile(const QString& path, PageTurn turn, int /*page*/) {
  const QByteArray name = QFile::encodeName(path);
  const struct stat status = pageStatus(name);
  const QByteArray source = readWhole(name);

  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitTransform(), tjDestroy);
  if (!handle) failWith(QString::fromLocal8Bit(tjGetErrorStr2(nullptr)));
  // Trimming keeps at least one block: a page narrower (for a left turn) or
  // lower (right) than one block would come out with its padding showing at
  // the edge and real pixels lost.
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(source.constData()),
                          static_cast<unsigned long>(source.size()), &width, &height, &subsampling,
                          &colourSpace) != 0 ||
      subsampling < 0 || subsampling >= TJ_NUMSAMP)
    failWith(QString::fromLocal8Bit(tjGetErrorStr2(handle.get())).trimmed());
  const bool tooNarrow = width < tjMCUWidth[subsampling] && turn != PageTurn::Right;
  const bool tooLow = height < tjMCUHeight[subsampling] && turn != PageTurn::Left;
  if (tooNarrow || tooLow)
    failWith(QStringLiteral("the page is smaller than one JPEG block (%1 x %2 pixels) and can't be turned without loss")
                 .arg(tjMCUWidth[subsampling])
                 .arg(tjMCUHeight[subsampling]));

  tjtransform transform{};
  transform.op = turn == PageTurn::Left ? TJXOP_ROT270 : turn == PageTurn::Right ? TJXOP_ROT90 : TJXOP_ROT180;
  transform.options = TJXOPT_TRIM;
  unsigned char* turned = nullptr;
  unsigned long turnedSize = 0;
  // A file the decoder has anything to say about (cut short, damaged) is left
  // alone rather than written again from what could be read of it.
  const int result = tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(source.constData()),
                                 static_cast<unsigned long>(source.size()), 1, &turned, &turnedSize, &transform,
                                 TJFLAG_STOPONWARNING);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> output(turned, tjFree);
  if (result != 0 || !turned || turnedSize == 0)
    failWith(QString::fromLocal8Bit(tjGetErrorStr2(handle.get())).trimmed());

  StagedFile staged(name);
  staged.write(turned, turnedSize);
  staged.moveOver(status);
}

// ---- BMP -------------------------------------------------------------------

void writeTurned(const QString& path, const QImage& turned, ImageFileFormat format, int dotsPerInch) {
  replacePageFile(path, [&](const QString& staged) {
    QString error;
    if (!writeImageFile(turned, staged, format, dotsPerInch, &error, ImageFileUse::Temporary)) {
      // The writer names the hidden file; the user knows the page.
      const qsizetype colon = error.indexOf(QLatin1String("': "));
      failWith(colon >= 0 ? error.mid(colon + 3) : error);
    }
  });
}

void turnBitmapFile(const QString& path, PageTurn turn, int /*page*/) {
  QImageReader reader(path, "bmp");
  QImage picture;
  if (!reader.read(&picture)) failWith(reader.errorString());
  writeTurned(path, turnedPicture(picture, turn), ImageFileFormat::Bmp, dotsPerInchOf(picture));
}

// ---- TIFF ------------------------------------------------------------------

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
QImage readTiffPage(const QByteArray& name, int* dotsPerInch) {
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

void turnTiffFile(const QString& path, PageTurn turn, int /*page*/) {
  int dotsPerInch = 0;
  const QImage picture = readTiffPage(QFile::encodeName(path), &dotsPerInch);
  writeTurned(path, turnedPicture(picture, turn), ImageFileFormat::Tiff, dotsPerInch);
}

// ---- PDF documents ---------------------------------------------------------

// A document's page keeps its picture as it was coded; the page's rotation in
// the document changes, and the document is written again beside it.
void turnPdfFile(const QString& path, PageTurn turn, int page) {
  // The job's writer still adds pages at the file's end, to the file it
  // opened: a document written anew meanwhile would lose them.
  if (output::pdfDocumentBeingWritten(path))
    throw platform::Error(QStringLiteral(
        "the document is still being scanned or given its text; turn its pages when that has ended"));
  const int degrees = turn == PageTurn::Right ? 90 : turn == PageTurn::Left ? -90 : 180;
  replacePageFile(path, [&](const QString& staged) { output::writePdfWithPagesTurned(path, staged, degrees, page); });
}

// ---- the kinds -------------------------------------------------------------

const PageFileKind kKinds[] = {
    {{QStringLiteral("jpg"), QStringLiteral("jpeg")}, turnJpegFile},
    {{QStringLiteral("bmp")}, turnBitmapFile},
    {{QStringLiteral("tif"), QStringLiteral("tiff")}, turnTiffFile},
    {{QStringLiteral("pdf")}, turnPdfFile},
};

}  // namespace

QImage turnedPicture(const QImage& picture, PageTurn turn) {
  if (turn == PageTurn::Half) return picture.mirrored(true, true);
  // Qt turns by exact multiples of 90 degrees pixel for pixel; y points down,
  // so a positive angle turns clockwise.
  QImage turned = picture.transformed(QTransform().rotate(turn == PageTurn::Right ? 90 : -90));
  turned.setDotsPerMeterX(picture.dotsPerMeterY());
  turned.setDotsPerMeterY(picture.dotsPerMeterX());
  return turned;
}

void replacePageFile(const QString& path, const std::function<void(const QString& stagedPath)>& write) {
  const QByteArray name = QFile::encodeName(path);
  const struct stat status = pageStatus(name);
  StagedFile staged(name);
  staged.closeForWriter();
  write(staged.pathName());
  staged.moveOver(status);
}

const PageFileKind* pageFileKind(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  for (const PageFileKind& kind : kKinds)
    if (kind.suffixes.contains(suffix)) return &kind;
  return nullptr;
}

void turnPageFile(const QString& path, PageTurn turn, int page) {
  auto fail = [&path](const QString& reason) {
    return platform::Error(QStringLiteral("Unable to rotate file '%1': %2").arg(path, reason));
  };
  const PageFileKind* kind = pageFileKind(path);
  if (!kind) throw fail(QStringLiteral("pages of this kind of file can't be rotated"));
  // A link is followed, so the turned page lands beside the file it names.
  char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
  if (!resolved) throw fail(systemReason(errno));
  const QString real = QFile::decodeName(QByteArray(resolved));
  std::free(resolved);
  try {
    kind->turn(real, turn, page);
  } catch (const platform::Error& failure) {
    throw fail(failure.text());
  }
}
