#include "raster/colour.h"

#include "support/raster_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

namespace vellora::raster {
namespace {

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
  for (const char* text : {"", "#fff", "#12345g", "#1234567", "ffffff", " white"}) {
    EXPECT_THROW(parse_colour(text), Error) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace vellora::raster
