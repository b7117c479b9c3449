/*
 * Checks the registry's rows, its lookups by id and the chains it builds, over settings read from
 * a sample file. The chain tests flip switches in one settings object and ask the same registry
 * again, which works because chain_for() reads the switches at each call. Where processors are
 * compared by address, a copy of the right class would still fail.
 */
#include "layout/registry.h"

#include "settings/config.h"
#include "support/config_sample.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vellora::layout {
namespace {

// Each test gets its own settings file, settings object and registry, so a switch flipped in one
// test does not reach the next.
class Registry : public ::testing::Test {
protected:
  // The order matters: the file has to exist before Config opens it, and the registry's
  // constructor already reads the custom watermark settings.
  Registry() {
    vellora::testing::write_text(m_dir / "config.yaml", vellora::testing::SAMPLE_CONFIG);
    m_config = std::make_unique<settings::Config>(m_dir / "config.yaml");
    m_registry = std::make_unique<LayoutRegistry>(*m_config);
  }

  // Members are destroyed in reverse, so the registry goes before the settings object its
  // processors hold, and the directory goes last.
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
  // Stops the test on a wrong count, since the loop below would otherwise index past the end of
  // the shorter list.
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].value, expected[i].first) << "row " << i + 1;
    EXPECT_EQ(items[i].name, expected[i].second) << "row " << i + 1;
    // Confirms that the row's pointer leads to the processor its id was copied from, including the
    // three processors made for their rows, which have no named member to compare with.
    EXPECT_EQ(items[i].processor->layout_id(), expected[i].first) << "row " << i + 1;
  }
}

// find() is dereferenced unchecked, so a missing id would be a null dereference here and not a
// failed expectation.
TEST_F(Registry, NamedInstancesAreTheRowsProcessors) {
  EXPECT_EQ(m_registry->find("watermark_left_logo")->processor, &m_registry->WATERMARK_LEFT_LOGO_PROCESSOR);
  EXPECT_EQ(m_registry->find("square")->processor, &m_registry->SQUARE_PROCESSOR);
  EXPECT_EQ(m_registry->find("simple")->processor, &m_registry->SIMPLE_PROCESSOR);
  EXPECT_EQ(m_registry->find("pure_white_margin")->processor, &m_registry->PURE_WHITE_MARGIN_PROCESSOR);
}

TEST_F(Registry, LookupIsExactAndFallsBackToTheCaptionBar) {
  EXPECT_EQ(m_registry->find("Square"), nullptr);
  // A prefix of watermark_left_logo, which must not count as a match.
  EXPECT_EQ(m_registry->find("watermark"), nullptr);
  EXPECT_EQ(m_registry->find(""), nullptr);
  EXPECT_EQ(&m_registry->layout_or_caption_bar("watermark"), &m_registry->SIMPLE_PROCESSOR);
  EXPECT_EQ(&m_registry->layout_or_caption_bar("Square"), &m_registry->SIMPLE_PROCESSOR);
  EXPECT_EQ(&m_registry->layout_or_caption_bar("square"), &m_registry->SQUARE_PROCESSOR);
  // This layout's processor belongs to its row alone, so its id is compared instead of an address.
  EXPECT_EQ(m_registry->layout_or_caption_bar("custom_watermark").layout_id(), "custom_watermark");
}

// One call of chain_for(): the layout id, the three switches, and the processors expected from
// first to last.
struct ChainCase {
  const char* layout_type;
  bool shadow;
  bool white_margin;
  bool ratio_padding;
  std::vector<const char*> expected;  // the processors' ids
};

// The square row refuses both kinds of effect, so with all three switches on its chain is still
// the layout alone; custom_watermark takes both kinds and gets all four steps.
TEST_F(Registry, ChainFollowsTheLayoutAndTheEnabledEffects) {
  const std::vector<ChainCase> cases = {
      {"square", true, true, true, {"square"}},
      {"custom_watermark", true, true, true, {"shadow", "custom_watermark", "margin", "padding_to_original_ratio"}},
      {"background_blur", false, true, false, {"background_blur"}},
      {"pure_white_margin", true, false, false, {"shadow", "pure_white_margin"}},
      // No row has these ids (a run refuses them before it starts): the
      // caption bar stands in, with the frame effects and without the margin.
      {"watermark", false, true, false, {"simple"}},
      {"Square", true, false, true, {"shadow", "simple", "padding_to_original_ratio"}},
      {"dark_watermark_right_logo", false, true, false, {"dark_watermark_right_logo", "margin"}},
      {"watermark_left_logo", false, false, false, {"watermark_left_logo"}},
      {"simple", false, true, true, {"simple", "padding_to_original_ratio"}},
  };
  // The shared instances of the registry, never copies.
  auto instance = [this](const std::string& id) -> ProcessorComponent* {
    // The three effects have no row, so find() would return nullptr for them; they are matched by
    // name before the lookup.
    if (id == "shadow") return &m_registry->SHADOW_PROCESSOR;
    if (id == "margin") return &m_registry->MARGIN_PROCESSOR;
    if (id == "padding_to_original_ratio") return &m_registry->PADDING_TO_ORIGINAL_RATIO_PROCESSOR;
    return m_registry->find(id)->processor;
  };
  // Every case sets all three switches, on or off, because the settings object is shared and would
  // otherwise keep the previous case's values.
  for (const ChainCase& c : cases) {
    m_config->set_layout(c.layout_type);
    c.shadow ? m_config->enable_shadow() : m_config->disable_shadow();
    c.white_margin ? m_config->enable_white_margin() : m_config->disable_white_margin();
    c.ratio_padding ? m_config->enable_padding_with_original_ratio() : m_config->disable_padding_with_original_ratio();
    const std::unique_ptr<ProcessorChain> chain = m_registry->chain_for(*m_config, m_config->get_layout_type());
    std::vector<ProcessorComponent*> expected;
    for (const char* id : c.expected) expected.push_back(instance(id));
    // Comparing the pointer lists checks number, order and identity at once.
    EXPECT_EQ(chain->components(), expected) << c.layout_type;
  }
}

// Only the steps that work in whole pixels whatever the picture's size (a
// blur radius, a shadow's offset) keep a photo from being read smaller.
TEST_F(Registry, AChainDrawsInProportionUnlessAStepWorksInWholePixels) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"watermark_left_logo", true},        {"watermark_right_logo", true},
      {"dark_watermark_left_logo", true},   {"dark_watermark_right_logo", true},
      {"custom_watermark", true},           {"square", true},
      {"simple", true},                     {"background_blur", false},
      {"background_blur_with_white_border", false}, {"pure_white_margin", true},
  };
  // The shadow would make every layout that takes it false, hiding the layout's own answer. The
  // other two effects stay on, so a true result for watermark_left_logo also covers the margin and
  // the ratio padding.
  m_config->disable_shadow();
  m_config->enable_white_margin();
  m_config->enable_padding_with_original_ratio();
  for (const auto& [id, in_proportion] : cases) {
    EXPECT_EQ(m_registry->chain_for(*m_config, id)->draws_in_proportion(), in_proportion) << id;
  }
  // The shadow's offset and blur are pixels of the picture as framed.
  m_config->enable_shadow();
  // The same id gave true in the loop, so the shadow alone makes the difference; square does not
  // take it and stays true.
  EXPECT_FALSE(m_registry->chain_for(*m_config, "watermark_left_logo")->draws_in_proportion());
  EXPECT_TRUE(m_registry->chain_for(*m_config, "square")->draws_in_proportion());
}

}  // namespace
}  // namespace vellora::layout
