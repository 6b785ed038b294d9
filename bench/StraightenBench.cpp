// Rows 21 and 22: straightening of feeder pages. A corpus of 50 colour A4
// pages at 300 dpi (the synthetic page of the other benchmarks, each with
// its own seed), each turned by a known angle between -5 and 5 degrees with
// Qt's painter (not with the library that straightens them), on paper of
// its own colour, with fresh sensor noise. Prints the angle left on each
// page (the known turn less the turn applied) and the time per page. The
// anchor is Leptonica's one-call deskew (pixDeskew) of the same page,
// without the conversions to and from its pixel layout.
//
//   bench_straighten [--reps N] [--pages]   (--pages: one line per page)

#include "bench/BenchSupport.h"
#include "bench/SyntheticPage.h"

#include "imaging/Straighten.h"

#include <QGuiApplication>
#include <QPainter>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr int kPages = 50;

// The page turned clockwise by `degrees` about its centre, as a sheet lies
// turned in the feeder; the uncovered corners in the paper's colour.
QImage turnedByPainter(const QImage& page, double degrees, QRgb paper, std::mt19937& random) {
  QImage canvas(page.size(), QImage::Format_RGB32);
  canvas.fill(paper);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(page.width() / 2.0, page.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-page.width() / 2.0, -page.height() / 2.0);
    painter.drawImage(0, 0, page);
  }
  QImage result = canvas.convertToFormat(QImage::Format_RGB888);
  std::normal_distribution<float> noise(0.0f, 2.0f);
  std::vector<int> table(1 << 16);
  for (int& v : table) v = static_cast<int>(std::lround(noise(random)));
  for (int y = 0; y < result.height(); ++y) {
    uchar* line = result.scanLine(y);
    std::size_t at = random() & 0xffff;
    for (int x = 0; x < result.width() * 3; ++x) {
      line[x] = static_cast<uchar>(std::clamp(line[x] + table[at], 0, 255));
      at = (at + 1 + (x & 7)) & 0xffff;
    }
  }
  result.setDotsPerMeterX(page.dotsPerMeterX());
  result.setDotsPerMeterY(page.dotsPerMeterY());
  return result;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

PIX* leptonicaPix(const QImage& page) {
  PIX* pix = pixCreateNoInit(page.width(), page.height(), 32);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < page.height(); ++y) {
    const uchar* in = page.constScanLine(y);
    l_uint32* out = data + y * wpl;
    for (int x = 0; x < page.width(); ++x, in += 3)
      out[x] = (l_uint32{in[0]} << 24) | (l_uint32{in[1]} << 16) | (l_uint32{in[2]} << 8);
  }
  return pix;
}

}  // namespace

int main(int argc, char** argv) {
  bench::setUpEnvironment(false);
  QGuiApplication app(argc, argv);
  const int reps = bench::repetitions(argc, argv);
  const bool perPage = bench::hasFlag(argc, argv, "--pages");
  setMsgSeverity(L_SEVERITY_NONE);

  std::mt19937 random(20261211);
  std::uniform_real_distribution<double> angles(-5.0, 5.0);
  const QRgb papers[] = {qRgb(246, 243, 236), qRgb(252, 252, 250), qRgb(236, 228, 205), qRgb(214, 212, 206)};

  std::vector<double> remaining, times, cpuTimes, anchorTimes;
  int leftAlone = 0;
  for (int i = 0; i < kPages; ++i) {
    const double angle = angles(random);
    QImage original = bench::makeSyntheticPage(1000 + i);
    if (i % 4 != 0) {
      // Other papers: the page's own paper recoloured by its offset.
      const QRgb paper = papers[i % 4];
      const int dr = qRed(paper) - 246, dg = qGreen(paper) - 243, db = qBlue(paper) - 236;
      for (int y = 0; y < original.height(); ++y) {
        uchar* line = original.scanLine(y);
        for (int x = 0; x < original.width(); ++x, line += 3) {
          line[0] = static_cast<uchar>(std::clamp(line[0] + dr, 0, 255));
          line[1] = static_cast<uchar>(std::clamp(line[1] + dg, 0, 255));
          line[2] = static_cast<uchar>(std::clamp(line[2] + db, 0, 255));
        }
      }
    }
    const QImage page = turnedByPainter(original, angle, papers[i % 4], random);

    straighten::Skew skew;
    std::vector<double> wall, cpu;
    for (int rep = 0; rep < reps; ++rep) {
      QImage copy = page.copy();
      copy.bits();
      const double cpuStart = threadCpuMs();
      const auto start = bench::Clock::now();
      skew = straighten::straightenPage(copy);
      wall.push_back(bench::millisecondsSince(start));
      cpu.push_back(threadCpuMs() - cpuStart);
    }
    times.push_back(bench::median(wall));
    cpuTimes.push_back(bench::median(cpu));
    // The page was turned clockwise by `angle`: straightening turns it back
    // by the skew it found (clockwise positive).
    const double left = std::fabs(angle + (skew.found ? skew.degrees : 0.0));
    remaining.push_back(left);
    if (!skew.found) ++leftAlone;

    PIX* pix = leptonicaPix(page);
    anchorTimes.push_back(bench::medianMs(std::min(reps, 3), [&] {
      PIX* straight = pixDeskew(pix, 0);
      pixDestroy(&straight);
    }));
    pixDestroy(&pix);

    if (perPage || left > 0.1)
      std::printf("page %2d turned %+6.3f deg: found %+6.3f (confidence %5.2f)%s, %.3f deg left, %.1f ms%s\n", i, angle,
                  skew.degrees, skew.confidence, skew.found ? "" : " left alone", left, times.back(),
                  left > 0.1 ? "  OVER" : "");
  }
  const double worst = *std::max_element(remaining.begin(), remaining.end());
  const int over =
      static_cast<int>(std::count_if(remaining.begin(), remaining.end(), [](double a) { return a > 0.1; }));
  std::printf("%d pages, A4 at 300 dpi, colour; left alone: %d\n", kPages, leftAlone);
  std::printf("angle left: median %.3f deg, largest %.3f deg, over 0.1 deg: %d\n", bench::median(remaining), worst,
              over);
  const double perPageMs = bench::median(times);
  const double slowest = *std::max_element(times.begin(), times.end());
  const double anchorMs = bench::median(anchorTimes);
  std::printf("time per page: median %.1f ms, slowest %.1f ms, processor time median %.1f ms; pixDeskew %.1f ms\n",
              perPageMs, slowest, bench::median(cpuTimes), anchorMs);

  bench::printRow({"21", QStringLiteral("straighten: largest angle left on 50 pages"),
                   QStringLiteral("%1 deg").arg(worst, 0, 'f', 3), "-", "-", QStringLiteral("<= 0.1 deg"),
                   worst <= 0.1});
  bench::printRow({"22", QStringLiteral("straighten a 300 dpi colour A4 page"), bench::ms(perPageMs),
                   QStringLiteral("pixDeskew: ") + bench::ms(anchorMs), bench::ratio(perPageMs, anchorMs),
                   QStringLiteral("<= 60 ms"), perPageMs <= 60.0});
  return 0;
}
