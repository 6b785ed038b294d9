#pragma once

// A scan job's pages as one PDF document, written page by page.
//
// The first page creates the file; every further page is added as an
// incremental update at its end, so after each page the file is a complete
// document with every page so far, and a page costs the same whether it is
// the second or the two-hundredth: nothing written before is read or written
// again. A program killed while it adds a page leaves the document it had
// before (see appendUpdate). The pages hang in a two-level page tree, so an update rewrites two
// short nodes only. A page that cannot be added leaves the file cut back to
// the document it was before.
//
// The PDF structure is made by PoDoFo; the images go in as they were coded,
// never decoded and coded again.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

namespace PoDoFo {
class PdfVecObjects;
}

namespace documents {

// One page's picture as the document takes it.
struct PdfPageImage {
  enum class Coding { Group4, Jpeg, Flate };
  Coding coding = Coding::Jpeg;
  int width = 0;             // pixels
  int height = 0;            // pixels
  bool colour = false;       // JPEG and Flate: three components, else one
  int bitsPerComponent = 8;  // Flate only: 8 or 16
  int dotsPerInch = 0;
  // The Group 4 strip, the JFIF file's bytes, or for Flate the samples
  // themselves, row after row without padding, 16-bit ones most significant
  // byte first (the document codes them without loss).
  QByteArray data;
  // Flate only: the opacity of each pixel, one sample of bitsPerComponent
  // bits, laid out as `data`; empty for an opaque picture.
  QByteArray alpha;
};

// Black-and-white pages as CCITT Group 4, grey and colour ones as the JPEG
// format writes them. dotsPerInch sets the page's size on paper (at least 1).
// An empty `data` with *error set when coding fails.
PdfPageImage pdfPageImage(const QImage& page, int dotsPerInch, QString* error);

// The same page without loss: black-and-white pictures (a palette of pure
// black and white) as Group 4, every other one as its samples for Flate, at
// 16 bits where the picture has them, with its transparency where it has
// any. An empty `data` with *error set when coding fails.
PdfPageImage losslessPdfPageImage(const QImage& page, int dotsPerInch, QString* error);

// A document of the one page `page`, as PdfDocumentWriter::create writes
// its first page (untitled), in memory. Empty with *error set (the bare
// reason) when it can't be made.
QByteArray onePagePdf(const PdfPageImage& page, QString* error);

// A page's size in points (1/72 inch) for its pixels at its resolution.
double pageLengthInPoints(int pixels, int dotsPerInch);

// True while a running job's writer still adds pages to the file at `path`
// (under whatever name the file has now).
bool pdfDocumentBeingWritten(const QString& path);

// For tests: called after each write into a document's file while a page or
// a text layer is added (a crash test ends the process there); an empty
// function ends that.
void setUpdateWriteSeam(std::function<void()> afterWrite);

class PdfDocumentWriter {
 public:
  PdfDocumentWriter();
  ~PdfDocumentWriter();
  PdfDocumentWriter(const PdfDocumentWriter&) = delete;
  PdfDocumentWriter& operator=(const PdfDocumentWriter&) = delete;

  // Creates the document at `path` with its first page, titled `title`
  // ("Producer" names this program, "CreationDate" is now). Never replaces
  // what stands at `path`: *nameTaken is then set and nothing is left. The
  // document is on the disk once this returns true. Errors read
  // "Unable to write file '<path>': <reason>".
  bool create(const QString& path, const QString& title, const PdfPageImage& first, QString* error,
              bool* nameTaken = nullptr);

  // Appends one page; on the disk once this returns true. On failure the
  // file is cut back to the document before the call.
  bool append(const PdfPageImage& page, QString* error);

  // Lays the text of a page recognised apart over the page at `pageIndex`
  // (0 the first): `textLayer` is a one-page PDF of the same size in points
  // (or of the same proportions) holding only invisible text, as a text
  // recogniser's renderer writes it. Its fonts are taken into the document
  // once and shared by the pages after. An update like append(): on the
  // disk once this returns true, the file as before on failure.
  // `layerTurn`: the text was read from the page turned clockwise by these
  // degrees (0, 90, 180, 270; a page scanned on its side or upside down is
  // read upright): the layer is of the turned page's size and is laid over
  // the page as it lies, so that it turns with the page's rotation as the
  // picture does.
  bool addTextLayer(int pageIndex, const QByteArray& textLayer, QString* error, int layerTurn = 0);

  // The file's path as created; the document stays open under its new name
  // when the file is renamed meanwhile.
  QString path() const;
  int pageCount() const;

 private:
  struct State;
  friend QByteArray onePagePdf(const PdfPageImage& page, QString* error);
  // Writes what `build` adds to the objects as one incremental update.
  bool update(const std::function<void(PoDoFo::PdfVecObjects&)>& build, QString* error);
  std::unique_ptr<State> d;
};

}  // namespace documents
