#include "raster/aside.h"

#include "raster/library_errors.h"
#include "support/raster_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vellora::raster {
namespace {

using testing::flat_bands;
using testing::levels_of;
using vips::VImage;

// The message of the libvips failure that reading `image` raises.
std::string read_failure(const VImage& image) {
  try {
    levels_of(image);
  } catch (const vips::VError& e) {
    return library_message(e);
  }
  return "no failure";
}

TEST(MadeAside, HasThePixelsOfWhatWasDrawn) {
  const VImage drawn =
      flat_bands(40, 3, {10, 20, 30})
          .cast(VIPS_FORMAT_UCHAR)
          .embed(5, 1, 60, 7, VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", 200));
  const VImage aside = made_aside(60, 7, 3, VIPS_INTERPRETATION_sRGB, [drawn] { return drawn; });
  EXPECT_EQ(aside.width(), 60);
  EXPECT_EQ(aside.height(), 7);
  EXPECT_EQ(aside.interpretation(), VIPS_INTERPRETATION_sRGB);
  // Read as the lower part of a taller picture, as a bar is.
  const VImage joined = flat_bands(60, 50, {1, 2, 3}).cast(VIPS_FORMAT_UCHAR).join(aside, VIPS_DIRECTION_VERTICAL);
  const std::vector<std::uint8_t> all = levels_of(joined);
  const std::vector<std::uint8_t> expected = levels_of(drawn);
  EXPECT_EQ(std::vector<std::uint8_t>(all.end() - std::ptrdiff_t(expected.size()), all.end()), expected);
}

TEST(MadeAside, FailsTheReadingWithTheDrawingsFailure) {
  // Large enough for libvips to read it in several areas: 8.14 can lose a
  // failure of an image read whole in one.
  const VImage thrown = made_aside(400, 200, 3, VIPS_INTERPRETATION_sRGB,
                                   []() -> VImage { throw Error("cannot open logo /nowhere/logo.png"); });
  EXPECT_NE(read_failure(thrown).find("cannot open logo /nowhere/logo.png"), std::string::npos) << read_failure(thrown);
  const VImage wrong = made_aside(400, 200, 3, VIPS_INTERPRETATION_sRGB, [] {
    return flat_bands(399, 200, {1, 2, 3}).cast(VIPS_FORMAT_UCHAR);
  });
  EXPECT_NE(read_failure(wrong).find(
                "a picture drawn aside came out 399 x 200 with 3 bands instead of 400 x 200 with 3"),
            std::string::npos)
      << read_failure(wrong);
}

TEST(MadeAside, CanBeDroppedUnread) {
  bool drawn = false;
  {
    const VImage aside = made_aside(4, 2, 1, VIPS_INTERPRETATION_B_W, [&drawn] {
      drawn = true;
      return flat_bands(4, 2, {9}).cast(VIPS_FORMAT_UCHAR);
    });
  }
  // Dropping the image waited for the drawing to end.
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace vellora::raster
