/*
 * Turns the failed pages into one status line. It names the single page when there is one, and
 * otherwise counts the pages and lists the distinct documents and reasons.
 */
#include "ocr/RecognitionFailures.h"

#include <QStringList>

namespace ocr {

QString failureSummary(const QList<PageFailure>& failures) {
  if (failures.isEmpty()) return {};
  if (failures.size() == 1) {
    const PageFailure& only = failures.first();
    return QStringLiteral("Page %1 of '%2' is not searchable: %3")
        .arg(only.pageIndex + 1)
        .arg(only.documentName, only.reason);
  }
  // Documents and reasons are collected without repeats, in the order they are first seen.
  QStringList documents, reasons;
  for (const PageFailure& failure : failures) {
    if (!documents.contains(failure.documentName)) documents << failure.documentName;
    if (!reasons.contains(failure.reason)) reasons << failure.reason;
  }
  const QString where = documents.size() == 1 ? QStringLiteral("'%1'").arg(documents.first())
                                              : QStringLiteral("%1 documents").arg(documents.size());
  // With reasons a, b, c and d the text is "a; b; and 2 more".
  QString why = reasons.mid(0, 2).join(QStringLiteral("; "));
  if (reasons.size() > 2) why += QStringLiteral("; and %1 more").arg(reasons.size() - 2);
  return QStringLiteral("%1 pages of %2 are not searchable: %3").arg(failures.size()).arg(where, why);
}

}  // namespace ocr
