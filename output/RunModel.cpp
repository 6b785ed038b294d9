/*
 * Keeps the run's documents in the order they were added, each with a stable id from a counter.
 * Rows are found by scanning for that id, or for an absolute path. Each change updates the list
 * first and then emits a signal naming the row. remove() and restore() pair up: restore() puts a
 * record back and raises the counter past its id.
 */
#include "output/RunModel.h"

#include <QFileInfo>

#include <algorithm>

namespace output {

// A name without an extension gives an empty string; "scan.JPEG" gives "jpg".
QString documentFormat(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("jpeg")) return QStringLiteral("jpg");
  if (suffix == QLatin1String("tif")) return QStringLiteral("tiff");
  return suffix;
}

namespace {
// The absolute form makes "a.pdf" and "./a.pdf" match in documentAt().
QString absolute(const QString& path) { return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath(); }
}  // namespace

RunModel::RunModel(QObject* parent) : QObject(parent) {}

int RunModel::addDocument(const QString& path, const QString& caption, const QString& tempCopy, const QImage& thumbnail,
                          const PageRecord& first) {
  DocumentRecord document;
  document.id = nextId_++;
  document.path = absolute(path);
  document.format = documentFormat(path);
  document.caption = caption;
  document.tempCopy = tempCopy;
  document.thumbnail = thumbnail;
  document.pages = {first};
  documents_.append(document);
  // The append comes first, so the new row is count() - 1.
  emit documentAdded(count() - 1);
  return document.id;
}

bool RunModel::addPage(const QString& path, const PageRecord& page) {
  const DocumentRecord* found = documentAt(path);
  if (!found) return false;
  const int row = rowOf(found->id);
  documents_[row].pages.append(page);
  // Sends the new page count: a one-page document gives 2.
  emit pageAdded(row, static_cast<int>(documents_[row].pages.size()));
  return true;
}

bool RunModel::rename(int id, const QString& path, const QString& caption) {
  const int row = rowOf(id);
  if (row < 0) return false;
  documents_[row].path = absolute(path);
  documents_[row].caption = caption;
  emit documentChanged(row);
  return true;
}

bool RunModel::setPages(int id, const QList<PageRecord>& pages) {
  const int row = rowOf(id);
  if (row < 0 || pages.isEmpty()) return false;
  documents_[row].pages = pages;
  emit documentChanged(row);
  return true;
}

bool RunModel::turn(int id, int page, int degrees) {
  const int row = rowOf(id);
  if (row < 0) return false;
  QList<PageRecord>& pages = documents_[row].pages;
  // A negative page turns every page, and an index past the end is refused.
  if (page >= pages.size()) return false;
  for (int i = 0; i < pages.size(); ++i)
    if (page < 0 || i == page) pages[i].turn = (((pages[i].turn + degrees) % 360) + 360) % 360;
  emit documentChanged(row);
  return true;
}

bool RunModel::remove(int id) {
  const int row = rowOf(id);
  if (row < 0) return false;
  documents_.removeAt(row);
  emit documentRemoved(row);
  return true;
}

void RunModel::restore(const DocumentRecord& document, int row) {
  // The row may have been saved before other removals, so it is clamped into 0..count().
  row = std::clamp(row, 0, count());
  documents_.insert(row, document);
  nextId_ = std::max(nextId_, document.id + 1);
  emit documentAdded(row);
}

const DocumentRecord* RunModel::document(int id) const {
  const int row = rowOf(id);
  return row < 0 ? nullptr : &documents_[row];
}

const DocumentRecord* RunModel::documentAt(const QString& path) const {
  const QString wanted = absolute(path);
  for (const DocumentRecord& document : documents_)
    if (document.path == wanted) return &document;
  return nullptr;
}

// Returns -1 when no document has the id.
int RunModel::rowOf(int id) const {
  for (int row = 0; row < documents_.size(); ++row)
    if (documents_[row].id == id) return row;
  return -1;
}

}  // namespace output
