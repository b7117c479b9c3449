#include "layout/registry.h"

#include "util/errors.h"

namespace vellora::layout {

LayoutItem LayoutItem::from_processor(ProcessorComponent& processor) {
  const auto id = processor.layout_id();
  const auto name = processor.layout_name();
  if (!id || !name) throw Error("a processor without a layout id and name cannot be a layout");
  return LayoutItem{std::string(*name), std::string(*id), &processor};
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
  // a processor made for the row. A row's id and name are its processor's
  // LAYOUT_ID and LAYOUT_NAME, so a new layout is its processor class and
  // one line here.
  ProcessorComponent* const rows[] = {
      &WATERMARK_LEFT_LOGO_PROCESSOR,
      &WATERMARK_RIGHT_LOGO_PROCESSOR,
      made_for_row<DarkWatermarkLeftLogoProcessor>(config),
      made_for_row<DarkWatermarkRightLogoProcessor>(config),
      made_for_row<CustomWatermarkProcessor>(config),
      &SQUARE_PROCESSOR,
      &SIMPLE_PROCESSOR,
      &BACKGROUND_BLUR_PROCESSOR,
      &BACKGROUND_BLUR_WITH_WHITE_BORDER_PROCESSOR,
      &PURE_WHITE_MARGIN_PROCESSOR,
  };
  for (ProcessorComponent* processor : rows) LAYOUT_ITEMS.push_back(LayoutItem::from_processor(*processor));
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
