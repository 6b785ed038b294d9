// The text layer of a page scanned upside down or on its side: its words are
// read from the page turned upright and laid over the page as it lies, so
// that a PDF viewer finds them before and after the user turns the page.

#include "documents/PdfDocument.h"
#include "documents/PdfRotation.h"
#include "imaging/PixelTurn.h"
#include "ocr/TextRecognition.h"
#include "support/PrintedPage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace {

using testing_support::printedPage;

QString pdfText(const QString& path) {
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  process.waitForFinished(60000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The share of the printed page's words that `text` holds, each as often as
// printed at most.
double wordsFound(const QString& text) {
  const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
  QStringList printed;
  const QString lines = QStringLiteral(
      "Dear customer, thank you for your order of the twelfth. The delivery of the goods is planned for Monday "
      "morning, and the invoice will follow by letter within fourteen days. Please quote the reference number on "
      "every payment you make so that we can match it to your account without delay. Our office is open from nine "
      "to five, Monday to Friday, and the service desk answers questions about the contract too. With kind regards "
      "from the accounts department of Brevalto.");
  for (auto it = word.globalMatch(lines); it.hasNext();) printed << it.next().captured();
  QMultiHash<QString, int> found;
  for (auto it = word.globalMatch(text); it.hasNext();) found.insert(it.next().captured(), 0);
  int matched = 0;
  for (const QString& each : printed) {
    auto at = found.find(each);
    if (at == found.end()) continue;
    found.erase(at);
    ++matched;
  }
  return static_cast<double>(matched) / printed.size();
}

// The box around the words pdftotext finds on the first page, in points
// from the page's top left.
QRectF wordsBox(const QString& path) {
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
  process.waitForFinished(60000);
  const QString html = QString::fromUtf8(process.readAllStandardOutput());
  const QRegularExpression word(
      QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re"));
  QRectF box;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto match = it.next();
    box |= QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                  QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
  }
  return box;
}

// The box around the print on `page`, in points from its top left.
QRectF printBox(const QImage& page, int dotsPerInch) {
  const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
  QRect ink;
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x)
      if (grey.constScanLine(y)[x] < 128) ink |= QRect(x, y, 1, 1);
  const double k = 72.0 / dotsPerInch;
  return QRectF(ink.x() * k, ink.y() * k, ink.width() * k, ink.height() * k);
}

struct LieCase {
  const char* name;
  std::optional<PageTurn> lies;  // how the sheet lay on the scanner; upright when none
  int userTurn;                  // the turn the user gives the page afterwards, clockwise
  QList<int> rotations;          // the document's page rotations after that
};

class UprightText : public ::testing::TestWithParam<LieCase> {};

TEST_P(UprightText, TheWordsAreFoundBeforeAndAfterTheUserTurnsThePage) {
  const LieCase& c = GetParam();
  const QString folder = testing_support::makeTempDir(QStringLiteral("uprighttext"));
  const QImage lying = c.lies ? turnedPicture(printedPage(), *c.lies) : printedPage();
  const QString copy = folder + QStringLiteral("/page.bmp");
  ASSERT_TRUE(lying.save(copy));

  QString error;
  const QString path = folder + QStringLiteral("/batch.pdf");
  documents::PdfDocumentWriter writer;
  ASSERT_TRUE(writer.create(path, QStringLiteral("batch"),
                            documents::pdfPageImage(lying, testing_support::kPrintedPageDotsPerInch, &error), &error))
      << error.toStdString();
  ocr::PageRecogniser recogniser(QStringLiteral("eng"), ocr::languageDataFolder());
  const ocr::RecognisedPage page = recogniser.recognise(copy, testing_support::kPrintedPageDotsPerInch);
  ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
  EXPECT_EQ(page.turnedBy, c.lies ? (c.lies == PageTurn::Half ? 180 : c.lies == PageTurn::Left ? 90 : 270) : 0);
  ASSERT_TRUE(writer.addTextLayer(0, page.textLayer, &error, page.turnedBy)) << error.toStdString();
  EXPECT_GE(wordsFound(pdfText(path)), 0.9) << pdfText(path).toStdString();
  // Over their print, as the page lies.
  const QRectF print = printBox(lying, testing_support::kPrintedPageDotsPerInch);
  const QRectF words = wordsBox(path);
  for (const auto& [found, printed] :
       {std::pair{words.left(), print.left()}, std::pair{words.top(), print.top()},
        std::pair{words.right(), print.right()}, std::pair{words.bottom(), print.bottom()}})
    EXPECT_NEAR(found, printed, 8.0);

  const QString turned = folder + QStringLiteral("/turned.pdf");
  documents::writePdfWithPagesTurned(path, turned, c.userTurn, 0);
  EXPECT_EQ(documents::pdfPageRotations(turned), c.rotations);
  EXPECT_GE(wordsFound(pdfText(turned)), 0.9) << pdfText(turned).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lies, UprightText,
                         testing::Values(LieCase{"Upright", std::nullopt, 90, {90}},
                                         LieCase{"UpsideDown", PageTurn::Half, 180, {180}},
                                         LieCase{"OnItsLeft", PageTurn::Left, 90, {90}},
                                         LieCase{"OnItsRight", PageTurn::Right, -90, {270}}),
                         [](const testing::TestParamInfo<LieCase>& row) { return std::string(row.param.name); });

}  // namespace
