#include "video/gen_video.h"

#include "lang/messages.h"
#include "photo/file_format.h"
#include "util/atomic_file.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/process.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace vellora::video {

namespace fs = std::filesystem;
using lang::tr;
using lang::trf;
using settings::Value;

namespace {

constexpr const char* HELP_FILE = "help.txt";
constexpr const char* LIST_FILE = "temp.txt";
constexpr const char* BIN_DIR = "bin";
constexpr const char* LOCAL_FFMPEG = "./bin/ffmpeg";
constexpr std::int64_t DEFAULT_GAP = settings::keys::VIDEO_GAP.number_default;
constexpr std::string_view SPINNER[] = {"-", "\\", "|", "/"};

std::string read_line(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) throw InputEnded();
  return line;
}

// The value of an answer made of one or more decimal digits, ASCII or
// full-width, and nothing else; nothing for any other answer, and for a
// number too large to store.
std::optional<std::int64_t> digits_value(std::string_view answer) {
  const std::optional<std::uint64_t> value = utf8::digits_value(answer);
  if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The gap as ffmpeg's rate text takes it: an accepted value unchanged.
std::string gap_text(const Value& gap_time) {
  if (gap_time.is_null() || !is_integer(gap_time)) return std::to_string(DEFAULT_GAP);
  if (gap_time.is_int()) return std::to_string(gap_time.as_int());
  if (gap_time.is_float()) return fmt::format("{}", gap_time.as_float());
  return gap_time.as_text();
}

// True for a gap that reads as a number below 1: a whole or real number
// under 1, or a text that is_integer() accepts with a sign of "-" or only
// zeros for digits. Anything else is shown with the default gap instead.
bool is_below_one(const Value& gap_time) {
  if (gap_time.is_int()) return gap_time.as_int() < 1;
  if (gap_time.is_float()) return std::isfinite(gap_time.as_float()) && gap_time.as_float() < 1;
  if (!gap_time.is_text() || !is_integer(gap_time)) return false;
  const std::string& text = gap_time.as_text();
  return text.find('-') != std::string::npos || text.find_first_of("123456789") == std::string::npos;
}

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
  return text;
}

// A JPEG by its name; hidden files stay out of the slideshow.
bool is_picture_name(const std::string& name) {
  return !name.starts_with('.') && photo::format_of_name(name) == photo::FileFormat::Jpeg;
}

// A line break in a name would end its list line early and let the rest of
// the name read as a directive of its own.
bool has_control_character(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The picture paths of `folder`, sorted by code point (byte order of UTF-8).
std::vector<std::string> list_pictures(const std::string& folder, std::ostream& out) {
  std::vector<std::string> pictures;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!is_picture_name(name) || !entry.is_regular_file()) continue;
    if (has_control_character(name)) {
      out << trf("- 跳过文件名含控制字符的图片：{}", utf8::printable(name)) << "\n";
      continue;
    }
    pictures.push_back((fs::path(folder) / name).string());
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

// One line per picture in the concat list format: a quote inside a path
// closes the quoted text, follows escaped and opens it again.
void write_list(const std::vector<std::string>& pictures) {
  std::string text;
  for (const std::string& picture : pictures) {
    text += "file '";
    for (char c : picture) {
      if (c == '\'') {
        text += "'\\''";
      } else {
        text.push_back(c);
      }
    }
    text += "'\n";
  }
  std::ofstream file(LIST_FILE, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw Error(std::string("cannot write the picture list ") + LIST_FILE);
}

// Everything of `bytes` onto this program's standard error, unbuffered, as
// the program writing them would have put it there itself.
void write_to_standard_error(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A closed or broken standard error loses the rest, as it would have.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Whether anything, even a dangling link, stands at `path`.
bool something_at(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A failed step may leave the start of its video behind; only a file the
// step itself made is removed, never one that stood there before it (a run
// earlier in the same second made a video of the same name).
void remove_leftover(const std::string& path, bool stood_before) {
  if (stood_before) return;
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) logging::get("root")->error("cannot remove the unfinished video {}: {}", utf8::printable(path), ec.message());
}

// A step ended for its silence is logged; what the console shows is the
// step's own failure line.
void log_if_stalled(const process::Result& result, std::chrono::seconds stall_timeout, const std::string& video) {
  if (!result.timed_out) return;
  logging::get("root")->error("ffmpeg was ended after {} s without output while making {}", stall_timeout.count(),
                              utf8::printable(video));
}

}  // namespace

FetchSource fetch_source_of(const settings::Config& config) {
  FetchSource source;
  source.url = config.lookup().text(settings::keys::FFMPEG_URL);
  source.sha256 = config.lookup().text(settings::keys::FFMPEG_SHA256);
  source.ca_file = config.lookup().text(settings::keys::FFMPEG_CA_FILE);
  return source;
}

bool is_integer(const Value& value) {
  if (value.is_int()) return true;
  if (value.is_float()) return std::isfinite(value.as_float());
  if (!value.is_text()) return false;
  std::string_view text = value.as_text();
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string get_ffmpeg_path() {
  try {
    std::string answer = process::run("which", {"ffmpeg"}).output;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (answer.find("ffmpeg") != std::string::npos) return answer;
  } catch (const Error&) {
    // No `which` on this system: the local copy is the only candidate left.
  }
  std::error_code ec;
  if (fs::exists(LOCAL_FFMPEG, ec)) return LOCAL_FFMPEG;
  return "";
}

void generate_video(const std::string& path, const Value& gap_time, const FetchSource& source, std::ostream& out,
                    std::chrono::seconds stall_timeout) {
  const std::string gap = gap_text(gap_time);

  std::string ffmpeg = get_ffmpeg_path();
  if (ffmpeg.empty()) {
    out << tr("- 找不到ffmpeg。正在下载...") << "\n";
    fs::create_directories(BIN_DIR);
    // Stored where the search looks next time, with its run bit.
    const std::string target = LOCAL_FFMPEG;
    if (!download_ffmpeg(target, source, out)) return;
    ffmpeg = target;
  }

  const std::string stamp = local_time_text();
  const std::string video = (fs::path(path) / (stamp + ".mp4")).string();

  const std::vector<std::string> pictures = list_pictures(path, out);
  if (pictures.empty()) {
    out << tr("- 不存在图片!") << "\n";
    return;
  }
  write_list(pictures);

  const process::Limits limits{.silence = stall_timeout};
  const bool video_stood = something_at(video);
  // ffmpeg's progress reaches the console as it comes, with the lines above
  // it already there.
  out.flush();
  process::Result joined;
  try {
    joined = process::run_streaming(
        ffmpeg,
        {"-f", "concat", "-safe", "0", "-r", "1/" + gap, "-i", LIST_FILE, "-vf",
         "scale=3840:2160:force_original_aspect_ratio=decrease,pad=3840:2160:(ow-iw)/2:(oh-ih)/2:white", "-c:v",
         "libx264", "-r", "24", "-pix_fmt", "yuv420p", "-color_range", "1", process::path_argument(video)},
        [&](std::string_view bytes) {
          out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
          out.flush();
        },
        write_to_standard_error, limits);
  } catch (const Error&) {
    // A program that cannot be started counts as a failed run.
    joined.exit_status = -1;
  }
  log_if_stalled(joined, stall_timeout, video);
  if (!joined.succeeded()) {
    remove_leftover(video, video_stood);
    out << "\r" << tr("- 视频拼接失败，错误信息：") << "\n";
    return;
  }
  out << "\r" << trf("o 视频拼接成功，输出至：{}", video) << "\n";

  const fs::path music = fs::path(path) / "bgm.mp3";
  std::error_code ec;
  if (fs::exists(music, ec)) {
    const std::string music_video = (fs::path(path) / ("temp_" + stamp + ".mp4")).string();
    const bool music_video_stood = something_at(music_video);
    std::size_t turn = 0;
    process::Result result;
    try {
      result = process::run_ticking(
          ffmpeg,
          {"-i", process::path_argument(video), "-i", process::path_argument(music), "-c:v", "copy", "-c:a", "aac",
           "-map", "0:v:0", "-map", "1:a:0", "-shortest", process::path_argument(music_video)},
          std::chrono::milliseconds(100),
          [&] {
            out << "\r" << SPINNER[turn++ % 4];
            out.flush();
          },
          limits);
    } catch (const Error& e) {
      result.exit_status = -1;
      result.error_output = e.what();
    }
    log_if_stalled(result, stall_timeout, music_video);
    if (result.succeeded()) {
      out << "\r" << trf("o 视频附加 bgm 成功，输出至：{}", music_video) << "\n";
    } else {
      remove_leftover(music_video, music_video_stood);
      // ffmpeg's words are shown as its lines, but an escape code or a byte
      // that is not UTF-8 in them (a file name echoed back) never reaches
      // the terminal raw.
      out << "\r"
          << trf("- 视频附加 bgm 失败，错误信息： {}", utf8::printable(result.error_output, utf8::LineFeeds::Kept))
          << "\n";
    }
  } else {
    out << "\r" << tr("- 未找到 bgm.mp3 文件，跳过附加 bgm 步骤。") << "\n";
  }
  out << trf("o 视频生成成功，路径为：{}", video) << "\n";
}

void help_gen_video(settings::Config& config, std::istream& in, std::ostream& out) {
  std::error_code ec;
  const bool first_run = !fs::exists(HELP_FILE, ec);
  if (first_run) {
    std::ofstream marker(HELP_FILE, std::ios::binary);
    if (!marker) throw Error(std::string("cannot create ") + HELP_FILE);
    marker.close();
    out << tr("以下提示仅在第一次运行时出现，如果需要重新设置，请删除 help.txt 文件后再次运行") << "\n"
        << tr("- 该功能用于将 output 中的图片制作成视频，需要ffmpeg支持，默认在 bin 文件夹中附带") << "\n"
        << tr("- 如果需要添加背景音乐，请将音乐文件放在 output 文件夹中，命名为 bgm.mp3") << "\n";
  }
  // A gap below one second cannot be shown (ffmpeg refuses a rate of 1/0),
  // so such a stored gap is asked for again as if it were missing.
  if (first_run || is_below_one(config.get_video_gap())) {
    out << tr("- 请输入一个数字，指定两张图片切换之间的间隔时间，建议 2s：");
    out.flush();
    std::optional<std::int64_t> gap = digits_value(read_line(in));
    while (!gap || *gap < 1) {
      out << tr("提示：你输入的不是数字，请重新输入：");
      out.flush();
      gap = digits_value(read_line(in));
    }
    config.set_video_gap(Value(*gap));
    config.save();
  }

  const std::string output_dir = config.get_output_dir();
  create_folder(output_dir, "output folder");
  generate_video(output_dir, config.get_video_gap(), fetch_source_of(config), out, config.get_ffmpeg_stall_timeout());

  out << tr("按任意键返回主菜单...");
  out.flush();
  read_line(in);
}

}  // namespace vellora::video
