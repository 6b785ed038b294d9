// Which way up a page is by its text: small printed pages in each of the
// four turns come back with the turn that puts them upright, and pages with
// too little text to tell are not sure, so nothing turns them.

#include "imaging/PixelTurn.h"
#include "ocr/PageOrientation.h"
#include "support/PrintedPage.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>

namespace {

using ocr::PageOrientation;

using testing_support::printedPage;

struct TurnCase {
  const char* name;
  PageTurn turnedBy;  // how the page lies
  int upright;        // the clockwise turn that puts it upright
  QImage::Format format;
};

class PageTurns : public testing::TestWithParam<TurnCase> {};

TEST_P(PageTurns, FindsTheTurnThatPutsThePageUpright) {
  const TurnCase& c = GetParam();
  QImage page = printedPage(c.format);
  if (c.upright != 0) page = turnedPicture(page, c.turnedBy);
  const PageOrientation found = ocr::pageOrientation(page, 150);
  EXPECT_TRUE(found.error.isEmpty()) << found.error.toStdString();
  EXPECT_TRUE(found.sure) << "confidence " << found.confidence;
  EXPECT_EQ(found.degrees, c.upright) << "confidence " << found.confidence;
}

INSTANTIATE_TEST_SUITE_P(Orientation, PageTurns,
                         testing::Values(TurnCase{"Upright", PageTurn::Half, 0, QImage::Format_RGB888},
                                         TurnCase{"TurnedRight", PageTurn::Right, 270, QImage::Format_Grayscale8},
                                         TurnCase{"UpsideDown", PageTurn::Half, 180, QImage::Format_Mono},
                                         TurnCase{"TurnedLeft", PageTurn::Left, 90, QImage::Format_RGB888}),
                         [](const testing::TestParamInfo<TurnCase>& row) { return std::string(row.param.name); });

TEST(PageOrientation, TheScanResolutionIsReducedToTheDetectionsOwn) {
  // The same page at 300 dpi, upside down, as a scanner gives it.
  QImage page = printedPage();
  page = page.scaled(page.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const PageOrientation found = ocr::pageOrientation(turnedPicture(page, PageTurn::Half), 300);
  EXPECT_TRUE(found.sure);
  EXPECT_EQ(found.degrees, 180);
}

QImage photo() {
  QImage picture(1240, 900, QImage::Format_RGB888);
  QRandomGenerator random(7);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const int shade = static_cast<int>(128 + 90 * std::sin(x / 37.0) * std::cos(y / 23.0)) +
                        static_cast<int>(random.bounded(40)) - 20;
      picture.setPixel(x, y, qRgb(std::clamp(shade, 0, 255), std::clamp(shade / 2 + 60, 0, 255), 90));
    }
  return picture;
}

QImage fewWords() {
  QImage page(1240, 900, QImage::Format_RGB888);
  page.fill(Qt::white);
  QPainter painter(&page);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(25);
  painter.setFont(font);
  painter.drawText(400, 450, QStringLiteral("Page 2"));
  painter.end();
  return turnedPicture(page, PageTurn::Half);
}

TEST(PageOrientation, APageWithoutTextToTellByIsNotSureAndIsNotTurned) {
  QImage blank(1240, 900, QImage::Format_RGB888);
  blank.fill(Qt::white);
  const struct {
    const char* name;
    QImage page;
  } cases[] = {{"blank", blank}, {"photo", photo()}, {"two words", fewWords()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PageOrientation found = ocr::pageOrientation(c.page, 150);
    EXPECT_TRUE(found.error.isEmpty());
    EXPECT_FALSE(found.sure) << found.degrees << " confidence " << found.confidence;
    EXPECT_FALSE(ocr::uprightTurn(found).has_value());
  }
}

TEST(PageOrientation, TesseractsAnswerBecomesTheClockwiseTurnAndOnlyASureOneTurns) {
  const struct {
    int counterClockwise;
    float confidence;
    int degrees;
    bool sure;
    std::optional<PageTurn> turn;
  } cases[] = {
      {0, 20.0f, 0, true, std::nullopt},
      {90, 20.0f, 270, true, PageTurn::Left},
      {180, 20.0f, 180, true, PageTurn::Half},
      {270, 20.0f, 90, true, PageTurn::Right},
      {180, ocr::kSureOrientation / 2, 180, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counterClockwise);
    const PageOrientation found = ocr::orientationFromDetection(c.counterClockwise, c.confidence);
    EXPECT_EQ(found.degrees, c.degrees);
    EXPECT_EQ(found.sure, c.sure);
    EXPECT_EQ(ocr::uprightTurn(found), c.turn);
  }
}

TEST(PageOrientation, AFileIsReadAndAnUnreadableOneIsToldNotGuessed) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("page.bmp"));
  ASSERT_TRUE(turnedPicture(printedPage(), PageTurn::Right).save(path));
  const PageOrientation found = ocr::pageOrientation(path, 150);
  EXPECT_TRUE(found.sure);
  EXPECT_EQ(found.degrees, 270);

  const PageOrientation missing = ocr::pageOrientation(folder.filePath(QStringLiteral("gone.bmp")), 150);
  EXPECT_FALSE(missing.sure);
  EXPECT_FALSE(missing.error.isEmpty());
}

TEST(PageOrientation, MissingOrientationDataIsToldNotGuessed) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  qputenv("TESSDATA_PREFIX", empty.path().toUtf8());
  const PageOrientation found = ocr::pageOrientation(turnedPicture(printedPage(), PageTurn::Half), 150);
  qunsetenv("TESSDATA_PREFIX");
  EXPECT_FALSE(found.sure);
  EXPECT_TRUE(found.error.contains(QStringLiteral("osd.traineddata"))) << found.error.toStdString();
}

}  // namespace
