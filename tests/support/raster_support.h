// Small images made in code for the tests, and pixel probes on them.
#pragma once

#include "raster/colour.h"
#include "raster/compose.h"
#include "util/errors.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vellora::raster {

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

}  // namespace vellora::raster

namespace vellora::raster::testing {

// A `width` x `height` RGBA image of one colour.
inline vips::VImage flat(int width, int height, Rgba colour) {
  return vips::VImage::black(width, height)
      .new_from_image(colour.to_vector())
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A flat image in another mode: 1 (grey), 3 (RGB) or 4 (RGBA) bands of `value`.
inline vips::VImage flat_bands(int width, int height, std::vector<double> value) {
  const auto interpretation = value.size() < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  return vips::VImage::black(width, height)
      .new_from_image(value)
      .copy(vips::VImage::option()->set("interpretation", interpretation));
}

// An opaque RGBA image whose every pixel tells where it is: (x, y) holds
// red 10 x + 1, green 10 y + 1, blue 77.
inline Rgba marked_pixel(int x, int y) { return Rgba{std::uint8_t(10 * x + 1), std::uint8_t(10 * y + 1), 77, 255}; }

inline vips::VImage marked(int width, int height) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba c = marked_pixel(x, y);
      pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    }
  }
  return image_from_pixels(pixels, width, height, 4);
}

// The pixel at (x, y) of a 3- or 4-band image; alpha 255 for RGB.
inline Rgba at(const vips::VImage& image, int x, int y) {
  const std::vector<double> p = image.getpoint(x, y);
  if (p.size() == 1) return Rgba{std::uint8_t(p[0]), std::uint8_t(p[0]), std::uint8_t(p[0]), 255};
  return Rgba{std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]),
              p.size() > 3 ? std::uint8_t(p[3]) : std::uint8_t(255)};
}

// Whether every channel of `a` is within `tolerance` of `b`'s.
inline bool close_to(Rgba a, Rgba b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

// close_to() as an assertion that shows both colours when it fails.
inline ::testing::AssertionResult near(Rgba actual, Rgba expected, int tolerance = 2) {
  if (close_to(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected << " within " << tolerance;
}

// The text of the vellora::Error that `call` throws, or "(no error)".
inline std::string error_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Every pixel of `image` as RGBA, rows top down.
inline std::vector<Rgba> all_pixels(const vips::VImage& image) {
  vips::VImage rgba = to_rgba(image);
  std::size_t size = 0;
  auto* data = static_cast<std::uint8_t*>(rgba.write_to_memory(&size));
  std::vector<Rgba> out;
  for (std::size_t i = 0; i + 3 < size; i += 4) out.push_back(Rgba{data[i], data[i + 1], data[i + 2], data[i + 3]});
  g_free(data);
  return out;
}

// Every level of `image` as stored, band after band of each pixel, rows top
// down.
inline std::vector<std::uint8_t> levels_of(const vips::VImage& image) {
  std::size_t size = 0;
  auto* data = static_cast<std::uint8_t*>(image.write_to_memory(&size));
  std::vector<std::uint8_t> levels(data, data + size);
  g_free(data);
  return levels;
}

}  // namespace vellora::raster::testing
