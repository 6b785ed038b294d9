#include "output/PageDestination.h"

#include "documents/PdfDocument.h"
#include "imaging/Resolution.h"
#include "platform/SystemError.h"
#include "scanner/HeldPage.h"
#include "scanner/VSTWAINLib_OCX.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace output {

namespace {

// "page <n> in <path>" whenever a page is listed or added to its document,
// and so is on the disk. Off unless asked for
// (QT_LOGGING_RULES="brevalto.pages.info=true").
Q_LOGGING_CATEGORY(pagesLog, "brevalto.pages", QtWarningMsg)

void logPage(int number, const QString& path) {
  qCInfo(pagesLog).noquote() << QStringLiteral("page %1 in %2").arg(number).arg(path);
}

// How often a page looks for the next free name when files keep appearing
// under the names it finds free.
constexpr int kMaxNameAttempts = 100;

QString nameTakenError(const QString& path) {
  return QStringLiteral("Unable to write file '%1': %2").arg(path, platform::systemErrorText(EEXIST));
}

class ImageFiles : public PageDestination {
 public:
  explicit ImageFiles(const DestinationHooks& hooks) : hooks_(hooks) {}
  bool leavesOutBlankPages() const override { return true; }

  // A name that another file took after it was found free (another copy of
  // the program scanning to the same folder) is not replaced: the page takes
  // the next free name, and its copy and caption follow.
  QString keep(ScannedPage& page) override {
    for (int attempt = 1;; ++attempt) {
      const long saved = page.held->SaveImage(page.names.outputPath, ImageFileUse::Kept);
      if (saved == 0) return {};
      if (saved != TVintaSoftTwain::kSaveNameTaken) return page.held->errorString();
      if (attempt == kMaxNameAttempts) return nameTakenError(page.names.outputPath);
      page.names = page.nextNames();
    }
  }

  QString deliver(const ScannedPage& page) override {
    if (!page.blank) {
      hooks_.list(page.names.tempCopyPath, page, page.names.caption, page.names.outputPath);
      logPage(1, page.names.outputPath);
    }
    return {};
  }

 private:
  DestinationHooks hooks_;
};

class PdfDocument : public PageDestination {
 public:
  explicit PdfDocument(const DestinationHooks& hooks) : hooks_(hooks) {}
  bool leavesOutBlankPages() const override { return true; }

  // Pages other than the first leave no file under their own names, so a
  // later page of the same second would find them free again and its
  // temporary copy would replace theirs: each page keeps a stamp of its own.
  QString keep(ScannedPage& page) override {
    auto used = [this](const QString& path) { return stamped_.contains(path); };
    if (used(page.names.outputPath)) page.names = page.namesAvoiding(used);
    stamped_.insert(page.names.outputPath);
    return {};
  }

  QString deliver(const ScannedPage& page) override {
    if (page.blank) return {};
    const QImage& image = page.held->image();
    const int dotsPerInch = imaging::wholeDotsPerInch(image);
    QString error;
    const documents::PdfPageImage pdfPage = documents::pdfPageImage(image, dotsPerInch, &error);
    if (pdfPage.data.isEmpty()) {
      const QString path = writer_ ? writer_->path() : page.names.outputPath;
      return QStringLiteral("Unable to write file '%1': %2").arg(path, error);
    }
    if (writer_) {
      if (!writer_->append(pdfPage, &error)) return error;
      if (hooks_.grew) hooks_.grew(writer_->path(), page);
      logPage(writer_->pageCount(), writer_->path());
      forRecognition(page, dotsPerInch);
      return {};
    }

    // The first page names the document and stands for it in the list.
    PageNames names = page.names;
    auto writer = std::make_shared<documents::PdfDocumentWriter>();
    for (int attempt = 1;; ++attempt) {
      bool taken = false;
      const QString title = QFileInfo(names.outputPath).completeBaseName();
      if (writer->create(names.outputPath, title, pdfPage, &error, &taken)) break;
      if (!taken) return error;
      if (attempt == kMaxNameAttempts) return nameTakenError(names.outputPath);
      names = page.nextNames();
    }
    writer_ = std::move(writer);
    hooks_.list(page.names.tempCopyPath, page, names.caption, names.outputPath);
    logPage(1, writer_->path());
    forRecognition(page, dotsPerInch);
    return {};
  }

 private:
  void forRecognition(const ScannedPage& page, int dotsPerInch) {
    if (hooks_.recognise) hooks_.recognise(writer_, writer_->pageCount() - 1, page.names.tempCopyPath, dotsPerInch);
  }

  DestinationHooks hooks_;
  // Shared with the pages waiting for their text, which keep the document
  // open after the job.
  std::shared_ptr<documents::PdfDocumentWriter> writer_;
  QSet<QString> stamped_;  // output paths whose stamps this job's pages took
};

class Printer : public PageDestination {
 public:
  explicit Printer(const DestinationHooks& hooks) : hooks_(hooks) {}
  bool leavesOutBlankPages() const override { return false; }
  QString keep(ScannedPage&) override { return {}; }
  QString deliver(const ScannedPage& page) override {
    hooks_.print(page.names.tempCopyPath, page.width, page.height);
    return {};
  }

 private:
  DestinationHooks hooks_;
};

}  // namespace

PageDestination::~PageDestination() = default;

std::unique_ptr<PageDestination> imageFilesDestination(const DestinationHooks& hooks) {
  return std::make_unique<ImageFiles>(hooks);
}

std::unique_ptr<PageDestination> pdfDocumentDestination(const DestinationHooks& hooks) {
  return std::make_unique<PdfDocument>(hooks);
}

std::unique_ptr<PageDestination> printerDestination(const DestinationHooks& hooks) {
  return std::make_unique<Printer>(hooks);
}

}  // namespace output
