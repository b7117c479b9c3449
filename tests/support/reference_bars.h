// For tests only: the two bars drawn the long way, as their designs describe
// them, to hold the real renderers against. The watermark bar is made at its
// design size (1000 high) from the text images of text_to_image() and the
// logo, then scaled; the caption's text block is merged from the text images
// at its design size. The real renderers draw each glyph straight at its
// final size and place, which is what the comparisons check.
#pragma once

#include "layout/caption_bar.h"
#include "layout/constants.h"
#include "layout/watermark_bar.h"
#include "raster/compose.h"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vellora::layout::testing {

// The spacer between the two texts of a bar's column.
inline constexpr int REFERENCE_TEXT_GAP = 100;

// A text column's image at its source size: the top text over the bottom
// one, REFERENCE_TEXT_GAP between them, on the background. With `scale`
// below 1 (a narrowed column) each text image is scaled by it, staying at
// its place, and the column is that much narrower.
inline vips::VImage reference_column(const BarText& top, const BarText& bottom, raster::Rgba background,
                                     double scale = 1.0) {
  const int width = std::max({top.run.width(), bottom.run.width(), 10});
  const int height = top.run.height() + REFERENCE_TEXT_GAP + bottom.run.height();
  auto text = [&](const BarText& t) {
    const vips::VImage image = raster::flatten_onto(t.run.to_image(t.fill), background);
    if (scale == 1.0) return image;
    return raster::resize_image(image, std::max(1, int(std::lround(image.width() * scale))),
                                std::max(1, int(std::lround(image.height() * scale))));
  };
  vips::VImage column = raster::new_rgb_canvas(std::max(1, int(std::lround(width * scale))), height, background);
  column = raster::paste(column, text(top), 0, 0);
  return raster::paste(column, text(bottom), 0, top.run.height() + REFERENCE_TEXT_GAP);
}

// The watermark bar at its design size, RGB, canvas_width x 1000: the
// background with the elements of plan_bar() made from the text images and
// the logo, each padded to its source size, scaled to 1000 high and pasted.
inline vips::VImage reference_watermark_bar(const BarProportions& proportions, const BarContent& content,
                                            LogoPlacement placement) {
  using Kind = BarElement::Kind;
  // Every element is laid over the background before it is scaled: a paste
  // replaces pixels, so its transparent pixels would show the background in
  // the end anyway, and laying over an opaque colour commutes with scaling
  // in premultiplied form.
  const raster::Rgba background = content.background;
  const ImageConstants& constants = image_constants();
  std::vector<raster::Placed> placed;
  for (const BarElement& e : plan_bar(proportions, bar_sizes(content), placement)) {
    vips::VImage source;
    switch (e.kind) {
      case Kind::Spacer: source = raster::flatten_onto(constants.LINE_TRANSPARENT, background); break;
      case Kind::LeftColumn:
        source = reference_column(content.left_top, content.left_bottom, background, e.text_scale);
        break;
      case Kind::RightColumn:
        source = reference_column(content.right_top, content.right_bottom, background, e.text_scale);
        break;
      case Kind::Logo: source = raster::flatten_onto(content.logo, background); break;
      case Kind::Separator: source = raster::flatten_onto(constants.LINE_GRAY, background); break;
    }
    // Padded to the source size: the content at content_top, the rest
    // background (a cut column loses its lowest rows).
    source = raster::padding_image_rgb(source, e.content_top, "t", background);
    source = raster::padding_image_rgb(source, e.source.height - source.height(), "b", background);
    placed.push_back({raster::resize_image_with_height(source, NORMAL_HEIGHT), e.x});
  }
  return raster::row_on_colour(proportions.canvas_width, NORMAL_HEIGHT, background, placed);
}

// The caption's text block at its design size, RGBA: "Shot on", the model
// and the make in a row on their bottom edges, over the centred parameters,
// merged from the text images with the transparent gaps between them.
inline vips::VImage reference_caption_block(const CaptionContent& content) {
  const ImageConstants& constants = image_constants();
  const vips::VImage first_line =
      raster::merge_images({content.shot_on.run.to_image(content.shot_on.fill), constants.MIDDLE_HORIZONTAL_GAP,
                            content.model.run.to_image(content.model.fill), constants.MIDDLE_HORIZONTAL_GAP,
                            content.make.run.to_image(content.make.fill)},
                           raster::Axis::Row, raster::MergeAlign::End);
  return raster::merge_images({first_line, constants.MIDDLE_VERTICAL_GAP,
                               content.parameters.run.to_image(content.parameters.fill)},
                              raster::Axis::Column, raster::MergeAlign::Center);
}

}  // namespace vellora::layout::testing
