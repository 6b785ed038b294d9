#include "imagelist/UprightTurns.h"

#include "documents/PdfPages.h"
#include "imagefiles/ImageFileWriter.h"
#include "imagefiles/PictureLoader.h"
#include "imagefiles/TiffDecoder.h"
#include "ocr/PageOrientation.h"
#include "platform/Error.h"

#include <algorithm>
#include <optional>

namespace {

// A document's pages are drawn at the resolution its text is read best at.
constexpr int kDocumentDotsPerInch = 300;

// Adds the page's turn to `found`; false when the page could not be looked at.
bool lookAt(const QImage& picture, int dotsPerInch, int page, UprightTurns& found) {
  const ocr::PageOrientation orientation = ocr::pageOrientation(picture, dotsPerInch);
  if (!orientation.error.isEmpty()) {
    found.error = orientation.error;
    return false;
  }
  if (!orientation.sure)
    ++found.unsure;
  else if (const std::optional<PageTurn> turn = ocr::uprightTurn(orientation))
    found.turns << UprightTurn{page, *turn};
  return true;
}

}  // namespace

UprightTurns findUprightTurns(const QString& path, int page) {
  UprightTurns found;
  try {
    if (isPdfDocument(path)) {
      const PdfPages document(path);
      const int first = page < 0 ? 0 : page;
      const int last = page < 0 ? document.count() - 1 : std::min(page, document.count() - 1);
      // Drawn as the page shows now, its rotation included: the turn found
      // goes on top of that.
      for (int index = first; index <= last; ++index)
        if (!lookAt(document.render(index, QSize()), kDocumentDotsPerInch, index, found)) break;
    } else {
      const QImage picture =
          imageFileFormatForPath(path) == ImageFileFormat::Tiff ? decodeTiff(path) : imagefiles::loadPicture(path);
      lookAt(picture, 0, -1, found);
    }
  } catch (const platform::Error& error) {
    found.error = error.text();
  }
  if (!found.error.isEmpty()) found.turns.clear();
  return found;
}
