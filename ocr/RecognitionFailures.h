#pragma once

#include <QList>
#include <QString>

namespace ocr {

// A page whose text could not be had or not be written.
struct PageFailure {
  QString documentName;  // the document's file name
  int pageIndex = 0;     // 0 the first
  QString reason;        // why, for the user
};

// One line for the status bar about the pages that stayed without their
// text: the page and why when there is one; otherwise how many pages, in
// which document or in how many, and why (the first two reasons when they
// differ, and how many more there are).
QString failureSummary(const QList<PageFailure>& failures);

}  // namespace ocr
