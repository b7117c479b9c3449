#include "layout/watermark_bar.h"

#include "photo/elements.h"
#include "raster/compose.h"
#include "raster/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vellora::layout {
namespace {

using raster::Rgba;
using raster::WHITE;
using raster::testing::at;
using raster::testing::flat;
using raster::testing::near;
using vips::VImage;

constexpr Rgba LEFT_TOP{200, 0, 0, 255};
constexpr Rgba LEFT_BOTTOM{0, 200, 0, 255};
constexpr Rgba RIGHT_TOP{0, 0, 200, 255};
constexpr Rgba RIGHT_BOTTOM{200, 200, 0, 255};
constexpr Rgba LOGO{0, 200, 200, 255};
constexpr Rgba SEPARATOR{0xCB, 0xCB, 0xC9, 255};

struct ProportionCase {
  bool landscape;
  int level;
  double ratio;
  double padding_ratio;
  int canvas_width;
};

class BarProportionsTable : public ::testing::TestWithParam<ProportionCase> {};

TEST_P(BarProportionsTable, FollowOrientationAndFontLevel) {
  const ProportionCase& c = GetParam();
  const BarProportions p = bar_proportions(c.landscape, c.level);
  EXPECT_NEAR(p.ratio, c.ratio, 1e-12);
  EXPECT_NEAR(p.padding_ratio, c.padding_ratio, 1e-12);
  EXPECT_EQ(p.canvas_width, c.canvas_width);
}

INSTANTIATE_TEST_SUITE_P(
    WatermarkBar, BarProportionsTable,
    ::testing::Values(ProportionCase{true, 2, 0.08, 0.44, 12500}, ProportionCase{true, 3, 0.10, 0.40, 10000},
                      ProportionCase{true, 4, 0.12, 0.36, 8333}, ProportionCase{true, 5, 0.14, 0.32, 7142},
                      ProportionCase{true, 6, 0.16, 0.28, 6250}, ProportionCase{false, 2, 0.13, 0.62, 7692},
                      ProportionCase{false, 3, 0.15, 0.58, 6666}, ProportionCase{false, 4, 0.17, 0.54, 5882},
                      ProportionCase{false, 5, 0.19, 0.50, 5263}, ProportionCase{false, 6, 0.21, 0.46, 4761}),
    [](const auto& case_info) {
      return std::string(case_info.param.landscape ? "landscape" : "portrait") + "_L" + std::to_string(case_info.param.level);
    });

TEST(WatermarkBar, PortraitPaddingRatioLiesJustBelowItsRoundValue) {
  // The separator amount int(padding_ratio x 1000 x 0.8) is 431 at level 4,
  // and a column 660 high gets p = 329 at level 5.
  EXPECT_EQ(static_cast<int>(bar_proportions(false, 4).padding_ratio * 1000 * 0.8), 431);
  EXPECT_EQ(static_cast<int>(660 * bar_proportions(false, 5).padding_ratio), 329);
}

// The worked example: a landscape photo at level 2 with text images of
// 1200 x 290, 1900 x 270, 2400 x 290 and 1500 x 270 and a 500 x 500 logo.
// Both columns are 660 high and padded by 290 to 1240; scaled to 1000 the
// logo (padded to 940) is 532 wide, the left column 1532, the right 1935.
BarContent worked_example(Rgba background = WHITE) {
  return BarContent{flat(1200, 290, LEFT_TOP),     flat(1900, 270, LEFT_BOTTOM), flat(2400, 290, RIGHT_TOP),
                    flat(1500, 270, RIGHT_BOTTOM), flat(500, 500, LOGO),         background};
}

// Rows of the scaled columns: top texts from 290 / 1240 to 580 / 1240 of the
// height, bottom texts from 680 / 1240 to 950 / 1240; the logo from 220 / 940
// to 720 / 940.
constexpr int TOP_TEXT_ROW = 350;
constexpr int BOTTOM_TEXT_ROW = 650;
constexpr int LOGO_ROW = 500;

TEST(WatermarkBar, LogoOnTheLeftPlacesSpacerLogoAndColumnsAsWorkedOut) {
  const VImage bar = watermark_bar(bar_proportions(true, 2), worked_example(), LogoPlacement::left);
  ASSERT_EQ(bar.width(), 12500);
  ASSERT_EQ(bar.height(), 1000);
  EXPECT_EQ(bar.bands(), 3);

  // The spacer line at 0 to 19 and the gap after it show the background.
  EXPECT_EQ(at(bar, 0, 500), WHITE);
  EXPECT_EQ(at(bar, 20, 500), WHITE);
  // The logo from x = 220, 532 wide, its padding showing the background.
  EXPECT_EQ(at(bar, 219, LOGO_ROW), WHITE);
  EXPECT_TRUE(near(at(bar, 223, LOGO_ROW), LOGO));
  EXPECT_TRUE(near(at(bar, 748, LOGO_ROW), LOGO));
  EXPECT_EQ(at(bar, 752, LOGO_ROW), WHITE);
  EXPECT_EQ(at(bar, 486, 100), WHITE);
  EXPECT_TRUE(near(at(bar, 486, 240), LOGO));
  EXPECT_EQ(at(bar, 486, 225), WHITE);
  // The left column from x = 952, the right one from x = 10365.
  EXPECT_EQ(at(bar, 951, TOP_TEXT_ROW), WHITE);
  EXPECT_TRUE(near(at(bar, 955, TOP_TEXT_ROW), LEFT_TOP));
  EXPECT_TRUE(near(at(bar, 955, BOTTOM_TEXT_ROW), LEFT_BOTTOM));
  EXPECT_TRUE(near(at(bar, 952 + 1525, BOTTOM_TEXT_ROW), LEFT_BOTTOM));
  EXPECT_EQ(at(bar, 952 + 1532, BOTTOM_TEXT_ROW), WHITE);
  EXPECT_EQ(at(bar, 10364, TOP_TEXT_ROW), WHITE);
  EXPECT_TRUE(near(at(bar, 10368, TOP_TEXT_ROW), RIGHT_TOP));
  EXPECT_TRUE(near(at(bar, 10368, BOTTOM_TEXT_ROW), RIGHT_BOTTOM));
  EXPECT_TRUE(near(at(bar, 12500 - 204, TOP_TEXT_ROW), RIGHT_TOP));
  EXPECT_EQ(at(bar, 12500 - 200, TOP_TEXT_ROW), WHITE);
  // Texts begin 290 / 1240 of the height (about row 234) below the top.
  EXPECT_EQ(at(bar, 1200, 229), WHITE);
  EXPECT_TRUE(near(at(bar, 1200, 238), LEFT_TOP));
  // No separator anywhere between the columns.
  EXPECT_EQ(at(bar, 10159, LOGO_ROW), WHITE);
}

TEST(WatermarkBar, LogoOnTheRightStandsBehindAGreySeparator) {
  const VImage bar = watermark_bar(bar_proportions(true, 2), worked_example(), LogoPlacement::right);
  // Left column at 200.
  EXPECT_EQ(at(bar, 199, TOP_TEXT_ROW), WHITE);
  EXPECT_TRUE(near(at(bar, 203, TOP_TEXT_ROW), LEFT_TOP));
  // Right column at 10365.
  EXPECT_EQ(at(bar, 10364, TOP_TEXT_ROW), WHITE);
  EXPECT_TRUE(near(at(bar, 10368, TOP_TEXT_ROW), RIGHT_TOP));
  // Separator at 10153, 12 wide, grey over the middle 1000 / 1704 of the
  // height (padded by 352 above and below).
  EXPECT_EQ(at(bar, 10152, LOGO_ROW), WHITE);
  EXPECT_TRUE(near(at(bar, 10159, LOGO_ROW), SEPARATOR, 4));
  EXPECT_EQ(at(bar, 10165, LOGO_ROW), WHITE);
  EXPECT_EQ(at(bar, 10159, 150), WHITE);
  EXPECT_TRUE(near(at(bar, 10159, 215), SEPARATOR, 4));
  EXPECT_TRUE(near(at(bar, 10159, 785), SEPARATOR, 4));
  EXPECT_EQ(at(bar, 10159, 850), WHITE);
  // Logo at 9421, 532 wide.
  EXPECT_EQ(at(bar, 9420, LOGO_ROW), WHITE);
  EXPECT_TRUE(near(at(bar, 9424, LOGO_ROW), LOGO));
  EXPECT_TRUE(near(at(bar, 9949, LOGO_ROW), LOGO));
  EXPECT_EQ(at(bar, 9953, LOGO_ROW), WHITE);
  // Nothing at the left edge.
  EXPECT_EQ(at(bar, 10, LOGO_ROW), WHITE);
}

TEST(WatermarkBar, WithoutLogoOnlyTheColumnsArePlaced) {
  const Rgba dark{0x21, 0x21, 0x21, 255};
  const VImage bar = watermark_bar(bar_proportions(true, 2), worked_example(dark), LogoPlacement::none);
  EXPECT_TRUE(near(at(bar, 203, TOP_TEXT_ROW), LEFT_TOP));
  EXPECT_TRUE(near(at(bar, 10368, TOP_TEXT_ROW), RIGHT_TOP));
  for (int x : {10, 100, 5000, 9687, 10159}) EXPECT_EQ(at(bar, x, LOGO_ROW), dark) << "x = " << x;
  // Between and beside the texts the background shows.
  EXPECT_EQ(at(bar, 203, 500), dark);
  EXPECT_EQ(at(bar, 215, 500), dark);
  EXPECT_EQ(at(bar, 1600, TOP_TEXT_ROW), dark);
}

TEST(WatermarkBar, PortraitCanvasUsesPortraitProportions) {
  const VImage bar = watermark_bar(bar_proportions(false, 2), worked_example(), LogoPlacement::left);
  EXPECT_EQ(bar.width(), 7692);
  EXPECT_EQ(bar.height(), 1000);
  // Columns padded by int(660 x 0.62) = 409 to 1478: the left column is
  // 1900 x 1000 / 1478 = 1285.5 wide, so the logo (padded by int(0.62 x 500)
  // = 310 to 1120, 446 wide) ends at 666 and the left column starts at 866.
  EXPECT_TRUE(near(at(bar, 870, TOP_TEXT_ROW), LEFT_TOP));
  EXPECT_EQ(at(bar, 865, TOP_TEXT_ROW), WHITE);
}

TEST(WatermarkBar, TallRightColumnLosesItsLowestRows) {
  // Left 100 + 100 + 100 = 300 high, right 500 + 100 + 400 = 1000: p = 440,
  // the left column 1180, the right one padded to 1440 and cut by 260 rows,
  // so its bottom text reaches the bar's bottom edge.
  const BarContent content{flat(100, 100, LEFT_TOP),   flat(100, 100, LEFT_BOTTOM), flat(100, 500, RIGHT_TOP),
                           flat(100, 400, RIGHT_BOTTOM), flat(10, 10, LOGO),          WHITE};
  const VImage bar = watermark_bar(bar_proportions(true, 2), content, LogoPlacement::none);
  const int right_x = 12500 - 85 - 200 + 40;
  EXPECT_TRUE(near(at(bar, right_x, 999), RIGHT_BOTTOM));
  EXPECT_TRUE(near(at(bar, right_x, 900), RIGHT_BOTTOM));
  EXPECT_TRUE(near(at(bar, right_x, 500), RIGHT_TOP));
  // The left column keeps its bottom padding.
  EXPECT_EQ(at(bar, 240, 990), WHITE);
}

TEST(WatermarkBar, AttachedBarTakesThePictureWidthUnderTheUnchangedPicture) {
  // The picture keeps every pixel's colour, transparent ones included.
  const VImage picture = raster::paste(flat(60, 40, Rgba{10, 120, 30, 255}), flat(1, 1, Rgba{90, 80, 70, 0}), 5, 5);
  // Left half of the bar red, right half dark.
  const Rgba dark{0x21, 0x21, 0x21, 255};
  const VImage bar = raster::paste(raster::new_rgb_canvas(125, 10, dark), flat(62, 10, Rgba{220, 0, 0, 255}), 0, 0);
  const VImage framed = attach_bar(picture, bar);
  ASSERT_EQ(framed.width(), 60);
  ASSERT_EQ(framed.height(), 45);  // 10 x 60 / 125 = 4.8 rounds to 5
  EXPECT_EQ(framed.bands(), 3);
  EXPECT_EQ(at(framed, 0, 0), (Rgba{10, 120, 30, 255}));
  EXPECT_EQ(at(framed, 5, 5), (Rgba{90, 80, 70, 255}));
  EXPECT_EQ(at(framed, 59, 39), (Rgba{10, 120, 30, 255}));
  EXPECT_TRUE(near(at(framed, 5, 42), (Rgba{220, 0, 0, 255})));
  EXPECT_TRUE(near(at(framed, 55, 42), dark));
}

TEST(WatermarkBar, WorkedExampleBarIs480HighUnderA6000WidePicture) {
  const VImage bar = watermark_bar(bar_proportions(true, 2), worked_example(), LogoPlacement::left);
  const VImage framed = attach_bar(flat(6000, 4000, Rgba{1, 2, 3, 255}), bar);
  EXPECT_EQ(framed.width(), 6000);
  EXPECT_EQ(framed.height(), 4480);
  // The right column starts at about 10365 x 0.48 = 4975.
  EXPECT_TRUE(near(at(framed, 4980, 4000 + 168), RIGHT_TOP, 3));
  EXPECT_EQ(at(framed, 4970, 4000 + 168), WHITE);
}

}  // namespace
}  // namespace vellora::layout

namespace vellora::layout {
namespace {

TEST(WatermarkBar, ScaledBarEqualsTheWholeBarScaled) {
  // Half-transparent texts and logo, so their edges blend into the
  // background, at a shrink, a strong shrink and an enlargement.
  const BarContent content{flat(1200, 290, Rgba{200, 0, 0, 128}),    flat(1900, 270, Rgba{0, 200, 0, 255}),
                           flat(2400, 290, Rgba{0, 0, 200, 200}),    flat(1500, 270, Rgba{200, 200, 0, 255}),
                           flat(500, 500, Rgba{0, 200, 200, 60}),     Rgba{0x21, 0x21, 0x21, 255}};
  for (LogoPlacement placement : {LogoPlacement::left, LogoPlacement::right, LogoPlacement::none}) {
    for (int width : {6000, 1201, 20000}) {
      const BarProportions proportions = bar_proportions(width < 20000, 3);
      const VImage whole = raster::resize_image_with_width(watermark_bar(proportions, content, placement), width);
      const VImage scaled = scaled_watermark_bar(proportions, content, placement, width);
      ASSERT_EQ(scaled.width(), whole.width());
      ASSERT_EQ(scaled.height(), whole.height());
      EXPECT_EQ((scaled.cast(VIPS_FORMAT_INT) - whole.cast(VIPS_FORMAT_INT)).abs().max(), 0.0)
          << "placement " << int(placement) << ", width " << width;
    }
  }
}

}  // namespace
}  // namespace vellora::layout
