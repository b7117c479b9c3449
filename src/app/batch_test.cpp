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
    // A stopped clock: no time passes, so the pace is nought.
    ProgressBar bar(out, 3, terminal, [] { return ProgressBar::Clock::time_point{}; });
    bar.advance();
    bar.print_line(failure);
    bar.advance();
    bar.advance();
    bar.finish();
    if (terminal) {
      const std::string pace = "  0.00 s/张  剩余 00:00";
      EXPECT_EQ(out.str(),
                "\r" + empty + "\r" + third + failure + "\n\r" + two_thirds + pace + "\r" + full + pace + "\n");
    } else {
      EXPECT_EQ(out.str(), empty + "\n" + third + "\n" + failure + "\n" + two_thirds + "\n" + full + "\n");
    }
  }
  std::ostringstream out;
  ProgressBar none(out, 0, false);
  none.finish();
  EXPECT_EQ(out.str(), "[------------------------------] 0/0\n");
}

TEST(ProgressBar, ShowsThePaceOnATerminalOnceTwoPhotosAreDone) {
  using namespace std::chrono_literals;
  ProgressBar::Clock::time_point now{};
  std::ostringstream out;
  ProgressBar bar(out, 3, true, [&] { return now; });
  now += 1s;
  bar.advance();
  now += 7199s;
  bar.advance();
  now += 3s;
  bar.advance();
  bar.finish();
  // Two photos in 7200 s leave one at 3600 s; three in 7203 s are 2401 s
  // each and none is left. That line is two bytes shorter than the one it
  // covers, so two spaces end it.
  EXPECT_EQ(out.str(), "\r[------------------------------] 0/3\r[##########--------------------] 1/3"
                       "\r[####################----------] 2/3  3600.00 s/张  剩余 1:00:00"
                       "\r[##############################] 3/3  2401.00 s/张  剩余 00:00  \n");

  // Plain lines never show it.
  std::ostringstream lines;
  ProgressBar plain(lines, 2, false, [&] { return now += 1s; });
  plain.advance();
  plain.advance();
  EXPECT_EQ(lines.str(), "[------------------------------] 0/2\n[###############---------------] 1/2\n"
                         "[##############################] 2/2\n");
}

TEST(PaceText, GivesSecondsAPhotoAndTheTimeLeft) {
  using std::chrono::milliseconds;
  const struct {
    milliseconds elapsed;
    std::size_t done, total;
    const char* text;
  } cases[] = {
      {milliseconds(900), 1, 5, ""},
      {milliseconds(840), 2, 40, "  0.42 s/张  剩余 00:16"},
      {milliseconds(5'000), 2, 2, "  2.50 s/张  剩余 00:00"},
      {milliseconds(120'000), 2, 122, "  60.00 s/张  剩余 2:00:00"},
      {milliseconds(7'000), 2, 1000, "  3.50 s/张  剩余 58:13"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pace_text(c.elapsed, c.done, c.total), c.text) << c.done << "/" << c.total;
  }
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
