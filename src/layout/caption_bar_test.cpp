#include "layout/caption_bar.h"

#include "raster/compose.h"
#include "raster/test_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora::layout {
namespace {

using raster::Rgba;
using raster::WHITE;
using raster::testing::at;
using raster::testing::flat;
using vips::VImage;

constexpr Rgba PHOTO{10, 120, 30, 255};
constexpr Rgba BLOCK{200, 20, 20, 255};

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
  const Rgba shot_on{1, 1, 1, 255};
  const Rgba model{2, 2, 2, 255};
  const Rgba make{3, 3, 3, 255};
  const Rgba parameters{4, 4, 4, 255};
  // First line 300 + 100 + 500 + 100 + 200 = 1200 wide and 100 high; the
  // parameters 700 x 60 centred below a 100-pixel gap.
  const VImage block = caption_block(flat(300, 80, shot_on), flat(500, 100, model), flat(200, 90, make),
                                     flat(700, 60, parameters));
  ASSERT_EQ(block.width(), 1200);
  ASSERT_EQ(block.height(), 260);
  EXPECT_EQ(at(block, 0, 19).a, 0);
  EXPECT_EQ(at(block, 0, 20), shot_on);
  EXPECT_EQ(at(block, 350, 50).a, 0);
  EXPECT_EQ(at(block, 400, 0), model);
  EXPECT_EQ(at(block, 1000, 9).a, 0);
  EXPECT_EQ(at(block, 1000, 10), make);
  EXPECT_EQ(at(block, 1199, 99), make);
  EXPECT_EQ(at(block, 600, 150).a, 0);
  EXPECT_EQ(at(block, 249, 200).a, 0);
  EXPECT_EQ(at(block, 250, 200), parameters);
  EXPECT_EQ(at(block, 949, 259), parameters);
  EXPECT_EQ(at(block, 950, 259).a, 0);
}

struct BarCase {
  const char* name;
  int width;
  int height;
  double ratio;
  int result_height;
  int block_x;  // where the scaled block starts (may be cut off)
  int block_y;
  int block_width;
  int block_height;
};

class CaptionBarExamples : public ::testing::TestWithParam<BarCase> {};

// A block of 3800 x 670 before scaling, as in the worked examples.
TEST_P(CaptionBarExamples, SizeAndBlockPosition) {
  const BarCase& c = GetParam();
  const VImage framed = add_caption_bar(flat(c.width, c.height, PHOTO), flat(3800, 670, BLOCK), c.ratio);
  ASSERT_EQ(framed.width(), c.width);
  ASSERT_EQ(framed.height(), c.result_height);
  EXPECT_EQ(framed.bands(), 3);
  EXPECT_EQ(at(framed, c.width - 1, c.height - 1), PHOTO);
  const int top = c.height + c.block_y;
  const int bottom = top + c.block_height - 1;
  const int left = std::max(c.block_x, 0);
  const int right = std::min(c.block_x + c.block_width, c.width) - 1;
  // White around the block, the block's colour just inside its corners.
  EXPECT_EQ(at(framed, left, top - 3), WHITE);
  EXPECT_EQ(at(framed, left + 3, bottom + 3), WHITE);
  if (c.block_x > 0) {
    EXPECT_EQ(at(framed, left - 3, top + 3), WHITE);
  }
  if (right < c.width - 1) {
    EXPECT_EQ(at(framed, right + 3, top + 3), WHITE);
  }
  for (int x : {left + 2, right - 2}) {
    for (int y : {top + 2, bottom - 2}) {
      const Rgba p = at(framed, x, y);
      EXPECT_NEAR(p.r, BLOCK.r, 3) << x << ", " << y;
      EXPECT_NEAR(p.g, BLOCK.g, 3) << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    CaptionBar, CaptionBarExamples,
    ::testing::Values(
        // Target 320: block 1815 x 320 at (2092, 160) in a 640-high bar.
        BarCase{"landscape", 6000, 4000, 0.16, 4640, 2092, 160, 1815, 320},
        // Target 300: block 1701 x 300 at (1149, 150) in a 600-high bar.
        BarCase{"portrait", 4000, 6000, 0.1, 6600, 1149, 150, 1701, 300},
        // The block is wider than the picture: hp = -350, cut at both sides.
        BarCase{"narrow", 1000, 6000, 0.1, 6600, -350, 150, 1701, 300}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(CaptionBar, TooLowPictureIsRefusedClearly) {
  // int(12 x 0.16 x 0.5) = 0; at 13 rows the text is 1 pixel high.
  try {
    add_caption_bar(flat(40, 12, PHOTO), flat(380, 67, BLOCK), 0.16);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "a 40 x 12 picture is too low for a caption bar: its text would be 0 pixels high");
  }
  EXPECT_EQ(add_caption_bar(flat(40, 13, PHOTO), flat(380, 67, BLOCK), 0.16).height(), 13 + 1);
  EXPECT_THROW(add_caption_bar(flat(40, 19, PHOTO), flat(380, 67, BLOCK), 0.1), Error);
  EXPECT_EQ(add_caption_bar(flat(40, 20, PHOTO), flat(380, 67, BLOCK), 0.1).height(), 20 + 1);
}

TEST(CaptionBar, TransparentPicturePixelsKeepTheirColour) {
  const VImage picture = raster::paste(flat(50, 40, PHOTO), flat(1, 1, Rgba{90, 80, 70, 0}), 3, 4);
  const VImage framed = add_caption_bar(picture, flat(100, 20, BLOCK), 0.16);
  EXPECT_EQ(at(framed, 3, 4), (Rgba{90, 80, 70, 255}));
}

}  // namespace
}  // namespace vellora::layout
