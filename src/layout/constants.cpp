#include "layout/constants.h"

#include "raster/colour.h"
#include "raster/compose.h"

namespace vellora::layout {

namespace {

// In memory, so every use reads the same finished pixels.
vips::VImage made(int width, int height, raster::Rgba colour) {
  return raster::new_canvas(width, height, colour).copy_memory();
}

}  // namespace

const ImageConstants& image_constants() {
  static const ImageConstants constants{
      made(100, 20, raster::TRANSPARENT),
      made(20, 100, raster::TRANSPARENT),
      made(20, NORMAL_HEIGHT, raster::parse_colour(SEPARATOR_GRAY)),
      made(20, NORMAL_HEIGHT, raster::TRANSPARENT),
  };
  return constants;
}

}  // namespace vellora::layout
