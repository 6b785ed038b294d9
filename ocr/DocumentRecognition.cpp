/*
 * Builds text layers for an existing PDF. Pages that already carry text are skipped, and each
 * other page is rendered, turned grey, written as a PNG into one reused file in a private
 * temporary folder, and read by a single PageRecogniser made for the whole document. Each result
 * is stored at its page's own index. Any failure, including a stop asked for through `progress`,
 * throws and drops the layers made so far.
 */
#include "ocr/DocumentRecognition.h"

#include "documents/PdfPages.h"
#include "documents/PdfTextOverlay.h"
#include "ocr/TextRecognition.h"
#include "platform/Error.h"
#include "platform/TempFolder.h"

#include <QImage>
#include <QTemporaryDir>

#include <atomic>

namespace ocr {

namespace {

constexpr int kDotsPerInch = 300;

}  // namespace

QList<QByteArray> recogniseDocumentText(const QString& path, const QString& language,
                                        const std::function<bool(int done, int total)>& progress) {
  const QList<bool> withText = documents::pdfPagesWithText(path);
  QList<QByteArray> layers(withText.size());
  // Only pages without text are counted for progress: for withText {true, false, false}, total is
  // 2 and `layers` holds three empty entries.
  const int total = int(withText.count(false));
  if (total == 0) return layers;
  const PdfPages pages(path);
  // The indices from both reads must match, or a layer would land on the wrong page.
  if (pages.count() != withText.size()) throw platform::Error(QStringLiteral("the document changed while being read"));
  PageRecogniser recogniser(language, languageDataFolder());
  // The pages' pictures are the user's: in a folder of the user's alone.
  QTemporaryDir pictures(platform::tempFolder() + QStringLiteral("/text-XXXXXX"));
  if (!pictures.isValid()) throw platform::Error(pictures.errorString());
  // The same file is overwritten for every page.
  const QString picture = pictures.filePath(QStringLiteral("page.png"));
  int done = 0;
  for (int index = 0; index < pages.count(); ++index) {
    if (withText.at(index)) continue;
    // Called before each page with the pages finished so far; false ends the work at once.
    if (progress && !progress(done, total)) throw platform::Error(QStringLiteral("cancelled"));
    // Grey is all the recogniser reads.
    const QImage page = pages.render(index, QSize()).convertToFormat(QImage::Format_Grayscale8);
    if (page.isNull()) throw platform::Error(QStringLiteral("page %1 can't be drawn").arg(index + 1));
    if (!page.save(picture, "PNG"))
      throw platform::Error(QStringLiteral("page %1 can't be written for the recogniser").arg(index + 1));
    RecognisedPage read = recogniser.recognise(picture, kDotsPerInch);
    // An empty layer means the page failed, and the recogniser's own error text is used as the
    // reason.
    if (read.textLayer.isEmpty()) throw platform::Error(QStringLiteral("page %1: %2").arg(index + 1).arg(read.error));
    layers[index] = read.textLayer;
    ++done;
  }
  // The last report can no longer cancel anything, so its answer is ignored.
  if (progress) progress(done, total);
  return layers;
}

}  // namespace ocr
