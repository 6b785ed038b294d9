#pragma once

// Recognising the text of a finished PDF document (one imported, or scanned
// without text), page by page, for the text layers to lay over its pages.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace ocr {

// For each page of the PDF document at `path`: the text layer of its words
// in `language` (a one-page PDF of the page as it is shown, see
// PageRecogniser), or empty for a page that has text already. Each page is
// drawn at 300 dpi into a private temporary file and read from there.
// `progress` hears pages done of those to recognise, before each page and
// after the last; false stops the work. Throws platform::Error with the
// reason ("cancelled" when stopped); a page that can't be read ends the work.
// For a worker thread: nothing here touches the window's objects.
QList<QByteArray> recogniseDocumentText(const QString& path, const QString& language,
                                        const std::function<bool(int done, int total)>& progress);

}  // namespace ocr
