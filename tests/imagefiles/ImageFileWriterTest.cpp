/*
 * Checks writeImageFile and imageFileFormatForPath. A generator builds pages of four kinds: line
 * art in both palette polarities, grey and colour. Each kind is written as BMP, JPEG and TIFF and
 * read back through outside tools (file, djpeg, tiffinfo) and through libtiff and Qt. Bitmaps are
 * compared byte for byte with Qt's own BMP writer. Further tests cover two threads racing for one
 * name, symbolic links, unwritable and missing folders and a file-size limit that imitates a full
 * disk, expecting a "Unable to write file" message and no leftover file in each of these failures;
 * a last test bounds the time taken to write a full colour page.
 */
#include "imagefiles/ImageFileWriter.h"

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

namespace {

// The two line-art modes differ in which palette index shows black: for LineArtSetBitBlack the set
// bit (index 1) is black, for LineArtSetBitWhite it is white.
enum class Mode { LineArtSetBitBlack, LineArtSetBitWhite, Grey, Colour };

// Worked rows for 301 pixels: 24-bit colour uses 903 bytes, padded to 904 in a BMP; grey uses 301,
// padded to 304; line art uses 38, padded to 40.
constexpr int kWidth = 301;  // odd, so rows need padding in every format
constexpr int kHeight = 203;
// Expected in the files as 300 pixels per inch in JPEG and TIFF, and as 11811 pixels per metre in
// BMP (300 / 0.0254).
constexpr int kDpi = 300;

// Pages with large, smooth features, so that JPEG's losses stay small.
QImage makePage(Mode mode, int width = kWidth, int height = kHeight) {
  switch (mode) {
    case Mode::LineArtSetBitBlack:
    case Mode::LineArtSetBitWhite: {
      QImage page(width, height, QImage::Format_Mono);
      const bool setIsBlack = mode == Mode::LineArtSetBitBlack;
      page.setColorTable(setIsBlack ? QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                    : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
      // black is the index that shows black; the parity of the square picks it or the other index,
      // e.g. at (0,0) the sum 0 is even, so the pixel gets 1 - black, which is white.
      const uint black = setIsBlack ? 1 : 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) page.setPixel(x, y, (x / 32 + y / 32) % 2 ? black : 1 - black);
      return page;
    }
    case Mode::Grey: {
      QImage page(width, height, QImage::Format_Grayscale8);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) page.scanLine(y)[x] = static_cast<uchar>((x + y) * 255 / (width + height));
      return page;
    }
    case Mode::Colour: {
      QImage page(width, height, QImage::Format_RGB888);
      for (int y = 0; y < height; ++y) {
        uchar* row = page.scanLine(y);
        for (int x = 0; x < width; ++x) {
          // Red rises with x, green with y and blue falls with x; e.g. at x = 150 red is 150 * 255
          // / 301 = 127 and blue is 128.
          row[3 * x] = static_cast<uchar>(x * 255 / width);
          row[3 * x + 1] = static_cast<uchar>(y * 255 / height);
          row[3 * x + 2] = static_cast<uchar>(255 - x * 255 / width);
        }
      }
      return page;
    }
  }
  // Returns a null image for a value outside the enum.
  return {};
}

const char* extensionOf(ImageFileFormat format) {
  switch (format) {
    case ImageFileFormat::Bmp:
      return "bmp";
    case ImageFileFormat::Jpeg:
      return "jpg";
    case ImageFileFormat::Tiff:
      return "tiff";
  }
  return "";
}

// Keeps exitCode at -1 and out empty when the tool did not start or did not finish in time.
struct ToolResult {
  int exitCode = -1;
  QByteArray out;
};

// Waits up to 30 seconds, then gives up with the default result.
ToolResult runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(30000)) return {};
  return {process.exitCode(), process.readAllStandardOutput()};
}

// The page's pixels as 0xffRRGGBB, as any decoder should see them.
std::vector<QRgb> pixelsOf(const QImage& image) {
  // Converting to RGB32 makes palette, grey and RGB pages comparable pixel by pixel; setting the
  // top byte makes equal colours compare equal whatever alpha the source carried.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  std::vector<QRgb> pixels;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) pixels.push_back(rgb.pixel(x, y) | 0xff000000u);
  return pixels;
}

// Reads the first image through libtiff's RGBA reader, oriented top-left so that rows come out in
// the page's order. An unopenable file gives no pixels and leaves width and height untouched; a
// failed read gives no pixels but still reports the tags' size.
std::vector<QRgb> readTiffPixels(const QString& path, int* width, int* height) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif) return {};
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  std::vector<QRgb> pixels;
  if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    // TIFFGetR, TIFFGetG and TIFFGetB unpack libtiff's packed raster word; qRgb gives each pixel
    // full alpha, matching pixelsOf.
    for (uint32_t abgr : raster) pixels.push_back(qRgb(TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)));
  }
  TIFFClose(tif);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return pixels;
}

// Mean absolute difference per colour channel, from 0 to 255; e.g. every pixel off by 3 in one
// channel gives 1.0. Mismatched sizes or empty input give 1e9, so every bound on it fails.
double meanDifference(const std::vector<QRgb>& a, const std::vector<QRgb>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i)
    total +=
        std::abs(qRed(a[i]) - qRed(b[i])) + std::abs(qGreen(a[i]) - qGreen(b[i])) + std::abs(qBlue(a[i]) - qBlue(b[i]));
  return total / (3.0 * static_cast<double>(a.size()));
}

bool isLineArt(Mode mode) { return mode == Mode::LineArtSetBitBlack || mode == Mode::LineArtSetBitWhite; }

// Parameterised on mode and format; the Combine below gives 4 x 3 = 12 instances.
class ImageFileRoundTrip : public ::testing::TestWithParam<std::tuple<Mode, ImageFileFormat>> {};

TEST_P(ImageFileRoundTrip, StandardToolsAndDecodersReadThePageBack) {
  const auto [mode, format] = GetParam();
  const QImage page = makePage(mode);
  const QString path = testing_support::makeTempDir() + "/page." + extensionOf(format);
  QString error;
  ASSERT_TRUE(writeImageFile(page, path, format, kDpi, &error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  // Hidden files are listed too, so a temporary file left by the writer would fail this check.
  EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{"page." + QString(extensionOf(format))})
      << "no temporary file may stay behind";

  // file -b prints the description without the file name, so startsWith can check the type.
  const QString described = QString::fromUtf8(runTool("file", {"-b", path}).out);
  const std::vector<QRgb> expected = pixelsOf(page);

  switch (format) {
    case ImageFileFormat::Bmp: {
      // Expected bits per pixel: 1 for line art, 8 for grey, 24 for colour.
      const int bits = isLineArt(mode) ? 1 : mode == Mode::Grey ? 8 : 24;
      EXPECT_TRUE(described.startsWith("PC bitmap")) << described.toStdString();
      EXPECT_TRUE(described.contains(QString("%1 x %2 x %3").arg(kWidth).arg(kHeight).arg(bits)))
          << described.toStdString();
      // The density in metric units: 300 / 0.0254 = 11811.02, which rounds to 11811.
      EXPECT_TRUE(described.contains("11811 x 11811 px/m")) << described.toStdString();
      const QImage back(path);
      ASSERT_FALSE(back.isNull());
      EXPECT_EQ(back.size(), page.size());
      EXPECT_TRUE(pixelsOf(back) == expected) << "a bitmap is lossless";
      if (mode == Mode::Grey) {
        EXPECT_TRUE(back.isGrayscale());
      }
      break;
    }
    case ImageFileFormat::Jpeg: {
      EXPECT_TRUE(described.startsWith("JPEG image data")) << described.toStdString();
      EXPECT_TRUE(described.contains("density 300x300")) << described.toStdString();
      const ToolResult decoded = runTool("djpeg", {"-pnm", path});
      ASSERT_EQ(decoded.exitCode, 0);
      // Line art goes into JPEG as grey: one component, a PGM from djpeg.
      const QByteArray magic = mode == Mode::Colour ? "P6" : "P5";
      // djpeg's PNM header is the magic, the width, the height and the maximum value, separated by
      // whitespace and newlines; simplified turns these into single spaces, so split gives them in
      // order, and 32 bytes are enough for this page size.
      const QList<QByteArray> header = decoded.out.left(32).simplified().split(' ');
      ASSERT_GE(header.size(), 3);
      EXPECT_EQ(header[0], magic);
      EXPECT_EQ(header[1].toInt(), kWidth);
      EXPECT_EQ(header[2].toInt(), kHeight);
      const QImage back(path);
      ASSERT_FALSE(back.isNull());
      EXPECT_EQ(back.size(), page.size());
      EXPECT_EQ(back.isGrayscale(), mode != Mode::Colour);
      // Line art's hard edges lose more to JPEG than the smooth ramps do, hence the looser bound.
      EXPECT_LT(meanDifference(pixelsOf(back), expected), isLineArt(mode) ? 6.0 : 3.0);
      break;
    }
    case ImageFileFormat::Tiff: {
      EXPECT_TRUE(described.startsWith("TIFF image data")) << described.toStdString();
      const QString info = QString::fromUtf8(runTool("tiffinfo", {path}).out);
      EXPECT_TRUE(info.contains(QString("Image Width: %1 Image Length: %2").arg(kWidth).arg(kHeight)))
          << info.toStdString();
      EXPECT_TRUE(info.contains("Resolution: 300, 300 pixels/inch")) << info.toStdString();
      // Line art is stored at one bit per sample, the other kinds at eight.
      EXPECT_TRUE(info.contains(QString("Bits/Sample: %1").arg(isLineArt(mode) ? 1 : 8))) << info.toStdString();
      EXPECT_TRUE(info.contains(QString("Samples/Pixel: %1").arg(mode == Mode::Colour ? 3 : 1))) << info.toStdString();
      // The expected photometric interpretation of each kind; the two line-art polarities are
      // expected with opposite interpretations.
      const char* photometric = mode == Mode::LineArtSetBitBlack   ? "min-is-white"
                                : mode == Mode::LineArtSetBitWhite ? "min-is-black"
                                : mode == Mode::Grey               ? "min-is-black"
                                                                   : "RGB color";
      EXPECT_TRUE(info.contains(QString("Photometric Interpretation: ") + photometric)) << info.toStdString();
      int width = 0, height = 0;
      const std::vector<QRgb> back = readTiffPixels(path, &width, &height);
      EXPECT_EQ(width, kWidth);
      EXPECT_EQ(height, kHeight);
      // The decoded pixels are compared with the page as Qt shows it, so line art must come back
      // with the right polarity as well as the right bits.
      EXPECT_TRUE(back == expected) << "a TIFF page is lossless";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryModeAndFormat, ImageFileRoundTrip,
    ::testing::Combine(::testing::Values(Mode::LineArtSetBitBlack, Mode::LineArtSetBitWhite, Mode::Grey, Mode::Colour),
                       ::testing::Values(ImageFileFormat::Bmp, ImageFileFormat::Jpeg, ImageFileFormat::Tiff)));

// An ARGB32 page and an Indexed8 grey page must both be accepted; the grey one must come out with
// a single sample per pixel rather than as RGB.
TEST(ImageFileWriter, ConvertsOtherPixelFormats) {
  // A 32-bit page and a grey-palette page, as a caller might hand them over.
  QImage argb = makePage(Mode::Colour).convertToFormat(QImage::Format_ARGB32);
  QImage indexedGrey = makePage(Mode::Grey).convertToFormat(QImage::Format_Indexed8);
  const QString folder = testing_support::makeTempDir();
  QString error;
  ASSERT_TRUE(writeImageFile(argb, folder + "/argb.tiff", ImageFileFormat::Tiff, kDpi, &error)) << error.toStdString();
  ASSERT_TRUE(writeImageFile(indexedGrey, folder + "/grey.tiff", ImageFileFormat::Tiff, kDpi, &error))
      << error.toStdString();
  int width = 0, height = 0;
  EXPECT_TRUE(readTiffPixels(folder + "/argb.tiff", &width, &height) == pixelsOf(argb));
  EXPECT_TRUE(QString::fromUtf8(runTool("tiffinfo", {folder + "/grey.tiff"}).out).contains("Samples/Pixel: 1"));
  EXPECT_TRUE(readTiffPixels(folder + "/grey.tiff", &width, &height) == pixelsOf(indexedGrey));
}

// Bitmaps written before keep their exact bytes: Qt's own writer, which the
// program once used, is the reference for every page kind, with row padding
// left by odd widths (QImage leaves a scan line's padding as it finds it, and
// so do both writers for grey and line art) and a line-art page without a
// palette of its own.
struct BitmapCase {
  const char* name;
  Mode mode;
  int width;
  // When set, the page's colour table is cleared before writing, so both writers see line art
  // without a palette of its own.
  bool dropPalette = false;
};

class BitmapBytes : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapBytes, MatchQtsWriter) {
  const BitmapCase& c = GetParam();
  // Seven rows keep the files small while covering the padding at each row's end.
  QImage page = makePage(c.mode, c.width, 7);
  if (c.dropPalette) page.setColorTable({});
  // Deterministic padding bytes, so both files see the same ones.
  for (int y = 0; y < page.height(); ++y) {
    // Bytes a row's pixels occupy; the rest up to bytesPerLine is padding, e.g. colour at width
    // 301 uses 903 of 904, line art at 301 uses 38 of 40, and aligned widths leave nothing to
    // fill.
    const int used = (page.width() * page.depth() + 7) / 8;
    std::memset(page.scanLine(y) + used, 0x5a, static_cast<size_t>(page.bytesPerLine() - used));
  }
  const QString folder = testing_support::makeTempDir();
  QString error;
  ASSERT_TRUE(writeImageFile(page, folder + "/ours.bmp", ImageFileFormat::Bmp, kDpi, &error)) << error.toStdString();

  QImage reference = page;
  // The same density the writer is given: 300 / 0.0254 = 11811.02, which qRound turns into 11811.
  reference.setDotsPerMeterX(qRound(kDpi / 0.0254));
  reference.setDotsPerMeterY(qRound(kDpi / 0.0254));
  ASSERT_TRUE(reference.save(folder + "/qt.bmp", "BMP"));

  QFile ours(folder + "/ours.bmp"), qt(folder + "/qt.bmp");
  ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
  ASSERT_TRUE(qt.open(QIODevice::ReadOnly));
  const QByteArray a = ours.readAll(), b = qt.readAll();
  ASSERT_EQ(a.size(), b.size());
  // Stops at the first differing byte and reports its index.
  for (qsizetype i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "first difference at byte " << i;
}

// Widths 1, 8, 33 and 64 add single-pixel and aligned rows to the odd width 301.
INSTANTIATE_TEST_SUITE_P(EveryPageKind, BitmapBytes,
                         ::testing::Values(BitmapCase{"ColourOddWidth", Mode::Colour, 301},
                                           BitmapCase{"ColourOnePixel", Mode::Colour, 1},
                                           BitmapCase{"ColourAligned", Mode::Colour, 64},
                                           BitmapCase{"GreyOddWidth", Mode::Grey, 301},
                                           BitmapCase{"GreyAligned", Mode::Grey, 8},
                                           BitmapCase{"LineArtSetBitBlack", Mode::LineArtSetBitBlack, 301},
                                           BitmapCase{"LineArtSetBitWhite", Mode::LineArtSetBitWhite, 33},
                                           BitmapCase{"LineArtWithoutPalette", Mode::LineArtSetBitWhite, 301, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A tall page spans several strips, the last one short; they must join up.
TEST(ImageFileWriter, TallTiffPagesReadBackWhole) {
  const QString folder = testing_support::makeTempDir();
  for (Mode mode : {Mode::Grey, Mode::Colour}) {
    const QImage page = makePage(mode, 301, 1999);
    const QString path = folder + (mode == Mode::Grey ? "/grey.tiff" : "/colour.tiff");
    QString error;
    ASSERT_TRUE(writeImageFile(page, path, ImageFileFormat::Tiff, kDpi, &error)) << error.toStdString();
    int width = 0, height = 0;
    EXPECT_TRUE(readTiffPixels(path, &width, &height) == pixelsOf(page)) << path.toStdString();
    // The height comes from the file's own tags, so all 1999 rows must be present.
    EXPECT_EQ(height, 1999);
  }
}

// The second call, with default arguments, writes over the first file; only the colour page's
// pixels may remain.
TEST(ImageFileWriter, ReplacesAnExistingFileWithTheNewPage) {
  const QString path = testing_support::makeTempDir() + "/page.bmp";
  QString error;
  ASSERT_TRUE(writeImageFile(makePage(Mode::Grey), path, ImageFileFormat::Bmp, kDpi, &error));
  ASSERT_TRUE(writeImageFile(makePage(Mode::Colour), path, ImageFileFormat::Bmp, kDpi, &error));
  EXPECT_TRUE(pixelsOf(QImage(path)) == pixelsOf(makePage(Mode::Colour)));
}

// Every entry, hidden ones included, without "." and "..".
QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Two writers racing for one name, as two copies of the program scanning to
// one folder in the same second: a kept page never replaces a file, so
// exactly one of them gets the name, whole, and the other is told the name
// was taken and leaves nothing behind. Many rounds, so that the two really
// meet at the last step.
TEST(ImageFileWriter, OfTwoWritersRacingForOneNameExactlyOneGetsItAndNothingIsReplaced) {
  const QString folder = testing_support::makeTempDir();
  const QImage pages[2] = {makePage(Mode::Grey, 64, 48), makePage(Mode::Colour, 64, 48)};
  // Each round uses its own name, so the folder ends with exactly one file per round.
  for (int round = 0; round < 40; ++round) {
    const QString path = folder + QStringLiteral("/page_%1.bmp").arg(round);
    bool written[2] = {false, false}, taken[2] = {false, false};
    QString errors[2];
    // A spin barrier: each thread waits until both are ready, so both calls to writeImageFile
    // start at nearly the same moment.
    std::atomic<int> ready{0};
    auto writer = [&](int i) {
      ++ready;
      while (ready < 2) {
      }
      written[i] =
          writeImageFile(pages[i], path, ImageFileFormat::Bmp, kDpi, &errors[i], ImageFileUse::Kept, &taken[i]);
    };
    std::thread first(writer, 0), second(writer, 1);
    first.join();
    second.join();

    // Exactly one of the two writes may succeed.
    ASSERT_NE(written[0], written[1]) << "round " << round << ": both or neither kept their page";
    const int winner = written[0] ? 0 : 1, loser = 1 - winner;
    EXPECT_FALSE(taken[winner]);
    EXPECT_TRUE(taken[loser]);
    // The loser's message names the path and gives the system's reason for an existing file.
    EXPECT_EQ(errors[loser], QStringLiteral("Unable to write file '%1': File exists").arg(path));
    EXPECT_TRUE(pixelsOf(QImage(path)) == pixelsOf(pages[winner])) << "round " << round;
  }
  // 40 rounds leave 40 files; any temporary file left by either writer would raise the count.
  EXPECT_EQ(entriesOf(folder).size(), 40) << entriesOf(folder).join(' ').toStdString();
}

// A kept page lands without replacing anything; a temporary file replaces
// what stands at its name, a link included, without writing through it, and
// only its owner may read it.
TEST(ImageFileWriter, KeptAndTemporaryFilesArePutInPlaceAsTheirUseAsks) {
  const QString folder = testing_support::makeTempDir();
  const QString victim = folder + "/victim.txt";
  QFile file(victim);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("someone's file");
  file.close();
  const QImage page = makePage(Mode::Grey, 32, 16);
  QString error;
  bool taken = false;

  const QString temporary = folder + "/Brevalto.bmp";
  // The temporary name first stands as a symbolic link to someone else's file.
  ASSERT_TRUE(QFile::link(victim, temporary));
  ASSERT_TRUE(writeImageFile(page, temporary, ImageFileFormat::Bmp, kDpi, &error, ImageFileUse::Temporary))
      << error.toStdString();
  // The link has been replaced by a regular file; the victim keeps its contents, as checked
  // further down.
  EXPECT_FALSE(QFileInfo(temporary).isSymLink());
  EXPECT_TRUE(pixelsOf(QImage(temporary)) == pixelsOf(page));
  struct stat status;
  ASSERT_EQ(::stat(QFile::encodeName(temporary).constData(), &status), 0);
  // Only the owner may read or write the temporary file: mode 0600.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  const QString kept = folder + "/kept.bmp";
  ASSERT_TRUE(QFile::link(victim, kept));
  // A kept page meets a link at its name: the write fails, reports the name as taken and leaves
  // the link in place.
  EXPECT_FALSE(writeImageFile(page, kept, ImageFileFormat::Bmp, kDpi, &error, ImageFileUse::Kept, &taken));
  EXPECT_TRUE(taken);
  EXPECT_TRUE(QFileInfo(kept).isSymLink());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("someone's file"));
  // Exactly these three names remain; neither write left anything else behind.
  EXPECT_EQ(entriesOf(folder), QStringList({"Brevalto.bmp", "kept.bmp", "victim.txt"}));
}

TEST(ImageFileFormatForPath, PicksTheFormatByExtension) {
  // Extensions match without regard to case; a second extension, a trailing slash, a bare name or
  // an empty path yields no format.
  const std::vector<std::pair<QString, std::optional<ImageFileFormat>>> cases = {
      {"/a/page.bmp", ImageFileFormat::Bmp},
      {"/a/page.BMP", ImageFileFormat::Bmp},
      {"page.jpg", ImageFileFormat::Jpeg},
      {"page.JPeg", ImageFileFormat::Jpeg},
      {"page.tif", ImageFileFormat::Tiff},
      {"/a.b/page 1.TIFF", ImageFileFormat::Tiff},
      {"page.png", std::nullopt},
      {"page.bmp.txt", std::nullopt},
      {"bmp", std::nullopt},
      {"/a/page.tiff/", std::nullopt},
      {"page.jpgx", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(imageFileFormatForPath(path), format) << path.toStdString();
}

// ---- failures ----------------------------------------------------------------

struct FailureCase {
  const char* name;
  const char* relativePath;  // under a fresh folder
  const char* reason;        // expected at the end of the message
};

class ImageFileWriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ImageFileWriteFailure, ReportsTheReasonAndLeavesNothingBehind) {
  const FailureCase& c = GetParam();
  const QString folder = testing_support::makeTempDir();
  // sub.bmp is a folder at a page's path, and "plain" is a file standing where a folder should be.
  QDir(folder).mkdir("sub.bmp");  // a directory where a page would go
  QFile plain(folder + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // A snapshot of the folder, compared after the writes to show they left nothing behind.
  const QStringList before = entriesOf(folder);

  const QString path = folder + "/" + c.relativePath;
  // Every format must fail the same way with the same message.
  for (ImageFileFormat format : {ImageFileFormat::Bmp, ImageFileFormat::Jpeg, ImageFileFormat::Tiff}) {
    QString error;
    EXPECT_FALSE(writeImageFile(makePage(Mode::Colour), path, format, kDpi, &error));
    EXPECT_EQ(error, QString("Unable to write file '%1': %2").arg(path, c.reason));
  }
  EXPECT_EQ(entriesOf(folder), before);
  EXPECT_TRUE(QFileInfo(folder + "/sub.bmp").isDir());
  EXPECT_TRUE(entriesOf(folder + "/sub.bmp").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Paths, ImageFileWriteFailure,
                         ::testing::Values(FailureCase{"DirectoryAtThePath", "sub.bmp", "Is a directory"},
                                           FailureCase{"MissingFolder", "missing/page.bmp",
                                                       "No such file or directory"},
                                           FailureCase{"FileInPlaceOfTheFolder", "plain/page.bmp", "Not a directory"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ImageFileWriter, ReportsAFolderItMayNotWriteTo) {
  // Root writes through permission bits: this runs as a plain user.
  if (!child_process::inChild()) return;
  QString why;
  if (!child_process::becomeUnprivileged(&why)) GTEST_SKIP() << why.toStdString();
  const QString folder = testing_support::makeTempDir() + "/locked";
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
  // Checked after the chmod: if the folder is still writable, permissions don't bind this user and
  // the test is skipped.
  const bool writable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
  QString error;
  const bool written = writeImageFile(makePage(Mode::Grey), folder + "/page.tiff", ImageFileFormat::Tiff, kDpi, &error);
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  if (writable) GTEST_SKIP() << "permissions don't bind this user (root)";
  EXPECT_FALSE(written);
  EXPECT_EQ(error, QString("Unable to write file '%1/page.tiff': Permission denied").arg(folder));
}

// A disk that fills: a file-size limit makes write() fail part-way, as a full
// disk would, without needing a small file system.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
    // ending the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_), 0);
    rlimit small = previous_;
    // A 64 kB soft limit; a 400 x 400 colour page holds 480,000 bytes of pixels, far beyond it.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  void TearDown() override {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(FullDisk, FailsCleanlyAndKeepsTheEarlierFile) {
  const QString folder = testing_support::makeTempDir();
  const QImage big = makePage(Mode::Colour, 400, 400);  // 480 kB of pixels
  for (ImageFileFormat format : {ImageFileFormat::Bmp, ImageFileFormat::Jpeg, ImageFileFormat::Tiff}) {
    const QString path = folder + "/page." + extensionOf(format);
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier page");
    earlier.close();

    // Noise defeats JPEG's compression so that it, too, outgrows the limit.
    QImage page = big;
    // A fixed seed gives the same noise on every run.
    std::srand(7);
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.bytesPerLine(); ++x) page.scanLine(y)[x] = static_cast<uchar>(std::rand());

    QString error;
    EXPECT_FALSE(writeImageFile(page, path, format, kDpi, &error)) << extensionOf(format);
    EXPECT_EQ(error, QString("Unable to write file '%1': File too large").arg(path));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    // The earlier file keeps its contents after the failed write.
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier page"));
    earlier.close();
  }
  // One file per format remains, each holding its earlier contents, and no temporary file stays
  // behind.
  EXPECT_EQ(entriesOf(folder).size(), 3) << entriesOf(folder).join(", ").toStdString();
}

TEST(ImageFileWriter, WritesAFullColourPageQuickly) {
  // About 26 MB of RGB pixels (2480 x 3508 x 3 = 26,099,520 bytes).
  const QImage page = makePage(Mode::Colour, 2480, 3508);
  const QString folder = testing_support::makeTempDir();
  for (ImageFileFormat format : {ImageFileFormat::Bmp, ImageFileFormat::Jpeg, ImageFileFormat::Tiff}) {
    QElapsedTimer timer;
    timer.start();
    QString error;
    ASSERT_TRUE(writeImageFile(page, folder + "/page." + extensionOf(format), format, kDpi, &error));
    const qint64 elapsed = timer.elapsed();
    // Records the milliseconds for each format as a test property in GoogleTest's report.
    RecordProperty(extensionOf(format), static_cast<int>(elapsed));
    // Tens of milliseconds on a quiet machine; the bound leaves room for a
    // busy one but not for pixel-by-pixel work.
    EXPECT_LT(elapsed, 1000) << extensionOf(format);
  }
}

}  // namespace
