#include "layout/caption_bar.h"

#include "raster/compose.h"
#include "support/fonts.h"
#include "support/golden.h"
#include "support/raster_support.h"
#include "support/reference_bars.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
using vips::VImage;

const char* const REGULAR = vellora::testing::REGULAR_FONT;
const char* const BOLD = vellora::testing::BOLD_FONT;
constexpr Rgba PHOTO{10, 120, 30, 255};
constexpr Rgba RED{0xD3, 0x2F, 0x2F, 255};

TEST(CaptionBar, ModelAndMakeTexts) {
  struct Case {
    const char* input;
    const char* model;
    const char* make;
  };
  const Case cases[] = {
      {"Z 6/II_x", "Z 6 II x", "Z"},
      {"NIKON CORPORATION", "NIKON CORPORATION", "NIKON"},
      {"", "", ""},
      {" Canon", " Canon", ""},
      {"FUJIFILM", "FUJIFILM", "FUJIFILM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caption_model(c.input), c.model) << c.input;
    EXPECT_EQ(caption_make(c.input), c.make) << c.input;
  }
}

TEST(CaptionBar, BlockPutsTheWordsOnTheirBottomEdgesOverCentredParameters) {
  // First line 300 + 100 + 500 + 100 + 200 = 1200 wide and 100 high; the
  // parameters 700 x 60 centred below a 100-pixel gap.
  const CaptionBlock block = caption_block({300, 80}, {500, 100}, {200, 90}, {700, 60});
  EXPECT_EQ(block.size.width, 1200);
  EXPECT_EQ(block.size.height, 260);
  const Size expected[4] = {{0, 20}, {400, 0}, {1000, 10}, {250, 200}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(block.at[i].width, expected[i].width) << i;
    EXPECT_EQ(block.at[i].height, expected[i].height) << i;
  }
  // Parameters wider than the first line: the line is centred instead, and
  // the line is at least as high as the 20-pixel word gaps.
  const CaptionBlock wide = caption_block({30, 10}, {50, 12}, {20, 9}, {801, 60});
  EXPECT_EQ(wide.size.height, 20 + 100 + 60);
  EXPECT_EQ(wide.at[0].width, (801 - 300) / 2);
  EXPECT_EQ(wide.at[0].height, 10);
  EXPECT_EQ(wide.at[3].width, 0);
}

struct GeometryCase {
  const char* name;
  int width;
  int height;
  double ratio;
  CaptionGeometry expected;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class CaptionGeometryExamples : public ::testing::TestWithParam<GeometryCase> {};

// A block of 3800 x 670 before scaling.
TEST_P(CaptionGeometryExamples, ScaleAndCentreTheBlock) {
  const GeometryCase& c = GetParam();
  const CaptionGeometry g = caption_geometry({3800, 670}, c.width, c.height, c.ratio);
  EXPECT_EQ(g.block_width, c.expected.block_width);
  EXPECT_EQ(g.block_height, c.expected.block_height);
  EXPECT_EQ(g.x, c.expected.x);
  EXPECT_EQ(g.y, c.expected.y);
  EXPECT_EQ(g.bar_height, c.expected.bar_height);
}

INSTANTIATE_TEST_SUITE_P(CaptionBar, CaptionGeometryExamples,
                         ::testing::Values(GeometryCase{"landscape", 6000, 4000, 0.16, {1815, 320, 2092, 160, 640}},
                                           GeometryCase{"portrait", 4000, 6000, 0.1, {1701, 300, 1149, 150, 600}},
                                           // 1701 wider than 1000 less 150 at each side:
                                           // scaled to 700 x 123 (670 x 700 / 3800 = 123.4), centred in the
                                           // same bar, 150 + (300 - 123) / 2 down.
                                           GeometryCase{"narrow", 1000, 6000, 0.1, {700, 123, 150, 238, 600}},
                                           // Margins of 150 would leave nothing of 200: a quarter, 50,
                                           // at each side; 670 x 100 / 3800 = 17.6.
                                           GeometryCase{"very narrow", 200, 6000, 0.1, {100, 18, 50, 291, 600}},
                                           // Just fitting the room beside the margins: 1815 + 2 x 160.
                                           GeometryCase{"fitting", 2135, 4000, 0.16, {1815, 320, 160, 160, 640}},
                                           GeometryCase{"a pixel short", 2134, 4000, 0.16, {1814, 320, 160, 160, 640}},
                                           // The lowest pictures that keep a row of text.
                                           GeometryCase{"low landscape", 40, 13, 0.16, {6, 1, 17, 0, 1}},
                                           GeometryCase{"low portrait", 40, 20, 0.1, {6, 1, 17, 0, 1}}),
                         [](const auto& case_info) {
                           std::string name = case_info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

TEST(CaptionBar, TooLowPictureIsRefusedClearly) {
  // int(12 x 0.16 x 0.5) = 0 and int(19 x 0.1 x 0.5) = 0.
  try {
    caption_geometry({380, 67}, 40, 12, 0.16);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "a 40 x 12 picture is too low for a caption bar: its text would be 0 pixels high");
  }
  EXPECT_THROW(caption_geometry({380, 67}, 40, 19, 0.1), Error);
}

class CaptionDrawing : public ::testing::Test {
protected:
  CaptionContent content() const {
    return CaptionContent{{raster::TextRun("Shot on", m_regular), Rgba{0x21, 0x21, 0x21, 255}},
                          {raster::TextRun("Z 6 II", m_bold), RED},
                          {raster::TextRun("NIKON", m_bold), Rgba{0x21, 0x21, 0x21, 255}},
                          {raster::TextRun("50mm  f/1.8  1/1000s  ISO100", m_regular), Rgba{0x9E, 0x9E, 0x9E, 255}}};
  }
  raster::Font m_regular = raster::Font::open(REGULAR, 240);
  raster::Font m_bold = raster::Font::open(BOLD, 260);
};

// The rows and columns of `image` holding any pixel that is not white, as
// {left, top, right, bottom} (inclusive).
std::array<int, 4> ink_box(const VImage& image) {
  const std::vector<Rgba> pixels = all_pixels(image);
  std::array<int, 4> box{image.width(), image.height(), -1, -1};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (close_to(pixels[i], WHITE, 24)) continue;
    const int x = static_cast<int>(i % std::size_t(image.width()));
    const int y = static_cast<int>(i / std::size_t(image.width()));
    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  }
  return box;
}

TEST_F(CaptionDrawing, BarUnderThePictureMatchesTheScaledDesignSizeBlock) {
  const CaptionContent caption = content();
  // The last picture is narrower than the block, which is scaled down to
  // keep its margins beside it.
  for (auto [width, height, ratio] :
       {std::tuple{6000, 4000, 0.16}, {1200, 800, 0.16}, {800, 1200, 0.1}, {200, 6000, 0.1}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const VImage framed = add_caption_bar(flat(width, height, PHOTO), caption, ratio);
    EXPECT_EQ(framed.bands(), 3);
    EXPECT_EQ(at(framed, width - 1, height - 1), PHOTO);
    const VImage bar = framed.crop(0, height, width, framed.height() - height);
    const VImage block = testing::reference_caption_block(caption);
    const CaptionGeometry g = caption_geometry({block.width(), block.height()}, width, height, ratio);
    EXPECT_EQ(bar.height(), g.bar_height);
    // The reference: the design-size block scaled and laid over white.
    const VImage scaled = raster::flatten_onto(raster::resize_image_with_height(block, g.block_height), WHITE);
    const VImage reference = raster::paste(raster::new_rgb_canvas(width, g.bar_height, WHITE), scaled, g.x, g.y);
    EXPECT_LT((bar.cast(VIPS_FORMAT_INT) - reference.cast(VIPS_FORMAT_INT)).abs().avg(), 1.5);
    const auto want = ink_box(reference);
    const auto got = ink_box(bar);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 2) << "edge " << i;
    // The model in bold red on the first line.
    bool red = false;
    for (const Rgba& p : all_pixels(bar)) red = red || close_to(p, RED, 30);
    EXPECT_TRUE(red);
  }
}

// Blocks that fit their bars, landscape and portrait, drawn as they were
// recorded.
TEST_F(CaptionDrawing, BarsThatFitDrawAsRecorded) {
  vellora::testing::expect_matches_golden(caption_bar(content(), 1500, 1000, 0.16), "caption_landscape");
  vellora::testing::expect_matches_golden(caption_bar(content(), 1000, 1500, 0.1), "caption_portrait");
}

// A long model on a narrow portrait picture: bar 200 x 60 (text 30 high,
// vp 15), the block narrowed to the 170 between the margins. Every inked
// pixel lies inside them, red model included, with room above and below.
TEST_F(CaptionDrawing, BlockWiderThanThePictureIsScaledBetweenTheMargins) {
  CaptionContent caption = content();
  caption.model.run = raster::TextRun("PowerShot SX740 HS Digital Camera", m_bold);
  const VImage bar = caption_bar(caption, 200, 600, 0.1);
  ASSERT_EQ(bar.width(), 200);
  ASSERT_EQ(bar.height(), 60);
  const auto box = ink_box(bar);
  EXPECT_GE(box[0], 15);
  EXPECT_LE(box[2], 184);
  EXPECT_GT(box[2] - box[0], 150);
  EXPECT_GT(box[1], 15);
  EXPECT_LT(box[3], 45);
  bool red = false;
  for (const Rgba& p : all_pixels(bar)) red = red || p.r - std::max(p.g, p.b) > 60;
  EXPECT_TRUE(red);
}

TEST_F(CaptionDrawing, TransparentPicturePixelsKeepTheirColour) {
  const VImage picture = raster::paste(flat(50, 40, PHOTO), flat(1, 1, Rgba{90, 80, 70, 0}), 3, 4);
  const VImage framed = add_caption_bar(picture, content(), 0.16);
  EXPECT_EQ(at(framed, 3, 4), (Rgba{90, 80, 70, 255}));
}

}  // namespace
}  // namespace vellora::layout
