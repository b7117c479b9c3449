/*
 * Exercises Config from end to end: each test writes YAML text to a temporary folder, builds a
 * Config from it and checks what the getters return or which refusal is thrown. Most inputs are
 * SAMPLE_CONFIG with a line swapped through replaced(), so the text searched for has to match the
 * sample's indentation exactly. Refusals are compared by their message, which makes the wording of
 * the settings errors part of what is pinned here. Saving is checked on the file itself, by
 * reading it back as text, parsing it again or loading it into a second Config.
 */
#include "settings/config.h"

#include "settings/yaml_reader.h"
#include "support/config_sample.h"
#include "support/expect_error.h"
#include "support/fonts.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <sstream>

namespace vellora::settings {
namespace {

using vellora::testing::BOLD_FONT;
using vellora::testing::expect_error;
using vellora::testing::read_text;
using vellora::testing::REGULAR_FONT;
using vellora::testing::replaced;
using vellora::testing::SAMPLE_CONFIG;
using vellora::testing::TempDir;
using vellora::testing::write_text;

// Base of the plain and the parameterised tests. GoogleTest builds a new fixture object for each
// test and each parameter row, so every one of them gets its own m_dir and no settings file
// carries over.
class ConfigTest : public ::testing::Test {
protected:
  // Writes to the same name on each call, so a second call in one test replaces the first file.
  // That leaves earlier Config objects alone, because they read the tree at construction and hold
  // their own copy.
  std::filesystem::path write_config(const std::string& text) {
    write_text(m_dir / "config.yaml", text);
    return m_dir / "config.yaml";
  }
  TempDir m_dir;
};

TEST_F(ConfigTest, ReadsTypedValuesOfAHandWrittenFile) {
  Config config(write_config(SAMPLE_CONFIG));
  EXPECT_EQ(config.get_input_dir(), "./input");
  EXPECT_EQ(config.get_quality(), 90);
  EXPECT_FALSE(config.has_shadow_enabled());
  EXPECT_TRUE(config.has_white_margin_enabled());
  // The bare words on and no count as booleans when the file is parsed. Quoted text does not:
  // RemoveGpsIsOffUnlessSetTrue expects 'yes' in quotes to be refused.
  EXPECT_TRUE(config.use_equivalent_focal_length());               // "on"
  EXPECT_FALSE(config.has_padding_with_original_ratio_enabled());  // "no"
  EXPECT_TRUE(config.has_logo_enabled());
  EXPECT_TRUE(config.is_logo_left());
  EXPECT_EQ(config.get_layout_type(), "watermark_left_logo");
  EXPECT_EQ(config.get_background_color(), "#2b2b2b");
  // No layout has drawn and nothing has called set_bg_color(), so the run-time colour is still the
  // one taken from layout.background_color at construction.
  EXPECT_EQ(config.get_bg_color(), "#2b2b2b");

  EXPECT_EQ(config.get_left_top().get_name(), "Model");
  EXPECT_TRUE(config.get_left_top().is_bold());
  EXPECT_EQ(config.get_left_top().get_color(), "#212121");
  // A corner without a value gives nullopt here, while get_custom_value() below turns the same
  // absence into empty text.
  EXPECT_EQ(config.get_left_top().get_value(), std::nullopt);
  EXPECT_EQ(config.get_left_bottom().get_color(), "#757575");
  EXPECT_EQ(config.get_right_top().get_value(), "Hello");
  EXPECT_EQ(config.get_custom_value("right_top"), "Hello");
  EXPECT_EQ(config.get_custom_value("left_top"), "");

  // Shows that the 2 on the next line is the getter's default and is not stored in the tree, so
  // reading the gap does not add the key to a later save.
  EXPECT_EQ(config.get_data().find("video_gap_time"), nullptr);
  EXPECT_EQ(config.get_video_gap(), Value(2));
  config.set_video_gap(Value(3));
  EXPECT_EQ(config.get_video_gap(), Value(3));
}

TEST_F(ConfigTest, DefaultsForOptionalKeys) {
  std::string text = replaced(SAMPLE_CONFIG, "  background_color: '#2b2b2b'\n", "");
  // The capital L is the point: only the exact text "left" puts the logo on the left, so "Left"
  // reads as false instead of being refused.
  text = replaced(text, "  logo_position: left", "  logo_position: Left");
  Config config(write_config(text));
  EXPECT_EQ(config.get_background_color(), "#ffffff");
  EXPECT_EQ(config.get_bg_color(), "#ffffff");
  EXPECT_FALSE(config.is_logo_left());
  EXPECT_EQ(config.get_max_megapixels(), 500);

  // Zero means no limit and has to come back as 0; treating it like an absent key would give 500.
  // This write replaces the file that `config` was loaded from, which no longer matters to it.
  Config unlimited(write_config(replaced(text, "  quality: 90\n", "  quality: 90\n  max_megapixels: 0\n")));
  EXPECT_EQ(unlimited.get_max_megapixels(), 0);
}

TEST_F(ConfigTest, SettersChangeTheTreeAndShowThroughCornerViews) {
  Config config(write_config(SAMPLE_CONFIG));
  // The reference is taken before any setter runs. The later checks pass only because the corner
  // looks its values up in the tree on each call instead of keeping them from construction.
  const ElementConfig& corner = config.get_right_top();
  config.set_element_name("right_top", "LensModel");
  EXPECT_EQ(corner.get_name(), "LensModel");
  EXPECT_EQ(corner.get_value(), "Hello");  // the custom text stays
  config.enable_shadow();
  config.disable_white_margin();
  config.set_layout("square");
  EXPECT_TRUE(config.has_shadow_enabled());
  EXPECT_FALSE(config.has_white_margin_enabled());
  // Looks in the tree directly, not through get_layout_type(), to show that set_layout() stored
  // its text under layout.type.
  EXPECT_EQ(config.get_data().find_path("layout.type")->as_text(), "square");
}

// One row of the size table. The two levels are text because they are spliced into the YAML as
// written; the three numbers are what the getters should return for them.
struct FontLevelCase {
  const char* name;
  const char* font_size;
  const char* bold_font_size;
  int size;
  int bold_size;
  int padding_level;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FontLevelCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FontLevelCase& c, std::ostream* os) { *os << "levels " << c.font_size << ", " << c.bold_font_size; }

// ConfigTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FontLevels : public ConfigTest, public ::testing::WithParamInterface<FontLevelCase> {};

TEST_P(FontLevels, FollowTheSizeTable) {
  const FontLevelCase& c = GetParam();
  // The two leading spaces keep this search from matching inside the bold_font_size line, where
  // "font_size" follows an underscore.
  std::string text = replaced(SAMPLE_CONFIG, "  font_size: 1\n", std::string("  font_size: ") + c.font_size + "\n");
  text = replaced(text, "  bold_font_size: 2\n", std::string("  bold_font_size: ") + c.bold_font_size + "\n");
  Config config(write_config(text));
  EXPECT_EQ(config.get_font_size(), c.size);
  EXPECT_EQ(config.get_bold_font_size(), c.bold_size);
  EXPECT_EQ(config.get_font_padding_level(), c.padding_level);
}

// The last row mixes the levels, which shows that each size follows its own key: 1 gives 240, bold
// 3 gives 320, and the padding level is 1 + 3 = 4, the same total as two levels of 2. The row
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FontLevels,
                         ::testing::Values(FontLevelCase{"BothLevel1", "1", "1", 240, 260, 2},
                                           FontLevelCase{"BothLevel2", "2", "2", 250, 290, 4},
                                           FontLevelCase{"BothLevel3", "3", "3", 300, 320, 6},
                                           FontLevelCase{"Level1WithBoldLevel3", "1", "3", 240, 320, 4}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Follows a width through all three places it can be seen: the getter's result, the tree and the
// saved file. For 45 each of them must show 30, for -5 each must show 0, and 12 passes unchanged.
TEST_F(ConfigTest, WhiteMarginWidthIsClampedAndStoredBack) {
  for (auto [written, expected] : {std::pair{"45", 30}, std::pair{"-5", 0}, std::pair{"12", 12}}) {
    auto path = write_config(replaced(SAMPLE_CONFIG, "    width: 5", std::string("    width: ") + written));
    Config config(path);
    EXPECT_EQ(config.get_white_margin_width(), expected) << written;
    // Has to come after the getter call, since it is that call which writes the clamped width into
    // the tree; construction leaves the 45 as it was.
    EXPECT_EQ(config.get_data().find_path("global.white_margin.width")->as_int(), expected) << written;
    config.save();
    // The newline closes the number, so an expected 0 or 12 cannot match the start of a longer
    // one.
    EXPECT_NE(read_text(path).find("    width: " + std::to_string(expected) + "\n"), std::string::npos) << written;
  }
}

// A missing key and a value of the wrong kind or range are both refused by the getter that reads
// them, with the full key path in the message.
TEST_F(ConfigTest, MissingOrMistypedKeysAreNamedByPath) {
  // Messages about missing keys end in the path of the settings file, so it is worked out here for
  // the rows, before the loop writes any file.
  const std::string file = (m_dir / "config.yaml").string();
  struct Case {
    std::string remove;
    std::string replace_with;
    std::function<void(Config&)> read;
    std::string message;
  };
  // Each row swaps one piece of the sample, calls one getter and gives the whole message. Quality
  // is tried at 0 and 101, just outside 1 to 100, and the font level at 0 and 4. Quoted '2' and
  // 'false' are text and are not converted. The row that reads get_font_padding_level() shows that
  // a sum over two keys still names the key that is wrong.
  const std::vector<Case> cases = {
      {"  quality: 90\n", "", [](Config& c) { c.get_quality(); }, "settings key 'base.quality' is missing in " + file},
      {"  quality: 90\n", "  quality: high\n", [](Config& c) { c.get_quality(); },
       "settings key 'base.quality' must be a whole number from 1 to 100, found the text 'high'"},
      {"  quality: 90\n", "  quality: 0\n", [](Config& c) { c.get_quality(); },
       "settings key 'base.quality' must be a whole number from 1 to 100, found the whole number 0"},
      {"  quality: 90\n", "  quality: 101\n", [](Config& c) { c.get_quality(); },
       "settings key 'base.quality' must be a whole number from 1 to 100, found the whole number 101"},
      {"  shadow:\n    enable: false\n", "", [](Config& c) { c.has_shadow_enabled(); },
       "settings key 'global.shadow.enable' is missing in " + file},
      {"  shadow:\n    enable: false\n", "  shadow:\n    enable: 'false'\n", [](Config& c) { c.has_shadow_enabled(); },
       "settings key 'global.shadow.enable' must be a boolean, found the text 'false'"},
      {"  type: watermark_left_logo\n", "", [](Config& c) { c.get_layout_type(); },
       "settings key 'layout.type' is missing in " + file},
      {"      name: Model\n", "", [](Config& c) { c.get_left_top().get_name(); },
       "settings key 'layout.elements.left_top.name' is missing in " + file},
      {"  font_size: 1\n", "", [](Config& c) { c.get_font_size(); },
       "settings key 'base.font_size' is missing in " + file},
      {"  quality: 90\n", "  quality: 90\n  max_megapixels: -1\n", [](Config& c) { c.get_max_megapixels(); },
       "settings key 'base.max_megapixels' must be a whole number of megapixels, 0 or more, found the whole number -1"},
      {"  quality: 90\n", "  quality: 90\n  max_megapixels: 2.5\n", [](Config& c) { c.get_max_megapixels(); },
       "settings key 'base.max_megapixels' must be a whole number of megapixels, 0 or more, found the real number 2.5"},
      {"  quality: 90\n", "  quality: 90\n  max_megapixels: lots\n", [](Config& c) { c.get_max_megapixels(); },
       "settings key 'base.max_megapixels' must be a whole number of megapixels, 0 or more, found the text 'lots'"},
      {"  font_size: 1\n", "  font_size: 0\n", [](Config& c) { c.get_font_size(); },
       "settings key 'base.font_size' must be a whole number from 1 to 3, found the whole number 0"},
      {"  font_size: 1\n", "  font_size: 4\n", [](Config& c) { c.get_font_padding_level(); },
       "settings key 'base.font_size' must be a whole number from 1 to 3, found the whole number 4"},
      {"  bold_font_size: 2\n", "  bold_font_size: '2'\n", [](Config& c) { c.get_bold_font_size(); },
       "settings key 'base.bold_font_size' must be a whole number from 1 to 3, found the text '2'"},
      {"  bold_font_size: 2\n", "  bold_font_size: -1\n", [](Config& c) { c.get_bold_font_size(); },
       "settings key 'base.bold_font_size' must be a whole number from 1 to 3, found the whole number -1"},
  };
  for (const Case& c : cases) {
    // Built outside expect_error on purpose: a bad value of this sort must not stop construction,
    // and only the read on the next line may throw.
    Config config(write_config(replaced(SAMPLE_CONFIG, c.remove, c.replace_with)));
    expect_error([&] { c.read(config); }, c.message);
  }
}

// The sample settings whose logos are empty files in `dir`: the check opens
// them and decodes nothing.
std::string with_logo_files(std::string text, const std::filesystem::path& dir) {
  // Succeeds when the folder already exists, which matters because the check test calls this once
  // for every row with the same folder.
  std::filesystem::create_directories(dir / "logos");
  for (const char* logo : {"nikon", "empty", "sony", "sony2", "default"}) {
    write_text(dir / "logos" / (std::string(logo) + ".png"), "");
  }
  // Searches from the start each time and replaces the 8 characters of "./logos/" with the
  // absolute folder. It ends because the new text does not contain "./logos/" again, which holds
  // as long as `dir` does not end in a dot.
  for (std::size_t at; (at = text.find("./logos/")) != std::string::npos;) {
    text.replace(at, 8, (dir / "logos").string() + "/");
  }
  return text;
}

// Every value is checked at once, the kinds a read takes on trust included:
// each row is a change to the sample or a layer over it, and the whole
// refusal or "" when the settings pass.
TEST_F(ConfigTest, CheckRefusesTheFirstBadValueOfTheFileOrTheLayer) {
  const std::string dir = m_dir.path().string();
  const std::string file = dir + "/config.yaml";
  // Made before the rows run because several of them point a font at it. A failure here ends the
  // test at once, as those rows would otherwise report a missing file instead of one that is not
  // regular.
  ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0644), 0);
  const std::string colour = "a colour (\"#rrggbb\" or one of white, black, gray, grey, red, green, blue)";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;  // to the sample, each from and to
    Value layer;  // null for none
    std::string message;
  };
  // Rows with an empty message must pass. "White" passing shows that colour names are matched
  // without regard to case, and the absent corner colour that an optional key may be left out. In
  // the last row the file's "watermark" is not among the choices, but the layer's "square" is, so
  // the check accepts it.
  const std::vector<Case> cases = {
      {"SampleAsWritten", {}, {}, ""},
      {"QualityAsText", {{"  quality: 90\n", "  quality: high\n"}}, {},
       "settings key 'base.quality' must be a whole number from 1 to 100, found the text 'high'"},
      {"MissingFont", {{REGULAR_FONT, dir + "/missing.ttf"}}, {},
       "settings key 'base.font' must be a readable file, found '" + dir +
           "/missing.ttf', which cannot be opened: No such file or directory"},
      {"FontThatIsAFolder", {{std::string("bold_font: ") + BOLD_FONT, "bold_font: " + dir}}, {},
       "settings key 'base.bold_font' must be a readable file, found '" + dir + "', which is not a regular file"},
      // Opened without waiting for a writer.
      {"FontThatIsAFifo", {{std::string("alternative_font: ") + REGULAR_FONT, "alternative_font: " + dir + "/fifo"}},
       {},
       "settings key 'base.alternative_font' must be a readable file, found '" + dir +
           "/fifo', which is not a regular file"},
      {"FontLevel", {{"  font_size: 1\n", "  font_size: 4\n"}}, {},
       "settings key 'base.font_size' must be a whole number from 1 to 3, found the whole number 4"},
      {"MissingRequiredKey", {{"  logo_position: left\n", ""}}, {},
       "settings key 'layout.logo_position' is missing in " + file},
      {"UnknownLayout", {{"type: watermark_left_logo", "type: watermark"}}, {},
       "settings key 'layout.type' must be one of watermark_left_logo, square, found the text 'watermark'"},
      {"BackgroundThatIsNoColour", {{"'#2b2b2b'", "'#zzzzzz'"}}, {},
       "settings key 'layout.background_color' must be " + colour + ", found the text '#zzzzzz'"},
      {"ColourNameAndAnAbsentColour", {{"'#2b2b2b'", "White"}, {"      color: '#757575'\n", ""}}, {}, ""},
      {"UnknownElement", {{"      name: Param\n", "      name: Lens\n"}}, {},
       "settings key 'layout.elements.left_bottom.name' must be one of Model, Param, Custom, Datetime, None, "
       "found the text 'Lens'"},
      {"CornerColourOfFiveDigits", {{"      color: '#757575'\n", "      color: '#75757'\n"}}, {},
       "settings key 'layout.elements.left_bottom.color' must be " + colour + ", found the text '#75757'"},
      {"MissingMakerLogo", {{"./logos/sony2.png", "./logos/gone.png"}}, {},
       "settings key 'logo.makes.sony_again.path' must be a readable file, found '" + dir +
           "/logos/gone.png', which cannot be opened: No such file or directory"},
      {"MissingDefaultLogo", {{"    path: ./logos/default.png\n", "    path: ./logos/none.png\n"}}, {},
       "settings key 'logo.default.path' must be a readable file, found '" + dir +
           "/logos/none.png', which cannot be opened: No such file or directory"},
      {"ColourInTheLayer", {}, Value(Mapping{{"layout", Value(Mapping{{"background_color", Value("#zzzzzz")}})}}),
       "settings key 'layout.background_color' must be " + colour + ", found the text '#zzzzzz'"},
      {"FontInTheLayer", {}, Value(Mapping{{"base", Value(Mapping{{"font", Value(dir + "/fifo")}})}}),
       "settings key 'base.font' must be a readable file, found '" + dir + "/fifo', which is not a regular file"},
      // What the run reads is checked: the layer's value in place of the file's.
      {"LayerInPlaceOfABadFileValue", {{"type: watermark_left_logo", "type: watermark"}},
       Value(Mapping{{"layout", Value(Mapping{{"type", Value("square")}})}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = SAMPLE_CONFIG;
    for (const auto& [from, to] : c.changes) text = replaced(text, from, to);
    // The row's changes go in first, so a path such as ./logos/gone.png is moved to the temporary
    // folder too. No file of that name was created there, which gives the refusal its absolute
    // path.
    Config config(write_config(with_logo_files(text, m_dir.path())));
    // set_overrides() throws on anything but a mapping, so a row without a layer has to skip the
    // call instead of passing the null value.
    if (!c.layer.is_null()) config.set_overrides(c.layer);
    // The choices have to be handed over before check(). Their order shows in the refusals, which
    // list them as given: "must be one of watermark_left_logo, square".
    config.set_choices(keys::LAYOUT_TYPE, {"watermark_left_logo", "square"});
    config.set_choices(keys::ELEMENT_NAME, {"Model", "Param", "Custom", "Datetime", "None"});
    if (c.message.empty()) {
      EXPECT_NO_THROW(config.check());
    } else {
      expect_error([&] { config.check(); }, c.message);
    }
  }
}

// The layer of a later command line: read first, never written.
TEST_F(ConfigTest, OverridesWinWhenReadAndStayOutOfTheSavedFile) {
  const std::filesystem::path path = write_config(SAMPLE_CONFIG);
  Config config(path);
  // The layer is nested like the file but names only the keys it changes; whatever it leaves out
  // is still read from the file.
  config.set_overrides(Value(Mapping{
      {"base", Value(Mapping{{"quality", Value(50)}})},
      {"global", Value(Mapping{{"white_margin", Value(Mapping{{"width", Value(99)}})}})},
      {"layout", Value(Mapping{{"elements", Value(Mapping{{"left_top", Value(Mapping{{"name", Value("Lens")}})}})}})},
  }));
  EXPECT_EQ(config.get_quality(), 50);
  // 99 from the layer is clamped to 30 like a value from the file, but the result is not written
  // to the tree. The saved file below therefore still has the sample's 5.
  EXPECT_EQ(config.get_white_margin_width(), 30);
  EXPECT_EQ(config.get_left_top().get_name(), "Lens");
  EXPECT_TRUE(config.get_left_top().is_bold());  // from the file: the layer names only the corner's name
  EXPECT_EQ(config.get_input_dir(), "./input");

  // The setter works on the file's tree underneath the layer, so this change is expected in the
  // saved file while the three layer values are not.
  config.enable_shadow();
  config.save();
  // Parsed straight from the file on disk: asking `config` would answer through the layer and hide
  // what was really written.
  const Value saved = parse_yaml(read_text(path), "saved");
  EXPECT_EQ(*saved.find_path("base.quality"), Value(90));
  EXPECT_EQ(*saved.find_path("global.white_margin.width"), Value(5));  // the clamped layer value is not stored
  EXPECT_EQ(*saved.find_path("layout.elements.left_top.name"), Value("Model"));
  EXPECT_EQ(*saved.find_path("global.shadow.enable"), Value(true));
  EXPECT_EQ(config.get_quality(), 50);  // the layer outlives a save
}

// set_overrides() checks only that the layer itself is a mapping. Values of the wrong kind inside
// it are accepted there and refused when their key is read, in the same words as for a value from
// the file.
TEST_F(ConfigTest, AWrongOverrideIsRefusedNamingTheKey) {
  Config config(write_config(SAMPLE_CONFIG));
  config.set_overrides(Value(Mapping{{"base", Value(Mapping{{"quality", Value("high")}})},
                                     {"global", Value(Mapping{{"shadow", Value(Mapping{{"enable", Value(7)}})}})}}));
  expect_error([&] { config.get_quality(); },
               "settings key 'base.quality' must be a whole number from 1 to 100, found the text 'high'");
  expect_error([&] { config.has_shadow_enabled(); },
               "settings key 'global.shadow.enable' must be a boolean, found the whole number 7");
  // Refused by set_overrides() itself, before any key is read, so the message names no key.
  expect_error([&] { config.set_overrides(Value("quality=50")); },
               "settings overrides must be a mapping, found the text 'quality=50'");
}

// The sample settings with the exiftool limit written as `exiftool` and the
// ffmpeg limit as `ffmpeg`, each YAML text after its key; nullptr leaves the
// key out.
std::string with_timeouts(const char* exiftool, const char* ffmpeg) {
  // The arguments follow the colon directly and bring their own leading space or line break. So "
  // 7" gives a number, "" an empty key, and "\n    seconds: 60" a mapping nested under the key.
  std::string text = SAMPLE_CONFIG;
  if (exiftool != nullptr)
    text = replaced(text, "  quality: 90\n", std::string("  quality: 90\n  exiftool_timeout:") + exiftool + "\n");
  // Starts a new top-level section at the end of the text, which relies on the sample ending in a
  // newline.
  if (ffmpeg != nullptr) text += std::string("video:\n  ffmpeg_stall_timeout:") + ffmpeg + "\n";
  return text;
}

// Covers the four ways a limit can be written: key absent, key empty, 0 and a positive number. The
// first two give the defaults of 60 and 300 seconds.
TEST_F(ConfigTest, TimeoutsAreWholeSecondsWithDefaultsForAnAbsentOrEmptyKey) {
  using std::chrono::seconds;
  Config absent(write_config(with_timeouts(nullptr, nullptr)));
  EXPECT_EQ(absent.get_exiftool_timeout(), seconds(60));
  EXPECT_EQ(absent.get_ffmpeg_stall_timeout(), seconds(300));
  Config empty(write_config(with_timeouts("", "")));
  EXPECT_EQ(empty.get_exiftool_timeout(), seconds(60));
  EXPECT_EQ(empty.get_ffmpeg_stall_timeout(), seconds(300));
  // A written 0 has to stay 0, which means no limit; it must not fall back to the default as an
  // empty key does.
  Config off(write_config(with_timeouts(" 0", " 0")));
  EXPECT_EQ(off.get_exiftool_timeout(), seconds(0));
  EXPECT_EQ(off.get_ffmpeg_stall_timeout(), seconds(0));
  Config set(write_config(with_timeouts(" 7", " 1200")));
  EXPECT_EQ(set.get_exiftool_timeout(), seconds(7));
  EXPECT_EQ(set.get_ffmpeg_stall_timeout(), seconds(1200));
}

// One refused timeout. `yaml` is the raw text put after the key's colon, as with_timeouts() takes
// it, and `message` is the complete refusal.
struct TimeoutErrorCase {
  const char* name;
  bool exiftool;  // else the ffmpeg key
  const char* yaml;
  std::string message;
};

void PrintTo(const TimeoutErrorCase& c, std::ostream* os) { *os << c.name; }

class TimeoutErrors : public ConfigTest, public ::testing::WithParamInterface<TimeoutErrorCase> {};

TEST_P(TimeoutErrors, NameTheKeyAndTheValueFound) {
  const TimeoutErrorCase& c = GetParam();
  // Writes only the key under test and leaves the other one out, so the refusal can come from
  // nothing else.
  Config config(write_config(c.exiftool ? with_timeouts(c.yaml, nullptr) : with_timeouts(nullptr, c.yaml)));
  if (c.exiftool) {
    expect_error([&] { config.get_exiftool_timeout(); }, c.message);
  } else {
    expect_error([&] { config.get_ffmpeg_stall_timeout(); }, c.message);
  }
}

// The part of the refusal that the rows for one key share. Each row adds the kind and value found,
// for example "the whole number -1".
const std::string EXIFTOOL_ERROR =
    "settings key 'base.exiftool_timeout' must be a whole number of seconds, 0 or more, found ";
const std::string FFMPEG_ERROR =
    "settings key 'video.ffmpeg_stall_timeout' must be a whole number of seconds, 0 or more, found ";
// Both keys are tried with a negative number, a fraction, text and a boolean. Quoted '60' is text
// and refused although it holds digits. For a mapping or a list the message names only the kind
// and not the contents.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeoutErrors,
    ::testing::Values(TimeoutErrorCase{"ExiftoolNegative", true, " -1", EXIFTOOL_ERROR + "the whole number -1"},
                      TimeoutErrorCase{"ExiftoolReal", true, " 1.5", EXIFTOOL_ERROR + "the real number 1.5"},
                      TimeoutErrorCase{"ExiftoolQuotedNumber", true, " '60'", EXIFTOOL_ERROR + "the text '60'"},
                      TimeoutErrorCase{"ExiftoolBoolean", true, " true", EXIFTOOL_ERROR + "the boolean true"},
                      TimeoutErrorCase{"ExiftoolMapping", true, "\n    seconds: 60", EXIFTOOL_ERROR + "a mapping"},
                      TimeoutErrorCase{"FfmpegNegative", false, " -300", FFMPEG_ERROR + "the whole number -300"},
                      TimeoutErrorCase{"FfmpegReal", false, " 0.5", FFMPEG_ERROR + "the real number 0.5"},
                      TimeoutErrorCase{"FfmpegText", false, " five minutes", FFMPEG_ERROR + "the text 'five minutes'"},
                      TimeoutErrorCase{"FfmpegBoolean", false, " false", FFMPEG_ERROR + "the boolean false"},
                      TimeoutErrorCase{"FfmpegList", false, " [300]", FFMPEG_ERROR + "a list"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// An older settings file has no base.remove_gps: it reads as off, and so
// does an empty key; a value other than a boolean is refused by name.
TEST_F(ConfigTest, RemoveGpsIsOffUnlessSetTrue) {
  struct Case {
    const char* line;  // after "  quality: 90\n"; empty leaves the key out
    bool expected;
    std::string error;
  };
  // Only a real boolean turns the setting on: neither 1 nor the quoted 'yes' is taken as true, and
  // both are refused instead of reading as off.
  const std::vector<Case> cases = {
      {"", false, ""},
      {"  remove_gps:\n", false, ""},
      {"  remove_gps: false\n", false, ""},
      {"  remove_gps: true\n", true, ""},
      {"  remove_gps: 1\n", false, "settings key 'base.remove_gps' must be a boolean, found the whole number 1"},
      {"  remove_gps: 'yes'\n", false, "settings key 'base.remove_gps' must be a boolean, found the text 'yes'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The sample's quality line is kept and the row's line follows it with the same indentation,
    // which places remove_gps inside base.
    Config config(write_config(replaced(SAMPLE_CONFIG, "  quality: 90\n", std::string("  quality: 90\n") + c.line)));
    if (c.error.empty()) {
      EXPECT_EQ(config.get_remove_gps(), c.expected);
    } else {
      expect_error([&] { config.get_remove_gps(); }, c.error);
    }
  }
}

// These faults are found by the constructor, unlike bad single values, which wait for a getter or
// check(). Each step overwrites the file of the step before.
TEST_F(ConfigTest, ConstructionFailsOnUnusableFiles) {
  const std::string file = (m_dir / "config.yaml").string();
  // Nothing has been written to the folder yet, so the file does not exist. This step has to stay
  // ahead of the first write_config() call.
  expect_error([&] { Config config(m_dir / "config.yaml"); },
               "cannot read settings file " + file + ": no such file or not readable");
  write_config("- just\n- a list\n");
  expect_error([&] { Config config(m_dir / "config.yaml"); },
               "settings file " + file + " must hold a mapping at its top, found a list");
  write_config(replaced(SAMPLE_CONFIG, "    right_bottom:\n      name: Datetime\n      is_bold: false\n", ""));
  expect_error([&] { Config config(m_dir / "config.yaml"); },
               "settings key 'layout.elements.right_bottom' is missing in " + file);
  // Renaming the key leaves its entries in place, so the file is still valid YAML and the only
  // thing wrong is that logo.makes is gone.
  write_config(replaced(SAMPLE_CONFIG, "  makes:\n", "  other:\n"));
  expect_error([&] { Config config(m_dir / "config.yaml"); }, "settings key 'logo.makes' is missing in " + file);
  write_config("base: [unclosed\n");
  try {
    Config config(m_dir / "config.yaml");
    ADD_FAILURE() << "invalid YAML accepted";
  } catch (const Error& e) {
    // Tests only how the message begins, since the rest is the parser's own description. rfind
    // with position 0 can match nowhere but at the start, so 0 means the prefix is there.
    EXPECT_EQ(std::string(e.what()).rfind(file + " is not valid YAML: ", 0), 0u) << e.what();
  }
}

TEST_F(ConfigTest, SettingsFileMustBeARegularFileOrALinkToOne) {
  // A FIFO would block the read until a writer comes, a device never end.
  const std::filesystem::path fifo = m_dir / "config.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  expect_error([&] { Config config(fifo); }, "cannot read settings file " + fifo.string() + ": not a regular file");
  expect_error([] { Config config("/dev/zero"); }, "cannot read settings file /dev/zero: not a regular file");

  // The link's target is a relative name, which the system resolves against the folder holding the
  // link. The load must follow it and judge the file it leads to, not the link.
  write_text(m_dir / "real.yaml", SAMPLE_CONFIG);
  std::filesystem::create_symlink("real.yaml", m_dir / "link.yaml");
  Config config(m_dir / "link.yaml");
  EXPECT_EQ(config.get_quality(), 90);
}

TEST_F(ConfigTest, OutputDirIsReadWithoutCreatingIt) {
  std::string nested = (m_dir / "a" / "b" / "c").string();
  Config config(write_config(replaced(SAMPLE_CONFIG, "  output_dir: ./output", "  output_dir: " + nested)));
  EXPECT_EQ(config.get_output_dir(), nested);
  // Looks for the outermost of the three folders: if "a" does not exist, neither "b" nor "c" below
  // it can.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "a"));
}

TEST_F(ConfigTest, MakerEntriesReadInFileOrderAlsoUnderADottedKey) {
  // A dot separates the steps of a key path, so looking up logo.makes.nikon.z by path would search
  // for "z" inside "nikon". The entries have to be read from the mapping itself for such a key to
  // work.
  Config config(write_config(replaced(SAMPLE_CONFIG, "    nikon:\n", "    nikon.z:\n")));
  const std::vector<LogoMake> makes = config.get_logo_makes();
  // Stops the test on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(makes.size(), 4u);
  EXPECT_EQ(makes[0].key, "nikon.z");
  EXPECT_EQ(makes[0].id, "Nikon");
  EXPECT_EQ(makes[0].path, "./logos/nikon.png");
  EXPECT_EQ(makes[1].key, "empty");
  // An empty id is still text, so the entry is accepted and returned instead of being refused or
  // skipped.
  EXPECT_EQ(makes[1].id, "");
}

// Saving writes the keys in sorted order, so the file order that get_logo_makes() reports changes
// with it: the sample has nikon before empty, and after one save empty comes first.
TEST_F(ConfigTest, SortedSaveReordersMakersForTheNextStart) {
  auto path = write_config(SAMPLE_CONFIG);
  // The temporary Config is gone at the end of this statement, so `again` can have the new order
  // only from the file.
  Config(path).save();
  Config again(path);
  const Mapping& makes = again.get_data().find_path("logo.makes")->as_map();
  ASSERT_EQ(makes.size(), 4u);
  EXPECT_EQ(makes[0].key, "empty");
  EXPECT_EQ(makes[1].key, "nikon");
  EXPECT_EQ(makes[3].key, "sony_again");
}

TEST_F(ConfigTest, FailedSaveLeavesTheOldFileIntact) {
  auto path = write_config(SAMPLE_CONFIG);
  Config config(path);
  // Makes the output far larger than the 16 KiB limit set below, so the write is sure to be cut
  // off partway.
  config.get_data().set("padding", Value(std::string(64 * 1024, 'x')));

  // Writes past 16 KiB fail with EFBIG, halfway through the new content.
  struct rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit limit = old_limit;
  // Lowers only the soft limit. The hard limit stays as it was, which is what allows an ordinary
  // process to raise the soft one again afterwards.
  limit.rlim_cur = 16 * 1024;
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write returns EFBIG instead, and save() can report it as an error.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  bool failed = false;
  try {
    config.save();
  } catch (const Error&) {
    failed = true;
  }
  // Limit and signal handler are restored before anything is checked, because the limit holds for
  // the whole process and would also cut off files written by later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(failed);
  // Compares the complete text, so a file that was truncated or partly overwritten would fail
  // here.
  EXPECT_EQ(read_text(path), SAMPLE_CONFIG);
  // The folder held only config.yaml before the save, so any count above 1 means the failed save
  // left another file beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

}  // namespace
}  // namespace vellora::settings
