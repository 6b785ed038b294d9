// Turning a page's file in place: every turn maps the pixels exactly, BMP and
// TIFF pages keep format, depth and resolution, JPEG pages lose nothing (and
// give up only the part-block strip that can't move), and a failure leaves
// the page as it was.

#include "Fixtures.h"
#include "support/TestSupport.h"

#include "documents/PdfDocument.h"
#include "documents/PdfPages.h"
#include "documents/PdfRotation.h"
#include "imagefiles/ImageFileWriter.h"
#include "imagefiles/TiffDecoder.h"
#include "imagelist/PageRotation.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <sys/stat.h>
#include <tiffio.h>

using namespace imagelist_fixtures;

namespace {

const char* turnName(PageTurn turn) {
  return turn == PageTurn::Left ? "left" : turn == PageTurn::Right ? "right" : "half";
}

// Where the pixel at (x, y) of a width x height picture lands after `turn`.
QPoint landing(int x, int y, int width, int height, PageTurn turn) {
  switch (turn) {
    case PageTurn::Right:
      return QPoint(height - 1 - y, x);
    case PageTurn::Left:
      return QPoint(y, width - 1 - x);
    case PageTurn::Half:
      break;
  }
  return QPoint(width - 1 - x, height - 1 - y);
}

// Every pixel of `before` at its landing place in `after`, by colour.
void expectTurnedPixels(const QImage& before, const QImage& after, PageTurn turn) {
  const bool quarter = turn != PageTurn::Half;
  ASSERT_EQ(after.size(), quarter ? before.size().transposed() : before.size()) << turnName(turn);
  int wrong = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      const QPoint to = landing(x, y, before.width(), before.height(), turn);
      if (before.pixel(x, y) != after.pixel(to)) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << turnName(turn);
}

// A picture without symmetry in a few values, so that any wrong turn, mirror
// or shift shows.
QImage asymmetric(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = (x * 37 + y * 101 + x * y * 13) % 256;
      image.setPixel(x, y, qRgb(v, (v * 7 + x) % 256, (255 - v + y) % 256));
    }
  if (format == QImage::Format_Mono) {
    QImage mono(width, height, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // a set bit is black
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) mono.setPixel(x, y, ((x * 3 + y * 5 + x * y) % 7) < 3 ? 1 : 0);
    return mono;
  }
  return image.convertToFormat(format);
}

// ---- the picture --------------------------------------------------------------

struct PictureCase {
  const char* name;
  QImage::Format format;
};

class TurnedPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(TurnedPicture, EveryPixelLandsWhereTheTurnPutsItInTheSameFormat) {
  QImage picture = asymmetric(7, 4, GetParam().format);
  picture.setDotsPerMeterX(3000);
  picture.setDotsPerMeterY(6000);
  for (const PageTurn turn : {PageTurn::Left, PageTurn::Right, PageTurn::Half}) {
    const QImage turned = turnedPicture(picture, turn);
    EXPECT_EQ(turned.format(), picture.format()) << turnName(turn);
    EXPECT_EQ(turned.colorTable(), picture.colorTable()) << turnName(turn);
    expectTurnedPixels(picture, turned, turn);
    const bool quarter = turn != PageTurn::Half;
    EXPECT_EQ(turned.dotsPerMeterX(), quarter ? 6000 : 3000) << turnName(turn);
    EXPECT_EQ(turned.dotsPerMeterY(), quarter ? 3000 : 6000) << turnName(turn);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TurnedPicture,
                         ::testing::Values(PictureCase{"LineArt", QImage::Format_Mono},
                                           PictureCase{"Grey", QImage::Format_Grayscale8},
                                           PictureCase{"Colour", QImage::Format_RGB888}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- BMP and TIFF files ---------------------------------------------------------

struct FileFacts {
  int bitsPerPixel = 0;
  int compression = -1;  // TIFF only
  int photometric = -1;  // TIFF only
  int dotsPerInch = 0;
};

FileFacts bitmapFacts(const QString& path) {
  const QByteArray bytes = readBytes(path);
  FileFacts facts;
  if (bytes.size() < 54) return facts;
  auto le = [&](int at, int size) {
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | quint8(bytes[at + i]);
    return value;
  };
  facts.bitsPerPixel = int(le(28, 2));
  facts.dotsPerInch = qRound(le(38, 4) * 0.0254);
  return facts;
}

FileFacts tiffFacts(const QString& path) {
  FileFacts facts;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif) return facts;
  uint16_t bits = 0, samples = 0, compression = 0, photometric = 0;
  float resolution = 0;
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution);
  TIFFClose(tif);
  facts.bitsPerPixel = bits * samples;
  facts.compression = compression;
  facts.photometric = photometric;
  facts.dotsPerInch = qRound(resolution);
  return facts;
}

bool operator==(const FileFacts& a, const FileFacts& b) {
  return a.bitsPerPixel == b.bitsPerPixel && a.compression == b.compression && a.photometric == b.photometric &&
         a.dotsPerInch == b.dotsPerInch;
}

std::ostream& operator<<(std::ostream& out, const FileFacts& f) {
  return out << f.bitsPerPixel << " bits, compression " << f.compression << ", photometric " << f.photometric << ", "
             << f.dotsPerInch << " dpi";
}

struct FileCase {
  const char* name;
  QImage::Format format;
  const char* extension;
  // What the program's writer makes of it, and what must survive the turn.
  FileFacts facts;
};

class TurnedFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(TurnedFile, KeepsFormatDepthAndResolutionWithEveryPixelTurned) {
  const FileCase& c = GetParam();
  const QString folder = testing_support::makeTempDir("turn");
  const QString path = folder + "/page." + c.extension;
  const bool tiff = QString::fromLatin1(c.extension).toLower().startsWith("tif");
  auto decode = [&] { return tiff ? decodeTiff(path) : QImage(path, "bmp"); };
  auto facts = [&] { return tiff ? tiffFacts(path) : bitmapFacts(path); };

  QString error;
  ASSERT_TRUE(writeImageFile(asymmetric(13, 6, c.format), path, tiff ? ImageFileFormat::Tiff : ImageFileFormat::Bmp,
                             150, &error))
      << error.toStdString();
  ASSERT_EQ(facts(), c.facts);
  for (const PageTurn turn : {PageTurn::Right, PageTurn::Left, PageTurn::Half}) {
    const QImage before = decode();
    turnPageFile(path, turn);
    EXPECT_EQ(facts(), c.facts) << turnName(turn);
    expectTurnedPixels(before, decode(), turn);
  }
  // Nothing of the work is left beside the page.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TurnedFile,
    ::testing::Values(
        FileCase{"BmpLineArt", QImage::Format_Mono, "bmp", {1, -1, -1, 150}},
        FileCase{"BmpGrey", QImage::Format_Grayscale8, "bmp", {8, -1, -1, 150}},
        FileCase{"BmpColour", QImage::Format_RGB888, "bmp", {24, -1, -1, 150}},
        FileCase{"TiffLineArt", QImage::Format_Mono, "tif", {1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 150}},
        FileCase{"TiffGrey", QImage::Format_Grayscale8, "tiff", {8, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 150}},
        FileCase{"TiffColour", QImage::Format_RGB888, "TIF", {24, COMPRESSION_NONE, PHOTOMETRIC_RGB, 150}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- JPEG files -----------------------------------------------------------------

// The quantised DCT coefficients of every component, block by block: what a
// lossless turn must keep (turned), and what an encoder would change.
struct Coefficients {
  std::vector<std::pair<int, int>> blocks;  // per component: width and height in blocks
  std::vector<short> values;
  bool operator==(const Coefficients&) const = default;
};

struct JpegFailure {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

Coefficients readCoefficients(const QString& path) {
  Coefficients result;
  const QByteArray bytes = readBytes(path);
  if (bytes.isEmpty()) return result;
  jpeg_decompress_struct cinfo;
  JpegFailure failure;
  cinfo.err = jpeg_std_error(&failure.base);
  failure.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Coefficients{};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    result.blocks.emplace_back(int(component.width_in_blocks), int(component.height_in_blocks));
    for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
      JBLOCKARRAY line =
          (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], row, 1, FALSE);
      for (JDIMENSION column = 0; column < component.width_in_blocks; ++column)
        result.values.insert(result.values.end(), line[0][column], line[0][column] + DCTSIZE2);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return result;
}

QString writeJpegPage(const QString& folder, const QImage& page, int dotsPerInch = 150) {
  const QString path = folder + "/page.jpg";
  QString error;
  if (!writeImageFile(page, path, ImageFileFormat::Jpeg, dotsPerInch, &error)) ADD_FAILURE() << error.toStdString();
  return path;
}

struct JpegSizeCase {
  const char* name;
  QImage::Format format;  // colour is coded in 16 x 16 blocks, grey in 8 x 8
  QSize page;
  PageTurn turn;
  QSize turned;
};

class TurnedJpegSize : public ::testing::TestWithParam<JpegSizeCase> {};

// Only a part-block strip that would have to move to the top or left edge is
// dropped; whole blocks always keep their pixels.
TEST_P(TurnedJpegSize, DropsOnlyThePartBlockStripThatWouldMove) {
  const JpegSizeCase& c = GetParam();
  const QString path =
      writeJpegPage(testing_support::makeTempDir("jpeg"), asymmetric(c.page.width(), c.page.height(), c.format));
  turnPageFile(path, c.turn);
  EXPECT_EQ(QImageReader(path).size(), c.turned);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, TurnedJpegSize,
    ::testing::Values(JpegSizeCase{"WholeBlocksRight", QImage::Format_RGB888, {48, 32}, PageTurn::Right, {32, 48}},
                      JpegSizeCase{"WholeBlocksHalf", QImage::Format_RGB888, {48, 32}, PageTurn::Half, {48, 32}},
                      // 40 x 24 is 2.5 x 1.5 colour blocks: the bottom strip moves left on a
                      // right turn, the right strip to the top on a left turn, both on a half.
                      JpegSizeCase{"PartBlocksRight", QImage::Format_RGB888, {40, 24}, PageTurn::Right, {16, 40}},
                      JpegSizeCase{"PartBlocksLeft", QImage::Format_RGB888, {40, 24}, PageTurn::Left, {24, 32}},
                      JpegSizeCase{"PartBlocksHalf", QImage::Format_RGB888, {40, 24}, PageTurn::Half, {32, 16}},
                      // Grey in 8 x 8 blocks: 40 is whole, 20 is not.
                      JpegSizeCase{"GreyRight", QImage::Format_Grayscale8, {40, 20}, PageTurn::Right, {16, 40}},
                      JpegSizeCase{"GreyLeft", QImage::Format_Grayscale8, {40, 20}, PageTurn::Left, {20, 40}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TurnedJpeg, TurningBackGivesTheSameCodedPictureWithItsResolution) {
  const QString folder = testing_support::makeTempDir("jpeg");
  const QString path = writeJpegPage(folder, asymmetric(48, 32, QImage::Format_RGB888), 200);
  const Coefficients original = readCoefficients(path);
  ASSERT_FALSE(original.values.empty());

  const struct {
    PageTurn there, back;
  } rounds[] = {{PageTurn::Right, PageTurn::Left}, {PageTurn::Left, PageTurn::Right}, {PageTurn::Half, PageTurn::Half}};
  for (const auto& round : rounds) {
    turnPageFile(path, round.there);
    EXPECT_NE(readCoefficients(path), original) << turnName(round.there);
    EXPECT_EQ(QImage(path).dotsPerMeterX(), qRound(200 / 0.0254)) << turnName(round.there);
    turnPageFile(path, round.back);
    // Decoded and encoded again, not one coefficient would survive unchanged.
    EXPECT_EQ(readCoefficients(path), original) << turnName(round.there);
  }
}

TEST(TurnedJpeg, TheQuadrantsGoRoundTheRightWay) {
  const QString path = writeJpegPage(testing_support::makeTempDir("jpeg"), quadrants(64, 32));
  // After a right turn the top-left (red) is top-right, the bottom-left
  // (green) top-left; after a left turn the top-right (blue) is top-left.
  const struct {
    PageTurn turn;
    QRgb topLeft, topRight, bottomLeft, bottomRight;
  } rows[] = {{PageTurn::Right, qRgb(0, 255, 0), qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 255)},
              // Now from that: a left turn goes back to the page as written.
              {PageTurn::Left, qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 255)},
              {PageTurn::Half, qRgb(255, 255, 255), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 0)}};
  for (const auto& r : rows) {
    turnPageFile(path, r.turn);
    const QImage page(path);
    const int w = page.width(), h = page.height();
    auto near = [](QRgb a, QRgb b) {
      return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
             std::abs(qBlue(a) - qBlue(b)) < 40;
    };
    EXPECT_TRUE(near(page.pixel(w / 4, h / 4), r.topLeft)) << turnName(r.turn);
    EXPECT_TRUE(near(page.pixel(3 * w / 4, h / 4), r.topRight)) << turnName(r.turn);
    EXPECT_TRUE(near(page.pixel(w / 4, 3 * h / 4), r.bottomLeft)) << turnName(r.turn);
    EXPECT_TRUE(near(page.pixel(3 * w / 4, 3 * h / 4), r.bottomRight)) << turnName(r.turn);
  }
}

// ---- what the turned file keeps of the old one -----------------------------------

TEST(TurnedFileKeeps, ItsPermissionsAndWhereALinkPoints) {
  const QString folder = testing_support::makeTempDir("keep");
  const QString elsewhere = testing_support::makeTempDir("elsewhere");
  QString error;
  const QString jpeg = writeJpegPage(folder, asymmetric(32, 16, QImage::Format_RGB888));
  const QString bmp = folder + "/page.bmp";
  ASSERT_TRUE(writeImageFile(asymmetric(5, 3, QImage::Format_RGB888), bmp, ImageFileFormat::Bmp, 100, &error));
  const QString target = elsewhere + "/real.tif";
  ASSERT_TRUE(writeImageFile(asymmetric(5, 3, QImage::Format_RGB888), target, ImageFileFormat::Tiff, 100, &error));
  const QString link = folder + "/linked.tif";
  ASSERT_TRUE(QFile::link(target, link));

  for (const QString& path : {jpeg, bmp, target}) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  }
  for (const QString& path : {jpeg, bmp, link}) turnPageFile(path, PageTurn::Right);

  for (const QString& path : {jpeg, bmp, target}) {
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << path.toStdString();
  }
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(decodeTiff(target).size(), QSize(3, 5));
  EXPECT_EQ(QImage(bmp).size(), QSize(3, 5));
}

// ---- failures -----------------------------------------------------------------------

struct FailureCase {
  const char* name;
  const char* file;
  std::function<void(const QString& path)> make;  // nothing made: the file is missing
  const char* reason;                             // part of the message after the path
};

class TurnFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TurnFailure, IsToldWithTheFileAndLeavesItAsItWas) {
  const FailureCase& c = GetParam();
  const QString folder = testing_support::makeTempDir("fail");
  const QString path = folder + "/" + c.file;
  if (c.make) c.make(path);
  const QByteArray before = readBytes(path);

  const QString text = thrownText([&] { turnPageFile(path, PageTurn::Right); });
  EXPECT_TRUE(text.startsWith("Unable to rotate file '" + path + "': ")) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8(c.reason))) << text.toStdString();
  EXPECT_EQ(readBytes(path), before);
  // No half-written page beside it either.
  const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, c.make ? QStringList{c.file} : QStringList{});
}

void writeTwoPageTiff(const QString& path) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  for (int page = 0; page < 2; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    const unsigned char pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TIFFWriteEncodedStrip(tif, 0, const_cast<unsigned char*>(pixels), sizeof pixels);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TurnFailure,
    ::testing::Values(
        FailureCase{"Missing", "gone.jpg", nullptr, "No such file or directory"},
        FailureCase{"OtherKind", "page.png", [](const QString& p) { quadrants(4, 4).save(p, "PNG"); },
                    "can't be rotated"},
        FailureCase{"CutShortJpeg", "page.jpg",
                    [](const QString& p) {
                      writeJpeg(p, quadrants(64, 64));
                      truncateFile(p, 0.6);
                    },
                    ""},
        // 10 rows are less than one 16-row block of a colour JPEG: the strip
        // that a right turn moves can't be dropped, nor moved losslessly.
        FailureCase{"JpegLowerThanABlock", "low.jpg", [](const QString& p) { writeJpeg(p, quadrants(40, 10)); },
                    "smaller than one JPEG block (16 x 16 pixels)"},
        FailureCase{"NotABitmap", "page.bmp", [](const QString& p) { writeBytes(p, "BM but nothing more"); }, ""},
        FailureCase{"TwoPageTiff", "pages.tif", writeTwoPageTiff, "more than one page"},
        FailureCase{"AFolder", "folder.jpg", [](const QString& p) { QDir().mkpath(p); }, "not a file"},
        FailureCase{"NotAPdf", "document.pdf", [](const QString& p) { writeBytes(p, "%PDF-1.4 and nothing more"); },
                    ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PageFileKind, IsChosenByTheExtensionInAnyCase) {
  const struct {
    const char* name;
    bool turnable;
  } rows[] = {{"a.jpg", true}, {"a.JPEG", true}, {"a.bmp", true},      {"a.Tif", true}, {"a.tiff", true},
              {"a.PDF", true}, {"a.png", false}, {"a.jpg.txt", false}, {"jpg", false},  {"a.tif.", false}};
  for (const auto& r : rows) EXPECT_EQ(pageFileKind(r.name) != nullptr, r.turnable) << r.name;
  EXPECT_EQ(pageFileKind("a.JPEG"), pageFileKind("b.jpg"));
  EXPECT_NE(pageFileKind("a.bmp"), pageFileKind("a.tif"));
}

// What a kind of file to come (a PDF document) would write its turned page
// through: a writer that fails half-way leaves the page as it was.
TEST(ReplacePageFile, AFailedWriteLeavesThePageAndNothingBesideIt) {
  const QString folder = testing_support::makeTempDir("replace");
  const QString path = folder + "/document.pdf";
  writeBytes(path, "the page as it was");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
  auto writeThen = [](const QByteArray& bytes, bool fail) {
    return [bytes, fail](const QString& staged) {
      writeBytes(staged, bytes);
      if (fail) throw platform::Error("No space left on device");
    };
  };

  EXPECT_EQ(thrownText([&] { replacePageFile(path, writeThen("half a pa", true)); }), "No space left on device");
  EXPECT_EQ(readBytes(path), "the page as it was");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"document.pdf"});

  replacePageFile(path, writeThen("the page turned", false));
  EXPECT_EQ(readBytes(path), "the page turned");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"document.pdf"});
  struct stat status;
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
}

}  // namespace

// ---- PDF documents ---------------------------------------------------------

namespace {

documents::PdfPageImage pdfPage(const QImage& picture) {
  QString error;
  documents::PdfPageImage page = documents::pdfPageImage(picture, 72, &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  return page;
}

// The colour of a document's page, as a viewer draws it, at a point given in
// parts of the drawn page's width and height.
QRgb drawnColour(const QString& path, int page, double x, double y) {
  const QImage drawn = PdfPages(path).render(page, QSize(64, 64));
  return drawn.pixel(static_cast<int>(x * drawn.width()), static_cast<int>(y * drawn.height()));
}

// Which of the quadrants' colours `c` is, allowing for the JPEG coding.
const char* quadrantColour(QRgb c) {
  const bool r = qRed(c) > 160, g = qGreen(c) > 160, b = qBlue(c) > 160;
  if (r && g && b) return "white";
  if (r && !g && !b) return "red";
  if (!r && g && !b) return "green";
  if (!r && !g && b) return "blue";
  return "other";
}

void expectSoundForQpdf(const QString& path) {
  QProcess check;
  check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
  ASSERT_TRUE(check.waitForFinished(30000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                 << check.readAllStandardError().toStdString();
}

}  // namespace

TEST(TurnedPdf, TheShownPageOrEveryPageTurnsWithItsPictureAsCoded) {
  const QString folder = testing_support::makeTempDir("pdfturn");
  const QString path = folder + "/document.pdf";
  {
    documents::PdfDocumentWriter writer;
    QString error;
    ASSERT_TRUE(writer.create(path, "document", pdfPage(quadrants(64, 32)), &error)) << error.toStdString();
    ASSERT_TRUE(writer.append(pdfPage(quadrants(32, 64)), &error)) << error.toStdString();
  }  // the job has ended
  ASSERT_EQ(documents::pdfPageRotations(path), (QList<int>{0, 0}));
  EXPECT_STREQ(quadrantColour(drawnColour(path, 0, 0.1, 0.1)), "red");

  turnPageFile(path, PageTurn::Right, 1);
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{0, 90}));
  turnPageFile(path, PageTurn::Left);
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{270, 0}));
  turnPageFile(path, PageTurn::Half, 0);
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{90, 0}));

  // The first page, turned right: taller than wide, its bottom-left (green)
  // quarter at the top left and its top-left (red) one at the top right.
  PdfPages pages(path);
  EXPECT_GT(pages.pageSize(0).height(), pages.pageSize(0).width());
  EXPECT_STREQ(quadrantColour(drawnColour(path, 0, 0.1, 0.1)), "green");
  EXPECT_STREQ(quadrantColour(drawnColour(path, 0, 0.9, 0.1)), "red");
  EXPECT_STREQ(quadrantColour(drawnColour(path, 1, 0.1, 0.1)), "red");
  expectSoundForQpdf(path);
  EXPECT_THROW(turnPageFile(path, PageTurn::Right, 2), platform::Error);
  EXPECT_EQ(documents::pdfPageRotations(path), (QList<int>{90, 0}));
}

// A job still adds pages at the end of the file it opened; a document
// written anew beside it would lose them, also after a rename in the list.
TEST(TurnedPdf, ADocumentAJobStillWritesIsRefusedAndKeepsEveryPage) {
  const QString folder = testing_support::makeTempDir("pdfbusy");
  const QString path = folder + "/document.pdf";
  const QString renamed = folder + "/letter.pdf";
  auto writer = std::make_unique<documents::PdfDocumentWriter>();
  QString error;
  ASSERT_TRUE(writer->create(path, "document", pdfPage(quadrants(64, 32)), &error)) << error.toStdString();
  const QByteArray before = readBytes(path);

  const QString text = thrownText([&] { turnPageFile(path, PageTurn::Right); });
  EXPECT_TRUE(text.startsWith("Unable to rotate file '" + path + "': ")) << text.toStdString();
  EXPECT_TRUE(text.contains("still being scanned or given its text")) << text.toStdString();
  EXPECT_EQ(readBytes(path), before);
  ASSERT_TRUE(QFile::rename(path, renamed));
  EXPECT_TRUE(
      thrownText([&] { turnPageFile(renamed, PageTurn::Right); }).contains("still being scanned or given its text"));

  ASSERT_TRUE(writer->append(pdfPage(quadrants(64, 32)), &error)) << error.toStdString();
  writer.reset();
  turnPageFile(renamed, PageTurn::Right);
  EXPECT_EQ(documents::pdfPageRotations(renamed), (QList<int>{90, 90}));
  expectSoundForQpdf(renamed);
}
