// Post-scan handling of a page, end to end, per page of a feeder batch: the
// scripted scanner delivers 300 dpi colour A4 pages at once, and a page's
// time runs from the first page's delivery (the driver's read done) until
// every page is listed or in its document and the job's end is reported
// (both job buttons enabled again), divided by the batch's pages. It holds
// whichever thread does the work.
//   1   BMP files, against a durable copy of the same bytes: cp of the
//       program's own BMP file, then sync of the copy;
//   2   TIFF files, the same against the program's TIFF file;
//   3   JPEG files, against cjpeg -quality 75 of the page as PPM;
//   16  a colour page into one PDF document, against row 3's JPEG page
//       (same run);
//   17  a black-and-white page into one PDF document (Group 4), against cp
//       of its 1-bit BMP.
// After the rows, the parts of the handling on their own, to show where the
// time goes.
//
//   bench_postscan [--reps N] [--pages N] [--format bmp|tiff|jpg|pdf|pdf-bw]

#include "bench/BenchSupport.h"
#include "bench/JobWatch.h"
#include "bench/ScriptedProgram.h"
#include "bench/SyntheticPage.h"

#include "imagefiles/ImageFileWriter.h"
#include "main/Unitmain.h"
#include "output/Thumbnail.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

struct Format {
  const char* key;
  const char* item;  // how its cmb_Format item starts
  bool lineArt;      // black-and-white pages
  const char* row;
  const char* what;
};

const Format kFormats[] = {
    {"bmp", "BMP", false, "1", "post-scan per page of a batch, end to end: BMP files"},
    {"tiff", "TIFF", false, "2", "post-scan per page of a batch, end to end: TIFF files"},
    {"jpg", "JPG", false, "3", "post-scan per page of a batch, end to end: JPEG files"},
    {"pdf", "PDF", false, "16", "post-scan per page of a batch, end to end: colour page into a PDF"},
    {"pdf-bw", "PDF", true, "17", "post-scan per page of a batch, end to end: B&W page into a PDF (Group 4)"},
};

void emptyFolder(const QString& path) {
  QDir dir(path);
  for (const QString& name : dir.entryList(QDir::Files)) dir.remove(name);
}

int findItem(QComboBox* list, const char* start) {
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).startsWith(QLatin1String(start))) return i;
  bench::fail(QStringLiteral("no item %1").arg(QLatin1String(start)));
}

int pdfPageCount(const QString& path) {
  QProcess pdfinfo;
  pdfinfo.start(QStringLiteral("pdfinfo"), {path});
  if (!pdfinfo.waitForFinished(60000) || pdfinfo.exitCode() != 0) bench::fail(QStringLiteral("pdfinfo failed"));
  const auto match =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(pdfinfo.readAllStandardOutput()));
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

struct BatchFigures {
  double perPageMs = 0;  // median over the batches
  double fastestMs = 0, slowestMs = 0;
  double latencyMs = 0;     // median of the pages' delivery to their list entry
  double windowBusyMs = 0;  // the window's thread held up (its waits for a turn over 2 ms), per page
  QString lastOutput;       // a file of the last batch, kept for the anchor
};

// Batches of `pages` pages in one format; the first batch (one page) is
// untimed: files, fonts and caches as in a running program.
BatchFigures runBatches(bench::ScriptedProgram& program, const Format& format, const QImage& page, int pages,
                        int reps) {
  Tfrm_Main* w = program.window();
  w->cmb_Format->setCurrentIndex(findItem(w->cmb_Format, format.item));
  w->cmb_Mode->setCurrentIndex(findItem(w->cmb_Mode, format.lineArt ? "Black" : "Color"));
  const QString temp = qEnvironmentVariable("TEMP");
  const bool document = QLatin1String(format.item) == QLatin1String("PDF");
  std::vector<double> perPage, latency, busy;
  bench::LoopGapProbe probe;
  BatchFigures figures;
  for (int i = 0; i <= reps; ++i) {
    const int batch = i == 0 ? 1 : pages;
    emptyFolder(program.destination());
    emptyFolder(temp);
    program.script()->setPages(0, QList<QImage>(batch, page));
    if (!program.scanInLoop(document ? 1 : batch, 600000, [&] { probe.start(); }))
      bench::fail(QStringLiteral("%1: the batch did not end").arg(QLatin1String(format.key)));
    probe.stop();
    if (w->StatusIsError())
      bench::fail(QStringLiteral("%1: the batch ended in red: %2").arg(QLatin1String(format.key), w->StatusText()));
    const bench::ScannerTimeline scanner = bench::scannerTimeline(program.script()->calls());
    const auto& listed = program.watch().listed();
    const QStringList files = QDir(program.destination()).entryList(QDir::Files);
    const int expectedFiles = document ? 1 : batch;
    if (static_cast<int>(scanner.readEnd.size()) != batch || files.size() != expectedFiles ||
        static_cast<int>(listed.size()) != expectedFiles)
      bench::fail(QStringLiteral("%1: %2 pages read, %3 files, %4 entries for %5 pages")
                      .arg(QLatin1String(format.key))
                      .arg(scanner.readEnd.size())
                      .arg(files.size())
                      .arg(listed.size())
                      .arg(batch));
    if (i == 0) continue;
    const QString output = program.destination() + QLatin1Char('/') + files.first();
    if (document && pdfPageCount(output) != batch)
      bench::fail(QStringLiteral("%1: the document has %2 of %3 pages once the job's end was reported")
                      .arg(QLatin1String(format.key))
                      .arg(pdfPageCount(output))
                      .arg(batch));
    const auto finished = program.watch().finished();
    perPage.push_back(std::chrono::duration<double, std::milli>(finished - scanner.readEnd.front()).count() / batch);
    for (size_t k = 0; k < listed.size(); ++k)
      latency.push_back(std::chrono::duration<double, std::milli>(listed[k] - scanner.readEnd[k]).count());
    busy.push_back(probe.totalOverMs(2) / batch);
    if (i == reps) {
      figures.lastOutput = bench::makeFolder(QStringLiteral("kept")) + "/page." + QFileInfo(output).suffix();
      QFile::copy(output, figures.lastOutput);
    }
  }
  emptyFolder(program.destination());
  emptyFolder(temp);
  figures.perPageMs = bench::median(perPage);
  figures.fastestMs = *std::min_element(perPage.begin(), perPage.end());
  figures.slowestMs = *std::max_element(perPage.begin(), perPage.end());
  figures.latencyMs = bench::median(latency);
  figures.windowBusyMs = bench::median(busy);
  return figures;
}

// cp of `file` then sync of the copy: the bytes durably in another file.
double durableCopyMs(int reps, const QString& file) {
  const QString copy = file + QStringLiteral(".copy");
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    QFile::remove(copy);
    times.push_back(bench::runCommandMs({"cp", file, copy}) + bench::runCommandMs({"sync", copy}));
  }
  QFile::remove(copy);
  return bench::median(times);
}

}  // namespace

int main(int argc, char** argv) {
  bench::setUpEnvironment();
  QApplication app(argc, argv);
  bench::nameApplication();
  const int reps = bench::repetitions(argc, argv);
  const int pages = std::max(1, bench::option(argc, argv, "--pages", QStringLiteral("10")).toInt());
  const QString only = bench::option(argc, argv, "--format");

  const QImage colour = bench::makeSyntheticPage();
  QImage lineArt = colour.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  lineArt.setDotsPerMeterX(colour.dotsPerMeterX());
  lineArt.setDotsPerMeterY(colour.dotsPerMeterY());
  bench::ScriptedProgram program({colour}, true);
  program.window()->cb_ADF->setChecked(true);

  // Anchor inputs, written once: the page as PPM for cjpeg, the B&W page
  // as the 1-bit bitmap the program writes.
  const QString anchors = bench::makeFolder(QStringLiteral("anchor"));
  const QString pagePpm = anchors + "/page.ppm";
  const QString lineArtBmp = anchors + "/lineart.bmp";
  QString error;
  if (!colour.save(pagePpm, "PPM") ||
      !writeImageFile(lineArt, lineArtBmp, ImageFileFormat::Bmp, bench::kPageDotsPerInch, &error))
    bench::fail(QStringLiteral("cannot write anchors: %1").arg(error));

  double jpegPerPageMs = 0;
  for (const Format& format : kFormats) {
    const QString key = QString::fromLatin1(format.key);
    // Row 16's anchor is row 3's figure: the JPEG batches run for it too.
    if (!only.isEmpty() && only != key && !(only == QLatin1String("pdf") && key == QLatin1String("jpg"))) continue;
    const BatchFigures ours = runBatches(program, format, format.lineArt ? lineArt : colour, pages, reps);
    double anchorMs = 0;
    QString anchorName;
    double target = 0;
    if (key == QLatin1String("bmp") || key == QLatin1String("tiff")) {
      anchorMs = durableCopyMs(reps, ours.lastOutput);
      anchorName = QStringLiteral("cp + sync of its %1 kB file").arg(QFileInfo(ours.lastOutput).size() / 1024);
      target = 1.2;
    } else if (key == QLatin1String("jpg")) {
      const QString out = anchors + "/cjpeg.jpg";
      anchorMs = bench::medianCommandMs(reps, {"cjpeg", "-quality", "75", "-outfile", out, pagePpm},
                                        [&] { QFile::remove(out); });
      QFile::remove(out);
      anchorName = QStringLiteral("cjpeg -quality 75 (PPM)");
      target = 1.5;
      jpegPerPageMs = ours.perPageMs;
    } else if (key == QLatin1String("pdf")) {
      anchorMs = jpegPerPageMs;
      anchorName = QStringLiteral("JPEG files, same run");
      target = 1.2;
    } else {
      const QString copy = anchors + "/copy.bmp";
      anchorMs = bench::medianCommandMs(reps, {"cp", lineArtBmp, copy}, [&] { QFile::remove(copy); });
      QFile::remove(copy);
      anchorName = QStringLiteral("cp of its %1 kB BMP").arg(QFileInfo(lineArtBmp).size() / 1024);
      target = 2.0;
    }
    std::printf(
        "post-scan %s: %s a page over %d batches of %d pages (%s to %s); a page from its delivery to its entry %s "
        "(median); the window's thread held up %s a page\n",
        format.key, qPrintable(bench::ms(ours.perPageMs)), reps, pages, qPrintable(bench::ms(ours.fastestMs)),
        qPrintable(bench::ms(ours.slowestMs)), qPrintable(bench::ms(ours.latencyMs)),
        qPrintable(bench::ms(ours.windowBusyMs)));
    if (only.isEmpty() || only == key)
      bench::printRow({format.row, QString::fromLatin1(format.what), bench::ms(ours.perPageMs),
                       anchorName + ": " + bench::ms(anchorMs), bench::ratio(ours.perPageMs, anchorMs),
                       QStringLiteral("<= %1x").arg(target), ours.perPageMs <= target * anchorMs});
  }

  // The handling's parts on their own, to show where its time goes.
  if (only.isEmpty()) {
    const QString parts = bench::makeFolder(QStringLiteral("parts"));
    auto write = [&](ImageFileFormat format, const char* name, ImageFileUse use = ImageFileUse::Replace) {
      const QString path = parts + "/part." + name;
      return bench::medianMs(
          reps,
          [&] {
            QString why;
            if (!writeImageFile(colour, path, format, bench::kPageDotsPerInch, &why, use)) bench::fail(why);
          },
          [&] { QFile::remove(path); });
    };
    // A kept page is flushed to the disk before it is moved in, and its
    // folder after; the difference to a plain write is what that costs.
    const double keptMs = write(ImageFileFormat::Bmp, "bmp", ImageFileUse::Kept);
    const double bmpMs = write(ImageFileFormat::Bmp, "bmp");
    const double tiffMs = write(ImageFileFormat::Tiff, "tiff");
    const double jpegMs = write(ImageFileFormat::Jpeg, "jpg");
    const double thumbMs = bench::medianMs(
        reps, [&] { output::makeThumbnailImage(parts + "/part.bmp", colour.width(), colour.height()); });
    std::printf("parts: write BMP %.1f ms, TIFF %.1f ms, JPEG %.1f ms; thumbnail from the BMP %.1f ms\n", bmpMs, tiffMs,
                jpegMs, thumbMs);
    std::printf(
        "parts: write BMP as a kept page (flushed, folder flushed, never replacing) %.1f ms: the flush costs "
        "%.1f ms a page\n",
        keptMs, keptMs - bmpMs);
  }
  return 0;
}
