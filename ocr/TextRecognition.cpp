#include "ocr/TextRecognition.h"

#include "imagefiles/BitmapFile.h"
#include "imagefiles/BitmapFileReduce.h"
#include "imaging/QuietLeptonica.h"
#include "ocr/PageOrientation.h"
#include "platform/TemporaryCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/renderer.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include <dlfcn.h>

namespace ocr {

namespace {

// Where tesseract-ocr-eng and its siblings put the data on Debian 12.
const char kSystemDataFolder[] = "/usr/share/tesseract-ocr/5/tessdata";
const char kDataSuffix[] = ".traineddata";

bool cancelRequested(void* flag, int /*words*/) { return static_cast<const std::atomic<bool>*>(flag)->load(); }

// Tesseract's resolution bounds: outside them it works at 70 dpi and sizes
// its page by that.
constexpr int kLowestResolution = 70;
constexpr int kHighestResolution = 2400;

// Print is read best at about 300 dpi, and a finer scan adds nothing to
// what Tesseract finds, only memory: a 1200 dpi colour A4 page is 557 MB as
// Leptonica holds it, and Tesseract keeps several pictures of its size. A
// page finer than kReduceAbove is recognised from a copy at
// kWorkingResolution instead; the words are placed in points, so they land
// on the page as before.
constexpr int kWorkingResolution = 300;
constexpr int kReduceAbove = 400;

// Below this mean confidence of its words (0 to 100) a page may lie on its
// side or upside down: print read upright scores 80 and more.
constexpr int kDoubtfulText = 60;

// The page's bitmap file reduced by area averaging to `size`, as an 8-bit
// grey picture (what Tesseract makes of any page first), read a band of rows
// at a time: the full page is never held. Null when the file is no bitmap
// of the program's kind.
Pix* reducedGreyPicture(const QString& path, const QSize& size) {
  std::optional<QImage> reduced = imagefiles::boxReduceBitmapFile(path, size);
  if (!reduced) return nullptr;
  const QImage grey = reduced->convertToFormat(QImage::Format_Grayscale8);
  reduced.reset();
  Pix* picture = pixCreate(grey.width(), grey.height(), 8);
  if (!picture) return nullptr;
  l_uint32* data = pixGetData(picture);
  const int words = pixGetWpl(picture);
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words;
    for (int x = 0; x < grey.width(); ++x) SET_DATA_BYTE(line, x, row[x]);
  }
  return picture;
}

// The picture Tesseract gets for the page in `path` scanned at `dotsPerInch`,
// and the resolution it has: the page itself, or for a finer scan its
// reduced copy.
Pix* pictureToRecognise(const QString& path, int dotsPerInch, int* workingResolution) {
  *workingResolution = dotsPerInch;
  if (dotsPerInch > kReduceAbove) {
    if (const std::optional<imagefiles::BitmapFile> file = imagefiles::BitmapFile::open(path)) {
      const auto reducedLength = [&](int length) {
        return std::max(
            1, static_cast<int>((static_cast<qint64>(length) * kWorkingResolution + dotsPerInch / 2) / dotsPerInch));
      };
      const QSize size(reducedLength(file->width()), reducedLength(file->height()));
      if (Pix* reduced = reducedGreyPicture(path, size)) {
        *workingResolution = kWorkingResolution;
        return reduced;
      }
    }
  }
  return pixRead(QFile::encodeName(path).constData());
}

}  // namespace

// Through the OpenMP library Tesseract brought (the environment's
// OMP_THREAD_LIMIT is read once, before main()).
void useOneLibraryThread() {
  using Setter = void (*)(int);
  static const auto levels = reinterpret_cast<Setter>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  static const auto threads = reinterpret_cast<Setter>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (levels) levels(0);
  if (threads) threads(1);
}

QString languageDataFolder() {
  const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
  return prefix.isEmpty() ? QString::fromLatin1(kSystemDataFolder) : QDir::cleanPath(prefix);
}

QStringList installedLanguages(const QString& folder) {
  QStringList languages;
  const QStringList files = QDir(folder).entryList({QStringLiteral("*") + QLatin1String(kDataSuffix)},
                                                   QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& file : files) {
    const QString code = file.chopped(static_cast<int>(std::strlen(kDataSuffix)));
    if (code.isEmpty() || code == QLatin1String("osd")) continue;
    languages << code;
  }
  return languages;
}

QString languageTitle(const QString& code) {
  // "chi_sim", "deu_latf": the language before the variant.
  const QString base = code.section(QLatin1Char('_'), 0, 0);
  QLocale::Language language = QLocale::codeToLanguage(base, QLocale::ISO639Part2);
  if (language == QLocale::AnyLanguage) language = QLocale::codeToLanguage(base, QLocale::ISO639Part3);
  if (language == QLocale::AnyLanguage || language == QLocale::C) return code;
  return QStringLiteral("%1 (%2)").arg(QLocale::languageToString(language), code);
}

struct PageRecogniser::State {
  QString language;
  QString dataFolder;
  tesseract::TessBaseAPI api;
  bool started = false;
  QString startError;  // why the recogniser can't work, once known
  std::unique_ptr<QTemporaryDir> scratch;

  bool start() {
    if (started) return true;
    if (!startError.isEmpty()) return false;
    const QStringList parts = language.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
      startError = QStringLiteral("no language is chosen for text recognition");
      return false;
    }
    for (const QString& part : parts) {
      const QString file = QDir(dataFolder).filePath(part + QLatin1String(kDataSuffix));
      if (!QFileInfo(file).isReadable()) {
        startError = QStringLiteral("the language data for '%1' is not installed (%2 is missing)").arg(part, file);
        return false;
      }
    }
    try {
      scratch =
          std::make_unique<QTemporaryDir>(platform::TemporaryCopies::folder() + QStringLiteral("/recognition-XXXXXX"));
    } catch (const std::exception& error) {
      startError = QString::fromUtf8(error.what());
      return false;
    }
    if (!scratch->isValid()) {
      startError = QStringLiteral("no folder for the recogniser's work: %1").arg(scratch->errorString());
      return false;
    }
    // Tesseract's warnings (an estimated resolution, an empty page) are not
    // the user's business: they go nowhere.
    api.SetVariable("debug_file", "/dev/null");
    if (api.Init(QFile::encodeName(dataFolder).constData(), language.toUtf8().constData(), tesseract::OEM_DEFAULT) !=
        0) {
      startError = QStringLiteral("the language data for '%1' can't be read").arg(language);
      return false;
    }
    started = true;
    return true;
  }
};

PageRecogniser::PageRecogniser(const QString& language, const QString& dataFolder) : d(std::make_unique<State>()) {
  d->language = language;
  d->dataFolder = dataFolder;
}

PageRecogniser::~PageRecogniser() {
  if (d->started) d->api.End();
}

QString PageRecogniser::language() const { return d->language; }

RecognisedPage PageRecogniser::recognise(const QString& imagePath, int dotsPerInch, const std::atomic<bool>* cancel) {
  RecognisedPage result;
  if (!d->start()) {
    result.error = d->startError;
    return result;
  }
  useOneLibraryThread();      // whichever thread this is
  imaging::quietLeptonica();  // a page it can't read is told below
  int working = dotsPerInch;
  Pix* picture = pictureToRecognise(imagePath, dotsPerInch, &working);
  if (!picture) {
    result.error = QStringLiteral("the page's picture can't be read from '%1'").arg(imagePath);
    return result;
  }
  result.dotsPerInch = working;
  d->api.SetImage(picture);
  // Out of Tesseract's bounds it works at its own resolution and sizes its
  // page by that; the document scales the text to the page.
  d->api.SetSourceResolution(std::clamp(working, kLowestResolution, kHighestResolution));

  tesseract::ETEXT_DESC monitor;
  if (cancel) {
    monitor.cancel = cancelRequested;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel);
  }
  int recognised = d->api.Recognize(&monitor);
  // Print read upside down or sideways comes out as a few doubtful shreds:
  // such a page is read again the right way up, when its text tells which
  // that is.
  if (recognised == 0 && !(cancel && cancel->load()) && d->api.MeanTextConf() < kDoubtfulText) {
    const PageOrientation orientation = pageOrientation(picture, working);
    if (uprightTurn(orientation)) {
      if (Pix* upright = pixRotateOrth(picture, orientation.degrees / 90)) {
        d->api.Clear();
        pixDestroy(&picture);
        picture = upright;
        d->api.SetImage(picture);
        d->api.SetSourceResolution(std::clamp(working, kLowestResolution, kHighestResolution));
        recognised = d->api.Recognize(&monitor);
        result.turnedBy = orientation.degrees;
      }
    }
  }
  if (cancel && cancel->load()) {
    d->api.Clear();
    pixDestroy(&picture);
    result.cancelled = true;
    result.error = QStringLiteral("text recognition was stopped");
    return result;
  }
  if (recognised != 0) {
    d->api.Clear();
    pixDestroy(&picture);
    result.error = QStringLiteral("the recogniser could not read the page");
    return result;
  }

  // Tesseract's own renderer lays the words out, in a text-only document.
  const QString base = d->scratch->filePath(QStringLiteral("page"));
  {
    tesseract::TessPDFRenderer renderer(QFile::encodeName(base).constData(),
                                        QFile::encodeName(d->dataFolder).constData(), true);
    const bool written =
        renderer.happy() && renderer.BeginDocument("") && renderer.AddImage(&d->api) && renderer.EndDocument();
    if (!written) result.error = QStringLiteral("the page's text could not be laid out");
  }
  d->api.Clear();
  pixDestroy(&picture);
  QFile file(base + QStringLiteral(".pdf"));
  if (result.error.isEmpty()) {
    if (file.open(QIODevice::ReadOnly)) result.textLayer = file.readAll();
    if (result.textLayer.isEmpty()) result.error = QStringLiteral("the page's text could not be laid out");
  }
  file.remove();
  return result;
}

}  // namespace ocr
