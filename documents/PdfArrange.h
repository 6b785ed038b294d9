#pragma once

// Arranging documents: pages put in another order, left out, turned, taken
// from several documents and image files into one. Every page goes across as
// it was coded: a PDF page's streams are copied byte for byte (qpdf), an image
// file's picture becomes a page without being coded again where its coding is
// one a PDF holds (JPEG, Group 4), and without loss where it is not.
//
// Each function writes a new file and leaves its sources as they were; the
// caller puts the new file in place.

#include <QList>
#include <QString>

#include <functional>

namespace documents {

// One page of an arranged document: page `page` (from 0) of the PDF document
// at `path`, or the picture of the image file at `path` (JPEG, PNG, TIFF,
// BMP; `page` 0), turned `turn` degrees clockwise (a multiple of 90) on top of
// the rotation it has.
struct PageSource {
  QString path;
  int page = 0;
  int turn = 0;
  bool operator==(const PageSource&) const = default;
};

// Tells how far the work is, as pages done of all; false stops it (the
// function then throws platform::Error "cancelled").
using ArrangeProgress = std::function<bool(int done, int total)>;

// Writes the document at `target` made of `pages`, in that order; a page may
// come more than once. A PDF page keeps its size, its rotation (plus `turn`),
// its picture and its text layer; a page of an image file has the picture's
// size at its resolution (72 dpi when the file names none): JPEG data as it
// is in the file, a 1-bit picture as Group 4, any other without loss. The
// document's information (title, producer) is that of the first PDF source,
// if any. `target` is written, flushed and closed once this returns. Throws
// platform::Error with the bare reason; `target` may then be incomplete and
// is the caller's to remove.
void writeArrangedPdf(const QList<PageSource>& pages, const QString& target, const ArrangeProgress& progress = {});

// The number of pages of the PDF document at `path`. Throws platform::Error
// with the reason.
int pdfPageCount(const QString& path);

// The pages of a document scanned one side at a time: `fronts` pages of the
// fronts, one per sheet in order, and the backs as the stack turned over
// gives them, the last sheet's back first. `backSheets` holds, for each page
// of the backs' document, the place (from 0) in that scan of the sheet it was
// scanned from; a sheet whose back was left out (a blank one) has no page.
// The result lists, for each page of the two-sided document, whether it is a
// back and its page (from 0) in its own document: 1F 1B 2F 2B ... Empty when
// the places don't fit `fronts` sheets (a place out of range or twice, or not
// rising).
struct SidePage {
  bool back = false;
  int page = 0;
  bool operator==(const SidePage&) const = default;
};
QList<SidePage> interleaveBackSides(int fronts, const QList<int>& backSheets);

}  // namespace documents
