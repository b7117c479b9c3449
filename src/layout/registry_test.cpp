#include "layout/registry.h"

#include "settings/config.h"
#include "support/config_sample.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

namespace vellora::layout {
namespace {

class Registry : public ::testing::Test {
protected:
  Registry() {
    vellora::testing::write_text(m_dir / "config.yaml", vellora::testing::SAMPLE_CONFIG);
    m_config = std::make_unique<settings::Config>(m_dir / "config.yaml");
    m_registry = std::make_unique<LayoutRegistry>(*m_config);
  }

  vellora::testing::TempDir m_dir;
  std::unique_ptr<settings::Config> m_config;
  std::unique_ptr<LayoutRegistry> m_registry;
};

TEST_F(Registry, ListsTheTenLayoutsInMenuOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"watermark_left_logo", "normal"},
      {"watermark_right_logo", "normal(Logo 居右)"},
      {"dark_watermark_left_logo", "normal(黑红配色)"},
      {"dark_watermark_right_logo", "normal(黑红配色，Logo 居右)"},
      {"custom_watermark", "normal(自定义配置)"},
      {"square", "1:1填充"},
      {"simple", "简洁"},
      {"background_blur", "背景模糊"},
      {"background_blur_with_white_border", "背景模糊+白框"},
      {"pure_white_margin", "白色边框"},
  };
  const auto& items = m_registry->layout_items();
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].value, expected[i].first) << "row " << i + 1;
    EXPECT_EQ(items[i].name, expected[i].second) << "row " << i + 1;
    EXPECT_EQ(items[i].processor->layout_id(), expected[i].first) << "row " << i + 1;
  }
}

TEST_F(Registry, NamedInstancesAreTheRowsProcessors) {
  EXPECT_EQ(m_registry->find("watermark_left_logo")->processor, &m_registry->WATERMARK_LEFT_LOGO_PROCESSOR);
  EXPECT_EQ(m_registry->find("square")->processor, &m_registry->SQUARE_PROCESSOR);
  EXPECT_EQ(m_registry->find("simple")->processor, &m_registry->SIMPLE_PROCESSOR);
  EXPECT_EQ(m_registry->find("pure_white_margin")->processor, &m_registry->PURE_WHITE_MARGIN_PROCESSOR);
}

TEST_F(Registry, LookupIsExactAndFallsBackToTheCaptionBar) {
  EXPECT_EQ(m_registry->find("Square"), nullptr);
  EXPECT_EQ(m_registry->find("watermark"), nullptr);
  EXPECT_EQ(m_registry->find(""), nullptr);
  EXPECT_EQ(&m_registry->layout_or_caption_bar("watermark"), &m_registry->SIMPLE_PROCESSOR);
  EXPECT_EQ(&m_registry->layout_or_caption_bar("Square"), &m_registry->SIMPLE_PROCESSOR);
  EXPECT_EQ(&m_registry->layout_or_caption_bar("square"), &m_registry->SQUARE_PROCESSOR);
  EXPECT_EQ(m_registry->layout_or_caption_bar("custom_watermark").layout_id(), "custom_watermark");
}

}  // namespace
}  // namespace vellora::layout
