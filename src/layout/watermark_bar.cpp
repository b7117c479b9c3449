/*
 * Lays out a photo's caption bar in whole pixels on a design canvas 1000 high, then draws that
 * plan directly at the photo's width. Texts and logo are first reduced to their sizes, so the
 * planning needs no image. The resulting elements are drawn in list order, which matters because a
 * later one covers an earlier one. Drawing can also run in a thread of its own, and a last step
 * joins a finished bar under a picture.
 */
#include "layout/watermark_bar.h"

#include "layout/constants.h"
#include "raster/aside.h"
#include "raster/compose.h"
#include "raster/drawing.h"
#include "raster/library_errors.h"
#include "util/errors.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellora::layout {

using raster::Rgba;
using raster::Side;
using vips::VImage;
using Kind = BarElement::Kind;

namespace {

// The gap between the elements of the bar.
constexpr int GAP = 200;
// The spacer between the two texts of a column.
constexpr int TEXT_GAP = 100;
// Keeps a column wider than zero when both its texts are empty, since its width is later a
// divisor.
constexpr int MIN_COLUMN_WIDTH = 10;
// The spacer and separator lines.
constexpr int LINE_WIDTH = 20;

// Scales the width by the same factor that brings the padded source to 1000 high: 1900 x 1240
// becomes 1532 wide. `x` stays 0 until place() sets it.
BarElement element(Kind kind, Size source, int content_top, int content_bottom) {
  BarElement e;
  e.kind = kind;
  e.source = source;
  e.width = raster::scaled_width(source.width, source.height, NORMAL_HEIGHT);
  e.content_top = content_top;
  e.content_bottom = content_bottom;
  return e;
}

Size column_size(Size top, Size bottom) {
  return {std::max({top.width, bottom.width, MIN_COLUMN_WIDTH}), top.height + TEXT_GAP + bottom.height};
}

// Places `elements` as append_image_by_side() would and adds them, in paste
// order, to `placed`. Returns the leftmost x among them.
int place(std::vector<BarElement>& placed, std::vector<BarElement> elements, Side side, bool is_start,
          int canvas_width) {
  // `widths` keeps the left-to-right order while a right side's elements are reversed, because the
  // offsets come back in paste order, from the edge inwards. On a 12500 canvas, logo 532,
  // separator 12 and column 1935 give 10365, 10153 and 9421 for column, separator and logo.
  std::vector<std::optional<int>> widths;
  for (const BarElement& e : elements) widths.emplace_back(e.width);
  if (side == Side::Right) std::reverse(elements.begin(), elements.end());
  const std::vector<int> offsets = raster::side_offsets(canvas_width, widths, side, GAP, is_start);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    elements[i].x = offsets[i];
    placed.push_back(elements[i]);
  }
  // Needs at least one element; every call passes one or more.
  return *std::min_element(offsets.begin(), offsets.end());
}

// The scale must be taken before the width is overwritten. It is set, not multiplied, so `column`
// has to be one at its full width.
BarElement narrowed(BarElement column, int width) {
  column.text_scale = double(width) / column.width;
  column.width = width;
  return column;
}

// The columns' widths with `excess` taken off their sum: off the wider alone
// while it stays at least as wide as the other, else shared so that both end
// equally wide. Nothing when no room is left for them at all.
std::optional<std::pair<int, int>> fitted_widths(int left, int right, int excess) {
  const int room = left + right - excess;
  // Below 2, halving would leave a column without a single pixel.
  if (room < 2) return std::nullopt;
  if (left >= right && left - excess >= right) return std::pair{left - excess, right};
  if (right > left && right - excess >= left) return std::pair{left, right - excess};
  // Reached only when half the room is less than the narrower column, so neither is widened. Two
  // columns of 10484 with 9068 to lose get 5950 each; an odd room leaves its spare pixel in the
  // gap.
  return std::pair{room / 2, room / 2};
}

}  // namespace

// The order must follow the fields of BarSizes: all are of type Size, so a swap would still
// compile.
BarSizes bar_sizes(const BarContent& content) {
  auto size = [](const raster::TextRun& run) { return Size{run.width(), run.height()}; };
  return {size(content.left_top.run), size(content.left_bottom.run), size(content.right_top.run),
          size(content.right_bottom.run), Size{content.logo.width(), content.logo.height()}};
}

BarProportions bar_proportions(bool landscape, int font_padding_level) {
  const double base = landscape ? 0.04 : 0.09;
  const double start = landscape ? 0.52 : 0.7;
  BarProportions proportions;
  // A higher level makes the canvas narrower, so each design pixel becomes larger in the final
  // bar.
  proportions.ratio = base + 0.02 * font_padding_level;
  // The result can fall just under the decimal value, and later truncation shows it: portrait
  // level 5 pads a column 660 high by 329, not 330.
  proportions.padding_ratio = start - 0.04 * font_padding_level;
  proportions.canvas_width = static_cast<int>(NORMAL_HEIGHT / proportions.ratio);
  return proportions;
}

std::vector<BarElement> plan_bar(const BarProportions& proportions, const BarSizes& sizes, LogoPlacement placement) {
  const double padding_ratio = proportions.padding_ratio;
  const int width = proportions.canvas_width;
  const Size left = column_size(sizes.left_top, sizes.left_bottom);
  const Size right = column_size(sizes.right_top, sizes.right_bottom);
  const int p = static_cast<int>(std::max(left.height, right.height) * padding_ratio);
  // Both columns share this height, and so one scale, which keeps their top rows level. It follows
  // the left column: with 300 left, 1000 right and p = 440 it is 1180, and the right content is
  // cut there instead of ending at 1440.
  const int total = left.height + 2 * p;
  const BarElement left_column = element(Kind::LeftColumn, {left.width, total}, p, p + left.height);
  const BarElement right_column =
      element(Kind::RightColumn, {right.width, total}, p, std::min(total, p + right.height));

  auto logo = [&] {
    const int logo_padding = static_cast<int>(padding_ratio * sizes.logo.height);
    return element(Kind::Logo, {sizes.logo.width, sizes.logo.height + 2 * logo_padding}, logo_padding,
                   logo_padding + sizes.logo.height);
  };
  auto separator = [&] {
    const int line_padding = static_cast<int>(padding_ratio * NORMAL_HEIGHT * 0.8);
    return element(Kind::Separator, {LINE_WIDTH, NORMAL_HEIGHT + 2 * line_padding}, line_padding,
                   line_padding + NORMAL_HEIGHT);
  };

  // Each side is placed from its own edge, so the only place where they can
  // meet is between the left column's end and the right side's start.
  struct Arrangement {
    std::vector<BarElement> placed;
    int left_end = 0;
    int right_start = 0;
  };
  auto arrange = [&](const BarElement& on_left, const BarElement& on_right) {
    Arrangement a;
    switch (placement) {
      case LogoPlacement::None:
        place(a.placed, {on_left}, Side::Left, true, width);
        a.right_start = place(a.placed, {on_right}, Side::Right, false, width);
        break;
      case LogoPlacement::Left:
        // With `is_start` false the first element stands at x = 0, so the spacer and one gap put
        // the logo at 220.
        place(a.placed, {element(Kind::Spacer, {LINE_WIDTH, NORMAL_HEIGHT}, 0, 0), logo(), on_left}, Side::Left, false,
              width);
        a.right_start = place(a.placed, {on_right}, Side::Right, false, width);
        break;
      case LogoPlacement::Right:
        place(a.placed, {on_left}, Side::Left, true, width);
        a.right_start = place(a.placed, {logo(), separator(), on_right}, Side::Right, false, width);
        break;
    }
    for (const BarElement& e : a.placed) {
      if (e.kind == Kind::LeftColumn) a.left_end = e.x + e.width;
    }
    return a;
  };
  Arrangement arrangement = arrange(left_column, right_column);
  // Columns that just touch are left alone, but one pixel of overlap costs that pixel plus a whole
  // gap, 201 in all.
  if (arrangement.left_end <= arrangement.right_start) return arrangement.placed;
  // Narrowing either column by a pixel moves the two sides a pixel apart.
  const auto widths =
      fitted_widths(left_column.width, right_column.width, arrangement.left_end + GAP - arrangement.right_start);
  if (!widths) return arrangement.placed;
  // Everything is placed again because narrowing the right column also moves what stands left of
  // it: from 10484 to 9424 wide, it takes the logo from 872 to 1932.
  return arrange(narrowed(left_column, widths->first), narrowed(right_column, widths->second)).placed;
}

VImage scaled_watermark_bar(const BarProportions& proportions, const BarContent& content, LogoPlacement placement,
                            int width) {
  const Rgba background = content.background;
  const double across = double(width) / proportions.canvas_width;
  const int height = scaled_bar_height(proportions, width);
  // Taken from the rounded height, so it can differ slightly from `across`; rows then fill the bar
  // exactly.
  const double down = double(height) / NORMAL_HEIGHT;
  raster::RgbCanvas canvas(width, height, background);
  for (const BarElement& e : plan_bar(proportions, bar_sizes(content), placement)) {
    // The element's source pixels in final pixels; a narrowed column's
    // width holds its text scale already, its rows do not.
    const double scale_x = double(e.width) / e.source.width * across;
    const double scale_y = double(NORMAL_HEIGHT) / e.source.height * down;
    // Shrinks a narrowed column's letters in height as much as in width, so they keep their
    // proportions.
    const double text_scale_y = scale_y * e.text_scale;
    const double left = e.x * across;
    const double right = (e.x + e.width) * across;
    // A later element covers what lies under it.
    canvas.fill(static_cast<int>(std::lround(left)), 0, static_cast<int>(std::lround(right)), height, background);
    // In final pixels, with fractions kept. For a right column that is too tall, the lower edge is
    // the bar's own, which cuts the bottom text.
    const raster::Area clip{left, e.content_top * scale_y, right, e.content_bottom * scale_y};
    switch (e.kind) {
      case Kind::Spacer: break;
      case Kind::LeftColumn:
      case Kind::RightColumn: {
        const bool is_left = e.kind == Kind::LeftColumn;
        const BarText& top = is_left ? content.left_top : content.right_top;
        const BarText& bottom = is_left ? content.left_bottom : content.right_bottom;
        top.run.draw(canvas, left, e.content_top * scale_y, scale_x, text_scale_y, top.fill, clip);
        // The offset repeats the stacking of column_size() and leaves out `text_scale`, so the
        // bottom text keeps its row when the column is narrowed.
        bottom.run.draw(canvas, left, (e.content_top + top.run.height() + TEXT_GAP) * scale_y, scale_x, text_scale_y,
                        bottom.fill, clip);
        break;
      }
      case Kind::Logo: {
        const int x0 = static_cast<int>(std::lround(left));
        const int y0 = static_cast<int>(std::lround(clip.top));
        // Taken from the rounded edges, so the logo matches the strip cleared for it; edges that
        // round to the same pixel still give it a width of 1.
        const int logo_width = std::max(1, static_cast<int>(std::lround(right)) - x0);
        const int logo_height = std::max(1, static_cast<int>(std::lround(clip.bottom)) - y0);
        canvas.paste(raster::resize_image(raster::flatten_onto(content.logo, background), logo_width, logo_height), x0,
                     y0);
        break;
      }
      case Kind::Separator: canvas.fill(clip, raster::parse_colour(SEPARATOR_GRAY)); break;
    }
  }
  return std::move(canvas).to_image();
}

int scaled_bar_height(const BarProportions& proportions, int width) {
  // 6000 wide on a 12500 canvas gives 480; 6 wide gives 0.48, which rounds to 0 and throws.
  const int height = raster::round_half_even(NORMAL_HEIGHT * (double(width) / proportions.canvas_width));
  if (height < 1) {
    throw Error("a watermark bar " + std::to_string(width) + " wide would be less than a pixel high");
  }
  return height;
}

VImage scaled_watermark_bar_aside(const BarProportions& proportions, const BarContent& content, LogoPlacement placement,
                                  int width, std::shared_ptr<const void> fonts) {
  // The height is worked out before the drawing is handed over, so a bar that is too small throws
  // here, in the caller. The lambda copies the arguments, as the references may not outlive this
  // call, and holds `fonts` only to keep it alive.
  return raster::made_aside(width, scaled_bar_height(proportions, width), 3, VIPS_INTERPRETATION_sRGB,
                            [=, fonts = std::move(fonts)] {
                              return scaled_watermark_bar(proportions, content, placement, width);
                            });
}

VImage attach_bar(const VImage& picture, const VImage& bar) {
  const VImage photo = raster::to_rgb(picture);
  const VImage scaled = raster::resize_image_with_width(raster::to_rgb(bar), photo.width());
  // libvips computes pixels on demand, so this catches a failure to set up the join, not one met
  // later while pixels are read.
  try {
    // The bar's foreground is transparent over the whole picture, so the
    // picture's rows are joined as they are rather than composited.
    return photo.join(scaled, VIPS_DIRECTION_VERTICAL);
  } catch (const vips::VError& e) {
    throw Error("joining a " + raster::size_of(bar) + " bar under a " + raster::size_of(picture) +
                " picture: " + raster::library_message(e));
  }
}

}  // namespace vellora::layout
