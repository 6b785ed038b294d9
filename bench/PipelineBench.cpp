// Rows 30-32: the window's thread and the scanner during feeder jobs of
// 600 dpi colour A4 sheets (the synthetic page, turned by up to 1.3 degrees
// as sheets lie in a feeder), with the program's windows in this process
// over the scripted driver.
//   30  The window's thread never blocks more than 16 ms: a 20-sheet job to
//       PDF with blank pages left out (two of the sheets are blank),
//       straightening and searchable-PDF text on, the scripted scanner
//       delivering at once. An event posted to the window's thread every
//       millisecond (see LoopGapProbe) gives how long the thread took to
//       come round to its event loop; the longest wait and the 99th
//       percentile of the waits, from the Scan click until the job's end is
//       reported. Text recognition goes on after that on its own queue,
//       outside the row. Anchor: the same probe on the idle window for 5 s
//       just before, this machine's floor.
//   31  The scanner is never held back by more than one page: the same
//       sheets (none blank) into JPEG files, straightening and blank test
//       on, the scripted scanner taking 100 ms a page, far quicker than the
//       program, which therefore sets the pace. "Ahead": the most pages the
//       scanner had read beyond the page the program was working on (at each
//       page's read: pages read, less pages listed, less the one in work).
//       The scanner's wait share: the part of its time from its first call
//       to its last page's read that it spent outside the driver's calls,
//       i.e. waiting for the program. (Not 0 ms a page: a page's entry comes
//       a turn of the window's loop after the page is done, and an instant
//       read could outrun it and count a page too many.)
//   32  The same with a scanner that takes 3 s a page (20 pages a minute,
//       about what USB 2.0 carries of 100 MB raw colour pages): there the
//       program keeps up when the wait share is near 0. Anchor: the
//       scanner's own time a page; the job's time a page beside it.
// Pages are timed by what the program shows: the driver's calls (when each
// page was read), the list's entries and the job buttons' enabling; nothing
// in the program is hooked.
//
//   bench_pipeline [--row 30|31|32] [--sheets N] [--pages N] [--page-ms N] [--dpi N]

#include "bench/BenchSupport.h"
#include "bench/JobWatch.h"
#include "bench/ScriptedProgram.h"
#include "bench/SyntheticPage.h"

#include "main/Unitmain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {

// The sheets' resolution: 600 dpi unless "--dpi" says otherwise (a smaller
// one makes runs under a memory checker bearable).
int sheetDpi = 600;

QImage atSheetDpi(QImage page) {
  const int dotsPerMeter = static_cast<int>(std::lround(sheetDpi / 0.0254));
  page.setDotsPerMeterX(dotsPerMeter);
  page.setDotsPerMeterY(dotsPerMeter);
  return page;
}

struct Sheets {
  QImage turnedRight, turnedLeft, blank;
};

Sheets makeSheets() {
  const auto start = bench::Clock::now();
  Sheets sheets;
  const QSize size(qRound(210 / 25.4 * sheetDpi), qRound(297 / 25.4 * sheetDpi));
  sheets.turnedRight = atSheetDpi(bench::turnedPage(bench::makeSyntheticPage(600, size), 1.3));
  sheets.turnedLeft = atSheetDpi(bench::turnedPage(bench::makeSyntheticPage(601, size), -0.7));
  sheets.blank = atSheetDpi(bench::makeBlankSheet(602, size));
  std::printf("pipeline: three %d dpi sheets made in %.1f s\n", sheetDpi, bench::millisecondsSince(start) / 1000);
  return sheets;
}

int findItem(QComboBox* list, const char* start) {
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).startsWith(QLatin1String(start))) return i;
  bench::fail(QStringLiteral("no item %1").arg(QLatin1String(start)));
}

void setUpFeederJob(Tfrm_Main* w, const char* format) {
  w->cb_ADF->setChecked(true);
  w->cmb_Mode->setCurrentIndex(findItem(w->cmb_Mode, "Color"));
  w->cmb_Resolution->setCurrentIndex(w->cmb_Resolution->findText(QString::number(sheetDpi)));
  w->cmb_Size->setCurrentIndex(findItem(w->cmb_Size, "A4"));
  w->cmb_Format->setCurrentIndex(findItem(w->cmb_Format, format));
  w->SkipBlankPages = true;
  w->StraightenPages = true;
}

int pdfPageCount(const QString& path) {
  QProcess pdfinfo;
  pdfinfo.start(QStringLiteral("pdfinfo"), {path});
  if (!pdfinfo.waitForFinished(60000) || pdfinfo.exitCode() != 0) return -1;
  const auto match =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(pdfinfo.readAllStandardOutput()));
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

double msBetween(bench::Clock::time_point from, bench::Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void windowThreadRow(const Sheets& sheets, int count) {
  QList<QImage> feeder;
  for (int i = 1; i <= count; ++i)
    feeder << (i % 7 == 0 ? sheets.blank : i % 2 ? sheets.turnedRight : sheets.turnedLeft);
  const int blanks = count / 7;
  QString document;
  bench::LoopGapProbe probe;
  bench::LoopGapProbe idle;
  double jobMs = 0;
  int awaitingText = 0;
  {
    bench::ScriptedProgram program(feeder, true);
    Tfrm_Main* w = program.window();
    setUpFeederJob(w, "PDF");
    w->SearchablePdf = true;

    // The floor: the same probe while the window has nothing to do.
    idle.start();
    bench::waitUntil([] { return false; }, 5000);
    idle.stop();

    if (!program.scanInLoop(1, 900000, [&] { probe.start(); })) bench::fail(QStringLiteral("the job did not end"));
    probe.stop();
    if (w->StatusIsError()) bench::fail(QStringLiteral("the job ended in red: %1").arg(w->StatusText()));
    const bench::ScannerTimeline scanner = bench::scannerTimeline(program.script()->calls());
    if (static_cast<int>(scanner.readEnd.size()) != count)
      bench::fail(QStringLiteral("%1 of %2 sheets read").arg(scanner.readEnd.size()).arg(count));
    jobMs = msBetween(scanner.firstCall, program.watch().ended());
    awaitingText = w->pagesAwaitingText();
    const QStringList files = QDir(program.destination()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    if (files.size() != 1) bench::fail(QStringLiteral("expected one document, found %1").arg(files.size()));
    document = program.destination() + QLatin1Char('/') + files.first();
    // Closing the program gives up the text still coming; the document
    // stays complete.
  }
  const int pages = pdfPageCount(document);
  const auto worst = probe.longest();
  std::printf(
      "pipeline: %d sheets (%d blank) in %.1f s, %d pages in the document, text of %d still coming at the job's "
      "end\n",
      count, blanks, jobMs / 1000, pages, awaitingText);
  std::printf(
      "pipeline: window's thread: %zu probes, longest wait for a turn %.1f ms (its own processor time in it "
      "%.1f ms), p99 %.2f ms, %d waits over 16 ms taking %.1f s of the job; %d probes came in a nested loop; a 1 ms "
      "timer's longest gap %.1f ms\n",
      probe.gaps().size(), worst.wallMs, worst.threadCpuMs, probe.percentileMs(0.99), probe.countOver(16),
      probe.totalOverMs(16) / 1000, probe.nested(), probe.longestTimerGapMs());
  std::printf("pipeline: idle window for 5 s: longest wait for a turn %.2f ms, p99 %.2f ms\n", idle.longest().wallMs,
              idle.percentileMs(0.99));
  if (pages != count - blanks)
    bench::fail(QStringLiteral("the document has %1 pages, expected %2").arg(pages).arg(count - blanks));
  bench::printRow({"30",
                   QStringLiteral("window's thread: longest wait for an event-loop turn in a %1-sheet %2 dpi "
                                  "colour feeder job to PDF (blank skip, straighten, text) / p99")
                       .arg(count)
                       .arg(sheetDpi),
                   QStringLiteral("%1 / %2").arg(bench::ms(worst.wallMs), bench::ms(probe.percentileMs(0.99))),
                   QStringLiteral("idle window: %1").arg(bench::ms(idle.longest().wallMs)),
                   bench::ratio(worst.wallMs, idle.longest().wallMs), QStringLiteral("<= 16 ms"),
                   worst.wallMs <= 16.0});
}

struct KeepUp {
  int ahead = 0;     // pages read beyond the one in work, at most
  int inFlight = 0;  // pages read and not yet listed, at most
  double waitShare = 0;
  double jobPerPageMs = 0;      // the scanner's first call to the job's end, per page
  double scannerPerPageMs = 0;  // the scanner's own time in the driver's calls, per page
  double latencyMs = 0;         // a page's read to its entry, median
  double latencyMaxMs = 0;
};

KeepUp keepUp(const Sheets& sheets, int count, int pageMs) {
  QList<QImage> feeder;
  for (int i = 0; i < count; ++i) feeder << (i % 2 ? sheets.turnedLeft : sheets.turnedRight);
  bench::ScriptedProgram program(feeder, true);
  Tfrm_Main* w = program.window();
  setUpFeederJob(w, "JPG");
  program.script()->setPageDelay(std::chrono::milliseconds(pageMs));
  const QString temp = qEnvironmentVariable("TEMP");
  if (!program.scanInLoop(count, 900000)) bench::fail(QStringLiteral("the job did not end"));
  if (w->StatusIsError()) bench::fail(QStringLiteral("the job ended in red: %1").arg(w->StatusText()));
  const bench::ScannerTimeline scanner = bench::scannerTimeline(program.script()->calls());
  const auto& listed = program.watch().listed();
  if (static_cast<int>(scanner.readEnd.size()) != count || static_cast<int>(listed.size()) != count)
    bench::fail(
        QStringLiteral("%1 pages read and %2 listed of %3").arg(scanner.readEnd.size()).arg(listed.size()).arg(count));
  KeepUp result;
  for (int i = 0; i < count; ++i) {
    const auto at = scanner.readEnd[i];
    const int finished = static_cast<int>(std::count_if(listed.begin(), listed.end(), [&](auto t) { return t <= at; }));
    result.inFlight = std::max(result.inFlight, i + 1 - finished);
    result.ahead = std::max(result.ahead, i + 1 - finished - 1);
  }
  std::vector<double> latency;
  for (int i = 0; i < count; ++i) latency.push_back(msBetween(scanner.readEnd[i], listed[i]));
  result.latencyMs = bench::median(latency);
  result.latencyMaxMs = *std::max_element(latency.begin(), latency.end());
  result.waitShare = scanner.spanMs > 0 ? scanner.waitingMs() / scanner.spanMs : 0;
  result.jobPerPageMs = msBetween(scanner.firstCall, program.watch().finished()) / count;
  result.scannerPerPageMs = scanner.inDriverMs / count;
  std::printf(
      "pipeline: %d pages, scanner %d ms a page: at most %d read beyond the page in work (%d read and not listed); "
      "scanner waited %.1f of %.1f s (%.0f %%); the job %.0f ms a page, the scanner's own %.0f ms; a page's read "
      "to its entry %.0f ms (median), %.0f ms at most\n",
      count, pageMs, result.ahead, result.inFlight, scanner.waitingMs() / 1000, scanner.spanMs / 1000,
      100 * result.waitShare, result.jobPerPageMs, result.scannerPerPageMs, result.latencyMs, result.latencyMaxMs);
  for (const QString& folder : {program.destination(), temp}) {
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) dir.remove(name);
  }
  return result;
}

void keepUpRow(const char* row, const Sheets& sheets, int count, int pageMs) {
  const KeepUp k = keepUp(sheets, count, pageMs);
  const QString scanner = QStringLiteral("%1 s a page").arg(pageMs / 1000.0);
  bench::printRow({row,
                   QStringLiteral("%1 %3 dpi colour pages back to back (scanner: %2): pages read beyond the page in "
                                  "work, at most; scanner's wait share")
                       .arg(count)
                       .arg(scanner)
                       .arg(sheetDpi),
                   QStringLiteral("%1; wait %2 %").arg(k.ahead).arg(100 * k.waitShare, 0, 'f', 0),
                   QStringLiteral("job %1 ms/page, scanner's own %2 ms/page")
                       .arg(k.jobPerPageMs, 0, 'f', 0)
                       .arg(k.scannerPerPageMs, 0, 'f', 0),
                   bench::ratio(k.jobPerPageMs, k.scannerPerPageMs), QStringLiteral("<= 1 page ahead"), k.ahead <= 1});
}

}  // namespace

int main(int argc, char** argv) {
  bench::setUpEnvironment();
  QApplication app(argc, argv);
  bench::nameApplication();
  const QString only = bench::option(argc, argv, "--row");
  const int sheetCount = bench::option(argc, argv, "--sheets", QStringLiteral("20")).toInt();
  const int pageCount = bench::option(argc, argv, "--pages", QStringLiteral("12")).toInt();
  const int pageMs = bench::option(argc, argv, "--page-ms", QStringLiteral("3000")).toInt();
  sheetDpi = bench::option(argc, argv, "--dpi", QStringLiteral("600")).toInt();
  const Sheets sheets = makeSheets();
  if (only.isEmpty() || only == QLatin1String("30")) windowThreadRow(sheets, sheetCount);
  if (only.isEmpty() || only == QLatin1String("31")) keepUpRow("31", sheets, pageCount, 100);
  if (only.isEmpty() || only == QLatin1String("32")) keepUpRow("32", sheets, pageCount, pageMs);
  return 0;
}
