/*
 * Except for the empty one, each processor here takes the container's working image, derives a new
 * picture from it and stores that as the working image, so the next step in a chain starts from
 * the result. The two margins share one helper and differ only in the sides they name.
 */
#include "layout/effect_processors.h"

#include "layout/effect_pictures.h"
#include "photo/image_container.h"
#include "raster/colour.h"
#include "raster/compose.h"
#include "settings/config.h"

namespace vellora::layout {

namespace {

// Width and colour are both taken when the step runs, so a bar added earlier in the chain counts
// towards the margin's size. A colour that fails to parse throws before the update, and the
// working image stays.
void add_margin_to(photo::ImageContainer& container, settings::Config& config, std::string_view sides) {
  const int margin = margin_width(config.get_white_margin_width(), container.get_width(), container.get_height());
  const raster::Rgba colour = raster::parse_colour(config.get_bg_color());
  container.update_watermark_img(add_margin(container.get_watermark_img(), margin, sides, colour));
}

}  // namespace

void EmptyProcessor::process(photo::ImageContainer&) {}

void ShadowProcessor::process(photo::ImageContainer& container) {
  container.update_watermark_img(drop_shadow(container.get_watermark_img()));
}

void SquareProcessor::process(photo::ImageContainer& container) {
  container.update_watermark_img(raster::square_image(container.get_watermark_img()));
}

void MarginProcessor::process(photo::ImageContainer& container) { add_margin_to(container, config(), "tlr"); }

void PureWhiteMarginProcessor::process(photo::ImageContainer& container) { add_margin_to(container, config(), "tlrb"); }

void PaddingToOriginalRatioProcessor::process(photo::ImageContainer& container) {
  container.update_watermark_img(pad_to_ratio(container.get_watermark_img(), container.get_ratio()));
}

}  // namespace vellora::layout
