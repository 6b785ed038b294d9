// Row 4: the list thumbnail of a page's bitmap copy against ImageMagick's
// thumbnail of the same file.
//
//   bench_thumbnail [--reps N]

#include "bench/BenchSupport.h"
#include "bench/SyntheticPage.h"

#include "imagefiles/ImageFileWriter.h"
#include "output/Thumbnail.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

// The stand-in some machines put first in PATH is no ImageMagick.
QString imageMagickConvert() {
  // Only these two fixed paths are tried, in this order, so a `convert` found earlier in PATH is
  // never used.
  for (const char* candidate : {"/usr/bin/convert", "/usr/bin/convert-im6.q16"})
    if (QFile::exists(QString::fromLatin1(candidate))) return QString::fromLatin1(candidate);
  bench::fail(QStringLiteral("ImageMagick's convert is missing (apt-get install imagemagick)"));
}

}  // namespace

int main(int argc, char** argv) {
  bench::setUpEnvironment();
  QGuiApplication app(argc, argv);
  const int reps = bench::repetitions(argc, argv);

  // The default seed gives the same page on every run; it is written as a BMP tagged with 300 dpi.
  const QImage page = bench::makeSyntheticPage();
  const QString folder = bench::makeFolder(QStringLiteral("thumb"));
  const QString bmp = folder + "/page.bmp";
  QString error;
  if (!writeImageFile(page, bmp, ImageFileFormat::Bmp, bench::kPageDotsPerInch, &error)) bench::fail(error);

  QImage thumbnail;
  // The result of this first call is thrown away. It only makes the first timed call read a file
  // that has already been loaded once.
  thumbnail = output::makeThumbnailImage(bmp, page.width(), page.height());  // warm the file cache
  const double ours =
      bench::medianMs(reps, [&] { thumbnail = output::makeThumbnailImage(bmp, page.width(), page.height()); });
  // Only the thumbnail from the last timed repetition is checked against kThumbnailWidth by
  // kThumbnailHeight.
  if (thumbnail.size() != QSize(output::kThumbnailWidth, output::kThumbnailHeight))
    bench::fail(QStringLiteral("thumbnail of the wrong size"));

  const QString out = folder + "/thumb.png";
  // The anchor asks for the same 100x75 box. The lambda passed along deletes thumb.png.
  const double anchor = bench::medianCommandMs(reps, {imageMagickConvert(), bmp, "-thumbnail", "100x75", out},
                                               [&] { QFile::remove(out); });

  // The row passes when our median is at most a quarter of the anchor's: 20 ms against 80 ms
  // passes, and 21 ms does not.
  bench::printRow({"4", QStringLiteral("makeThumbnailImage of the page BMP"), bench::ms(ours),
                   QStringLiteral("convert -thumbnail 100x75: ") + bench::ms(anchor), bench::ratio(ours, anchor),
                   QStringLiteral("<= 0.25x (4x faster)"), ours * 4 <= anchor});
  return 0;
}
