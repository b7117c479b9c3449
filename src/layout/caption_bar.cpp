/*
 * Draws a white bar with a line of three texts above a line of parameters, and joins it below a
 * picture. caption_block() arranges the four texts at their own size, caption_geometry() fits that
 * block to the picture, and caption_bar() applies the resulting scale as it draws.
 * add_caption_bar() either draws the bar directly or, when given fonts to keep alive, hands the
 * drawing to raster::made_aside().
 */
#include "layout/caption_bar.h"

#include "raster/aside.h"
#include "raster/colour.h"
#include "raster/compose.h"
#include "raster/drawing.h"
#include "raster/library_errors.h"
#include "util/errors.h"

#include <algorithm>
#include <utility>

namespace vellora::layout {

using vips::VImage;

namespace {

// The share of the bar's height that the text block fills.
constexpr double PADDING_RATIO = 0.5;
// The gaps between the words and between the lines, as the transparent
// MIDDLE_HORIZONTAL_GAP (100 x 20) and MIDDLE_VERTICAL_GAP (20 x 100) of
// layout/constants.h would leave them.
constexpr Size WORD_GAP{100, 20};
// Each gap also sets a minimum across its direction: the line is at least 20 high and the block at
// least 20 wide.
constexpr Size LINE_GAP{20, 100};

Size size_of(const BarText& text) { return {text.run.width(), text.run.height()}; }

}  // namespace

std::string caption_model(std::string_view model) {
  std::string text(model);
  std::replace(text.begin(), text.end(), '/', ' ');
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Keeps the text before the first space, "Abc Def" giving "Abc"; without a space, find() returns
// npos and the whole text stays.
std::string caption_make(std::string_view make) { return std::string(make.substr(0, make.find(' '))); }

// Positions are stored as Size, with width as x and height as y, in the order shot_on, model,
// make, parameters. caption_bar() relies on that order.
CaptionBlock caption_block(Size shot_on, Size model, Size make, Size parameters) {
  const int line_width = shot_on.width + WORD_GAP.width + model.width + WORD_GAP.width + make.width;
  const int line_height = std::max({shot_on.height, WORD_GAP.height, model.height, make.height});
  CaptionBlock block;
  block.size = {std::max({line_width, LINE_GAP.width, parameters.width}),
                line_height + LINE_GAP.height + parameters.height};
  const int line_x = (block.size.width - line_width) / 2;
  // The texts of the line are aligned at their lower edges, so a shorter one starts further down.
  block.at[0] = {line_x, line_height - shot_on.height};
  block.at[1] = {line_x + shot_on.width + WORD_GAP.width, line_height - model.height};
  block.at[2] = {block.at[1].width + model.width + WORD_GAP.width, line_height - make.height};
  block.at[3] = {(block.size.width - parameters.width) / 2, line_height + LINE_GAP.height};
  return block;
}

CaptionGeometry caption_geometry(Size block, int width, int height, double ratio) {
  // At height 4000 and ratio 0.1 the bar is to be 400 high and the text 200.
  const int target = static_cast<int>(height * ratio * PADDING_RATIO);
  if (target < 1) {
    throw Error("a " + raster::size_text(width, height) + " picture is too low for a caption bar: its text would be " +
                std::to_string(target) + " pixels high");
  }
  CaptionGeometry g;
  g.block_height = target;
  g.block_width = raster::scaled_width(block.width, block.height, target);
  // Negative when the block is wider than the picture; the narrowing below then replaces it.
  g.x = static_cast<int>((width - g.block_width) / 2.0);
  g.y = static_cast<int>((height * ratio - g.block_height) / 2);
  g.bar_height = g.block_height + 2 * g.y;
  // A long model or parameters text must not run off the picture's sides:
  // the block keeps the same margin beside it as above and below, but no
  // more than a quarter of a very narrow picture's width at each side.
  const int margin = std::min(g.y, width / 4);
  // At least 1, so that the scale stays above zero on the narrowest pictures.
  const int room = std::max(1, width - 2 * margin);
  if (g.block_width > room) {
    // Shrinks in proportion: a 2000 x 300 block in a 1000 x 4000 picture at ratio 0.1 has room for
    // 1000 - 2 x 100 = 800, so its height falls from 200 to 300 x 800 / 2000 = 120.
    g.block_height = std::max(1, raster::round_half_even(double(block.height) * room / block.width));
    g.block_width = room;
    g.x = (width - room) / 2;
    // The bar keeps its height however long the text is, so the lower block is centred again: y
    // goes from 100 to 100 + (200 - 120) / 2 = 140.
    g.y += (target - g.block_height) / 2;
  }
  return g;
}

VImage caption_bar(const CaptionContent& content, int width, int height, double ratio) {
  const CaptionBlock block = caption_block(size_of(content.shot_on), size_of(content.model), size_of(content.make),
                                           size_of(content.parameters));
  const CaptionGeometry g = caption_geometry(block.size, width, height, ratio);
  raster::RgbCanvas canvas(width, g.bar_height, raster::WHITE);
  // Width and height were rounded separately, so each direction has its own scale.
  const double scale_x = double(g.block_width) / block.size.width;
  const double scale_y = double(g.block_height) / block.size.height;
  const raster::Area clip{double(g.x), double(g.y), double(g.x + g.block_width), double(g.y + g.block_height)};
  const BarText* texts[4] = {&content.shot_on, &content.model, &content.make, &content.parameters};
  for (std::size_t i = 0; i < 4; ++i) {
    texts[i]->run.draw(canvas, g.x + block.at[i].width * scale_x, g.y + block.at[i].height * scale_y, scale_x, scale_y,
                       texts[i]->fill, clip);
  }
  return std::move(canvas).to_image();
}

VImage add_caption_bar(const VImage& picture, const CaptionContent& content, double ratio,
                       std::shared_ptr<const void> fonts) {
  const int width = picture.width();
  const int height = picture.height();
  VImage bar;
  if (fonts) {
    const CaptionBlock block = caption_block(size_of(content.shot_on), size_of(content.model), size_of(content.make),
                                             size_of(content.parameters));
    // The bar's size has to be given before it is drawn, so the geometry is worked out here too,
    // from the same values the drawing uses; a picture that is too low is thus refused at this
    // point. The function holds copies of the content and of `fonts`, which keeps the fonts alive
    // as long as it exists, though its body never names them.
    bar = raster::made_aside(width, caption_geometry(block.size, width, height, ratio).bar_height, 3,
                             VIPS_INTERPRETATION_sRGB,
                             [=, fonts = std::move(fonts)] { return caption_bar(content, width, height, ratio); });
  } else {
    bar = caption_bar(content, width, height, ratio);
  }
  try {
    // The bar is opaque, so the picture above is joined as RGB.
    return raster::to_rgb(picture).join(bar, VIPS_DIRECTION_VERTICAL);
  } catch (const vips::VError& e) {
    throw Error("adding a caption bar to a " + raster::size_of(picture) + " picture: " + raster::library_message(e));
  }
}

}  // namespace vellora::layout
