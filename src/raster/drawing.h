// An opaque RGB picture held in memory that texts, rectangles and images
// are drawn onto directly, for the bars that are composed at their final
// size instead of being composed large and scaled down.
//
// Coordinates are pixels with (0, 0) the top-left corner; a pixel (x, y)
// covers [x, x + 1) x [y, y + 1). Everything drawn is cut to the picture.
#pragma once

#include "raster/colour.h"

#include <vips/vips8>

#include <cstdint>
#include <vector>

namespace vellora::raster {

// A rectangle with fractional edges: [left, right) x [top, bottom).
struct Area {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

class RgbCanvas {
public:
  // A `width` x `height` picture filled with the red, green and blue of
  // `colour`. Throws vellora::Error when a side is below 1 or the picture
  // would not fit in memory.
  RgbCanvas(int width, int height, Rgba colour);

  int width() const { return m_width; }
  int height() const { return m_height; }

  // Whole pixels [left, right) x [top, bottom) set to `colour`.
  void fill(int left, int top, int right, int bottom, Rgba colour);

  // `area` laid over the picture in `colour`: a pixel the area covers in
  // part takes the colour in proportion to the part covered.
  void fill(const Area& area, Rgba colour);

  // `colour` laid over the pixels of rows [top, top + rows) and columns
  // [left, left + columns), each in proportion to its `coverage` (0 to 255,
  // rows top down); pixels outside `clip` (whole pixels) are left alone.
  void blend(int left, int top, int columns, int rows, const std::vector<std::uint8_t>& coverage, Rgba colour,
             const Area& clip);

  // `image` (alpha dropped, colours kept) with its top-left corner at
  // (x, y), replacing pixels.
  void paste(const vips::VImage& image, int x, int y);

  // The picture as an 8-bit sRGB image (a copy).
  vips::VImage to_image() const&;
  // The same, the image taking the pixels over: the canvas is left empty.
  vips::VImage to_image() &&;

private:
  std::uint8_t* at(int x, int y) {
    return m_pixels.data() + (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 3;
  }

  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint8_t> m_pixels;
};

}  // namespace vellora::raster
