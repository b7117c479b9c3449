/*
 * Draws straight into one block of bytes, three per pixel, row after row without gaps. at() checks
 * no bounds, so each drawing method first cuts its range to the picture and only then writes.
 * Images from libvips come in through paste and leave through to_image; the variant for
 * temporaries sets both sides to 0, after which the same cuts turn further drawing into nothing.
 */
#include "raster/drawing.h"

#include "raster/compose.h"
#include "raster/library_errors.h"
#include "util/errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vellora::raster {

namespace {

// A canvas holds at most this many pixels (3 GiB of RGB).
constexpr std::int64_t MAX_CANVAS_PIXELS = std::int64_t(1) << 30;

// `weight` must lie in 0 to 1: the result then stays between the two values and fits a byte. White
// under black at 0.5 gives 127.5, rounded to 128.
std::uint8_t mix(std::uint8_t under, std::uint8_t over, double weight) {
  return static_cast<std::uint8_t>(std::lround(under + (over - under) * weight));
}

}  // namespace

RgbCanvas::RgbCanvas(int width, int height, Rgba colour) : m_width(width), m_height(height) {
  // Widened before multiplying, as 50000 x 50000 would overflow an int.
  if (width < 1 || height < 1 || std::int64_t(width) * height > MAX_CANVAS_PIXELS) {
    throw Error("a " + size_text(width, height) +
                " canvas cannot be made: each side must be at least 1 and the whole fit in memory");
  }
  m_pixels.resize(std::size_t(width) * std::size_t(height) * 3);
  fill(0, 0, width, height, colour);
}

void RgbCanvas::fill(int left, int top, int right, int bottom, Rgba colour) {
  left = std::clamp(left, 0, m_width);
  right = std::clamp(right, 0, m_width);
  top = std::clamp(top, 0, m_height);
  bottom = std::clamp(bottom, 0, m_height);
  if (left >= right || top >= bottom) return;
  std::vector<std::uint8_t> row(std::size_t(right - left) * 3);
  for (std::size_t i = 0; i < row.size(); i += 3) {
    row[i] = colour.r;
    row[i + 1] = colour.g;
    row[i + 2] = colour.b;
  }
  for (int y = top; y < bottom; ++y) std::memcpy(at(left, y), row.data(), row.size());
}

// Rounding outwards takes in the pixels touched only in part. From 1.25 to 3.5, pixel 1 gets a
// weight of 0.75, pixel 2 gets 1 and pixel 3 gets 0.5, each times the share covered vertically.
void RgbCanvas::fill(const Area& area, Rgba colour) {
  const int left = std::max(0, static_cast<int>(std::floor(area.left)));
  const int right = std::min(m_width, static_cast<int>(std::ceil(area.right)));
  const int top = std::max(0, static_cast<int>(std::floor(area.top)));
  const int bottom = std::min(m_height, static_cast<int>(std::ceil(area.bottom)));
  for (int y = top; y < bottom; ++y) {
    const double down = std::min(area.bottom, y + 1.0) - std::max(area.top, double(y));
    for (int x = left; x < right; ++x) {
      const double across = std::min(area.right, x + 1.0) - std::max(area.left, double(x));
      const double weight = std::clamp(across * down, 0.0, 1.0);
      std::uint8_t* p = at(x, y);
      p[0] = mix(p[0], colour.r, weight);
      p[1] = mix(p[1], colour.g, weight);
      p[2] = mix(p[2], colour.b, weight);
    }
  }
}

void RgbCanvas::blend(int left, int top, int columns, int rows, const std::vector<std::uint8_t>& coverage, Rgba colour,
                      const Area& clip) {
  const int x0 = std::max({left, 0, static_cast<int>(std::ceil(clip.left))});
  const int x1 = std::min({left + columns, m_width, static_cast<int>(std::floor(clip.right))});
  const int y0 = std::max({top, 0, static_cast<int>(std::ceil(clip.top))});
  const int y1 = std::min({top + rows, m_height, static_cast<int>(std::floor(clip.bottom))});
  for (int y = y0; y < y1; ++y) {
    // Counted from the uncut `top` and `left`, so pixels cut off still skip their own coverage.
    // `coverage` must hold columns * rows bytes.
    const std::uint8_t* cover = coverage.data() + std::size_t(y - top) * std::size_t(columns);
    for (int x = x0; x < x1; ++x) {
      const int c = cover[x - left];
      if (c == 0) continue;
      std::uint8_t* p = at(x, y);
      // Adding 127 rounds to nearest; a coverage of 255 gives exactly `colour`.
      p[0] = static_cast<std::uint8_t>((p[0] * (255 - c) + colour.r * c + 127) / 255);
      p[1] = static_cast<std::uint8_t>((p[1] * (255 - c) + colour.g * c + 127) / 255);
      p[2] = static_cast<std::uint8_t>((p[2] * (255 - c) + colour.b * c + 127) / 255);
    }
  }
}

void RgbCanvas::paste(const vips::VImage& image, int x, int y) {
  const vips::VImage rgb = to_rgb(image);
  const int x0 = std::max(x, 0);
  const int x1 = std::min(x + rgb.width(), m_width);
  const int y0 = std::max(y, 0);
  const int y1 = std::min(y + rgb.height(), m_height);
  if (x0 >= x1 || y0 >= y1) return;
  // Copied to memory so that the cropped rows lie `span` bytes apart, as the loop below expects.
  const vips::VImage part = wrap_library("drawing a " + size_of(rgb) + " image",
                                         [&] { return rgb.crop(x0 - x, y0 - y, x1 - x0, y1 - y0).copy_memory(); });
  const auto* data = static_cast<const std::uint8_t*>(part.data());
  const std::size_t span = std::size_t(x1 - x0) * 3;
  for (int row = y0; row < y1; ++row) std::memcpy(at(x0, row), data + std::size_t(row - y0) * span, span);
}

vips::VImage RgbCanvas::to_image() const& { return image_from_pixels(m_pixels, m_width, m_height, 3); }

vips::VImage RgbCanvas::to_image() && {
  vips::VImage image = image_from_pixels(std::move(m_pixels), m_width, m_height, 3);
  // A moved-from vector has no promised content, so it is emptied to match the zero sides.
  m_pixels.clear();
  m_width = 0;
  m_height = 0;
  return image;
}

}  // namespace vellora::raster
