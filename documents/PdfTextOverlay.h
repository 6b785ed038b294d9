#pragma once

// Making a finished PDF document searchable: recognised text laid over its
// pages as it is laid over a scan's, while everything the pages hold (their
// pictures above all) goes across byte for byte.

#include <QByteArray>
#include <QList>
#include <QString>

namespace documents {

// Writes the document at `source` to `target` with `layers[i]` laid over page
// i: a one-page PDF holding the page's words as invisible text, as the text
// recogniser writes it, made from the page as it is shown (its rotation
// applied) and scaled onto the page's visible area. An empty layer, or a page
// past the list's end, leaves the page as it is. Throws platform::Error with
// the bare reason; `target` may then be incomplete and is the caller's to
// remove.
void writePdfWithTextLayers(const QString& source, const QString& target, const QList<QByteArray>& layers);

// For each page of the document at `path`, whether it has text already (words
// that a text search finds). Throws platform::Error with the reason.
QList<bool> pdfPagesWithText(const QString& path);

}  // namespace documents
