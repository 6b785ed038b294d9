/*
 * Overlays invisible-text PDF pages onto an existing PDF with qpdf, and asks Poppler which pages
 * already carry text. For each non-empty layer, the layer's page becomes a form XObject copied
 * into the source document. The form is named in the page's resources and drawn after the page's
 * own content, which is wrapped in q/Q. The whole document is then written once with
 * writePreservedPdf.
 */
#include "documents/PdfTextOverlay.h"

#include "documents/PdfArrangeQpdf.h"
#include "documents/PdfPages.h"
#include "platform/Error.h"

#include <QFile>

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace documents {

void writePdfWithTextLayers(const QString& source, const QString& target, const QList<QByteArray>& layers) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    const QByteArray sourceName = QFile::encodeName(source);
    pdf.processFile(sourceName.constData());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // Each layer's document lives until the document is written: the copied
    // objects' streams are read from it then.
    std::vector<std::unique_ptr<QPDF>> layerDocuments;
    // Stops at whichever runs out first, pages or layers, so any extra layers are ignored.
    for (size_t i = 0; i < pages.size() && i < size_t(layers.size()); ++i) {
      const QByteArray& layer = layers.at(qsizetype(i));
      if (layer.isEmpty()) continue;
      auto layerPdf = std::make_unique<QPDF>();
      layerPdf->setSuppressWarnings(true);
      // The description names the page in qpdf's messages about a damaged layer.
      const std::string description = "text layer of page " + std::to_string(i + 1);
      layerPdf->processMemoryFile(description.c_str(), layer.constData(), size_t(layer.size()));
      std::vector<QPDFPageObjectHelper> layerPages = QPDFPageDocumentHelper(*layerPdf).getAllPages();
      if (layerPages.empty()) throw platform::Error(QStringLiteral("the text of page %1 has no page").arg(i + 1));
      // As `qpdf --overlay` does: the layer's page as a form, placed on the
      // page's visible area the way the page is shown, the page's own
      // content kept apart from it by a saved graphics state.
      QPDFObjectHandle form = pdf.copyForeignObject(layerPages.front().getFormXObjectForPage());
      QPDFPageObjectHelper& page = pages[i];
      QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
      if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
      }
      if (!resources.getKey("/XObject").isDictionary())
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
      int suffix = 0;
      // getUniqueResourceName gives /Fx plus a number that no resource of the page uses yet, so an
      // existing XObject is not overwritten.
      const std::string name = resources.getUniqueResourceName("/Fx", suffix);
      const std::string placed = page.placeFormXObject(form, name, page.getTrimBox().getArrayAsRectangle());
      // placeFormXObject returns the content that scales the form onto the trim box; an empty
      // result is treated as a layer with no size.
      if (placed.empty()) throw platform::Error(QStringLiteral("the text of page %1 has no size").arg(i + 1));
      resources.getKey("/XObject").replaceKey(name, form);
      // The q goes before all existing content streams, and the Q after them is followed by the
      // form's drawing.
      page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
      page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + placed), false);
      // A layer document is kept only after its page succeeded; a throw drops every layer
      // document, and nothing is written.
      layerDocuments.push_back(std::move(layerPdf));
    }
    writePreservedPdf(pdf, target);
  } catch (const platform::Error&) {
    throw;
  } catch (const std::exception& failure) {
    throw platform::Error(QString::fromLocal8Bit(failure.what()));
  }
}

QList<bool> pdfPagesWithText(const QString& path) {
  std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
  if (!document || document->isLocked()) throw platform::Error(QStringLiteral("Unable to open file '%1'").arg(path));
  QList<bool> withText;
  for (int index = 0; index < document->numPages(); ++index) {
    std::unique_ptr<Poppler::Page> page = document->page(index);
    QString text;
    // A page Poppler cannot return counts as having no text, and whitespace alone also counts as
    // none.
    if (page) withPopplerReady([&] { text = page->text(QRectF()); });
    withText.append(!text.trimmed().isEmpty());
  }
  return withText;
}

}  // namespace documents
