#pragma once

// Turning the pages of a finished PDF document: a page's rotation is set in
// the document, its picture stays as it was coded.

#include <QList>
#include <QString>

namespace documents {

// Writes the document at `source` to `target` with one page (`page`, from 0)
// or every page (`page` < 0) turned `degrees` clockwise (a multiple of 90,
// negative for anticlockwise) on top of the rotation it had. The pages'
// streams are copied as they are, never decoded. Throws platform::Error with
// the bare reason; `target` is then incomplete and is the caller's to remove.
void writePdfWithPagesTurned(const QString& source, const QString& target, int degrees, int page);

// The rotation each page of the document at `path` is shown with, in degrees
// clockwise (0, 90, 180 or 270). Throws platform::Error with the reason.
QList<int> pdfPageRotations(const QString& path);

}  // namespace documents
