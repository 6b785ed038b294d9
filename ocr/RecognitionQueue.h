#pragma once

// The pages of PDF documents waiting for their text. Each page is recognised
// on a worker thread while scanning goes on, and its text is laid over the
// page in the document where the pages are added (see setDocumentWrites):
// every step leaves the document complete on the disk.

#include "ocr/RecognitionFailures.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace documents {
class PdfDocumentWriter;
}

namespace ocr {

class RecognitionQueue : public QObject {
  Q_OBJECT

 public:
  // All cores but one for recognition, so that scanning always has one; at
  // least one.
  static int defaultWorkers();

  explicit RecognitionQueue(int workers = defaultWorkers(), QObject* parent = nullptr);
  // Stops the work (see stop()) and waits for the workers.
  ~RecognitionQueue() override;

  // Recognises the picture in `imagePath` (kept until then by its owner) in
  // `language` and lays the text over page `pageIndex` (0 the first) of
  // `document`. The document stays open until its last page's text is in.
  // A page's temporary copy (platform::TemporaryCopies) is held until its
  // text is read from it or given up.
  void add(std::shared_ptr<documents::PdfDocumentWriter> document, int pageIndex, const QString& imagePath,
           int dotsPerInch, const QString& language);

  // Where the text is written into the documents: `run` runs a write after
  // the writes already given to it (the page worker that adds the pages),
  // on whatever thread. Without it, on the queue's own thread.
  void setDocumentWrites(std::function<void(std::function<void()>)> run) { writes_ = std::move(run); }

  // Pages added whose text is neither in nor given up.
  int pending() const { return pending_; }
  // Of the pages added since the queue was last empty: how many are
  // through, and how many there are.
  int done() const { return done_; }
  int total() const { return total_; }

  // Gives up every page not yet done: those waiting are dropped, those in
  // work are stopped. Their documents stay as they are, complete without
  // that text.
  void stop();

 signals:
  // `done` of `total` pages added since the queue was last empty are through.
  void progress(int done, int total);
  // A page's text could not be had or not be written. The text tells of
  // every such page since the queue was last empty: which page and why, or
  // how many and why (see failureSummary).
  void pageFailed(const QString& text);
  // Every page added is through.
  void finished();

 private:
  struct Task {
    std::shared_ptr<documents::PdfDocumentWriter> document;
    int pageIndex = 0;
    QString imagePath;
    int dotsPerInch = 0;
    QString language;
    QString documentName;
  };
  void work(std::atomic<bool>* cancel);
  void write(const Task& task, const QByteArray& textLayer, int layerTurn, const QString& error, bool cancelled);
  void account(const Task& task, const QString& failure, bool cancelled);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> waiting_;
  bool quitting_ = false;
  // Raised by stop(): the work on pages added before it ends.
  // One per worker, set by stop() to end the page it works on.
  std::vector<std::unique_ptr<std::atomic<bool>>> cancels_;
  std::vector<std::thread> workers_;
  int pending_ = 0;
  int done_ = 0;
  int total_ = 0;
  QList<PageFailure> failures_;  // since the queue was last empty
  std::function<void(std::function<void()>)> writes_;
};

}  // namespace ocr
