// Rows 14 and 15: turning a 300 dpi A4 JPEG page a quarter turn right in
// place, as the image list's Rotate right does it (read, lossless transform,
// write beside, flush, rename over), against `jpegtran -rotate 90 -trim` of
// the same file in the same run; and whether the turn lost anything.
//
// Without loss means: the turned file holds the same quantised DCT
// coefficients as the page, moved (what jpegtran's own lossless transform
// gives, coefficient for coefficient), and four right turns give back the
// page's coefficients, less the part-block strip the first turn dropped.
// Decoding the turned file and turning the decoded page differ by a few
// levels in some pixels, for jpegtran's output just the same: the decoder's
// integer IDCT and chroma upsampling are not symmetric under a turn. The
// bench prints that difference for the record.
//
// jpegtran is in libjpeg-turbo-progs; without it the timing row is left out.
//
//   bench_rotate [--reps N]

#include "bench/BenchSupport.h"
#include "bench/SyntheticPage.h"

#include "imagefiles/ImageFileWriter.h"
#include "imagelist/PageRotation.h"

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace {

// Per component: blocks across and down, and 64 coefficients per block.
struct Coefficients {
  struct Component {
    int across = 0, down = 0;
    std::vector<short> values;
  };
  std::vector<Component> components;
};

struct JpegFailure {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

Coefficients readCoefficients(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) bench::fail(QStringLiteral("cannot read %1").arg(path));
  const QByteArray bytes = file.readAll();
  Coefficients result;
  jpeg_decompress_struct cinfo;
  JpegFailure failure;
  cinfo.err = jpeg_std_error(&failure.base);
  failure.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    bench::fail(QStringLiteral("cannot decode %1").arg(path));
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& info = cinfo.comp_info[c];
    Coefficients::Component component;
    component.across = static_cast<int>(info.width_in_blocks);
    component.down = static_cast<int>(info.height_in_blocks);
    for (JDIMENSION row = 0; row < info.height_in_blocks; ++row) {
      JBLOCKARRAY line =
          (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], row, 1, FALSE);
      for (JDIMENSION column = 0; column < info.width_in_blocks; ++column)
        component.values.insert(component.values.end(), line[0][column], line[0][column] + DCTSIZE2);
    }
    result.components.push_back(std::move(component));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return result;
}

// Whether every block that both hold (from the top-left) is the same.
bool sameCoefficients(const Coefficients& a, const Coefficients& b, bool sameSize) {
  if (a.components.size() != b.components.size()) return false;
  for (size_t c = 0; c < a.components.size(); ++c) {
    const auto& x = a.components[c];
    const auto& y = b.components[c];
    if (sameSize && (x.across != y.across || x.down != y.down)) return false;
    const int across = std::min(x.across, y.across), down = std::min(x.down, y.down);
    for (int row = 0; row < down; ++row)
      for (int column = 0; column < across; ++column)
        if (!std::equal(x.values.begin() + (row * x.across + column) * DCTSIZE2,
                        x.values.begin() + (row * x.across + column + 1) * DCTSIZE2,
                        y.values.begin() + (row * y.across + column) * DCTSIZE2))
          return false;
  }
  return true;
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

Decoded decode(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) bench::fail(QStringLiteral("cannot read %1").arg(path));
  const QByteArray bytes = file.readAll();
  tjhandle handle = tjInitDecompress();
  Decoded result;
  int subsampling = 0, colours = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto size = static_cast<unsigned long>(bytes.size());
  if (tjDecompressHeader3(handle, data, size, &result.width, &result.height, &subsampling, &colours) != 0)
    bench::fail(QStringLiteral("cannot decode %1").arg(path));
  result.rgb.resize(static_cast<size_t>(result.width) * result.height * 3);
  if (tjDecompress2(handle, data, size, result.rgb.data(), result.width, 0, result.height, TJPF_RGB, 0) != 0)
    bench::fail(QStringLiteral("cannot decode %1").arg(path));
  tjDestroy(handle);
  return result;
}

// The decoded page turned right, and the largest difference from `turned`
// where both have pixels (the turned file lacks the dropped strip at its
// left: the page's bottom rows).
struct PixelDifference {
  long differing = 0;
  int largest = 0;
};

PixelDifference againstDecodedAndTurned(const Decoded& page, const Decoded& turned) {
  PixelDifference result;
  const int dropped = page.height - turned.width;  // columns missing at the left
  for (int y = 0; y < turned.height; ++y)
    for (int x = 0; x < turned.width; ++x) {
      // A right turn puts page pixel (px, py) at (height - 1 - py, px).
      const int px = y, py = page.height - 1 - (x + dropped);
      const unsigned char* a = &page.rgb[(static_cast<size_t>(py) * page.width + px) * 3];
      const unsigned char* b = &turned.rgb[(static_cast<size_t>(y) * turned.width + x) * 3];
      int most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
      if (most > 0) ++result.differing;
      result.largest = std::max(result.largest, most);
    }
  return result;
}

void copyFile(const QString& from, const QString& to) {
  QFile::remove(to);
  if (!QFile::copy(from, to)) bench::fail(QStringLiteral("cannot copy %1").arg(from));
}

}  // namespace

int main(int argc, char** argv) {
  bench::setUpEnvironment();
  QGuiApplication app(argc, argv);
  const int reps = bench::repetitions(argc, argv);

  const QImage page = bench::makeSyntheticPage();
  const QString folder = bench::makeFolder(QStringLiteral("rotate"));
  const QString original = folder + "/page.jpg";
  QString error;
  if (!writeImageFile(page, original, ImageFileFormat::Jpeg, bench::kPageDotsPerInch, &error)) bench::fail(error);

  // Ours, on a fresh copy each time (the copy untimed).
  const QString ours = folder + "/ours.jpg";
  auto turn = [&] { turnPageFile(ours, PageTurn::Right); };
  auto fresh = [&] { copyFile(original, ours); };
  fresh();
  turn();  // warm the file cache and the library
  const double oursMs = bench::medianMs(reps, turn, fresh);
  const Decoded pageDecoded = decode(original);
  const Decoded oursDecoded = decode(ours);
  std::printf("rotate: %dx%d page turned right to %dx%d\n", pageDecoded.width, pageDecoded.height, oursDecoded.width,
              oursDecoded.height);

  // Four right turns give the page back, less the strip the first dropped.
  const QString round = folder + "/round.jpg";
  copyFile(original, round);
  for (int i = 0; i < 4; ++i) turnPageFile(round, PageTurn::Right);
  const bool roundTrip = sameCoefficients(readCoefficients(original), readCoefficients(round), false);
  const PixelDifference difference = againstDecodedAndTurned(pageDecoded, oursDecoded);
  std::printf("rotate: four right turns give back the page's coefficients: %s\n", roundTrip ? "yes" : "NO");
  std::printf("rotate: decoded result vs decoded page turned: %ld of %ld pixels differ, by at most %d levels\n",
              difference.differing, static_cast<long>(oursDecoded.width) * oursDecoded.height, difference.largest);

  const QString jpegtran = QStandardPaths::findExecutable(QStringLiteral("jpegtran"));
  if (jpegtran.isEmpty()) {
    std::printf(
        "rotate: jpegtran not found (apt-get install libjpeg-turbo-progs): row 14 left out, row 15 checks the four "
        "turns alone\n");
    bench::printRow({"15", QStringLiteral("rotate: JPEG turn without loss (four turns give the page back)"),
                     roundTrip ? QStringLiteral("lossless") : QStringLiteral("LOSSY"), QStringLiteral("-"),
                     QStringLiteral("-"), QStringLiteral("lossless"), roundTrip});
    return 0;
  }
  const QString theirs = folder + "/jpegtran.jpg";
  const double anchorMs = bench::medianCommandMs(
      reps, {jpegtran, "-rotate", "90", "-trim", "-outfile", theirs, original}, [&] { QFile::remove(theirs); });
  const bool sameAsJpegtran = sameCoefficients(readCoefficients(ours), readCoefficients(theirs), true);
  const Decoded theirsDecoded = decode(theirs);
  const PixelDifference theirDifference = againstDecodedAndTurned(pageDecoded, theirsDecoded);
  std::printf("rotate: jpegtran's result decoded vs decoded page turned: %ld pixels differ, by at most %d levels\n",
              theirDifference.differing, theirDifference.largest);
  const bool sameDecoded = oursDecoded.rgb == theirsDecoded.rgb;

  bench::printRow({"14", QStringLiteral("rotate: 300 dpi A4 JPEG turned right in place"), bench::ms(oursMs),
                   QStringLiteral("jpegtran -rotate 90 -trim: ") + bench::ms(anchorMs), bench::ratio(oursMs, anchorMs),
                   QStringLiteral("<= 2x"), oursMs <= 2 * anchorMs});
  const bool lossless = roundTrip && sameAsJpegtran && sameDecoded;
  bench::printRow(
      {"15", QStringLiteral("rotate: without loss (coefficients = jpegtran's, decoded equal, four turns = page)"),
       lossless ? QStringLiteral("lossless") : QStringLiteral("LOSSY"), QStringLiteral("jpegtran -rotate 90 -trim"),
       QStringLiteral("-"), QStringLiteral("lossless"), lossless});
  return 0;
}
