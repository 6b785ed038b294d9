#pragma once

// Text recognition of scanned pages with Tesseract, for the invisible text
// that makes a PDF document searchable.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace ocr {

// One OpenMP thread for the calling thread's Tesseract work: on a busy
// machine Tesseract's own threads cost more than they give.
void useOneLibraryThread();

// The folder of Tesseract's language data: $TESSDATA_PREFIX when it is set,
// else where Debian's packages put it.
QString languageDataFolder();

// The languages `folder` has data for, by Tesseract's names ("eng",
// "chi_sim"), sorted. Script and orientation detection ("osd") is no
// language and is left out.
QStringList installedLanguages(const QString& folder);

// What the language list shows for a Tesseract name: "English (eng)", or the
// name alone when it names no language the program knows.
QString languageTitle(const QString& code);

struct RecognisedPage {
  // A one-page PDF of the page's size holding its words as invisible text,
  // each over its place on the picture; empty on failure.
  QByteArray textLayer;
  QString error;  // why there is no text layer, for the user
  bool cancelled = false;
  // The resolution the words were recognised at: the page's own, or about
  // 300 dpi for a finer scan, which is recognised from a reduced copy.
  int dotsPerInch = 0;
  // The clockwise turn the page was read with: a page that lay on its side
  // or upside down is read upright, and its text layer is of the page so
  // turned (see PdfDocumentWriter::addTextLayer).
  int turnedBy = 0;
};

// One recogniser for one language ("eng", or several as "eng+deu"). Not for
// two threads at once: each worker has its own. Tesseract runs its parts in
// parallel with OpenMP unless told otherwise, and on a busy machine that
// costs several times the time of one thread: a recogniser works with one
// thread, and pages run in parallel instead.
class PageRecogniser {
 public:
  PageRecogniser(const QString& language, const QString& dataFolder);
  ~PageRecogniser();
  PageRecogniser(const PageRecogniser&) = delete;
  PageRecogniser& operator=(const PageRecogniser&) = delete;

  QString language() const;

  // Recognises the picture in the image file at `imagePath`, scanned at
  // `dotsPerInch`. `cancel`, when given, stops the work as soon as it is set.
  // A page scanned finer than 400 dpi is read as a copy reduced to 300 dpi,
  // a band of rows at a time (a bitmap file as the scan's temporary copy is;
  // another file is read whole).
  RecognisedPage recognise(const QString& imagePath, int dotsPerInch, const std::atomic<bool>* cancel = nullptr);

 private:
  struct State;
  std::unique_ptr<State> d;
};

}  // namespace ocr
