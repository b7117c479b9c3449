// The layouts a user can choose, in the layout menu's order, and the shared
// processor instances that the batch run strings around them. Built once at
// start-up over the one settings object and never changed; every instance is
// shared by every photo of every run.
#pragma once

#include "layout/effect_processors.h"
#include "layout/layout_processors.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::settings {
class Config;
}

namespace vellora::layout {

// One row of the registry: the display name shown in the layout menu (the
// Chinese text, looked up with lang::tr() where the console shows it), the
// id stored as layout.type, the processor that draws the layout, and which
// of the optional effects go around it.
struct LayoutItem {
  std::string name;
  std::string value;
  ProcessorComponent* processor = nullptr;
  // Whether the shadow and the padding to the original ratio frame it, when
  // enabled: every layout but the square padding, which is its own frame.
  bool takes_frame_effects = true;
  // Whether the white margin follows it, when enabled: the watermark bars.
  bool takes_white_margin = false;

  // A row copied from the processor's LAYOUT_NAME and LAYOUT_ID; the
  // processor must be one offered as a layout (it has both).
  static LayoutItem from_processor(ProcessorComponent& processor, bool takes_frame_effects = true,
                                   bool takes_white_margin = false);
};

class LayoutRegistry {
public:
  // Makes the instances, each holding `config`, in the order the members
  // are declared below, then the rows. Making the custom watermark layout
  // reads its settings, so a file that lacks one of them throws here.
  explicit LayoutRegistry(settings::Config& config);
  LayoutRegistry(const LayoutRegistry&) = delete;
  LayoutRegistry& operator=(const LayoutRegistry&) = delete;

private:
  // The fonts and logos every layout draws with, made first.
  std::shared_ptr<Resources> m_resources;

public:

  WatermarkLeftLogoProcessor WATERMARK_LEFT_LOGO_PROCESSOR;
  WatermarkRightLogoProcessor WATERMARK_RIGHT_LOGO_PROCESSOR;
  MarginProcessor MARGIN_PROCESSOR;
  ShadowProcessor SHADOW_PROCESSOR;
  SquareProcessor SQUARE_PROCESSOR;
  SimpleProcessor SIMPLE_PROCESSOR;
  PaddingToOriginalRatioProcessor PADDING_TO_ORIGINAL_RATIO_PROCESSOR;
  BackgroundBlurProcessor BACKGROUND_BLUR_PROCESSOR;
  BackgroundBlurWithWhiteBorderProcessor BACKGROUND_BLUR_WITH_WHITE_BORDER_PROCESSOR;
  PureWhiteMarginProcessor PURE_WHITE_MARGIN_PROCESSOR;

  // The ten rows in menu order, numbered from 1 in the layout menu.
  const std::vector<LayoutItem>& layout_items() const { return LAYOUT_ITEMS; }
  // The row whose id is exactly `id` (case counts), or nullptr.
  const LayoutItem* find(std::string_view id) const;
  // The processor that draws layout `id`: its row's, or the caption bar
  // layout when no row has that id.
  ProcessorComponent& layout_or_caption_bar(std::string_view id);
  // The processors that frame a photo in layout `id`, in this order, all
  // shared instances of this registry: the shadow (when enabled and the row
  // takes the frame effects); the row's layout, or the caption bar when no
  // row has that id; the white margin (when enabled and the row takes it);
  // the padding to the original ratio (when enabled and the row takes the
  // frame effects). An id without a row takes the frame effects and no
  // margin. Reads the switches from `config` as they are now; throws
  // vellora::Error when one is missing.
  std::unique_ptr<ProcessorChain> chain_for(const settings::Config& config, std::string_view id);
  // The fonts and logos every layout here draws with.
  Resources& resources() { return *m_resources; }

private:
  // A processor made for one row alone.
  template <class P>
  ProcessorComponent* made_for_row(settings::Config& config);

  // The processors of the rows that have no shared instance.
  std::vector<std::unique_ptr<ProcessorComponent>> m_made_for_rows;
  std::vector<LayoutItem> LAYOUT_ITEMS;
  std::map<std::string, LayoutItem, std::less<>> layout_items_dict;
};

}  // namespace vellora::layout
