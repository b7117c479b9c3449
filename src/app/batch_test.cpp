#include "app/batch.h"

#include "layout/registry.h"
#include "settings/config.h"
#include "support/config_sample.h"
#include "support/test_log.h"
#include "support/test_photos.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vellora::app {
namespace {

namespace fs = std::filesystem;
using layout::LayoutRegistry;
using layout::ProcessorComponent;
using vellora::testing::LogRecord;
using vellora::testing::replaced;
using vellora::testing::SAMPLE_CONFIG;
using vellora::testing::TempDir;
using vellora::testing::write_text;

// The sample settings with the input and output folders inside a fresh
// folder, and the registry over them.
class Batch : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(m_dir / "input");
    load(SAMPLE_CONFIG);
  }

  void load(std::string text) {
    text = replaced(text, "input_dir: ./input", "input_dir: " + (m_dir / "input").string());
    text = replaced(text, "output_dir: ./output", "output_dir: " + (m_dir / "output").string());
    write_text(m_dir / "config.yaml", text);
    m_registry.reset();
    m_config = std::make_unique<settings::Config>(m_dir / "config.yaml");
    m_registry = std::make_unique<LayoutRegistry>(*m_config);
  }

  TempDir m_dir;
  std::unique_ptr<settings::Config> m_config;
  std::unique_ptr<LayoutRegistry> m_registry;
};

struct ChainCase {
  const char* layout_type;
  bool shadow;
  bool white_margin;
  bool ratio_padding;
  std::vector<const char*> expected;  // the processors' ids
};

TEST_F(Batch, ChainFollowsTheLayoutAndTheEnabledEffects) {
  const std::vector<ChainCase> cases = {
      {"square", true, true, true, {"square"}},
      {"custom_watermark", true, true, true, {"shadow", "custom_watermark", "margin", "padding_to_original_ratio"}},
      {"background_blur", false, true, false, {"background_blur"}},
      {"pure_white_margin", true, false, false, {"shadow", "pure_white_margin"}},
      // No row has these ids: the caption bar stands in, and "watermark"
      // anywhere in the id still brings the margin.
      {"watermark", false, true, false, {"simple", "margin"}},
      {"Square", true, false, true, {"shadow", "simple", "padding_to_original_ratio"}},
      {"dark_watermark_right_logo", false, true, false, {"dark_watermark_right_logo", "margin"}},
      {"watermark_left_logo", false, false, false, {"watermark_left_logo"}},
      {"simple", false, true, true, {"simple", "padding_to_original_ratio"}},
  };
  // The shared instances of the registry, never copies.
  auto instance = [this](const std::string& id) -> ProcessorComponent* {
    if (id == "shadow") return &m_registry->SHADOW_PROCESSOR;
    if (id == "margin") return &m_registry->MARGIN_PROCESSOR;
    if (id == "padding_to_original_ratio") return &m_registry->PADDING_TO_ORIGINAL_RATIO_PROCESSOR;
    return m_registry->find(id)->processor;
  };
  for (const ChainCase& c : cases) {
    m_config->set_layout(c.layout_type);
    c.shadow ? m_config->enable_shadow() : m_config->disable_shadow();
    c.white_margin ? m_config->enable_white_margin() : m_config->disable_white_margin();
    c.ratio_padding ? m_config->enable_padding_with_original_ratio() : m_config->disable_padding_with_original_ratio();
    const std::unique_ptr<layout::ProcessorChain> chain = assemble_chain(*m_config, *m_registry);
    std::vector<ProcessorComponent*> expected;
    for (const char* id : c.expected) expected.push_back(instance(id));
    EXPECT_EQ(chain->components(), expected) << c.layout_type;
  }
}

TEST_F(Batch, MissingChainSettingFailsTheRunBeforeTheBar) {
  load(replaced(SAMPLE_CONFIG, "  white_margin:\n    enable: true\n", "  white_margin:\n"));
  vellora::testing::write_bytes(m_dir / "input" / "a.jpg", "not a photo");
  std::istringstream in("r\n");
  std::ostringstream out;
  vellora::testing::LogCapture log;
  try {
    processing(*m_config, *m_registry, in, out);
    FAIL() << "the run went on";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), "settings key 'global.white_margin.enable' is missing in " + (m_dir / "config.yaml").string());
  }
  EXPECT_EQ(out.str(), "当前共有 1 张图片待处理\n");
  EXPECT_TRUE(log.records().empty());
}

TEST(ProgressBar, RedrawsInPlaceOnATerminalAndPrintsLinesElsewhere) {
  const std::string empty = "[------------------------------] 0/3";
  const std::string third = "[##########--------------------] 1/3";
  const std::string two_thirds = "[####################----------] 2/3";
  const std::string full = "[##############################] 3/3";
  const std::string failure = "\nError: 文件：./input/b.jpg 处理失败，请检查日志";
  for (bool terminal : {true, false}) {
    std::ostringstream out;
    ProgressBar bar(out, 3, terminal);
    bar.advance();
    bar.print_line(failure);
    bar.advance();
    bar.advance();
    bar.finish();
    if (terminal) {
      EXPECT_EQ(out.str(), "\r" + empty + "\r" + third + failure + "\n\r" + two_thirds + "\r" + full + "\n");
    } else {
      EXPECT_EQ(out.str(), empty + "\n" + third + "\n" + failure + "\n" + two_thirds + "\n" + full + "\n");
    }
  }
  std::ostringstream out;
  ProgressBar none(out, 0, false);
  none.finish();
  EXPECT_EQ(out.str(), "[------------------------------] 0/0\n");
}

TEST_F(Batch, FailureInTheChainNamesThePhoto) {
  // The white border paints in the background colour, which is no colour.
  load(replaced(replaced(SAMPLE_CONFIG, "type: watermark_left_logo", "type: pure_white_margin"),
                "background_color: '#2b2b2b'", "background_color: no-colour"));
  const fs::path photo = m_dir / "input" / "a.jpg";
  vellora::testing::position_image(300, 200).jpegsave(photo.c_str());
  std::istringstream in("r\n");
  std::ostringstream out;
  vellora::testing::LogCapture log;
  EXPECT_EQ(processing(*m_config, *m_registry, in, out), State::Menu);
  std::vector<LogRecord> records = log.records();
  // The photo lacks a focal length, which is noted at a lower level.
  std::erase_if(records, [](const LogRecord& r) { return r.level != "ERROR"; });
  ASSERT_EQ(records.size(), 1u) << ::testing::PrintToString(log.records());
  EXPECT_EQ(records[0].message, "Error: " + photo.string() +
                                    ": unknown colour \"no-colour\": expected \"#rrggbb\" or one of white, black, "
                                    "gray, grey, red, green, blue");
  EXPECT_NE(out.str().find("\nError: 文件：" + photo.string() + " 处理失败，请检查日志\n"), std::string::npos)
      << out.str();
  EXPECT_FALSE(fs::exists(m_dir / "output" / "a.jpg"));
}

TEST_F(Batch, DebugPassesTheFirstFailureOnAndExitsAfterTheQuestion) {
  const fs::path bad = m_dir / "input" / "x.jpg";
  write_text(bad, "not a photo");
  std::istringstream in("r\n");
  std::ostringstream out;
  vellora::testing::LogCapture log;
  try {
    processing(*m_config, *m_registry, in, out, BatchOptions{false, true});
    FAIL() << "the failure was swallowed";
  } catch (const Error& e) {
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, std::string("Error: ") + e.what());
    EXPECT_EQ(std::string(e.what()).rfind(bad.string() + ": ", 0), 0u) << e.what();
  }
  // Neither a failure line nor the question.
  EXPECT_EQ(out.str(), "当前共有 1 张图片待处理\n[------------------------------] 0/1\n");

  fs::remove(bad);
  for (bool debug : {false, true}) {
    std::istringstream answer("r\n");
    std::ostringstream question;
    EXPECT_EQ(processing(*m_config, *m_registry, answer, question, BatchOptions{false, debug}),
              debug ? State::Exit : State::Menu);
  }
}

}  // namespace
}  // namespace vellora::app
