#pragma once

// Files from outside the program that the list takes in as documents of the
// run: PDF documents and JPEG, PNG, TIFF and BMP pictures. Such a file may be
// anything, so it is looked at by its content, opened and read through before
// it is listed, and refused with a reason for the user when it can't be used:
// not a kind this program reads, named as another kind, encrypted, damaged,
// empty, or too large to handle (a file crafted to unpack to gigabytes is
// refused before it is unpacked).

#include "documents/PdfDocument.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace documents {

enum class ImportedKind { Pdf, Jpeg, Png, Tiff, Bmp };

// What an imported file holds.
struct ImportedFile {
  ImportedKind kind = ImportedKind::Pdf;
  int pages = 0;  // a picture is one page
};

// The sizes beyond which a file is refused.
struct ImportLimits {
  qint64 fileBytes = qint64(1) << 30;  // 1 GiB
  qint64 pixels = qint64(1) << 28;     // about 268 million: an A3 page at 1200 dpi, twice over
  int pages = 10000;
};
ImportLimits importLimits();
// For tests and fuzzing: smaller limits, so that a limit is reached with
// little memory.
void setImportLimits(const ImportLimits& limits);

// The kind of file that starts with `head` (its first kilobyte is enough),
// by the signature of each format; none for any other content.
std::optional<ImportedKind> importedKindOf(const QByteArray& head);

// Whether a file named `fileName` may hold `kind`: its extension (".pdf";
// ".jpg", ".jpeg"; ".png"; ".tif", ".tiff"; ".bmp", in any letter case) names
// that kind.
bool extensionFits(const QString& fileName, ImportedKind kind);

// Reads the file at `path` through and says what it holds. PDF documents are
// opened with qpdf, each page found and its contents read, and each page
// looked up by Poppler as the viewer will; pictures are decoded whole by the
// loaders that will read them for the viewer and for a document. Throws
// platform::Error with the bare reason for the user, for instance "the
// document is encrypted" or "the picture has more than 268 million pixels".
ImportedFile checkImportedFile(const QString& path);

// The picture of the image file at `path` as a page of a PDF document: a
// JPEG of one or three components as the file holds it, any other picture
// decoded (a 1-bit one for Group 4, the rest for coding without loss), at the
// resolution the file names, 72 dpi when it names none. Throws
// platform::Error with the bare reason.
PdfPageImage picturePage(const QString& path);

}  // namespace documents
