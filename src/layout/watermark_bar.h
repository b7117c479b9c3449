// The watermark bar as functions of its content: the proportions that
// depend on the photo's orientation and the font level, the bar composed on
// a canvas NORMAL_HEIGHT (1000) pixels high from four text images and a
// logo, and the bar joined under a picture at the picture's width. The
// watermark layouts feed them from a photo's container and the settings;
// the tests and the benchmark call them directly.
//
// Arithmetic is in double precision in the order the comments give it, and
// int(...) truncates toward zero. Every result is lazy (see
// raster/compose.h).
#pragma once

#include "raster/colour.h"

#include <vips/vips8>

namespace vellora::layout {

// Proportions of a bar for one orientation and font padding level L (2 to 6):
//   ratio         = base + 0.02 x L, base 0.04 landscape, 0.09 portrait;
//   padding_ratio = start - 0.04 x L, start 0.52 landscape, 0.7 portrait;
//   canvas_width  = int(1000 / ratio).
// A bar is about ratio x the picture's width high.
struct BarProportions {
  double ratio = 0.0;
  double padding_ratio = 0.0;
  int canvas_width = 0;
};
BarProportions bar_proportions(bool landscape, int font_padding_level);

// Where the logo goes: left of the left column, right of the right column
// behind a grey separator, or nowhere.
enum class LogoPlacement { left, right, none };

// What goes onto the bar: the four corner texts as images (text_to_image()
// at full font size), the logo as its file holds it, and the background.
struct BarContent {
  vips::VImage left_top;
  vips::VImage left_bottom;
  vips::VImage right_top;
  vips::VImage right_bottom;
  vips::VImage logo;
  raster::Rgba background;
};

// The bar as it shows over its background: RGB, canvas_width x 1000, in
// the background colour and carrying, each scaled to 1000 high and pasted
// (replacing pixels), laid over the background:
// - two text columns: top text over a 10 x 100 spacer over bottom text,
//   left-aligned, padded to the left column's height hL + 2p with
//   p = int(max(hL, hR) x padding_ratio), the top text p below the column's
//   top (so a right column taller than hL + p loses its lowest rows);
// - the logo padded by int(padding_ratio x logo height) above and below;
// and, by placement, with gaps of 200 between them:
// - left: a 20-pixel spacer at x = 0, the logo at 220, the left column
//   after the logo, the right column 200 from the right edge;
// - right: the left column at 200; from the right edge the right column,
//   a grey separator (LINE_GRAY padded by int(padding_ratio x 1000 x 0.8)
//   above and below) and the logo;
// - none: the left column at 200, the right column 200 from the right edge.
// Nothing checks that the elements fit: a later paste overwrites an earlier
// one (the right column is pasted after the left).
vips::VImage watermark_bar(const BarProportions& proportions, const BarContent& content, LogoPlacement placement);

// watermark_bar() scaled to `width` (resize_image_with_width(), its height
// rounded, halves to even), pixel for pixel; only the columns near its
// elements are computed, and nothing is computed twice.
vips::VImage scaled_watermark_bar(const BarProportions& proportions, const BarContent& content,
                                  LogoPlacement placement, int width);

// `picture` (any mode; alpha dropped, colours kept) as RGB with `bar` under
// it, scaled to the picture's width (its height rounded, halves to even)
// unless it has that width already.
vips::VImage attach_bar(const vips::VImage& picture, const vips::VImage& bar);

}  // namespace vellora::layout
