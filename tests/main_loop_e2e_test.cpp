// End-to-end: the built program in a fresh working directory, answers piped
// into its console, its console text, exit status, settings file and logs
// checked afterwards.
#include "settings/value.h"
#include "settings/yaml_reader.h"
#include "support/config_sample.h"
#include "support/e2e_support.h"
#include "support/han.h"
#include "support/test_photos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <vector>

namespace vellora {
namespace {

using testing::Outcome;
using testing::PROMPT;
using testing::QUESTION;
using testing::read_text;
using testing::RECORD_START;
using testing::run_vellora;
using testing::SAMPLE_CONFIG;
using testing::sample_with;
using testing::SEP;
using testing::TempDir;
using testing::WRONG;
using testing::write_text;

// Serves as the root entry, as the title of the maker menu and as the prefix of its rows. It must
// be defined before LOGO_OFF, whose initialiser copies it through RootLines.
const std::string DEFAULT_LOGO = "【新选项】设置默认 logo，机身无法匹配时将使用默认 logo（比如大疆）";

// What the root display shows after each "【n】: ", as the sample settings
// give it unless changed.
struct RootLines {
  // Tests name just the line that differs, as in root({.layout = "布局"}), and the others keep these
  // defaults. C++ requires designators in declaration order, so reordering the fields can break
  // such calls.
  std::string layout = "布局: normal";
  std::string logo = "logo: 启用";
  std::string left_top = "左上角: 相机型号(eg. Nikon Z7)";
  std::string left_bottom = "左下角: 拍摄参数(eg. 50mm f/1.8 1/1000s ISO 100)";
  std::string right_top = "右上角: 自定义";
  std::string right_bottom = "右下角: 拍摄时间(eg. 2023-01-01 12:00)";
  // Gains the maker's name once one is chosen, for example ": SONY" at the end.
  std::string default_logo = DEFAULT_LOGO;
};

// Entries 7 and 9 are fixed text because they show no current value; the other seven come from the
// argument. The sample settings must go on matching the defaults of RootLines, or nearly every
// test here fails.
std::string root(const RootLines& l = {}) {
  return SEP + "【Vellora】\n    当前设置\n----------\n" + "【1】: " + l.layout + "\n【2】: " + l.logo +
         "\n【3】: " + l.left_top + "\n【4】: " + l.left_bottom + "\n【5】: " + l.right_top +
         "\n【6】: " + l.right_bottom + "\n【7】: 【新功能】制作视频\n【8】: " + l.default_logo +
         "\n【9】: 更多设置\n" + SEP + PROMPT;
}
// The root after the logo has been switched off, with the remaining lines as in the sample.
const RootLines LOGO_OFF{.logo = "logo: 不启用"};
const std::string LOGO_MENU = SEP + "logo\n----------\n【1】: logo: 启用\n【2】: logo: 不启用\n" + SEP + PROMPT;
// The argument is the shadow's state, the one row of this menu that a test changes.
std::string more_menu(const char* shadow = "不启用") {
  return SEP + "更多设置\n----------\n【1】: 更多设置: 白色边框: 启用\n【2】: 更多设置: 等效焦距: 启用\n" +
         "【3】: 更多设置: 阴影: " + shadow + "\n【4】: 更多设置: 按比例填充: 不启用\n" + SEP + PROMPT;
}
const std::string SHADOW_MENU = SEP + "阴影\n----------\n【1】: 阴影: 启用\n【2】: 阴影: 不启用\n" + SEP + PROMPT;
// The progress bar of a run over no photos, as printed when the console is
// not a terminal.
const std::string EMPTY_BAR = "[------------------------------] 0/0\n";

// The settings file as the program left it, read back.
settings::Value saved_settings(const std::filesystem::path& dir) {
  // Lets a test look up a value by its key path, independent of how the writer indents or quotes
  // it.
  return settings::parse_yaml(read_text(dir / "config.yaml"), "config.yaml");
}

// Each test gets its own fixture object and so its own settings, input folder and logos. A test
// that needs other settings overwrites config.yaml before it starts the program.
class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
    std::filesystem::create_directories(m_dir / "input");
    // The sample's logos must open at start-up; no test here draws them.
    for (const char* logo : {"nikon.png", "empty.png", "sony.png", "sony2.png", "default.png"}) {
      write_text(m_dir / "logos" / logo, "");
    }
  }
  std::string log(const char* name) { return read_text(m_dir / "logs" / name); }
  // The search skips the separator that opens the banner and stops at the next one, which opens
  // the first menu display. If there is no second one, the whole output is returned and the
  // caller's comparison fails.
  std::string banner_part(const Outcome& run) {
    // Everything up to the first menu display.
    return run.out.substr(0, run.out.find(SEP, SEP.size()));
  }
  TempDir m_dir;
};

TEST_F(EndToEnd, BannerStandsBetweenSeparatorsAndXQuitsWithoutSaving) {
  Outcome run = run_vellora(m_dir.path(), "x\n");
  EXPECT_EQ(run.status, 0);
  std::string banner = banner_part(run);
  // A starts-with check: rfind with position 0 looks at index 0 alone.
  ASSERT_EQ(banner.rfind(SEP + "\n", 0), 0u) << run.out;  // the banner opens with an empty line
  EXPECT_NE(banner.find("MIT"), std::string::npos);
  EXPECT_NE(banner.find("LICENSE"), std::string::npos);
  // Only places that exist: the repository and its README, no made-up address.
  EXPECT_NE(banner.find("README"), std::string::npos);
  EXPECT_EQ(banner.find("://"), std::string::npos);
  EXPECT_EQ(banner.find('@'), std::string::npos);
  EXPECT_EQ(run.out, banner + root());
  // x at the menu ends the program without a save, so the file keeps its exact bytes.
  EXPECT_EQ(read_text(m_dir / "config.yaml"), SAMPLE_CONFIG);
  for (const char* f : {"all.log", "info.log", "error.log"}) EXPECT_EQ(log(f), "") << f;
}

// --lang en alone opens the menus in English: the root, a wrong answer, a
// run with a failure and the closing question hold no Chinese but the
// photo's name, and the settings file is left as it was.
TEST_F(EndToEnd, InEnglishTheRootAWrongAnswerAndARunWithAFailureHoldNoChinese) {
  // The content is no image, so the run has one photo to count and one failure to report. The
  // Chinese name shows that file names are printed as they are whatever the language.
  write_text(m_dir / "input" / "坏.jpg", "not a photo");
  // 0 is refused, y starts the run, and x answers its closing question.
  Outcome run = testing::run_vellora_in(m_dir.path(), {"--lang", "en"}, "0\ny\nx\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string prompt =
      "Type 【y or Enter】 to frame the photos with the current settings, 【a number】 to change a setting, "
      "【r】 to go back one menu, 【x】 to quit\n";
  const std::string root_menu =
      SEP + "【Vellora】\n    Current settings\n----------\n【1】: Layout: Normal\n【2】: Logo: On\n" +
      "【3】: Top-left corner: Camera model (e.g. Nikon Z7)\n" +
      "【4】: Bottom-left corner: Shooting parameters (e.g. 50mm f/1.8 1/1000s ISO 100)\n" +
      "【5】: Top-right corner: Your own text\n" +
      "【6】: Bottom-right corner: Date and time taken (e.g. 2023-01-01 12:00)\n" +
      "【7】: [New] Make a slideshow video\n" +
      "【8】: [New option] Set the default logo, used when the camera's maker matches no logo (DJI, for example)\n" +
      "【9】: Further settings\n" + SEP + prompt;
  const std::string banner = banner_part(run);
  EXPECT_NE(banner.find("\nVellora: a command-line tool that frames photos with their shooting data\n"),
            std::string::npos)
      << banner;
  EXPECT_EQ(testing::first_han(banner), "");
  // Everything up to the counts line is known in advance. The bar is first drawn at 0/1, the error
  // follows after a line break, and then the bar is drawn at 1/1: a failed photo counts as
  // progress too.
  const std::string before_counts = banner + root_menu + "Wrong answer, type again\n" + root_menu + SEP +
                                    "1 photo to frame\n[------------------------------] 0/1\n\nError: ./input/坏.jpg "
                                    "could not be framed, see the logs\n[##############################] 1/1\n";
  const std::string after_counts =
      "Done, the photos are in the output folder. Type 【r】 to return to the root menu, 【x】 to quit\n";
  ASSERT_EQ(run.out.rfind(before_counts, 0), 0u) << run.out;
  // Guards the subtraction below: the sizes are unsigned, so output shorter than both known parts
  // would wrap round to a huge length instead of going negative.
  ASSERT_GT(run.out.size(), before_counts.size() + after_counts.size());
  EXPECT_EQ(run.out.substr(run.out.size() - after_counts.size()), after_counts) << run.out;
  // What is left between the known beginning and the known end, which must be the counts line and
  // nothing else.
  const std::string counts = run.out.substr(before_counts.size(),
                                            run.out.size() - before_counts.size() - after_counts.size());
  // The line holds the elapsed seconds, which differ from run to run, so it is matched by a
  // pattern. regex_match has to cover the whole string, so any extra output in between fails the
  // test.
  EXPECT_TRUE(std::regex_match(counts, std::regex("1 photo: 0 framed, 1 failed, in [0-9]+\\.[0-9] s; output folder: " +
                                                  (m_dir / "output").string() + "; errors in " +
                                                  (m_dir / "logs" / "error.log").string() + "\n")))
      << counts;
  EXPECT_EQ(read_text(m_dir / "config.yaml").find("language"), std::string::npos) << "--lang is never saved";
}

// Six answers are refused: 0, a 1 with a space before it, a 1 with a space after it, a capital Y,
// 10 (one past the ninth entry) and a word. Neither trimming nor upper case makes them valid.
TEST_F(EndToEnd, WrongAnswersAreRefusedAndStillSave) {
  Outcome run = run_vellora(m_dir.path(), "0\n 1\n1 \nY\n10\nabc\nx\n");
  EXPECT_EQ(run.status, 0);
  std::string expected = root();
  // Each refused answer gives the message and the root again; the seventh answer, x, adds no
  // output.
  for (int i = 0; i < 6; ++i) expected += WRONG + root();
  EXPECT_EQ(run.out, banner_part(run) + expected);
  std::string saved = read_text(m_dir / "config.yaml");
  // The sample's hand-written text does not survive a save, so finding it would mean that the file
  // had not been rewritten.
  EXPECT_EQ(saved.find("hand-written"), std::string::npos) << "not saved";
  EXPECT_EQ(saved.rfind("base:\n", 0), 0u);
  EXPECT_EQ(log("all.log"), "");
}

// 02 opens the logo menu and the full-width 2 switches the logo off, back to the root; r and R
// show the root once more each. 9 opens the further settings, 3 the shadow menu, r goes up one
// level, 3 enters again, 1 switches the shadow on and returns to the root, and x quits.
TEST_F(EndToEnd, NumbersSelectSubmenusAndLeavesReturnToTheRoot) {
  // 02 and a full-width 2 select like 2; "r" at the root stays there; "r"
  // in a nested submenu goes back one level.
  Outcome run = run_vellora(m_dir.path(), "02\n\xEF\xBC\x92\nr\nR\n9\n3\nr\n3\n1\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root() + LOGO_MENU + "设置成功\n" + root(LOGO_OFF) + root(LOGO_OFF) +
                         root(LOGO_OFF) + more_menu() + SHADOW_MENU + more_menu() + SHADOW_MENU + "设置成功\n" +
                         root(LOGO_OFF));
  std::string saved = read_text(m_dir / "config.yaml");
  // The leading spaces belong to the check: logo_enable must be written one level deep and the
  // shadow's enable two levels deep.
  EXPECT_NE(saved.find("  logo_enable: false\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("  shadow:\n    enable: true\n"), std::string::npos) << saved;
  EXPECT_EQ(log("error.log"), "");
}

TEST_F(EndToEnd, EndOfInputEndsTheProgram) {
  Outcome run = run_vellora(m_dir.path(), "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root());
  // The end of input at the root acts like x: status 0 and no rewrite of the file.
  EXPECT_EQ(read_text(m_dir / "config.yaml"), SAMPLE_CONFIG);

  // Input ending at the closing question of a batch ends the program too.
  run = run_vellora(m_dir.path(), "y\n");
  EXPECT_EQ(run.status, 0);
  // The counts line of a run holds its elapsed time, so the output passes through timeless before
  // the exact comparison. The banner comes before that line and can be cut from the raw output.
  EXPECT_EQ(testing::timeless(run.out), banner_part(run) + root() + SEP + "当前共有 0 张图片待处理\n" + EMPTY_BAR +
                                            testing::counts(m_dir.path(), 0, 0) + QUESTION);
}

// 2 opens the logo menu, the empty line starts a batch just as y does, r at the closing question
// shows the logo menu again, y starts the second batch and x ends the program there.
TEST_F(EndToEnd, BatchFromASubmenuReturnsToItAndTheClosingQuestionLeadsBackOrOut) {
  Outcome run = run_vellora(m_dir.path(), "2\n\nr\ny\nx\n");
  EXPECT_EQ(run.status, 0);
  std::string batch = SEP + "当前共有 0 张图片待处理\n" + EMPTY_BAR + testing::counts(m_dir.path(), 0, 0) + QUESTION;
  // The batch started from a submenu returns to that submenu.
  EXPECT_EQ(testing::timeless(run.out), banner_part(run) + root() + LOGO_MENU + batch + LOGO_MENU + batch);
  // The processing pass answered with "x" saves before the program ends.
  EXPECT_EQ(read_text(m_dir / "config.yaml").find("hand-written"), std::string::npos);
}

TEST_F(EndToEnd, FailedBatchIsLoggedNotPrintedAndReturnsToTheMenu) {
  // The folder is still empty, so remove can delete it; with content it would throw.
  std::filesystem::remove(m_dir / "input");
  Outcome run = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(run.status, 0);
  // The listing fails after the batch's separator but before the photo count, so neither the bar
  // nor the closing question appears, and the root follows directly.
  EXPECT_EQ(run.out, banner_part(run) + root() + SEP + root());
  std::string errors = log("error.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(errors, m, RECORD_START)) << errors;
  // The record must open the file; nothing may be logged ahead of it.
  EXPECT_EQ(m.position(0), 0);
  EXPECT_EQ(errors.substr(m.length(0)), "cannot list input folder ./input: No such file or directory\n");
  // The same single record goes to all three logs.
  EXPECT_EQ(log("info.log"), errors);
  EXPECT_EQ(log("all.log"), errors);
}

// Four passes try to save: 2 opens the logo menu, 2 switches the logo off, y runs a batch and r
// leaves its closing question. Each prints the failure before the next display. x at the menu does
// not save, so there is no fifth message.
TEST_F(EndToEnd, FailedSaveIsPrintedAndLoggedAndTheRestOfThePassStands) {
  // Read-only by its mode, which holds also when the tests run as root.
  std::filesystem::permissions(m_dir / "config.yaml", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  const std::string reason = "cannot write ./config.yaml: the file is read-only";
  const std::string failed = "设置保存失败：" + reason + "\n";
  // After the second answer the root shows the logo off although the file was never written: the
  // change lives on in memory for the rest of the session.
  Outcome run = run_vellora(m_dir.path(), "2\n2\ny\nr\nx\n");
  EXPECT_EQ(run.status, 0);
  // The leaf still reports its change, "y" still starts the batch.
  EXPECT_EQ(testing::timeless(run.out), banner_part(run) + root() + failed + LOGO_MENU + "设置成功\n" + failed +
                                            root(LOGO_OFF) + failed + SEP + "当前共有 0 张图片待处理\n" + EMPTY_BAR +
                                            testing::counts(m_dir.path(), 0, 0) + QUESTION + failed + root(LOGO_OFF));
  EXPECT_EQ(read_text(m_dir / "config.yaml"), SAMPLE_CONFIG);
  std::string errors = log("error.log");
  // regex_replace removes the head of each record, not just the first, which leaves the four bare
  // messages to compare.
  EXPECT_EQ(std::regex_replace(errors, RECORD_START, ""), reason + "\n" + reason + "\n" + reason + "\n" + reason + "\n")
      << errors;
  EXPECT_EQ(log("all.log"), errors);
}

TEST_F(EndToEnd, LinkedSettingsFileIsSavedThroughTheLinkWithItsMode) {
  write_text(m_dir / "keep" / "settings.yaml", SAMPLE_CONFIG);
  // Readable and writable by the owner alone, a mode that a newly created file would not usually
  // get, so a save that loses the mode is noticed.
  std::filesystem::permissions(m_dir / "keep" / "settings.yaml",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove(m_dir / "config.yaml");
  // A relative link target is resolved from the folder that holds the link, hence no m_dir in
  // front of it.
  std::filesystem::create_symlink("keep/settings.yaml", m_dir / "config.yaml");
  Outcome run = run_vellora(m_dir.path(), "2\n2\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root() + LOGO_MENU + "设置成功\n" + root(LOGO_OFF));
  EXPECT_TRUE(std::filesystem::is_symlink(m_dir / "config.yaml"));
  EXPECT_NE(read_text(m_dir / "keep" / "settings.yaml").find("  logo_enable: false\n"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(m_dir / "keep" / "settings.yaml").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(m_dir / "keep")) names.push_back(e.path().filename());
  // No temporary file from the save may stay behind beside the settings.
  EXPECT_EQ(names, std::vector<std::string>{"settings.yaml"});
}

// Opening a FIFO for reading normally blocks until a writer appears, so the program has to check
// the file type first; otherwise this test would hang instead of failing.
TEST_F(EndToEnd, SettingsFileThatIsAFifoStopsTheStart) {
  std::filesystem::remove(m_dir / "config.yaml");
  // An ASSERT, because without the FIFO the run would fail for another reason, the missing file.
  ASSERT_EQ(::mkfifo((m_dir / "config.yaml").c_str(), 0644), 0);
  Outcome run = run_vellora(m_dir.path(), "x\n");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: cannot read settings file ./config.yaml: not a regular file\n");
  EXPECT_EQ(log("all.log"), "");
}

TEST_F(EndToEnd, MenuThatCannotBeShownWaitsForAnAnswer) {
  std::string text = SAMPLE_CONFIG;
  // Should the sample stop holding this text, find returns npos and erase throws, so the test
  // cannot go on with the key still in place.
  text.erase(text.find("  shadow:\n    enable: false\n"), std::string("  shadow:\n    enable: false\n").size());
  write_text(m_dir / "config.yaml", text);
  // The root cannot be shown; "2" still enters the logo submenu, which can.
  Outcome run = run_vellora(m_dir.path(), "2\nx\n");
  EXPECT_EQ(run.status, 0);
  // The display breaks off right after the root's opening separator: no line of the menu body is
  // printed, then come the closing separator and the prompt.
  EXPECT_EQ(run.out, banner_part(run) + SEP + SEP + PROMPT + LOGO_MENU);
  std::string errors = log("error.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(errors, m, RECORD_START)) << errors;
  EXPECT_EQ(errors.substr(m.length(0)), "settings key 'global.shadow.enable' is missing\n");
  // Entering a submenu and quitting there leaves the missing key missing; no default is written
  // for it.
  EXPECT_EQ(read_text(m_dir / "config.yaml"), text);
}

// Covers no file, text that is not YAML, and keys missing from the layout, one of its corners and
// the logo makes. In each case the error goes to stderr with a non-zero status, and stdout stays
// empty, without even a banner.
TEST_F(EndToEnd, StartUpFailureStopsBeforeTheBannerWithEmptyLogs) {
  struct Case {
    std::string config;  // empty: no file
    std::string error;
  };
  // Gives the sample with the line taken out. The argument carries its indentation and line break,
  // so no blank or half line remains.
  auto without = [](const std::string& line) { return sample_with({{line, ""}}); };
  const std::vector<Case> cases = {
      {"", "Error: cannot read settings file ./config.yaml: no such file or not readable；可运行 vellora init 建立工作目录\n"},
      {"base: [1\n", ""},
      {without("  logo_enable: true\n"), "Error: settings key 'layout.logo_enable' is missing in ./config.yaml\n"},
      {without("      is_bold: false\n      color: '#757575'\n"),
       "Error: settings key 'layout.elements.left_bottom.is_bold' is missing in ./config.yaml\n"},
      {without("      id: SONY\n"), "Error: settings key 'logo.makes.sony.id' is missing in ./config.yaml\n"},
      {without("      path: ./logos/nikon.png\n"), "Error: settings key 'logo.makes.nikon.path' is missing in ./config.yaml\n"},
  };
  for (const Case& c : cases) {
    // The cases share one directory, so the previous file must go first; for the case with an
    // empty config it then stays absent.
    std::filesystem::remove(m_dir / "config.yaml");
    if (!c.config.empty()) write_text(m_dir / "config.yaml", c.config);
    Outcome run = run_vellora(m_dir.path(), "x\n");
    EXPECT_NE(run.status, 0) << c.error;
    EXPECT_EQ(run.out, "") << c.error;
    // Only the beginning is fixed for broken YAML, as the rest is the parser's own message; such a
    // case has its error left empty.
    if (c.error.empty()) {
      EXPECT_EQ(run.err.rfind("Error: ./config.yaml is not valid YAML: ", 0), 0u) << run.err;
    } else {
      EXPECT_EQ(run.err, c.error);
    }
    // The user's text stays as written.
    if (!c.config.empty()) {
      EXPECT_EQ(read_text(m_dir / "config.yaml"), c.config);
    }
    for (const char* f : {"all.log", "info.log", "error.log"}) {
      EXPECT_TRUE(std::filesystem::exists(m_dir / "logs" / f)) << f;
      EXPECT_EQ(log(f), "") << f;
    }
  }
}

// A value the key table refuses does not stop the menus, where it can be
// chosen anew; it stops their run before any photo, with the table's
// message, and the value is kept in the file.
TEST_F(EndToEnd, ABadValueStopsTheMenusRunWithTheKeyTablesMessage) {
  // kept differs from the replaced text where quoting matters: the colour with a space at its end
  // must still be quoted after the save, or a YAML reader would drop that space.
  struct Case {
    std::string config;
    std::string kept;  // the bad value as the file keeps it
    std::string error;
  };
  const std::vector<Case> cases = {
      {sample_with({{"  quality: 90\n", "  quality: high\n"}}), "  quality: high\n",
       "Error: settings key 'base.quality' must be a whole number from 1 to 100, found the text 'high'\n"},
      {sample_with({{std::string("  font: ") + testing::REGULAR_FONT, "  font: ./gone.ttf"}}), "  font: ./gone.ttf\n",
       "Error: settings key 'base.font' must be a readable file, found './gone.ttf', which cannot be opened: No such "
       "file or directory\n"},
      {sample_with({{"'#757575'", "'#757575 '"}}), "color: '#757575 '\n",
       "Error: settings key 'layout.elements.left_bottom.color' must be a colour (\"#rrggbb\" or one of white, "
       "black, gray, grey, red, green, blue), found the text '#757575 '\n"},
  };
  // A real photo lies ready, so a run that wrongly went ahead would leave output/a.jpg behind.
  testing::position_image(30, 20).jpegsave((m_dir / "input" / "a.jpg").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Written afresh for each case, since the run before it has saved its own bad value.
    write_text(m_dir / "config.yaml", c.config);
    Outcome run = run_vellora(m_dir.path(), "y\nx\n");
    EXPECT_EQ(run.status, 0);
    // The message takes the place of the photo count after the batch's separator, and the root
    // comes next. The session goes on, so x still ends it with status 0.
    EXPECT_EQ(run.out, banner_part(run) + root() + SEP + c.error + root());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "output" / "a.jpg"));
    EXPECT_NE(read_text(m_dir / "config.yaml").find(c.kept), std::string::npos);
  }
}

// The display is spelled out in full instead of being built by root(), so a slip in that helper
// cannot hide here.
TEST_F(EndToEnd, RootShowsEveryEntryWithItsCurrentChoice) {
  // Two settings leave the sample: the layout type, which changes entry 1 to the variant with the
  // logo on the right, and a corner's name, which changes entry 5 to the lens model.
  write_text(m_dir / "config.yaml", sample_with({{"type: watermark_left_logo", "type: watermark_right_logo"},
                                                 {"      name: Custom\n", "      name: LensModel\n"}}));
  Outcome run = run_vellora(m_dir.path(), "x\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + SEP +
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
                         "【9】: 更多设置\n" +
                         SEP + PROMPT);
}

// A leaf two levels down returns straight to the root, not to the further settings. The second 9
// opens that menu again to show that its shadow row follows the new value.
TEST_F(EndToEnd, NineThreeOneSwitchesTheShadowOnAndShowsTheRoot) {
  Outcome run = run_vellora(m_dir.path(), "9\n3\n1\n9\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root() + more_menu() + SHADOW_MENU + "设置成功\n" + root() + more_menu("启用"));
  EXPECT_EQ(*saved_settings(m_dir.path()).find_path("global.shadow.enable"), settings::Value(true));
}

TEST_F(EndToEnd, CustomCornerAsksForItsText) {
  // 3 opens the top-left corner, 7 picks its custom text, and the next line is taken whole as that
  // text, inner space and Chinese included, not as a menu answer.
  Outcome run = run_vellora(m_dir.path(), "3\n7\n你好 world\nx\n");
  EXPECT_EQ(run.status, 0);
  // Just the end is compared, which saves spelling out the corner's menu. The last used value
  // after the colon is empty because none has been entered for this corner.
  EXPECT_TRUE(run.out.ends_with(PROMPT + "输入自定义字段的值（上次使用的值为：）\n设置成功\n" +
                                root({.left_top = "左上角: 自定义"})))
      << run.out;
  settings::Value saved = saved_settings(m_dir.path());
  EXPECT_EQ(*saved.find_path("layout.elements.left_top.name"), settings::Value("Custom"));
  EXPECT_EQ(*saved.find_path("layout.elements.left_top.value"), settings::Value("你好 world"));
}

// The menu has one row per make in the settings, labelled with its id; the second id is empty, so
// nothing follows its colon. Rows 3 and 4 differ in case alone.
TEST_F(EndToEnd, DefaultLogoItemWritesTheSettingsFile) {
  const std::string makers = SEP + DEFAULT_LOGO + "\n----------\n" + "【1】: " + DEFAULT_LOGO + ": Nikon\n" +
                             "【2】: " + DEFAULT_LOGO + ": \n" + "【3】: " + DEFAULT_LOGO + ": SONY\n" +
                             "【4】: " + DEFAULT_LOGO + ": sony\n" + SEP + PROMPT;
  Outcome run = run_vellora(m_dir.path(), "8\n3\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            banner_part(run) + root() + makers + "设置成功\n" + root({.default_logo = DEFAULT_LOGO + ": SONY"}));
  // Row 3 must store the path of its own make, sony.png, and not that of the similarly named row
  // 4.
  EXPECT_EQ(*saved_settings(m_dir.path()).find_path("logo.default.path"), settings::Value("./logos/sony.png"));
}

TEST_F(EndToEnd, LayoutNotInTheRegistryShowsTheLabelAlone) {
  // watermark is not a type that the layout menu offers, so the root has no choice to name and
  // drops the colon as well.
  write_text(m_dir / "config.yaml", sample_with({{"type: watermark_left_logo", "type: watermark"}}));
  const std::string layouts = SEP + "布局\n----------\n" +
                              "【1】: 布局: normal\n"
                              "【2】: 布局: normal(Logo 居右)\n"
                              "【3】: 布局: normal(黑红配色)\n"
                              "【4】: 布局: normal(黑红配色，Logo 居右)\n"
                              "【5】: 布局: normal(自定义配置)\n"
                              "【6】: 布局: 1:1填充\n"
                              "【7】: 布局: 简洁\n"
                              "【8】: 布局: 背景模糊\n"
                              "【9】: 布局: 背景模糊+白框\n"
                              "【10】: 布局: 白色边框\n" +
                              SEP + PROMPT;
  // 1 opens the layouts and 3 picks the black and red one, after which the root names a choice
  // again and the file holds the matching type.
  Outcome run = run_vellora(m_dir.path(), "1\n3\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root({.layout = "布局"}) + layouts + "设置成功\n" +
                         root({.layout = "布局: normal(黑红配色)"}));
  EXPECT_EQ(*saved_settings(m_dir.path()).find_path("layout.type"), settings::Value("dark_watermark_left_logo"));
}

TEST_F(EndToEnd, EmptyMakerListMakesEveryNumberWrongInTheDefaultLogoMenu) {
  std::string text = SAMPLE_CONFIG;
  const std::size_t from = text.find("  makes:\n");
  // Replaces everything from the makes key up to the default key by an empty map. This needs
  // default to come after makes in the sample, because the length is the distance between the two.
  text.replace(from, text.find("  default:\n") - from, "  makes: {}\n");
  write_text(m_dir / "config.yaml", text);
  // With no makes the title and its rule are followed directly by the closing separator.
  const std::string makers = SEP + DEFAULT_LOGO + "\n----------\n" + SEP + PROMPT;
  // 1 and 4 would be valid with the sample's four makes; here both are refused and the menu is
  // shown again. r still leads back to the root.
  Outcome run = run_vellora(m_dir.path(), "8\n1\n4\nr\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root() + makers + WRONG + makers + WRONG + makers + root());
}

// The first run asks for the gap and saves it at once; an output folder with
// PNG results only gives no video and no list file.
TEST_F(EndToEnd, SlideshowEntryAsksForTheGapOnceAndFindsNoJpegAmongPngResults) {
  write_text(m_dir / "output" / "a.png", "png");
  // The first 7 asks for the gap: abc and the empty line are refused, 3 is accepted, and the next
  // empty line answers the request for a key. The second 7 asks for no gap, so one empty line is
  // enough before x.
  Outcome run = run_vellora(m_dir.path(), "7\nabc\n\n3\n\n7\n\nx\n");
  EXPECT_EQ(run.status, 0);
  // The success message follows the dots on the same line, because piped input is not echoed and
  // so adds no line break.
  const std::string no_video = "- 不存在图片!\n按任意键返回主菜单...设置成功\n";
  // The request for a number is repeated twice, once for abc and once for the empty line.
  EXPECT_EQ(run.out,
            banner_part(run) + root() +
                "以下提示仅在第一次运行时出现，如果需要重新设置，请删除 help.txt 文件后再次运行\n"
                "- 该功能用于将 output 中的图片制作成视频，需要ffmpeg支持，默认在 bin 文件夹中附带\n"
                "- 如果需要添加背景音乐，请将音乐文件放在 output 文件夹中，命名为 bgm.mp3\n"
                "- 请输入一个数字，指定两张图片切换之间的间隔时间，建议 2s：提示：你输入的不是数字，请重新输入："
                "提示：你输入的不是数字，请重新输入：" +
                no_video + root() + no_video + root());
  // The mere presence of this empty file marks the first run as done; deleting it brings the
  // questions back, as the printed hint says.
  EXPECT_EQ(read_text(m_dir / "help.txt"), "");
  EXPECT_FALSE(std::filesystem::exists(m_dir / "temp.txt"));
  // The line break in front of the key makes sure that it stands at the top level, without
  // indentation.
  EXPECT_NE(read_text(m_dir / "config.yaml").find("\nvideo_gap_time: 3\n"), std::string::npos);
}

}  // namespace
}  // namespace vellora
