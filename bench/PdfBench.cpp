// Rows 18-20: scan jobs into one PDF document.
//   18  what a black-and-white letter adds to the file;
//   19  what a colour page adds to the file beyond its JPEG bytes, measured
//       past page 130, where the page tree has several nodes;
//   20  a 200-page feeder batch into one document: memory, in a child process
//       of its own as in row 8.
// Rows 16 and 17 (a colour and a black-and-white page into a document, per
// page of a batch, end to end) are bench_postscan's; here a black-and-white
// page's coding and appending are timed on their own, to show where its
// time goes.
//
//   bench_pdf [--reps N] [--pages N]
//   bench_pdf --child [--pages N]   the batch of row 20 itself

#include "bench/BenchSupport.h"
#include "bench/ScriptedProgram.h"
#include "bench/SyntheticPage.h"

#include "documents/PdfDocument.h"
#include "imagefiles/ImageFileWriter.h"
#include "main/Unitmain.h"
#include "scanner/VSTWAINLib_OCX.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>

#include <cstdio>
#include <map>

namespace {

// A typed page in black and white: lines of 10 point text, 12 points apart.
QImage textPage(int lines) {
  QImage page(bench::kA4At300Dpi, QImage::Format_RGB888);
  page.fill(Qt::white);
  QPainter painter(&page);
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setPixelSize(42);  // 10 points at 300 dpi
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QString line =
      QStringLiteral("Dear Sir or Madam, we thank you for your letter of the 8th and enclose the signed contract.");
  for (int k = 0; k < lines; ++k) painter.drawText(250, 300 + k * 50, line.mid(k % 7));
  painter.end();
  QImage mono = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  mono.setDotsPerMeterX(11811);
  mono.setDotsPerMeterY(11811);
  return mono;
}

int findFormat(Tfrm_Main* w, const char* start) {
  for (int i = 0; i < w->cmb_Format->count(); ++i)
    if (w->cmb_Format->itemText(i).startsWith(QLatin1String(start))) return i;
  bench::fail(QStringLiteral("no format %1").arg(QLatin1String(start)));
}

int child(int argc, char** argv, int pages) {
  bench::setUpEnvironment();
  QApplication app(argc, argv);
  bench::nameApplication();
  QImage page = bench::makeSyntheticPage();
  page.setDotsPerMeterX(2835);
  page.setDotsPerMeterY(2835);
  bench::ScriptedProgram program(QList<QImage>(pages, page), true);
  Tfrm_Main* w = program.window();
  w->cb_ADF->setChecked(true);
  w->cmb_Format->setCurrentIndex(findFormat(w, "PDF"));
  const QString temp = qEnvironmentVariable("TEMP");
  std::printf("RSS ready %.1f\n", bench::residentMiB());
  int done = 0;
  const std::vector<int> samples{1, 5, 50, 100, 150, 200, pages};
  QObject::connect(w->VintaSoftTwain, &TVintaSoftTwain::OnPostScan, w, [&](int flag) {
    if (flag != 0) return;
    ++done;
    // The document stays: it is the thing measured. The pages' temporary
    // copies go, all but the newest few, which pages still in hand may need.
    QDir copies(temp);
    const QStringList newestFirst = copies.entryList(QDir::Files, QDir::Time);
    for (qsizetype k = 3; k < newestFirst.size(); ++k) copies.remove(newestFirst[k]);
    if (std::find(samples.begin(), samples.end(), done) != samples.end())
      std::printf("RSS %d %.1f\n", done, bench::residentMiB());
    std::fflush(stdout);
  });
  const auto start = bench::Clock::now();
  if (!program.scanAndWait(3600000)) bench::fail(QStringLiteral("batch did not end"));
  if (done != pages || w->StatusIsError()) bench::fail(w->StatusText());
  const QStringList documents = QDir(program.destination()).entryList(QDir::Files);
  if (documents.size() != 1) bench::fail(QStringLiteral("expected one document"));
  std::printf("TIME %.1f\n", bench::millisecondsSince(start) / 1000);
  std::printf("SIZE %.1f\n", QFileInfo(program.destination() + "/" + documents.first()).size() / 1048576.0);
  std::printf("PEAK end %.1f\n", bench::peakResidentMiB());
  std::fflush(stdout);
  return 0;
}

void memoryRow(const char* argv0, int pages) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QString::fromLocal8Bit(argv0), {"--child", "--pages", QString::number(pages)});
  if (!process.waitForFinished(3600000) || process.exitCode() != 0) bench::fail(QStringLiteral("child failed"));
  std::map<QString, double> rss;
  double peakEnd = 0, seconds = 0, size = 0;
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() == 3 && f[0] == "RSS") rss[QString::fromLatin1(f[1])] = f[2].toDouble();
    if (f.size() == 3 && f[0] == "PEAK") peakEnd = f[2].toDouble();
    if (f.size() == 2 && f[0] == "TIME") seconds = f[1].toDouble();
    if (f.size() == 2 && f[0] == "SIZE") size = f[1].toDouble();
  }
  const QString last = QString::number(pages);
  const double perPage = (rss[last] - rss["50"]) / std::max(1, pages - 50);
  std::printf(
      "pdf feeder: %d pages in %.1f s into one %.1f MiB document; RSS 1/5/50/100/%d: %.1f/%.1f/%.1f/%.1f/%.1f MiB\n",
      pages, seconds, size, pages, rss["1"], rss["5"], rss["50"], rss["100"], rss[last]);
  const double onePage = 2480.0 * 3508 * 3 / (1024 * 1024);
  bench::printRow({"20", QStringLiteral("%1-page feeder batch into one PDF, peak RSS").arg(pages),
                   QStringLiteral("%1 MiB").arg(peakEnd, 0, 'f', 1),
                   QStringLiteral("one page: %1 MiB").arg(onePage, 0, 'f', 1), bench::ratio(peakEnd, onePage),
                   QStringLiteral("<= 300 MB, growth <= 0.1 MiB/page (%1)").arg(perPage, 0, 'f', 3),
                   peakEnd <= 300.0 && perPage <= 0.1});
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = bench::option(argc, argv, "--pages", QStringLiteral("200")).toInt();
  if (bench::hasFlag(argc, argv, "--child")) return child(argc, argv, pages);

  bench::setUpEnvironment();
  QApplication app(argc, argv);
  bench::nameApplication();
  const int reps = bench::repetitions(argc, argv);
  const QImage colour = bench::makeSyntheticPage();
  QImage lineArt = colour.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  lineArt.setDotsPerMeterX(colour.dotsPerMeterX());
  lineArt.setDotsPerMeterY(colour.dotsPerMeterY());

  const QString folder = bench::makeFolder(QStringLiteral("pdf"));
  QString error;

  // A black-and-white page coded and appended (row 17 has it end to end).
  {
    const QString bmp = folder + "/page.bmp";
    if (!writeImageFile(lineArt, bmp, ImageFileFormat::Bmp, bench::kPageDotsPerInch, &error)) bench::fail(error);
    const double cpMs =
        bench::medianCommandMs(reps, {"cp", bmp, folder + "/copy.bmp"}, [&] { QFile::remove(folder + "/copy.bmp"); });
    documents::PdfDocumentWriter writer;
    if (!writer.create(folder + "/bw.pdf", "bw", documents::pdfPageImage(lineArt, 300, &error), &error))
      bench::fail(error);
    const double addMs = bench::medianMs(reps, [&] {
      if (!writer.append(documents::pdfPageImage(lineArt, 300, &error), &error)) bench::fail(error);
    });
    const double codeMs = bench::medianMs(reps, [&] { documents::pdfPageImage(lineArt, 300, &error); });
    const documents::PdfPageImage coded = documents::pdfPageImage(lineArt, 300, &error);
    const double appendMs = bench::medianMs(reps, [&] {
      if (!writer.append(coded, &error)) bench::fail(error);
    });
    std::printf(
        "pdf: black-and-white page coded and appended %.1f ms (Group 4 coding %.1f ms, appending with its "
        "flush to the disk %.1f ms); cp of its %.0f kB bitmap %.1f ms\n",
        addMs, codeMs, appendMs, QFileInfo(bmp).size() / 1024.0, cpMs);
  }

  // Rows 18 and 19: what a page adds to the file, deep in a long document.
  auto growth = [&](const documents::PdfPageImage& image, const QString& name) {
    documents::PdfDocumentWriter writer;
    const QString path = folder + "/" + name;
    if (!writer.create(path, name, image, &error)) bench::fail(error);
    for (int k = 2; k < 130; ++k)
      if (!writer.append(image, &error)) bench::fail(error);
    const qint64 before = QFileInfo(path).size();
    if (!writer.append(image, &error)) bench::fail(error);
    return QFileInfo(path).size() - before;
  };
  {
    // A letter of 35 lines; a page filled with 60 lines and the synthetic
    // colour page thresholded (text and a photo) for comparison.
    const documents::PdfPageImage image = documents::pdfPageImage(textPage(35), 300, &error);
    const qint64 added = growth(image, "bw-long.pdf");
    std::printf(
        "pdf: Group 4 of a 35-line letter %.1f kB, of a page of 60 lines %.1f kB, of the colour page "
        "thresholded (text and a photo) %.1f kB\n",
        image.data.size() / 1024.0, documents::pdfPageImage(textPage(60), 300, &error).data.size() / 1024.0,
        documents::pdfPageImage(lineArt, 300, &error).data.size() / 1024.0);
    bench::printRow({"18", "B&W 300 dpi A4 letter (35 lines): bytes added to the PDF (page 130)",
                     QStringLiteral("%1 kB").arg(added / 1024.0, 0, 'f', 1),
                     QStringLiteral("Group 4 data: %1 kB").arg(image.data.size() / 1024.0, 0, 'f', 1), "-", "<= 60 kB",
                     added <= 60 * 1024});
  }
  {
    const documents::PdfPageImage image = documents::pdfPageImage(colour, 300, &error);
    const QByteArray jpeg = encodeJpegData(colour, 300, &error);
    const qint64 added = growth(image, "colour-long.pdf");
    bench::printRow({"19", "colour A4 page: bytes added to the PDF beyond its JPEG file (page 130)",
                     QStringLiteral("%1 B").arg(added - jpeg.size()),
                     QStringLiteral("JPEG file: %1 kB").arg(jpeg.size() / 1024.0, 0, 'f', 1), "-", "<= 2048 B",
                     image.data == jpeg && added - jpeg.size() <= 2048});
  }

  memoryRow(argv[0], pages);
  return 0;
}
