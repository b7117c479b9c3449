/*
 * Checks drop shadow, margins and ratio padding on small synthetic pictures by reading back sizes,
 * band counts and single pixels. The shadow, which the code builds from separable bands, is also
 * compared with a plain blur of the whole canvas, made here as the reference. Reading pixels
 * matters because the effects are lazy: a size check alone would not compute the picture's
 * contents. Expected values are written out by hand in case tables, so a change in rounding or
 * placement shows up as a failure.
 */
#include "layout/effect_pictures.h"

#include "raster/compose.h"
#include "support/raster_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora::layout {
namespace {

using raster::Rgba;
using raster::TRANSPARENT;
using raster::WHITE;
using raster::testing::at;
using raster::testing::flat;
using raster::testing::flat_bands;
using raster::testing::marked;
using raster::testing::marked_pixel;
using vips::VImage;

// Its red of 10 cannot occur in the shadow, whose channels run from 105 to 255, so a pixel equal
// to PHOTO must come from the picture. Alpha is 255 because the RGB results read back as opaque.
constexpr Rgba PHOTO{10, 200, 30, 255};

TEST(DropShadow, GrowsByOneUnitTopLeftAndThreeBottomRight) {
  struct Case {
    int width, height;
    int r;
  };
  // The longer side sets r by integer division: 6000 / 512 gives 11 in either orientation, 1024 /
  // 512 gives exactly 2, and 1023 / 512 truncates to 1.
  for (const Case c : {Case{6000, 4000, 11}, Case{4000, 6000, 11}, Case{1024, 768, 2}, Case{1023, 300, 1}}) {
    const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height);
    EXPECT_EQ(shadow_radius(c.width, c.height), c.r) << label;
    const VImage result = drop_shadow(flat(c.width, c.height, PHOTO));
    // The canvas grows by 4r, but the photo sits at (r, r), which leaves r pixels on the left and
    // 3r on the right.
    ASSERT_EQ(result.width(), c.width + 4 * c.r) << label;
    ASSERT_EQ(result.height(), c.height + 4 * c.r) << label;
    EXPECT_EQ(result.bands(), 3) << label;
    EXPECT_EQ(at(result, c.r, c.r), PHOTO) << label;
    EXPECT_EQ(at(result, c.r + c.width - 1, c.r + c.height - 1), PHOTO) << label;
    // The next four checks step one pixel outside the photo on each side, so a band joined in the
    // wrong place or a photo shifted by one pixel fails.
    EXPECT_NE(at(result, c.r - 1, c.r), PHOTO) << label;
    EXPECT_NE(at(result, c.r, c.r - 1), PHOTO) << label;
    EXPECT_NE(at(result, c.r + c.width, c.r + c.height - 1), PHOTO) << label;
    EXPECT_NE(at(result, c.r + c.width - 1, c.r + c.height), PHOTO) << label;
    // The grey rectangle lies r right of and below the photo: beside the
    // photo's bottom-right corner the canvas is darker than at its top-left.
    EXPECT_LT(at(result, c.r + c.width, c.r + c.height).r, at(result, 0, 0).r) << label;
  }
}

TEST(DropShadow, SmallPictureIsItselfAsRgb) {
  const VImage picture = marked(8, 6);
  const VImage result = drop_shadow(picture);
  ASSERT_EQ(result.width(), 8);
  ASSERT_EQ(result.height(), 6);
  ASSERT_EQ(result.bands(), 3);
  EXPECT_EQ(at(result, 7, 5), marked_pixel(7, 5));
  // 511 is the longest side that still gives r = 0 and so no added bands.
  EXPECT_EQ(drop_shadow(flat(511, 300, PHOTO)).width(), 511);
}

TEST(DropShadow, TransparentAreasShowTheirColourNotTheShadow) {
  // 600 / 512 gives r = 1, so this takes the path that joins bands, and the photo's pixel (599,
  // 39) lands at (600, 40).
  const VImage picture = raster::paste(flat(600, 40, PHOTO), flat(1, 1, Rgba{9, 8, 7, 0}), 599, 39);
  const VImage result = drop_shadow(picture);
  EXPECT_EQ(at(result, 1 + 599, 1 + 39), (Rgba{9, 8, 7, 255}));
}

// The shadow as written: blur the whole grey-on-white canvas, then paste.
VImage shadow_by_full_blur(const VImage& picture) {
  const int r = shadow_radius(picture.width(), picture.height());
  // The grey rectangle starts at 2r while the photo is later inserted at r, and that difference
  // pushes the shadow toward the bottom right.
  const VImage canvas =
      flat_bands(picture.width(), picture.height(), SHADOW_COLOUR.rgb_vector())
          .embed(2 * r, 2 * r, picture.width() + 4 * r, picture.height() + 4 * r,
                 VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", WHITE.rgb_vector()));
  // The amplitude cut-off and float precision match those of the weights in drop_shadow(); another
  // cut-off would give a mask of different reach. Rounding comes before the cast because the cast
  // to 8 bits drops the fraction.
  const VImage blurred =
      canvas
          .gaussblur(
              r, VImage::option()->set("min_ampl", SHADOW_BLUR_MIN_AMPLITUDE)->set("precision", VIPS_PRECISION_FLOAT))
          .round(VIPS_OPERATION_ROUND_RINT)
          .cast(VIPS_FORMAT_UCHAR);
  return blurred.insert(raster::to_rgb(picture), r, r);
}

TEST(DropShadow, EqualsABlurOfTheWholeCanvasWithinRounding) {
  // One wide and one tall picture, with r = 2 and r = 4, so the two profiles differ in length and
  // swapping them would show.
  for (const auto& [width, height] : {std::pair{1030, 700}, std::pair{700, 2100}}) {
    const VImage picture = flat(width, height, PHOTO);
    const VImage fast = drop_shadow(picture);
    const VImage full = shadow_by_full_blur(picture);
    ASSERT_EQ(fast.width(), full.width());
    ASSERT_EQ(fast.height(), full.height());
    const VImage difference = (fast.cast(VIPS_FORMAT_INT) - full.cast(VIPS_FORMAT_INT)).abs();
    // One level of difference is allowed because the two ways do their float arithmetic in
    // different orders, and a value near a half may round either way.
    EXPECT_LE(difference.max(), 1.0) << width << " x " << height;
    // The shadow really is there: some pixels of the full blur are grey.
    EXPECT_LT(full.extract_band(0).min(), 200.0);
  }
}

TEST(Margin, WidthIsAPercentOfTheShorterSideTruncated) {
  struct Case {
    int percent, width, height, margin;
  };
  // The 3 percent case shows the truncation: 3 x 99 / 100 = 2.97 becomes 2. The last case takes
  // its shorter side from the width.
  const Case cases[] = {{5, 6000, 4480, 224}, {30, 6000, 4000, 1200}, {5, 6000, 4000, 200},
                        {0, 6000, 4000, 0},   {3, 101, 99, 2},        {5, 3000, 6000, 150}};
  for (const Case& c : cases) EXPECT_EQ(margin_width(c.percent, c.width, c.height), c.margin) << c.percent;
}

TEST(Margin, PadsTheNamedSidesInTheColour) {
  struct Case {
    const char* sides;
    int width, height;
  };
  const Rgba dark{0x21, 0x21, 0x21, 255};
  for (const Case c : {Case{"tlr", 12, 8}, Case{"tlrb", 12, 10}}) {
    // The same pixels whether the picture has alpha or not; RGBA only when
    // it has.
    for (const VImage& picture : {marked(8, 6), raster::to_rgba(marked(8, 6))}) {
      const VImage result = add_margin(picture, 2, c.sides, dark);
      ASSERT_EQ(result.width(), c.width) << c.sides;
      ASSERT_EQ(result.height(), c.height) << c.sides;
      // With an opaque colour the picture's alpha alone decides between the RGB and RGBA padding.
      EXPECT_EQ(result.bands(), picture.bands()) << c.sides;
      EXPECT_EQ(at(result, 1, 1), dark);
      EXPECT_EQ(at(result, 2, 2), marked_pixel(0, 0));
      // The picture's last pixel (7, 5) moves by the margin of 2 to (9, 7). With "tlr" row 7 is
      // also the last row of the result.
      EXPECT_EQ(at(result, 9, 7), marked_pixel(7, 5));
      EXPECT_EQ(at(result, 10, 7), dark);
    }
  }
  const VImage unchanged = add_margin(flat_bands(8, 6, {1, 2, 3}), 0, "tlr", WHITE);
  EXPECT_EQ(unchanged.width(), 8);
  EXPECT_EQ(at(unchanged, 0, 0), (Rgba{1, 2, 3, 255}));
  // A margin that is not opaque keeps its alpha.
  const VImage veiled = add_margin(flat_bands(8, 6, {1, 2, 3}), 1, "tlr", Rgba{255, 255, 255, 128});
  // The colour's alpha of 128 forces the RGBA path although the picture has three bands.
  ASSERT_EQ(veiled.bands(), 4);
  EXPECT_EQ(at(veiled, 0, 0), (Rgba{255, 255, 255, 128}));
}

TEST(PadToRatio, AddsTwoEqualWhiteBandsOnThePairOfSidesThatRestoresTheRatio) {
  struct Case {
    int width, height;
    double ratio;
    int result_width, result_height;
    int x, y;  // where the picture lands
  };
  const Case cases[] = {
      {8, 6, 2.0, 12, 6, 2, 0},                           // too narrow: bands left and right
      {8, 6, 1.0, 8, 8, 0, 1},                            // too wide: bands above and below
      {7, 5, 2.0, 11, 5, 2, 0},                           // 1.5 missing a side rounds to 2
      {8, 6, 8.0 / 6.0, 8, 6, 0, 0},                      // already there
      {6000, 4480, 1.5, 6720, 4480, 360, 0},              // a 3:2 photo with a bar below
      {4000, 4320, 4000.0 / 6000.0, 4000, 6000, 0, 840},  // upright 2:3 photo with a bar
  };
  // For 7 x 5 at ratio 2 the missing width is 10 - 7 = 3, so each side gets floor(1.5 + 0.5) = 2
  // and the result is 11 wide, one more than the exact 10.
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.width) + " x " + std::to_string(c.height) + " to " + std::to_string(c.ratio);
    const VImage result = pad_to_ratio(flat_bands(c.width, c.height, {10, 200, 30}), c.ratio);
    ASSERT_EQ(result.width(), c.result_width) << label;
    ASSERT_EQ(result.height(), c.result_height) << label;
    EXPECT_EQ(result.bands(), 3) << label;
    EXPECT_EQ(at(result, c.x, c.y), PHOTO) << label;
    EXPECT_EQ(at(result, c.x + c.width - 1, c.y + c.height - 1), PHOTO) << label;
    // Bands at the sides leave y at 0, so row 0 crosses both of them. The checks cover the pixels
    // touching the picture and the outer right edge.
    if (c.x > 0) {
      EXPECT_EQ(at(result, c.x - 1, 0), WHITE) << label;
      EXPECT_EQ(at(result, c.x + c.width, 0), WHITE) << label;
      EXPECT_EQ(at(result, c.result_width - 1, 0), WHITE) << label;
    }
    if (c.y > 0) {
      EXPECT_EQ(at(result, 0, c.y - 1), WHITE) << label;
      EXPECT_EQ(at(result, 0, c.y + c.height), WHITE) << label;
      EXPECT_EQ(at(result, 0, c.result_height - 1), WHITE) << label;
    }
  }
}

TEST(PadToRatio, KeepsTheModeAndRefusesANonsenseRatio) {
  // A black one-band picture makes the white bands visible, and the background must then have a
  // single value, not three.
  const VImage grey = pad_to_ratio(flat_bands(4, 4, {0}), 2.0);
  ASSERT_EQ(grey.bands(), 1);
  EXPECT_EQ(grey.width(), 8);
  EXPECT_EQ(grey.getpoint(0, 0), std::vector<double>{255});
  // Ratio 0.5 makes the 4 x 4 picture 8 high, so rows 0 and 1 are opaque white and the transparent
  // picture starts at row 2.
  const VImage rgba = pad_to_ratio(flat(4, 4, TRANSPARENT), 0.5);
  EXPECT_EQ(at(rgba, 0, 0), WHITE);
  EXPECT_EQ(at(rgba, 0, 2), TRANSPARENT);
  EXPECT_THROW(pad_to_ratio(flat(4, 4, WHITE), 0.0), Error);
  // NaN fails the test ratio > 0.0, so it is refused before it could reach the conversion to int.
  EXPECT_THROW(pad_to_ratio(flat(4, 4, WHITE), std::nan("")), Error);
}

}  // namespace
}  // namespace vellora::layout
