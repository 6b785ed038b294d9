#pragma once

// Where a job's pages go: one image file each, one PDF document for the whole
// job, or the printer. A scan job makes one destination per job and hands it
// every page in the same steps, whatever the format, on its page worker.

#include "output/FileNaming.h"

#include <QString>

#include <functional>
#include <memory>

class HeldPage;

namespace documents {
class PdfDocumentWriter;
}

namespace output {

// One page as the post-scan handler has it in hand.
struct ScannedPage {
  std::shared_ptr<HeldPage> held;  // the page taken out of the scanner control
  PageNames names;                 // its output path, temporary copy and caption
  // The names for the next free stamp, for a name another file took after
  // it was found free.
  std::function<PageNames()> nextNames;
  // The names for the first stamp whose output path is neither on the disk
  // nor `alsoTaken`.
  std::function<PageNames(const FileExists& alsoTaken)> namesAvoiding;
  int width = 0;  // pixels, known from the delivery on
  int height = 0;
  int dotsPerInch = 0;
  bool blank = false;  // a blank feeder page to be left out
};

// What a destination needs of its job. They are called on the thread the
// destination works on.
struct DestinationHooks {
  // Lists the page: a list entry with a thumbnail made from its temporary
  // copy, for the file the page went to.
  std::function<void(const QString& tempCopy, const ScannedPage& page, const QString& caption,
                     const QString& outputPath)>
      list;
  // Prints a page from its temporary copy.
  std::function<void(const QString& tempCopy, int width, int height)> print;
  // A page after the first was added to the document at `path`.
  std::function<void(const QString& path, const ScannedPage& page)> grew;
  // When set, each page that went into a PDF document is handed on for its
  // text: the document, the page's place in it (0 the first), its temporary
  // copy and its resolution.
  std::function<void(const std::shared_ptr<documents::PdfDocumentWriter>& document, int pageIndex,
                     const QString& tempCopy, int dotsPerInch)>
      recognise;
};

class PageDestination {
 public:
  virtual ~PageDestination();
  // Whether blank feeder pages may be left out here.
  virtual bool leavesOutBlankPages() const = 0;
  // Before the page's temporary copy is written: keeps the page where the
  // user finds it, when that does not wait for the blank test. The reason
  // when the page could not be kept, else empty.
  virtual QString keep(ScannedPage& page) = 0;
  // After the temporary copy, the sizes and the blank test. Errors as keep().
  virtual QString deliver(const ScannedPage& page) = 0;
};

// Scan jobs in BMP, JPEG or TIFF: the scanner control writes each page's
// file; a page that is not blank is listed.
std::unique_ptr<PageDestination> imageFilesDestination(const DestinationHooks& hooks);

// Scan jobs in PDF: the first page that is not blank makes the document
// (named by its names, listed with its thumbnail); each later one that is
// not blank is added to it.
std::unique_ptr<PageDestination> pdfDocumentDestination(const DestinationHooks& hooks);

// Copy jobs: every page is printed.
std::unique_ptr<PageDestination> printerDestination(const DestinationHooks& hooks);

}  // namespace output
