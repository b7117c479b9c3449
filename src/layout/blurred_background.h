// The blurred-background layouts as functions of a picture: the picture on
// an enlarged, blurred and lightened copy of itself, or of the photo it came
// from, with or without a white border. The processors feed them from a
// photo's container and the settings; the tests call them directly.
//
// The background is PADDING_PERCENT_IN_BACKGROUND (18 %) larger than what it
// carries in each direction, blurred with a Gaussian of standard deviation
// GAUSSIAN_KERNEL_RADIUS (35) pixels of the full-size picture, the area
// beyond the picture's edges taken as copies of its edge pixels (so the
// background does not darken toward its border), and blended with white at
// weight 0.1. Any mode is accepted: alpha is dropped (colours kept) and grey
// becomes RGB first. Results are RGB and lazy (see raster/compose.h).
#pragma once

#include <vips/vips8>

#include <optional>

namespace vellora::layout {

// A picture already reduced for blurring: the full-size picture of
// `full_width` x `full_height` shrunk by the whole `factor`, by averaging
// factor x factor blocks (each reduced side the full side divided by the
// factor, rounded up or down), as a JPEG decoded at a reduced size gives it.
struct ReducedPicture {
  vips::VImage image;
  int factor = 1;
  int full_width = 0;
  int full_height = 0;
};

// The size of the background for a picture of `width` x `height`:
// int(width x 1.18) x int(height x 1.18).
int background_extent(int extent);
// Where the picture sits on it: int(extent x 0.18 / 2).
int background_offset(int extent);

// `picture` (W x H) pasted at (background_offset(W), background_offset(H))
// onto its own blurred copy, blended with white, then enlarged to
// background_extent(W) x background_extent(H). `reduced`, when given, is
// the same picture reduced, from which the background is made instead.
vips::VImage background_blur(const vips::VImage& picture, const std::optional<ReducedPicture>& reduced = std::nullopt);

// `picture` in a white border of b = int(border_percent x min(W, H) / 256)
// pixels, Wf x Hf, pasted at (background_offset(Wf), background_offset(Hf))
// onto a blurred copy of `source` stretched to background_extent(Wf) x
// background_extent(Hf) and then blended with white. `reduced`, when given,
// is `source` reduced, from which the background is made instead.
vips::VImage background_blur_with_white_border(const vips::VImage& picture, const vips::VImage& source,
                                               int border_percent,
                                               const std::optional<ReducedPicture>& reduced = std::nullopt);

}  // namespace vellora::layout
