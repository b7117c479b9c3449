#include "layout/registry.h"

#include "util/errors.h"

namespace vellora::layout {

LayoutItem LayoutItem::from_processor(ProcessorComponent& processor) {
  const auto id = processor.layout_id();
  const auto name = processor.layout_name();
  if (!id || !name) throw Error("a processor without a layout id and name cannot be a layout");
  return LayoutItem{std::string(*name), std::string(*id), &processor};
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
  m_dark_left = std::make_unique<DarkWatermarkLeftLogoProcessor>(config, m_resources);
  m_dark_right = std::make_unique<DarkWatermarkRightLogoProcessor>(config, m_resources);
  m_custom = std::make_unique<CustomWatermarkProcessor>(config, m_resources);
  for (ProcessorComponent* processor : std::initializer_list<ProcessorComponent*>{
           &WATERMARK_LEFT_LOGO_PROCESSOR, &WATERMARK_RIGHT_LOGO_PROCESSOR, m_dark_left.get(), m_dark_right.get(),
           m_custom.get(), &SQUARE_PROCESSOR, &SIMPLE_PROCESSOR, &BACKGROUND_BLUR_PROCESSOR,
           &BACKGROUND_BLUR_WITH_WHITE_BORDER_PROCESSOR, &PURE_WHITE_MARGIN_PROCESSOR}) {
    LAYOUT_ITEMS.push_back(LayoutItem::from_processor(*processor));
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

}  // namespace vellora::layout
