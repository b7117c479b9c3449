// The watermark bar as functions of its content: the proportions that
// depend on the photo's orientation and the font level, the plan that
// places the elements on a design canvas NORMAL_HEIGHT (1000) pixels high,
// and the bar drawn straight at a picture's width and joined under the
// picture. The watermark layouts feed them from a photo's
// container and the settings; the tests and the benchmark call them
// directly.
//
// Arithmetic is in double precision in the order the comments give it, and
// int(...) truncates toward zero.
#pragma once

#include "raster/colour.h"
#include "raster/text.h"

#include <vips/vips8>

#include <memory>
#include <vector>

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
enum class LogoPlacement { Left, Right, None };

struct Size {
  int width = 0;
  int height = 0;
};

// The sizes the plan is made from: the four corner texts as text_to_image()
// sets them, and the logo as its file holds it.
struct BarSizes {
  Size left_top;
  Size left_bottom;
  Size right_top;
  Size right_bottom;
  Size logo;
};

// One element on the bar canvas: made `source` large (padding included),
// scaled to 1000 high and `width` wide, pasted at `x`; its own content lies
// in rows [content_top, content_bottom) of the source, the rest is padding.
// A text column narrowed to fit has `text_scale` below 1: its width is that
// share of what the scaling to 1000 high gives, and each of its texts is
// drawn that much smaller about its own top-left corner, so the rows keep
// their places.
struct BarElement {
  enum class Kind { Spacer, LeftColumn, RightColumn, Logo, Separator };
  Kind kind = Kind::Spacer;
  int x = 0;
  int width = 0;
  Size source;
  int content_top = 0;
  int content_bottom = 0;
  double text_scale = 1.0;
};

// The elements of a bar in paste order, with gaps of 200 between them:
// - a text column is its top text over a 10 x 100 spacer over its bottom
//   text, left-aligned, padded with p = int(max(hL, hR) x padding_ratio)
//   rows above and the rest of the left column's height hL + 2p below (so a
//   right column taller than hL + p loses its lowest rows);
// - the logo is padded by int(padding_ratio x logo height) above and below;
// - left: a 20-pixel spacer at x = 0, the logo at 220, the left column after
//   the logo, the right column 200 from the right edge;
// - right: the left column at 200; from the right edge the right column, a
//   20-pixel grey separator padded by int(padding_ratio x 1000 x 0.8) above
//   and below, and the logo;
// - none: the left column at 200, the right column 200 from the right edge.
// Where the left column would reach past the start of what stands right of
// it (the right column, or the logo on the right), the wider column is
// narrowed until the left column ends a whole gap of 200 before it; the
// right side keeps its 200 from the right edge, so it moves right as its
// column narrows. When narrowing the wider one to the other's width is not
// enough, both are narrowed to the same width. Elements that fit are placed
// as above, untouched; when even that cannot make room (a logo as wide as
// the bar), the columns stay as they are and the right column, pasted after
// the left, covers it.
std::vector<BarElement> plan_bar(const BarProportions& proportions, const BarSizes& sizes, LogoPlacement placement);

// A corner text and its colour.
struct BarText {
  raster::TextRun run;
  raster::Rgba fill;
};

struct BarContent {
  BarText left_top;
  BarText left_bottom;
  BarText right_top;
  BarText right_bottom;
  // As its file holds it, in any mode.
  vips::VImage logo;
  raster::Rgba background;
};

// The sizes of the content's texts and logo.
BarSizes bar_sizes(const BarContent& content);

// The bar drawn straight at `width` wide, RGB, on the background: the
// design canvas (canvas_width x 1000, the elements of plan_bar() made from
// the text images of text_to_image() and the logo, each scaled to 1000
// high) scaled to that width, 1000 x width / canvas_width high (rounded,
// halves to even). Every element lands where the scaled canvas puts it, the
// texts drawn at their final size and the logo scaled once, so the picture
// matches the scaled canvas up to how edges are antialiased.
vips::VImage scaled_watermark_bar(const BarProportions& proportions, const BarContent& content, LogoPlacement placement,
                                  int width);

// The height of scaled_watermark_bar() at `width`; throws vellora::Error
// when the bar would be less than a pixel high.
int scaled_bar_height(const BarProportions& proportions, int width);

// scaled_watermark_bar() drawn in a thread of its own (raster/aside.h): the
// image is returned at once and its pixels are ready by the time a pipeline
// that has the picture above it reaches them. A failure to draw fails the
// reading of the bar. `fonts`, which the texts are set in, is held until
// the bar is drawn.
vips::VImage scaled_watermark_bar_aside(const BarProportions& proportions, const BarContent& content,
                                        LogoPlacement placement, int width, std::shared_ptr<const void> fonts);

// `picture` (any mode; alpha dropped, colours kept) as RGB with `bar` under
// it, scaled to the picture's width (its height rounded, halves to even)
// unless it has that width already.
vips::VImage attach_bar(const vips::VImage& picture, const vips::VImage& bar);

}  // namespace vellora::layout
