#include "raster/blur.h"

#include "raster/compose.h"
#include "support/raster_support.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vellora::raster {
namespace {

using testing::error_text;
using testing::flat_bands;
using testing::levels_of;
using vips::VImage;

constexpr double SIGMA = 35.0;

// A photo-like RGB picture: each band its own gradient, hard-edged shapes of
// high contrast (a bright rectangle, a red disc, a blue block across the
// right edge, a dark band along the bottom edge), lines one or two pixels
// thin, and grain.
VImage natural_picture(int width, int height) {
  std::mt19937 random(20240611);
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t(width) * std::size_t(height) * 3);
  const double disc_x = 0.3 * width;
  const double disc_y = 0.55 * height;
  const double disc_r = 0.18 * height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width;
      const double v = double(y) / height;
      double c[3] = {40 + 170 * u, 200 - 150 * v, 120 + 80 * std::sin(6.0 * u + 3.0 * v)};
      const auto paint = [&c](double r, double g, double b) {
        c[0] = r;
        c[1] = g;
        c[2] = b;
      };
      if (u >= 0.55 && u < 0.8 && v >= 0.1 && v < 0.45) paint(250, 245, 230);
      if (u >= 0.85 && v >= 0.6 && v < 0.9) paint(20, 30, 160);
      if (v >= 0.93 && u < 0.4) paint(10, 10, 10);
      if ((x - disc_x) * (x - disc_x) + (y - disc_y) * (y - disc_y) < disc_r * disc_r) paint(230, 40, 30);
      if (std::abs(x - 1.3 * y - 0.1 * width) < 1.0) paint(255, 255, 255);
      if (x % 97 == 13) paint(0, 0, 0);
      if (y == height / 3 || y == height / 3 + 1) paint(255, 240, 0);
      for (double channel : c) {
        const double grain = double(random() % 41) - 20.0;
        pixels.push_back(std::uint8_t(std::clamp(channel + grain, 0.0, 255.0)));
      }
    }
  }
  return image_from_pixels(pixels, width, height, 3);
}

// A dark RGB picture in a `border` pixels wide frame of a bright colour.
VImage bright_frame(int width, int height, int border) {
  const VImage inside = flat_bands(width - 2 * border, height - 2 * border, {30, 40, 50}).cast(VIPS_FORMAT_UCHAR);
  const std::vector<double> bright = {240, 230, 220};
  return inside.embed(border, border, width, height,
                      VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", bright));
}

// What the results stand for: libvips' own Gaussian on the full picture
// (cut at a thousandth of its peak, the least libvips 8.14 accepts, and in
// floating point), then bicubic resampling that maps
// output pixel centres onto picture pixel centres, edges extended by copies.
// (libvips 8.14's resize would sample about 0.4 pixel up and left of that
// when enlarging, which on a blur of 3 pixels is worth a dozen levels.)
VImage reference(const VImage& picture, double sigma, int out_width, int out_height) {
  const VImage blurred =
      picture.cast(VIPS_FORMAT_FLOAT)
          .gaussblur(sigma, VImage::option()->set("min_ampl", 0.001)->set("precision", VIPS_PRECISION_FLOAT));
  const double x_scale = double(out_width) / picture.width();
  const double y_scale = double(out_height) / picture.height();
  // affine maps x to scale * (x + idx) + odx, with pixel centres at whole
  // coordinates on both sides: these offsets make it (x + 0.5) * scale - 0.5.
  const VImage resized = blurred.affine({x_scale, 0.0, 0.0, y_scale},
                                        VImage::option()
                                            ->set("interpolate", vips::VInterpolate::new_from_name("bicubic"))
                                            ->set("extend", VIPS_EXTEND_COPY)
                                            ->set("oarea", std::vector<int>{0, 0, out_width, out_height})
                                            ->set("idx", 0.5)
                                            ->set("idy", 0.5)
                                            ->set("odx", -0.5)
                                            ->set("ody", -0.5));
  return resized.round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
}

struct Difference {
  double mean = 0.0;
  int max = 0;
};

// Differences over every band of the pixels at least `margin` pixels from
// every edge.
Difference difference(const VImage& result, const VImage& expected, int margin = 0) {
  const std::vector<std::uint8_t> a = levels_of(result);
  const std::vector<std::uint8_t> b = levels_of(expected);
  const auto bands = std::size_t(result.bands());
  Difference d;
  long total = 0;
  long values = 0;
  for (int y = margin; y < result.height() - margin; ++y) {
    for (int x = margin; x < result.width() - margin; ++x) {
      const std::size_t first = (std::size_t(y) * std::size_t(result.width()) + std::size_t(x)) * bands;
      for (std::size_t i = first; i < first + bands; ++i) {
        const int gap = std::abs(int(a[i]) - int(b[i]));
        total += gap;
        d.max = std::max(d.max, gap);
        ++values;
      }
    }
  }
  d.mean = values > 0 ? double(total) / double(values) : 0.0;
  return d;
}

// How the result is made from the picture: from the picture itself, from
// libvips' shrink by 8 (which rounds 1205 x 805 up, to 151 x 101), or from
// the picture saved as a JPEG and read back at an eighth of its size (which
// libvips 8.14 rounds down, to 150 x 100).
enum class Source { full, shrunk, jpeg };

struct AccuracyCase {
  const char* name;
  std::function<VImage()> picture;
  int out_width, out_height;
  Source source;
};

void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.name; }

// Beyond its edges the full-size blur repeats the picture's own edge rows,
// columns and corner pixels. A reduced picture holds those only averaged
// into blocks (and the last partial block not at all when its size was
// rounded down), so on a grainy picture the outermost two blocks or so of
// a result made from one may differ by more, though by nothing like the
// tens of levels of a rim left dark by edges that were not extended.
constexpr int EDGE_BAND = 16;
constexpr int REDUCED_EDGE_MAX = 12;

class BlurredResize : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(BlurredResize, MatchesAFullSizeGaussianBlurAndBicubicResizeWithinALevelOnAverage) {
  const AccuracyCase& c = GetParam();
  VImage picture = c.picture();
  VImage result;
  switch (c.source) {
    case Source::full: result = blurred_resize(picture, SIGMA, c.out_width, c.out_height); break;
    case Source::shrunk:
      result = blurred_resize_from_reduced(picture.shrink(8, 8), 8, picture.width(), picture.height(), SIGMA,
                                           c.out_width, c.out_height);
      break;
    case Source::jpeg: {
      VipsBlob* saved =
          picture.jpegsave_buffer(VImage::option()->set("Q", 100)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
      picture = VImage::jpegload_buffer(saved);
      const VImage reduced = VImage::jpegload_buffer(saved, VImage::option()->set("shrink", 8));
      vips_area_unref(VIPS_AREA(saved));
      result =
          blurred_resize_from_reduced(reduced, 8, picture.width(), picture.height(), SIGMA, c.out_width, c.out_height);
      break;
    }
  }
  ASSERT_EQ(result.width(), c.out_width);
  ASSERT_EQ(result.height(), c.out_height);
  ASSERT_EQ(result.bands(), 3);
  ASSERT_EQ(result.format(), VIPS_FORMAT_UCHAR);
  const VImage expected = reference(picture, SIGMA, c.out_width, c.out_height);

  const Difference all = difference(result, expected);
  const Difference inside = difference(result, expected, EDGE_BAND);
  RecordProperty("mean_difference", std::to_string(all.mean));
  RecordProperty("max_difference", std::to_string(all.max));
  RecordProperty("max_difference_inside", std::to_string(inside.max));
  EXPECT_LE(all.mean, 1.0);
  EXPECT_LE(inside.max, 6);
  EXPECT_LE(all.max, c.source == Source::full ? 6 : REDUCED_EDGE_MAX);
}

INSTANTIATE_TEST_SUITE_P(
    BlurredResizeOf, BlurredResize,
    ::testing::Values(
        AccuracyCase{"NaturalEnlarged", [] { return natural_picture(1200, 800); }, 1416, 944, Source::full},
        AccuracyCase{"NaturalStretched", [] { return natural_picture(1200, 800); }, 1416, 976, Source::full},
        // Its outermost block is mostly inside colour: a blur that extended
        // block averages rather than edge pixels would darken the rim.
        AccuracyCase{"ThinBrightFrame", [] { return bright_frame(1200, 800, 3); }, 1416, 944, Source::full},
        AccuracyCase{"NaturalShrunkByLibvips", [] { return natural_picture(1205, 805); }, 1422, 950, Source::shrunk},
        AccuracyCase{"NaturalFromJpegAtAnEighth", [] { return natural_picture(1205, 805); }, 1422, 950, Source::jpeg}),
    [](const ::testing::TestParamInfo<AccuracyCase>& tested) { return std::string(tested.param.name); });

struct SmallCase {
  const char* name;
  int width, height;
  double sigma;
  int out_width, out_height;
};

// Pictures too small to reduce, or reduced to a few pixels a side, and
// blurs too narrow to reduce by 8: still the size asked for and close to
// the reference.
TEST(BlurredResizeSmall, MatchesTheReferenceOnSmallPicturesAndNarrowBlurs) {
  const SmallCase cases[] = {
      {"1 x 1", 1, 1, SIGMA, 3, 2},
      {"3 x 2", 3, 2, SIGMA, 4, 3},
      {"40 x 30, not reduced", 40, 30, SIGMA, 47, 35},
      {"120 x 64, reduced to 15 x 8", 120, 64, SIGMA, 141, 75},
      {"300 x 200 by 3, not reduced", 300, 200, 3.0, 354, 236},
      {"300 x 200 by 10, reduced by 2", 300, 200, 10.0, 354, 236},
  };
  for (const SmallCase& c : cases) {
    const VImage picture = natural_picture(c.width, c.height);
    const VImage result = blurred_resize(picture, c.sigma, c.out_width, c.out_height);
    ASSERT_EQ(result.width(), c.out_width) << c.name;
    ASSERT_EQ(result.height(), c.out_height) << c.name;
    const Difference d = difference(result, reference(picture, c.sigma, c.out_width, c.out_height));
    EXPECT_LE(d.mean, 1.0) << c.name;
    EXPECT_LE(d.max, 6) << c.name;
  }
}

// Weights that do not sum to one, or bands mixed up, would show on a flat
// picture whose bands all differ, whatever its size and band count.
TEST(BlurredResizeSmall, KeepsAFlatPictureExactlyFlatInEveryBand) {
  const std::vector<std::vector<double>> colours = {{77}, {10, 200}, {255, 0, 131}, {12, 99, 230, 255}};
  const int sizes[][2] = {{1, 1}, {3, 2}, {300, 200}};
  for (const std::vector<double>& colour : colours) {
    for (const auto& size : sizes) {
      const std::string label =
          std::to_string(colour.size()) + " bands, " + std::to_string(size[0]) + " x " + std::to_string(size[1]);
      const VImage picture = flat_bands(size[0], size[1], colour);
      const int factor = size[0] > 8 ? 8 : 1;
      const VImage results[] = {
          blurred_resize(picture, SIGMA, 2 * size[0] + 1, size[1] + 2),
          blurred_resize_from_reduced(picture.shrink(factor, factor), factor, size[0], size[1], SIGMA, 2 * size[0] + 1,
                                      size[1] + 2),
      };
      for (const VImage& result : results) {
        ASSERT_EQ(result.width(), 2 * size[0] + 1) << label;
        ASSERT_EQ(result.height(), size[1] + 2) << label;
        ASSERT_EQ(result.bands(), int(colour.size())) << label;
        EXPECT_EQ(result.interpretation(), picture.interpretation()) << label;
        const std::vector<std::uint8_t> levels = levels_of(result);
        int wrong = 0;
        for (std::size_t i = 0; i < levels.size(); ++i) {
          if (levels[i] != colour[i % colour.size()]) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << label;
      }
    }
  }
}

TEST(BlurredResizeSmall, MapsTheEnlargedLevelsBeforeRoundingThem) {
  // 0.9 v + 25.5: 77 -> 94.8 -> 95, 0 -> 25.5 -> 26, 255 -> 255, 131 -> 143.4 -> 143.
  const VImage picture = flat_bands(300, 200, {77, 0, 255, 131});
  const LevelMap lighter{0.9, 25.5};
  const VImage results[] = {
      blurred_resize(picture, SIGMA, 350, 230, lighter),
      blurred_resize_from_reduced(picture.shrink(8, 8), 8, 300, 200, SIGMA, 350, 230, lighter),
  };
  const std::uint8_t expected[] = {95, 26, 255, 143};
  for (const VImage& result : results) {
    const std::vector<std::uint8_t> levels = levels_of(result);
    int wrong = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (levels[i] != expected[i % 4]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(BlurredResizeFromReduced, GivesTheSameResultWhetherTheReducedPictureIsReadFirstOrWhileItIsUsed) {
  const VImage picture = natural_picture(1200, 800);
  const VImage lazy = picture.shrink(8, 8);
  const VImage in_memory = lazy.copy_memory();
  const VImage streamed = blurred_resize_from_reduced(lazy, 8, 1200, 800, SIGMA, 1416, 944);
  const VImage read_first = blurred_resize_from_reduced(in_memory, 8, 1200, 800, SIGMA, 1416, 944);
  EXPECT_EQ(levels_of(streamed), levels_of(read_first));
}

TEST(BlurredResizeFromReduced, FailsTheResultWhenTheReducedPictureCannotBeRead) {
  // A JPEG cut short, read with truncation as a failure: the rows past the
  // cut cannot be decoded, so the areas that need them must fail, not wait.
  const vellora::testing::TempDir dir;
  const std::string path = (dir / "cut_short.jpg").string();
  natural_picture(1200, 800).jpegsave(path.c_str());
  const std::string whole = [&] {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string bytes(1 << 20, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
  }();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(whole.data(), 1, whole.size() / 3, file);
  std::fclose(file);
  const VImage reduced = VImage::jpegload(path.c_str(), VImage::option()
                                                            ->set("shrink", 8)
                                                            ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                                                            ->set("access", VIPS_ACCESS_SEQUENTIAL));
  const VImage result = blurred_resize_from_reduced(reduced, 8, 1200, 800, SIGMA, 1416, 944);
  std::size_t size = 0;
  EXPECT_THROW(result.write_to_memory(&size), vips::VError);
  vips_error_clear();
}

TEST(BlurReduction, IsTheLargestFactorLeavingFourPixelsOfBlurAndEightASide) {
  struct Case {
    double sigma;
    int width, height;
    int factor;
  };
  const Case cases[] = {
      {35, 6000, 4000, 8}, {35, 1200, 800, 8},   {32, 6000, 4000, 8}, {31.9, 6000, 4000, 4}, {16, 6000, 4000, 4},
      {8, 6000, 4000, 2},  {7.9, 6000, 4000, 1}, {35, 128, 64, 8},    {35, 127, 63, 4},      {35, 64, 6000, 8},
      {35, 20, 16, 2},     {35, 15, 400, 1},     {35, 3, 2, 1},       {35, 1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blur_reduction(c.sigma, c.width, c.height), c.factor)
        << "sigma " << c.sigma << ", " << c.width << " x " << c.height;
  }
}

TEST(BlurredResizeErrors, NameTheRequestAndWhatIsWrongWithIt) {
  const VImage picture = flat_bands(10, 8, {1, 2, 3});
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {[&] { blurred_resize(picture, 0, 12, 9); },
       "blurring a 10 x 8 picture by 0 to 12 x 9: the standard deviation must be a positive number"},
      {[&] { blurred_resize(picture, -2.5, 12, 9); },
       "blurring a 10 x 8 picture by -2.5 to 12 x 9: the standard deviation must be a positive number"},
      {[&] { blurred_resize(picture, 35, 0, 9); },
       "blurring a 10 x 8 picture by 35 to 0 x 9: the output must be at least 1 x 1 and no larger than an image "
       "may be"},
      {[&] { blurred_resize(picture.cast(VIPS_FORMAT_USHORT), 35, 12, 9); },
       "blurring a 10 x 8 picture by 35 to 12 x 9: the picture must have 8 bits a band"},
      {[&] {
         blurred_resize_from_reduced(flat_bands(100, 100, {1, 2, 3}), 8, 1200, 800, 35, 1416, 944);
       },
       "blurring a 100 x 100 picture by 35 to 1416 x 944 as 1200 x 800 reduced by 8: its sides should be the full "
       "sides divided by 8, rounded up or down, as 150 x 100"},
      {[&] { blurred_resize_from_reduced(picture, 0, 10, 8, 35, 12, 9); },
       "blurring a 10 x 8 picture by 35 to 12 x 9 as 10 x 8 reduced by 0: the factor and the full size must be at "
       "least 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.call), c.message);
}

}  // namespace
}  // namespace vellora::raster
