/*
 * Checks the text-level steps between a command line and its effects: arguments parsed into a
 * CommandLine, its overrides turned into a settings layer, a photo's outcome turned into a report
 * line, and the default settings rewritten for a new working directory. The first two steps are
 * tested apart, so the layer tests build their overrides by hand rather than by parsing. Expected
 * refusals go through one helper that compares both the kind of exception and its exact text. The
 * expected wording is mostly Chinese, so these tests depend on the language in use.
 */
#include "app/command_line.h"

#include "app/commands.h"

#include <gtest/gtest.h>

namespace vellora::app {
namespace {

using settings::Value;

// Expects `action` to throw exactly `message`, as a UsageError when `usage`,
// else as a vellora::Error of another kind.
template <typename F>
void expect_refusal(F action, bool usage, const std::string& message) {
  // UsageError derives from Error, so its handler has to come first; after the Error handler it
  // would never be reached, and a usage error would be taken for the other kind. An exception
  // outside this family leaves the helper and fails the test in GoogleTest.
  try {
    action();
    // ADD_FAILURE records the failure without throwing or returning, so neither handler below sees
    // it.
    ADD_FAILURE() << "nothing thrown, expected: " << message;
  } catch (const UsageError& e) {
    EXPECT_TRUE(usage) << "a usage error: " << e.what();
    EXPECT_EQ(std::string(e.what()), message);
  } catch (const Error& e) {
    EXPECT_FALSE(usage) << "not a usage error: " << e.what();
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// The named options come out in a fixed order, not the typed one: -q is typed first, yet its
// override follows those of -i, -o and -l, and --shadow precedes --no-logo. The --set of
// base.quality to 70 comes before the 80 of -q, so 80 wins when a later entry replaces an earlier
// one.
TEST(CommandLineParsing, OptionsBecomeOverridesSetsFirstThenTheNamedOnes) {
  const CommandLine line = parse_command_line({"run", "-q", "80", "--set", "base.quality=70", "-i", "in dir",
                                               "--no-logo", "-o", "yes", "-l", "square", "--shadow", "a.jpg",
                                               "b.png", "--report", "r.jsonl", "-C", "w"});
  EXPECT_EQ(line.command, Command::Run);
  // An optional compares equal to a path only when it holds one, so a missing workdir fails here
  // without being dereferenced.
  EXPECT_EQ(line.workdir, std::filesystem::path("w"));
  EXPECT_EQ(line.photos, (std::vector<std::filesystem::path>{"a.jpg", "b.png"}));
  EXPECT_EQ(line.report, std::filesystem::path("r.jsonl"));
  // Folders and the layout are text as given, whatever YAML would read.
  const std::vector<Override> expected = {
      {"base.quality", "70", true},        {"base.input_dir", "in dir", false},
      {"base.output_dir", "yes", false},   {"layout.type", "square", false},
      {"base.quality", "80", true},        {"global.shadow.enable", "true", true},
      {"layout.logo_enable", "false", true},
  };
  // Vector equality covers length and order too, so an extra, missing or moved override fails.
  EXPECT_EQ(line.overrides, expected);
}

TEST(CommandLineParsing, SubcommandsAndTheirArguments) {
  // Here -C stands before the subcommand; the test above has it after, and both must give the same
  // workdir.
  EXPECT_EQ(parse_command_line({"-C", "w", "layouts"}).workdir, std::filesystem::path("w"));
  EXPECT_EQ(parse_command_line({"layouts"}).command, Command::Layouts);
  const CommandLine init = parse_command_line({"init", "there"});
  EXPECT_EQ(init.command, Command::Init);
  EXPECT_EQ(init.init_dir, std::filesystem::path("there"));
  EXPECT_EQ(parse_command_line({"init"}).init_dir, std::filesystem::path("."));
  const CommandLine preview = parse_command_line({"preview", "--out", "p.jpg", "x.jpg"});
  EXPECT_EQ(preview.command, Command::Preview);
  EXPECT_EQ(preview.out, std::filesystem::path("p.jpg"));
  EXPECT_EQ(preview.photos, (std::vector<std::filesystem::path>{"x.jpg"}));
  // Help replaces the subcommand: the result is Printed, not Preview, and finding --out shows that
  // the text is the help of preview itself.
  const CommandLine help = parse_command_line({"preview", "-h"});
  EXPECT_EQ(help.command, Command::Printed);
  EXPECT_NE(help.printed.find("--out"), std::string::npos) << help.printed;
}

// The English parts are CLI11's own wording inside the program's Chinese frame, so a CLI11 release
// that rewords them changes these expectations. The --set refusal has its own text without that
// frame.
TEST(CommandLineParsing, RefusesWhatItCannotActOn) {
  // In the last case '=' is present but at position 0, which leaves an empty key; it is refused
  // just as a text without '=' is.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-C", "w"}, "参数错误：缺少子命令 run、preview、layouts 或 init（见 vellora --help）"},
      {{"run", "--report"}, "参数错误：--report: 1 required FILE missing（见 vellora --help）"},
      {{"layouts", "extra"}, "参数错误：The following argument was not expected: extra（见 vellora --help）"},
      {{"preview", "a.jpg", "b.jpg"},
       "参数错误：The following argument was not expected: b.jpg（见 vellora --help）"},
      {{"run", "--set", "=1"}, "--set 需要 KEY=VALUE 的形式，得到：=1"},
  };
  for (const auto& [arguments, message] : cases) {
    // The lambda captures a structured binding by reference, which the standard allows from C++20
    // on.
    expect_refusal([&] { parse_command_line(arguments); }, true, message);
  }
}

TEST(OverrideLayer, ValuesAreTypedAsTheSettingsFileTypesThemAndNestedByPath) {
  // base.quality is given twice, first as 0x50 and last as 90, so the layer must hold 90. The name
  // and value of left_top share a parent, so adding the second must keep the first. The text 123
  // has plain off and must not become a number.
  const Value layer = override_layer({{"base.quality", "0x50", true},
                                      {"global.shadow.enable", "on", true},
                                      {"layout.elements.left_top.name", "Make", true},
                                      {"layout.elements.left_top.value", "'quoted'", true},
                                      {"base.input_dir", "123", false},
                                      {"base.quality", "90", true}});
  EXPECT_EQ(*layer.find_path("base.quality"), Value(90));
  EXPECT_EQ(*layer.find_path("global.shadow.enable"), Value(true));
  EXPECT_EQ(*layer.find_path("layout.elements.left_top.name"), Value("Make"));
  EXPECT_EQ(*layer.find_path("layout.elements.left_top.value"), Value("quoted"));
  EXPECT_EQ(*layer.find_path("base.input_dir"), Value("123"));
  // Needs a layer of its own, since 90 hides the hexadecimal value above: 0x50 is 5 * 16 = 80.
  EXPECT_EQ(override_layer({{"base.quality", "0x50", true}}).find_path("base.quality")->as_int(), 80);
}

TEST(OverrideLayer, RefusesUnknownKeysAndValuesTheKeyCannotHold) {
  struct Case {
    Override given;
    // The kind matters to the caller: start_command() prints a UsageError's text as it is and puts
    // "Error: " before other exceptions.
    bool usage;
    std::string message;
  };
  // A path that stops at a mapping, such as base, is as unknown as a misspelt one. The values sit
  // at the edges: 101 is one above the range and -1 one below it. The whole number 1 is no
  // boolean, though the word on is one above, and a plain ~ reads as null, not as text.
  const std::vector<Case> cases = {
      {{"base.qualty", "1", true}, true, "未知的设置项：base.qualty"},
      {{"base", "1", true}, true, "未知的设置项：base"},
      {{"layout.elements", "1", true}, true, "未知的设置项：layout.elements"},
      {{"layout.elements.middle.name", "Make", true}, true, "未知的设置项：layout.elements.middle.name"},
      {{"logo.makes.canon.id", "Canon", true}, true, "未知的设置项：logo.makes.canon.id"},
      {{"base.quality", "101", true}, false,
       "settings key 'base.quality' must be a whole number from 1 to 100, found the whole number 101"},
      {{"base.exiftool_timeout", "-1", true}, false,
       "settings key 'base.exiftool_timeout' must be a whole number of seconds, 0 or more, found the whole number -1"},
      {{"global.white_margin.enable", "1", true}, false,
       "settings key 'global.white_margin.enable' must be a boolean, found the whole number 1"},
      {{"base.output_dir", "~", true}, false, "settings key 'base.output_dir' must be a text, found nothing (null)"},
  };
  for (const Case& c : cases) {
    expect_refusal([&] { override_layer({c.given}); }, c.usage, c.message);
  }
}

// A script reads the names back to find the files: JSON's own escapes, and
// for a name that is no UTF-8 its bytes in hex beside the text.
TEST(ReportLine, OneJsonObjectPerPhotoWithNamesAsJsonStringsAndBytesThatAreNoUtf8InHex) {
  struct Case {
    // Filled by position in the cases: photo, output, ok, error, seconds. Reordering the fields of
    // PhotoOutcome would change what the cases mean.
    PhotoOutcome outcome;
    std::string line;
  };
  // The hex field appears only where making the name well-formed changed it. Byte 0x01 is valid
  // UTF-8, so it is merely escaped, while 0xff becomes U+FFFD and brings the hex. A failed photo
  // gives a null output and no output_hex, even though its outcome holds a path. Seconds are
  // rounded to three places, 1.23456 to 1.235.
  const Case cases[] = {
      {{"./input/a \"b\".jpg", "./output/a \"b\".jpg", true, "", 1.23456},
       R"({"input": "./input/a \"b\".jpg", "output": "./output/a \"b\".jpg", "ok": true, "error": null, )"
       R"("seconds": 1.235})"},
      {{"in/bad\n\x01\\.jpg", "out/bad\n\x01\\.jpg", true, "", 0.5},
       R"({"input": "in/bad\n\u0001\\.jpg", "output": "out/bad\n\u0001\\.jpg", "ok": true, "error": null, )"
       R"("seconds": 0.500})"},
      {{"in/\xff照片.jpg", "out/\xff照片.jpg", true, "", 0},
       "{\"input\": \"in/\uFFFD照片.jpg\", \"input_hex\": \"696e2fffe785a7e789872e6a7067\", "
       "\"output\": \"out/\uFFFD照片.jpg\", \"output_hex\": \"6f75742fffe785a7e789872e6a7067\", \"ok\": true, "
       "\"error\": null, \"seconds\": 0.000}"},
      // The error names the photo as the input does.
      {{"in/\xff\n.jpg", "out/\xff\n.jpg", false, "in/\xff\n.jpg: cannot read \\ it", 0},
       "{\"input\": \"in/\uFFFD\\n.jpg\", \"input_hex\": \"696e2fff0a2e6a7067\", \"output\": null, \"ok\": false, "
       "\"error\": \"in/\uFFFD\\n.jpg: cannot read \\\\ it\", \"seconds\": 0.000}"},
  };
  for (const Case& c : cases) EXPECT_EQ(report_line(c.outcome), c.line);
}

// The folder /share/v need not exist, as paths are joined and normalised as text:
// ./logos/canon.png becomes /share/v/logos/canon.png. input_dir is not among the rewritten keys,
// so it stays relative to the working directory. quoted_path is not among them either; the last
// path is, but its opening quote keeps it as written.
TEST(WorkingDirSettings, RelativeFontAndLogoPathsBecomeAbsoluteAndTheRestStays) {
  const std::string text =
      "# keep ./logos/x.png here\n"
      "base:\n"
      "  input_dir: ./input\n"
      "  font: fonts/a.ttf\n"
      "  bold_font: /usr/b.ttc\n"
      "logo:\n"
      "  makes:\n"
      "    canon:\n"
      "      path: ./logos/canon.png\n"
      "      quoted_path: './logos/q.png'\n"
      "  default:\n"
      "    path: '/quoted.png'\n";
  EXPECT_EQ(config_for_working_dir(text, "/share/v"),
            "# keep ./logos/x.png here\n"
            "base:\n"
            "  input_dir: ./input\n"
            "  font: /share/v/fonts/a.ttf\n"
            "  bold_font: /usr/b.ttc\n"
            "logo:\n"
            "  makes:\n"
            "    canon:\n"
            "      path: /share/v/logos/canon.png\n"
            "      quoted_path: './logos/q.png'\n"
            "  default:\n"
            "    path: '/quoted.png'\n");
}

// init --lang: base's own language key takes the language, wherever in
// base it is and however base is indented; a key of that name elsewhere
// stays.
TEST(WorkingDirSettings, AGivenLanguageGoesIntoBaseAndNoneLeavesTheTextAsItIs) {
  // An added key takes the indent of base's first key, four spaces in the second case, or two when
  // base is empty. It goes after base's last line that is neither blank nor a comment, so the "#
  // next" comment stays with global. A base that ends the text gets its key after the loop, and a
  // text without base gets a new one at its end.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> language;
    std::string written;
  } cases[] = {
      {"replaced in base",
       "base:\n  quality: 95\n  # zh or en\n  language: zh\n  font_size: 1\nvideo:\n  language: zh\n",
       "en", "base:\n  quality: 95\n  # zh or en\n  language: en\n  font_size: 1\nvideo:\n  language: zh\n"},
      {"not a deeper key", "base:\n    sub:\n      language: zh\n", "en",
       "base:\n    sub:\n      language: zh\n    language: en\n"},
      {"added as base's last key", "# top\nbase:  # the basics\n    quality: 95\n\n# next\nglobal:\n  a: 1\n", "en",
       "# top\nbase:  # the basics\n    quality: 95\n    language: en\n\n# next\nglobal:\n  a: 1\n"},
      {"added to a base at the end", "global:\n  a: 1\nbase:\n  quality: 95\n# end\n", "zh",
       "global:\n  a: 1\nbase:\n  quality: 95\n  language: zh\n# end\n"},
      {"added to an empty base", "base:\nglobal:\n  a: 1\n", "en", "base:\n  language: en\nglobal:\n  a: 1\n"},
      {"base added", "global:\n  language: zh\n", "en", "global:\n  language: zh\nbase:\n  language: en\n"},
      {"no language given", "base:\n  language: zh\n", std::nullopt, "base:\n  language: zh\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(config_for_working_dir(c.text, "/share/v", c.language), c.written) << c.name;
}

}  // namespace
}  // namespace vellora::app
