// The scan job's PDF document: page sizes, codings and resolutions as the
// usual PDF tools see them, a complete document after every page, and a page
// that fails to reach the disk leaving the document it found.

#include "documents/PdfDocument.h"
#include "imagefiles/ImageFileWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>

#include <sys/resource.h>

// Lets gtest print a QString in failure messages as quoted UTF-8 text instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using documents::PdfDocumentWriter;
using documents::PdfPageImage;

// Holds one tool run's result: the exit code, and stdout followed by stderr as one text.
struct ToolRun {
  int exitCode = -1;
  QString out;
};

// Waits up to 60 seconds for the tool. The exit code is reported as -1 when the process did not
// exit normally, so a crashed tool never reads as a passing 0.
ToolRun run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  return ToolRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// qpdf's verdict: 0 when the file is a sound PDF (2 errors, 3 warnings).
int qpdfCheck(const QString& path) { return run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode; }

// Any extra options go before the file path. Only the tool's text is returned, and its exit code
// is ignored.
QString pdfinfo(const QString& path, const QStringList& extra = {}) {
  return run(QStringLiteral("pdfinfo"), extra + QStringList{path}).out;
}

// "Page    2 size: 612 x 792 pts" -> the sizes by page, as printed.
QStringList pageSizes(const QString& path, int pages) {
  // The -f/-l range makes pdfinfo print a numbered size line for each page, which the pattern
  // below requires.
  const QString text =
      pdfinfo(path, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QString::number(pages)});
  QStringList sizes;
  // The size is kept exactly as printed, e.g. "144 x 72" or "43.2 x 28.8", so callers compare text
  // rather than numbers.
  static const QRegularExpression line(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+ x [\\d.]+) pts"));
  for (auto match = line.globalMatch(text); match.hasNext();) sizes << match.next().captured(1);
  return sizes;
}

int pageCount(const QString& path) {
  // Gives -1 when no "Pages:" line appears, e.g. for a file pdfinfo cannot read, so it never
  // equals a real count.
  static const QRegularExpression line(QStringLiteral("Pages:\\s+(\\d+)"));
  const auto match = line.match(pdfinfo(path));
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// pdfimages -list's row for each image: columns split on blanks.
QList<QStringList> imageRows(const QString& path) {
  QList<QStringList> rows;
  const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).out.split('\n');
  // Starts at 2 to skip the header row and the dashed rule under it. Lines with fewer than 14
  // columns, such as the trailing empty line, are dropped.
  for (int i = 2; i < lines.size(); ++i) {
    const QStringList columns = lines[i].split(' ', Qt::SkipEmptyParts);
    if (columns.size() >= 14) rows << columns;
  }
  return rows;
}

// Gives an empty array when the file cannot be opened, so a missing file never equals expected
// non-empty bytes.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Left half dark, right half light, in the format asked for.
QImage halfDarkPage(QImage::Format format, int width, int height, bool darkIsOne = false) {
  // The page is drawn in RGB first, with the left width/2 columns dark; for a width of 300 that is
  // columns 0 to 149.
  QImage rgb(width, height, QImage::Format_RGB888);
  rgb.fill(Qt::white);
  QPainter(&rgb).fillRect(0, 0, width / 2, height, QColor(20, 30, 90));
  if (format != QImage::Format_Mono) return rgb.convertToFormat(format);
  // Threshold dithering maps each pixel to one of the two palette entries with no dither pattern,
  // so the dark half stays solid.
  QImage mono = rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  // When index 1 is the lighter entry, the bits are inverted and the palette is swapped, so the
  // picture looks the same but a set bit now means dark. The two line-art cases therefore cover
  // both palette orders.
  if (darkIsOne && qGray(mono.color(1)) > qGray(mono.color(0))) {
    // The same picture with the palette the other way round.
    mono.invertPixels();
    const QRgb zero = mono.color(0);
    mono.setColor(0, mono.color(1));
    mono.setColor(1, zero);
  }
  return mono;
}

// Failures are recorded as non-fatal expectations so this can be called inside an expression. The
// image is still returned, possibly empty, after a failure.
PdfPageImage encoded(const QImage& page, int dotsPerInch) {
  QString error;
  PdfPageImage image = documents::pdfPageImage(page, dotsPerInch, &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_FALSE(image.data.isEmpty());
  return image;
}

struct KindCase {
  const char* name;
  QImage::Format format;
  bool darkIsOne;
  const char* encoding;  // as pdfimages names it
  // The value pdfimages prints in its color column.
  const char* colour;
};

// Names each case in gtest output by its name field rather than by its bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class PdfPageKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(PdfPageKinds, APageShowsAtItsSizeInItsCodingAndDarkWhereTheScanIsDark) {
  const KindCase& c = GetParam();
  const QString folder = testing_support::makeTempDir(QStringLiteral("pdf-kind"));
  const QString path = folder + "/page.pdf";
  // 300 x 150 pixels at 150 dpi: 2 x 1 inches, 144 x 72 points.
  PdfDocumentWriter writer;
  QString error;
  ASSERT_TRUE(
      writer.create(path, QStringLiteral("page"), encoded(halfDarkPage(c.format, 300, 150, c.darkIsOne), 150), &error))
      << error.toStdString();
  // qpdf exits with 0 only when it finds neither errors nor warnings.
  EXPECT_EQ(qpdfCheck(path), 0);
  EXPECT_EQ(pageSizes(path, 1), QStringList{QStringLiteral("144 x 72")});
  const QList<QStringList> rows = imageRows(path);
  ASSERT_EQ(rows.size(), 1);
  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi
  EXPECT_EQ(rows[0][3], QStringLiteral("300"));
  EXPECT_EQ(rows[0][4], QStringLiteral("150"));
  EXPECT_EQ(rows[0][5], QString::fromLatin1(c.colour));
  EXPECT_EQ(rows[0][8], QString::fromLatin1(c.encoding));
  EXPECT_EQ(rows[0][12], QStringLiteral("150"));
  EXPECT_EQ(rows[0][13], QStringLiteral("150"));

  // Drawn as the scan was: dark on the left, light on the right.
  const ToolRun render =
      run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-gray"),
                                       QStringLiteral("-png"), QStringLiteral("-singlefile"), path, folder + "/shown"});
  // At 36 dpi, the 2 x 1 inch page renders as 72 x 36 pixels, as the next check expects.
  ASSERT_EQ(render.exitCode, 0) << render.out.toStdString();
  const QImage shown(folder + "/shown.png");
  ASSERT_EQ(shown.size(), QSize(72, 36));
  // Point (10, 18) lies in the left, dark half (x < 36) and (60, 18) lies in the right half. The
  // thresholds leave room for JPEG and rendering blur.
  EXPECT_LT(qGray(shown.pixel(10, 18)), 100);
  EXPECT_GT(qGray(shown.pixel(60, 18)), 200);
}

// The four cases cover line art with either palette order, grey and colour.
INSTANTIATE_TEST_SUITE_P(Kinds, PdfPageKinds,
                         ::testing::Values(KindCase{"LineArtSetBitLight", QImage::Format_Mono, false, "ccitt", "gray"},
                                           KindCase{"LineArtSetBitDark", QImage::Format_Mono, true, "ccitt", "gray"},
                                           KindCase{"Grey", QImage::Format_Grayscale8, false, "jpeg", "gray"},
                                           KindCase{"Colour", QImage::Format_RGB888, false, "jpeg", "rgb"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PdfDocument, ColourPagesCarryTheJpegFormatsBytesUnchanged) {
  const QImage page = halfDarkPage(QImage::Format_RGB888, 120, 80);
  QString error;
  // This is the JPEG encoder's own output for the same page and resolution that `encoded` is given
  // below.
  const QByteArray jpeg = encodeJpegData(page, 200, &error);
  ASSERT_FALSE(jpeg.isEmpty());
  const QString folder = testing_support::makeTempDir(QStringLiteral("pdf-jpeg"));
  PdfDocumentWriter writer;
  ASSERT_TRUE(writer.create(folder + "/d.pdf", QStringLiteral("d"), encoded(page, 200), &error));
  // With -all, pdfimages writes JPEG streams out as .jpg files as they are stored, so equal bytes
  // mean the writer embedded the encoder's output without recoding it.
  ASSERT_EQ(run(QStringLiteral("pdfimages"), {QStringLiteral("-all"), folder + "/d.pdf", folder + "/img"}).exitCode, 0);
  EXPECT_EQ(bytesOf(folder + "/img-000.jpg"), jpeg);
}

TEST(PdfDocument, EveryPageLeavesACompleteDocumentAndNothingWrittenBeforeChanges) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("pdf-pages"));
  const QString path = folder + "/Brevalto_batch.pdf";
  PdfDocumentWriter writer;
  QString error;
  // 70 pages cross the page tree's first node; page k is 10 + k points wide
  // at 72 dpi, so the sizes tell the order.
  const int pages = 70;
  // Odd k gives a line-art page and even k a colour page. The width of 10 + k pixels at 72 dpi is
  // 10 + k points, so k = 1 gives "11 x 20".
  auto page = [](int k) {
    return encoded(halfDarkPage(k % 2 ? QImage::Format_Mono : QImage::Format_RGB888, 10 + k, 20), 72);
  };
  ASSERT_TRUE(writer.create(path, QStringLiteral("Brevalto_batch"), page(1), &error)) << error.toStdString();
  QStringList expected{QStringLiteral("11 x 20")};
  QByteArray before = bytesOf(path);
  for (int k = 2; k <= pages; ++k) {
    ASSERT_TRUE(writer.append(page(k), &error)) << k << error.toStdString();
    expected << QStringLiteral("%1 x 20").arg(10 + k);
    const QByteArray now = bytesOf(path);
    // Each append only adds bytes after the previous file, so the earlier document stays a prefix
    // of the new one.
    ASSERT_TRUE(now.startsWith(before)) << k;
    before = now;
    // qpdf runs only at chosen points to save time: the first pages, 64 and 65 around the page
    // tree's first node, and the last page.
    if (k <= 3 || k == 64 || k == 65 || k == pages) {
      EXPECT_EQ(qpdfCheck(path), 0) << k;
      EXPECT_EQ(pageCount(path), k);
    }
  }
  EXPECT_EQ(writer.pageCount(), pages);
  EXPECT_EQ(pageSizes(path, pages), expected);

  const QString info = pdfinfo(path);
  // The title is the name given to create.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Brevalto_batch\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Producer:\\s+Brevalto Pro 2.0.0.20\\n"))));
  // Only a non-empty creation date is required, since its value depends on when the test runs.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("CreationDate:\\s+\\S"))));
}

TEST(PdfDocument, APageThatDoesNotFitLeavesTheDocumentBeforeItAndTheNextOneFitsAgain) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("pdf-full"));
  const QString path = folder + "/doc.pdf";
  PdfDocumentWriter writer;
  QString error;
  ASSERT_TRUE(
      writer.create(path, QStringLiteral("doc"), encoded(halfDarkPage(QImage::Format_RGB888, 60, 40), 100), &error));
  ASSERT_TRUE(writer.append(encoded(halfDarkPage(QImage::Format_Mono, 60, 40), 100), &error));
  const QByteArray twoPages = bytesOf(path);

  // A page of noise does not fit under a limit just above the file's size.
  QImage noise(400, 400, QImage::Format_RGB888);
  // This arithmetic pattern compresses poorly, so the page needs far more than the 4096 bytes of
  // room allowed below.
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x)
      noise.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * y) % 256, (x ^ y) % 256));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Ignoring SIGXFSZ means a write past the limit fails with EFBIG instead of killing the test
  // process.
  ASSERT_NE(std::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  rlimit limited = old;
  limited.rlim_cur = static_cast<rlim_t>(twoPages.size() + 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool appended = writer.append(encoded(noise, 100), &error);
  // The limit is restored before any assertion can return early, so later steps and tests can
  // write freely.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);

  EXPECT_FALSE(appended);
  // The message carries the path and the system's text for EFBIG.
  EXPECT_EQ(error, "Unable to write file '" + path + "': " + QString::fromLocal8Bit(std::strerror(EFBIG)));
  // The file is byte for byte the two-page document again, with nothing of the failed page left at
  // its end.
  EXPECT_EQ(bytesOf(path), twoPages);
  EXPECT_EQ(qpdfCheck(path), 0);
  EXPECT_EQ(writer.pageCount(), 2);

  ASSERT_TRUE(writer.append(encoded(halfDarkPage(QImage::Format_Grayscale8, 30, 90), 100), &error))
      << error.toStdString();
  EXPECT_EQ(qpdfCheck(path), 0);
  // A 60 x 40 pixel page at 100 dpi is 0.6 x 0.4 inches, which is 43.2 x 28.8 points. A 30 x 90
  // pixel page gives 21.6 x 64.8 points.
  EXPECT_EQ(pageSizes(path, 3),
            (QStringList{QStringLiteral("43.2 x 28.8"), QStringLiteral("43.2 x 28.8"), QStringLiteral("21.6 x 64.8")}));
}

// Run only as a helper of the test below: adds a large page to a document
// and ends at once (SIGKILL) after write number BREVALTO_HELPER_KILL_AT into
// the file.
TEST(PdfDocumentHelper, DISABLED_EndsInTheMiddleOfAnUpdate) {
  const QString path = qEnvironmentVariable("BREVALTO_HELPER_DOCUMENT");
  // A value of 0 never equals the pre-incremented counter, so that run completes and only reports
  // its count of writes.
  const int killAt = qEnvironmentVariableIntValue("BREVALTO_HELPER_KILL_AT");
  ASSERT_FALSE(path.isEmpty());
  // Noise codes badly: the page's update takes many writes.
  QImage noise(700, 700, QImage::Format_Grayscale8);
  // A fixed seed makes every helper run draw the same noise, so each run takes the same number of
  // writes.
  quint32 state = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x)
      noise.scanLine(y)[x] = static_cast<uchar>((state = state * 1103515245 + 12345) >> 24);
  PdfDocumentWriter writer;
  QString error;
  ASSERT_TRUE(
      writer.create(path, QStringLiteral("doc"), encoded(halfDarkPage(QImage::Format_Mono, 60, 40), 100), &error))
      << error.toStdString();
  int writes = 0;
  documents::setUpdateWriteSeam([&] {
    // SIGKILL ends the process at once, with no destructors, no flushing and no handlers.
    if (++writes == killAt) ::raise(SIGKILL);
  });
  ASSERT_TRUE(writer.append(encoded(noise, 150), &error)) << error.toStdString();
  // The parent process reads this line to learn how many kill points exist.
  std::printf("writes %d\n", writes);
}

// A program killed at any moment while it adds a page (a page's text is
// added the same way) leaves a sound document with every page it had before.
TEST(PdfDocument, AProgramKilledWhileAddingAPageLeavesASoundDocument) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("pdf-killed"));
  // Reruns this same test binary limited to the disabled helper test. The environment passes the
  // document path and the kill point, and each run gets its own TMPDIR.
  auto runHelper = [&](const QString& path, int killAt) {
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BREVALTO_HELPER_DOCUMENT"), path);
    environment.insert(QStringLiteral("BREVALTO_HELPER_KILL_AT"), QString::number(killAt));
    environment.insert(QStringLiteral("TMPDIR"), testing_support::makeTempDir(QStringLiteral("helper")));
    helper.setProcessEnvironment(environment);
    helper.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=PdfDocumentHelper.DISABLED_EndsInTheMiddleOfAnUpdate")});
    EXPECT_TRUE(helper.waitForFinished(60000));
    return QString::fromUtf8(helper.readAllStandardOutput());
  };
  // How many writes the update takes when nothing stops it.
  const QString whole = runHelper(folder + "/whole.pdf", 0);
  static const QRegularExpression count(QStringLiteral("writes (\\d+)"));
  const int writes = count.match(whole).captured(1).toInt();
  // More than one write is needed for any kill point to fall in the middle of an update.
  ASSERT_GT(writes, 1) << whole.toStdString();
  // Each kill point from 1 to the full count gets a fresh document of its own.
  for (int killAt = 1; killAt <= writes; ++killAt) {
    const QString path = folder + QStringLiteral("/doc%1.pdf").arg(killAt);
    runHelper(path, killAt);
    const ToolRun check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << "ended after write " << killAt << " of " << writes << ": "
                                 << check.out.right(300).toStdString();
    // At least the page written by create must survive whatever write the process died after.
    EXPECT_GE(pageCount(path), 1) << "ended after write " << killAt;
  }
}

TEST(PdfDocument, ANameTakenMeanwhileIsNotReplaced) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("pdf-taken"));
  const QString path = folder + "/doc.pdf";
  {
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("another program's file");
  }
  PdfDocumentWriter writer;
  QString error;
  bool taken = false;
  EXPECT_FALSE(writer.create(path, QStringLiteral("doc"), encoded(halfDarkPage(QImage::Format_Mono, 40, 40), 100),
                             &error, &taken));
  EXPECT_TRUE(taken);
  EXPECT_EQ(bytesOf(path), QByteArray("another program's file"));
  // Listing hidden entries too shows that the failed create left no temporary or extra file
  // behind.
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("doc.pdf")});
}

}  // namespace
