// End-to-end: the subcommands of the built program (run, preview, layouts,
// init) in a fresh working directory, checked by exit status, console
// texts, the files they make and the settings file they must leave alone.
#include "support/config_sample.h"
#include "support/e2e_support.h"
#include "support/han.h"
#include "support/test_photos.h"
#include "support/tiff_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips8>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_text;
using testing::run_vellora_with;
using testing::SAMPLE_CONFIG;
using testing::TempDir;
using testing::write_text;
using vips::VImage;

// Fixture for the tests below: a working directory of its own, holding the sample settings, an
// empty input folder and five small logos. run() starts the built program there and hands back its
// exit status, standard output and standard error, which the tests compare with exact texts or
// patterns. The tests put in their own photos.
class Commands : public ::testing::Test {
protected:
  // Makes neither an output nor a logs folder, because later tests take the absence of one as
  // proof that a command stopped early. Creating either here would make those checks fail for no
  // fault of the program.
  void SetUp() override {
    write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
    fs::create_directories(m_dir / "input");
    fs::create_directories(m_dir / "logos");
    // Grey logos: the preview's test looks for the photo's green.
    const VImage grey = (VImage::black(40, 40, VImage::option()->set("bands", 3)) + 90).cast(VIPS_FORMAT_UCHAR);
    for (const char* logo : {"nikon.png", "empty.png", "sony.png", "sony2.png", "default.png"}) {
      grey.pngsave((m_dir / "logos" / logo).c_str());
    }
  }

  fs::path dir() const { return m_dir.path(); }
  Outcome run(const std::vector<std::string>& arguments) { return run_vellora_with(dir(), arguments); }

  // gtest builds a new fixture object for each test, so settings, photos and outputs of one test
  // are not seen by another. Within one test they do stay from run to run, which is why loops
  // below remove the output folder first.
  TempDir m_dir;
};

// Writes JPEG data whatever the extension says, so a photo saved here as c.png is a JPEG under a
// PNG name. The small default size keeps runs short; tests that must catch a run in the middle
// pass a larger one.
void save_photo(const fs::path& path, int width = 300, int height = 200) {
  testing::position_image(width, height).jpegsave(path.c_str());
}

// Builds a regular expression, not a plain text: the time differs from run to run and is matched
// as digits with one decimal. The closing "\n$" ties the match to the end of the output, so
// callers use regex_search and the summary has to be the last line.
std::string summary(int n, int ok, int failed, const fs::path& dir) {
  std::string line = "共 " + std::to_string(n) + " 张：成功 " + std::to_string(ok) + " 张，失败 " +
                     std::to_string(failed) + " 张，用时 [0-9]+\\.[0-9] 秒；输出：" + (dir / "output").string();
  // The error log is named only when something failed, so summary(2, 2, 0, dir) ends right after
  // the output folder while summary(4, 2, 2, dir) goes on to logs/error.log.
  if (failed > 0) line += "；错误见 " + (dir / "logs" / "error.log").string();
  return line + "\n$";
}

TEST_F(Commands, RunFramesTheInputFolderWithOverridesAndLeavesTheSettingsFileAsItWas) {
  save_photo(dir() / "input" / "a.jpg");
  save_photo(dir() / "input" / "b.jpg");
  const std::string before = read_text(dir() / "config.yaml");
  // Mixes the three ways to override a setting: an option with a value, a switch, and --set with a
  // dotted key. The value "yes" has to pass as a boolean.
  const Outcome out = run({"run", "-l", "square", "-q", "40", "--no-white-margin", "--set", "global.shadow.enable=yes"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "");
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The same idiom is used in the tests below.
  EXPECT_EQ(out.out.rfind("当前共有 2 张图片待处理\n", 0), 0u) << out.out;
  EXPECT_TRUE(std::regex_search(out.out, std::regex(summary(2, 2, 0, dir())))) << out.out;
  // Overrides hold for one run; the file is compared byte for byte to show that they are not
  // written back.
  EXPECT_EQ(read_text(dir() / "config.yaml"), before);
  // The square layout, asked for here only, pads the 300 x 200 photo square.
  const VImage framed = VImage::new_from_file((dir() / "output" / "a.jpg").c_str());
  EXPECT_EQ(framed.width(), framed.height());
}

TEST_F(Commands, UsageAndSettingsErrorsStopBeforeAnyPhotoWithOneLineNamingTheirCause) {
  save_photo(dir() / "input" / "a.jpg");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // Two families of message are pinned here: a bad value is reported under its settings key, even
  // when it came from an option (-l nope is reported as layout.type), while a malformed command
  // line gives a usage error that mostly points to --help. A new layout name or colour changes the
  // lists inside these texts.
  const std::vector<Case> cases = {
      {{"run", "--set", "base.nothing=1"}, "未知的设置项：base.nothing\n"},
      {{"run", "--set", "base.quality=high"},
       "Error: settings key 'base.quality' must be a whole number from 1 to 100, found the text 'high'\n"},
      {{"run", "--set", "global.shadow.enable=maybe"},
       "Error: settings key 'global.shadow.enable' must be a boolean, found the text 'maybe'\n"},
      {{"run", "--set", "quality"}, "--set 需要 KEY=VALUE 的形式，得到：quality\n"},
      {{"run", "-l", "nope"},
       "Error: settings key 'layout.type' must be one of watermark_left_logo, watermark_right_logo, "
       "dark_watermark_left_logo, dark_watermark_right_logo, custom_watermark, square, simple, background_blur, "
       "background_blur_with_white_border, pure_white_margin, found the text 'nope'\n"},
      {{"run", "--set", "layout.background_color='#zzzzzz'"},
       "Error: settings key 'layout.background_color' must be a colour (\"#rrggbb\" or one of white, black, gray, "
       "grey, red, green, blue), found the text '#zzzzzz'\n"},
      {{"run", "--set", "base.font=missing.ttf"},
       "Error: settings key 'base.font' must be a readable file, found 'missing.ttf', which cannot be opened: No such "
       "file or directory\n"},
      {{"run", "--shadow", "--no-shadow"}, "参数错误：--shadow excludes --no-shadow（见 vellora --help）\n"},
      {{"run", "--frobnicate"}, "参数错误：The following argument was not expected: --frobnicate（见 vellora --help）\n"},
      {{"-C", "missing", "run"}, "参数错误：无法进入工作目录 missing：No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome out = run(c.arguments);
    // Status 2 stands for a command refused before work began; a run in which photos fail ends
    // with 1 instead. Scripts can tell the two apart, so the tests keep them distinct.
    EXPECT_EQ(out.status, 2) << c.err;
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(out.out, "") << c.err;
    // The fixture makes no output folder, so its absence shows that the run was refused before it
    // prepared to write anything.
    EXPECT_FALSE(fs::exists(dir() / "output")) << c.err;
  }
}

// Every value of the file is checked before any photo, as the command
// line's are.
TEST_F(Commands, ABadValueInTheSettingsFileStopsTheRunBeforeAnyPhoto) {
  save_photo(dir() / "input" / "a.jpg");
  // Read once, before the loop, so each case spoils the good text in one place. Reading the file
  // again inside the loop would pile one case's error on top of the last one's.
  const std::string good = read_text(dir() / "config.yaml");
  // No file of this name is made, so opening it fails with "No such file or directory", the reason
  // the expected message quotes.
  const std::string font = (dir() / "gone.ttf").string();
  struct Case {
    std::string from;
    std::string to;
    std::string err;
  };
  // One case for each kind of check: a number, a readable file and a colour. The bad colour has
  // five hex digits where six are needed, a slip that a check for the leading '#' alone would let
  // through.
  const std::vector<Case> cases = {
      {"  quality: 90\n", "  quality: high\n",
       "Error: settings key 'base.quality' must be a whole number from 1 to 100, found the text 'high'\n"},
      {std::string("  font: ") + testing::REGULAR_FONT, "  font: " + font,
       "Error: settings key 'base.font' must be a readable file, found '" + font +
           "', which cannot be opened: No such file or directory\n"},
      {"  background_color: '#2b2b2b'", "  background_color: '#2b2b2'",
       "Error: settings key 'layout.background_color' must be a colour (\"#rrggbb\" or one of white, black, gray, "
       "grey, red, green, blue), found the text '#2b2b2'\n"},
  };
  for (const Case& c : cases) {
    write_text(dir() / "config.yaml", testing::replaced(good, c.from, c.to));
    const Outcome out = run({"run"});
    EXPECT_EQ(out.status, 2) << c.err;
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(out.out, "") << c.err;
    EXPECT_FALSE(fs::exists(dir() / "output")) << c.err;
  }
}

// A shell user quotes a colour so that '#' is no comment; the value is read
// as the file reads it.
TEST_F(Commands, AQuotedSetValueIsReadAsTheSettingsFileReadsIt) {
  save_photo(dir() / "input" / "a.jpg");
  const Outcome out =
      run({"run", "-l", "custom_watermark", "--set", "layout.background_color='#f3efe6'", "--no-white-margin"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "");
  // The bar under the 300 x 200 photo is drawn in that colour.
  VImage framed = VImage::new_from_file((dir() / "output" / "a.jpg").c_str());
  // Stops here if no bar was added: at a height of 200 the sample below would fall inside the
  // photo and the colour checks would mislead.
  ASSERT_GT(framed.height(), 200);
  // The sample lies one pixel in from the bottom left corner, inside the bar and away from its
  // texts. JPEG is lossy, so each channel may be off by 3: 0xf3 is 243, and 240 to 246 passes.
  const std::vector<double> corner = framed.getpoint(1, framed.height() - 2);
  EXPECT_NEAR(corner[0], 0xf3, 3);
  EXPECT_NEAR(corner[1], 0xef, 3);
  EXPECT_NEAR(corner[2], 0xe6, 3);
}

// Photos named on the command line replace the scan of the input folder: unnamed.jpg lies there
// and must not be framed. Outputs take only the file name, so two photos called a.jpg from
// different folders compete for output/a.jpg; the one named first gets it and the other fails.
TEST_F(Commands, NamedPhotosFromAnyFolderAreReportedInOrderAndTheSameNameTwiceFails) {
  TempDir elsewhere;
  save_photo(elsewhere.path() / "a.jpg");
  save_photo(elsewhere.path() / "c.png");
  save_photo(dir() / "input" / "a.jpg");
  save_photo(dir() / "input" / "unnamed.jpg");
  const std::string first = (elsewhere.path() / "a.jpg").string();
  const std::string second = (elsewhere.path() / "c.png").string();
  // Four photos, two of each outcome: the first a.jpg and c.png succeed, missing.jpg does not
  // exist, and input/a.jpg would overwrite the first output. That gives summary(4, 2, 2) and
  // status 1. The failures sit between the successes, so an early one must not end the run.
  const Outcome out = run({"run", "--report", "report.jsonl", first, "missing.jpg", "input/a.jpg", second});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err,
            "Error: 文件：missing.jpg 处理失败，请检查日志\n"
            "Error: 文件：input/a.jpg 处理失败，请检查日志\n");
  EXPECT_TRUE(std::regex_search(out.out, std::regex(summary(4, 2, 2, dir())))) << out.out;
  EXPECT_TRUE(fs::exists(dir() / "output" / "a.jpg"));
  EXPECT_TRUE(fs::exists(dir() / "output" / "c.png"));
  EXPECT_FALSE(fs::exists(dir() / "output" / "unnamed.jpg"));

  std::istringstream report(read_text(dir() / "report.jsonl"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  // The closing part shared by the four report lines: the duration with exactly three decimals,
  // then the end of the object.
  const std::string seconds = R"(, "seconds": [0-9]+\.[0-9]{3}\})";
  // Patterns in the order of the command line, which the report has to keep whatever order the
  // photos finish in. A failed photo has a null output and a text in "error"; a framed one has the
  // reverse.
  const std::vector<std::string> expected = {
      R"(\{"input": ")" + first + R"(", "output": "./output/a.jpg", "ok": true, "error": null)" + seconds,
      R"(\{"input": "missing.jpg", "output": null, "ok": false, "error": "missing.jpg: .+")" + seconds,
      R"(\{"input": "input/a.jpg", "output": null, "ok": false, "error": "input/a.jpg: would overwrite the output )"
      R"(./output/a.jpg of )" + first + "\"" + seconds,
      R"(\{"input": ")" + second + R"(", "output": "./output/c.png", "ok": true, "error": null)" + seconds,
  };
  // An ASSERT, because the loop below indexes expected by the line number and would read past its
  // end if the report had extra lines.
  ASSERT_EQ(lines.size(), expected.size()) << read_text(dir() / "report.jsonl");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
  }
}

// Every file named here is one the command reads or keeps: each is refused
// before anything is written, and every file stays as it was.
TEST_F(Commands, ReportAndPreviewFilesThatWouldReplaceWhatTheCommandReadsOrKeepsAreRefused) {
  save_photo(dir() / "input" / "a.jpg");
  // Made beforehand and left empty: is_empty throws on a folder that does not exist, and an empty
  // folder that stays empty shows that nothing was written.
  fs::create_directories(dir() / "output");
  // Known content in the log shows both kinds of damage: a refused command that emptied the file
  // and one that appended to it.
  write_text(dir() / "logs" / "error.log", "earlier\n");
  // The target of a relative link is resolved from the folder that holds the link, so this leads
  // to the photo in input. The refusal of link.jsonl then shows that the check goes by the file
  // reached and not by the name given.
  fs::create_symlink("input/a.jpg", dir() / "link.jsonl");
  const std::string photo = read_text(dir() / "input" / "a.jpg");
  const std::string settings = read_text(dir() / "config.yaml");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // Some of the refused files do not exist yet. output/a.jpg is refused because framing
  // input/a.jpg would write it, and input/new.jsonl because of the folder it would lie in. The
  // messages repeat the path as the user typed it, "./config.yaml" included.
  const std::vector<Case> cases = {
      {{"run", "--report", "input/a.jpg"}, "参数错误：报告文件不能是本次处理的照片：input/a.jpg\n"},
      {{"run", "--report", "link.jsonl"}, "参数错误：报告文件不能是本次处理的照片：link.jsonl\n"},
      {{"run", "--report", "input/new.jsonl"}, "参数错误：报告文件不能放在输入文件夹中：input/new.jsonl\n"},
      {{"run", "--report", "config.yaml"}, "参数错误：报告文件不能是设置文件：config.yaml\n"},
      {{"run", "--report", "logs/error.log"}, "参数错误：报告文件不能是日志文件：logs/error.log\n"},
      {{"run", "--report", "output/a.jpg"}, "参数错误：报告文件不能是本次处理的输出文件：output/a.jpg\n"},
      {{"run", "--report", "/dev/full"}, "参数错误：报告文件不是普通文件：/dev/full\n"},
      {{"preview", "--out", "input/a.jpg"}, "参数错误：预览文件不能是要预览的照片：input/a.jpg\n"},
      {{"preview", "--out", "./config.yaml"}, "参数错误：预览文件不能是设置文件：./config.yaml\n"},
      {{"preview", "--out", "output/a.jpg"}, "参数错误：预览文件不能是处理照片时的输出文件：output/a.jpg\n"},
  };
  for (const Case& c : cases) {
    // The last argument is the file under test, so a failure names its case.
    SCOPED_TRACE(c.arguments.back());
    const Outcome out = run(c.arguments);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(read_text(dir() / "input" / "a.jpg"), photo);
    EXPECT_EQ(read_text(dir() / "config.yaml"), settings);
    EXPECT_EQ(read_text(dir() / "logs" / "error.log"), "earlier\n");
    EXPECT_TRUE(fs::is_empty(dir() / "output"));
    EXPECT_FALSE(fs::exists(dir() / "input" / "new.jsonl"));
  }
}

TEST_F(Commands, AReportOnStandardOutputHoldsOnlyJsonLinesAndTheRunsOwnLinesGoToStandardError) {
  save_photo(dir() / "input" / "a.jpg");
  save_photo(dir() / "input" / "b.jpg");
  // With "-" as the report file, standard output belongs to the report, so another program can
  // read it line by line. The run's start and summary lines move to standard error.
  const Outcome out = run({"run", "--report", "-", "input/a.jpg", "input/b.jpg"});
  EXPECT_EQ(out.status, 0) << out.err;
  const std::string seconds = R"(, "seconds": [0-9]+\.[0-9]{3}\}\n)";
  // regex_match has to cover the whole text, so one stray progress line on standard output fails
  // the test. A search would overlook it.
  EXPECT_TRUE(std::regex_match(
      out.out, std::regex(R"(\{"input": "input/a\.jpg", "output": "\./output/a\.jpg", "ok": true, "error": null)" +
                          seconds +
                          R"(\{"input": "input/b\.jpg", "output": "\./output/b\.jpg", "ok": true, "error": null)" +
                          seconds)))
      << out.out;
  EXPECT_EQ(out.err.rfind("当前共有 2 张图片待处理\n", 0), 0u) << out.err;
  EXPECT_TRUE(std::regex_search(out.err, std::regex(summary(2, 2, 0, dir())))) << out.err;
  // Guards against "-" being taken for a file name, which would leave a file called "-" in the
  // working directory.
  EXPECT_FALSE(fs::exists(dir() / "-"));
}

// Runs the built program in `dir` with `arguments`, standard input on
// /dev/null and standard output on `out_fd`, SIGPIPE as the system sets it.
Outcome run_with_output_on(const fs::path& dir, const std::vector<std::string>& arguments, int out_fd) {
  // Holds the program's standard error outside the working directory, so that the capture file
  // does not appear among the files a test looks at.
  const TempDir files;
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int err = open((files / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Throws because gtest's ASSERT macros can be used only in functions that return void. The
  // exception fails the calling test.
  if (in < 0 || err < 0) throw std::runtime_error("cannot open the run's files");
  // out_fd stays the caller's: it is neither closed nor read here, so only the status and standard
  // error say anything about the run.
  const pid_t child = testing::start_vellora(dir, arguments, in, out_fd, err);
  close(in);
  close(err);
  Outcome run = testing::reap(child);
  // Read only after the child has been reaped, when nothing more can be written to the file.
  run.err = read_text(files / "stderr");
  return run;
}

// The report on standard output, where every write fails: /dev/full (a full
// disk in the small) and a pipe whose reader is gone.
TEST_F(Commands, AReportLineThatCannotBeWrittenStopsTheRunAfterThePhotosInFlightWithOneLine) {
  std::vector<std::string> arguments = {"run", "--report", "-"};
  for (int i = 0; i < 6; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    save_photo(dir() / "input" / name);
    arguments.push_back("input/" + name);
  }
  // Opening /dev/full succeeds and only the writes fail, with ENOSPC, so the run starts normally
  // and meets the error at its first report line.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  // With the only read end closed, a write to the pipe raises SIGPIPE, or fails with EPIPE where
  // that signal is ignored. Expecting status 1 and a "Broken pipe" message means that the program
  // must not die of the signal.
  close(pipe_ends[0]);
  for (const auto& [fd, error] : {std::pair{full, "No space left on device"}, std::pair{pipe_ends[1], "Broken pipe"}}) {
    SCOPED_TRACE(error);
    // Clears what the previous case framed, since the outputs are counted below. The first time
    // round there is nothing to remove, which remove_all accepts.
    fs::remove_all(dir() / "output");
    const Outcome out = run_with_output_on(dir(), arguments, fd);
    close(fd);
    EXPECT_EQ(out.status, 1) << out.err;
    const std::string line = std::string("Error: 无法写入报告文件 -：") + error + "\n";
    const std::size_t at = out.err.find(line);
    EXPECT_NE(at, std::string::npos) << out.err;
    // The second search starts just behind the first match, so any repeat of the message is found.
    // The report fails once for the run, not once for each photo still being framed.
    EXPECT_EQ(out.err.find("无法写入报告文件", at + line.size()), std::string::npos) << out.err;
    std::size_t outputs = 0;
    for (const auto& entry : fs::directory_iterator(dir() / "output")) {
      // new_from_file opens an image lazily, reading little more than its header. avg() needs the
      // pixels and so makes the decoder go through the whole picture.
      EXPECT_NO_THROW(VImage::new_from_file(entry.path().c_str()).avg()) << entry.path();
      ++outputs;
    }
    EXPECT_GT(outputs, 0u);
    // Fewer than the six photos given: a run that noticed the failure only at its end would have
    // framed them all.
    EXPECT_LT(outputs, 6u);
  }
}

TEST_F(Commands, RunsAppendToTheLogsWhereTheMenusEmptyThem) {
  write_text(dir() / "input" / "broken.jpg", "not a picture");
  EXPECT_EQ(run({"run"}).status, 1);
  EXPECT_EQ(run({"run"}).status, 1);
  const std::string log = read_text(dir() / "logs" / "error.log");
  // Counts the places where a record starts, not the lines. The default-built iterator marks the
  // end. Each run fails on the one broken file, so 2 means that the second run appended; a log
  // emptied at the start would hold 1.
  const std::ptrdiff_t records = std::distance(std::sregex_iterator(log.begin(), log.end(), testing::RECORD_START),
                                               std::sregex_iterator());
  EXPECT_EQ(records, 2) << log;
}

TEST_F(Commands, WorkdirBeforeOrAfterTheSubcommandIsWhereTheRunWorks) {
  save_photo(dir() / "input" / "a.jpg");
  fs::create_directories(dir() / "outside");
  // The option is tried on both sides of the subcommand, in its short and its long form. Both runs
  // start in "outside" and have to find the settings and photos one level up.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-C", "..", "run"},
                                                    std::vector<std::string>{"run", "--workdir", ".."}}) {
    // Without this, the output of the first run would satisfy the check on the second.
    fs::remove_all(dir() / "output");
    const Outcome out = run_vellora_with(dir() / "outside", arguments);
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(fs::exists(dir() / "output" / "a.jpg")) << arguments[0];
    // The logs, too, must follow the working directory: a program that opened them before changing
    // folder would leave a logs folder here.
    EXPECT_FALSE(fs::exists(dir() / "outside" / "logs"));
  }
  const Outcome listed = run_vellora_with(dir() / "outside", {"layouts", "-C", ".."});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // Only the first line is compared; the full list is checked in the test of the languages.
  EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')),
            "watermark_left_logo                 【1】normal");
}

// How long a run that should end by itself may take before it is killed,
// so that a run that hangs fails its test rather than the suite.
constexpr std::chrono::seconds HANG_LIMIT{120};

// Runs the built program in `dir` with `arguments` and standard input on
// /dev/null, and sends it `signal` once its first photo is done, `times`
// times 20 ms apart. Killed after HANG_LIMIT (Outcome::timed_out).
Outcome signalled_run(const fs::path& dir, const std::vector<std::string>& arguments, int signal, int times = 1) {
  // The program writes to files here and not to pipes, so this function can poll its output
  // without draining anything, and the program cannot stall on a full pipe.
  const TempDir files;
  const fs::path out_path = files / "stdout";
  const fs::path err_path = files / "stderr";
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the run's files");
  const pid_t child = testing::start_vellora(dir, arguments, in, out, err);
  close(in);
  close(out);
  close(err);
  using Clock = std::chrono::steady_clock;
  // Taken from the steady clock, so a change of the system time neither shortens nor extends the
  // limit.
  const auto deadline = Clock::now() + HANG_LIMIT;
  bool sent = false;
  bool timed_out = false;
  int raw = 0;
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, filling
  // raw as it reaps it. Until then the pid cannot be reused, so the signals below reach the right
  // process.
  while (waitpid(child, &raw, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(child, SIGKILL);
      // A blocking wait after SIGKILL, so that the child is reaped and raw holds how it ended.
      waitpid(child, &raw, 0);
      timed_out = true;
      break;
    }
    // The progress line of the first finished photo contains "] 1/". Waiting for it makes sure
    // that the run has installed its handling and has work under way; a signal sent after a fixed
    // delay could come too early on a slow machine.
    if (!sent && read_text(out_path).find("] 1/") != std::string::npos) {
      for (int k = 0; k < times; ++k) {
        // Standard signals do not queue: a second one sent while the first is still pending is
        // merged into it. The pause gives the program time to take the first.
        if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(child, signal);
      }
      sent = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A run that ends by itself has its exit status and signal 0; one ended by a signal has status
  // -1 and that signal's number. A test can thus tell a program that exits with 130 from one that
  // SIGINT killed.
  return {.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
          .out = read_text(out_path),
          .err = read_text(err_path),
          .signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0,
          .timed_out = timed_out};
}

TEST_F(Commands, InterruptedOrTerminatedRunsFinishThePhotosInFlightAndStop) {
  for (int i = 0; i < 40; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".jpg";
    // Many photos of a larger size, so that the run still has work left when the signal arrives
    // after the first one.
    save_photo(dir() / "input" / name, 2400, 1600);
  }
  // By shell convention the status is 128 plus the signal's number: 130 for SIGINT (2), 143 for
  // SIGTERM (15). The program has to exit with it by itself; being killed by the signal would show
  // as -1.
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    fs::remove_all(dir() / "output");
    const Outcome out = signalled_run(dir(), {"run"}, signal);
    EXPECT_EQ(out.status, status) << out.out << out.err;
    EXPECT_EQ(out.err, "");
    // Every output whole, no temporary left, not every photo framed.
    std::size_t outputs = 0;
    for (const auto& entry : fs::directory_iterator(dir() / "output")) {
      EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
      EXPECT_NO_THROW(VImage::new_from_file(entry.path().c_str()).avg()) << entry.path();
      ++outputs;
    }
    EXPECT_GT(outputs, 0u);
    EXPECT_LT(outputs, 40u);
    // The summary still counts the 40 photos found, while its number of successes has to equal the
    // files in the output folder. Photos that were never begun do not count as failures.
    EXPECT_NE(out.out.find("共 40 张：成功 " + std::to_string(outputs) + " 张，失败 0 张"), std::string::npos)
        << out.out;
  }
}

TEST_F(Commands, PhotosThatAreNoRegularFilesFailAtOnceAndTheOthersAreFramed) {
  save_photo(dir() / "a.jpg");
  save_photo(dir() / "b.jpg");
  // Three ways for a photo to be no regular file, besides /dev/zero itself: a link to a device
  // that never ends, a FIFO whose opening for reading would wait for a writer, and a folder with a
  // photo's extension. Reading any of them as a photo could hang the run or fill the memory.
  fs::create_symlink("/dev/zero", dir() / "z.jpg");
  ASSERT_EQ(mkfifo((dir() / "fifo.jpg").c_str(), 0600), 0);
  fs::create_directory(dir() / "folder.jpg");
  // The good photos stand first and last, so the last one is framed only if the run gets past the
  // four others. The limit turns a hang into a failed test.
  const Outcome out = run_vellora_with(dir(), {"run", "a.jpg", "/dev/zero", "z.jpg", "fifo.jpg", "folder.jpg", "b.jpg"},
                                       {.total = HANG_LIMIT});
  EXPECT_EQ(out.status, 1) << out.out << out.err;
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.err,
            "Error: 文件：/dev/zero 处理失败，请检查日志\n"
            "Error: 文件：z.jpg 处理失败，请检查日志\n"
            "Error: 文件：fifo.jpg 处理失败，请检查日志\n"
            "Error: 文件：folder.jpg 处理失败，请检查日志\n");
  EXPECT_TRUE(std::regex_search(out.out, std::regex(summary(6, 2, 4, dir())))) << out.out;
  EXPECT_NO_THROW(VImage::new_from_file((dir() / "output" / "a.jpg").c_str()).avg());
  EXPECT_NO_THROW(VImage::new_from_file((dir() / "output" / "b.jpg").c_str()).avg());
  // Exactly two entries, so neither a failed photo nor a leftover temporary file has a place in
  // the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir() / "output"), fs::directory_iterator()), 2);
  const std::string log = read_text(dir() / "logs" / "error.log");
  // The console only points to the log; the reason for each failure has to be found there.
  for (const char* photo : {"/dev/zero", "z.jpg", "fifo.jpg", "folder.jpg"}) {
    EXPECT_NE(log.find(std::string(" - root - ERROR - Error: ") + photo + " is not a regular file\n"), std::string::npos)
        << photo << "\n" << log;
  }
}

TEST_F(Commands, AFifoAmongThePhotosNeitherHoldsTheRunNorItsInterrupt) {
  std::vector<std::string> arguments = {"run"};
  for (int i = 0; i < 40; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".jpg";
    save_photo(dir() / name, 1200, 800);
    arguments.push_back(name);
    // Places the FIFO second, right after p0.jpg, so that the run comes to it early, around the
    // time the first photo is done and the interrupt is sent.
    if (i == 0) arguments.emplace_back("fifo.jpg");
  }
  ASSERT_EQ(mkfifo((dir() / "fifo.jpg").c_str(), 0600), 0);
  const Outcome run = signalled_run(dir(), arguments, SIGINT);
  // Status 130 shows the orderly stop after an interrupt. A worker stuck in opening the FIFO would
  // keep the run from ending, and timed_out would be set.
  EXPECT_EQ(run.status, 130) << run.out << run.err;
  EXPECT_FALSE(run.timed_out);
  std::size_t outputs = 0;
  for (const auto& entry : fs::directory_iterator(dir() / "output")) {
    EXPECT_NO_THROW(VImage::new_from_file(entry.path().c_str()).avg()) << entry.path();
    ++outputs;
  }
  EXPECT_GT(outputs, 0u);
  EXPECT_LT(outputs, 40u);
}

TEST_F(Commands, ASecondInterruptEndsTheRunAtOnceWithoutWaitingForThePhotosInFlight) {
  std::vector<std::string> arguments = {"run"};
  for (int i = 0; i < 20; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".jpg";
    save_photo(dir() / name, 2400, 1600);
    arguments.push_back(name);
  }
  const Outcome run = signalled_run(dir(), arguments, SIGINT, 2);
  // Unlike after a single interrupt, the process has to end by the signal itself, so .signal is
  // checked here and not an exit status of 130.
  EXPECT_EQ(run.signal, SIGINT) << run.status << run.out << run.err;
  EXPECT_FALSE(run.timed_out);
  // Whatever was written is whole: an output is only renamed into place.
  for (const auto& entry : fs::directory_iterator(dir() / "output")) {
    // Other extensions are passed over: a run that ends at once may leave a temporary file behind,
    // and that one need not be a whole picture.
    if (entry.path().extension() == ".jpg") {
      EXPECT_NO_THROW(VImage::new_from_file(entry.path().c_str()).avg()) << entry.path();
    }
  }
}

TEST_F(Commands, PreviewOfADeviceOrAFifoFailsAtOnce) {
  ASSERT_EQ(mkfifo((dir() / "fifo.jpg").c_str(), 0600), 0);
  // The loop variable is a std::string, made from each literal, so that the message below can be
  // put together with +.
  for (const std::string photo : {"/dev/zero", "fifo.jpg"}) {
    const Outcome run = run_vellora_with(dir(), {"preview", photo}, {.total = HANG_LIMIT});
    EXPECT_EQ(run.status, 1) << photo;
    EXPECT_FALSE(run.timed_out) << photo;
    // Preview deals with one photo and gives the reason on the console, where run refers to the
    // log.
    EXPECT_EQ(run.err, "Error: 文件：" + photo + " 预览失败：" + photo + " is not a regular file\n");
    EXPECT_FALSE(fs::exists(dir() / "preview.jpg")) << photo;
  }
}

// The settings' check opens a logo without waiting on it, and refuses it
// before any photo.
TEST_F(Commands, ALogoAtADeviceStopsTheRunAtOnce) {
  save_photo(dir() / "input" / "a.jpg");
  // Removed first, because create_symlink fails when the name is already taken.
  fs::remove(dir() / "logos" / "default.png");
  fs::create_symlink("/dev/zero", dir() / "logos" / "default.png");
  const Outcome run = run_vellora_with(dir(), {"run", "-l", "watermark_left_logo"}, {.total = HANG_LIMIT});
  // Status 2, as for any bad setting, although the fault lies in the file that the setting names.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.err,
            "Error: settings key 'logo.default.path' must be a readable file, found './logos/default.png', which is "
            "not a regular file\n");
  EXPECT_FALSE(fs::exists(dir() / "output" / "a.jpg"));
}

TEST_F(Commands, ALogFileThatIsAFifoStopsTheStartAtOnce) {
  save_photo(dir() / "input" / "a.jpg");
  fs::create_directories(dir() / "logs");
  // Opening a FIFO for writing waits until a reader comes, and none does here. The start has to
  // look at the kind of file first, or it would hang before it could report anything.
  ASSERT_EQ(mkfifo((dir() / "logs" / "error.log").c_str(), 0600), 0);
  const Outcome run = run_vellora_with(dir(), {"run"}, {.total = HANG_LIMIT});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.err, "Error: cannot open log files in ./logs: ./logs/error.log is not a regular file\n");
  EXPECT_FALSE(fs::exists(dir() / "output"));
}

// Rows of the preview's column starting at `left` (a tile wide): whether the
// row shows any of the photo's green, and whether it holds dark ink in its
// left three quarters only, as a label does (a bar's texts reach its right
// edge).
struct RowSeen {
  bool green = false;
  bool label = false;
};

// Expects a preview of three channels with one byte each. Returns one RowSeen for each row, top to
// bottom, which the tile count walks through.
std::vector<RowSeen> rows_of(const VImage& preview, int left) {
  const int width = 800;
  const VImage column = preview.crop(left, 0, width, preview.height());
  std::size_t size = 0;
  // The buffer belongs to the caller and is released with g_free below. It holds the rows without
  // padding, so pixel (x, y) starts at (y * 800 + x) * 3: for x = 5, y = 2 that is 4815.
  const auto* pixels = static_cast<const unsigned char*>(column.write_to_memory(&size));
  std::vector<RowSeen> rows(static_cast<std::size_t>(preview.height()));
  for (int y = 0; y < preview.height(); ++y) {
    bool dark_left = false;
    bool ink_right = false;
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = pixels + (std::size_t(y) * width + std::size_t(x)) * 3;
      // The photo's green is (0, 200, 0). The margins of 50 and 100 allow for the changes JPEG
      // makes, while white, grey and black still fail because their three channels are alike.
      if (p[1] > 150 && p[0] < 100 && p[2] < 100) rows[std::size_t(y)].green = true;
      const bool dark = p[0] < 90 && p[1] < 90 && p[2] < 90;
      if (x < width * 3 / 4 && dark) dark_left = true;
      // The right quarter, columns 600 to 799, is judged more strictly than the left part: any
      // channel below 230 already counts as ink. Even pale text or a photo's edge there keeps a
      // row from passing as a label.
      if (x >= width * 3 / 4 && (p[0] < 230 || p[1] < 230 || p[2] < 230)) ink_right = true;
    }
    rows[std::size_t(y)].label = dark_left && !ink_right;
  }
  g_free(const_cast<unsigned char*>(pixels));
  return rows;
}

// An EXIF block with a maker note in the form Canon bodies write, an IFD
// whose values lie at offsets from the TIFF header, so that the note reads
// right only where nothing has moved:
//     8 IFD0: Make "Canon" at 50, Model "Canon EOS R5" at 60, Exif IFD at 80
//    80 Exif IFD: the maker note, 102 bytes at 100
//   100 the note: ImageType at 150, OwnerName (32 bytes) at 170, CanonModelID
std::string block_with_maker_note() {
  using namespace testing;
  // The filler of zero bytes does part of the work: it ends the texts, pads the owner's name and
  // serves as the "no further IFD" offset behind each table.
  TiffBytes b(true, 210, '\0');
  b.u32(4, 8);
  // An IFD is a two-byte count, then entries of 12 bytes, then a four-byte offset of the next IFD.
  // Three entries from 10 on lie at 10, 22 and 34 and end at 46; the offset ends at 50, where the
  // first text starts.
  b.count(8, 3);
  // The count of an ASCII value includes its closing zero: 6 for "Canon", 13 for "Canon EOS R5". A
  // changed text needs a changed count.
  b.entry(10, 0x010F, TIFF_ASCII, 6, 50);
  b.entry(22, 0x0110, TIFF_ASCII, 13, 60);
  b.entry(34, 0x8769, TIFF_LONG, 1, 80);
  b.text(50, "Canon");
  b.text(60, "Canon EOS R5");
  b.count(80, 1);
  // The note covers bytes 100 to 201: its last value starts at 170 and is 32 bytes long, which
  // ends at 202. Values added to the note need a larger count here and perhaps a larger block.
  b.entry(82, 0x927C, TIFF_UNDEFINED, 102, 100);
  b.count(100, 3);
  b.entry(102, 0x0006, TIFF_ASCII, 16, 150);
  b.entry(114, 0x0009, TIFF_ASCII, 32, 170);
  // A single LONG fits into the entry's four value bytes, so this is the value itself and not an
  // offset as in the two entries above.
  b.entry(126, 0x0010, TIFF_LONG, 1, 0x80000421);
  b.text(150, "Canon EOS R5 MN");
  b.text(170, "A Photographer");
  return b.bytes;
}

// Returns the raw block as the program's own reader finds it, or nullopt when the photo carries
// none, so tests can compare bytes and sizes and not only the tags that exiftool shows.
std::optional<std::string> exif_block_of(const fs::path& photo) {
  return photo::read_embedded_metadata(testing::read_bytes(photo), photo.string()).exif;
}

// The tags an output must show: the source's, but for the GPS ones.
std::map<std::string, std::string> without_gps(std::map<std::string, std::string> tags) {
  // Matches "GPS" anywhere in the name, since the listing's names begin with a group, as in
  // "GPS:GPSLatitude", and values that exiftool derives from the position may stand under another
  // group. The map is taken by value, so the caller's listing stays whole.
  std::erase_if(tags, [](const auto& tag) { return tag.first.find("GPS") != std::string::npos; });
  return tags;
}

TEST_F(Commands, RemoveGpsTakesThePositionOutOfTheOutputsAndKeepsEveryOtherTag) {
  const fs::path jpeg = dir() / "input" / "canon.jpg";
  testing::jpeg_with_block(jpeg, block_with_maker_note());
  const std::vector<std::string> gps = {"-GPSLatitude=34.05",    "-GPSLatitudeRef=N",      "-GPSLongitude=118.25",
                                        "-GPSLongitudeRef=W",    "-GPSAltitude=89.5",      "-GPSDateStamp=2023:01:02",
                                        "-GPSTimeStamp=03:04:05", "-GPSImgDirection=123.5"};
  std::vector<std::string> tags = {"-ExposureTime=1/250", "-FNumber=2.8", "-ISO=400", "-Artist=Someone",
                                   "-DateTimeOriginal=2023:01:02 03:04:05"};
  tags.insert(tags.end(), gps.begin(), gps.end());
  testing::exiftool_write(jpeg, tags);
  const fs::path png = dir() / "input" / "pixel.png";
  testing::position_image(30, 20).pngsave(png.c_str());
  // Added only now, after the JPEG has been written: its block already has a make and a model, and
  // these would replace them.
  tags.insert(tags.end(), {"-Make=Google", "-Model=Pixel 8"});
  testing::exiftool_write(png, tags);

  const std::map<std::string, std::string> jpeg_tags = testing::exiftool_listing(jpeg);
  // These ASSERTs check the source photos before the program runs. If the note or the position had
  // not been written, the comparisons below could pass without testing anything.
  ASSERT_EQ(jpeg_tags.at("Canon:OwnerName"), "A Photographer");
  ASSERT_EQ(jpeg_tags.at("Canon:CanonImageType"), "Canon EOS R5 MN");
  ASSERT_EQ(jpeg_tags.at("GPS:GPSLatitude"), "34.05");
  ASSERT_EQ(jpeg_tags.count("ExifTool:Warning"), 0u);
  const std::map<std::string, std::string> png_tags = testing::exiftool_listing(png);
  ASSERT_EQ(png_tags.at("GPS:GPSLongitude"), "118.25");

  Outcome out = run({"run", "--set", "base.remove_gps=true"});
  ASSERT_EQ(out.status, 0) << out.out << out.err;
  for (const auto& [name, source_tags] : {std::pair{"canon.jpg", jpeg_tags}, std::pair{"pixel.png", png_tags}}) {
    SCOPED_TRACE(name);
    const fs::path framed = dir() / "output" / name;
    const std::map<std::string, std::string> framed_tags = testing::exiftool_listing(framed);
    // Compares the complete listings, so a lost tag, a changed value or a new warning from
    // exiftool about a damaged note fails the test, and so does a GPS tag that is left.
    EXPECT_EQ(framed_tags, without_gps(source_tags));
    // The same size is a sign that the position was taken out in place. The maker note's values
    // lie at offsets from the TIFF header, so closing the gap would move them away from where the
    // note points.
    EXPECT_EQ(exif_block_of(framed)->size(), exif_block_of(dir() / "input" / name)->size());
  }
  // A block that cannot be edited is left out with a warning, so the absence of one shows that
  // both blocks were really edited.
  EXPECT_EQ(read_text(dir() / "logs" / "all.log").find("WARNING"), std::string::npos)
      << read_text(dir() / "logs" / "all.log");

  // Off, the block is the source's byte for byte.
  out = run({"run"});
  ASSERT_EQ(out.status, 0) << out.out << out.err;
  for (const char* name : {"canon.jpg", "pixel.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(exif_block_of(dir() / "output" / name), exif_block_of(dir() / "input" / name));
  }
}

// A block whose GPS data cannot be told apart from the rest is not carried
// at all, and the log says why; the photo is framed all the same.
TEST_F(Commands, RemoveGpsLeavesOutABlockItCannotEditAndSaysSo) {
  // A minimal block whose one entry points back to its own table. The table takes 2 + 12 + 4 = 18
  // bytes from offset 8, which are the numbers the expected log line quotes. Clearing "the GPS
  // IFD" would clear IFD0.
  testing::TiffBytes looping(false, 40, '\0');
  looping.u32(4, 8);
  looping.count(8, 1);
  looping.entry(10, 0x8825, testing::TIFF_LONG, 1, 8);  // the GPS IFD is IFD0 itself
  const fs::path photo = dir() / "input" / "loop.jpg";
  testing::jpeg_with_block(photo, looping.bytes);

  const Outcome out = run({"run", "--set", "base.remove_gps=true"});
  // The photo counts as framed: a block left out brings a warning, not a failure.
  ASSERT_EQ(out.status, 0) << out.out << out.err;
  EXPECT_NE(out.out.find("\n警告：文件：./input/loop.jpg 的位置信息无法安全去除，输出不含 EXIF\n"), std::string::npos)
      << out.out;
  EXPECT_EQ(exif_block_of(dir() / "output" / "loop.jpg"), std::nullopt);
  const std::string log = read_text(dir() / "logs" / "all.log");
  EXPECT_NE(log.find(" - entity.image_container - WARNING - ./input/loop.jpg: the EXIF block is left out of the "
                     "output, its GPS data cannot be removed: GPS IFD at offset 8 (18 bytes) overlaps IFD0\n"),
            std::string::npos)
      << log;
}

TEST_F(Commands, PreviewShowsTenLabelledTilesTwoToARow) {
  // A flat green photo: each tile shows it in one block of rows.
  (VImage::black(1700, 1100) + std::vector<double>{0, 200, 0}).cast(VIPS_FORMAT_UCHAR).jpegsave(
      (dir() / "input" / "green.jpg").c_str());
  const Outcome out = run({"preview", "--no-shadow"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, (dir() / "preview.jpg").string() + "\n");
  const VImage preview = VImage::new_from_file((dir() / "preview.jpg").c_str());
  // Two tiles 800 wide with a gap of 24 before, between and after them: 2 * 824 + 24 = 1672. The
  // columns therefore start at 24 and 848.
  EXPECT_EQ(preview.width(), 2 * (800 + 24) + 24);
  int tiles = 0;
  for (const int left : {24, 24 + 800 + 24}) {
    // Each tile is a block of green rows with a label somewhere above it,
    // after the block before.
    // A block is 20 rows or more: the JPEG's colour blocks smear a little
    // green into the rows at a tile's dark edges.
    const std::vector<RowSeen> rows = rows_of(preview, left);
    // Set by a label row and cleared by the tile that uses it, so two tiles under a single label
    // fail. It starts anew for each column.
    bool labelled = false;
    for (std::size_t y = 0; y < rows.size();) {
      // Finds the end of the green run that starts at y. A run of 20 rows or more is a tile; a
      // shorter one is skipped without using up the label seen before it.
      std::size_t end = y;
      while (end < rows.size() && rows[end].green) ++end;
      if (end - y >= 20) {
        EXPECT_TRUE(labelled) << "tile " << tiles + 1 << " at " << left << ", row " << y;
        ++tiles;
        labelled = false;
      }
      // No green in this row: note a label if there is one, then move on by a row. Without the
      // step forward y would stay where it is and the loop would not end.
      if (end == y) {
        if (rows[y].label) labelled = true;
        ++end;
      }
      y = end;
    }
  }
  EXPECT_EQ(tiles, 10);
  EXPECT_FALSE(fs::exists(dir() / "output"));

  // A named photo that is missing is an error of the photo, with status 1. There is no falling
  // back to the green photo in the input folder.
  const Outcome named = run({"preview", "--out", "elsewhere.jpg", "input/missing.jpg"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err.rfind("Error: 文件：input/missing.jpg 预览失败：", 0), 0u) << named.err;
}

// The layouts' names are console texts, in the language of the run; the
// preview's labels are drawn in Chinese whatever the language.
TEST_F(Commands, LayoutsListSpeaksTheLanguageOfTheRunAndThePreviewDoesNot) {
  write_text(dir() / "config.yaml", testing::sample_with({{"base:\n", "base:\n  language: en\n"}}));
  const Outcome listed = run({"layouts"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "watermark_left_logo                 【1】Normal\n"
            "watermark_right_logo                【2】Normal (logo on the right)\n"
            "dark_watermark_left_logo            【3】Normal (black and red)\n"
            "dark_watermark_right_logo           【4】Normal (black and red, logo on the right)\n"
            "custom_watermark                    【5】Normal (custom settings)\n"
            "square                              【6】1:1 fill\n"
            "simple                              【7】Simple\n"
            "background_blur                     【8】Blurred background\n"
            "background_blur_with_white_border   【9】Blurred background + white border\n"
            "pure_white_margin                   【10】White border\n");
  EXPECT_EQ(listed.err, "");

  save_photo(dir() / "input" / "a.jpg");
  // The settings file now says en, so --lang zh is what makes this run Chinese, while the next one
  // follows the file.
  const Outcome chinese = run({"--lang", "zh", "preview", "--out", "zh.jpg"});
  const Outcome english = run({"preview", "--out", "en.jpg"});
  ASSERT_EQ(chinese.status, 0) << chinese.err;
  ASSERT_EQ(english.status, 0) << english.err;
  // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both JPEG files into the test's
  // output when they differ.
  EXPECT_TRUE(read_text(dir() / "en.jpg") == read_text(dir() / "zh.jpg")) << "the previews differ";
}

TEST_F(Commands, InitMakesAWorkingDirectoryAndNeverReplacesItsSettings) {
  const Outcome made = run({"init", "fresh"});
  EXPECT_EQ(made.status, 0) << made.err;
  const fs::path fresh = dir() / "fresh";
  EXPECT_EQ(made.out, "工作目录已就绪：" + fresh.string() + "\n下一步：把照片放进 " + (fresh / "input").string() +
                          "，然后运行 vellora -C " + fresh.string() + " run\n");
  EXPECT_TRUE(fs::is_directory(fresh / "input"));
  EXPECT_TRUE(fs::is_directory(fresh / "output"));
  // The logos are named by absolute paths that exist.
  const std::string config = read_text(fresh / "config.yaml");
  // The path comes from the build's source folder. The new settings have to name the logos
  // absolutely, because a path such as ./logos would be looked up from the new working directory.
  const std::string logo = std::string(VELLORA_SOURCE_DIR) + "/workdir/logos/canon.png";
  EXPECT_NE(config.find("      path: " + logo + "\n"), std::string::npos) << config;
  EXPECT_TRUE(fs::exists(logo));
  EXPECT_EQ(config.find("./logos"), std::string::npos);

  const std::string before = read_text(dir() / "config.yaml");
  // Without a folder, init works on the current one, which already has settings. That is no error:
  // status 0, a line saying so, and the file unchanged.
  const Outcome again = run({"init"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.rfind("已有 " + (dir() / "config.yaml").string() + "，未改动\n", 0), 0u) << again.out;
  EXPECT_EQ(read_text(dir() / "config.yaml"), before);
}

TEST_F(Commands, InitWithALanguageSpeaksItAndWritesItIntoTheNewSettingsOnly) {
  const Outcome made = run({"init", "--lang", "en", "fresh"});
  EXPECT_EQ(made.status, 0) << made.err;
  const fs::path fresh = dir() / "fresh";
  EXPECT_EQ(made.out, "Working directory ready: " + fresh.string() + "\nNext: put photos into " +
                          (fresh / "input").string() + ", then run vellora -C " + fresh.string() + " run\n");
  // The shipped file's line, its comment above it kept.
  const std::string config = read_text(fresh / "config.yaml");
  // The searched text spans the comment before the line and the section after it, so it shows that
  // the value was changed in place and no second language line was added beside it.
  EXPECT_NE(config.find("  # file: zh.\n  language: en\nglobal:\n"), std::string::npos) << config;
  EXPECT_EQ(config.find("language: zh"), std::string::npos) << config;

  const std::string before = read_text(dir() / "config.yaml");
  // Here --lang only chooses the language of the messages, since settings that already exist are
  // not to be edited.
  const Outcome again = run({"--lang", "en", "init"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.rfind((dir() / "config.yaml").string() + " already exists, left unchanged\n", 0), 0u)
      << again.out;
  EXPECT_EQ(read_text(dir() / "config.yaml"), before);

  // Without --lang the shipped language stays.
  EXPECT_EQ(run({"init", "plain"}).status, 0);
  EXPECT_NE(read_text(dir() / "plain" / "config.yaml").find("\n  language: zh\n"), std::string::npos);
}

TEST_F(Commands, HelpAndVersionPrintAndExitWithoutTouchingTheFolder) {
  const Outcome help = run({"run", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--input", "--output", "--layout", "--quality", "--no-shadow",
                             "--white-margin", "--ratio-padding", "--no-logo", "--set", "--report", "PHOTO"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(run({"--help"}).out.find("--workdir"), std::string::npos);
  const Outcome version = run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("vellora [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
  // Neither the help nor the version, with or without a subcommand, may start the logs, so that
  // asking for help leaves an arbitrary folder as it was.
  EXPECT_FALSE(fs::exists(dir() / "logs"));
}

// With --lang en a run with a failure, its usage errors and the help speak
// English: whole lines, and no Chinese anywhere but in the user's own data.
TEST_F(Commands, InEnglishARunWithAFailureItsUsageErrorsAndTheHelpHoldNoChinese) {
  save_photo(dir() / "input" / "a.jpg");
  write_text(dir() / "input" / "broken.jpg", "not a photo");
  const Outcome out = run({"--lang", "en", "run"});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.out.rfind("2 photos to frame\n", 0), 0u) << out.out;
  EXPECT_TRUE(std::regex_search(out.out, std::regex("\n2 photos: 1 framed, 1 failed, in [0-9]+\\.[0-9] s; output folder: " +
                                                    (dir() / "output").string() + "; errors in " +
                                                    (dir() / "logs" / "error.log").string() + "\n$")))
      << out.out;
  EXPECT_EQ(out.err, "Error: ./input/broken.jpg could not be framed, see the logs\n");
  // first_han gives back the first Chinese text it finds, so an empty result means there is none,
  // and a failure shows the words that were left untranslated.
  EXPECT_EQ(testing::first_han(out.out + out.err), "");

  // One photo is counted in the singular.
  const Outcome one = run({"run", "input/a.jpg", "--lang", "en"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind("1 photo to frame\n", 0), 0u) << one.out;
  EXPECT_NE(one.out.find("\n1 photo: 1 framed, 0 failed, in "), std::string::npos) << one.out;

  struct Usage {
    std::vector<std::string> arguments;
    std::string line;
  };
  // One refusal for each of three causes: an unknown setting, a missing command and an option
  // without its value. The folder w does not exist either, yet the missing command is what gets
  // reported.
  for (const Usage& u : {
           Usage{{"--lang", "en", "run", "--set", "base.nothing=1"}, "Unknown setting: base.nothing\n"},
           Usage{{"--lang", "en", "-C", "w"},
                 "Usage error: a command is missing: run, preview, layouts or init (see vellora --help)\n"},
           Usage{{"--lang", "en", "run", "--report"},
                 "Usage error: --report: 1 required FILE missing (see vellora --help)\n"},
       }) {
    // These errors arise while the command line is still being read, so the language has to be
    // known before the parsing has succeeded.
    const Outcome refused = run(u.arguments);
    EXPECT_EQ(refused.status, 2) << u.line;
    EXPECT_EQ(refused.err, u.line);
  }

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--lang", "en", "--help"}, {"run", "--help", "--lang", "en"},
        {"--lang", "en", "preview", "--help"}, {"--lang=en", "layouts", "--help"}, {"--lang", "en", "init", "--help"}}) {
    // The language is given before the command, after --help and as --lang=en; whichever comes
    // first, the help has to come out in English.
    const Outcome help = run(arguments);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(testing::first_han(help.out), "") << arguments[2];
    EXPECT_NE(help.out.find("Usage: vellora"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\nExamples:\n  vellora "), std::string::npos) << help.out;
  }
  const Outcome run_help = run({"--lang", "en", "run", "--help"});
  EXPECT_NE(run_help.out.find("\n  -q,--quality N              JPEG quality, 1 to 100 (base.quality)\n"), std::string::npos)
      << run_help.out;
}

// The language of the settings file is the run's when --lang is not given,
// and --lang zh wins over it.
TEST_F(Commands, TheSettingsLanguageSpeaksUnlessLangSaysOtherwise) {
  std::string text = SAMPLE_CONFIG;
  // Replaces the six characters of "base:\n", line end included, and so puts the language in as
  // the first key of that section.
  text.replace(text.find("base:\n"), 6, "base:\n  language: en\n");
  write_text(dir() / "config.yaml", text);
  // The refused --set is reported in the file's language, so the settings file has to be read for
  // its language before the override is judged.
  EXPECT_EQ(run({"run", "--set", "base.nothing=1"}).err, "Unknown setting: base.nothing\n");
  EXPECT_EQ(run({"--lang", "zh", "run", "--set", "base.nothing=1"}).err, "未知的设置项：base.nothing\n");
}

}  // namespace
}  // namespace vellora
