/*
 * Turns colour text into an opaque Rgba and judges how dark a colour is. Parsing tries # with six
 * hex digits first, then the named colours in any letter case, and throws Error when neither fits.
 * Darkness is judged from r, g and b alone, so alpha has no effect.
 */
#include "raster/colour.h"

#include "util/errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

namespace vellora::raster {

namespace {

constexpr std::array<std::pair<std::string_view, Rgba>, 7> NAMED_COLOURS{{
    {"white", {255, 255, 255, 255}},
    {"black", {0, 0, 0, 255}},
    {"gray", {128, 128, 128, 255}},
    {"grey", {128, 128, 128, 255}},
    {"red", {255, 0, 0, 255}},
    {"green", {0, 128, 0, 255}},
    {"blue", {0, 0, 255, 255}},
}};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values other than EOF, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

Rgba parse_colour(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') {
    std::array<int, 6> digits{};
    bool valid = true;
    for (std::size_t i = 0; i < 6; ++i) {
      digits[i] = hex_digit(text[i + 1]);
      valid = valid && digits[i] >= 0;
    }
    if (valid) {
      // Two digits make one level: "80" gives 8 x 16 + 0 = 128.
      return Rgba{static_cast<std::uint8_t>(digits[0] * 16 + digits[1]),
                  static_cast<std::uint8_t>(digits[2] * 16 + digits[3]),
                  static_cast<std::uint8_t>(digits[4] * 16 + digits[5]), 255};
    }
  }
  for (const auto& [name, colour] : NAMED_COLOURS) {
    if (equal_ignoring_case(text, name)) return colour;
  }
  throw Error("unknown colour \"" + std::string(text) + "\": expected " + std::string(COLOUR_FORMS));
}

double relative_luminance(Rgba colour) {
  auto linear = [](std::uint8_t level) {
    const double c = level / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

// The threshold applies to linear light, so grey 128 (about 0.22) is dark and greys stop being
// dark at 188.
bool is_dark(Rgba colour) { return relative_luminance(colour) < 0.5; }

}  // namespace vellora::raster
