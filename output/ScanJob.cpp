#include "output/ScanJob.h"

#include "imaging/Resolution.h"
#include "output/Thumbnail.h"
#include "output/UprightPage.h"
#include "platform/Clock.h"
#include "platform/TemporaryCopies.h"
#include "platform/ThreadHandoff.h"
#include "platform/WorkerThread.h"
#include "scanner/HeldPage.h"
#include "scanner/VSTWAINLib_OCX.h"

#include <QScopeGuard>

#include <exception>

namespace output {

QString finishedJobText(const JobOutcome& outcome) {
  // A batch of blank sheets leaves nothing in the list: "Ready" alone would
  // look as if the pages went missing.
  if (outcome.pages > 0 && outcome.blankPages == outcome.pages)
    return outcome.pages == 1 ? QStringLiteral("The page was blank and was left out")
                              : QStringLiteral("All %1 pages were blank and were left out").arg(outcome.pages);
  // The pages are all there, only not turned: the user learns why.
  if (!outcome.notUpright.isEmpty())
    return QStringLiteral("The pages were not turned upright: %1").arg(outcome.notUpright);
  return QStringLiteral("Ready");
}

QList<documents::PageSource> appendedPages(const QString& document, int pages, const QString& added, int addedPages) {
  QList<documents::PageSource> all;
  for (int page = 0; page < pages; ++page) all.append({document, page});
  for (int page = 0; page < addedPages; ++page) all.append({added, page});
  return all;
}

QList<documents::PageSource> twoSidedPages(const SideScan& fronts, const SideScan& backs, QString* why) {
  const auto sheetsText = [](int sheets) {
    return sheets == 1 ? QStringLiteral("1 sheet") : QStringLiteral("%1 sheets").arg(sheets);
  };
  if (backs.sheets != fronts.sheets) {
    *why = QStringLiteral("the feeder gave %1 for the back sides, but the front sides are %2.")
               .arg(sheetsText(backs.sheets), sheetsText(fronts.sheets));
    return {};
  }
  const QList<documents::SidePage> sides = documents::interleaveBackSides(fronts.sheets, backs.keptSheets);
  if (sides.isEmpty()) {
    *why = QStringLiteral("the back sides don't fit the %1 of the front sides.").arg(sheetsText(fronts.sheets));
    return {};
  }
  QList<documents::PageSource> pages;
  for (const documents::SidePage& side : sides) {
    if (side.back) {
      pages.append({backs.document, side.page});
      continue;
    }
    // A front left out as blank has no page of its own.
    const qsizetype page = fronts.keptSheets.indexOf(side.page);
    if (page >= 0) pages.append({fronts.document, static_cast<int>(page)});
  }
  return pages;
}

// What a job's page tasks share on the page worker. Only the worker touches
// it once the job has started.
struct ScanJob::Work {
  std::unique_ptr<PageDestination> destination;
  bool failed = false;  // a page could not be kept: the pages after it are dropped
};

ScanJob::ScanJob(TVintaSoftTwain* control, QObject* parent)
    : QObject(parent), control_(control), worker_(std::make_unique<platform::WorkerThread>()) {}

ScanJob::~ScanJob() {
  // The page tasks post to this object; they are done before it goes.
  worker_.reset();
}

void ScanJob::setState(JobState state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged(state);
}

bool ScanJob::start(const JobChoices& choices, const Hooks& hooks) {
  if (running()) return false;
  choices_ = choices;
  hooks_ = hooks;
  work_ = std::make_shared<Work>();
  pageNumber_ = 0;
  pagesDone_ = 0;
  blankPages_ = 0;
  document_.clear();
  keptSheets_.clear();
  ending_ = false;
  scannerDone_ = false;
  endNews_.clear();
  notUpright_.clear();
  cancelWanted_ = false;
  cancelled_ = false;
  acquired_ = false;
  setState(JobState::Opening);
  return true;
}

void ScanJob::finish(const QString& error) {
  if (!running() || ending_) return;
  end(error);
}

void ScanJob::acquiring() {
  acquired_ = true;
  if (state_ == JobState::Opening) setState(JobState::Page);
}

void ScanJob::cancel() {
  if (!running() || state_ == JobState::Finishing) return;
  cancelWanted_ = true;
  setState(JobState::Cancelling);
}

bool ScanJob::takeCancel() {
  if (!cancelWanted_) return false;
  cancelWanted_ = false;
  cancelled_ = true;
  return true;
}

void ScanJob::runWithPages(std::function<void()> write) { worker_->post(std::move(write)); }

void ScanJob::waitForPages() {
  worker_->runSync([] {});
}

void ScanJob::end(const QString& error) {
  ending_ = true;
  if (acquired_ && choices_.type != JobType::Preview) control_->StopDevice();
  JobOutcome outcome;
  outcome.type = choices_.type;
  outcome.pages = pagesDone_;
  outcome.blankPages = blankPages_;
  outcome.error = error;
  outcome.notUpright = notUpright_;
  outcome.cancelled = cancelled_;
  outcome.document = document_;
  outcome.keptSheets = keptSheets_;
  cancelWanted_ = false;
  // The destination (and with it a document's writer, unless its pages
  // still wait for their text) is let go on the worker, after its pages.
  if (!hooks_.afterPages && document_.isEmpty()) {
    worker_->post([work = std::move(work_)] {});
    ended(outcome);
    return;
  }
  // A document is the job's until its writer has let it go: a change the
  // user asks for at the news of the end would find it still being written.
  // The work after the pages is the job's too: no cancel reaches it, and no
  // other job starts before it is done.
  setState(JobState::Finishing);
  worker_->post([this, work = std::move(work_), outcome, afterPages = hooks_.afterPages]() mutable {
    work.reset();
    if (afterPages) afterPages(outcome);
    platform::postTo(this, [this, outcome] { ended(outcome); });
  });
}

void ScanJob::ended(const JobOutcome& outcome) {
  setState(JobState::Idle);
  emit finished(outcome);
}

void ScanJob::postScan(int flag) {
  if (!running() || ending_) return;
  if (flag != 0) {
    // The acquisition ended without a further page: a feeder that ran out
    // or a cancel after the pages (no error), a jam, a scanner that went
    // away. No page event follows; the job ends once the pages in work are
    // done, with this event's news.
    endNews_ = control_->errorString();
    if (pagesDone_ == pageNumber_) {
      end(endNews_);
      return;
    }
    scannerDone_ = true;
    setState(JobState::Finishing);
    return;
  }
  if (state_ == JobState::Finishing) return;

  ++pageNumber_;
  ScannedPage page;
  const NameParts parts = choices_.names;
  const QString stamp = timeStamp(platform::localNow());
  page.names = pageNames(parts, makeUniqueStamp(parts, stamp));
  page.nextNames = [parts, stamp] { return pageNames(parts, makeUniqueStamp(parts, stamp)); };
  page.namesAvoiding = [parts, stamp](const FileExists& alsoTaken) {
    return pageNames(parts, makeUniqueStamp(parts, stamp,
                                            [&](const QString& path) { return pathIsTaken(path) || alsoTaken(path); }));
  };
  page.held = control_->takePage();
  PageResult result;
  result.sheet = pageNumber_ - 1;
  result.last = control_->xferPending() == 0;
  if (control_->errorCode() != 0) result.controlError = control_->errorString();
  if (result.last) setState(JobState::Finishing);

  if (!work_->destination) {
    DestinationHooks hooks;
    const qreal ratio = choices_.thumbnailRatio;
    hooks.list = [this, ratio](const QString& tempCopy, const ScannedPage& written, const QString& caption,
                               const QString& outputPath) {
      ListedPage listed{makeThumbnailImage(tempCopy, written.width, written.height, ratio), caption, tempCopy,
                        outputPath, PageRecord{QSize(written.width, written.height), written.dotsPerInch, 0}};
      platform::postTo(this, [this, listed] {
        if (listed.outputPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) document_ = listed.outputPath;
        emit pageListed(listed);
      });
    };
    hooks.grew = [this](const QString& path, const ScannedPage& written) {
      const PageRecord record{QSize(written.width, written.height), written.dotsPerInch, 0};
      platform::postTo(this, [this, path, record] { emit documentGrew(path, record); });
    };
    // The page's bitmap copy is held for the printer and the recogniser
    // until they have it, past the page's own work.
    // Printed on the page worker, as part of the page's work: a printer that
    // fails ends the job with its reason, as a file that can't be written.
    hooks.print = hooks_.print;
    if (hooks_.recognise)
      hooks.recognise = [this, recognise = hooks_.recognise](
                            const std::shared_ptr<documents::PdfDocumentWriter>& document, int pageIndex,
                            const QString& tempCopy, int dotsPerInch) {
        platform::TemporaryCopies::hold(tempCopy);
        platform::postTo(this, [recognise, document, pageIndex, tempCopy, dotsPerInch] {
          const auto letGo = qScopeGuard([&] { platform::TemporaryCopies::release(tempCopy); });
          recognise(document, pageIndex, tempCopy, dotsPerInch);
        });
      };
    if (choices_.type == JobType::Copy)
      work_->destination = printerDestination(hooks);
    else if (parts.ext == QLatin1String("pdf"))
      work_->destination = pdfDocumentDestination(hooks);
    else
      work_->destination = imageFilesDestination(hooks);
  }

  const bool straighten = choices_.feeder && choices_.straighten;
  const bool blankTest = choices_.feeder && choices_.skipBlank;
  const bool upright = choices_.feeder && choices_.turnUpright;
  worker_->post([this, work = work_, page = std::move(page), result, straighten, blankTest, upright]() mutable {
    if (work->failed) return;
    HeldPage& held = *page.held;
    PageDestination& destination = *work->destination;
    // A page from the feeder is straightened before any file of it is
    // written.
    if (straighten) held.DeskewImage();
    // And turned upright, so that every file of it and its text are.
    if (upright) result.notUpright = turnPageUpright(held);
    // A page that can't be kept ends the batch: the sheets still in the
    // feeder are not pulled in only to be lost as well.
    QString error = destination.keep(page);
    if (error.isEmpty() && held.SaveImage(page.names.tempCopyPath, ImageFileUse::Temporary) != 0)
      error = held.errorString();
    page.width = static_cast<int>(held.GetImageWidth());
    page.height = static_cast<int>(held.GetImageHeight());
    page.dotsPerInch = imaging::wholeDotsPerInch(held.image());
    if (error.isEmpty()) {
      try {
        if (blankTest && destination.leavesOutBlankPages()) {
          float noise = 0.0f;
          page.blank = held.IsBlankImage(0.01f, noise) == 1;
        }
        error = destination.deliver(page);
        result.blank = page.blank;
      } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
      }
    }
    if (error.isEmpty() && held.errorCode() != 0) error = held.errorString();
    // Its thumbnail is made: the page's bitmap copy goes, unless it is still
    // to be printed or its text read.
    platform::TemporaryCopies::release(page.names.tempCopyPath);
    result.error = error;
    if (!error.isEmpty()) work->failed = true;
    if (!error.isEmpty()) {
      // The page is let go only once the job has ended and stopped the
      // scanner, so no further sheet is read only to be lost.
      platform::postTo(this, [this, result, held = std::move(page.held)]() mutable {
        pageDone(result);
        held.reset();
      });
      return;
    }
    platform::postTo(this, [this, result] { pageDone(result); });
    // Letting the page go lets the scanner read the next one.
    page.held.reset();
  });
}

void ScanJob::pageDone(const PageResult& result) {
  if (!running() || ending_) return;
  ++pagesDone_;
  if (result.blank) ++blankPages_;
  if (result.error.isEmpty() && !result.blank) keptSheets_.append(result.sheet);
  if (notUpright_.isEmpty()) notUpright_ = result.notUpright;
  if (!result.error.isEmpty()) {
    end(result.error);
    return;
  }
  if (result.last) {
    end(result.controlError);
    return;
  }
  if (scannerDone_ && pagesDone_ == pageNumber_) end(endNews_);
}

}  // namespace output
