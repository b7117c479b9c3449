// End-to-end: the built program in a fresh working directory, answers piped
// into its console, its console text, exit status, settings file and logs
// checked afterwards.
#include "config_sample.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>

namespace vellora {
namespace {

using testing::read_text;
using testing::SAMPLE_CONFIG;
using testing::TempDir;
using testing::write_text;

// status is the shell's exit code, or -1 when the shell did not exit normally or could not be
// started, so a crash never reads as 0.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the program with dir as its working directory, because the settings file, logs and input
// folder are looked up relative to it. The path stands in single quotes in the command, so it must
// not hold a single quote itself. VELLORA_BINARY is joined by literal concatenation and has to be
// a string literal; as cd comes first, a relative path in it would be resolved from dir.
Outcome run_vellora(const std::filesystem::path& dir, const std::string& answers) {
  write_text(dir / ".answers", answers);
  std::string command = "cd '" + dir.string() + "' && '" VELLORA_BINARY "' < .answers > .stdout 2> .stderr";
  int raw = std::system(command.c_str());
  // Both streams are read before the loop below deletes their files. With the helper files gone,
  // the directory holds just what the test and the program put there, and a second run starts
  // clear of them.
  Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(dir / ".stdout"), read_text(dir / ".stderr")};
  for (const char* f : {".answers", ".stdout", ".stderr"}) std::filesystem::remove(dir / f);
  return run;
}

// The strings built from SEP and PROMPT further down are initialised in order of definition, so
// these two must stay above them.
const std::string SEP = "+---------------+---------------+\n";
const std::string PROMPT =
    "输入【y 或回车】按照当前设置开始处理图片，输入【数字】修改设置，输入【r】返回上一层菜单，输入【x】退出程序\n";
const std::string WRONG = "输入错误，请重新输入\n";
const std::string QUESTION = "处理完成，文件已输出至 output 文件夹中，输入【r】返回主菜单，输入【x】退出程序\n";

// The default argument fits the sample settings; a test that has switched the logo off passes
// "不启用".
std::string root(const char* logo = "启用") {
  return SEP + "【Vellora】\n    当前设置\n----------\n【1】: logo: " + logo + "\n【2】: 更多设置\n" + SEP + PROMPT;
}
const std::string LOGO_MENU = SEP + "logo\n----------\n【1】: logo: 启用\n【2】: logo: 不启用\n" + SEP + PROMPT;
// Just the shadow row takes a parameter, since it is the one row of this menu whose setting the
// tests change.
std::string more_menu(const char* shadow = "不启用") {
  return SEP + "更多设置\n----------\n【1】: 更多设置: 白色边框: 启用\n【2】: 更多设置: 等效焦距: 启用\n" +
         "【3】: 更多设置: 阴影: " + shadow + "\n【4】: 更多设置: 按比例填充: 不启用\n" + SEP + PROMPT;
}
const std::string SHADOW_MENU = SEP + "阴影\n----------\n【1】: 阴影: 启用\n【2】: 阴影: 不启用\n" + SEP + PROMPT;

// Matches the varying head of a log record, such as "2024-05-06 07:08:09,123 - root - ERROR -
// Error: ", so that tests can cut it off and compare the rest exactly.
const std::regex RECORD_START(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - root - ERROR - Error: )");

// GoogleTest builds a new fixture object for each test, so settings saved or folders removed by
// one test do not reach the next.
class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
    std::filesystem::create_directories(m_dir / "input");
  }
  std::string log(const char* name) { return read_text(m_dir / "logs" / name); }
  // The output opens with a separator, so the search starts just past it and finds the second one,
  // which already belongs to the menu. Without a second separator find gives npos and the whole
  // output comes back, which makes the callers' comparisons fail instead of throwing.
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
  // rfind with position 0 can match at index 0 alone, so this is a starts-with check.
  ASSERT_EQ(banner.rfind(SEP + "\n", 0), 0u) << run.out;  // the banner opens with an empty line
  EXPECT_NE(banner.find("MIT"), std::string::npos);
  EXPECT_NE(banner.find("https://"), std::string::npos);
  EXPECT_EQ(run.out, banner + root());
  // Byte-for-byte equality shows that quitting at once does not even rewrite the file with the
  // same values.
  EXPECT_EQ(read_text(m_dir / "config.yaml"), SAMPLE_CONFIG);
  for (const char* f : {"all.log", "info.log", "error.log"}) EXPECT_EQ(log(f), "") << f;
}

// The six refused answers are 0, a 1 with a space before it, a 1 with a space after it, a capital
// Y, 3 (the root has two entries) and a word. Spaces are therefore not trimmed, and Y is not taken
// for y.
TEST_F(EndToEnd, WrongAnswersAreRefusedAndStillSave) {
  Outcome run = run_vellora(m_dir.path(), "0\n 1\n1 \nY\n3\nabc\nx\n");
  EXPECT_EQ(run.status, 0);
  std::string expected = root();
  // One message and one fresh menu per refused answer; the closing x prints nothing.
  for (int i = 0; i < 6; ++i) expected += WRONG + root();
  EXPECT_EQ(run.out, banner_part(run) + expected);
  std::string saved = read_text(m_dir / "config.yaml");
  // A save writes the file anew from its values and loses the sample's hand-written text, so the
  // absence of that text is the sign that a save took place.
  EXPECT_EQ(saved.find("hand-written"), std::string::npos) << "not saved";
  EXPECT_EQ(saved.rfind("base:\n", 0), 0u);
  EXPECT_EQ(log("all.log"), "");
}

// The answers lead root, logo menu, logo off, root; r and R each show the root again; then 2 opens
// the further settings, 3 the shadow menu, r goes back, 3 enters again, 1 switches the shadow on
// and x quits.
TEST_F(EndToEnd, NumbersSelectSubmenusAndLeavesReturnToTheRoot) {
  // 01 and a full-width 2 select like 1 and 2; "r" at the root stays there;
  // "r" in a nested submenu goes back one level.
  Outcome run = run_vellora(m_dir.path(), "01\n\xEF\xBC\x92\nr\nR\n2\n3\nr\n3\n1\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root() + LOGO_MENU + "设置成功\n" + root("不启用") + root("不启用") +
                         root("不启用") + more_menu() + SHADOW_MENU + more_menu() + SHADOW_MENU + "设置成功\n" +
                         root("不启用"));
  std::string saved = read_text(m_dir / "config.yaml");
  // The indentation is part of the searched text, so the keys must also sit at the right depth.
  EXPECT_NE(saved.find("  logo_enable: false\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("  shadow:\n    enable: true\n"), std::string::npos) << saved;
  EXPECT_EQ(log("error.log"), "");
}

// With no answer at all the root is shown once and the program ends with status 0, as after x,
// leaving the settings untouched.
TEST_F(EndToEnd, EndOfInputEndsTheProgram) {
  Outcome run = run_vellora(m_dir.path(), "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root());
  EXPECT_EQ(read_text(m_dir / "config.yaml"), SAMPLE_CONFIG);

  // Input ending at the closing question of a batch ends the program too.
  run = run_vellora(m_dir.path(), "y\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner_part(run) + root() + SEP + "当前共有 0 张图片待处理\n" + QUESTION);
}

TEST_F(EndToEnd, BatchCountsPhotosAndTheClosingQuestionLeadsBackOrOut) {
  // The expected 3 are a.JPEG, c.jpg and d.Jpg: the case of the extension does not matter.
  // f.jpg.txt ends in another extension, and for std::filesystem ".jpg" is a bare name with no
  // extension.
  for (const char* name : {"a.JPEG", "b.png", "c.jpg", "d.Jpg", "e.tif", "f.jpg.txt", ".jpg"}) {
    write_text(m_dir / "input" / name, "x");
  }
  // A folder with a photo's extension must not be counted.
  std::filesystem::create_directories(m_dir / "input" / "g.jpg");
  // 1 opens the logo menu, the empty line starts a batch, r leaves the closing question, y starts
  // a second batch and x ends the program at its question.
  Outcome run = run_vellora(m_dir.path(), "1\n\nr\ny\nx\n");
  EXPECT_EQ(run.status, 0);
  std::string batch = SEP + "当前共有 3 张图片待处理\n" + QUESTION;
  // The batch started from a submenu returns to that submenu.
  EXPECT_EQ(run.out, banner_part(run) + root() + LOGO_MENU + batch + LOGO_MENU + batch);
  // The processing pass answered with "x" saves before the program ends.
  EXPECT_EQ(read_text(m_dir / "config.yaml").find("hand-written"), std::string::npos);
}

TEST_F(EndToEnd, FailedBatchIsLoggedNotPrintedAndReturnsToTheMenu) {
  // Works because the folder is still empty; remove throws on a folder with content.
  std::filesystem::remove(m_dir / "input");
  Outcome run = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(run.status, 0);
  // The separator of the batch is printed before the folder is listed, so it stands alone ahead of
  // the next root display.
  EXPECT_EQ(run.out, banner_part(run) + root() + SEP + root());
  std::string errors = log("error.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(errors, m, RECORD_START)) << errors;
  // The record has to start the file, so nothing was logged before it.
  EXPECT_EQ(m.position(0), 0);
  EXPECT_EQ(errors.substr(m.length(0)), "cannot list input folder ./input: No such file or directory\n");
  EXPECT_EQ(log("info.log"), errors);
  EXPECT_EQ(log("all.log"), errors);
}

TEST_F(EndToEnd, MenuThatCannotBeShownWaitsForAnAnswer) {
  std::string text = SAMPLE_CONFIG;
  // If the sample no longer held this text, find would give npos and erase would throw, so the
  // test cannot pass unnoticed with the key still present.
  text.erase(text.find("  shadow:\n    enable: false\n"), std::string("  shadow:\n    enable: false\n").size());
  write_text(m_dir / "config.yaml", text);
  // The root cannot be shown; "1" still enters the logo submenu, which can.
  Outcome run = run_vellora(m_dir.path(), "1\nx\n");
  EXPECT_EQ(run.status, 0);
  // The root's opening separator is followed at once by the closing one and the prompt: no part of
  // the menu body is printed when one of its settings is missing.
  EXPECT_EQ(run.out, banner_part(run) + SEP + SEP + PROMPT + LOGO_MENU);
  std::string errors = log("error.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(errors, m, RECORD_START)) << errors;
  EXPECT_EQ(errors.substr(m.length(0)), "settings key 'global.shadow.enable' is missing\n");
  EXPECT_EQ(read_text(m_dir / "config.yaml"), text);
}

TEST_F(EndToEnd, StartUpFailureStopsBeforeTheBannerWithEmptyLogs) {
  struct Case {
    // The file is deleted before each case, so an empty string leaves the program with no settings
    // file at all.
    std::string config;  // empty: no file
    std::string error;
  };
  auto without = [](const std::string& line) {
    std::string text = SAMPLE_CONFIG;
    return text.erase(text.find(line), line.size());
  };
  const std::vector<Case> cases = {
      {"", "Error: cannot read settings file ./config.yaml: no such file or not readable\n"},
      {"base: [1\n", ""},
      {without("  logo_enable: true\n"), "Error: settings key 'layout.logo_enable' is missing in ./config.yaml\n"},
      {without("      is_bold: false\n      color: '#757575'\n"),
       "Error: settings key 'layout.elements.left_bottom.is_bold' is missing\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(m_dir / "config.yaml");
    if (!c.config.empty()) write_text(m_dir / "config.yaml", c.config);
    Outcome run = run_vellora(m_dir.path(), "x\n");
    EXPECT_NE(run.status, 0) << c.error;
    EXPECT_EQ(run.out, "") << c.error;
    // An empty error marks the case where the message ends in the YAML parser's own words, so only
    // its fixed beginning is compared.
    if (c.error.empty()) {
      EXPECT_EQ(run.err.rfind("Error: ./config.yaml is not valid YAML: ", 0), 0u) << run.err;
    } else {
      EXPECT_EQ(run.err, c.error);
    }
    // The cases share one directory, so the logs have to stay empty over all four runs; the
    // failure goes to stderr alone.
    for (const char* f : {"all.log", "info.log", "error.log"}) {
      EXPECT_TRUE(std::filesystem::exists(m_dir / "logs" / f)) << f;
      EXPECT_EQ(log(f), "") << f;
    }
  }
}

}  // namespace
}  // namespace vellora
