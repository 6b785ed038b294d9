#include "ocr/PageOrientation.h"

#include "imaging/QuietLeptonica.h"
#include "imaging/Resolution.h"
#include "ocr/TextRecognition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace ocr {

namespace {

const char kOrientationData[] = "osd";

// Print of 8 pt and up still has letters over 15 pixels high at 150 dpi,
// enough for the detection; a page at 300 dpi is a quarter of the work
// there, and its thresholding and blob search are most of the time.
constexpr int kDetectionResolution = 150;
// Tesseract's resolution bounds.
constexpr int kLowestResolution = 70;
constexpr int kHighestResolution = 2400;

// The detection's data, loaded once per thread (the page worker of a scan
// job, the list's worker) and kept for the thread's next pages: loading it
// is a good part of what the `tesseract` command spends on one page.
class Detector {
 public:
  explicit Detector(const QString& dataFolder) : folder_(dataFolder) {
    const QString file = QDir(dataFolder).filePath(QLatin1String(kOrientationData) + QStringLiteral(".traineddata"));
    if (!QFileInfo(file).isReadable()) {
      error_ = QStringLiteral("the orientation data of the text recogniser is not installed (%1 is missing)").arg(file);
      return;
    }
    api_.SetVariable("debug_file", "/dev/null");
    if (api_.Init(QFile::encodeName(dataFolder).constData(), kOrientationData, tesseract::OEM_TESSERACT_ONLY) != 0) {
      error_ = QStringLiteral("the orientation data of the text recogniser can't be read from %1").arg(file);
      return;
    }
    api_.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    ready_ = true;
  }
  ~Detector() {
    if (ready_) api_.End();
  }
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  const QString& folder() const { return folder_; }

  PageOrientation detect(const QImage& grey, int dotsPerInch) {
    PageOrientation result;
    if (!ready_) {
      result.error = error_;
      return result;
    }
    Pix* picture = pixCreate(grey.width(), grey.height(), 8);
    if (!picture) {
      result.error = QStringLiteral("there is not enough memory to look at the page");
      return result;
    }
    l_uint32* data = pixGetData(picture);
    const int words = pixGetWpl(picture);
    for (int y = 0; y < grey.height(); ++y) {
      const uchar* row = grey.constScanLine(y);
      l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words;
      for (int x = 0; x < grey.width(); ++x) SET_DATA_BYTE(line, x, row[x]);
    }
    pixSetResolution(picture, dotsPerInch, dotsPerInch);
    api_.SetImage(picture);
    api_.SetSourceResolution(std::clamp(dotsPerInch, kLowestResolution, kHighestResolution));
    int degrees = 0;
    float confidence = 0.0f;
    // False when the page holds too few letters to tell: not sure.
    if (api_.DetectOrientationScript(&degrees, &confidence, nullptr, nullptr))
      result = orientationFromDetection(degrees, confidence);
    api_.Clear();
    pixDestroy(&picture);
    return result;
  }

 private:
  QString folder_;
  tesseract::TessBaseAPI api_;
  bool ready_ = false;
  QString error_;
};

Detector& threadDetector() {
  thread_local std::unique_ptr<Detector> detector;
  const QString folder = languageDataFolder();
  if (!detector || detector->folder() != folder) detector = std::make_unique<Detector>(folder);
  return *detector;
}

// The page as an 8-bit grey picture at about kDetectionResolution, and that
// resolution.
QImage detectionPicture(const QImage& page, int dotsPerInch, int* working) {
  const int resolution = dotsPerInch > 0 ? dotsPerInch : imaging::plausibleDotsPerInch(page);
  QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
  *working = resolution;
  if (resolution > kDetectionResolution * 5 / 4) {
    const QSize size(
        std::max(1, static_cast<int>(static_cast<qint64>(grey.width()) * kDetectionResolution / resolution)),
        std::max(1, static_cast<int>(static_cast<qint64>(grey.height()) * kDetectionResolution / resolution)));
    grey = grey.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    *working = kDetectionResolution;
  }
  return grey;
}

}  // namespace

PageOrientation orientationFromDetection(int counterClockwise, float confidence) {
  PageOrientation result;
  const int quarter = ((counterClockwise / 90) % 4 + 4) % 4;
  // Turned anticlockwise by a quarter, the page needs three quarters
  // clockwise.
  result.degrees = (4 - quarter) % 4 * 90;
  result.confidence = confidence;
  result.sure = confidence >= kSureOrientation;
  return result;
}

std::optional<PageTurn> uprightTurn(const PageOrientation& orientation) {
  if (!orientation.sure) return std::nullopt;
  switch (orientation.degrees) {
    case 90:
      return PageTurn::Right;
    case 180:
      return PageTurn::Half;
    case 270:
      return PageTurn::Left;
    default:
      return std::nullopt;
  }
}

PageOrientation pageOrientation(const QImage& page, int dotsPerInch) {
  if (page.isNull()) {
    PageOrientation result;
    result.error = QStringLiteral("the page has no picture");
    return result;
  }
  useOneLibraryThread();
  imaging::quietLeptonica();
  int working = 0;
  const QImage grey = detectionPicture(page, dotsPerInch, &working);
  return threadDetector().detect(grey, working);
}

PageOrientation pageOrientation(Pix* picture, int dotsPerInch) {
  Pix* grey = picture ? pixConvertTo8(picture, 0) : nullptr;
  if (!grey) {
    PageOrientation result;
    result.error = QStringLiteral("the page has no picture");
    return result;
  }
  QImage page(pixGetWidth(grey), pixGetHeight(grey), QImage::Format_Grayscale8);
  const l_uint32* data = pixGetData(grey);
  const int words = pixGetWpl(grey);
  for (int y = 0; y < page.height(); ++y) {
    const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words;
    uchar* row = page.scanLine(y);
    for (int x = 0; x < page.width(); ++x) row[x] = static_cast<uchar>(GET_DATA_BYTE(line, x));
  }
  pixDestroy(&grey);
  return pageOrientation(page, dotsPerInch);
}

PageOrientation pageOrientation(const QString& path, int dotsPerInch) {
  QImageReader reader(path);
  reader.setAutoTransform(false);
  const QImage page = reader.read();
  if (page.isNull()) {
    PageOrientation result;
    result.error = QStringLiteral("the page's picture can't be read from '%1': %2").arg(path, reader.errorString());
    return result;
  }
  return pageOrientation(page, dotsPerInch);
}

}  // namespace ocr
