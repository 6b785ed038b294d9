// Page sizes, layouts and clamping to the bed.

#include "scanner/ScanArea.h"

#include <gtest/gtest.h>

namespace {

// The width and height are in inches, and index is the page-size item passed to pageAreaMm.
struct SizeCase {
  int index;
  double width;
  double height;
};

class PageSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PageSizes, AreaIsTheSizeInMillimetresAtTheCorner) {
  const auto& c = GetParam();
  const auto area = scanarea::pageAreaMm(c.index);
  ASSERT_TRUE(area);
  EXPECT_DOUBLE_EQ(area->left, 0);
  EXPECT_DOUBLE_EQ(area->top, 0);
  // Inches become millimetres at 25.4 per inch; for example, item 1 at 8.3 x 11.7 inches gives
  // right 210.82 and bottom 297.18.
  EXPECT_NEAR(area->right, c.width * 25.4, 1e-9);
  EXPECT_NEAR(area->bottom, c.height * 25.4, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, PageSizes,
                         ::testing::Values(SizeCase{1, 8.3, 11.7}, SizeCase{2, 6.9, 9.8}, SizeCase{3, 8.5, 11},
                                           SizeCase{4, 8.5, 14}, SizeCase{5, 5.8, 8.3}, SizeCase{6, 9.8, 13.9},
                                           SizeCase{7, 4.9, 6.9}, SizeCase{8, 11, 17}, SizeCase{9, 7.25, 10.5},
                                           SizeCase{10, 11.7, 16.5}, SizeCase{11, 13.9, 19.7}, SizeCase{12, 4.1, 5.8},
                                           SizeCase{13, 9, 12.8}, SizeCase{14, 6.4, 9}, SizeCase{15, 4.5, 6.4}));

// Item 0, item 16 and negative items yield an empty result rather than an area.
TEST(PageSizes, CustomAndUnknownItemsHaveNoSize) {
  EXPECT_FALSE(scanarea::pageAreaMm(0));
  EXPECT_FALSE(scanarea::pageAreaMm(16));
  EXPECT_FALSE(scanarea::pageAreaMm(-1));
}

TEST(Layout, InchesAndCentimetresBecomeMillimetresNormalised) {
  const ScanAreaMm inches = scanarea::layoutAreaMm(1, 2, 6, 7, scanarea::kUnitInches);
  EXPECT_NEAR(inches.left, 25.4, 1e-5);
  EXPECT_NEAR(inches.bottom, 177.8, 1e-4);
  // The corners are given in reverse order. The result is normalised so that left < right and top
  // < bottom: 6, 7, 1, 2 cm gives 10, 20, 60, 70 mm.
  const ScanAreaMm swapped = scanarea::layoutAreaMm(6, 7, 1, 2, scanarea::kUnitCentimetres);
  EXPECT_NEAR(swapped.left, 10, 1e-5);
  EXPECT_NEAR(swapped.top, 20, 1e-5);
  EXPECT_NEAR(swapped.right, 60, 1e-5);
  EXPECT_NEAR(swapped.bottom, 70, 1e-5);
}

TEST(ClampToBed, InsideStaysOutsideIsReducedOrEmpty) {
  const scanarea::Bed bed{0, 200, 0, 200};
  const auto inside = scanarea::clampToBed({10, 10, 100, 100}, bed);
  EXPECT_FALSE(inside.reduced);
  EXPECT_FALSE(inside.empty);

  // A4 here is 210.82 x 297.18 mm, so it passes the 200 mm bed on both axes. Both edges are cut to
  // 200 and the result is flagged as reduced, though not empty.
  const auto a4 = scanarea::clampToBed(*scanarea::pageAreaMm(1), bed);
  EXPECT_TRUE(a4.reduced);
  EXPECT_FALSE(a4.empty);
  EXPECT_DOUBLE_EQ(a4.area.right, 200);
  EXPECT_DOUBLE_EQ(a4.area.bottom, 200);

  // Its left edge at 250 already lies past the bed's 200, so nothing remains.
  const auto beyond = scanarea::clampToBed({250, 10, 300, 100}, bed);
  EXPECT_TRUE(beyond.empty);
}

// "A4 Letter, A4 " (8.3 x 11.7 inches) on an A4 bed and on a letter-wide one
// is the whole bed, not a page cut short; US Legal on them is.
TEST(ClampToBed, ASizeRoundedToATenthOfAnInchFitsTheBedItIsMeantFor) {
  struct Case {
    const char* what;
    int pageSize;
    scanarea::Bed bed;
    bool reduced;
  };
  // A4 passes a 210 x 297 bed by 0.82 and 0.18 mm, yet it is expected not to be reduced. The bed
  // 294 mm long, 3.18 mm short, is reduced, as are Letter (215.9 mm wide) and Legal (355.6 mm
  // long).
  const Case cases[] = {
      {"A4 on an A4 bed", 1, {0, 210, 0, 297}, false},
      {"A4 on a letter-wide A4 bed", 1, {0, 215.9, 0, 297}, false},
      {"US Legal on an A4 bed", 4, {0, 215.9, 0, 297}, true},
      {"US Letter on an A4 bed", 3, {0, 210, 0, 297}, true},  // 5.9 mm wider
      {"A4 on a bed 3 mm short", 1, {0, 210, 0, 294}, true},
  };
  for (const Case& c : cases) {
    const auto clamped = scanarea::clampToBed(*scanarea::pageAreaMm(c.pageSize), c.bed);
    EXPECT_EQ(clamped.reduced, c.reduced) << c.what;
    // Even when a page is not flagged as reduced, the area must still end inside the bed.
    EXPECT_LE(clamped.area.right, c.bed.maxX) << c.what;
    EXPECT_LE(clamped.area.bottom, c.bed.maxY) << c.what;
  }
}

}  // namespace
