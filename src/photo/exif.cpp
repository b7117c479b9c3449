// GCC 12 reports a false "may be used uninitialized" inside date.h's parser.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <date/date.h>
#pragma GCC diagnostic pop

#include "photo/exif.h"

#include "photo/elements.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/process.h"
#include "util/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <regex>
#include <sstream>

namespace vellora::photo {

namespace {

std::filesystem::path choose_exiftool() {
#ifdef _WIN32
  return std::filesystem::path("./exiftool/exiftool.exe");
#else
  const char* search_path = std::getenv("PATH");
  return locate_exiftool(search_path ? search_path : "");
#endif
}

// Decodes UTF-8, dropping every byte that does not start a well-formed
// sequence. A broken sequence loses its lead byte only; the bytes after it
// are looked at again, and stray continuation bytes drop one by one.
std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (const std::optional<char32_t> cp = utf8::decode_next(bytes, i)) {
      out.push_back(*cp);
    } else {
      ++i;
    }
  }
  return out;
}

// The line breaks and the whitespace that Unicode-aware line splitting and
// trimming know, beyond the ASCII ones.
bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string_view trim(std::u32string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && is_space(s[begin])) ++begin;
  while (end > begin && is_space(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// Typographic dashes, quotes and spaces in their ASCII forms, so that a lens
// named "24–70mm" keeps its dash when every other character above ASCII
// is removed; any other character as it is.
char32_t ascii_form(char32_t c) {
  if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212) return U'-';
  if (c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x2032) return U'\'';
  if (c == 0x201C || c == 0x201D || c == 0x201E || c == 0x2033) return U'"';
  if (c == 0xA0 || (c >= 0x2002 && c <= 0x200A) || c == 0x202F) return U' ';
  return c;
}

void store_line(std::u32string_view line, TagMap& tags) {
  std::size_t colon = line.find(U':');
  if (colon == std::u32string_view::npos) return;
  std::string key;
  for (char32_t c : line.substr(0, colon)) {
    if (!is_space(c) && c != U'/') utf8::append(key, c);
  }
  std::u32string mapped(line.substr(colon + 1));
  for (char32_t& c : mapped) c = ascii_form(c);
  std::string value;
  for (char32_t c : trim(mapped)) {
    if (c < 0x80) value.push_back(static_cast<char>(c));
  }
  tags.insert_or_assign(std::move(key), std::move(value));
}

// exiftool's complaints go to the log, never raw to the console, where they
// would break into the progress bar.
void log_error_output(const std::filesystem::path& photo, std::string_view error_output) {
  const std::size_t end = error_output.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos) return;
  logging::get("utils")->warn("exiftool's standard error for {}: {}", utf8::printable(photo.string()),
                              utf8::printable(error_output.substr(0, end + 1)));
}

void log_failure(const std::filesystem::path& photo, const std::exception& e) {
  logging::get("utils")->error("get_exif error: {} : {}", utf8::printable(photo.string()), utf8::printable(e.what()));
}

// Defaults would hide a photo whose tags never came; a hung exiftool is
// more likely stuck on this file than broken, so the photo fails instead.
Error no_answer(const std::filesystem::path& photo, const ExiftoolOptions& exiftool) {
  return Error(fmt::format("{}: exiftool did not answer within {} s", photo.string(), exiftool.timeout.count()));
}

// What exiftool is asked to echo after each command's listing, with
// "${status}" replaced by the command's exit status.
constexpr std::string_view STATUS_ECHO = "{status=${status}}";

// Takes the line STATUS_ECHO became off the end of `listing` and returns
// the status in it; nothing when the listing does not end with that line.
// Empty lines after it are passed over: some exiftool versions add one.
std::optional<int> take_status(std::string_view& listing) {
  static constexpr std::string_view OPEN = "{status=";
  const std::size_t last = listing.find_last_not_of('\n');
  if (last == std::string_view::npos) return std::nullopt;
  const std::size_t break_before = listing.find_last_of('\n', last);
  const std::size_t start = break_before == std::string_view::npos ? 0 : break_before + 1;
  const std::string_view line = listing.substr(start, last + 1 - start);
  if (!line.starts_with(OPEN) || !line.ends_with('}')) return std::nullopt;
  const std::string_view digits = line.substr(OPEN.size(), line.size() - OPEN.size() - 1);
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  listing = listing.substr(0, start);
  return std::stoi(std::string(digits));
}

std::shared_ptr<spdlog::logger> container_log() { return logging::get("entity.image_container"); }

// "['18', '27']": how the numbers found in a focal length text are logged.
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + items[i] + "'";
  }
  return out + "]";
}

}  // namespace

const std::filesystem::path EXIFTOOL_PATH = choose_exiftool();

std::filesystem::path locate_exiftool(std::string_view search_path) {
  if (auto found = process::find_program("exiftool", search_path)) return *found;
  return std::filesystem::path("./exiftool/exiftool");
}

std::vector<std::string> exiftool_arguments(const std::filesystem::path& photo) {
  return {"-d", std::string(EXIFTOOL_DATE_FORMAT), process::path_argument(photo)};
}

void parse_exif_listing(std::string_view listing, TagMap& tags) {
  const std::u32string text = decode_utf8_lossy(listing);
  const std::u32string_view view(text);
  std::size_t start = 0;
  while (start < view.size()) {
    std::size_t end = start;
    while (end < view.size() && !is_line_break(view[end])) ++end;
    store_line(view.substr(start, end - start), tags);
    if (end < view.size() && view[end] == U'\r' && end + 1 < view.size() && view[end + 1] == U'\n') ++end;
    start = end + 1;
  }
}

TagMap parse_exif_listing(std::string_view listing) {
  TagMap tags;
  parse_exif_listing(listing, tags);
  return tags;
}

TagMap get_exif(const std::filesystem::path& photo) { return get_exif(photo, ExiftoolOptions{}); }

TagMap get_exif(const std::filesystem::path& photo, const std::filesystem::path& exiftool) {
  return get_exif(photo, ExiftoolOptions{exiftool});
}

TagMap get_exif(const std::filesystem::path& photo, const ExiftoolOptions& exiftool) {
  TagMap tags;
  bool timed_out = false;
  try {
    std::string output;
    std::string error_output;
    const process::Result result = process::run_streaming(
        exiftool.program, exiftool_arguments(photo), [&](std::string_view block) { output.append(block); },
        [&](std::string_view block) { error_output.append(block); }, process::Limits{.total = exiftool.timeout});
    log_error_output(photo, error_output);
    timed_out = result.timed_out;
    if (!timed_out && !result.succeeded()) {
      throw Error(exiftool.program.string() + " ended with " + result.describe_end());
    }
    if (!timed_out) parse_exif_listing(output, tags);
  } catch (const std::exception& e) {
    log_failure(photo, e);
  }
  if (timed_out) throw no_answer(photo, exiftool);
  return tags;
}

bool argfile_can_carry(std::string_view argument) {
  static const std::regex OPTION_WITH_VALUE(R"(^-[-:\w]+#?\s*[-+<]?=)");
  if (argument.empty() || argument.find_first_of("\n\r") != std::string_view::npos) return false;
  // Perl's \s, also in the wider sense it may take for the bytes 0x85 and 0xA0.
  static constexpr std::string_view LEADING_DROPPED = " \t\v\f\x85\xA0";
  if (LEADING_DROPPED.find(argument.front()) != std::string_view::npos || argument.front() == '#') return false;
  const std::string text(argument);
  return !std::regex_search(text, OPTION_WITH_VALUE);
}

ExifSession::ExifSession(ExiftoolOptions options) : m_options(std::move(options)) {}

ExifSession::~ExifSession() = default;

TagMap ExifSession::get_exif(const std::filesystem::path& photo) {
  const std::vector<std::string> arguments = exiftool_arguments(photo);
  if (!std::all_of(arguments.begin(), arguments.end(), argfile_can_carry)) {
    return photo::get_exif(photo, m_options);
  }
  std::lock_guard lock(m_mutex);
  if (m_one_shot) return photo::get_exif(photo, m_options);
  return read(photo, arguments);
}

TagMap ExifSession::read(const std::filesystem::path& photo, const std::vector<std::string>& arguments) {
  const std::string program = m_options.program.string();
  TagMap tags;
  bool timed_out = false;
  try {
    if (m_exiftool && !m_exiftool->alive()) {
      m_exiftool.reset();
      logging::get("utils")->warn("{} ended between photos; started again for {}", utf8::printable(program),
                                  utf8::printable(photo.string()));
    }
    if (!m_exiftool) {
      m_exiftool = std::make_unique<process::Session>(m_options.program,
                                                      std::vector<std::string>{"-stay_open", "True", "-@", "-"});
    }
    // One argument a line; then exiftool's exit status for this command,
    // written after its listing; then the numbered command that runs it and
    // ends the answer with "{ready<number>}".
    const std::string number = std::to_string(++m_requests);
    std::string request;
    for (const std::string& argument : arguments) request += argument + "\n";
    request += "-echo3\n" + std::string(STATUS_ECHO) + "\n-execute" + number + "\n";
    const process::Session::Reply reply =
        m_exiftool->request(request, "{ready" + number + "}", m_options.timeout);
    log_error_output(photo, reply.error_output);
    if (!reply.answered) {
      m_exiftool.reset();
      timed_out = reply.timed_out;
      if (!timed_out) throw Error(program + " ended with " + reply.describe_end());
    } else {
      std::string_view listing = reply.output;
      const std::optional<int> status = take_status(listing);
      if (!status) {
        // An exiftool older than 12.10 cannot tell a command's status, and a
        // listing without it cannot be told from a failed one.
        m_exiftool.reset();
        m_one_shot = true;
        logging::get("utils")->warn("{} does not report a command's exit status; each photo is read by a run of its own",
                                    utf8::printable(program));
      } else if (*status != 0) {
        throw Error(program + " ended with exit status " + std::to_string(*status));
      } else {
        parse_exif_listing(listing, tags);
      }
    }
  } catch (const std::exception& e) {
    log_failure(photo, e);
  }
  if (timed_out) throw no_answer(photo, m_options);
  if (m_one_shot) return photo::get_exif(photo, m_options);
  return tags;
}

std::string extract_attribute(const TagMap& tags, std::span<const std::string_view> keys,
                              std::string_view default_value, std::string_view suffix) {
  for (std::string_view key : keys) {
    auto it = tags.find(key);
    if (it != tags.end()) return it->second + std::string(suffix);
  }
  return std::string(default_value);
}

std::string extract_attribute(const TagMap& tags, std::initializer_list<std::string_view> keys,
                              std::string_view default_value, std::string_view suffix) {
  return extract_attribute(tags, std::span<const std::string_view>(keys.begin(), keys.size()), default_value, suffix);
}

DateTime now_local() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm fields{};
  ::localtime_r(&seconds, &fields);
  auto day = date::year{fields.tm_year + 1900} / (fields.tm_mon + 1) / fields.tm_mday;
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()) % 1000;  // clock is past 1970
  return date::local_days{day} + hours{fields.tm_hour} + minutes{fields.tm_min} + std::chrono::seconds{fields.tm_sec} +
         millis;
}

DateTime parse_datetime(std::string_view text) {
  static const char* const DAYS[] = {"%Y-%m-%d", "%Y:%m:%d", "%Y/%m/%d"};
  static const char* const JOINS[] = {" ", "T"};
  static const char* const TIMES[] = {"%H:%M:%S", "%H:%M"};
  // The offset does not shift the time, so it is only checked, here, and
  // never handed to the date library: its own offset reading negates a
  // sentinel when a minus is not followed by hours.
  static const std::regex ZONE(R"(|Z|[+-][0-9]{2}(?::?[0-9]{2})?)");
  const std::string input(text);
  auto attempt = [&](const std::string& format, bool zoned, DateTime& out) {
    std::istringstream in(input);
    DateTime parsed;
    in >> date::parse(format, parsed);
    if (in.fail()) return false;
    const std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (zoned ? !std::regex_match(rest, ZONE) : !rest.empty()) return false;
    out = parsed;
    return true;
  };
  DateTime result;
  for (const char* day : DAYS) {
    for (const char* join : JOINS) {
      for (const char* time : TIMES) {
        if (attempt(std::string(day) + join + time, true, result)) return result;
      }
    }
    if (attempt(day, false, result)) return result;
  }
  throw Error("cannot read \"" + input + "\" as a date and time");
}

DateTime get_datetime(const TagMap& exif) {
  auto it = exif.find(ExifId::DATETIME);
  if (it == exif.end()) return now_local();
  try {
    return parse_datetime(it->second);
  } catch (const std::exception&) {
    container_log()->info("Error: 时间格式错误：{}", utf8::printable(it->second));
    return now_local();
  }
}

std::pair<std::string, std::string> get_focal_length(const TagMap& exif) {
  static const std::regex PATTERN(R"((\d+)\.)");
  std::string focal_length(DEFAULT_VALUE);
  std::string equivalent(DEFAULT_VALUE);
  auto it = exif.find(ExifId::FOCAL_LENGTH);
  const std::string text = it == exif.end() ? std::string() : it->second;
  try {
    std::vector<std::string> numbers;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), PATTERN); m != std::sregex_iterator(); ++m) {
      numbers.push_back((*m)[1].str());
    }
    if (!numbers.empty()) {
      focal_length = numbers[0];
    } else {
      container_log()->info("ValueError: 不存在焦距：{} : no focal length in \"{}\"", quoted_list(numbers),
                            utf8::printable(text));
    }
    if (numbers.size() >= 2) {
      equivalent = numbers[1];
    } else {
      container_log()->info("ValueError: 不存在 35mm 焦距：{} : no 35mm equivalent in \"{}\"", quoted_list(numbers),
                            utf8::printable(text));
    }
  } catch (const std::exception& e) {
    focal_length = std::string(DEFAULT_VALUE);
    equivalent = std::string(DEFAULT_VALUE);
    container_log()->info("KeyError: 焦距转换错误：{} : {}", utf8::printable(text), utf8::printable(e.what()));
  }
  return {focal_length, equivalent};
}

std::pair<std::string, std::string> extract_gps_info(std::string_view gps_info) {
  static constexpr std::string_view SEPARATOR = ", ";
  std::size_t at = gps_info.find(SEPARATOR);
  if (at == std::string_view::npos || gps_info.find(SEPARATOR, at + SEPARATOR.size()) != std::string_view::npos) {
    throw Error("GPS position \"" + std::string(gps_info) + "\" is not a latitude and a longitude joined by \", \"");
  }
  return extract_gps_lat_and_long(gps_info.substr(0, at), gps_info.substr(at + SEPARATOR.size()));
}

namespace {

std::string degrees_and_minutes(std::string_view text, const char* what, const char* hemispheres) {
  static const std::regex DEGREES(R"((\d+) deg (\d+))");
  const std::string s(text);
  std::smatch m;
  if (!std::regex_search(s, m, DEGREES)) {
    throw Error(std::string("GPS ") + what + " \"" + s + "\" has no \"<degrees> deg <minutes>\"");
  }
  std::size_t hemisphere = s.find_first_of(hemispheres);
  if (hemisphere == std::string::npos) {
    throw Error(std::string("GPS ") + what + " \"" + s + "\" has no " + hemispheres[0] + " or " + hemispheres[1]);
  }
  return m[1].str() + "°" + m[2].str() + "'" + s[hemisphere];
}

}  // namespace

std::pair<std::string, std::string> extract_gps_lat_and_long(std::string_view lat, std::string_view lon) {
  return {degrees_and_minutes(lat, "latitude", "NS"), degrees_and_minutes(lon, "longitude", "EW")};
}

std::string calculate_pixel_count(long long width, long long height) {
  return fmt::format("{:.2f} MP", static_cast<double>(width * height) / 1000000.0);
}

}  // namespace vellora::photo
