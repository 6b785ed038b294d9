// Files from outside: what the import check takes (PDF documents and JPEG,
// PNG, TIFF and BMP pictures, by their content and a name that agrees) and
// what it refuses, with the reason the user reads.

#include "documents/ImportedFile.h"
#include "documents/PdfDocument.h"
#include "imagefiles/ImageFileWriter.h"
#include "platform/Error.h"
#include "support/DamagedPdf.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QtEndian>

#include <functional>
#include <optional>

#include <zlib.h>

namespace {

using documents::ImportedKind;
using documents::ImportLimits;

// A crash gives -1, so callers that assert an exit code of 0 fail instead of taking a crashed
// tool's leftover exit code as success; waiting stops after 60 seconds.
int runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A file that can't be opened reads as an empty array rather than failing here.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// If the file can't be opened, the assertion ends only this helper and the case goes on, so the
// import check then sees a missing or empty file.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// 90 x 60 is 5400 pixels, which the fewPixels limit of 5000 refuses; the coloured square keeps the
// picture from being a single colour.
QImage picture() {
  QImage page(90, 60, QImage::Format_RGB888);
  page.fill(Qt::white);
  QPainter(&page).fillRect(0, 0, 30, 30, QColor(150, 40, 90));
  return page;
}

// The format comes from the path's extension, so the path must end in one that
// imageFileFormatForPath knows, or the dereference has nothing to read.
void writePicture(const QString& path) {
  QString error;
  ASSERT_TRUE(writeImageFile(picture(), path, *imageFileFormatForPath(path), 150, &error)) << error.toStdString();
}

// Encoded in memory by Qt's own PNG writer; the Png, PngCutShort and PngTooManyPixels cases write
// these bytes directly.
QByteArray pngBytes() {
  QByteArray png;
  QBuffer buffer(&png);
  picture().save(&buffer, "png");
  return png;
}

// The first page creates the document with title "t" and each later page is appended; with 0 pages
// nothing is written.
void writePdf(const QString& path, int pages) {
  documents::PdfDocumentWriter writer;
  QString error;
  for (int i = 0; i < pages; ++i) {
    const documents::PdfPageImage page = documents::pdfPageImage(picture(), 72, &error);
    ASSERT_TRUE(i == 0 ? writer.create(path, QStringLiteral("t"), page, &error) : writer.append(page, &error))
        << error.toStdString();
  }
}

// A PNG whose header says `width` x `height` and that holds no picture: a
// bomb's header, with its check sums right so that the reader believes it.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
  // The IHDR body is the chunk type and then 13 bytes: width and height in big-endian order, bit
  // depth 8, colour type 2 (RGB), then compression, filter and interlace of 0.
  QByteArray header("IHDR");
  char size[8];
  qToBigEndian(width, size);
  qToBigEndian(height, size + 4);
  header.append(size, 8).append("\x08\x02\x00\x00\x00", 5);
  // The body passed in starts with the 4-byte chunk type, so the length field is its size minus 4
  // and the CRC covers type and data together, as PNG requires.
  auto chunk = [](const QByteArray& body) {
    char length[4], sum[4];
    qToBigEndian(quint32(body.size() - 4), length);
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), sum);
    return QByteArray(length, 4) + body + QByteArray(sum, 4);
  };
  // The IDAT chunk is empty, so no pixel data backs the promised 60000 x 60000 picture.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk(header) + chunk("IDAT") + chunk("IEND");
}

// A one-page document whose page contents can't be unpacked: a fixture
// written out by hand (qpdf finds its objects without a cross-reference
// table).
const char kPageWithDamagedContents[] =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >> endobj\n"
    "4 0 obj << /Length 20 /Filter /FlateDecode >> stream\n"
    "this is not deflated\n"
    "endstream endobj\n"
    "trailer << /Root 1 0 R /Size 5 >>\n"
    "%%EOF\n";

// One row of the table: make builds the file at path (folder is for intermediate files), and kind
// says whether it is taken.
struct Case {
  const char* name;
  const char* file;
  std::function<void(const QString& folder, const QString& path)> make;
  std::optional<ImportedKind> kind;  // none: refused
  int pages;
  const char* says;  // a part of the reason
  // Left as {} for cases that use the default limits, the same value TearDown restores.
  ImportLimits limits = {};
};

// Lets gtest print a row by its name instead of dumping its bytes, std::function included.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each helper below returns a make function that captures its arguments by value, so the rows stay
// valid after this function returns.
QList<Case> cases() {
  const auto pdfOf = [](int pages) { return [pages](const QString&, const QString& path) { writePdf(path, pages); }; };
  const auto bytes = [](const QByteArray& content) {
    return [content](const QString&, const QString& path) { writeBytes(path, content); };
  };
  // AES-256 through qpdf with "owner" as owner password; an empty user password opens without one
  // but is still encrypted, which is why PdfEncrypted expects "encrypted" and PdfWithPassword
  // expects "password".
  const auto encrypted = [](const QString& user) {
    return [user](const QString& folder, const QString& path) {
      writePdf(folder + "/plain.pdf", 1);
      ASSERT_EQ(
          runTool(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), user, QStringLiteral("owner"),
                                           QStringLiteral("256"), QStringLiteral("--"), folder + "/plain.pdf", path}),
          0);
    };
  };
  // The picture is first written whole under its own name, then all but its last 60 bytes are
  // copied to path.
  const auto cutShort = [](const QString& from) {
    return [from](const QString& folder, const QString& path) {
      writePicture(folder + "/" + from);
      const QByteArray whole = bytesOf(folder + "/" + from);
      // Past its header, short of its end.
      writeBytes(path, whole.left(whole.size() - 60));
    };
  };
  const auto picture = [](const QString&, const QString& path) { writePicture(path); };
  // Limits left unset keep their defaults; each of these narrows one bound so that a file taken by
  // default gets refused.
  ImportLimits fewPixels;
  fewPixels.pixels = 5000;  // the fixture's picture has 5400
  ImportLimits fewBytes;
  fewBytes.fileBytes = 100;
  ImportLimits onePage;
  onePage.pages = 1;
  // The first seven rows are taken; every later one is refused and its says text must appear in
  // the error.
  return {
      {"Pdf", "d.pdf", pdfOf(3), ImportedKind::Pdf, 3, ""},
      {"PdfNamedInCapitals", "d.PDF", pdfOf(1), ImportedKind::Pdf, 1, ""},
      {"Jpeg", "p.jpg", picture, ImportedKind::Jpeg, 1, ""},
      {"JpegLongName", "p.jpeg", picture, ImportedKind::Jpeg, 1, ""},
      {"Png", "p.png", bytes(pngBytes()), ImportedKind::Png, 1, ""},
      {"Tiff", "p.tif", picture, ImportedKind::Tiff, 1, ""},
      {"Bmp", "p.bmp", picture, ImportedKind::Bmp, 1, ""},

      {"Missing", "gone.pdf", [](const QString&, const QString&) {}, std::nullopt, 0, "not there"},
      {"Folder", "folder.pdf", [](const QString&, const QString& path) { QDir().mkpath(path); }, std::nullopt, 0,
       "not a file"},
      {"Empty", "e.pdf", bytes({}), std::nullopt, 0, "empty"},
      {"Text", "t.pdf", bytes("just some words"), std::nullopt, 0, "neither a PDF document"},
      {"JpegNamedPng", "p.png",
       [](const QString& folder, const QString& path) {
         // Real JPEG content under a .png name, to show the content decides the kind and the name
         // must then agree.
         writePicture(folder + "/real.jpg");
         writeBytes(path, bytesOf(folder + "/real.jpg"));
       },
       std::nullopt, 0, "a JPEG picture, but its name"},
      {"PdfNamedJpeg", "d.jpg", pdfOf(1), std::nullopt, 0, "a PDF document, but its name"},
      {"PdfWithPassword", "locked.pdf", encrypted(QStringLiteral("user")), std::nullopt, 0, "password"},
      {"PdfEncrypted", "owned.pdf", encrypted(QString()), std::nullopt, 0, "encrypted"},
      {"PdfDamaged", "damaged.pdf", bytes("%PDF-1.4\n" + QByteArray(500, 'x')), std::nullopt, 0, "damaged"},
      {"PdfNumberTooBig", "big.pdf", bytes(testing_support::kPdfWithObjectNumberTooBig), std::nullopt, 0,
       "the document is damaged: overflow"},
      {"PdfPageDamaged", "page.pdf", bytes(kPageWithDamagedContents), std::nullopt, 0,
       "page 1 of the document is damaged"},
      {"PdfWithoutPages", "none.pdf",
       [](const QString&, const QString& path) {
         // qpdf --empty writes a valid document with no pages.
         ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--empty"), path}), 0);
       },
       std::nullopt, 0, "no pages"},
      {"PdfTooManyPages", "many.pdf", pdfOf(2), std::nullopt, 0, "more than 1 pages", onePage},
      {"JpegCutShort", "cut.jpg", cutShort(QStringLiteral("whole.jpg")), std::nullopt, 0,
       "the picture is damaged: Premature end"},
      {"BmpCutShort", "cut.bmp", cutShort(QStringLiteral("whole.bmp")), std::nullopt, 0,
       "the picture is damaged: Premature end"},
      {"PngCutShort", "cut.png", bytes(pngBytes().left(pngBytes().size() / 2)), std::nullopt, 0, "damaged"},
      {"TiffCutShort", "cut.tif", cutShort(QStringLiteral("whole.tif")), std::nullopt, 0, ""},
      {"TiffOfTwoPages", "two.tif",
       [](const QString& folder, const QString& path) {
         // tiffcp joins the same one-page file twice, giving a TIFF with two pictures.
         writePicture(folder + "/one.tif");
         ASSERT_EQ(runTool(QStringLiteral("tiffcp"), {folder + "/one.tif", folder + "/one.tif", path}), 0);
       },
       std::nullopt, 0, "more than one picture"},
      {"PngBombHeader", "bomb.png", bytes(pngHeaderOnly(60000, 60000)), std::nullopt, 0, "more than 268 million"},
      {"PngTooManyPixels", "p.png", bytes(pngBytes()), std::nullopt, 0, "more than 5000 pixels", fewPixels},
      {"JpegTooManyPixels", "p.jpg", picture, std::nullopt, 0, "more than 5000 pixels", fewPixels},
      {"TiffTooManyPixels", "p.tiff", picture, std::nullopt, 0, "more than 5000 pixels", fewPixels},
      {"BmpTooManyPixels", "p.bmp", picture, std::nullopt, 0, "more than 5000 pixels", fewPixels},
      {"TooLarge", "d.pdf", pdfOf(1), std::nullopt, 0, "larger than", fewBytes},
  };
}

class ImportedFiles : public ::testing::TestWithParam<Case> {
 protected:
  // The import limits are state shared between tests, so each case resets them whatever it set.
  void TearDown() override { documents::setImportLimits(ImportLimits{}); }
};

TEST_P(ImportedFiles, TakenWithItsKindAndPagesOrRefusedWithItsReason) {
  const Case& c = GetParam();
  const QString folder = testing_support::makeTempDir(QStringLiteral("import"));
  const QString path = folder + "/" + QString::fromLatin1(c.file);
  // The file is made before the row's limits are set, so making it runs under the defaults.
  c.make(folder, path);
  documents::setImportLimits(c.limits);
  // The clock starts after the file is made, so only the import check is timed.
  QElapsedTimer clock;
  clock.start();
  try {
    const documents::ImportedFile file = documents::checkImportedFile(path);
    // Inside the try, a refused-expected file that is taken fails here; an accepted file's kind
    // and page count are compared only after this.
    ASSERT_TRUE(c.kind) << "taken: " << c.name;
    EXPECT_EQ(file.kind, *c.kind);
    EXPECT_EQ(file.pages, c.pages);
  } catch (const platform::Error& failure) {
    // Only platform::Error is caught; any other exception reaches gtest as a failure of this case.
    ASSERT_FALSE(c.kind) << failure.text().toStdString();
    EXPECT_TRUE(failure.text().contains(QLatin1String(c.says))) << failure.text().toStdString();
  }
  // A header that promises gigabytes is refused before they are allocated.
  EXPECT_LT(clock.elapsed(), 5000);
}

// Row names become test names, so each must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, ImportedFiles, ::testing::ValuesIn(cases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ImportedKind, TheContentSaysTheKindAndTheNameMustAgree) {
  EXPECT_EQ(documents::importedKindOf("%PDF-1.7\n"), ImportedKind::Pdf);
  // Readers take a header after some bytes of junk.
  EXPECT_EQ(documents::importedKindOf(QByteArray(100, ' ') + "%PDF-1.4"), ImportedKind::Pdf);
  EXPECT_EQ(documents::importedKindOf("\xff\xd8\xff\xe0"), ImportedKind::Jpeg);
  EXPECT_EQ(documents::importedKindOf(pngBytes()), ImportedKind::Png);
  // The length is given because the TIFF magic holds a NUL byte that would cut a plain C string
  // short.
  EXPECT_EQ(documents::importedKindOf(QByteArray("II*\0", 4)), ImportedKind::Tiff);
  EXPECT_EQ(documents::importedKindOf(QByteArray("MM\0*", 4)), ImportedKind::Tiff);
  // Only the leading "BM" is needed here; what follows it is not checked by these calls.
  EXPECT_EQ(documents::importedKindOf("BM6"), ImportedKind::Bmp);
  // GIF and empty content have no kind, so the import check refuses them.
  EXPECT_EQ(documents::importedKindOf("GIF89a"), std::nullopt);
  EXPECT_EQ(documents::importedKindOf(""), std::nullopt);

  // Only the last extension counts, in any letter case, and a name without a dot fits no kind.
  EXPECT_TRUE(documents::extensionFits(QStringLiteral("a.Tiff"), ImportedKind::Tiff));
  EXPECT_TRUE(documents::extensionFits(QStringLiteral("a.b.JPG"), ImportedKind::Jpeg));
  EXPECT_FALSE(documents::extensionFits(QStringLiteral("a.jpg.pdf"), ImportedKind::Jpeg));
  EXPECT_FALSE(documents::extensionFits(QStringLiteral("pdf"), ImportedKind::Pdf));
  EXPECT_FALSE(documents::extensionFits(QStringLiteral("a.tif"), ImportedKind::Png));
}

}  // namespace
