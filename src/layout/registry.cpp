#include "layout/registry.h"

#include "settings/config.h"
#include "util/errors.h"

namespace vellora::layout {

LayoutItem LayoutItem::from_processor(ProcessorComponent& processor, bool takes_frame_effects,
                                      bool takes_white_margin) {
  const auto id = processor.layout_id();
  const auto name = processor.layout_name();
  if (!id || !name) throw Error("a processor without a layout id and name cannot be a layout");
  return LayoutItem{std::string(*name), std::string(*id), &processor, takes_frame_effects, takes_white_margin};
}

template <class P>
ProcessorComponent* LayoutRegistry::made_for_row(settings::Config& config) {
  m_made_for_rows.push_back(std::make_unique<P>(config, m_resources));
  return m_made_for_rows.back().get();
}

LayoutRegistry::LayoutRegistry(settings::Config& config)
    : m_resources(std::make_shared<Resources>(config)),
      WATERMARK_LEFT_LOGO_PROCESSOR(config, m_resources),
      WATERMARK_RIGHT_LOGO_PROCESSOR(config, m_resources),
      MARGIN_PROCESSOR(config),
      SHADOW_PROCESSOR(config),
      SQUARE_PROCESSOR(config),
      SIMPLE_PROCESSOR(config, m_resources),
      PADDING_TO_ORIGINAL_RATIO_PROCESSOR(config),
      BACKGROUND_BLUR_PROCESSOR(config),
      BACKGROUND_BLUR_WITH_WHITE_BORDER_PROCESSOR(config),
      PURE_WHITE_MARGIN_PROCESSOR(config) {
  // The layout menu, one row per layout in its order: a shared instance, or
  // a processor made for the row, and the effects that go around it. A
  // row's id and name are its processor's LAYOUT_ID and LAYOUT_NAME, so a
  // new layout is its processor class and one line here.
  struct Row {
    ProcessorComponent* processor;
    bool takes_frame_effects;
    bool takes_white_margin;
  };
  const Row rows[] = {
      {&WATERMARK_LEFT_LOGO_PROCESSOR, true, true},
      {&WATERMARK_RIGHT_LOGO_PROCESSOR, true, true},
      {made_for_row<DarkWatermarkLeftLogoProcessor>(config), true, true},
      {made_for_row<DarkWatermarkRightLogoProcessor>(config), true, true},
      {made_for_row<CustomWatermarkProcessor>(config), true, true},
      {&SQUARE_PROCESSOR, false, false},
      {&SIMPLE_PROCESSOR, true, false},
      {&BACKGROUND_BLUR_PROCESSOR, true, false},
      {&BACKGROUND_BLUR_WITH_WHITE_BORDER_PROCESSOR, true, false},
      {&PURE_WHITE_MARGIN_PROCESSOR, true, false},
  };
  for (const Row& row : rows) {
    LAYOUT_ITEMS.push_back(LayoutItem::from_processor(*row.processor, row.takes_frame_effects, row.takes_white_margin));
  }
  for (const LayoutItem& item : LAYOUT_ITEMS) layout_items_dict.emplace(item.value, item);
}

const LayoutItem* LayoutRegistry::find(std::string_view id) const {
  const auto row = layout_items_dict.find(id);
  return row == layout_items_dict.end() ? nullptr : &row->second;
}

ProcessorComponent& LayoutRegistry::layout_or_caption_bar(std::string_view id) {
  const LayoutItem* row = find(id);
  return row != nullptr ? *row->processor : SIMPLE_PROCESSOR;
}

std::unique_ptr<ProcessorChain> LayoutRegistry::chain_for(const settings::Config& config, std::string_view id) {
  const LayoutItem* row = find(id);
  const bool frame_effects = row == nullptr || row->takes_frame_effects;
  auto chain = std::make_unique<ProcessorChain>();
  // Every switch is read whatever the layout, so that a missing one is told
  // of under any layout.
  if (config.has_shadow_enabled() && frame_effects) chain->add(SHADOW_PROCESSOR);
  chain->add(row != nullptr ? *row->processor : SIMPLE_PROCESSOR);
  if (config.has_white_margin_enabled() && row != nullptr && row->takes_white_margin) chain->add(MARGIN_PROCESSOR);
  if (config.has_padding_with_original_ratio_enabled() && frame_effects) {
    chain->add(PADDING_TO_ORIGINAL_RATIO_PROCESSOR);
  }
  return chain;
}

}  // namespace vellora::layout
