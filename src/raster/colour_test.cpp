/*
 * Pins down which texts parse_colour() accepts and refuses, and the numbers behind
 * relative_luminance() and is_dark(). The accepted texts and the luminances are tables walked by a
 * loop, and each check prints its text or colour, so a failing row names itself.
 */
#include "raster/colour.h"

#include "support/raster_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

namespace vellora::raster {
namespace {

// The mixed-case rows matter: "#6B696A" must give 107, 105, 106 (0x6B = 6 * 16 + 11), and "Black"
// must match the lower-case name.
TEST(ParseColour, ReadsHexTextsAndNamesAsOpaqueColours) {
  struct Case {
    const char* text;
    Rgba expected;
  };
  const Case cases[] = {
      {"#ffffff", {255, 255, 255, 255}}, {"#6B696A", {107, 105, 106, 255}}, {"#212121", {33, 33, 33, 255}},
      {"#cbcbc9", {203, 203, 201, 255}}, {"white", {255, 255, 255, 255}},   {"black", {0, 0, 0, 255}},
      {"Black", {0, 0, 0, 255}},         {"grey", {128, 128, 128, 255}},    {"red", {255, 0, 0, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_colour(c.text), c.expected) << c.text;
}

TEST(ParseColour, UnknownTextIsAnErrorNamingIt) {
  // The inner catch compares the whole message and then rethrows, so that EXPECT_THROW still sees
  // the exception and checks its type as well.
  EXPECT_THROW(
      {
        try {
          parse_colour("pinkish");
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(),
                       "unknown colour \"pinkish\": expected \"#rrggbb\" or one of white, black, gray, grey, red, "
                       "green, blue");
          throw;
        }
      },
      Error);
  // Each text breaks one rule: nothing at all, three digits, a non-hexadecimal digit, seven
  // digits, no "#", and a leading space, which is not trimmed.
  for (const char* text : {"", "#fff", "#12345g", "#1234567", "ffffff", " white"}) {
    EXPECT_THROW(parse_colour(text), Error) << '"' << text << '"';
  }
}

TEST(RelativeLuminance, FollowsTheSrgbCurveAndSplitsDarkFromLightAtAHalf) {
  struct Case {
    Rgba colour;
    double luminance;
    bool dark;
  };
  // (33 / 255 + 0.055) / 1.055 = 0.1748, to the power 2.4: 0.01521; grey
  // 187 and 188 lie either side of a half.
  const Case cases[] = {
      {BLACK, 0.0, true},
      {WHITE, 1.0, false},
      {{0x21, 0x21, 0x21, 255}, 0.01521, true},
      {{0xf5, 0xf5, 0xf5, 255}, 0.9131, false},
      {{187, 187, 187, 255}, 0.4969, true},
      {{188, 188, 188, 255}, 0.5029, false},
      {{255, 0, 0, 255}, 0.2126, true},
      {{0, 255, 0, 0}, 0.7152, false},  // alpha plays no part
      {{10, 10, 10, 255}, 10 / 255.0 / 12.92, true},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(relative_luminance(c.colour), c.luminance, 1e-4) << c.colour;
    EXPECT_EQ(is_dark(c.colour), c.dark) << c.colour;
  }
}

}  // namespace
}  // namespace vellora::raster
