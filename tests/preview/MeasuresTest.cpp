/*
 * Tests the page-size table and the unit helpers the preview pane relies on: the combo's item
 * texts, which indices have a size, A4's pane rectangle at the initial scale, the size readout of
 * named sizes, the two rounding rules, and conversions between pane pixels, inches and metric
 * units. A named size becomes a pane rectangle by multiplying its inches by a scale in pane pixels
 * per inch. The readout is given that same scale, so it reports the same rounded size whatever
 * scale the rectangle was placed at.
 */
#include "preview/PageSizes.h"
#include "preview/Units.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PageSizes, ItemTextsAreTheComboItemsWithTheirTrailingBlanks) {
  // Sixteen entries with Custom first; all but the last two keep a trailing blank, and the
  // comparison is exact, so those blanks are part of what is checked.
  const QStringList expected = {"Custom",
                                "A4 Letter, A4 ",
                                "B5 Letter, JIS B5 ",
                                "US Letter ",
                                "US Legal ",
                                "A5 ",
                                "B4, ISO B4 ",
                                "B6, ISO B6 ",
                                "US Ledger ",
                                "US Executive ",
                                "A3 ",
                                "B3, ISO B3 ",
                                "A6 ",
                                "C4 ",
                                "C5",
                                "C6"};
  EXPECT_EQ(page_sizes::itemTexts(), expected);
}

TEST(PageSizes, CustomHasNoSizeAndIndicesOutsideTheTableThrow) {
  // The Custom entry yields no rectangle at any scale; sixteen entries make 0 to 15 the valid
  // indices, so -1 and 16 both throw.
  EXPECT_FALSE(page_sizes::namedSizeRect(page_sizes::kCustom, 20.78f).has_value());
  EXPECT_THROW(page_sizes::pageSize(-1), std::out_of_range);
  EXPECT_THROW(page_sizes::pageSize(16), std::out_of_range);
}

TEST(PageSizes, A4AtTheInitialScaleIsTheOneDecimalInchSizeInPanePixels) {
  // Index 1 is A4 held as 8.3 x 11.7 in; at 20.78 pane pixels per inch that gives 8.3 * 20.78 =
  // 172.474 and 11.7 * 20.78 = 243.126.
  const auto rect = page_sizes::namedSizeRect(1, units::kInitialPreviewScale);
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(rect->left, 0.0f);
  EXPECT_EQ(rect->top, 0.0f);
  EXPECT_NEAR(rect->right, 172.474, 0.001);
  EXPECT_NEAR(rect->bottom, 243.126, 0.001);
  // Single precision throughout, as the layers hold it.
  EXPECT_EQ(rect->right, 8.3f * 20.78f);
  EXPECT_EQ(rect->bottom, 11.7f * 20.78f);
}

struct ReadoutCase {
  int index;
  int units;
  const char* expected;
};

class NamedSizeReadout : public ::testing::TestWithParam<ReadoutCase> {};

// The readout of a named size doesn't depend on the scale it was placed at.
TEST_P(NamedSizeReadout, ShowsTheRoundedSizeAtAnyScale) {
  // 20.78 is the initial scale and 32.82353 that of a 100 dpi letter preview; the readout must not
  // change between them.
  const ReadoutCase c = GetParam();
  for (float scale : {20.78f, 32.82353f, 25.0f}) {
    const FloatRect rect = *page_sizes::namedSizeRect(c.index, scale);
    EXPECT_EQ(units::sizeReadout(rect, scale, c.units), QString::fromLatin1(c.expected)) << "scale " << scale;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NamedSizeReadout,
                         ::testing::Values(ReadoutCase{1, 2, "211 x 297 mm"}, ReadoutCase{3, 2, "216 x 279 mm"},
                                           ReadoutCase{10, 2, "297 x 419 mm"}, ReadoutCase{11, 2, "353 x 500 mm"},
                                           ReadoutCase{1, 1, "8 x 11 in"}, ReadoutCase{4, 1, "8 x 14 in"},
                                           ReadoutCase{9, 1, "7 x 10 in"}, ReadoutCase{8, 1, "11 x 17 in"},
                                           // Any unit but millimetres reads as inches.
                                           ReadoutCase{1, 5, "8 x 11 in"}, ReadoutCase{1, 0, "8 x 11 in"}));

TEST(Readout, AOnePixelWideFrameReadsOneMillimetreButNoInch) {
  const FloatRect frame{10.0f, 0.0f, 11.0f, 100.0f};
  // One pane pixel at 20.78 per inch is 0.048 in or 1.22 mm: the millimetres round to 1, while
  // 0.048 in rounds to 0.05 and drops to 0.
  EXPECT_TRUE(units::sizeReadout(frame, 20.78f, units::kMillimetres).startsWith("1 x "));
  EXPECT_TRUE(units::sizeReadout(frame, 20.78f, units::kInches).startsWith("0 x "));
}

TEST(Rounding, MillimetreTiesGoToTheEvenNumber) {
  // Exact halves go to the even neighbour (0.5 to 0, 2.5 to 2, 210.5 to 210, -1.5 to -2); anything
  // else rounds to the nearest.
  const std::pair<double, long> cases[] = {{0.5, 0},     {1.5, 2},      {2.5, 2},  {3.5, 4},
                                           {210.5, 210}, {210.82, 211}, {2.49, 2}, {-1.5, -2}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(units::roundMillimetres(value), expected) << value;
}

TEST(Rounding, InchesRoundToHundredthsThenDropTheFraction) {
  // 8.996 rounds to 9.00 and keeps 9, while 8.994 becomes 8.99 and drops to 8; 0.999 reaches 1.00
  // but 0.99 stays 0.
  const std::pair<double, long> cases[] = {{8.3, 8},  {8.996, 9}, {8.994, 8}, {8.5, 8},
                                           {0.99, 0}, {0.999, 1}, {17.0, 17}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(units::roundInches(value), expected) << value;
}

TEST(Conversion, PaneRectangleToInchesDividesEachEdgeByTheScale) {
  const FloatRect inches = units::paneToInches({10, 20, 110, 220}, 25.0f);
  EXPECT_FLOAT_EQ(inches.left, 0.4f);
  EXPECT_FLOAT_EQ(inches.top, 0.8f);
  EXPECT_FLOAT_EQ(inches.right, 4.4f);
  EXPECT_FLOAT_EQ(inches.bottom, 8.8f);

  // Each edge is a whole multiple of 20.78, so dividing gives whole inches to within float
  // tolerance.
  const FloatRect whole = units::paneToInches({20.78f, 41.56f, 124.68f, 145.46f}, 20.78f);
  EXPECT_FLOAT_EQ(whole.left, 1.0f);
  EXPECT_FLOAT_EQ(whole.top, 2.0f);
  EXPECT_FLOAT_EQ(whole.right, 6.0f);
  EXPECT_FLOAT_EQ(whole.bottom, 7.0f);
}

TEST(Conversion, MetricUnits) {
  EXPECT_DOUBLE_EQ(units::inchesToMillimetres(1.0), 25.4);
  EXPECT_DOUBLE_EQ(units::inchesToCentimetres(2.0), 5.08);
  // 2.54 cm is one inch, so it spans exactly one scale's worth of pane pixels.
  EXPECT_NEAR(units::centimetresToPanePixels(2.54, 20.78), 20.78, 1e-12);
}

}  // namespace
