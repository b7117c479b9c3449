// Colours of the composition helpers: an RGBA quadruple of 8-bit channels
// with straight (not premultiplied) alpha, and the colour texts that the
// settings and layouts use.
//
// A colour text is "#" followed by six hexadecimal digits (red, green, blue;
// either case), or one of the names below. A colour given as text is always
// fully opaque.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vellora::raster {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Rgba&, const Rgba&) = default;

  // The four channels as libvips takes a constant pixel.
  std::vector<double> to_vector() const { return {double(r), double(g), double(b), double(a)}; }
  // Red, green and blue only, for canvases without alpha.
  std::vector<double> rgb_vector() const { return {double(r), double(g), double(b)}; }
};

// Transparent black: the fill of every canvas the helpers make unless told.
inline constexpr Rgba TRANSPARENT{0, 0, 0, 0};
inline constexpr Rgba WHITE{255, 255, 255, 255};
inline constexpr Rgba BLACK{0, 0, 0, 255};

// The colour texts parse_colour() reads, as its refusals say them.
inline constexpr std::string_view COLOUR_FORMS = "\"#rrggbb\" or one of white, black, gray, grey, red, green, blue";

// Parses a colour text: "#rrggbb", or a name ("white", "black", "gray",
// "grey", "red", "green", "blue"; case ignored). Throws vellora::Error
// "unknown colour "<text>": expected <COLOUR_FORMS>" when it is neither.
Rgba parse_colour(std::string_view text);

// The relative luminance of the colour's red, green and blue (alpha
// ignored): each channel made linear by the sRGB curve, then weighted
// 0.2126, 0.7152 and 0.0722; 0 for black, 1 for white.
double relative_luminance(Rgba colour);

// Whether `colour` is a dark background, one that wants light ink: relative
// luminance below 0.5.
bool is_dark(Rgba colour);

}  // namespace vellora::raster
