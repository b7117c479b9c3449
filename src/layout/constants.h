// Values and images that the layouts share. The images are made once, on
// the first call of image_constants(), which start-up makes before any
// photo is processed; they never change afterwards. Users copy them, pad
// them into new images or paste them onto others (images are immutable, so
// sharing one is safe).
#pragma once

#include <vips/vips8>

#include <string_view>

namespace vellora::layout {

// The separator line of the watermark bars.
inline constexpr std::string_view SEPARATOR_GRAY = "#CBCBC9";
// Height of the watermark bar canvas.
inline constexpr int NORMAL_HEIGHT = 1000;
// How much larger the blurred background is than the picture it carries.
inline constexpr double PADDING_PERCENT_IN_BACKGROUND = 0.18;
// Blur strength of the blurred backgrounds.
inline constexpr int GAUSSIAN_KERNEL_RADIUS = 35;

struct ImageConstants {
  // RGBA 100 x 20, transparent: gap between the words of the caption's
  // first line.
  vips::VImage MIDDLE_HORIZONTAL_GAP;
  // RGBA 20 x 100, transparent: gap between the caption's two lines.
  vips::VImage MIDDLE_VERTICAL_GAP;
  // RGBA 20 x 1000 in SEPARATOR_GRAY: beside the logo when it stands on the
  // right.
  vips::VImage LINE_GRAY;
  // RGBA 20 x 1000, transparent: spacer at the bar's left edge when the
  // logo stands on the left.
  vips::VImage LINE_TRANSPARENT;
};

const ImageConstants& image_constants();

}  // namespace vellora::layout
