#include "status/StatusFit.h"

#include <QRegularExpression>

namespace status {

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// Paths in quotes ('/a/b c/d.jpg', which may hold blanks) and bare ones
// (/usr/share/x/y.traineddata) become the name after their last separator.
QString withFileNames(QString text) {
  static const QRegularExpression quoted(QStringLiteral("'/[^']*/([^'/]+)'"));
  static const QRegularExpression bare(QStringLiteral("(^|[\\s(])/(?:[^\\s/]+/)+([^\\s/)]+)"));
  text.replace(quoted, QStringLiteral("'\\1'"));
  text.replace(bare, QStringLiteral("\\1\\2"));
  return text;
}

// `text` cut in its middle to fit `width`, the start kept a little longer.
QString cutInMiddle(const QString& text, int width, const TextWidth& widthOf) {
  for (qsizetype kept = text.size(); kept > 0; --kept) {
    const QString candidate = text.left((kept + 1) / 2) + kEllipsis + text.right(kept / 2);
    if (widthOf(candidate) <= width) return candidate;
  }
  return kEllipsis;
}

QString cutAtEnd(const QString& text, int width, const TextWidth& widthOf) {
  for (qsizetype kept = text.size(); kept > 0; --kept) {
    const QString candidate = text.left(kept) + kEllipsis;
    if (widthOf(candidate) <= width) return candidate;
  }
  return kEllipsis;
}

}  // namespace

QString fitStatusText(const QString& text, int width, const TextWidth& widthOf) {
  if (widthOf(text) <= width) return text;
  const QString shorter = withFileNames(text);
  if (widthOf(shorter) <= width) return shorter;

  const qsizetype colon = shorter.lastIndexOf(QLatin1String(": "));
  if (colon < 0) return cutAtEnd(shorter, width, widthOf);
  const QString reason = shorter.mid(colon);  // with its ": "
  const QString lead = shorter.left(colon);
  const int room = width - widthOf(reason);
  if (room < widthOf(lead.left(1) + kEllipsis)) return cutAtEnd(shorter.mid(colon + 2), width, widthOf);
  return cutInMiddle(lead, room, widthOf) + reason;
}

}  // namespace status
