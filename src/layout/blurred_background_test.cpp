/*
 * Checks sizes, positions and colours of both layouts by reading single pixels of the finished
 * frame. Flat pictures are used for most cases because their blur is the same flat colour, so the
 * expected background can be computed by lightened(). The last test needs a picture with an edge
 * instead, and compares the background made from a reduced copy with the one made from the full
 * picture.
 */
#include "layout/blurred_background.h"

#include "raster/compose.h"
#include "support/raster_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vellora::layout {
namespace {

using raster::Rgba;
using raster::WHITE;
using raster::testing::at;
using raster::testing::flat;
using raster::testing::flat_bands;
using vips::VImage;

// 0.9 x value + 0.1 x 255.
int lightened(int value) { return static_cast<int>(0.9 * value + 25.5 + 0.5); }

::testing::AssertionResult is_lightened(Rgba actual, Rgba colour) {
  // Alpha is not compared, only the three colour channels.
  const int pairs[3][2] = {{actual.r, colour.r}, {actual.g, colour.g}, {actual.b, colour.b}};
  for (const auto& pair : pairs) {
    // One level of difference is allowed for rounding on the way through blur and enlargement.
    if (std::abs(pair[0] - lightened(pair[1])) > 1) {
      return ::testing::AssertionFailure() << actual << " is not " << colour << " lightened";
    }
  }
  return ::testing::AssertionSuccess();
}

// A picture size with the background size and picture position expected for it.
struct GeometryCase {
  const char* name;
  int width;
  int height;
  int out_width;
  int out_height;
  int x;
  int y;
};

// GoogleTest finds this by its name and prints the case name in failures instead of the raw bytes
// of the struct.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class BackgroundGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(BackgroundGeometry, IsEighteenPercentLargerWithThePictureInside) {
  const GeometryCase& c = GetParam();
  EXPECT_EQ(background_extent(c.width), c.out_width);
  EXPECT_EQ(background_extent(c.height), c.out_height);
  EXPECT_EQ(background_offset(c.width), c.x);
  EXPECT_EQ(background_offset(c.height), c.y);
}

// The second case would come out one higher if rounded: 4044 x 1.18 = 4771.92 must give 4771. The
// third lies just above whole numbers: 6156 x 1.18 = 7264.08 and 6156 x 0.09 = 554.04. A single
// pixel gets no margin, as 1.18 becomes 1 and 0.09 becomes 0.
INSTANTIATE_TEST_SUITE_P(BlurredBackground, BackgroundGeometry,
                         ::testing::Values(GeometryCase{"WholeNumbers", 6000, 4000, 7080, 4720, 540, 360},
                                           GeometryCase{"FractionsCutDown", 6044, 4044, 7131, 4771, 543, 363},
                                           GeometryCase{"JustAboveWholeCutDown", 6156, 4156, 7264, 4904, 554, 374},
                                           GeometryCase{"OnePixel", 1, 1, 1, 1, 0, 0}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(BlurredBackground, PictureStandsUnchangedOnAFlatLightenedBackground) {
  // A flat picture blurs to itself: the background is its colour lightened
  // right to the border, with no dark rim.
  const Rgba colour{50, 100, 150, 255};
  // The one odd pixel shows whether the picture is shifted or blurred. It hardly touches the
  // background: under a Gaussian of deviation 35 its greatest weight is about 1 / (2 x pi x 35 x
  // 35), or 1/7700.
  const VImage picture = raster::paste(flat(200, 100, colour), flat(1, 1, Rgba{1, 2, 3, 255}), 100, 50);
  const VImage framed = background_blur(picture);
  ASSERT_EQ(framed.width(), 236);
  ASSERT_EQ(framed.height(), 118);
  EXPECT_EQ(framed.bands(), 3);
  // The picture at (18, 9), pixel for pixel.
  EXPECT_EQ(at(framed, 18 + 100, 9 + 50), (Rgba{1, 2, 3, 255}));
  // The first and the last pixel of the picture, at opposite corners.
  EXPECT_EQ(at(framed, 18, 9), colour);
  EXPECT_EQ(at(framed, 18 + 199, 9 + 99), colour);
  // The four corners of the frame, then one pixel just outside each side of the picture, which
  // covers columns 18 to 217 and rows 9 to 108.
  for (auto [x, y] : {std::pair{0, 0}, {235, 117}, {0, 117}, {235, 0}, {17, 60}, {218, 60}, {100, 8}, {100, 109}}) {
    EXPECT_TRUE(is_lightened(at(framed, x, y), colour)) << x << ", " << y;
  }
}

TEST(BlurredBackground, SixThousandByFourThousandSizeAndPlace) {
  const Rgba colour{200, 10, 90, 255};
  const VImage framed = background_blur(raster::to_rgb(flat(6000, 4000, colour)));
  ASSERT_EQ(framed.width(), 7080);
  ASSERT_EQ(framed.height(), 4720);
  EXPECT_EQ(at(framed, 540, 360), colour);
  // Column 539 is the last one before the picture; the next check reads the last pixel of the
  // frame.
  EXPECT_TRUE(is_lightened(at(framed, 539, 360), colour));
  EXPECT_TRUE(is_lightened(at(framed, 7079, 4719), colour));
}

TEST(BlurredBackground, GreyAndTransparentPicturesAreFramedAsRgb) {
  // `shown` is the colour expected in the frame: grey repeated in three channels, and colours kept
  // even where alpha is 0.
  struct Case {
    const char* name;
    VImage picture;
    Rgba shown;
  };
  const Case cases[] = {
      {"grey", flat_bands(60, 40, {90}), Rgba{90, 90, 90, 255}},
      {"grey with alpha", flat_bands(60, 40, {90, 0}), Rgba{90, 90, 90, 255}},
      {"transparent RGBA", flat(60, 40, Rgba{30, 60, 90, 0}), Rgba{30, 60, 90, 255}},
  };
  for (const Case& c : cases) {
    const VImage framed = background_blur(c.picture);
    EXPECT_EQ(framed.bands(), 3) << c.name;
    // A 60 x 40 picture sits at (5, 3) on a 70 x 47 background, so (30, 20) is inside it and (0,
    // 0) is background.
    EXPECT_EQ(at(framed, 30, 20), c.shown) << c.name;
    EXPECT_TRUE(is_lightened(at(framed, 0, 0), c.shown)) << c.name;
    // 5 x 40 / 256 is below 1, so the border is 0 pixels wide and (30, 20) still falls on the
    // picture.
    const VImage bordered = background_blur_with_white_border(c.picture, c.picture, 5);
    EXPECT_EQ(bordered.bands(), 3) << c.name;
    EXPECT_EQ(at(bordered, 30, 20), c.shown) << c.name;
  }
}

TEST(BlurredBackground, WhiteBorderFramesThePictureOnTheBlurredSource) {
  // Border int(30 x 100 / 256) = 11: the framed picture is 222 x 122, the
  // background 261 x 143 with the framed picture at (19, 10).
  const Rgba picture_colour{20, 40, 200, 255};
  const Rgba source_colour{200, 40, 20, 255};
  // Picture and source have different colours, so that using one in place of the other shows.
  const VImage framed =
      background_blur_with_white_border(flat(200, 100, picture_colour), flat(200, 100, source_colour), 30);
  ASSERT_EQ(framed.width(), 261);
  ASSERT_EQ(framed.height(), 143);
  EXPECT_EQ(framed.bands(), 3);
  EXPECT_EQ(at(framed, 19, 10), WHITE);
  EXPECT_EQ(at(framed, 19 + 10, 10 + 10), WHITE);
  // The border takes up offsets 0 to 10, so the picture starts at 11 and ends at 11 + 199 = 210
  // across and 11 + 99 = 110 down.
  EXPECT_EQ(at(framed, 19 + 11, 10 + 11), picture_colour);
  EXPECT_EQ(at(framed, 19 + 210, 10 + 110), picture_colour);
  EXPECT_EQ(at(framed, 19 + 221, 10 + 121), WHITE);
  // The background comes from the source, not from the picture.
  for (auto [x, y] : {std::pair{0, 0}, {18, 70}, {241, 70}, {260, 142}}) {
    // Column 18 is the last before the framed picture, and 241 = 19 + 222 the first after it; the
    // other two points are corners of the background.
    EXPECT_TRUE(is_lightened(at(framed, x, y), source_colour)) << x << ", " << y;
  }
}

TEST(BlurredBackground, WhiteBorderOfWidthZeroPlacesThePictureLikeThePlainLayout) {
  const Rgba colour{20, 40, 200, 255};
  const VImage framed = background_blur_with_white_border(flat(200, 100, colour), flat(200, 100, colour), 0);
  ASSERT_EQ(framed.width(), 236);
  ASSERT_EQ(framed.height(), 118);
  // With no border, the column left of the picture is already background, not white.
  EXPECT_TRUE(is_lightened(at(framed, 17, 9), colour));
  EXPECT_EQ(at(framed, 18, 9), colour);
}

TEST(BlurredBackground, WhiteBorderOnSixThousandByFourThousand) {
  // Width 5 on 6000 x 4000: b = 78, framed 6156 x 4156, result 7264 x 4904
  // with the framed picture at (554, 374).
  const Rgba colour{20, 40, 200, 255};
  const VImage picture = raster::to_rgb(flat(6000, 4000, colour));
  const VImage framed = background_blur_with_white_border(picture, picture, 5);
  ASSERT_EQ(framed.width(), 7264);
  ASSERT_EQ(framed.height(), 4904);
  // The pixel diagonally outside the framed picture's corner. The border then runs from offset 0
  // to 77, and the picture begins at 78.
  EXPECT_TRUE(is_lightened(at(framed, 553, 373), colour));
  EXPECT_EQ(at(framed, 554, 374), WHITE);
  EXPECT_EQ(at(framed, 554 + 77, 374 + 77), WHITE);
  EXPECT_EQ(at(framed, 554 + 78, 374 + 78), colour);
}

TEST(BlurredBackground, ReducedPictureStandsInForTheFullOne) {
  // A picture whose left half is dark and right half light: the background
  // made from its 1/8 reduction (sides rounded up) matches the one made
  // from the picture itself.
  const VImage picture = raster::to_rgb(
      raster::paste(flat(803, 405, Rgba{20, 20, 20, 255}), flat(400, 405, Rgba{230, 230, 230, 255}), 403, 0));
  // Padding with edge copies to 808 x 408 makes both sides multiples of 8, so shrinking gives 101
  // x 51 whole blocks. The last column averages 3 real columns with 5 copies, as 803 = 100 x 8 +
  // 3. The full size passed on is still 803 x 405, not the padded one.
  const ReducedPicture reduced{picture.embed(0, 0, 808, 408, VImage::option()->set("extend", VIPS_EXTEND_COPY))
                                   .shrink(8, 8)
                                   .cast(VIPS_FORMAT_UCHAR),
                               8, 803, 405};
  ASSERT_EQ(reduced.image.width(), 101);
  const VImage from_full = background_blur(picture);
  const VImage from_reduced = background_blur(picture, reduced);
  ASSERT_EQ(from_reduced.width(), from_full.width());
  ASSERT_EQ(from_reduced.height(), from_full.height());
  // The sharp picture is the same in both frames and covers about 72 % of them, so the mean is
  // well below the difference within the background alone.
  const double mean_difference = (from_full.cast(VIPS_FORMAT_INT) - from_reduced.cast(VIPS_FORMAT_INT)).abs().avg();
  EXPECT_LT(mean_difference, 1.0);
  // A mean can hide a local error, such as a shifted edge between dark and light, so the worst
  // single value has its own, wider limit.
  const double largest = (from_full.cast(VIPS_FORMAT_INT) - from_reduced.cast(VIPS_FORMAT_INT)).abs().max();
  EXPECT_LE(largest, 8.0);
}

}  // namespace
}  // namespace vellora::layout
