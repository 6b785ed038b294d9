#pragma once

// One acquisition job of the main window, from its start to its end report:
// its state, its pages' destination and the work on its pages. The window
// sets up the scanner control and starts the job; the job takes each page the
// control delivers and hands it to its page worker, where everything after the
// scanner's last byte runs (straightening, the files, the blank test, the PDF
// page, the thumbnail), in the order the pages came. The window's thread only
// hears of the results. The control reads at most one page ahead of the page
// in work (see TVintaSoftTwain::takePage), so a fast scanner is held back by
// one page at most and a long batch never piles up in memory.
//
// States: Idle -> Opening (started, the control being set up) -> Page (pages
// coming; pageNumber() counts them) -> Finishing (the last page is in work;
// then, for a job that made a PDF document, until its writer has let it go
// and the caller's work after the pages is done) -> Idle. cancel() leads to
// Cancelling until the control stops the batch. A job that fails to start
// goes back to Idle with finish().

#include "documents/PdfArrange.h"
#include "output/FileNaming.h"
#include "output/PageDestination.h"
#include "output/RunModel.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TVintaSoftTwain;

namespace platform {
class WorkerThread;
}

namespace output {

enum class JobState { Idle, Opening, Page, Finishing, Cancelling };
enum class JobType { Preview, Scan, Copy };

// What the job's pages need of the user's choices, read once when it starts:
// a later change of the fields never reaches a job's pages.
struct JobChoices {
  JobType type = JobType::Scan;
  NameParts names;             // where and under which names the pages go
  bool feeder = false;         // the pages come from the feeder
  bool straighten = false;     // feeder pages are straightened first
  bool turnUpright = false;    // feeder pages are turned upright by their text
  bool skipBlank = false;      // blank feeder pages are left out
  qreal thumbnailRatio = 1.0;  // the screen's device pixel ratio
};

// A page the list shows: its document's first page, or an image file.
struct ListedPage {
  QImage thumbnail;
  QString caption;
  QString tempCopy;
  QString outputPath;
  PageRecord page;  // its first page
};

// How a job ended, for the window's report.
struct JobOutcome {
  JobType type = JobType::Scan;
  int pages = 0;       // delivered by the scanner and handled
  int blankPages = 0;  // of those, left out as blank
  QString error;       // the job's failure, or empty
  QString notUpright;  // why pages could not be turned upright, or empty
  bool cancelled = false;
  // The PDF document the job's pages went to, as it was created; empty when
  // the job made none.
  QString document;
  // For each page kept (listed or added to the document), in order: the
  // place (from 0) in the batch of the sheet side it was scanned from,
  // counting the blank ones left out.
  QList<int> keptSheets;
};

// The status the window shows for a job that ended without a failure:
// "Ready", or that its pages were all blank.
QString finishedJobText(const JobOutcome& outcome);

// The pages of a document followed by those a later scan added: the
// `pages` pages of `document`, then the `addedPages` of `added`.
QList<documents::PageSource> appendedPages(const QString& document, int pages, const QString& added, int addedPages);

// One side of a stack of sheets scanned one side at a time.
struct SideScan {
  QString document;       // the pages kept, in the order scanned
  int sheets = 0;         // sheet sides the scanner delivered, blank ones too
  QList<int> keptSheets;  // for each page of `document`, the place (from 0) of its sheet in that scan
};

// The pages of the two-sided document made of the fronts and of the backs
// the stack gave turned over (the last sheet's back first): each sheet's
// front, then its back, leaving out the sides that were left out as blank.
// Empty, with *why saying so, when the backs' sheets don't match the fronts'.
QList<documents::PageSource> twoSidedPages(const SideScan& fronts, const SideScan& backs, QString* why);

class ScanJob : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    // Prints a page from its temporary copy (copy jobs), on the page worker;
    // may throw platform::Error, which ends the job. The printer is the
    // job's alone while it runs.
    std::function<void(const QString& tempCopy, int width, int height)> print;
    // On the window's thread:
    // When set, each page added to a PDF document is handed on for its text.
    std::function<void(const std::shared_ptr<documents::PdfDocumentWriter>& document, int pageIndex,
                       const QString& tempCopy, int dotsPerInch)>
        recognise;
    // When set, runs on the page worker once the job's last page is done and
    // its document closed, before finished() tells of the end; the job
    // counts as running until it has returned. It may throw nothing.
    std::function<void(const JobOutcome& outcome)> afterPages;
  };

  explicit ScanJob(TVintaSoftTwain* control, QObject* parent = nullptr);
  // Waits for the pages still in work.
  ~ScanJob() override;

  JobState state() const { return state_; }
  bool running() const { return state_ != JobState::Idle; }
  JobType type() const { return choices_.type; }
  // Pages the scanner delivered in this job so far.
  int pageNumber() const { return pageNumber_; }

  // Opening: the window sets up the control next. False, and nothing
  // changes, while a job runs: a second job never cuts into the first.
  bool start(const JobChoices& choices, const Hooks& hooks);
  // Ends the job with `error` (empty: without a failure); finished()
  // follows. For a start that failed before Acquire, and for the jobs whose
  // pages the window handles itself (previews).
  void finish(const QString& error);
  // Whether the pages come from the feeder, once the window knows it.
  void useFeeder(bool feeder) { choices_.feeder = feeder; }
  // Acquire was called: pages are awaited.
  void acquiring();
  // The user asked to stop: the control is told at its next progress event
  // (takeCancel), the page in transfer is the last.
  void cancel();
  // Whether the control is to be interrupted now; true once per cancel.
  bool takeCancel();

  // The control's OnPostScan, for scan and copy jobs.
  void postScan(int flag);

  // Runs `write` on the page worker, after the pages handed to it so far:
  // every write to a job's documents goes through here, so that a page's
  // text never meets the next page's append.
  void runWithPages(std::function<void()> write);
  // Waits until every page handed to the worker is done (tests, closing).
  void waitForPages();

 signals:
  void stateChanged(output::JobState state);
  // A page the list shows, once its file or document holds it.
  void pageListed(const output::ListedPage& page);
  // A page after the first was added to the document at `path`.
  void documentGrew(const QString& path, const output::PageRecord& page);
  // The job is over: every page's work is done and the scanner is stopped.
  void finished(const output::JobOutcome& outcome);

 private:
  struct Work;
  struct PageResult {
    QString error;
    int sheet = 0;  // the page's place in the batch (from 0)
    bool blank = false;
    bool last = false;
    QString controlError;  // the page came with the batch's failure
    QString notUpright;    // why the page could not be turned upright
  };
  void setState(JobState state);
  void pageDone(const PageResult& result);
  void end(const QString& error);
  void ended(const JobOutcome& outcome);

  TVintaSoftTwain* control_;
  std::unique_ptr<platform::WorkerThread> worker_;
  JobState state_ = JobState::Idle;
  JobChoices choices_;
  Hooks hooks_;
  std::shared_ptr<Work> work_;  // the running job's, shared with its page tasks
  int pageNumber_ = 0;
  int pagesDone_ = 0;
  int blankPages_ = 0;
  QString document_;
  QList<int> keptSheets_;
  bool ending_ = false;  // end() ran: only the work after the pages is left
  // The control's end event came while pages were still in work: the job
  // ends with its news once they are done.
  bool scannerDone_ = false;
  QString endNews_;
  QString notUpright_;  // the first page's reason
  bool cancelWanted_ = false;
  bool cancelled_ = false;
  bool acquired_ = false;  // Acquire was called: the scanner is stopped at the end
};

}  // namespace output
