/*
 * Uses qpdf to read each page's /Rotate value and to rewrite a document with pages turned,
 * changing the page objects in place and writing them out with writePreservedPdf. Every qpdf
 * failure reaches the caller as a platform::Error.
 */
#include "documents/PdfRotation.h"

#include "documents/PdfArrangeQpdf.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <vector>

namespace documents {

namespace {

// qpdf reports what it mends in a damaged file on the standard error; the
// user hears of a failure through the exception only.
void openQuietly(QPDF& pdf, const QString& path) {
  pdf.setSuppressWarnings(true);
  const QByteArray name = QFile::encodeName(path);
  pdf.processFile(name.constData());
}

// Maps any whole number of degrees into 0 to 359, negatives included: -90 gives 270, and 450 gives
// 90.
int normalRotation(long long degrees) { return static_cast<int>(((degrees % 360) + 360) % 360); }

}  // namespace

void writePdfWithPagesTurned(const QString& source, const QString& target, int degrees, int page) {
  try {
    QPDF pdf;
    openQuietly(pdf, source);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // Only an index past the end is refused, since any negative index selects every page; the
    // message counts pages from 1.
    if (page >= static_cast<int>(pages.size()))
      throw platform::Error(QStringLiteral("the document has no page %1").arg(page + 1));
    for (int i = 0; i < static_cast<int>(pages.size()); ++i)
      if (page < 0 || i == page) pages[static_cast<size_t>(i)].rotatePage(degrees, true);
    writePreservedPdf(pdf, target);
  } catch (const platform::Error&) {
    throw;
  } catch (const std::exception& failure) {
    throw platform::Error(QString::fromLocal8Bit(failure.what()));
  }
}

QList<int> pdfPageRotations(const QString& path) {
  try {
    QPDF pdf;
    openQuietly(pdf, path);
    QList<int> rotations;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      // /Rotate may also be inherited from the page tree.
      QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
      // A missing or non-integer /Rotate counts as 0.
      rotations.append(rotate.isInteger() ? normalRotation(rotate.getIntValue()) : 0);
    }
    return rotations;
  } catch (const std::exception& failure) {
    throw platform::Error(QString::fromLocal8Bit(failure.what()));
  }
}

}  // namespace documents
