#pragma once

// What this run of the program made: its documents, in the order they were
// made, each with the pages it holds. An image file is a document of one
// page; a PDF document holds the pages of one job. Each document knows the
// file it was written to and follows it through renames, so the list and the
// viewer act on that file whatever the destination field names by then.
//
// The model lives on the window's thread; the list on the right is its view.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

namespace output {

struct PageRecord {
  QSize pixels;         // as the scanner delivered it
  int dotsPerInch = 0;  // 0 when not known
  int turn = 0;         // degrees clockwise the user turned it since (0, 90, 180, 270)
};

struct DocumentRecord {
  int id = 0;        // stays the document's through renames and undos
  QString path;      // the file, where it is now
  QString format;    // "bmp", "jpg", "tiff", "pdf": the file's kind, from its name as written
  QString caption;   // the list's caption
  QString tempCopy;  // the bitmap copy its thumbnail was made from, while there is one
  QImage thumbnail;  // of its first page
  QList<PageRecord> pages;
};

class RunModel : public QObject {
  Q_OBJECT

 public:
  explicit RunModel(QObject* parent = nullptr);

  // Adds a document of one page at the end; returns its id.
  int addDocument(const QString& path, const QString& caption, const QString& tempCopy, const QImage& thumbnail,
                  const PageRecord& first);
  // A page was added to the document now at `path`; false when none is.
  bool addPage(const QString& path, const PageRecord& page);
  // The document's file was renamed; false for an unknown id.
  bool rename(int id, const QString& path, const QString& caption);
  // The document's file holds `pages` now (a new version of it).
  bool setPages(int id, const QList<PageRecord>& pages);
  // The document's pages (every page: `page` < 0) were turned by `degrees`.
  bool turn(int id, int page, int degrees);
  // Takes the document out (its file was deleted); it can be put back at
  // `row` with restore().
  bool remove(int id);
  void restore(const DocumentRecord& document, int row);

  int count() const { return static_cast<int>(documents_.size()); }
  const DocumentRecord& at(int row) const { return documents_.at(row); }
  // The document of an id or of a file, or null.
  const DocumentRecord* document(int id) const;
  const DocumentRecord* documentAt(const QString& path) const;
  int rowOf(int id) const;

 signals:
  void documentAdded(int row);
  void documentChanged(int row);
  void documentRemoved(int row);
  // A page was added to the document at `row`, which now has `pages`.
  void pageAdded(int row, int pages);

 private:
  QList<DocumentRecord> documents_;
  int nextId_ = 1;
};

// The file's kind by its name: the extension, lowered ("jpeg" as "jpg",
// "tif" as "tiff").
QString documentFormat(const QString& path);

}  // namespace output
