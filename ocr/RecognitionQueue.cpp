/*
 * Runs a pool of worker threads that take tasks from a deque guarded by lock_ and recognise each
 * page. Each result is posted back to this object through platform::postTo. write() then either
 * settles the page at once or hands the layer write to the writes_ runner, which posts its outcome
 * on to account(). The deque, quitting_ and the per-worker cancel flags are shared under lock_.
 * pending_, done_, total_ and failures_ are changed without the lock by add, stop, write and
 * account.
 */
#include "ocr/RecognitionQueue.h"

#include "documents/PdfDocument.h"
#include "ocr/TextRecognition.h"
#include "platform/TemporaryCopies.h"
#include "platform/ThreadHandoff.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace ocr {

int RecognitionQueue::defaultWorkers() { return std::max(1, QThread::idealThreadCount() - 1); }

RecognitionQueue::RecognitionQueue(int workers, QObject* parent) : QObject(parent) {
  for (int i = 0; i < std::max(1, workers); ++i) {
    // Each flag is held by pointer, so the address a worker captures stays valid while the vector
    // grows.
    cancels_.push_back(std::make_unique<std::atomic<bool>>(false));
    std::atomic<bool>* cancel = cancels_.back().get();
    workers_.emplace_back([this, cancel] { work(cancel); });
  }
}

RecognitionQueue::~RecognitionQueue() {
  std::deque<Task> dropped;
  {
    std::lock_guard hold(lock_);
    quitting_ = true;
    dropped.swap(waiting_);
    // Raising every cancel flag makes the pages in work end early, so the joins below do not wait
    // for a full recognition.
    for (auto& cancel : cancels_) *cancel = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // The dropped tasks' copies are released only after the workers have stopped. No progress or
  // finished signal is sent here.
  for (const Task& task : dropped) platform::TemporaryCopies::release(task.imagePath);
}

void RecognitionQueue::add(std::shared_ptr<documents::PdfDocumentWriter> document, int pageIndex,
                           const QString& imagePath, int dotsPerInch, const QString& language) {
  Task task;
  task.documentName = QFileInfo(document->path()).fileName();
  task.document = std::move(document);
  task.pageIndex = pageIndex;
  task.imagePath = imagePath;
  task.dotsPerInch = dotsPerInch;
  task.language = language;
  // A scanned page's temporary copy stays until its text is read from it.
  platform::TemporaryCopies::hold(imagePath);
  ++pending_;
  ++total_;
  {
    std::lock_guard hold(lock_);
    waiting_.push_back(std::move(task));
  }
  wake_.notify_one();
  emit progress(done_, total_);
}

void RecognitionQueue::stop() {
  std::deque<Task> waiting;
  {
    std::lock_guard hold(lock_);
    waiting.swap(waiting_);
    for (auto& cancel : cancels_) *cancel = true;
  }
  for (const Task& task : waiting) platform::TemporaryCopies::release(task.imagePath);
  const int dropped = static_cast<int>(waiting.size());
  // If nothing was waiting, no signal is sent here. Pages already in work still arrive through
  // account() as cancelled, and they are not counted as failures.
  if (dropped == 0) return;
  pending_ -= dropped;
  // Dropped pages count as done, so done reaches total. For example, with total 5, done 2 and 3
  // dropped, done becomes 5 and pending 0, so the counters reset and finished is sent.
  done_ += dropped;
  emit progress(done_, total_);
  if (pending_ == 0) {
    done_ = total_ = 0;
    failures_.clear();
    emit finished();
  }
}

void RecognitionQueue::work(std::atomic<bool>* cancel) {
  // Recognition gives way to the scan and the window whenever they want the
  // processor: this thread runs at a lower priority (Linux keeps one per
  // thread).
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  const QString dataFolder = languageDataFolder();
  std::unique_ptr<PageRecogniser> recogniser;
  for (;;) {
    Task task;
    {
      std::unique_lock hold(lock_);
      wake_.wait(hold, [this] { return quitting_ || !waiting_.empty(); });
      // On quitting, the tasks still waiting are left for the destructor, which has already taken
      // them.
      if (quitting_) return;
      // The flag is cleared under the lock after taking a task, so a stop() aimed at an earlier
      // page does not cancel this one.
      task = std::move(waiting_.front());
      waiting_.pop_front();
      *cancel = false;
    }
    // The recogniser and its loaded language data are kept across pages and rebuilt only when the
    // language changes.
    if (!recogniser || recogniser->language() != task.language)
      recogniser = std::make_unique<PageRecogniser>(task.language, dataFolder);
    const RecognisedPage page = recogniser->recognise(task.imagePath, task.dotsPerInch, cancel);
    platform::postTo(this,
                     [this, task, page] { write(task, page.textLayer, page.turnedBy, page.error, page.cancelled); });
  }
}

void RecognitionQueue::write(const Task& task, const QByteArray& textLayer, int layerTurn, const QString& error,
                             bool cancelled) {
  // The page's text is read: its copy is not needed any more.
  platform::TemporaryCopies::release(task.imagePath);
  // Without a runner, the layer is written right here on this thread. A cancelled or failed page
  // is not written at all.
  if (cancelled || !error.isEmpty() || !writes_) {
    QString failure = error;
    if (!cancelled && failure.isEmpty()) task.document->addTextLayer(task.pageIndex, textLayer, &failure, layerTurn);
    account(task, failure, cancelled);
    return;
  }
  // Only the write runs on the runner's thread; accounting comes back through postTo.
  writes_([this, task, textLayer, layerTurn] {
    QString failure;
    task.document->addTextLayer(task.pageIndex, textLayer, &failure, layerTurn);
    platform::postTo(this, [this, task, failure] { account(task, failure, false); });
  });
}

void RecognitionQueue::account(const Task& task, const QString& failure, bool cancelled) {
  --pending_;
  ++done_;
  // Each new failure resends a summary of every failure since the queue was last empty.
  if (!cancelled && !failure.isEmpty()) {
    failures_.append({task.documentName, task.pageIndex, failure});
    emit pageFailed(failureSummary(failures_));
  }
  emit progress(done_, total_);
  // Once the last page is through, the counters and failures start again from zero for the next
  // batch.
  if (pending_ == 0) {
    done_ = total_ = 0;
    failures_.clear();
    emit finished();
  }
}

}  // namespace ocr
