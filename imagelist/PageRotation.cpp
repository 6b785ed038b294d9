#include "imagelist/PageRotation.h"

#include "documents/PdfDocument.h"
#include "documents/PdfRotation.h"
#include "imagefiles/ImageFileWriter.h"
#include "imagefiles/JpegTurn.h"
#include "imagefiles/StagedFile.h"
#include "imagefiles/TiffDecoder.h"
#include "imaging/Resolution.h"
#include "platform/Error.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

namespace {

using platform::systemErrorText;

// Each kind's turn throws the bare reason; turnPageFile puts the file's name
// before it.
[[noreturn]] void failWith(const QString& reason) { throw platform::Error(reason); }
[[noreturn]] void failWithErrno(int code) { failWith(systemErrorText(code)); }
void check(int code) {
  if (code != 0) failWithErrno(code);
}

struct stat pageStatus(const QByteArray& path) {
  struct stat status;
  if (::stat(path.constData(), &status) != 0) failWithErrno(errno);
  if (!S_ISREG(status.st_mode)) failWith(QStringLiteral("it is not a file"));
  return status;
}

QByteArray readWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) failWith(file.errorString());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) failWith(file.errorString());
  return bytes;
}

// The turned page goes in beside the old one as a new hidden file (only the
// user can read it until it has the page's own permissions), is put on the
// disk, then renamed over the page.
void replaceWith(const QString& path, const std::function<void(imagefiles::StagedFile&)>& write) {
  const struct stat status = pageStatus(QFile::encodeName(path));
  imagefiles::StagedFile staged(path, 0600, ".turn");
  check(staged.error());
  write(staged);
  check(staged.takePermissionsOf(status));
  check(staged.finish(true));
  check(staged.replaceTarget());
  // The new name's entry too; the page is in place either way.
  staged.syncFolder();
}

// ---- JPEG ------------------------------------------------------------------

void turnJpegFile(const QString& path, PageTurn turn, int /*page*/) {
  pageStatus(QFile::encodeName(path));
  const QByteArray turned = turnedJpeg(readWhole(path), turn);
  replaceWith(path, [&](imagefiles::StagedFile& staged) {
    check(staged.writeAll(turned.constData(), static_cast<size_t>(turned.size())));
  });
}

// ---- BMP and TIFF ----------------------------------------------------------

void writeTurned(const QString& path, const QImage& turned, ImageFileFormat format, int dotsPerInch) {
  replaceWith(path, [&](imagefiles::StagedFile& staged) {
    const QString reason = encodeImageFile(turned, staged.path(), format, dotsPerInch, staged.fd());
    if (!reason.isEmpty()) failWith(reason);
  });
}

void turnBitmapFile(const QString& path, PageTurn turn, int /*page*/) {
  QImageReader reader(path, "bmp");
  QImage picture;
  if (!reader.read(&picture)) failWith(reader.errorString());
  writeTurned(path, turnedPicture(picture, turn), ImageFileFormat::Bmp, imaging::wholeDotsPerInch(picture));
}

void turnTiffFile(const QString& path, PageTurn turn, int /*page*/) {
  int dotsPerInch = 0;
  const QImage picture = readTiffPage(path, &dotsPerInch);
  writeTurned(path, turnedPicture(picture, turn), ImageFileFormat::Tiff, dotsPerInch);
}

// ---- PDF documents ---------------------------------------------------------

// A document's page keeps its picture as it was coded; the page's rotation in
// the document changes, and the document is written again beside it.
void turnPdfFile(const QString& path, PageTurn turn, int page) {
  // The job's writer still adds pages at the file's end, to the file it
  // opened: a document written anew meanwhile would lose them.
  if (documents::pdfDocumentBeingWritten(path))
    throw platform::Error(
        QStringLiteral("the document is still being scanned or given its text; turn its pages when that has ended"));
  const int degrees = turn == PageTurn::Right ? 90 : turn == PageTurn::Left ? -90 : 180;
  replacePageFile(path,
                  [&](const QString& staged) { documents::writePdfWithPagesTurned(path, staged, degrees, page); });
}

// ---- the kinds -------------------------------------------------------------

const PageFileKind kKinds[] = {
    {{QStringLiteral("jpg"), QStringLiteral("jpeg")}, turnJpegFile},
    {{QStringLiteral("bmp")}, turnBitmapFile},
    {{QStringLiteral("tif"), QStringLiteral("tiff")}, turnTiffFile},
    {{QStringLiteral("pdf")}, turnPdfFile},
};

}  // namespace

void replacePageFile(const QString& path, const std::function<void(const QString& stagedPath)>& write) {
  replaceWith(path, [&](imagefiles::StagedFile& staged) {
    staged.closeForWriter();
    write(staged.path());
  });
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
  if (!resolved) throw fail(systemErrorText(errno));
  const QString real = QFile::decodeName(QByteArray(resolved));
  std::free(resolved);
  try {
    kind->turn(real, turn, page);
  } catch (const platform::Error& failure) {
    throw fail(failure.text());
  }
}
