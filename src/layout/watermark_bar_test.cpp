#include "layout/watermark_bar.h"

#include "raster/compose.h"
#include "support/fonts.h"
#include "support/golden.h"
#include "support/raster_support.h"
#include "support/reference_bars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace vellora::layout {
namespace {

using raster::Rgba;
using raster::WHITE;
using raster::testing::all_pixels;
using raster::testing::at;
using raster::testing::close_to;
using raster::testing::flat;
using raster::testing::near;
using vips::VImage;
using Kind = BarElement::Kind;
using testing::reference_watermark_bar;

const char* const REGULAR = vellora::testing::REGULAR_FONT;
const char* const BOLD = vellora::testing::BOLD_FONT;

struct ProportionCase {
  bool landscape;
  int level;
  double ratio;
  double padding_ratio;
  int canvas_width;
};

void PrintTo(const ProportionCase& c, std::ostream* os) { *os << (c.landscape ? "landscape" : "portrait") << " L" << c.level; }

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
      return std::string(case_info.param.landscape ? "landscape" : "portrait") + "_L" +
             std::to_string(case_info.param.level);
    });

// A landscape bar at level 2 with text images of 1200 x 290, 1900 x 270, 2400 x 290
// and 1500 x 270 and a 500 x 500 logo.
const BarSizes TYPICAL_SIZES{{1200, 290}, {1900, 270}, {2400, 290}, {1500, 270}, {500, 500}};

struct Expected {
  Kind kind;
  int x;
  int width;
  Size source;
  int content_top;
  int content_bottom;
};

void expect_plan(const std::vector<BarElement>& plan, const std::vector<Expected>& expected) {
  ASSERT_EQ(plan.size(), expected.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE("element " + std::to_string(i));
    EXPECT_EQ(plan[i].kind, expected[i].kind);
    EXPECT_EQ(plan[i].x, expected[i].x);
    EXPECT_EQ(plan[i].width, expected[i].width);
    EXPECT_EQ(plan[i].source.width, expected[i].source.width);
    EXPECT_EQ(plan[i].source.height, expected[i].source.height);
    EXPECT_EQ(plan[i].content_top, expected[i].content_top);
    EXPECT_EQ(plan[i].content_bottom, expected[i].content_bottom);
  }
}

// Both columns 660 high, p = int(660 x 0.44) = 290, so 1240 high; the
// logo padded by 220 to 940. Scaled to 1000: logo 532, left column 1532,
// right column 1935, separator (padded by 352 to 1704) 12.
TEST(WatermarkBar, PlanWithTheLogoOnTheLeft) {
  expect_plan(plan_bar(bar_proportions(true, 2), TYPICAL_SIZES, LogoPlacement::Left),
              {{Kind::Spacer, 0, 20, {20, 1000}, 0, 0},
               {Kind::Logo, 220, 532, {500, 940}, 220, 720},
               {Kind::LeftColumn, 952, 1532, {1900, 1240}, 290, 950},
               {Kind::RightColumn, 10365, 1935, {2400, 1240}, 290, 950}});
}

TEST(WatermarkBar, PlanWithTheLogoOnTheRight) {
  expect_plan(plan_bar(bar_proportions(true, 2), TYPICAL_SIZES, LogoPlacement::Right),
              {{Kind::LeftColumn, 200, 1532, {1900, 1240}, 290, 950},
               {Kind::RightColumn, 10365, 1935, {2400, 1240}, 290, 950},
               {Kind::Separator, 10153, 12, {20, 1704}, 352, 1352},
               {Kind::Logo, 9421, 532, {500, 940}, 220, 720}});
}

TEST(WatermarkBar, PlanWithoutLogo) {
  expect_plan(plan_bar(bar_proportions(true, 2), TYPICAL_SIZES, LogoPlacement::None),
              {{Kind::LeftColumn, 200, 1532, {1900, 1240}, 290, 950},
               {Kind::RightColumn, 10365, 1935, {2400, 1240}, 290, 950}});
}

TEST(WatermarkBar, PortraitPlanUsesPortraitProportions) {
  // p = int(660 x 0.62) = 409, columns 1478 high: the left one 1285.5 wide
  // rounds to 1286; the logo padded by int(0.62 x 500) = 310 to 1120 is
  // 446 wide. Canvas 7692.
  const std::vector<BarElement> plan = plan_bar(bar_proportions(false, 2), TYPICAL_SIZES, LogoPlacement::Left);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[1].width, 446);
  EXPECT_EQ(plan[2].x, 866);
  EXPECT_EQ(plan[2].width, 1286);
  EXPECT_EQ(plan[3].x, 7692 - 200 - plan[3].width);
  // At level 5 a column 660 high gets p = 329, not 330.
  EXPECT_EQ(plan_bar(bar_proportions(false, 5), TYPICAL_SIZES, LogoPlacement::None)[0].content_top, 329);
  // At level 4 the separator is padded by 431, not 432.
  EXPECT_EQ(plan_bar(bar_proportions(false, 4), TYPICAL_SIZES, LogoPlacement::Right)[2].content_top, 431);
}

TEST(WatermarkBar, TallRightColumnLosesItsLowestRows) {
  // Left 100 + 100 + 100 = 300 high, right 500 + 100 + 400 = 1000: p = 440,
  // both columns 1180 high; the right one's content would end at 1440.
  const BarSizes sizes{{100, 100}, {100, 100}, {100, 500}, {100, 400}, {10, 10}};
  const std::vector<BarElement> plan = plan_bar(bar_proportions(true, 2), sizes, LogoPlacement::None);
  EXPECT_EQ(plan[1].source.height, 1180);
  EXPECT_EQ(plan[1].content_top, 440);
  EXPECT_EQ(plan[1].content_bottom, 1180);
}

struct FitCase {
  const char* name;
  LogoPlacement placement;
  BarSizes sizes;
  // The left column's x and width, the right column's, and where the logo
  // stands (0 when it is not drawn).
  struct {
    int left_x, left_width, right_x, right_width, logo_x;
  } expected;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class ColumnsThatMeet : public ::testing::TestWithParam<FitCase> {};

// Landscape, level 2: canvas 12500, columns 1240 high (p = 290). A top text
// 13000 wide makes a column 10484 wide, 1900 one 1532, 2400 one 1935; the
// logo is 532 and the separator 12 wide.
TEST_P(ColumnsThatMeet, WiderColumnNarrowsUntilAWholeGapLiesBetweenTheSides) {
  const FitCase& c = GetParam();
  const std::vector<BarElement> plan = plan_bar(bar_proportions(true, 2), c.sizes, c.placement);
  const BarElement* left = nullptr;
  const BarElement* right = nullptr;
  const BarElement* logo = nullptr;
  for (const BarElement& e : plan) {
    if (e.kind == Kind::LeftColumn) left = &e;
    if (e.kind == Kind::RightColumn) right = &e;
    if (e.kind == Kind::Logo) logo = &e;
  }
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->x, c.expected.left_x);
  EXPECT_EQ(left->width, c.expected.left_width);
  EXPECT_EQ(right->x, c.expected.right_x);
  EXPECT_EQ(right->width, c.expected.right_width);
  if (logo != nullptr) {
    EXPECT_EQ(logo->x, c.expected.logo_x);
  }
  // The texts shrink with their column's width; height and rows stay.
  const int left_full = raster::scaled_width(std::max(c.sizes.left_top.width, c.sizes.left_bottom.width), 1240, 1000);
  const int right_full =
      raster::scaled_width(std::max(c.sizes.right_top.width, c.sizes.right_bottom.width), 1240, 1000);
  EXPECT_DOUBLE_EQ(left->text_scale, double(c.expected.left_width) / left_full);
  EXPECT_DOUBLE_EQ(right->text_scale, double(c.expected.right_width) / right_full);
  for (const BarElement* column : {left, right}) {
    EXPECT_EQ(column->source.height, 1240);
    EXPECT_EQ(column->content_top, 290);
  }
}

INSTANTIATE_TEST_SUITE_P(WatermarkBar, ColumnsThatMeet,
                         ::testing::Values(
                             // Left 200 to 10684 would run over the right column at 10365:
                             // 10684 + 200 - 10365 = 519 comes off the wider, left one.
                             FitCase{"LongLeftWithoutLogo",
                                     LogoPlacement::None,
                                     {{13000, 290}, {1900, 270}, {2400, 290}, {1500, 270}, {500, 500}},
                                     {200, 9965, 10365, 1935, 0}},
                             // With the logo on the left the left column starts at 952: 11436
                             // + 200 - 10365 = 1271 comes off it.
                             FitCase{"LongLeftAfterTheLogo",
                                     LogoPlacement::Left,
                                     {{13000, 290}, {1900, 270}, {2400, 290}, {1500, 270}, {500, 500}},
                                     {952, 9213, 10365, 1935, 220}},
                             // The right column at 1816 pushes separator and logo to 1604 and
                             // 872, under the left column (200 to 1732): 1732 + 200 - 872 =
                             // 1060 comes off the right column, and the logo moves to 1932.
                             FitCase{"LongRightPushesTheLogo",
                                     LogoPlacement::Right,
                                     {{1200, 290}, {1900, 270}, {13000, 290}, {1500, 270}, {500, 500}},
                                     {200, 1532, 2876, 9424, 1932}},
                             // Both 10484: taking 9068 off one would leave it narrower than the
                             // other, so both get half of the 11900 left.
                             FitCase{"BothLong",
                                     LogoPlacement::None,
                                     {{13000, 290}, {1900, 270}, {13000, 290}, {1500, 270}, {500, 500}},
                                     {200, 5950, 6350, 5950, 0}},
                             // Columns that just meet are left alone: left 200 to 10365. One
                             // pixel more and the whole gap is taken off: 10166 - 201.
                             FitCase{"TouchingIsNotOverlapping",
                                     LogoPlacement::None,
                                     {{12605, 290}, {1900, 270}, {2400, 290}, {1500, 270}, {500, 500}},
                                     {200, 10165, 10365, 1935, 0}},
                             FitCase{"OnePixelOverTakesAWholeGap",
                                     LogoPlacement::None,
                                     {{12606, 290}, {1900, 270}, {2400, 290}, {1500, 270}, {500, 500}},
                                     {200, 9965, 10365, 1935, 0}},
                             // A logo far wider than the bar leaves no room: nothing moves.
                             FitCase{"NoRoomLeft",
                                     LogoPlacement::Right,
                                     {{1200, 290}, {1900, 270}, {2400, 290}, {1500, 270}, {30000, 500}},
                                     {200, 1532, 10365, 1935, 10153 - 200 - 31915}}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Real texts and a flat logo, for the drawings.
class BarDrawing : public ::testing::Test {
protected:
  BarContent content(Rgba background = WHITE, const std::string& right_bottom = "2023-01-02 13:04") const {
    return BarContent{{raster::TextRun("NIKON Z 7", m_bold), Rgba{200, 0, 0, 255}},
                      {raster::TextRun("50mm  f/1.8  1/1000s  ISO100", m_regular), Rgba{0, 150, 0, 255}},
                      {raster::TextRun("NIKKOR Z 50mm f/1.8 S", m_bold), Rgba{0, 0, 200, 255}},
                      {raster::TextRun(right_bottom, m_regular), Rgba{150, 150, 0, 255}},
                      flat(300, 200, LOGO),
                      background};
  }

  static constexpr Rgba LOGO{0, 200, 200, 255};
  raster::Font m_regular = raster::Font::open(REGULAR, 240);
  raster::Font m_bold = raster::Font::open(BOLD, 260);
};

// The columns of `image` between rows [top, bottom) holding any pixel that
// is not `background`, as [first, last]; {-1, -1} when there are none.
std::pair<int, int> ink_columns(const VImage& image, int top, int bottom, Rgba background) {
  const std::vector<Rgba> pixels = all_pixels(image.crop(0, top, image.width(), bottom - top));
  int first = -1;
  int last = -1;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (close_to(pixels[i], background, 24)) continue;
    const int x = static_cast<int>(i % std::size_t(image.width()));
    if (first < 0 || x < first) first = x;
    last = std::max(last, x);
  }
  return {first, last};
}

TEST_F(BarDrawing, DesignSizeBarPlacesEveryElementAsPlanned) {
  const BarContent bar_content = content();
  const BarProportions proportions = bar_proportions(true, 2);
  const VImage bar = reference_watermark_bar(proportions, bar_content, LogoPlacement::Right);
  ASSERT_EQ(bar.width(), 12500);
  ASSERT_EQ(bar.height(), 1000);
  EXPECT_EQ(bar.bands(), 3);
  const std::vector<BarElement> plan = plan_bar(proportions, bar_sizes(bar_content), LogoPlacement::Right);
  const BarElement& logo = plan[3];
  const BarElement& separator = plan[2];
  EXPECT_EQ(at(bar, logo.x + logo.width / 2, 500), LOGO);
  EXPECT_EQ(at(bar, logo.x - 3, 500), WHITE);
  EXPECT_EQ(at(bar, logo.x + logo.width / 2, 100), WHITE);
  EXPECT_TRUE(near(at(bar, separator.x + separator.width / 2, 500), Rgba{0xCB, 0xCB, 0xC9, 255}, 3));
  EXPECT_EQ(at(bar, separator.x + separator.width / 2, 100), WHITE);
  // The texts' ink starts at their columns' left edges, 200 from the bar's.
  EXPECT_NEAR(ink_columns(bar, 300, 400, WHITE).first, 200, 30);
  EXPECT_EQ(ink_columns(bar.crop(0, 0, 190, 1000), 0, 1000, WHITE).first, -1);
}

// Also with a right-bottom text so long that the right column is narrowed.
TEST_F(BarDrawing, DrawnAtTheFinalSizeItMatchesTheScaledDesignSizeBar) {
  const std::string long_text = "7.1 - 21.3 mm (35 mm equivalent: 33.8 - 101.5 mm) 7.1 - 21.3 mm (35 mm equivalent)";
  for (LogoPlacement placement : {LogoPlacement::Left, LogoPlacement::Right, LogoPlacement::None}) {
    for (auto [landscape, width, right_bottom] : {std::tuple{true, 6000, "2023-01-02 13:04"},
                                                  {true, 1200, "2023-01-02 13:04"},
                                                  {false, 4000, "2023-01-02 13:04"},
                                                  {false, 9000, "2023-01-02 13:04"},
                                                  {true, 1200, long_text.c_str()}}) {
      SCOPED_TRACE("placement " + std::to_string(int(placement)) + ", width " + std::to_string(width) + ", " +
                   right_bottom);
      const Rgba background{0x21, 0x21, 0x21, 255};
      const BarContent bar_content = content(background, right_bottom);
      const BarProportions proportions = bar_proportions(landscape, 2);
      const VImage reference =
          raster::resize_image_with_width(reference_watermark_bar(proportions, bar_content, placement), width);
      const VImage drawn = scaled_watermark_bar(proportions, bar_content, placement, width);
      ASSERT_EQ(drawn.width(), reference.width());
      ASSERT_EQ(drawn.height(), reference.height());
      EXPECT_EQ(drawn.bands(), 3);
      const VImage difference = (drawn.cast(VIPS_FORMAT_INT) - reference.cast(VIPS_FORMAT_INT)).abs();
      EXPECT_LT(difference.avg(), 1.5);
      // Every element's ink spans the same columns within a pixel or two.
      const std::vector<BarElement> plan = plan_bar(proportions, bar_sizes(bar_content), placement);
      const bool narrowed = right_bottom == long_text;
      EXPECT_EQ(std::any_of(plan.begin(), plan.end(), [](const BarElement& e) { return e.text_scale < 1; }), narrowed);
      const double across = double(width) / proportions.canvas_width;
      for (const BarElement& e : plan) {
        const int left = std::max(0, static_cast<int>(e.x * across) - 3);
        const int right = std::min(width, static_cast<int>((e.x + e.width) * across) + 4);
        const auto want =
            ink_columns(reference.crop(left, 0, right - left, reference.height()), 0, reference.height(), background);
        const auto got = ink_columns(drawn.crop(left, 0, right - left, drawn.height()), 0, drawn.height(), background);
        EXPECT_NEAR(got.first, want.first, 2) << "element at " << e.x;
        EXPECT_NEAR(got.second, want.second, 2) << "element at " << e.x;
      }
    }
  }
}

TEST_F(BarDrawing, CutRightColumnReachesTheBottomEdge) {
  // A right column much taller than the left: its bottom text is cut at the
  // bar's lower edge in both drawings.
  const raster::Font huge = raster::Font::open(REGULAR, 900);
  BarContent bar_content = content();
  bar_content.right_bottom.run = raster::TextRun("WWW", huge);
  const BarProportions proportions = bar_proportions(true, 2);
  const std::vector<BarElement> plan = plan_bar(proportions, bar_sizes(bar_content), LogoPlacement::None);
  ASSERT_EQ(plan[1].content_bottom, plan[1].source.height);
  const VImage design = reference_watermark_bar(proportions, bar_content, LogoPlacement::None);
  const VImage drawn = scaled_watermark_bar(proportions, bar_content, LogoPlacement::None, 6000);
  EXPECT_NE(ink_columns(design, 997, 1000, WHITE).first, -1);
  EXPECT_NE(ink_columns(drawn, drawn.height() - 2, drawn.height(), WHITE).first, -1);
}

struct GoldenBarCase {
  const char* name;
  bool landscape;
  LogoPlacement placement;
  Rgba background;
  int width;
};

void PrintTo(const GoldenBarCase& c, std::ostream* os) { *os << c.name; }

class GoldenBars : public BarDrawing, public ::testing::WithParamInterface<GoldenBarCase> {};

// Bars whose elements all fit, in the shapes of the usual examples (level 2,
// a square logo with a transparent hole), drawn as they were recorded.
TEST_P(GoldenBars, DrawAsRecorded) {
  const GoldenBarCase& c = GetParam();
  BarContent bar_content = content(c.background);
  bar_content.logo = raster::paste(flat(500, 500, Rgba{0, 120, 200, 255}), flat(200, 200, Rgba{0, 0, 0, 0}), 150, 150);
  vellora::testing::expect_matches_golden(
      scaled_watermark_bar(bar_proportions(c.landscape, 2), bar_content, c.placement, c.width), c.name);
}

INSTANTIATE_TEST_SUITE_P(WatermarkBar, GoldenBars,
                         ::testing::Values(GoldenBarCase{"bar_left", true, LogoPlacement::Left, WHITE, 1500},
                                           GoldenBarCase{"bar_right_dark", true, LogoPlacement::Right,
                                                         Rgba{0x21, 0x21, 0x21, 255}, 1500},
                                           GoldenBarCase{"bar_none", true, LogoPlacement::None, WHITE, 1500},
                                           GoldenBarCase{"bar_portrait_right", false, LogoPlacement::Right, WHITE,
                                                         1000}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

struct OverlapCase {
  const char* name;
  int level;  // 2, 4 or 6: both font levels 1, 2 or 3
  LogoPlacement placement;
  const char* left_top;
  const char* left_bottom;
  const char* right_top;
  const char* right_bottom;
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class OverlappingBars : public ::testing::TestWithParam<OverlapCase> {};

// Texts long enough to run into what stands right of them, drawn 1500 wide.
// The left texts are red, the right texts blue, the logo green: reading the
// bar column by column, the last red column and the first blue or green one
// after it have only background between them, at least the 200-pixel gap
// of the design canvas wide, and the texts of both sides are still there.
TEST_P(OverlappingBars, KeepAClearGapBetweenTheLeftTextsAndWhatFollows) {
  const OverlapCase& c = GetParam();
  const int regular_size = c.level == 2 ? 240 : c.level == 4 ? 250 : 300;
  const int bold_size = c.level == 2 ? 260 : c.level == 4 ? 290 : 320;
  const raster::Font regular = raster::Font::open(REGULAR, regular_size);
  const raster::Font bold = raster::Font::open(BOLD, bold_size);
  const BarContent content{{raster::TextRun(c.left_top, bold), Rgba{220, 0, 0, 255}},
                           {raster::TextRun(c.left_bottom, regular), Rgba{180, 0, 0, 255}},
                           {raster::TextRun(c.right_top, bold), Rgba{0, 0, 220, 255}},
                           {raster::TextRun(c.right_bottom, regular), Rgba{0, 0, 180, 255}},
                           // A word-mark's proportions.
                           flat(680, 150, Rgba{0, 160, 0, 255}),
                           WHITE};
  const BarProportions proportions = bar_proportions(true, c.level);
  const int width = 1500;
  const VImage bar = scaled_watermark_bar(proportions, content, c.placement, width);

  // Per column, whether it holds a reddish pixel, a bluish or greenish one,
  // and any pixel clearly off the background; a pixel of a text's or the
  // logo's edge that counts as ink counts as its colour too.
  const std::vector<Rgba> pixels = all_pixels(bar);
  std::vector<int> reddish(std::size_t(width), 0), other(std::size_t(width), 0), inked(std::size_t(width), 0);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Rgba p = pixels[i];
    const std::size_t x = i % std::size_t(width);
    if (p.r - std::max(p.g, p.b) > 20) reddish[x] = 1;
    if (p.b - std::max(p.r, p.g) > 20 || p.g - std::max(p.r, p.b) > 20) other[x] = 1;
    if (!close_to(p, WHITE, 40)) inked[x] = 1;
  }
  const auto first_red = std::find(reddish.begin(), reddish.end(), 1);
  ASSERT_NE(first_red, reddish.end()) << "no left text";
  const int last_red = static_cast<int>(std::find(reddish.rbegin(), reddish.rend(), 1).base() - reddish.begin()) - 1;
  const auto after = std::find(other.begin() + (first_red - reddish.begin()), other.end(), 1);
  ASSERT_NE(after, other.end()) << "nothing right of the left texts";
  const int first_other = static_cast<int>(after - other.begin());
  ASSERT_LT(last_red, first_other);
  for (int x = last_red + 1; x < first_other; ++x) EXPECT_EQ(inked[std::size_t(x)], 0) << "ink in column " << x;
  const double gap = 200.0 * width / proportions.canvas_width;
  EXPECT_GE(first_other - last_red - 1, gap - 2) << "the clear columns from " << last_red + 1;
  // The right texts are there, and so is the logo where one is drawn.
  int blue = 0;
  int green = 0;
  for (const Rgba& p : pixels) {
    blue += p.b - std::max(p.r, p.g) > 100;
    green += p.g - std::max(p.r, p.b) > 100;
  }
  EXPECT_GT(blue, 20);
  EXPECT_EQ(green > 20, c.placement != LogoPlacement::None);
}

INSTANTIATE_TEST_SUITE_P(
    WatermarkBar, OverlappingBars,
    ::testing::Values(OverlapCase{"CompactLensLogoRight", 2, LogoPlacement::Right, "Canon PowerShot SX740 HS",
                                  "4.3mm  f/3.3  1/250s  ISO100", "7.1 - 21.3 mm (35 mm equivalent: 33.8 - 101.5 mm)",
                                  "2023-05-06 10:11"},
                      OverlapCase{"CompactLensLogoLeft", 2, LogoPlacement::Left, "Canon PowerShot SX740 HS",
                                  "4.3mm  f/3.3  1/250s  ISO100", "7.1 - 21.3 mm (35 mm equivalent: 33.8 - 101.5 mm)",
                                  "2023-05-06 10:11"},
                      OverlapCase{"Level6WordMarkLogoRight", 6, LogoPlacement::Right, "NIKON Z 6_2",
                                  "50mm  f/1.8  1/1000s  ISO100", "NIKKOR Z 50mm f/1.8 S", "2023-01-02 13:04"},
                      OverlapCase{"LongTextsWithoutLogo", 4, LogoPlacement::None, "Canon PowerShot SX60 HS",
                                  "3.8mm  f/3.4  1/500s  ISO100", "3.8 - 247.0 mm (35 mm equivalent: 21.0 - 1365.0 mm)",
                                  "2023-05-06 10:11"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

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

TEST_F(BarDrawing, BarIs480HighUnderA6000WideLandscapePicture) {
  const VImage bar = scaled_watermark_bar(bar_proportions(true, 2), content(), LogoPlacement::Left, 6000);
  const VImage framed = attach_bar(flat(6000, 4000, Rgba{1, 2, 3, 255}), bar);
  EXPECT_EQ(framed.width(), 6000);
  EXPECT_EQ(framed.height(), 4480);
  EXPECT_EQ(at(framed, 3000, 3999), (Rgba{1, 2, 3, 255}));
}

}  // namespace
}  // namespace vellora::layout
