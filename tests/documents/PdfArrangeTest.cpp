// Arranging documents: pages from PDF documents and picture files come in the
// order asked, as they were coded (the image streams byte for byte), turned on
// top of the rotation they had, into a document qpdf finds sound; and the
// pages of a document scanned one side at a time put back in sheet order.

#include "documents/PdfArrange.h"
#include "documents/PdfDocument.h"
#include "documents/PdfRotation.h"
#include "imagefiles/ImageFileWriter.h"
#include "imagefiles/TiffDecoder.h"
#include "platform/Error.h"
#include "support/DamagedPdf.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace documents {
inline void PrintTo(const SidePage& side, std::ostream* os) { *os << (side.back ? 'B' : 'F') << side.page; }
}  // namespace documents

namespace {

using documents::PageSource;
using documents::SidePage;

struct ToolRun {
  int exitCode = -1;
  QString out;
};

ToolRun run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  return ToolRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// 0 when qpdf finds the file sound (2 errors, 3 warnings).
int qpdfCheck(const QString& path) { return run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode; }

QString pdfinfo(const QString& path, const QStringList& extra = {}) {
  return run(QStringLiteral("pdfinfo"), extra + QStringList{path}).out;
}

// The width of each page in points, as pdfinfo prints it: the fixtures'
// pages are told apart by their widths.
QStringList pageWidths(const QString& path) {
  const QString text =
      pdfinfo(path, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1000")});
  QStringList widths;
  static const QRegularExpression line(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x [\\d.]+ pts"));
  for (auto match = line.globalMatch(text); match.hasNext();) widths << match.next().captured(1);
  return widths;
}

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The images of the document at `path` as `pdfimages -all` writes them, in
// page order: each file's bytes.
QList<QByteArray> imagesOf(const QString& path, const QString& folder) {
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  const ToolRun images = run(QStringLiteral("pdfimages"), {QStringLiteral("-all"), path, folder + "/i"});
  EXPECT_EQ(images.exitCode, 0) << images.out.toStdString();
  // "i-003.ccitt" and "i-003.params" are one image.
  QMap<QString, QByteArray> byNumber;
  for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
    byNumber[name.section('.', 0, 0)] += bytesOf(folder + "/" + name);
  return byNumber.values();
}

// The pdfimages -list rows of the document, columns split on blanks:
// page num type width height color comp bpc enc interp object ID x-ppi y-ppi
QList<QStringList> imageRows(const QString& path) {
  QList<QStringList> rows;
  const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out.split('\n');
  for (int i = 2; i < lines.size(); ++i) {
    const QStringList columns = lines[i].split(' ', Qt::SkipEmptyParts);
    if (columns.size() >= 14) rows << columns;
  }
  return rows;
}

// The data of the stream of object `object` of the document, unpacked.
QByteArray streamData(const QString& path, const QString& object) {
  QProcess process;
  process.start(QStringLiteral("qpdf"),
                {QStringLiteral("--show-object=") + object, QStringLiteral("--filtered-stream-data"), path});
  process.waitForFinished(60000);
  return process.readAllStandardOutput();
}

// The picture's samples as a PDF image holds them: rows without padding,
// 16-bit samples most significant byte first.
QByteArray samplesOf(const QImage& picture, bool grey, bool deep) {
  QByteArray samples;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (!deep) {
        const QRgb colour = picture.pixel(x, y);
        samples.append(char(qRed(colour)));
        if (!grey) samples.append(char(qGreen(colour))).append(char(qBlue(colour)));
        continue;
      }
      const QRgba64 colour = picture.pixelColor(x, y).rgba64();
      const QList<quint16> channels =
          grey ? QList<quint16>{colour.red()} : QList<quint16>{colour.red(), colour.green(), colour.blue()};
      for (quint16 channel : channels) samples.append(char(channel >> 8)).append(char(channel & 0xff));
    }
  }
  return samples;
}

// A page whose width in points at 72 dpi is `width`, with something drawn
// on it so that each page's picture differs.
QImage markedPage(int width, QImage::Format format = QImage::Format_RGB888) {
  QImage page(width, 60, QImage::Format_RGB888);
  page.fill(Qt::white);
  QPainter(&page).fillRect(0, 0, width / 3, 30, QColor(10 + width % 200, 40, 90));
  return page.convertToFormat(format);
}

// A document with a page of each width, the odd ones black and white (Group
// 4), the even ones in colour (JPEG).
QString documentOf(const QString& path, const QList<int>& widths, const QString& title = QStringLiteral("fixture")) {
  documents::PdfDocumentWriter writer;
  QString error;
  for (int i = 0; i < widths.size(); ++i) {
    const QImage picture = markedPage(widths[i], i % 2 ? QImage::Format_Mono : QImage::Format_RGB888);
    const documents::PdfPageImage page = documents::pdfPageImage(picture, 72, &error);
    const bool written = i == 0 ? writer.create(path, title, page, &error) : writer.append(page, &error);
    EXPECT_TRUE(written) << error.toStdString();
  }
  return path;
}

std::optional<QString> arrangeFailure(const QList<PageSource>& pages, const QString& target,
                                      const documents::ArrangeProgress& progress = {}) {
  try {
    documents::writeArrangedPdf(pages, target, progress);
  } catch (const platform::Error& failure) {
    return failure.text();
  }
  return std::nullopt;
}

TEST(PdfArrange, PagesComeInTheOrderAskedFromSeveralDocumentsWithTheirImagesAsCodedAndOnePageMayComeTwice) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-order"));
  const QString a = documentOf(folder + "/a.pdf", {100, 110, 120});
  const QString b = documentOf(folder + "/b.pdf", {200, 210});
  const QList<QByteArray> imagesA = imagesOf(a, folder + "/ia");
  const QList<QByteArray> imagesB = imagesOf(b, folder + "/ib");
  ASSERT_EQ(imagesA.size(), 3);
  ASSERT_EQ(imagesB.size(), 2);

  const QString target = folder + "/arranged.pdf";
  const auto failure = arrangeFailure({{b, 1}, {a, 2}, {a, 0}, {b, 1}, {a, 1}}, target);
  ASSERT_FALSE(failure) << failure->toStdString();
  EXPECT_EQ(qpdfCheck(target), 0);
  EXPECT_EQ(pageWidths(target), (QStringList{"210", "120", "100", "210", "110"}));
  // JPEG and Group 4 data as they were, page by page.
  EXPECT_EQ(imagesOf(target, folder + "/io"),
            (QList<QByteArray>{imagesB[1], imagesA[2], imagesA[0], imagesB[1], imagesA[1]}));
  // The sources are as they were.
  EXPECT_EQ(pageWidths(a), (QStringList{"100", "110", "120"}));
}

TEST(PdfArrange, MovingTheLastPageToTheFrontKeepsEveryImagesBytes) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-move"));
  const QString source = documentOf(folder + "/s.pdf", {100, 101, 102, 103});
  const QString target = folder + "/moved.pdf";
  ASSERT_FALSE(arrangeFailure({{source, 3}, {source, 0}, {source, 1}, {source, 2}}, target));
  EXPECT_EQ(qpdfCheck(target), 0);
  const QList<QByteArray> before = imagesOf(source, folder + "/before");
  QList<QByteArray> moved = before;
  moved.move(3, 0);
  EXPECT_EQ(imagesOf(target, folder + "/after"), moved);
}

TEST(PdfArrange, APageKeepsItsRotationAndTakesItsTurnOnTopEvenWhenTakenTwice) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-turn"));
  const QString plain = documentOf(folder + "/plain.pdf", {100, 110});
  const QString turned = folder + "/turned.pdf";
  // The first page shown at 90 degrees before it is arranged.
  documents::writePdfWithPagesTurned(plain, turned, 90, 0);
  const QString target = folder + "/arranged.pdf";
  ASSERT_FALSE(arrangeFailure({{turned, 0, 90}, {turned, 0, 0}, {turned, 1, -90}, {turned, 0, 270}}, target));
  EXPECT_EQ(qpdfCheck(target), 0);
  EXPECT_EQ(documents::pdfPageRotations(target), (QList<int>{180, 90, 270, 0}));
  EXPECT_EQ(documents::pdfPageRotations(turned), (QList<int>{90, 0}));
}

// Pages that take their size and rotation from the page tree above them: a
// fixture written out by hand (qpdf finds its objects without a
// cross-reference table).
const char kInheritingPages[] =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 /MediaBox [0 0 200 100] >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R >> endobj\n"
    "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 150 100] /Rotate 180 >> endobj\n"
    "trailer << /Root 1 0 R /Size 5 >>\n"
    "%%EOF\n";

TEST(PdfArrange, APageTakesTheSizeAndRotationItInheritsAlong) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-inherit"));
  const QString source = folder + "/inheriting.pdf";
  writeBytes(source, kInheritingPages);
  const QString target = folder + "/arranged.pdf";
  ASSERT_FALSE(arrangeFailure({{source, 1}, {source, 0, 90}, {source, 0}}, target));
  EXPECT_EQ(qpdfCheck(target), 0);
  EXPECT_EQ(pageWidths(target), (QStringList{"150", "200", "200"}));
  EXPECT_EQ(documents::pdfPageRotations(target), (QList<int>{180, 180, 90}));
}

TEST(PdfArrange, TheDocumentTakesTheInformationOfItsFirstPdfSource) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-info"));
  const QString picture = folder + "/p.jpg";
  QString error;
  ASSERT_TRUE(writeImageFile(markedPage(50), picture, ImageFileFormat::Jpeg, 72, &error));
  const QString first = documentOf(folder + "/first.pdf", {100}, QStringLiteral("Letters to Ana"));
  const QString second = documentOf(folder + "/second.pdf", {120}, QStringLiteral("Bills"));
  const QString target = folder + "/joined.pdf";
  ASSERT_FALSE(arrangeFailure({{picture, 0}, {second, 0}, {first, 0}}, target));
  const QString info = pdfinfo(target);
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Bills\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Producer:\\s+Brevalto Pro")))) << info.toStdString();
}

TEST(PdfArrange, ADamagedDocumentWhoseInformationIsItsPageTreeGivesItsPageAndTexts) {
  // The page's resources refer to the page tree too: a copy of the tree
  // would be left unset in the new document, and freeing it would crash.
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-info-tree"));
  writeBytes(folder + "/tree.pdf",
             "%PDF-1.4\n"
             "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
             "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 /Title (Tree) >> endobj\n"
             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]"
             " /Resources << /Font << /F1 2 0 R >> >> >> endobj\n"
             "trailer << /Root 1 0 R /Info 2 0 R /Size 4 >>\n"
             "%%EOF\n");
  const QString target = folder + "/arranged.pdf";
  ASSERT_FALSE(arrangeFailure({{folder + "/tree.pdf", 0}, {folder + "/tree.pdf", 0}}, target));
  const QString info = pdfinfo(target);
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Tree\\n")))) << info.toStdString();
}

// --- Picture files as pages

struct PictureCase {
  const char* name;
  const char* file;  // its extension picks the format
  QImage::Format format;
  int dotsPerInch;    // written into the file; 0 for none
  const char* width;  // of the page, in points
  const char* encoding;
  const char* colour;
  const char* bits;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class PdfArrangePictures : public ::testing::TestWithParam<PictureCase> {};

// Writes the case's picture; returns the picture as it was meant.
QImage writePicture(const PictureCase& c, const QString& path) {
  QImage picture = markedPage(144, QImage::Format_ARGB32);
  if (c.format == QImage::Format_ARGB32) {
    // Half transparent on the right.
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(72, 0, 72, 60, QColor(200, 10, 10, 100));
  }
  if (c.format == QImage::Format_RGBX64) {
    // Colours 8 bits can't hold.
    picture = picture.convertToFormat(QImage::Format_RGBX64);
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixelColor(x, 50, QColor::fromRgba64(x * 401, 1234, 65535 - x));
  } else if (c.format == QImage::Format_RGB32) {
    // Greys in a colour file.
    picture = picture.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
  } else if (c.format == QImage::Format_Mono) {
    picture = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  } else {
    picture = picture.convertToFormat(c.format);
  }
  if (c.dotsPerInch > 0) {
    picture.setDotsPerMeterX(qRound(c.dotsPerInch / 0.0254));
    picture.setDotsPerMeterY(qRound(c.dotsPerInch / 0.0254));
  }
  const QString extension = QFileInfo(path).suffix();
  QString error;
  if (extension == QLatin1String("png")) {
    QByteArray png;
    QBuffer buffer(&png);
    EXPECT_TRUE(picture.save(&buffer, "png"));
    // Qt always names a resolution; a file that names none leaves out the
    // chunk: length, name, 9 bytes, check sum.
    const qsizetype chunk = png.indexOf("pHYs");
    if (c.dotsPerInch == 0 && chunk > 4) png.remove(chunk - 4, 4 + 4 + 9 + 4);
    writeBytes(path, png);
  } else {
    const auto format = imageFileFormatForPath(path);
    EXPECT_TRUE(writeImageFile(picture, path, *format, c.dotsPerInch, &error)) << error.toStdString();
  }
  return picture;
}

TEST_P(PdfArrangePictures, APictureFileBecomesAPageAtItsResolutionInACodingThatLosesNothing) {
  const PictureCase& c = GetParam();
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-picture"));
  const QString path = folder + "/" + QString::fromLatin1(c.file);
  const QImage picture = writePicture(c, path);
  const QString document = documentOf(folder + "/d.pdf", {100});
  const QString target = folder + "/joined.pdf";
  const auto failure = arrangeFailure({{document, 0}, {path, 0}}, target);
  ASSERT_FALSE(failure) << failure->toStdString();
  EXPECT_EQ(qpdfCheck(target), 0);
  EXPECT_EQ(pageWidths(target), (QStringList{"100", QString::fromLatin1(c.width)}));
  const QList<QStringList> rows = imageRows(target);
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(rows[1][8], QString::fromLatin1(c.encoding));
  EXPECT_EQ(rows[1][5], QString::fromLatin1(c.colour));
  EXPECT_EQ(rows[1][7], QString::fromLatin1(c.bits));

  if (QByteArray(c.encoding) == "jpeg") {
    // The file's own bytes.
    const QList<QByteArray> images = imagesOf(target, folder + "/images");
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[1], bytesOf(path));
  } else if (QByteArray(c.encoding) == "image") {
    // Every sample as the file has it.
    const bool grey = QByteArray(c.colour) == "gray";
    const bool deep = QByteArray(c.bits) == "16";
    int dotsPerInch = 0;
    const QImage file = QByteArray(c.file).contains(".tif") ? readTiffPage(path, &dotsPerInch) : QImage(path);
    EXPECT_EQ(streamData(target, rows[1][10]), samplesOf(file, grey, deep));
    if (c.format == QImage::Format_ARGB32) {
      // The transparency as the mask beside it.
      ASSERT_EQ(rows.size(), 3);
      EXPECT_EQ(rows[2][2], QStringLiteral("smask"));
      // pdfimages names the image's object on the mask's row too.
      const QString image = run(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + rows[1][10], target}).out;
      const QRegularExpressionMatch maskObject = QRegularExpression(QStringLiteral("/SMask (\\d+) 0 R")).match(image);
      ASSERT_TRUE(maskObject.hasMatch()) << image.toStdString();
      const QByteArray mask = streamData(target, maskObject.captured(1));
      ASSERT_EQ(mask.size(), 144 * 60);
      EXPECT_EQ(static_cast<uchar>(mask[10 * 144 + 100]), 100);
      EXPECT_EQ(static_cast<uchar>(mask[10 * 144 + 10]), 255);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PdfArrangePictures,
    ::testing::Values(PictureCase{"JpegColour", "c.jpg", QImage::Format_RGB888, 144, "72", "jpeg", "rgb", "8"},
                      PictureCase{"JpegGrey", "g.JPEG", QImage::Format_Grayscale8, 288, "36", "jpeg", "gray", "8"},
                      PictureCase{"PngColour", "c.png", QImage::Format_RGB888, 0, "144", "image", "rgb", "8"},
                      PictureCase{"PngGrey", "g.png", QImage::Format_Grayscale8, 144, "72", "image", "gray", "8"},
                      PictureCase{"PngColourOfGreys", "cg.png", QImage::Format_RGB32, 0, "144", "image", "gray", "8"},
                      PictureCase{"PngDeep", "deep.png", QImage::Format_RGBX64, 0, "144", "image", "rgb", "16"},
                      PictureCase{"PngTransparent", "t.png", QImage::Format_ARGB32, 0, "144", "image", "rgb", "8"},
                      PictureCase{"PngBlackAndWhite", "bw.png", QImage::Format_Mono, 0, "144", "ccitt", "gray", "1"},
                      PictureCase{"BmpColour", "c.bmp", QImage::Format_RGB888, 144, "72", "image", "rgb", "8"},
                      PictureCase{"TiffBlackAndWhite", "bw.tif", QImage::Format_Mono, 144, "72", "ccitt", "gray", "1"},
                      PictureCase{"TiffColour", "c.tiff", QImage::Format_RGB888, 0, "144", "image", "rgb", "8"}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Failures

TEST(PdfArrange, ASourceThatCantBeUsedIsAnErrorNamingIt) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-errors"));
  const QString good = documentOf(folder + "/good.pdf", {100, 110});
  // A document cut short: its header, then nothing a reader can find pages in.
  writeBytes(folder + "/damaged.pdf", bytesOf(good).left(40) + QByteArray(300, 'x'));
  writeBytes(folder + "/big.pdf", testing_support::kPdfWithObjectNumberTooBig);
  writeBytes(folder + "/notapicture.png", QByteArray("this is text"));
  {
    QImage picture = markedPage(50);
    QByteArray png;
    QBuffer buffer(&png);
    picture.save(&buffer, "png");
    writeBytes(folder + "/cut.png", png.left(png.size() / 2));
  }
  {
    // Past its header, short of its end: its data would go in as it is.
    QString error;
    ASSERT_TRUE(writeImageFile(markedPage(300), folder + "/whole.jpg", ImageFileFormat::Jpeg, 72, &error));
    const QByteArray whole = bytesOf(folder + "/whole.jpg");
    writeBytes(folder + "/cut.jpg", whole.left(whole.size() - 100));
  }
  ASSERT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                                         QStringLiteral("256"), QStringLiteral("--"), good, folder + "/locked.pdf"})
                .exitCode,
            0);
  // Anyone may open it, but it is still encrypted.
  ASSERT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                         QStringLiteral("256"), QStringLiteral("--"), good, folder + "/owned.pdf"})
                .exitCode,
            0);

  struct Case {
    const char* name;
    QList<PageSource> pages;
    const char* says;
  };
  const QList<Case> cases = {
      {"missing", {{good, 0}, {folder + "/missing.pdf", 0}}, "missing.pdf"},
      {"damaged", {{folder + "/damaged.pdf", 0}}, "damaged.pdf"},
      {"a number qpdf can't hold", {{folder + "/big.pdf", 0}}, "the document 'big.pdf' can't be read: overflow"},
      {"password", {{folder + "/locked.pdf", 0}}, "password"},
      {"encrypted", {{folder + "/owned.pdf", 0}}, "encrypted"},
      {"no such page", {{good, 2}}, "no page 3"},
      {"before the first page", {{good, -1}}, "no page 0"},
      {"not a picture", {{folder + "/notapicture.png", 0}}, "PDF"},
      {"picture cut short", {{folder + "/cut.png", 0}}, "damaged"},
      {"JPEG cut short", {{folder + "/cut.jpg", 0}}, "the picture 'cut.jpg' can't be used: the picture is damaged"},
      {"nothing", {}, "no pages"},
  };
  for (const Case& c : cases) {
    const auto failure = arrangeFailure(c.pages, folder + "/out.pdf");
    ASSERT_TRUE(failure) << c.name;
    EXPECT_TRUE(failure->contains(QLatin1String(c.says))) << c.name << ": " << failure->toStdString();
  }
}

TEST(PdfArrange, StoppedByItsProgressItIsCancelledAndAskedAgainItWrites) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-cancel"));
  const QString source = documentOf(folder + "/s.pdf", {100, 110, 120});
  const QList<PageSource> pages = {{source, 2}, {source, 1}, {source, 0}};
  QList<int> seen;
  const auto failure = arrangeFailure(pages, folder + "/out.pdf", [&](int done, int total) {
    seen << done;
    EXPECT_EQ(total, 3);
    return done < 2;
  });
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, QStringLiteral("cancelled"));
  EXPECT_EQ(seen, (QList<int>{0, 1, 2}));

  seen.clear();
  ASSERT_FALSE(arrangeFailure(pages, folder + "/out.pdf", [&](int done, int) {
    seen << done;
    return true;
  }));
  EXPECT_EQ(seen, (QList<int>{0, 1, 2, 3}));
  EXPECT_EQ(pageWidths(folder + "/out.pdf"), (QStringList{"120", "110", "100"}));
}

TEST(PdfArrange, PageCountOfADocumentAndOfOneThatCantBeRead) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("arrange-count"));
  EXPECT_EQ(documents::pdfPageCount(documentOf(folder + "/s.pdf", {100, 110, 120})), 3);
  EXPECT_THROW(documents::pdfPageCount(folder + "/missing.pdf"), platform::Error);
  writeBytes(folder + "/damaged.pdf", "%PDF-1.4\nnothing else");
  EXPECT_THROW(documents::pdfPageCount(folder + "/damaged.pdf"), platform::Error);
}

// --- Back sides

struct SidesCase {
  const char* name;
  int fronts;
  QList<int> backSheets;
  const char* expected;  // F<page> / B<page>, blank-separated; empty: refused
};

void PrintTo(const SidesCase& c, std::ostream* os) { *os << c.name; }

class BackSides : public ::testing::TestWithParam<SidesCase> {};

TEST_P(BackSides, EachBackFollowsItsFront) {
  const SidesCase& c = GetParam();
  QStringList sides;
  for (const SidePage& side : documents::interleaveBackSides(c.fronts, c.backSheets))
    sides << QStringLiteral("%1%2").arg(side.back ? 'B' : 'F').arg(side.page);
  EXPECT_EQ(sides.join(' '), QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, BackSides,
                         ::testing::Values(
                             // The turned stack gives the last sheet's back first.
                             SidesCase{"EveryBack", 3, {0, 1, 2}, "F0 B2 F1 B1 F2 B0"},
                             SidesCase{"OneSheet", 1, {0}, "F0 B0"},
                             // Sheet 2's back (place 1 of the turned stack) was blank.
                             SidesCase{"ABlankBackLeftOut", 3, {0, 2}, "F0 B1 F1 F2 B0"},
                             SidesCase{"EveryBackBlank", 2, {}, "F0 F1"}, SidesCase{"NoSheets", 0, {}, ""},
                             SidesCase{"MoreBacksThanFronts", 2, {0, 1, 2}, ""},
                             SidesCase{"PlaceOutOfRange", 2, {0, 2}, ""}, SidesCase{"NegativePlace", 2, {-1, 0}, ""},
                             SidesCase{"PlaceTwice", 3, {1, 1}, ""}, SidesCase{"PlacesNotRising", 3, {2, 0}, ""},
                             SidesCase{"NegativeFronts", -1, {}, ""}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
