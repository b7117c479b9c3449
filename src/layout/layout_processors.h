// The layouts as processors: the five watermark bar layouts, the "Shot on"
// caption bar and the two blurred backgrounds. Each reads the container's
// working image and the settings, builds the framed picture with the
// functions of watermark_bar.h, caption_bar.h and blurred_background.h, and
// hands it to update_watermark_img(). All but the plain blurred background
// read the working image once, top to bottom, wherever they stand in a
// chain (reads_picture_once()).
#pragma once

#include "layout/processor.h"
#include "layout/resources.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::layout {

// The background of the light watermark bars and of the dark ones.
inline constexpr const char* LIGHT_BAR_COLOUR = "#ffffff";
inline constexpr const char* DARK_BAR_COLOUR = "#212121";

// Colours, boldness and logo of a watermark bar. Colours are colour texts
// ("#rrggbb" or a name); an unknown one fails the photo.
struct WatermarkStyle {
  // "left" puts the logo on the left; any other text on the right.
  std::string logo_position = "left";
  bool logo_enable = true;
  std::string bg_color = LIGHT_BAR_COLOUR;
  std::string font_color_lt = "#212121";
  bool bold_font_lt = true;
  std::string font_color_lb = "#424242";
  bool bold_font_lb = false;
  std::string font_color_rt = "#212121";
  bool bold_font_rt = true;
  std::string font_color_rb = "#424242";
  bool bold_font_rb = false;
};

// A bar under the picture carrying the four corner texts and the maker's
// logo (scaled_watermark_bar()); on a dark background (raster::is_dark())
// the logo file's light twin is drawn where one exists. Each photo stores
// the style's background in the settings' run-time bg_color first, so a
// margin after it paints the same colour. The logo is looked up for every photo, also when it is not drawn,
// so a missing logo file fails the photo either way. Fonts and logo come
// from the shared Resources, texts from the settings and the container; the
// bar's size from the photo's orientation (a square photo counts as
// landscape) and the font padding level. The result is RGB.
//
// This plain form is not offered as a layout: logo on the left, white
// background, default colours.
class WatermarkProcessor : public ProcessorComponent {
public:
  // Each bar layout and the caption bar take the Resources they draw with;
  // one made without gets a Resources of its own over `config`.
  explicit WatermarkProcessor(settings::Config& config, std::shared_ptr<Resources> resources = nullptr);

  // True when the logo stands on the left.
  bool is_logo_left() const { return m_style.logo_position == "left"; }
  const WatermarkStyle& style() const { return m_style; }

  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
  bool draws_in_proportion() const override { return true; }

protected:
  WatermarkProcessor(settings::Config& config, std::shared_ptr<Resources> resources, std::string_view layout_id,
                     std::optional<std::string_view> layout_name, WatermarkStyle style);

private:
  std::shared_ptr<Resources> m_resources;
  WatermarkStyle m_style;
};

// Logo on the left, white background.
class WatermarkLeftLogoProcessor : public WatermarkProcessor {
public:
  explicit WatermarkLeftLogoProcessor(settings::Config& config, std::shared_ptr<Resources> resources = nullptr);

protected:
  using WatermarkProcessor::WatermarkProcessor;
};

// Logo on the right behind a grey separator, white background.
class WatermarkRightLogoProcessor : public WatermarkProcessor {
public:
  explicit WatermarkRightLogoProcessor(settings::Config& config, std::shared_ptr<Resources> resources = nullptr);

protected:
  using WatermarkProcessor::WatermarkProcessor;
};

// Dark background "#212121", bold red top texts, light regular bottom
// texts; logo on the left.
class DarkWatermarkLeftLogoProcessor : public WatermarkLeftLogoProcessor {
public:
  explicit DarkWatermarkLeftLogoProcessor(settings::Config& config, std::shared_ptr<Resources> resources = nullptr);
};

// The dark colours with the logo on the right.
class DarkWatermarkRightLogoProcessor : public WatermarkRightLogoProcessor {
public:
  explicit DarkWatermarkRightLogoProcessor(settings::Config& config, std::shared_ptr<Resources> resources = nullptr);
};

// Every field from the settings, read once, when it is built: the logo's
// side (layout.logo_position) and switch (layout.logo_enable), the
// background (layout.background_color, "#ffffff" when absent), each
// corner's colour ("#212121" when absent) and boldness. Later changes reach
// it at the next start. Throws vellora::Error naming the key when one of
// them is missing.
class CustomWatermarkProcessor : public WatermarkProcessor {
public:
  explicit CustomWatermarkProcessor(settings::Config& config, std::shared_ptr<Resources> resources = nullptr);
};

// The "Shot on" caption bar (add_caption_bar()): "Shot on", the camera
// model and the first word of its make over the shooting parameters, in the
// alternative fonts, in a white bar about 16 % of the picture's height for
// a landscape or square photo and 10 % for a portrait one. Throws when the
// picture is too low for it (below 13 pixels landscape, 20 portrait). The
// result is RGB.
class SimpleProcessor : public ProcessorComponent {
public:
  explicit SimpleProcessor(settings::Config& config, std::shared_ptr<Resources> resources = nullptr);
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
  bool draws_in_proportion() const override { return true; }

private:
  std::shared_ptr<Resources> m_resources;
};

// The working image on its own blurred, lightened copy 18 % larger
// (background_blur()). The result is RGB. While the working image is still
// the photo as opened, the blurred copy is made from a reduced read of the
// photo's file; after another step it is made from the working image, which
// is then read twice.
class BackgroundBlurProcessor : public ProcessorComponent {
public:
  explicit BackgroundBlurProcessor(settings::Config& config);
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool first_step) const override { return first_step; }
};

// The working image in a white border of get_white_margin_width() / 256 of
// its shorter side, on a blurred, lightened copy of the source photo (not of
// the working image) 18 % larger than the framed picture
// (background_blur_with_white_border()), made from a reduced read of the
// photo's file. The result is RGB.
class BackgroundBlurWithWhiteBorderProcessor : public ProcessorComponent {
public:
  explicit BackgroundBlurWithWhiteBorderProcessor(settings::Config& config);
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
};

}  // namespace vellora::layout
