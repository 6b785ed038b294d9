// Rows 25 to 27: searchable PDF documents.
//   25  Quality: pages with known text (10, 11 and 12 pt; DejaVu Sans, Serif
//       and Sans Mono; 300 dpi; B&W, grey and colour; the scanner's noise)
//       go into documents and get their text as the program lays it; then
//       pdftotext gives at least 98 % of the words, and pdftotext -bbox puts
//       each word within the box of its printed glyphs.
//   26  Speed: the text of a 300 dpi A4 page, at most 1.0x the time of the
//       `tesseract` command on the same page in the same language, measured
//       in the same run with OMP_THREAD_LIMIT=1 (its fastest), best of its runs.
//   27  A 10-sheet feeder batch into a PDF document reaches "Ready" as fast
//       with recognition on as off (within 10 %).
//   28  One 1200 dpi colour A4 page scanned into a searchable PDF document,
//       in a child process of its own: its peak resident memory with the
//       page's text (anchor: the same scan without recognition), at most
//       0.6 GB.
//   29  The words of that page as row 25 counts them: at least 98 % found,
//       each within 1 pt of its print.
//
//   bench_ocr [--reps N] [--pages N] [--row 25|26|27|28]
//   bench_ocr --fine-child on|off   the scan of rows 28 and 29 itself

#include "bench/BenchSupport.h"
#include "bench/ScriptedProgram.h"

#include "documents/PdfDocument.h"
#include "main/Unitmain.h"
#include "ocr/TextRecognition.h"
#include "scripted/ScriptedDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QMultiHash>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

const char* const kVocabulary[] = {
    "the",       "of",       "and",      "to",       "in",       "is",        "for",     "that",      "with",
    "on",        "as",       "by",       "this",     "from",     "at",        "invoice", "payment",   "account",
    "number",    "customer", "order",    "delivery", "contract", "agreement", "date",    "amount",    "total",
    "please",    "within",   "days",     "receipt",  "address",  "street",    "company", "service",   "letter",
    "meeting",   "report",   "office",   "document", "scanner",  "machine",   "paper",   "tax",       "insurance",
    "Monday",    "Friday",   "December", "London",   "Berlin",   "Brevalto",  "Dear",    "Sincerely", "Regards",
    "Reference", "2024",     "4711",     "15.30",    "100",      "No.",       "EUR",     "quarterly", "statement",
    "balance",   "transfer"};

struct PrintedWord {
  QString text;
  QRectF glyphs;  // in points from the page's top left
};

struct TextPage {
  QImage picture;
  QList<PrintedWord> words;
};

enum class Kind { BlackAndWhite, Grey, Colour };

// An A4 page at 300 dpi (or `dpi`) of lines of words, as a scanner sends it.
// Finer than 300 dpi, a colour page is painted straight into the 24-bit
// picture the scanner delivers: a 32-bit canvas first would cost a child
// that measures its memory more than the scan it measures.
TextPage makeTextPage(Kind kind, const QString& family, double points, unsigned seed, int dpi = 300) {
  const int kDpi = dpi;
  const double k = dpi / 300.0;
  const int pageWidth = qRound(2480 * k), pageHeight = qRound(3508 * k);
  const bool fine = dpi > 300 && kind == Kind::Colour;
  QImage canvas(pageWidth, pageHeight, fine ? QImage::Format_RGB888 : QImage::Format_RGB32);
  canvas.fill(kind == Kind::Colour ? QColor(247, 243, 230) : QColor(252, 252, 252));
  QPainter painter(&canvas);
  QFont font(family);
  font.setPixelSize(static_cast<int>(points * kDpi / 72.0 + 0.5));
  painter.setFont(font);
  painter.setPen(kind == Kind::Colour ? QColor(25, 35, 95) : QColor(20, 20, 20));
  const QFontMetricsF metrics(font);
  QRandomGenerator random(seed);
  TextPage page;
  const double margin = 250 * k, left = margin, right = pageWidth - margin;
  for (double baseline = margin + metrics.ascent(); baseline < pageHeight - margin;
       baseline += metrics.height() * 1.5) {
    double x = left;
    for (;;) {
      const QString word = QString::fromLatin1(kVocabulary[random.bounded(int(std::size(kVocabulary)))]);
      const double width = metrics.horizontalAdvance(word);
      if (x + width > right) break;
      painter.drawText(QPointF(x, baseline), word);
      const QRectF ink = metrics.tightBoundingRect(word).translated(x, baseline);
      page.words << PrintedWord{word, QRectF(ink.topLeft() * 72.0 / kDpi, ink.size() * 72.0 / kDpi)};
      x += width + metrics.horizontalAdvance(QLatin1Char(' '));
    }
  }
  painter.end();
  // The sensor's noise, and dust.
  for (int y = 0; y < canvas.height(); ++y) {
    if (fine) {
      uchar* line = canvas.scanLine(y);
      for (int x = 0; x < canvas.width(); ++x) {
        const int n = static_cast<int>(random.bounded(25)) - 12;
        for (int c = 0; c < 3; ++c) line[3 * x + c] = static_cast<uchar>(std::clamp(line[3 * x + c] + n, 0, 255));
      }
      continue;
    }
    auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
    for (int x = 0; x < canvas.width(); ++x) {
      const int n = static_cast<int>(random.bounded(25)) - 12;
      const QRgb p = line[x];
      line[x] =
          qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255), std::clamp(qBlue(p) + n, 0, 255));
    }
  }
  for (int i = 0; i < 400; ++i)
    canvas.setPixel(random.bounded(canvas.width()), random.bounded(canvas.height()), qRgb(90, 90, 90));
  const int dotsPerMeter = qRound(kDpi / 0.0254);
  canvas.setDotsPerMeterX(dotsPerMeter);
  canvas.setDotsPerMeterY(dotsPerMeter);
  switch (kind) {
    case Kind::BlackAndWhite:
      page.picture = canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
      break;
    case Kind::Grey:
      page.picture = canvas.convertToFormat(QImage::Format_Grayscale8);
      break;
    case Kind::Colour:
      page.picture = fine ? std::move(canvas) : canvas.convertToFormat(QImage::Format_RGB888);
      break;
  }
  return page;
}

QString toolOutput(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(120000) || process.exitCode() != 0) bench::fail(program + QStringLiteral(" failed"));
  return QString::fromUtf8(process.readAllStandardOutput());
}

struct Quality {
  int printed = 0;
  int found = 0;            // printed words pdftotext gives
  int placed = 0;           // printed words whose box lies within their glyphs
  int compared = 0;         // printed words pdftotext gives a box of their text for, on their line
  double worstOutside = 0;  // points
};

// The words pdftotext gives for a page against what was printed: found
// when pdftotext gives the word as often as it was printed; placed when the
// nearest box of its text on its line lies within its glyphs.
void measurePage(const QString& document, int pageNumber, const TextPage& page, Quality& quality) {
  const QString boxes = toolOutput(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(pageNumber),
                                    QStringLiteral("-l"), QString::number(pageNumber), document, QStringLiteral("-")});
  static const QRegularExpression wordLine(QStringLiteral(
      "<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
  QMultiHash<QString, QRectF> found;
  for (auto match = wordLine.globalMatch(boxes); match.hasNext();) {
    const auto m = match.next();
    QString text = m.captured(5);
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    found.insert(text, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                              QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
  }
  quality.printed += page.words.size();
  QHash<QString, int> printedCount;
  for (const PrintedWord& word : page.words) ++printedCount[word.text];
  for (auto it = printedCount.cbegin(); it != printedCount.cend(); ++it)
    quality.found += std::min(it.value(), static_cast<int>(found.count(it.key())));
  for (const PrintedWord& word : page.words) {
    const QRectF& glyphs = word.glyphs;
    double nearest = 1e9;
    QRectF box;
    for (auto it = found.constFind(word.text); it != found.cend() && it.key() == word.text; ++it) {
      const QPointF d = it.value().center() - glyphs.center();
      // On another line it is another print of the same word.
      if (std::abs(d.y()) > glyphs.height()) continue;
      if (d.manhattanLength() < nearest) {
        nearest = d.manhattanLength();
        box = it.value();
      }
    }
    if (box.isNull()) continue;
    // Horizontally within the glyphs; vertically on their line.
    const double outside = std::max({glyphs.left() - box.left(), box.right() - glyphs.right(),
                                     glyphs.top() - box.center().y(), box.center().y() - glyphs.bottom(), 0.0});
    ++quality.compared;
    if (outside <= 1.0) ++quality.placed;  // a point: four dots at 300 dpi
    quality.worstOutside = std::max(quality.worstOutside, outside);
  }
}

void qualityRow() {
  const QString folder = bench::makeFolder(QStringLiteral("quality"));
  const struct {
    Kind kind;
    const char* family;
    double points;
  } pages[] = {
      {Kind::BlackAndWhite, "DejaVu Serif", 10},
      {Kind::BlackAndWhite, "DejaVu Sans", 11},
      {Kind::BlackAndWhite, "DejaVu Sans Mono", 12},
      {Kind::Grey, "DejaVu Sans", 10},
      {Kind::Grey, "DejaVu Sans Mono", 11},
      {Kind::Grey, "DejaVu Serif", 12},
      {Kind::Colour, "DejaVu Sans Mono", 10},
      {Kind::Colour, "DejaVu Serif", 11},
      {Kind::Colour, "DejaVu Sans", 12},
  };
  documents::PdfDocumentWriter writer;
  const QString document = folder + QStringLiteral("/quality.pdf");
  ocr::PageRecogniser recogniser(QStringLiteral("eng"), ocr::languageDataFolder());
  QList<TextPage> made;
  unsigned seed = 1;
  for (const auto& p : pages) {
    made << makeTextPage(p.kind, QString::fromLatin1(p.family), p.points, seed++);
    QString error;
    const auto image = documents::pdfPageImage(made.back().picture, 300, &error);
    const bool added = writer.pageCount() == 0 ? writer.create(document, QStringLiteral("quality"), image, &error)
                                               : writer.append(image, &error);
    if (!added) bench::fail(error);
    const QString copy = folder + QStringLiteral("/page%1.bmp").arg(made.size());
    made.back().picture.save(copy, "BMP");
    const ocr::RecognisedPage text = recogniser.recognise(copy, 300);
    if (!text.error.isEmpty()) bench::fail(text.error);
    if (!writer.addTextLayer(writer.pageCount() - 1, text.textLayer, &error)) bench::fail(error);
  }
  if (const QString keep = qEnvironmentVariable("BENCH_KEEP"); !keep.isEmpty())
    QFile::copy(document, keep + QStringLiteral("/ocr-quality.pdf"));
  Quality quality;
  for (int i = 0; i < made.size(); ++i) {
    Quality one;
    measurePage(document, i + 1, made[i], one);
    std::printf("ocr: page %d (%s %s %.0f pt): %d of %d words, %d of %d within their glyphs (worst %.2f pt)\n", i + 1,
                pages[i].kind == Kind::BlackAndWhite ? "B&W"
                : pages[i].kind == Kind::Grey        ? "grey"
                                                     : "colour",
                pages[i].family, pages[i].points, one.found, one.printed, one.placed, one.compared, one.worstOutside);
    quality.printed += one.printed;
    quality.found += one.found;
    quality.placed += one.placed;
    quality.compared += one.compared;
    quality.worstOutside = std::max(quality.worstOutside, one.worstOutside);
  }
  const double foundShare = 100.0 * quality.found / std::max(1, quality.printed);
  const double placedShare = 100.0 * quality.placed / std::max(1, quality.compared);
  bench::printRow({"25",
                   QStringLiteral("searchable PDF: words pdftotext finds / within their glyphs (9 pages, %1 words)")
                       .arg(quality.printed),
                   QStringLiteral("%1 % / %2 %").arg(foundShare, 0, 'f', 2).arg(placedShare, 0, 'f', 2),
                   QStringLiteral("-"), QStringLiteral("-"),
                   QStringLiteral(">= 98 % words, each within 1 pt of its glyphs (worst %1 pt)")
                       .arg(quality.worstOutside, 0, 'f', 2),
                   foundShare >= 98.0 && placedShare >= 100.0});
}

void speedRow(int reps) {
  const QString folder = bench::makeFolder(QStringLiteral("speed"));
  const QString page = folder + QStringLiteral("/page.bmp");
  makeTextPage(Kind::Grey, QStringLiteral("DejaVu Serif"), 11, 99).picture.save(page, "BMP");
  // Ours as a worker of the program runs it: its own thread, one library
  // thread, the recogniser kept from page to page (the first page pays for
  // loading the language, as the command does every time).
  std::vector<double> ours;
  double first = 0;
  std::thread worker([&] {
    ocr::PageRecogniser recogniser(QStringLiteral("eng"), ocr::languageDataFolder());
    for (int i = 0; i <= reps; ++i) {
      const auto start = bench::Clock::now();
      const ocr::RecognisedPage text = recogniser.recognise(page, 300);
      const double ms = bench::millisecondsSince(start);
      if (text.textLayer.isEmpty()) bench::fail(text.error);
      if (i == 0)
        first = ms;
      else
        ours.push_back(ms);
    }
  });
  worker.join();
  std::vector<double> command;
  for (int i = 0; i < reps; ++i)
    command.push_back(
        bench::runCommandMs({QStringLiteral("env"), QStringLiteral("OMP_THREAD_LIMIT=1"), QStringLiteral("tesseract"),
                             page, folder + QStringLiteral("/cli"), QStringLiteral("-l"), QStringLiteral("eng"),
                             QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("pdf")}));
  const double oursMs = bench::median(ours);
  const double fastest = *std::min_element(command.begin(), command.end());
  std::printf("ocr: our page %s (first page, with loading the language: %s); command runs:",
              qPrintable(bench::ms(oursMs)), qPrintable(bench::ms(first)));
  for (double ms : command) std::printf(" %s", qPrintable(bench::ms(ms)));
  std::printf("\n");
  bench::printRow({"26", QStringLiteral("text of a 300 dpi A4 page (grey, 11 pt)"), bench::ms(oursMs),
                   QStringLiteral("tesseract, OMP_THREAD_LIMIT=1, fastest: %1").arg(bench::ms(fastest)),
                   bench::ratio(oursMs, fastest), QStringLiteral("<= 1.0x"), oursMs <= fastest});
}

void batchRow(int argc, char** argv, int reps) {
  const int sheets = bench::option(argc, argv, "--pages", QStringLiteral("10")).toInt();
  QList<QImage> pages;
  for (int i = 0; i < sheets; ++i)
    pages << makeTextPage(Kind::Grey, QStringLiteral("DejaVu Sans"), 11, 200 + i).picture;
  bench::ScriptedProgram program(pages, true);
  Tfrm_Main* w = program.window();
  // A feeder of 60 pages a minute.
  program.script()->setPageDelay(std::chrono::milliseconds(1000));
  w->cb_ADF->setChecked(true);
  w->cmb_Format->setCurrentIndex(3);  // PDF
  std::vector<double> off, on;
  for (int i = 0; i < 2 * reps; ++i) {
    const bool searchable = i % 2 == 1;
    w->SearchablePdf = searchable;
    const auto start = bench::Clock::now();
    if (!program.scanAndWait()) bench::fail(QStringLiteral("the batch did not end"));
    const double ms = bench::millisecondsSince(start);
    if (w->StatusIsError()) bench::fail(w->StatusText());
    (searchable ? on : off).push_back(ms);
    // The text of the batch comes in before the next one, untimed.
    const auto drain = bench::Clock::now();
    if (!bench::waitUntil([&] { return w->pagesAwaitingText() == 0; }, 600000))
      bench::fail(QStringLiteral("recognition did not end"));
    if (searchable)
      std::printf("ocr: batch %d with recognition: Ready after %s, its text %s later\n", i / 2 + 1,
                  qPrintable(bench::ms(ms)), qPrintable(bench::ms(bench::millisecondsSince(drain))));
  }
  const double offMs = bench::median(off), onMs = bench::median(on);
  bench::printRow({"27", QStringLiteral("%1-sheet feeder batch to PDF, time to Ready with recognition").arg(sheets),
                   bench::ms(onMs), QStringLiteral("without: %1").arg(bench::ms(offMs)), bench::ratio(onMs, offMs),
                   QStringLiteral("<= 1.1x"), onMs <= 1.1 * offMs});
}

constexpr int kFineDpi = 1200;

// Rows 28 and 29, in the child: the page scanned into a PDF document with
// recognition "on" or "off", the text waited for, then the peak and, with
// the text, what pdftotext finds of it.
int fineChild(int argc, char** argv) {
  bench::setUpEnvironment();
  QApplication app(argc, argv);
  bench::nameApplication();
  const bool searchable = bench::option(argc, argv, "--fine-child") == QLatin1String("on");
  TextPage page = makeTextPage(Kind::Colour, QStringLiteral("DejaVu Sans"), 11, 1200, kFineDpi);
  bench::ScriptedProgram program({page.picture}, false);
  page.picture = QImage();  // the scanner's buffer holds it now
  Tfrm_Main* w = program.window();
  w->cmb_Format->setCurrentIndex(3);  // PDF
  // Asked for the page's own resolution, the scripted scanner hands over
  // the picture as it is, without a copy.
  w->cmb_Resolution->setCurrentIndex(w->cmb_Resolution->findText(QString::number(kFineDpi)));
  w->SearchablePdf = searchable;
  const auto start = bench::Clock::now();
  if (!program.scanAndWait(1800000)) bench::fail(QStringLiteral("the scan did not end"));
  if (!bench::waitUntil([&] { return w->pagesAwaitingText() == 0; }, 3600000))
    bench::fail(QStringLiteral("recognition did not end"));
  if (w->StatusIsError()) bench::fail(w->StatusText());
  std::printf("TIME %.1f\n", bench::millisecondsSince(start) / 1000);
  std::printf("PEAK %.1f\n", bench::peakResidentMiB());
  if (searchable) {
    const QStringList documents = QDir(program.destination()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    if (documents.size() != 1) bench::fail(QStringLiteral("expected one document"));
    Quality quality;
    measurePage(program.destination() + QLatin1Char('/') + documents.first(), 1, page, quality);
    std::printf("WORDS %d %d %d %d %.2f\n", quality.printed, quality.found, quality.placed, quality.compared,
                quality.worstOutside);
  }
  std::fflush(stdout);
  return 0;
}

struct FineRun {
  double peakMiB = 0;
  double seconds = 0;
  Quality quality;
};

FineRun runFineChild(const char* argv0, bool searchable) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QString::fromLocal8Bit(argv0), {"--fine-child", searchable ? "on" : "off"});
  if (!process.waitForFinished(3600000) || process.exitCode() != 0) bench::fail(QStringLiteral("child failed"));
  FineRun run;
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() == 2 && f[0] == "PEAK") run.peakMiB = f[1].toDouble();
    if (f.size() == 2 && f[0] == "TIME") run.seconds = f[1].toDouble();
    if (f.size() == 6 && f[0] == "WORDS") {
      run.quality.printed = f[1].toInt();
      run.quality.found = f[2].toInt();
      run.quality.placed = f[3].toInt();
      run.quality.compared = f[4].toInt();
      run.quality.worstOutside = f[5].toDouble();
    }
  }
  return run;
}

void fineRows(const char* argv0) {
  const FineRun off = runFineChild(argv0, false);
  const FineRun on = runFineChild(argv0, true);
  const auto gigabytes = [](double mebibytes) { return mebibytes * 1048576.0 / 1e9; };
  std::printf("ocr: 1200 dpi colour page: peak %.1f MiB with its text (%.1f s), %.1f MiB without (%.1f s)\n",
              on.peakMiB, on.seconds, off.peakMiB, off.seconds);
  bench::printRow({"28", QStringLiteral("1200 dpi colour A4 page into a searchable PDF, peak RSS"),
                   QStringLiteral("%1 GB").arg(gigabytes(on.peakMiB), 0, 'f', 2),
                   QStringLiteral("without recognition: %1 GB").arg(gigabytes(off.peakMiB), 0, 'f', 2),
                   bench::ratio(on.peakMiB, off.peakMiB), QStringLiteral("<= 0.6 GB"), gigabytes(on.peakMiB) <= 0.6});
  const Quality& q = on.quality;
  const double foundShare = 100.0 * q.found / std::max(1, q.printed);
  const double placedShare = 100.0 * q.placed / std::max(1, q.compared);
  bench::printRow(
      {"29",
       QStringLiteral("1200 dpi colour page: words pdftotext finds / within their glyphs (%1 words)").arg(q.printed),
       QStringLiteral("%1 % / %2 %").arg(foundShare, 0, 'f', 2).arg(placedShare, 0, 'f', 2), QStringLiteral("-"),
       QStringLiteral("-"),
       QStringLiteral(">= 98 % words, each within 1 pt of its glyphs (worst %1 pt)").arg(q.worstOutside, 0, 'f', 2),
       q.printed > 0 && foundShare >= 98.0 && placedShare >= 100.0});
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::hasFlag(argc, argv, "--fine-child")) return fineChild(argc, argv);
  bench::setUpEnvironment();
  QApplication app(argc, argv);
  bench::nameApplication();
  const int reps = std::max(1, bench::option(argc, argv, "--reps", QStringLiteral("3")).toInt());
  std::printf("ocr: %d recognition worker(s) on %d cores\n", std::max(1, QThread::idealThreadCount() - 1),
              QThread::idealThreadCount());
  const QString only = bench::option(argc, argv, "--row");  // one row alone: 25, 26 or 27
  if (only.isEmpty() || only == QLatin1String("25")) qualityRow();
  if (only.isEmpty() || only == QLatin1String("26")) speedRow(reps);
  if (only.isEmpty() || only == QLatin1String("27")) batchRow(argc, argv, reps == 3 ? 2 : reps);
  if (only.isEmpty() || only == QLatin1String("28")) fineRows(argv[0]);
  return 0;
}
