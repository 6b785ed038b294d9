// Rows 38-40: arranging documents' pages.
//   38  joining two 100-page documents into one, against qpdf's own page
//       selection doing the same (qpdf --empty --pages a.pdf b.pdf -- out.pdf);
//   39  moving the last page of a 200-page document to the front, against
//       qpdf --empty --pages in.pdf 200,1-199 -- out.pdf;
//   40  the images of the moved document, as pdfimages -all writes them,
//       byte for byte those of the original in the new order.
// The documents are scans as a job writes them: 300 dpi A4 pages, colour
// (JPEG) and black-and-white (Group 4) in turn. Ours includes putting the
// new file on the disk (fsync), which qpdf's command does not do; qpdf's
// time with an fsync of its file after it is printed beside.
//
//   bench_arrange [--reps N]

#include "bench/BenchSupport.h"
#include "bench/SyntheticPage.h"

#include "documents/PdfArrange.h"
#include "documents/PdfDocument.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

using documents::PageSource;

// A document of `pages` scanned pages, colour and black-and-white in turn.
void writeScans(const QString& path, int pages, const documents::PdfPageImage& colour,
                const documents::PdfPageImage& lineArt) {
  documents::PdfDocumentWriter writer;
  QString error;
  if (!writer.create(path, QStringLiteral("scans"), colour, &error)) bench::fail(error);
  for (int k = 1; k < pages; ++k)
    if (!writer.append(k % 2 ? lineArt : colour, &error)) bench::fail(error);
}

// qpdf's command and then its file put on the disk, as ours is.
double anchorWithFsyncMs(int reps, const QStringList& command, const QString& out) {
  return bench::medianMs(
      reps,
      [&] {
        bench::runCommandMs(command);
        const int fd = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) bench::fail(QStringLiteral("can't flush %1").arg(out));
        ::close(fd);
      },
      [&] { QFile::remove(out); });
}

double arrangeMs(int reps, const QList<PageSource>& pages, const QString& target) {
  return bench::medianMs(
      reps,
      [&] {
        try {
          documents::writeArrangedPdf(pages, target);
        } catch (const std::exception& failure) {
          bench::fail(QString::fromLocal8Bit(failure.what()));
        }
      },
      [&] { QFile::remove(target); });
}

// The images of the document, as pdfimages -all writes them, each file's
// digest in page order.
QStringList imageDigests(const QString& path, const QString& folder) {
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  bench::runCommandMs({"pdfimages", "-all", path, folder + "/i"});
  QStringList digests;
  for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
    QFile file(folder + "/" + name);
    if (!file.open(QIODevice::ReadOnly)) bench::fail(QStringLiteral("can't read %1").arg(name));
    digests << name.section('.', 1) + ":" +
                   QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
  }
  return digests;
}

}  // namespace

int main(int argc, char** argv) {
  bench::setUpEnvironment(false);
  QGuiApplication app(argc, argv);
  const int reps = bench::repetitions(argc, argv);
  const QString folder = bench::makeFolder(QStringLiteral("arrange"));

  QString error;
  const QImage page = bench::makeSyntheticPage();
  const documents::PdfPageImage colour = documents::pdfPageImage(page, bench::kPageDotsPerInch, &error);
  const documents::PdfPageImage lineArt = documents::pdfPageImage(
      page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither), bench::kPageDotsPerInch, &error);
  if (colour.data.isEmpty() || lineArt.data.isEmpty()) bench::fail(error);
  const QString a = folder + "/a.pdf", b = folder + "/b.pdf", c = folder + "/c.pdf";
  writeScans(a, 100, colour, lineArt);
  writeScans(b, 100, lineArt, colour);
  writeScans(c, 200, colour, lineArt);
  std::printf("arrange: documents of 100, 100 and 200 pages, %.1f, %.1f and %.1f MiB\n",
              QFileInfo(a).size() / 1048576.0, QFileInfo(b).size() / 1048576.0, QFileInfo(c).size() / 1048576.0);

  // Row 38: join.
  {
    QList<PageSource> pages;
    for (int k = 0; k < 100; ++k) pages.append({a, k});
    for (int k = 0; k < 100; ++k) pages.append({b, k});
    const QString out = folder + "/joined.pdf", anchorOut = folder + "/joined-qpdf.pdf";
    const double anchor = bench::medianCommandMs(reps, {"qpdf", "--empty", "--pages", a, b, "--", anchorOut},
                                                 [&] { QFile::remove(anchorOut); });
    const double ours = arrangeMs(reps, pages, out);
    const double flushed = anchorWithFsyncMs(reps, {"qpdf", "--empty", "--pages", a, b, "--", anchorOut}, anchorOut);
    std::printf("arrange: join %.1f ms, qpdf %.1f ms, qpdf and an fsync of its file %.1f ms\n", ours, anchor, flushed);
    bench::printRow({"38", "join two 100-page documents (300 dpi scans) into one, flushed to the disk", bench::ms(ours),
                     QStringLiteral("qpdf --pages: ") + bench::ms(anchor), bench::ratio(ours, anchor), "<= 1.2x",
                     ours <= 1.2 * anchor});
  }

  // Rows 39 and 40: the last page to the front.
  {
    QList<PageSource> pages{{c, 199}};
    for (int k = 0; k < 199; ++k) pages.append({c, k});
    const QString out = folder + "/moved.pdf", anchorOut = folder + "/moved-qpdf.pdf";
    const double anchor = bench::medianCommandMs(reps, {"qpdf", "--empty", "--pages", c, "200,1-199", "--", anchorOut},
                                                 [&] { QFile::remove(anchorOut); });
    const double ours = arrangeMs(reps, pages, out);
    const double flushed =
        anchorWithFsyncMs(reps, {"qpdf", "--empty", "--pages", c, "200,1-199", "--", anchorOut}, anchorOut);
    std::printf("arrange: move %.1f ms, qpdf %.1f ms, qpdf and an fsync of its file %.1f ms\n", ours, anchor, flushed);
    bench::printRow({"39", "move the last page of a 200-page document to the front, flushed to the disk",
                     bench::ms(ours), QStringLiteral("qpdf --pages: ") + bench::ms(anchor), bench::ratio(ours, anchor),
                     "<= 1.5x", ours <= 1.5 * anchor});

    QStringList before = imageDigests(c, folder + "/before");
    const QStringList after = imageDigests(out, folder + "/after");
    const QStringList anchorImages = imageDigests(anchorOut, folder + "/anchor");
    // A Group 4 image is two files (.ccitt, .params); the last page's are
    // the last two.
    const int lastPageFiles = 2;
    QStringList moved = before.mid(before.size() - lastPageFiles) + before.mid(0, before.size() - lastPageFiles);
    const bool same = after == moved && !after.isEmpty();
    std::printf("arrange: pdfimages -all: %lld files before, %lld after, %s; qpdf's: %s\n",
                static_cast<long long>(before.size()), static_cast<long long>(after.size()),
                same ? "the same bytes in the new order" : "DIFFERENT",
                anchorImages == moved ? "the same" : "different");
    bench::printRow({"40", "pdfimages -all of the moved document against the original's",
                     same ? QStringLiteral("%1 files, same bytes").arg(after.size()) : QStringLiteral("different"),
                     anchorImages == moved ? QStringLiteral("qpdf: same bytes") : QStringLiteral("qpdf: different"),
                     "-", "identical", same});
  }
  return 0;
}
