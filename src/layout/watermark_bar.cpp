#include "layout/watermark_bar.h"

#include "layout/constants.h"
#include "raster/compose.h"
#include "util/errors.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vellora::layout {

using raster::Placed;
using raster::Rgba;
using raster::Side;
using vips::VImage;

namespace {

// The gap between the elements of the bar.
constexpr int GAP = 200;

// Output pixels next to a change of colour that a scale by `factor` may
// still touch: the Lanczos kernel reaches 3 output pixels when shrinking,
// the enlarging interpolator 2 input pixels, and a pixel for rounding.
int scale_reach(double factor) { return static_cast<int>(std::ceil(3 * std::max(factor, 1.0))) + 2; }

// `image` scaled to NORMAL_HEIGHT as resize_image_with_height() does, when
// only its rows [top, bottom) differ from `colour`: rows of the result that
// the kernel cannot reach from there are that colour in the full scale too,
// so only the rows in reach are computed, once, into memory.
VImage scaled_to_bar_height(const VImage& image, int top, int bottom, Rgba colour) {
  const VImage scaled = raster::resize_image_with_height(image, NORMAL_HEIGHT);
  const double factor = double(NORMAL_HEIGHT) / image.height();
  const int reach = scale_reach(factor);
  const int first = std::max(0, static_cast<int>(std::floor(top * factor)) - reach);
  const int last = std::min(NORMAL_HEIGHT, static_cast<int>(std::ceil(bottom * factor)) + reach);
  if (first >= last) return raster::new_rgb_canvas(scaled.width(), NORMAL_HEIGHT, colour);
  const VImage band = scaled.crop(0, first, scaled.width(), last - first).copy_memory();
  return raster::padding_image_rgb(raster::padding_image_rgb(band, first, "t", colour), NORMAL_HEIGHT - last, "b",
                                   colour);
}

// Top text over a 10 x 100 spacer over bottom text, left-aligned, as the
// column shows over the background (the spacer has the background colour).
VImage text_column(const VImage& top, const VImage& bottom, Rgba background) {
  const int width = std::max({top.width(), bottom.width(), 10});
  VImage column = raster::new_rgb_canvas(width, top.height() + 100 + bottom.height(), background);
  column = raster::paste(column, raster::flatten_onto(top, background), 0, 0);
  return raster::paste(column, raster::flatten_onto(bottom, background), 0, top.height() + 100);
}

// The elements of the bar, scaled to NORMAL_HEIGHT and laid over the
// background, with their x on the canvas, in paste order.
//
// Every element is laid over the background first and the bar is built
// opaque: a paste replaces pixels, so an element's transparent pixels would
// show the background in the end anyway, and laying over an opaque colour
// commutes with scaling in premultiplied form. 8-bit RGB is far cheaper to
// scale and paste than premultiplied RGBA.
std::vector<Placed> bar_elements(const BarProportions& proportions, const BarContent& content,
                                 LogoPlacement placement) {
  const Rgba background = content.background;
  const double padding_ratio = proportions.padding_ratio;
  const VImage left_column = text_column(content.left_top, content.left_bottom, background);
  const VImage right_column = text_column(content.right_top, content.right_bottom, background);
  const int left_height = left_column.height();
  const int right_height = right_column.height();
  const int p = static_cast<int>(std::max(left_height, right_height) * padding_ratio);
  const int total = left_height + 2 * p;
  const VImage left = scaled_to_bar_height(raster::padding_image_rgb(left_column, p, "tb", background), p,
                                           p + left_height, background);
  const VImage right = scaled_to_bar_height(
      raster::padding_image_rgb(raster::padding_image_rgb(right_column, p, "t", background),
                                total - (right_height + p), "b", background),
      p, std::min(total, p + right_height), background);

  std::vector<Placed> placed;
  auto add = [&](const std::vector<std::optional<VImage>>& images, Side side, bool is_start) {
    for (Placed& element : raster::side_placements(proportions.canvas_width, NORMAL_HEIGHT, images, side, GAP,
                                                   is_start)) {
      placed.push_back(std::move(element));
    }
  };
  if (placement == LogoPlacement::none) {
    add({left}, Side::left, true);
    add({right}, Side::right, false);
    return placed;
  }
  const ImageConstants& constants = image_constants();
  const int logo_padding = static_cast<int>(padding_ratio * content.logo.height());
  const VImage logo = scaled_to_bar_height(
      raster::padding_image_rgb(raster::flatten_onto(content.logo, background), logo_padding, "tb", background),
      logo_padding, logo_padding + content.logo.height(), background);
  if (placement == LogoPlacement::left) {
    const VImage spacer = raster::flatten_onto(constants.LINE_TRANSPARENT, background);
    add({spacer, logo, left}, Side::left, false);
    add({right}, Side::right, false);
  } else {
    const int line_padding = static_cast<int>(padding_ratio * NORMAL_HEIGHT * 0.8);
    const VImage separator = scaled_to_bar_height(
        raster::padding_image_rgb(raster::flatten_onto(constants.LINE_GRAY, background), line_padding, "tb",
                                  background),
        line_padding, line_padding + NORMAL_HEIGHT, background);
    add({left}, Side::left, true);
    add({logo, separator, right}, Side::right, false);
  }
  return placed;
}

}  // namespace

BarProportions bar_proportions(bool landscape, int font_padding_level) {
  const double base = landscape ? 0.04 : 0.09;
  const double start = landscape ? 0.52 : 0.7;
  BarProportions proportions;
  proportions.ratio = base + 0.02 * font_padding_level;
  proportions.padding_ratio = start - 0.04 * font_padding_level;
  proportions.canvas_width = static_cast<int>(NORMAL_HEIGHT / proportions.ratio);
  return proportions;
}

VImage watermark_bar(const BarProportions& proportions, const BarContent& content, LogoPlacement placement) {
  return raster::row_on_colour(proportions.canvas_width, NORMAL_HEIGHT, content.background,
                               bar_elements(proportions, content, placement));
}

VImage scaled_watermark_bar(const BarProportions& proportions, const BarContent& content, LogoPlacement placement,
                            int width) {
  const std::vector<Placed> elements = bar_elements(proportions, content, placement);
  const VImage bar = raster::row_on_colour(proportions.canvas_width, NORMAL_HEIGHT, content.background, elements);
  const VImage scaled = raster::resize_image_with_width(bar, width);
  // Columns of the scaled bar out of the kernel's reach from every element
  // are the background in the full scale too: only the columns in reach are
  // computed, once, into memory, and the rest is filled.
  const double factor = double(width) / proportions.canvas_width;
  const int reach = scale_reach(factor);
  std::vector<std::pair<int, int>> spans;
  for (const Placed& element : elements) {
    spans.emplace_back(std::max(0, static_cast<int>(std::floor(element.x * factor)) - reach),
                       std::min(width, static_cast<int>(std::ceil((element.x + element.image.width()) * factor)) + reach));
  }
  std::sort(spans.begin(), spans.end());
  std::vector<Placed> computed;
  int end = 0;
  for (auto [first, last] : spans) {
    first = std::max(first, end);
    if (first >= last) continue;
    computed.push_back({scaled.crop(first, 0, last - first, scaled.height()).copy_memory(), first});
    end = last;
  }
  return raster::row_on_colour(width, scaled.height(), content.background, computed);
}

VImage attach_bar(const VImage& picture, const VImage& bar) {
  const VImage photo = raster::to_rgb(picture);
  const VImage scaled = raster::resize_image_with_width(raster::to_rgb(bar), photo.width());
  try {
    // The bar's foreground is transparent over the whole picture, so the
    // picture's rows are joined as they are rather than composited.
    return photo.join(scaled, VIPS_DIRECTION_VERTICAL);
  } catch (const vips::VError& e) {
    throw Error("joining a " + std::to_string(bar.width()) + " x " + std::to_string(bar.height()) + " bar under a " +
                std::to_string(picture.width()) + " x " + std::to_string(picture.height()) + " picture: " +
                e.what());
  }
}

}  // namespace vellora::layout
