/*
 * Turns the container's photo data and the settings into the inputs of the drawing functions, and
 * stores what they return as the new working image. The bar layouts share one process() and differ
 * only in the WatermarkStyle their constructors hand down, so a new variant needs a style, not
 * drawing code. The caption bar has fixed colours and fonts of its own. The two blurred
 * backgrounds differ in what they blur: the working image or the source photo. Each process()
 * reads the old working image before update_watermark_img() replaces it.
 */
#include "layout/layout_processors.h"

#include "lang/messages.h"
#include "layout/blurred_background.h"
#include "layout/caption_bar.h"
#include "layout/constants.h"
#include "layout/watermark_bar.h"
#include "photo/image_container.h"
#include "raster/blur.h"
#include "raster/colour.h"
#include "raster/text.h"
#include "settings/config.h"
#include "util/errors.h"

#include <array>
#include <memory>

namespace vellora::layout {

using raster::Rgba;

namespace {

// Fields not set here keep the defaults of WatermarkStyle, which are the light bar's colours.
WatermarkStyle with_logo_on(std::string position) {
  WatermarkStyle style;
  style.logo_position = std::move(position);
  return style;
}

// Starts from the light style and overrides background, colours and boldness; the logo switch
// keeps its default, on.
WatermarkStyle dark_with_logo_on(std::string position) {
  WatermarkStyle style = with_logo_on(std::move(position));
  style.bg_color = DARK_BAR_COLOUR;
  style.font_color_lt = style.font_color_rt = "#D32F2F";
  style.bold_font_lt = style.bold_font_rt = true;
  style.font_color_lb = style.font_color_rb = "#d4d1cc";
  style.bold_font_lb = style.bold_font_rb = false;
  return style;
}

// Fills each field of the style, so none of the WatermarkStyle defaults shows through in the
// custom layout.
WatermarkStyle style_from(const settings::Config& config) {
  WatermarkStyle style;
  // is_logo_left() compares against exactly "left", so the side has to be written as this text.
  style.logo_position = config.is_logo_left() ? "left" : "right";
  style.logo_enable = config.has_logo_enabled();
  style.bg_color = config.get_background_color();
  style.font_color_lt = config.get_left_top().get_color();
  style.bold_font_lt = config.get_left_top().is_bold();
  style.font_color_lb = config.get_left_bottom().get_color();
  style.bold_font_lb = config.get_left_bottom().is_bold();
  style.font_color_rt = config.get_right_top().get_color();
  style.bold_font_rt = config.get_right_top().is_bold();
  style.font_color_rb = config.get_right_bottom().get_color();
  style.bold_font_rb = config.get_right_bottom().is_bold();
  return style;
}

// The source photo reduced for its blur, read anew from its file; nothing
// when it is too small to be reduced.
std::optional<ReducedPicture> reduced_source(const photo::ImageContainer& container) {
  const vips::VImage& source = container.get_img();
  // The factor is worked out from the full size of the source. A factor of 1 would mean reading
  // the whole file again for no gain, so the caller then gets nothing and blurs from a picture it
  // already has.
  const int factor = raster::blur_reduction(GAUSSIAN_KERNEL_RADIUS, source.width(), source.height());
  if (factor == 1) return std::nullopt;
  // The full width and height go along because they cannot be worked back exactly from the reduced
  // picture, whose sides are whole pixels.
  return ReducedPicture{container.get_reduced_img(factor), factor, source.width(), source.height()};
}

// Keeps m_resources from being null in any processor that uses it: a passed object is shared,
// otherwise a new one is made over the same settings.
std::shared_ptr<Resources> or_own(std::shared_ptr<Resources> resources, const settings::Config& config) {
  return resources != nullptr ? std::move(resources) : std::make_shared<Resources>(config);
}

// A colour of the style; the failure says which one.
Rgba colour_of(const std::string& text, const char* what) {
  // Puts the field in front of the parser's message, so a bad colour reads "watermark bar left-top
  // colour: ..." and can be found among the five colours of a style.
  try {
    return raster::parse_colour(text);
  } catch (const Error& e) {
    throw Error(std::string("watermark bar ") + what + ": " + e.what());
  }
}

}  // namespace

// Passes no layout name, as this plain form is not offered for choice.
WatermarkProcessor::WatermarkProcessor(settings::Config& config, std::shared_ptr<Resources> resources)
    : WatermarkProcessor(config, std::move(resources), "watermark", std::nullopt, WatermarkStyle{}) {}

// The constructor the layouts go through: each hands down its own id, name and finished style, and
// the style does not change afterwards.
WatermarkProcessor::WatermarkProcessor(settings::Config& config, std::shared_ptr<Resources> resources,
                                       std::string_view layout_id, std::optional<std::string_view> layout_name,
                                       WatermarkStyle style)
    : ProcessorComponent(config, layout_id, layout_name),
      m_resources(or_own(std::move(resources), config)),
      m_style(std::move(style)) {}

void WatermarkProcessor::process(photo::ImageContainer& container) {
  settings::Config& settings = config();
  // Stored before it is parsed, so the settings hold this text even when the next line throws. The
  // value also outlasts this photo, until the next bar layout sets its own.
  settings.set_bg_color(m_style.bg_color);
  const Rgba background = colour_of(m_style.bg_color, "background");
  // The orientation is that of the source photo, not of the working image, so frames added by
  // earlier steps do not switch the proportions.
  const BarProportions proportions = bar_proportions(container.get_ratio() >= 1, settings.get_font_padding_level());

  // Both fonts are opened once for the four texts of this photo, and live
  // until the bar, drawn aside, is done.
  const auto fonts = std::make_shared<const std::array<raster::Font, 2>>(
      std::array<raster::Font, 2>{m_resources->get_font(), m_resources->get_bold_font()});
  // References into the shared array, valid only while `fonts` or a copy of it is alive; the bar
  // is given `fonts` for that reason.
  const raster::Font& font = (*fonts)[0];
  const raster::Font& bold_font = (*fonts)[1];
  // The element supplies only the text. Boldness and colour come from the style, so the corner
  // settings for these two take effect in the custom layout alone.
  auto text = [&](const settings::ElementConfig& element, bool bold, const std::string& colour, const char* what) {
    return BarText{raster::TextRun(container.get_attribute_str(&element), bold ? bold_font : font),
                   colour_of(colour, what)};
  };
  // In this order: the four texts, then the logo.
  const BarContent content{
      text(settings.get_left_top(), m_style.bold_font_lt, m_style.font_color_lt, "left-top colour"),
      text(settings.get_left_bottom(), m_style.bold_font_lb, m_style.font_color_lb, "left-bottom colour"),
      text(settings.get_right_top(), m_style.bold_font_rt, m_style.font_color_rt, "right-top colour"),
      text(settings.get_right_bottom(), m_style.bold_font_rb, m_style.font_color_rb, "right-bottom colour"),
      m_resources->load_logo(container.get_make(), raster::is_dark(background)),
      background,
  };

  LogoPlacement placement = LogoPlacement::None;
  // With the logo switched off the placement stays None, although `content` still holds the loaded
  // logo.
  if (m_style.logo_enable) placement = is_logo_left() ? LogoPlacement::Left : LogoPlacement::Right;
  const vips::VImage& picture = container.get_watermark_img();
  // Made for the width of the working image, including what earlier steps added at the sides, so
  // that it fits under the picture when attached.
  const vips::VImage bar = scaled_watermark_bar_aside(proportions, content, placement, picture.width(), fonts);
  container.update_watermark_img(attach_bar(picture, bar));
}

WatermarkLeftLogoProcessor::WatermarkLeftLogoProcessor(settings::Config& config, std::shared_ptr<Resources> resources)
    : WatermarkProcessor(config, std::move(resources), "watermark_left_logo", N_("normal"), with_logo_on("left")) {}

WatermarkRightLogoProcessor::WatermarkRightLogoProcessor(settings::Config& config, std::shared_ptr<Resources> resources)
    : WatermarkProcessor(config, std::move(resources), "watermark_right_logo", N_("normal(Logo 居右)"),
                         with_logo_on("right")) {}

// Calls the five-argument constructor that the left-logo class inherits from WatermarkProcessor,
// not that class's own. The light style is never applied, so the dark style has to name the logo's
// side itself.
DarkWatermarkLeftLogoProcessor::DarkWatermarkLeftLogoProcessor(settings::Config& config,
                                                               std::shared_ptr<Resources> resources)
    : WatermarkLeftLogoProcessor(config, std::move(resources), "dark_watermark_left_logo", N_("normal(黑红配色)"),
                                 dark_with_logo_on("left")) {}

// As above, "right" must be given here; deriving from the right-logo class does not set it.
DarkWatermarkRightLogoProcessor::DarkWatermarkRightLogoProcessor(settings::Config& config,
                                                                 std::shared_ptr<Resources> resources)
    : WatermarkRightLogoProcessor(config, std::move(resources), "dark_watermark_right_logo",
                                  N_("normal(黑红配色，Logo 居右)"), dark_with_logo_on("right")) {}

// style_from() is evaluated before the base class is built, so a missing key throws out of this
// constructor and no half-configured layout exists.
CustomWatermarkProcessor::CustomWatermarkProcessor(settings::Config& config, std::shared_ptr<Resources> resources)
    : WatermarkProcessor(config, std::move(resources), "custom_watermark", N_("normal(自定义配置)"),
                         style_from(config)) {}

SimpleProcessor::SimpleProcessor(settings::Config& config, std::shared_ptr<Resources> resources)
    : ProcessorComponent(config, "simple", N_("简洁")), m_resources(or_own(std::move(resources), config)) {}

// Unlike the bar layouts, this leaves the run-time bg_color alone, so a margin after it paints
// whatever background was set before.
void SimpleProcessor::process(photo::ImageContainer& container) {
  // The bar's share of the picture's height, chosen by the source photo's orientation: 3000 rows
  // of a landscape photo give a bar of about 480.
  const double ratio = container.get_ratio() >= 1 ? 0.16 : 0.1;
  const auto fonts = std::make_shared<const std::array<raster::Font, 2>>(
      std::array<raster::Font, 2>{m_resources->get_alternative_font(), m_resources->get_alternative_bold_font()});
  // As in the bar layouts, the texts refer to fonts in the shared array, which is handed on with
  // them to add_caption_bar().
  const raster::Font& font = (*fonts)[0];
  const raster::Font& bold_font = (*fonts)[1];
  const Rgba dark = raster::parse_colour("#212121");
  const CaptionContent content{
      {raster::TextRun("Shot on", font), dark},
      {raster::TextRun(caption_model(container.get_model()), bold_font), raster::parse_colour("#D32F2F")},
      {raster::TextRun(caption_make(container.get_make()), bold_font), dark},
      {raster::TextRun(container.get_param_str(), font), raster::parse_colour("#9E9E9E")},
  };
  container.update_watermark_img(add_caption_bar(container.get_watermark_img(), content, ratio, fonts));
}

BackgroundBlurProcessor::BackgroundBlurProcessor(settings::Config& config)
    : ProcessorComponent(config, "background_blur", N_("背景模糊")) {}

void BackgroundBlurProcessor::process(photo::ImageContainer& container) {
  // The reduced read comes from the photo's file and knows nothing of earlier steps. After a
  // shadow, for example, it would blur the photo without its shadow, so it is used only while the
  // working image is still the source.
  const bool from_source = container.working_is_source();
  const vips::VImage& picture = container.get_watermark_img();
  // Without a reduced picture, because a step ran before or the photo is too small to reduce, the
  // blur is made from `picture` itself.
  container.update_watermark_img(background_blur(picture, from_source ? reduced_source(container) : std::nullopt));
}

BackgroundBlurWithWhiteBorderProcessor::BackgroundBlurWithWhiteBorderProcessor(settings::Config& config)
    : ProcessorComponent(config, "background_blur_with_white_border", N_("背景模糊+白框")) {}

// Needs no check of working_is_source(), since the blur is meant to show the source photo whatever
// ran before. The full source is passed as well, because reduced_source() returns nothing for a
// small photo.
void BackgroundBlurWithWhiteBorderProcessor::process(photo::ImageContainer& container) {
  const int border_percent = config().get_white_margin_width();
  container.update_watermark_img(background_blur_with_white_border(container.get_watermark_img(), container.get_img(),
                                                                   border_percent, reduced_source(container)));
}

}  // namespace vellora::layout
