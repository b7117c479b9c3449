#include "layout/caption_bar.h"

#include "layout/constants.h"
#include "raster/colour.h"
#include "raster/compose.h"
#include "util/errors.h"

#include <algorithm>

namespace vellora::layout {

using vips::VImage;

namespace {

// The share of the bar's height that the text block fills.
constexpr double PADDING_RATIO = 0.5;

}  // namespace

std::string caption_model(std::string_view model) {
  std::string text(model);
  std::replace(text.begin(), text.end(), '/', ' ');
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

std::string caption_make(std::string_view make) { return std::string(make.substr(0, make.find(' '))); }

VImage caption_block(const VImage& shot_on, const VImage& model, const VImage& make, const VImage& parameters) {
  const ImageConstants& constants = image_constants();
  const VImage first_line =
      raster::merge_images({shot_on, constants.MIDDLE_HORIZONTAL_GAP, model, constants.MIDDLE_HORIZONTAL_GAP, make},
                           raster::Axis::row, raster::MergeAlign::end);
  return raster::merge_images({first_line, constants.MIDDLE_VERTICAL_GAP, parameters}, raster::Axis::column,
                              raster::MergeAlign::center);
}

VImage add_caption_bar(const VImage& picture, const VImage& block, double ratio) {
  const int width = picture.width();
  const int height = picture.height();
  const int target = static_cast<int>(height * ratio * PADDING_RATIO);
  if (target < 1) {
    throw Error("a " + std::to_string(width) + " x " + std::to_string(height) +
                " picture is too low for a caption bar: its text would be " + std::to_string(target) +
                " pixels high");
  }
  const VImage scaled = raster::resize_image_with_height(block, target);
  const int hp = static_cast<int>((width - scaled.width()) / 2.0);
  const int vp = static_cast<int>((height * ratio - scaled.height()) / 2);
  const raster::Rgba white = raster::WHITE;
  try {
    // Over an opaque white bar, compositing the block is flattening it onto
    // white; the bar is opaque, so the picture above is joined as RGB.
    const VImage text = scaled.flatten(VImage::option()->set("background", white.rgb_vector()));
    const VImage bar = raster::paste(raster::to_rgb(raster::new_canvas(width, scaled.height() + 2 * vp, white)),
                                     raster::to_rgb(text), hp, vp);
    return raster::to_rgb(picture).join(bar, VIPS_DIRECTION_VERTICAL);
  } catch (const vips::VError& e) {
    throw Error("adding a caption bar to a " + std::to_string(width) + " x " + std::to_string(height) +
                " picture: " + e.what());
  }
}

}  // namespace vellora::layout
