/*
 * Drives the slideshow maker through its public functions inside a throwaway working directory and
 * checks what it leaves there: the console text, the picture list, the videos, the saved settings
 * and the log records. The tests that look at real videos make their pictures with libvips and
 * their music with ffmpeg, then read the result back with ffprobe, so both programs must be on
 * PATH. Failures and hangs are staged by a shell script that stands in for ffmpeg. The fixture
 * changes the working directory and PATH of the whole process and puts them back after each test,
 * so these tests cannot run side by side as threads of one process.
 */
#include "video/gen_video.h"

#include "lang/messages.h"
#include "support/config_sample.h"
#include "support/test_log.h"
#include "support/testutil.h"
#include "util/errors.h"
#include "util/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips8>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vellora::video {
namespace {

namespace fs = std::filesystem;
using settings::Value;
using vellora::testing::has_ended;
using vellora::testing::read_text;
using vellora::testing::SAMPLE_CONFIG;
using vellora::testing::TempDir;
using vellora::testing::write_text;

// An 8x6 flat-colour JPEG.
void write_jpeg(const fs::path& path, double red) {
  // The black image lends only its size; the three numbers become the bands of a constant image.
  // The cast brings the pixels to 8 bits and the interpretation marks the bands as sRGB before the
  // JPEG is written.
  vips::VImage::black(8, 6)
      .new_from_image(std::vector<double>{red, 40, 90})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .jpegsave(path.c_str());
}

// A sine tone of `seconds` as MP3, made by ffmpeg itself.
void write_tone(const fs::path& path, int seconds) {
  const process::Result made =
      process::run("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=" + std::to_string(seconds), process::path_argument(path)});
  // A fatal assertion in a helper returns from the helper only, so after a failure here the
  // calling test still runs on, without its music file.
  ASSERT_TRUE(made.succeeded()) << made.describe_end();
}

// The entries of the first stream of `kind` ("v" or "a") that ffprobe gives.
std::map<std::string, std::string> probe(const fs::path& video, const std::string& kind) {
  // The index ":0" keeps the answer to one stream, and noprint_wrappers drops the section lines,
  // which leaves plain "key=value" lines. For a video without such a stream the map stays empty,
  // and the callers' at() then throws and fails the test.
  const process::Result probed =
      process::run("ffprobe", {"-v", "error", "-select_streams", kind + ":0", "-show_entries",
                               "stream=codec_name,width,height,r_frame_rate,pix_fmt,color_range,duration", "-of",
                               "default=noprint_wrappers=1", process::path_argument(video)});
  std::map<std::string, std::string> entries;
  std::istringstream lines(probed.output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t eq = line.find('=');
    // The split is at the first "=", so "r_frame_rate=24/1" is stored as "24/1" under
    // "r_frame_rate"; a line without "=" is passed over.
    if (eq != std::string::npos) entries[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return entries;
}

// The .mp4 files of `folder` by name.
std::vector<std::string> videos_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".mp4") names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order. Sorting by bytes puts names that begin with a
  // digit before those that begin with a letter, so a time-stamped video comes ahead of "old.mp4"
  // and of its "temp_" twin; the tests rely on this when they take videos[0].
  std::sort(names.begin(), names.end());
  return names;
}

// Every test runs in a fresh working directory, where "help.txt", "temp.txt"
// and "bin" land.
class Slideshow : public ::testing::Test {
protected:
  void SetUp() override {
    m_before = fs::current_path();
    fs::current_path(m_dir.path());
    fs::create_directories("output");
  }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time m_dir goes. PATH is put back only where a test changed it.
  void TearDown() override {
    fs::current_path(m_before);
    if (m_path_before) setenv("PATH", m_path_before->c_str(), 1);
  }

  // PATH with `which` alone on it, so no ffmpeg is found there.
  void hide_ffmpeg() {
    m_path_before = std::getenv("PATH");
    const fs::path tools = m_dir / "tools";
    fs::create_directories(tools);
    // The real `which` has to be looked up while the old PATH is still in force, so this comes
    // before setenv. It must stay reachable because get_ffmpeg_path asks it for the answer.
    fs::create_symlink(*process::find_program("which"), tools / "which");
    setenv("PATH", tools.c_str(), 1);
  }

  // An ffmpeg first on PATH that runs `script` (sh) with ffmpeg's
  // arguments; `$last` holds the last of them, the video it makes.
  void fake_ffmpeg(const std::string& script) {
    m_path_before = std::getenv("PATH");
    const fs::path fake = m_dir / "fake";
    // The loop without a list walks the script's own arguments and does nothing with them, which
    // leaves the last one in `last` when it ends.
    write_text(fake / "ffmpeg", "#!/bin/sh\nfor last; do :; done\n" + script);
    fs::permissions(fake / "ffmpeg", fs::perms::owner_all);
    // The old PATH stays behind the fake folder, so the script still finds commands such as sleep,
    // and the code under test still finds `which`.
    setenv("PATH", (fake.string() + ":" + *m_path_before).c_str(), 1);
  }

  // Returns all that the run wrote on its console stream. The fetch source is empty, so a missing
  // ffmpeg leads to the install hint and no test reaches for the network.
  std::string make(const Value& gap, std::chrono::seconds stall_timeout = std::chrono::seconds(0),
                   const std::string& folder = "./output") {
    std::ostringstream out;
    generate_video(folder, gap, FetchSource{}, out, stall_timeout);
    return out.str();
  }

  TempDir m_dir;
  fs::path m_before;
  // Holds PATH as it was before hide_ffmpeg or fake_ffmpeg replaced it; without a value the test
  // left PATH alone. Calling both in one test would keep the already changed PATH as the one to
  // restore.
  std::optional<std::string> m_path_before;
};

TEST(IsInteger, AcceptsWholeNumbersInAnyFormAndFiniteReals) {
  struct Case {
    const char* name;
    Value value;
    bool expected;
  };
  // A number and a text are judged differently: the real 2.5 passes because it is finite, while
  // the text "3.0" fails because a text may hold only blanks around, a sign and digits.
  const Case cases[] = {
      {"int", Value(3), true},
      {"zero", Value(0), true},
      {"real", Value(2.5), true},
      {"infinity", Value(std::numeric_limits<double>::infinity()), false},
      {"not a number", Value(std::numeric_limits<double>::quiet_NaN()), false},
      {"text with blanks and sign", Value(" -7 "), true},
      {"text with plus", Value("+3"), true},
      {"text real", Value("3.0"), false},
      {"text word", Value("abc"), false},
      {"empty text", Value(""), false},
      {"sign alone", Value("-"), false},
      {"null", Value(), false},
      {"list", Value(settings::Sequence{Value(1)}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_integer(c.value), c.expected) << c.name;
}

TEST_F(Slideshow, FfmpegIsFoundOnThePathFirstThenInTheLocalBinFolder) {
  EXPECT_EQ(get_ffmpeg_path(), process::find_program("ffmpeg")->string());
  hide_ffmpeg();
  EXPECT_EQ(get_ffmpeg_path(), "");
  // An empty file without execute permission is enough here, since the local copy is looked for by
  // existence alone.
  write_text("bin/ffmpeg", "");
  EXPECT_EQ(get_ffmpeg_path(), "./bin/ffmpeg");
}

TEST_F(Slideshow, MissingFfmpegWithoutFetchAddressSaysHowToInstallIt) {
  hide_ffmpeg();
  write_jpeg("output/a.jpg", 200);
  EXPECT_EQ(make(Value(1)),
            "- 找不到ffmpeg。正在下载...\n"
            "- 未配置 ffmpeg 的下载地址，无法自动下载。请安装 ffmpeg（Debian：sudo apt install ffmpeg），"
            "或将 ffmpeg 可执行文件放到 bin 文件夹中，命名为 ffmpeg\n");
  // The folder is made even though nothing is fetched, so the place the message names is ready for
  // the user's own ffmpeg.
  EXPECT_TRUE(fs::is_directory("bin"));
  // No list means the run stopped before it gathered the pictures.
  EXPECT_FALSE(fs::exists("temp.txt"));
}

TEST_F(Slideshow, InEnglishMissingFfmpegWithoutFetchAddressSaysHowToInstallIt) {
  // The console texts follow the language of the run; the tests without this scope expect the
  // Chinese ones.
  lang::LanguageScope english(lang::Language::English);
  hide_ffmpeg();
  write_jpeg("output/a.jpg", 200);
  EXPECT_EQ(make(Value(1)),
            "- ffmpeg not found. Downloading...\n"
            "- No address to download ffmpeg from is set, so it cannot be downloaded. Install ffmpeg (Debian: sudo "
            "apt install ffmpeg), or put the ffmpeg program in the bin folder, named ffmpeg\n");
}

TEST_F(Slideshow, ListsJpegsByCodePointQuotedAndMakesA4kH264Video) {
  // The names tell code point order from other orders: "IMG_10" precedes "IMG_2" because "1" is
  // below "2", and "Z" precedes "a" because capitals come first. They also cover both extensions
  // in both cases.
  for (const char* name : {"IMG_2.jpg", "IMG_10.jpg", "a.jpeg", "Z.JPG", "it's.JPEG"}) {
    write_jpeg(fs::path("output") / name, 200);
  }
  // None of these is a picture of the slideshow.
  write_jpeg("output/c.png", 200);
  write_jpeg("output/.hidden.jpg", 200);
  // The picture list holds one file per line, so a line break inside a name would split its entry
  // in two; such a picture is left out and reported.
  write_jpeg("output/bad\nfile 'x.jpg", 200);
  fs::create_directories("output/sub.jpg");
  write_jpeg("output/sub.jpg/d.jpg", 200);
  write_text("output/old.mp4", "");

  const std::string shown = make(Value(1));

  // Inside single quotes a quote cannot be escaped, so the one in "it's" is written as a closing
  // quote, a backslash with a quote, and an opening quote again.
  EXPECT_EQ(read_text("temp.txt"),
            "file './output/IMG_10.jpg'\n"
            "file './output/IMG_2.jpg'\n"
            "file './output/Z.JPG'\n"
            "file './output/a.jpeg'\n"
            "file './output/it'\\''s.JPEG'\n");
  const std::vector<std::string> videos = videos_in("output");
  ASSERT_EQ(videos.size(), 2u) << shown;
  const std::string video = videos[0];
  ASSERT_EQ(videos[1], "old.mp4");
  EXPECT_EQ(video.size(), 14u + 4u);
  // The stamp is 14 digits, so the first character that is no digit is the dot at index 14.
  EXPECT_EQ(video.find_first_not_of("0123456789"), 14u);
  // Only the name with the line break is reported, with the break shown as a backslash and "n".
  // The PNG, the hidden file and the folder are passed over in silence.
  EXPECT_EQ(shown,
            "- 跳过文件名含控制字符的图片：bad\\nfile 'x.jpg\n"
            "\ro 视频拼接成功，输出至：./output/" +
                video +
                "\n"
                "\r- 未找到 bgm.mp3 文件，跳过附加 bgm 步骤。\n"
                "o 视频生成成功，路径为：./output/" +
                video + "\n");

  const auto stream = probe(fs::path("output") / video, "v");
  EXPECT_EQ(stream.at("codec_name"), "h264");
  // The pictures are 8 by 6 pixels, so this size can only come from scaling them up.
  EXPECT_EQ(stream.at("width"), "3840");
  EXPECT_EQ(stream.at("height"), "2160");
  EXPECT_EQ(stream.at("r_frame_rate"), "24/1");
  EXPECT_EQ(stream.at("pix_fmt"), "yuv420p");
  EXPECT_EQ(stream.at("color_range"), "tv");
  // Five pictures a second apart last close to five seconds; a list line
  // that ffmpeg read as anything but its one file would lose a second.
  EXPECT_GT(std::stod(stream.at("duration")), 4.5);
  EXPECT_LE(std::stod(stream.at("duration")), 5.0);
}

TEST_F(Slideshow, MusicTwinEndsWithTheShorterOfPicturesAndMusic) {
  // Three pictures a second apart last about three seconds.
  for (const int music_seconds : {1, 5}) {
    SCOPED_TRACE(music_seconds);
    // Each round starts from an empty folder; otherwise the videos of the first round would spoil
    // the count of two.
    fs::remove_all("output");
    fs::create_directories("output");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_jpeg(fs::path("output") / name, 120);
    write_tone("output/bgm.mp3", music_seconds);

    const std::string shown = make(Value("1"));

    const std::vector<std::string> videos = videos_in("output");
    ASSERT_EQ(videos.size(), 2u) << shown;
    const std::string& video = videos[0];
    ASSERT_EQ(videos[1], "temp_" + video);
    const std::string spin_start = "\ro 视频拼接成功，输出至：./output/" + video + "\n\r-";
    ASSERT_EQ(shown.rfind(spin_start, 0), 0u) << shown;
    const std::string tail = "\ro 视频附加 bgm 成功，输出至：./output/temp_" + video +
                             "\n"
                             "o 视频生成成功，路径为：./output/" +
                             video + "\n";
    ASSERT_TRUE(shown.ends_with(tail)) << shown;
    // Cuts out the spinner between the two fixed parts. Starting 2 bytes before the end of
    // spin_start takes in the first turn, a carriage return and "-", and the length grows by the
    // same 2. With one further turn the result is 4 bytes long: "\r-" and then "\r\".
    const std::string spinner = shown.substr(spin_start.size() - 2, shown.size() - tail.size() - spin_start.size() + 2);
    std::string turns;
    // Builds 100 turns that cycle through "-", "\", "|" and "/". How many are shown depends on how
    // long ffmpeg takes, so the check is only that the spinner is a beginning of this text; a run
    // of more than 100 turns would fail it.
    for (int k = 0; k < 100; ++k) turns += std::string("\r") + "-\\|/"[k % 4];
    EXPECT_EQ(turns.rfind(spinner, 0), 0u) << spinner;

    const double pictures_seconds = std::stod(probe(fs::path("output") / video, "v").at("duration"));
    ASSERT_GT(pictures_seconds, 2.5);
    const auto audio = probe(fs::path("output") / videos[1], "a");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    // The shorter one wins: 1 s of music gives about 1 s of sound, while 5 s of music is cut to
    // the measured length of the pictures, near 3 s. AAC stores sound in whole frames, hence the
    // tolerance.
    EXPECT_NEAR(std::stod(audio.at("duration")), music_seconds < pictures_seconds ? music_seconds : pictures_seconds,
                0.1);
    EXPECT_EQ(probe(fs::path("output") / videos[1], "v").at("codec_name"), "h264");
  }
}

TEST_F(Slideshow, BrokenPictureFailsTheJoinAndNothingFollows) {
  write_text("output/broken.jpg", "not a picture");
  write_tone("output/bgm.mp3", 1);
  // The music file is there, so a run that went on after the failed join would show a music line.
  // Nothing follows the colon because the join's error output goes to this program's standard
  // error and not to the console text.
  EXPECT_EQ(make(Value(1)), "\r- 视频拼接失败，错误信息：\n");
}

TEST_F(Slideshow, AStalledJoinFailsAtTheLimitPassingItsOutputsOnAndLeavesNoVideo) {
  // What it writes reaches the console and the error stream unchanged, then
  // it hangs with half a video written, for 30 s: only a kill ends it in
  // time for the check below.
  const fs::path pid_file = m_dir / "ffmpeg.pid";
  // `exec` turns the shell into sleep under the same process id, so the number noted by `$$` is
  // that of the process that hangs and must be killed.
  fake_ffmpeg("printf 'frame=1\\r'; printf 'Press [q] to stop\\r\\n' >&2; printf partial > \"$last\"; echo $$ > '" +
              pid_file.string() + "'; exec sleep 30\n");
  write_jpeg("output/a.jpg", 200);
  write_text("output/bgm.mp3", "music");
  // The limit comes from the settings through the menu action.
  write_text(m_dir / "help.txt", "");
  // With the marker file in place and a stored gap of 1 no question is asked, so the single empty
  // line of input answers the closing prompt.
  write_text(m_dir / "config.yaml", SAMPLE_CONFIG + "video_gap_time: 1\nvideo:\n  ffmpeg_stall_timeout: 1\n");
  settings::Config config("config.yaml");
  std::istringstream in("\n");
  std::ostringstream out;
  vellora::testing::LogCapture log;
  ::testing::internal::CaptureStderr();
  help_gen_video(config, in, out);
  // The capture redirects the file descriptor itself, so it also catches what a child process
  // writes there.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Press [q] to stop\r\n");

  // The first carriage return is ffmpeg's own, the second begins the failure message.
  EXPECT_EQ(out.str(), "frame=1\r\r- 视频拼接失败，错误信息：\n按任意键返回主菜单...");
  EXPECT_TRUE(videos_in("output").empty());
  EXPECT_TRUE(has_ended(std::stoi(read_text(pid_file))));
  const std::vector<vellora::testing::LogRecord> records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].logger, "root");
  EXPECT_EQ(records[0].level, "ERROR");
  // The stamp in the video's name depends on the clock, so the pattern asks for 14 digits in its
  // place; the rest of the message must match in full.
  EXPECT_TRUE(
      std::regex_match(records[0].message,
                       std::regex(R"(ffmpeg was ended after 1 s without output while making \./output/\d{14}\.mp4)")))
      << records[0].message;
}

TEST_F(Slideshow, AStalledMusicStepFailsAtTheLimitWithWhatItSaidAndKeepsTheSilentVideo) {
  // The music step hangs for 30 s: only a kill ends it in time for the
  // check below.
  const fs::path pid_file = m_dir / "ffmpeg.pid";
  // One script plays both steps and tells them apart by the name of the video to make: a "temp_"
  // name is the music step, which hangs, and any other is the join, which succeeds at once.
  fake_ffmpeg(
      "case \"$last\" in\n"
      "  */temp_*) printf 'adding music\\n' >&2; printf partial > \"$last\"; echo $$ > '" +
      pid_file.string() +
      "'; exec sleep 30;;\n"
      "  *) printf video > \"$last\";;\n"
      "esac\n");
  write_jpeg("output/a.jpg", 200);
  write_text("output/bgm.mp3", "music");
  vellora::testing::LogCapture log;
  const std::string shown = make(Value(1), std::chrono::seconds(1));

  const std::vector<std::string> videos = videos_in("output");
  // The twin begun by the music step would count as a second .mp4, so one video means that it was
  // removed.
  ASSERT_EQ(videos.size(), 1u) << shown;
  const std::string& video = videos[0];
  EXPECT_EQ(read_text(fs::path("output") / video), "video");
  const std::string head = "\ro 视频拼接成功，输出至：./output/" + video + "\n\r-";
  // Unlike in the join, the error output of this step is collected and shown after the colon. It
  // brings its own line break, hence the two in a row.
  const std::string tail =
      "\r- 视频附加 bgm 失败，错误信息： adding music\n\no 视频生成成功，路径为：./output/" + video + "\n";
  EXPECT_EQ(shown.rfind(head, 0), 0u) << shown;
  EXPECT_TRUE(shown.ends_with(tail)) << shown;
  EXPECT_TRUE(has_ended(std::stoi(read_text(pid_file))));
  const std::vector<vellora::testing::LogRecord> expected = {
      {"root", "ERROR", "ffmpeg was ended after 1 s without output while making ./output/temp_" + video}};
  EXPECT_EQ(log.records(), expected);
}

// The stamps of the next few seconds, as the video names take them.
std::vector<std::string> coming_stamps(int count) {
  std::vector<std::string> stamps;
  const std::time_t now = std::time(nullptr);
  for (int k = 0; k < count; ++k) {
    // The offset is added before the conversion, so minutes, hours and days carry over: two stamps
    // taken from 12:00:59 end in 120059 and 120100.
    const std::time_t at = now + k;
    std::tm parts{};
    localtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    stamps.push_back(text);
  }
  return stamps;
}

TEST_F(Slideshow, AFailedStepNeverRemovesAVideoThatStoodBeforeIt) {
  // Videos of an earlier run in the same second, and its music twin: the
  // real ffmpeg refuses to write over them, and they stay as they were.
  write_jpeg("output/a.jpg", 200);
  // The video's name is known only once it is made, so each second from now to three seconds ahead
  // is occupied. The test holds as long as the run takes its stamp within that span.
  const std::vector<std::string> stamps = coming_stamps(4);
  for (const std::string& stamp : stamps) write_text("output/" + stamp + ".mp4", "earlier");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(make(Value(1)), "\r- 视频拼接失败，错误信息：\n");
  ::testing::internal::GetCapturedStderr();
  for (const std::string& stamp : stamps) EXPECT_EQ(read_text("output/" + stamp + ".mp4"), "earlier") << stamp;

  // The music twin of an earlier run stands, so only the music step fails.
  fs::remove_all("output");
  // The stamped files of the first half would make the join fail again, so the folder is started
  // afresh.
  fs::create_directories("output");
  write_jpeg("output/a.jpg", 200);
  write_tone("output/bgm.mp3", 1);
  // Time has passed since the first stamps, so they are taken anew, as close to the run as
  // possible.
  const std::vector<std::string> later = coming_stamps(4);
  for (const std::string& stamp : later) write_text("output/temp_" + stamp + ".mp4", "earlier");
  const std::string shown = make(Value(1));
  // Only the beginning is compared, since the words after the colon are those of the real ffmpeg.
  EXPECT_NE(shown.find("\r- 视频附加 bgm 失败，错误信息： "), std::string::npos) << shown;
  for (const std::string& stamp : later) EXPECT_EQ(read_text("output/temp_" + stamp + ".mp4"), "earlier") << stamp;
}

TEST_F(Slideshow, AFolderNamedLikeAnOptionIsStillAFolderToFfmpeg) {
  fs::create_directories("-out");
  for (const char* name : {"a.jpg", "b.jpg"}) write_jpeg(fs::path("-out") / name, 90);
  write_tone("-out/bgm.mp3", 1);
  // The folder is given without "./" in front, so a path passed on unchanged would begin with a
  // dash and be read by ffmpeg as an option.
  const std::string shown = make(Value(1), std::chrono::seconds(0), "-out");
  const std::vector<std::string> videos = videos_in("-out");
  ASSERT_EQ(videos.size(), 2u) << shown;
  const std::string& video = videos[0];
  EXPECT_EQ(videos[1], "temp_" + video);
  // The console names the folder as it was given.
  EXPECT_EQ(shown.rfind("\ro 视频拼接成功，输出至：-out/" + video + "\n", 0), 0u) << shown;
  EXPECT_TRUE(shown.ends_with("\ro 视频附加 bgm 成功，输出至：-out/temp_" + video + "\no 视频生成成功，路径为：-out/" +
                              video + "\n"))
      << shown;
  EXPECT_EQ(probe(fs::path("-out") / videos[1], "a").at("codec_name"), "aac");
}

TEST_F(Slideshow, GapQuestionTakesDigitsOnlyFullWidthIncludedAndSavesAtOnce) {
  write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
  settings::Config config("config.yaml");
  // The first four answers are refused, for a sign, a leading blank, a trailing blank and a point,
  // which accounts for the four repeated questions. The full-width digits are taken as 12, and the
  // last empty line answers the closing prompt.
  std::istringstream in("-3\n 3\n3 \n2.5\n１２\n\n");
  std::ostringstream out;
  help_gen_video(config, in, out);
  const std::string again = "提示：你输入的不是数字，请重新输入：";
  EXPECT_EQ(out.str(),
            "以下提示仅在第一次运行时出现，如果需要重新设置，请删除 help.txt 文件后再次运行\n"
            "- 该功能用于将 output 中的图片制作成视频，需要ffmpeg支持，默认在 bin 文件夹中附带\n"
            "- 如果需要添加背景音乐，请将音乐文件放在 output 文件夹中，命名为 bgm.mp3\n"
            "- 请输入一个数字，指定两张图片切换之间的间隔时间，建议 2s：" +
                again + again + again + again + "- 不存在图片!\n按任意键返回主菜单...");
  EXPECT_EQ(read_text("help.txt"), "");
  // The line breaks on both sides make sure that the whole line is this one, with the full-width
  // answer stored as a plain 12.
  EXPECT_NE(read_text("config.yaml").find("\nvideo_gap_time: 12\n"), std::string::npos);

  // The marker now stands: no question, and the input ending while the
  // closing prompt waits reaches the caller.
  std::istringstream ended("");
  std::ostringstream second;
  EXPECT_THROW(help_gen_video(config, ended, second), InputEnded);
  EXPECT_EQ(second.str(), "- 不存在图片!\n按任意键返回主菜单...");
}

TEST_F(Slideshow, InEnglishTheHintsQuestionAndMessagesReadInEnglish) {
  lang::LanguageScope english(lang::Language::English);
  write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
  // The only picture is skipped for its name, so nothing is encoded.
  write_text("output/bad\nname.jpg", "");
  settings::Config config("config.yaml");
  // "two" is refused once, 3 is accepted, and the empty line answers the closing prompt.
  std::istringstream in("two\n3\n\n");
  std::ostringstream out;
  help_gen_video(config, in, out);
  EXPECT_EQ(out.str(),
            "These hints show on the first run only; to set things again, delete help.txt and run again\n"
            "- This makes a slideshow video of the photos in the output folder; it needs ffmpeg, shipped in the bin "
            "folder by default\n"
            "- For background music, put the music file in the output folder, named bgm.mp3\n"
            "- Type a number: the seconds between two photos (2s suggested): "
            "Note: that is not a number, type again: "
            "- Skipped a photo whose file name holds control characters: bad\\nname.jpg\n"
            "- There are no photos!\n"
            "Press Enter to return to the root menu...");
}

TEST_F(Slideshow, AGapOfNothingIsAskedAgainLikeAnAnswerThatIsNoNumber) {
  fs::remove("output");  // the slideshow makes its folder
  write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
  settings::Config config("config.yaml");
  // The first three answers are made of digits but amount to 0, so each is asked again; 3 is the
  // first that counts.
  std::istringstream in("0\n00\n０\n3\n\n");
  std::ostringstream out;
  help_gen_video(config, in, out);
  const std::string again = "提示：你输入的不是数字，请重新输入：";
  EXPECT_TRUE(out.str().ends_with("- 请输入一个数字，指定两张图片切换之间的间隔时间，建议 2s：" + again + again +
                                  again + "- 不存在图片!\n按任意键返回主菜单..."))
      << out.str();
  EXPECT_NE(read_text("config.yaml").find("\nvideo_gap_time: 3\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory("output"));
}

TEST_F(Slideshow, AStoredGapBelowOneIsAskedForAgainWithoutTheFirstRunHints) {
  struct Case {
    const char* name;
    Value stored;
    bool asked;
  };
  // A half is asked about again because it is below 1, even though it is no whole number. The word
  // "abc" reads as no number at all, so it is left alone and raises no question.
  const Case cases[] = {
      {"zero", Value(0), true},           {"negative", Value(-2), true},         {"half", Value(0.5), true},
      {"zero as text", Value("0"), true}, {"negative text", Value(" -1"), true}, {"two", Value(2), false},
      {"two as text", Value("2"), false}, {"word", Value("abc"), false},
  };
  write_text(m_dir / "help.txt", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
    settings::Config config("config.yaml");
    config.set_video_gap(c.stored);
    // Where no question is expected the input holds just the line for the closing prompt. A
    // question asked by mistake would use that line up, and the run would then end in InputEnded.
    std::istringstream in(c.asked ? "4\n\n" : "\n");
    std::ostringstream out;
    help_gen_video(config, in, out);
    const std::string question = c.asked ? "- 请输入一个数字，指定两张图片切换之间的间隔时间，建议 2s：" : "";
    EXPECT_EQ(out.str(), question + "- 不存在图片!\n按任意键返回主菜单...");
    // Where nothing was asked, the stored value must come through as it was, so the text "2" stays
    // a text.
    EXPECT_EQ(config.get_video_gap(), c.asked ? Value(4) : c.stored);
    // The file gains the line with 4 exactly when the question was asked.
    EXPECT_EQ(read_text("config.yaml").find("\nvideo_gap_time: 4\n") != std::string::npos, c.asked);
  }
}

}  // namespace
}  // namespace vellora::video
