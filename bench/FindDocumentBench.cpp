// Rows 23 and 24: finding the document on a preview. A corpus of 50 previews
// of the bed at 100 dpi (see DocumentCorpus.h) with the document's place
// known; a preview counts as found when each edge of the rectangle lies
// within 2 mm of the paper's. The time is the finder's on one preview; the
// anchor is what every preview already costs the pane: resampling it to the
// pane's size.
//
//   bench_finddocument [--reps N] [--scenes]   (--scenes: one line per preview)

#include "bench/BenchSupport.h"
#include "bench/DocumentCorpus.h"

#include "imaging/DocumentFinder.h"
#include "preview/PreviewFit.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  bench::setUpEnvironment(false);
  QGuiApplication app(argc, argv);
  const int reps = bench::repetitions(argc, argv);
  const bool perScene = bench::hasFlag(argc, argv, "--scenes");
  constexpr double kTolerance = 2.0;  // millimetres
  constexpr double kMmPerPixel = 25.4 / bench::kPreviewDotsPerInch;

  const auto scenes = bench::documentCorpus();
  int within = 0;
  std::vector<double> times, anchorTimes, errors;
  for (const bench::BedScene& scene : scenes) {
    std::optional<QRect> found;
    times.push_back(bench::medianMs(
        reps, [&] { found = document_finder::findDocument(scene.preview, bench::kPreviewDotsPerInch); }));
    anchorTimes.push_back(bench::medianMs(std::min(reps, 3), [&] {
      const preview_fit::Fit fit = preview_fit::fit(QSize(279, 422), scene.preview.size());
      (void)preview_fit::resample(scene.preview, fit.bitmap);
    }));
    double error = 1e9;
    QRectF foundMm, truthMm;
    if (found) {
      const QRectF mm(found->left() * kMmPerPixel, found->top() * kMmPerPixel, (found->width()) * kMmPerPixel,
                      found->height() * kMmPerPixel);
      const QRectF& paper = scene.paperMm;
      const QRectF bed(0, 0, bench::kBedWidthMm, bench::kBedHeightMm);
      const QRectF truth = paper.intersected(bed);
      foundMm = mm;
      truthMm = truth;
      error = std::max({std::fabs(mm.left() - truth.left()), std::fabs(mm.top() - truth.top()),
                        std::fabs(mm.right() - truth.right()), std::fabs(mm.bottom() - truth.bottom())});
    }
    errors.push_back(error);
    const bool ok = error <= kTolerance;
    within += ok;
    if (perScene || !ok) {
      if (found)
        std::printf("%-55s largest edge error %5.2f mm%s\n", qPrintable(scene.name), error, ok ? "" : "  MISSED");
      if (found && !ok)
        std::printf("    found %.1f %.1f %.1f %.1f mm, paper %.1f %.1f %.1f %.1f mm\n", foundMm.left(), foundMm.top(),
                    foundMm.right(), foundMm.bottom(), truthMm.left(), truthMm.top(), truthMm.right(),
                    truthMm.bottom());
      else
        std::printf("%-55s nothing found  MISSED\n", qPrintable(scene.name));
    }
  }
  const double share = 100.0 * within / static_cast<double>(scenes.size());
  const double perPreview = bench::median(times);
  const double slowest = *std::max_element(times.begin(), times.end());
  const double anchor = bench::median(anchorTimes);
  std::printf("%zu previews at 100 dpi: %d with every edge within 2 mm (%.0f %%); median edge error %.2f mm\n",
              scenes.size(), within, share, bench::median(errors));
  std::printf("time per preview: median %.2f ms, slowest %.2f ms; resampling to the pane %.2f ms\n", perPreview,
              slowest, anchor);
  bench::printRow({"23", QStringLiteral("find the document: frames within 2 mm of the paper"),
                   QStringLiteral("%1 %").arg(share, 0, 'f', 0), "-", "-", QStringLiteral(">= 95 %"), share >= 95.0});
  bench::printRow({"24", QStringLiteral("find the document on a 100 dpi preview"), bench::ms(perPreview),
                   QStringLiteral("resample to pane: ") + bench::ms(anchor), bench::ratio(perPreview, anchor),
                   QStringLiteral("<= 10 ms"), perPreview <= 10.0});
  return 0;
}
