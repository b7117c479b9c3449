/*
 * Checks the settings menu as a user meets it: the real tree is built over a config.yaml in a
 * temporary directory, and its printed text, stored settings and error messages are compared
 * literally. build() has to run before the tree can be used, since the config, the registry and
 * the root do not exist until then. From there a test reaches a node by its menu numbers, runs an
 * item with prepared console input, and looks at the settings or at a fresh display. Two tests
 * call set_custom() without a tree, and the last checks only the list of element kinds.
 */
#include "menu/settings_menu.h"

#include "lang/messages.h"
#include "menu/element_items.h"
#include "settings/yaml_reader.h"
#include "support/config_sample.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string_view>

namespace vellora::menu {
namespace {

using vellora::testing::read_text;
using vellora::testing::SAMPLE_CONFIG;
using vellora::testing::sample_with;
using vellora::testing::TempDir;
using vellora::testing::write_text;

// The Chinese label of entry 8. It is a std::string so that tests can join it with `+` to a
// maker's id or to literals.
const std::string DEFAULT_LOGO_LABEL = "【新选项】设置默认 logo，机身无法匹配时将使用默认 logo（比如大疆）";

// GoogleTest makes a new fixture object for each test, so the file, the streams and the tree start
// afresh and no choice carries over to another test.
class SettingsMenu : public ::testing::Test {
protected:
  // Builds the tree over `config_text`, written to config.yaml.
  void build(const std::string& config_text = SAMPLE_CONFIG) {
    // The steps depend on each other in this order: the config is made from the file, the registry
    // from the config, and the tree from both.
    write_text(m_dir / "config.yaml", config_text);
    m_config = std::make_unique<settings::Config>(m_dir / "config.yaml");
    m_registry = std::make_unique<layout::LayoutRegistry>(*m_config);
    // The title as the start-up makes it, in the language in use.
    m_root = std::make_unique<Menu>(lang::tr("【Vellora】\n    当前设置"));
    build_settings_menu(*m_root, *m_config, *m_registry, m_in, m_out);
    // The root is made its own parent, so a step up from it ends at the root again.
    m_root->set_parent(m_root.get());
  }

  // The node reached by choosing the numbers `path` from the root.
  MenuComponent& node(const std::vector<std::size_t>& path) {
    MenuComponent* n = m_root.get();
    // The numbers start at 1, as on the display: {9, 3} takes child 8 and then that node's child
    // 2. An empty path leaves the root itself, and a number beyond the list makes at() throw.
    for (std::size_t number : path) n = n->children().at(number - 1).get();
    return *n;
  }

  // Displays into a stream of its own, so that m_out holds only what running an item printed.
  std::string shown(MenuComponent& n) {
    std::ostringstream out;
    n.display(out);
    return out.str();
  }

  // Runs the item at `path` with `answers` as console input; returns what
  // the action and the item printed.
  std::string choose(const std::vector<std::size_t>& path, const std::string& answers = "") {
    // A prompt that reached the end of its input leaves the stream's state flags set, and str()
    // does not reset them. Without clear() the new answers could not be read.
    m_in.clear();
    m_in.str(answers);
    m_out.str("");
    // The cast to a reference throws std::bad_cast when the path ends at a submenu, so a wrong
    // path fails the test at this point.
    auto& item = dynamic_cast<MenuItem&>(node(path));
    // The actions were given m_out by build(), and the success message goes to the same stream
    // here, so the returned text also proves which came first.
    item.run(m_out);
    return m_out.str();
  }

  // Looks into the settings in memory, not into the file, so a match here says nothing about
  // saving. An absent key becomes an exception that names it instead of a null dereference.
  const settings::Value& setting(const char* key_path) {
    const settings::Value* v = m_config->get_data().find_path(key_path);
    if (v == nullptr) throw std::runtime_error(std::string("no key ") + key_path);
    return *v;
  }

  // One line of the root display, "【n】: ..." without the line break.
  std::string root_line(std::size_t number) {
    // The lines are searched by their number, not counted, because the title takes up lines of its
    // own. The closing bracket in the prefix keeps 1 from matching 10.
    std::istringstream lines(shown(*m_root));
    std::string line;
    const std::string start = "【" + std::to_string(number) + "】: ";
    while (std::getline(lines, line)) {
      if (line.rfind(start, 0) == 0) return line;
    }
    // Differs from each line a test expects, so a missing entry shows up as a readable mismatch.
    return "(no line " + std::to_string(number) + ")";
  }

  // Members are destroyed in reverse order: the tree goes first, while the registry, the config
  // and the streams its actions use still exist, and the directory goes last.
  TempDir m_dir;
  std::istringstream m_in;
  std::ostringstream m_out;
  std::unique_ptr<settings::Config> m_config;
  std::unique_ptr<layout::LayoutRegistry> m_registry;
  std::unique_ptr<Menu> m_root;
};

// Two sample values are replaced so that the layout and the top right corner show something other
// than the sample's own choice. Entry 7 has no current value to show, and entry 8 shows its label
// alone because the sample's default logo path equals no maker's path.
TEST_F(SettingsMenu, RootShowsTheNineEntriesWithTheirCurrentChoices) {
  build(sample_with({{"type: watermark_left_logo", "type: watermark_right_logo"},
                     {"      name: Custom\n", "      name: LensModel\n"}}));
  EXPECT_EQ(shown(*m_root),
            "【Vellora】\n"
            "    当前设置\n"
            "----------\n"
            "【1】: 布局: normal(Logo 居右)\n"
            "【2】: logo: 启用\n"
            "【3】: 左上角: 相机型号(eg. Nikon Z7)\n"
            "【4】: 左下角: 拍摄参数(eg. 50mm f/1.8 1/1000s ISO 100)\n"
            "【5】: 右上角: 镜头型号(eg. Nikkor 24-70 f/2.8)\n"
            "【6】: 右下角: 拍摄时间(eg. 2023-01-01 12:00)\n"
            "【7】: 【新功能】制作视频\n"
            "【8】: 【新选项】设置默认 logo，机身无法匹配时将使用默认 logo（比如大疆）\n"
            "【9】: 更多设置\n");
  // Checked at two depths, because a submenu inside a submenu must lead back to the one above it
  // and not to the root.
  EXPECT_EQ(node({1}).get_parent(), m_root.get());
  EXPECT_EQ(node({9, 3}).get_parent(), &node({9}));
}

// Each row repeats the submenu's label before the layout's name. Other tests choose layouts by
// their number, such as {1, 10} for the white border, so a change in the registry's order shows
// here as well.
TEST_F(SettingsMenu, LayoutSubmenuListsTheRegistryInItsOrder) {
  build();
  EXPECT_EQ(shown(node({1})),
            "布局\n----------\n"
            "【1】: 布局: normal\n"
            "【2】: 布局: normal(Logo 居右)\n"
            "【3】: 布局: normal(黑红配色)\n"
            "【4】: 布局: normal(黑红配色，Logo 居右)\n"
            "【5】: 布局: normal(自定义配置)\n"
            "【6】: 布局: 1:1填充\n"
            "【7】: 布局: 简洁\n"
            "【8】: 布局: 背景模糊\n"
            "【9】: 布局: 背景模糊+白框\n"
            "【10】: 布局: 白色边框\n");
}

// The four corners must offer the same kinds in the same order. The eighth kind is a single space,
// so its row ends in two spaces after the colon.
TEST_F(SettingsMenu, EachCornerSubmenuListsTheSixteenElementKinds) {
  build();
  const std::vector<std::string> kinds = {
      "相机型号(eg. Nikon Z7)",
      "相机厂商(eg. Nikon)",
      "镜头型号(eg. Nikkor 24-70 f/2.8)",
      "拍摄参数(eg. 50mm f/1.8 1/1000s ISO 100)",
      "拍摄时间(eg. 2023-01-01 12:00)",
      "拍摄日期(eg. 2023-01-01)",
      "自定义",
      " ",
      "镜头厂商 + 镜头型号(eg. Nikon Nikkor 24-70 f/2.8)",
      "相机型号 + 镜头型号(eg. Nikon Z7 Nikkor 24-70 f/2.8)",
      "总像素(MP)",
      "相机厂商 + 相机型号(eg. DJI FC123)",
      "文件名",
      "日期 + 文件名(eg. 2023-01-01 DXO_0001)",
      "日期时间 + 文件名(eg. 2023-01-01 12:00 DXO_0001)",
      "地理信息",
  };
  const std::vector<std::pair<std::size_t, std::string>> corners = {{3, "左上角"},
                                                                    {4, "左下角"},
                                                                    {5, "右上角"},
                                                                    {6, "右下角"}};
  for (const auto& [number, label] : corners) {
    // Rebuilds the display by its pattern: title, rule, numbered rows. The first row of the first
    // corner becomes "【1】: 左上角: 相机型号(eg. Nikon Z7)".
    std::string expected = label + "\n----------\n";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      expected += "【" + std::to_string(i + 1) + "】: " + label + ": " + kinds[i] + "\n";
    }
    EXPECT_EQ(shown(node({number})), expected) << label;
  }
}

// Inside entry 9 each switch shows its state, while the root's line for entry 9 stays a bare
// label.
TEST_F(SettingsMenu, FurtherSettingsNeverShowACurrentChoice) {
  build();
  EXPECT_EQ(shown(node({9})),
            "更多设置\n----------\n"
            "【1】: 更多设置: 白色边框: 启用\n"
            "【2】: 更多设置: 等效焦距: 启用\n"
            "【3】: 更多设置: 阴影: 不启用\n"
            "【4】: 更多设置: 按比例填充: 不启用\n");
  EXPECT_EQ(shown(node({9, 3})), "阴影\n----------\n【1】: 阴影: 启用\n【2】: 阴影: 不启用\n");
  EXPECT_EQ(shown(node({2})), "logo\n----------\n【1】: logo: 启用\n【2】: logo: 不启用\n");
  // Item 1 of each switch turns it on and item 2 turns it off. Trying all four in both states
  // shows that the bare label does not depend on what is stored.
  for (std::size_t n = 1; n <= 4; ++n) choose({9, n, 1});
  EXPECT_EQ(root_line(9), "【9】: 更多设置");
  for (std::size_t n = 1; n <= 4; ++n) choose({9, n, 2});
  EXPECT_EQ(root_line(9), "【9】: 更多设置");
}

// Follows a choice all the way: the item stores its value under the expected key, and the root's
// next display reads it back from there.
TEST_F(SettingsMenu, ItemsStoreTheirSettingAndTheRootShowsIt) {
  struct Case {
    std::vector<std::size_t> path;
    const char* key_path;
    // Compared as a typed value, so a switch has to store a boolean and not the text "false".
    settings::Value stored;
    std::size_t root_number;
    std::string root_line;
  };
  // The rows run in order on one tree and their effects add up: logo is switched off before it is
  // switched on, so the second row proves a real change. For entry 9 the root line tells nothing,
  // and only the stored value shows that the choice worked.
  const std::vector<Case> cases = {
      {{1, 10}, "layout.type", "pure_white_margin", 1, "【1】: 布局: 白色边框"},
      {{1, 3}, "layout.type", "dark_watermark_left_logo", 1, "【1】: 布局: normal(黑红配色)"},
      {{2, 2}, "layout.logo_enable", false, 2, "【2】: logo: 不启用"},
      {{2, 1}, "layout.logo_enable", true, 2, "【2】: logo: 启用"},
      {{3, 8}, "layout.elements.left_top.name", "None", 3, "【3】: 左上角:  "},
      {{4, 2}, "layout.elements.left_bottom.name", "Make", 4, "【4】: 左下角: 相机厂商(eg. Nikon)"},
      {{5, 13}, "layout.elements.right_top.name", "Filename", 5, "【5】: 右上角: 文件名"},
      {{6, 16}, "layout.elements.right_bottom.name", "GeoInfo", 6, "【6】: 右下角: 地理信息"},
      {{8, 3}, "logo.default.path", "./logos/sony.png", 8, "【8】: " + DEFAULT_LOGO_LABEL + ": SONY"},
      {{9, 1, 2}, "global.white_margin.enable", false, 9, "【9】: 更多设置"},
      {{9, 2, 2}, "global.focal_length.use_equivalent_focal_length", false, 9, "【9】: 更多设置"},
      {{9, 3, 1}, "global.shadow.enable", true, 9, "【9】: 更多设置"},
      {{9, 4, 1}, "global.padding_with_original_ratio.enable", true, 9, "【9】: 更多设置"},
  };
  build();
  for (const Case& c : cases) {
    std::string where = "item";
    // Names the row in a failure message; the path {9, 1, 2} gives "item 9 1 2".
    for (std::size_t n : c.path) where.append(" ").append(std::to_string(n));
    EXPECT_EQ(choose(c.path), "设置成功\n") << where;
    EXPECT_EQ(setting(c.key_path), c.stored) << where;
    EXPECT_EQ(root_line(c.root_number), c.root_line) << where;
  }
}

TEST_F(SettingsMenu, CustomElementAsksForTheTextBeforeSuccess) {
  build();
  // The brackets in the prompt are empty because this corner has no earlier text. The success line
  // comes after the prompt, once the answer has been read.
  EXPECT_EQ(choose({4, 7}, "我的文字\n"), "输入自定义字段的值（上次使用的值为：）\n设置成功\n");
  EXPECT_EQ(setting("layout.elements.left_bottom.name"), settings::Value("Custom"));
  EXPECT_EQ(setting("layout.elements.left_bottom.value"), settings::Value("我的文字"));
  EXPECT_EQ(root_line(4), "【4】: 左下角: 自定义");

  // Another kind keeps the text, and choosing the custom kind again offers it.
  choose({5, 1});
  EXPECT_EQ(root_line(5), "【5】: 右上角: 相机型号(eg. Nikon Z7)");
  // An empty answer is an answer: it replaces "Hello" with the empty text and does not mean that
  // the old one is kept.
  EXPECT_EQ(choose({5, 7}, "\n"), "输入自定义字段的值（上次使用的值为：Hello）\n设置成功\n");
  EXPECT_EQ(setting("layout.elements.right_top.value"), settings::Value(""));
}

// A stored value that matches no item is no error. "watermark" is no layout of the registry, and
// "model" differs from "Model" in case alone, which is enough to miss. A key that is absent
// altogether makes the display throw instead, as MissingKeyFailsTheRootDisplay shows.
TEST_F(SettingsMenu, UnknownStoredValuesShowTheLabelAlone) {
  build(sample_with({{"type: watermark_left_logo", "type: watermark"}, {"name: Model", "name: model"}}));
  EXPECT_EQ(root_line(1), "【1】: 布局");
  EXPECT_EQ(root_line(3), "【3】: 左上角");
  EXPECT_EQ(root_line(8), "【8】: " + DEFAULT_LOGO_LABEL);
  // A valid choice replaces the unknown value, and the root line is complete again.
  choose({1, 6});
  EXPECT_EQ(root_line(1), "【1】: 布局: 1:1填充");
}

// The current maker is found by comparing paths. After the replacements SONY, sony and the default
// logo share ./logos/sony.png, and the later of the two makers is shown. The entry with an empty
// id still gets its row, which ends after the colon and space.
TEST_F(SettingsMenu, MakerItemsFollowTheFileAndTheLastEqualPathWins) {
  build(sample_with({{"path: ./logos/sony2.png", "path: ./logos/sony.png"},
                     {"path: ./logos/default.png", "path: ./logos/sony.png"}}));
  EXPECT_EQ(shown(node({8})), DEFAULT_LOGO_LABEL + "\n----------\n" + "【1】: " + DEFAULT_LOGO_LABEL + ": Nikon\n" +
                                  "【2】: " + DEFAULT_LOGO_LABEL + ": \n" + "【3】: " + DEFAULT_LOGO_LABEL +
                                  ": SONY\n" + "【4】: " + DEFAULT_LOGO_LABEL + ": sony\n");
  EXPECT_EQ(root_line(8), "【8】: " + DEFAULT_LOGO_LABEL + ": sony");
}

TEST_F(SettingsMenu, ChoosingAMakerSavesTheFileAtOnce) {
  build();
  // Building the tree must leave the file untouched; otherwise the check after the choice would
  // not show that the choice wrote it.
  ASSERT_EQ(read_text(m_dir / "config.yaml"), SAMPLE_CONFIG);
  EXPECT_EQ(choose({8, 1}), "设置成功\n");
  // Nothing but the action has written the file.
  settings::Value saved = settings::parse_yaml(read_text(m_dir / "config.yaml"), "config.yaml");
  // The file is parsed and not compared as text, because saving may lay it out differently, for
  // example without its comments.
  EXPECT_EQ(*saved.find_path("logo.default.path"), settings::Value("./logos/nikon.png"));
}

// An empty mapping is allowed: the submenu shows its title and rule and has no items.
TEST_F(SettingsMenu, EmptyMakerListGivesAnEmptySubmenu) {
  const std::string makes_start = "  makes:\n";
  std::string text = SAMPLE_CONFIG;
  const std::size_t from = text.find(makes_start);
  // Cuts from the makes line up to the default line, which itself stays. This relies on the sample
  // listing makes before default.
  text.replace(from, text.find("  default:\n") - from, "  makes: {}\n");
  build(text);
  EXPECT_EQ(shown(node({8})), DEFAULT_LOGO_LABEL + "\n----------\n");
  EXPECT_TRUE(node({8}).children().empty());
}

// Each case spoils one maker entry, and the exception must name the full key, built from the
// entry's key in the mapping (nikon) and not from its id (Nikon). Messages about a missing key
// also name the file; those about a wrong type do not.
TEST_F(SettingsMenu, UnusableMakerEntryStopsTheBuilding) {
  struct Case {
    std::string from, to, error;
  };
  const std::string file = (m_dir / "config.yaml").string();
  const std::vector<Case> cases = {
      {"      id: Nikon\n", "", "settings key 'logo.makes.nikon.id' is missing in " + file},
      {"      path: ./logos/sony.png\n", "", "settings key 'logo.makes.sony.path' is missing in " + file},
      {"      id: SONY\n", "      id: [SONY]\n", "settings key 'logo.makes.sony.id' must be a text, found a list"},
      {"      path: ./logos/empty.png\n", "      path:\n",
       "settings key 'logo.makes.empty.path' must be a text, found nothing (null)"},
      {"    empty:\n      id: ''\n      path: ./logos/empty.png\n", "    empty: none\n",
       "settings key 'logo.makes.empty' must be a mapping, found the text 'none'"},
  };
  for (const Case& c : cases) {
    try {
      // Rewrites the file from the sample, so the cases do not add up. A case that builds without
      // an error is recorded, and the loop goes on to the next.
      build(sample_with({{c.from, c.to}}));
      ADD_FAILURE() << "built without " << c.error;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// Entry 7 is an item directly under the root. With no pictures to work on, the slideshow says so
// and waits for a key, which the "\n" supplies. The success message follows on the same line
// because the prompt prints no line break.
TEST_F(SettingsMenu, SlideshowEntryRunsTheSlideshowAndThenReportsSuccess) {
  build();
  EXPECT_TRUE(node({7}).is_leaf());
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(m_dir.path());
  write_text(m_dir / "help.txt", "");
  std::string shown_text;
  // The current directory belongs to the whole process. It is restored when the action throws as
  // well, or later tests would run from this test's directory.
  try {
    shown_text = choose({7}, "\n");
  } catch (...) {
    std::filesystem::current_path(before);
    throw;
  }
  std::filesystem::current_path(before);
  EXPECT_EQ(shown_text, "- 不存在图片!\n按任意键返回主菜单...设置成功\n");
}

// The current choice is read at display and not while building, so build() succeeds without the
// key and the failure comes with the first display.
TEST_F(SettingsMenu, MissingKeyFailsTheRootDisplay) {
  build(sample_with({{"  default:\n    path: ./logos/default.png\n", ""}}));
  try {
    shown(*m_root);
    ADD_FAILURE() << "displayed without logo.default.path";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "settings key 'logo.default.path' is missing");
  }
}

TEST_F(SettingsMenu, CustomTextPromptStoresTheLineAsTyped) {
  write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
  settings::Config config(m_dir / "config.yaml");
  // Two lines of input: one with spaces at both ends, which must be kept, and an empty one. The
  // third call below then finds the end of the input.
  std::istringstream in("  两个空格 \n\n");
  std::ostringstream out;

  set_custom(config, "left_top", in, out);
  EXPECT_EQ(out.str(), "输入自定义字段的值（上次使用的值为：）\n");
  EXPECT_EQ(config.get_left_top().get_name(), "Custom");
  EXPECT_EQ(config.get_left_top().get_value(), "  两个空格 ");

  // Changing the kind leaves the corner's text in place, which is why the next prompt can offer
  // it, spaces included.
  config.set_element_name("left_top", "Model");
  set_custom(config, "left_top", in, out);  // offers the kept text, then stores an empty line
  EXPECT_EQ(out.str(), "输入自定义字段的值（上次使用的值为：）\n输入自定义字段的值（上次使用的值为：  两个空格 ）\n");
  EXPECT_EQ(config.get_left_top().get_value(), "");

  EXPECT_THROW(set_custom(config, "left_top", in, out), InputEnded);
}

// Text outside ASCII has to come back unchanged although the saved file holds only ASCII, which
// works because such characters are written as escapes.
TEST_F(SettingsMenu, TypedCustomTextSurvivesSaveAndLoadAsAsciiFile) {
  const std::filesystem::path path = m_dir / "config.yaml";
  write_text(path, SAMPLE_CONFIG);
  {
    // The block ends this Config before the file is loaded again, so the second one can know only
    // what was saved.
    settings::Config config(path);
    // The second line comes from a console that does not speak UTF-8.
    std::istringstream in("尼康 Z7 · 夜景\nGBK \xc4\xe3\n");
    std::ostringstream out;
    set_custom(config, "right_bottom", in, out);
    set_custom(config, "left_top", in, out);
    // 0xC4 opens a two-byte UTF-8 sequence, but 0xE3 cannot continue it and has no continuation of
    // its own. Each of the two bytes becomes one U+FFFD.
    EXPECT_EQ(config.get_left_top().get_value(), "GBK \uFFFD\uFFFD");
    config.save();
  }
  std::string text = read_text(path);
  // The loop variable is unsigned because a plain char may be signed; bytes from 0x80 up would
  // then be negative and pass the comparison.
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
  EXPECT_EQ(text.find("hand-written"), std::string::npos);  // comments do not survive a save
  EXPECT_LT(text.find("base:"), text.find("global:"));
  EXPECT_LT(text.find("global:"), text.find("layout:"));
  EXPECT_NE(text.find("value: \"\\u5C3C\\u5EB7 Z7 \\xB7 \\u591C\\u666F\""), std::string::npos) << text;
  settings::Config again(path);
  EXPECT_EQ(again.get_right_bottom().get_value(), "尼康 Z7 · 夜景");
  EXPECT_EQ(again.get_right_bottom().get_name(), "Custom");
  EXPECT_EQ(again.get_left_top().get_value(), "GBK \uFFFD\uFFFD");
}

TEST_F(SettingsMenu, RootShowsItsEntriesInEnglishAndTheMakersIdAsItIs) {
  // The scope is opened before build() because the title is translated there, once.
  lang::LanguageScope english(lang::Language::English);
  build(sample_with({{"type: watermark_left_logo", "type: watermark_right_logo"}}));
  // SONY is data from the file and appears untranslated behind the English label.
  EXPECT_EQ(choose({8, 3}), "Done\n");
  EXPECT_EQ(shown(*m_root),
            "【Vellora】\n"
            "    Current settings\n"
            "----------\n"
            "【1】: Layout: Normal (logo on the right)\n"
            "【2】: Logo: On\n"
            "【3】: Top-left corner: Camera model (e.g. Nikon Z7)\n"
            "【4】: Bottom-left corner: Shooting parameters (e.g. 50mm f/1.8 1/1000s ISO 100)\n"
            "【5】: Top-right corner: Your own text\n"
            "【6】: Bottom-right corner: Date and time taken (e.g. 2023-01-01 12:00)\n"
            "【7】: [New] Make a slideshow video\n"
            "【8】: [New option] Set the default logo, used when the camera's maker matches no logo (DJI, for "
            "example): SONY\n"
            "【9】: Further settings\n");
}

// The labels are looked up at each display, so a tree built in one language
// shows the one in use when it is displayed.
TEST_F(SettingsMenu, SubmenusShowTheLanguageInUseAtEachDisplay) {
  // Built while Chinese is in use, and displayed first in English and then in Chinese, without a
  // rebuild.
  build();
  {
    lang::LanguageScope english(lang::Language::English);
    EXPECT_EQ(shown(node({1})),
              "Layout\n----------\n"
              "【1】: Layout: Normal\n"
              "【2】: Layout: Normal (logo on the right)\n"
              "【3】: Layout: Normal (black and red)\n"
              "【4】: Layout: Normal (black and red, logo on the right)\n"
              "【5】: Layout: Normal (custom settings)\n"
              "【6】: Layout: 1:1 fill\n"
              "【7】: Layout: Simple\n"
              "【8】: Layout: Blurred background\n"
              "【9】: Layout: Blurred background + white border\n"
              "【10】: Layout: White border\n");
    EXPECT_EQ(root_line(1), "【1】: Layout: Normal");

    const std::vector<std::string> kinds = {
        "Camera model (e.g. Nikon Z7)",
        "Camera maker (e.g. Nikon)",
        "Lens model (e.g. Nikkor 24-70 f/2.8)",
        "Shooting parameters (e.g. 50mm f/1.8 1/1000s ISO 100)",
        "Date and time taken (e.g. 2023-01-01 12:00)",
        "Date taken (e.g. 2023-01-01)",
        "Your own text",
        " ",
        "Lens maker + lens model (e.g. Nikon Nikkor 24-70 f/2.8)",
        "Camera model + lens model (e.g. Nikon Z7 Nikkor 24-70 f/2.8)",
        "Total pixels (MP)",
        "Camera maker + camera model (e.g. DJI FC123)",
        "File name",
        "Date + file name (e.g. 2023-01-01 DXO_0001)",
        "Date and time + file name (e.g. 2023-01-01 12:00 DXO_0001)",
        "GPS position",
    };
    std::string corner = "Bottom-right corner\n----------\n";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      corner += "【" + std::to_string(i + 1) + "】: Bottom-right corner: " + kinds[i] + "\n";
    }
    EXPECT_EQ(shown(node({6})), corner);

    // The further setting shares the layout's Chinese name, not its English.
    EXPECT_EQ(shown(node({9})),
              "Further settings\n----------\n"
              "【1】: Further settings: White margin: On\n"
              "【2】: Further settings: Equivalent focal length: On\n"
              "【3】: Further settings: Shadow: Off\n"
              "【4】: Further settings: Padding to the photo's proportions: Off\n");
  }
  // The scope has ended, and the same tree shows Chinese labels again.
  EXPECT_EQ(root_line(1), "【1】: 布局: normal");
  EXPECT_EQ(shown(node({9, 1})), "白色边框\n----------\n【1】: 白色边框: 启用\n【2】: 白色边框: 不启用\n");
}

TEST_F(SettingsMenu, CustomTextPromptSpeaksEnglish) {
  lang::LanguageScope english(lang::Language::English);
  build();
  EXPECT_EQ(choose({5, 7}, "Night, Z7\n"), "Type your own text (last used: Hello)\nDone\n");
  // The second prompt offers the text typed at the first one.
  EXPECT_EQ(choose({5, 7}, "\n"), "Type your own text (last used: Night, Z7)\nDone\n");
}

// A set drops duplicates, so two kinds sharing a key would leave fewer than sixteen. The indexes
// are one below the menu numbers the other tests choose by: index 6 is item 7, the custom text.
TEST(Catalogue, SixteenDistinctKeysInMenuOrder) {
  std::set<std::string_view> keys;
  for (const ElementItem& item : ITEM_LIST) keys.insert(item.value);
  EXPECT_EQ(keys.size(), 16u);
  EXPECT_EQ(ITEM_LIST[6].value, "Custom");
  EXPECT_EQ(ITEM_LIST[7].name, " ");
  EXPECT_EQ(ITEM_LIST[7].value, "None");
  EXPECT_EQ(ITEM_LIST[15].value, "GeoInfo");
}

}  // namespace
}  // namespace vellora::menu
