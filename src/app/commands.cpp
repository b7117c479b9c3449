#include "app/commands.h"

#include "app/init.h"
#include "app/console.h"
#include "app/preview.h"
#include "app/write_target.h"
#include "frame/frame.h"
#include "lang/messages.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/logging.h"
#include "util/process.h"
#include "util/utf8.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace vellora::app {

namespace fs = std::filesystem;
using lang::tr;
using lang::trf;

namespace {

// The signal that asked a run to stop, 0 while none has.
// Atomic rather than volatile: the handler runs on whichever thread the
// signal reached, and the run reads the flag on another.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use lock-free atomics");

extern "C" void ask_to_stop(int signal) { g_stop_signal = signal; }

// While it lives, SIGINT and SIGTERM stop the run at the next photo rather
// than the program at once: the photos in flight are finished, so that no
// output is left half made. The process runner passes these signals on to
// here. Only the first is heard so: a second one ends the program (and the
// process runner's children) as it would without this, so that a photo
// that never comes to an end cannot hold a run that was asked to stop.
class StopOnSignals {
public:
  StopOnSignals() {
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = ask_to_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, &m_int);
    ::sigaction(SIGTERM, &action, &m_term);
  }
  ~StopOnSignals() {
    ::sigaction(SIGINT, &m_int, nullptr);
    ::sigaction(SIGTERM, &m_term, nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  static int signal() { return g_stop_signal; }

private:
  struct sigaction m_int {};
  struct sigaction m_term {};
};

// "已有 ..." and the program's own name for what was missing, for a start
// without a settings file.
std::string start_failure(const std::exception& e) {
  std::string line = "Error: " + message_of(e);
  if (!fs::exists("config.yaml")) line += tr("；可运行 vellora init 建立工作目录");
  return line;
}

// Builds what run and preview need from the settings, the overrides in
// place; on a usage or settings error prints its line and gives nothing.
std::optional<Application> start_command(const CommandLine& line, std::ostream& err) {
  settings::Value layer;
  try {
    layer = override_layer(line.overrides);
  } catch (const std::exception& e) {
    err << (dynamic_cast<const UsageError*>(&e) ? std::string(e.what()) : "Error: " + message_of(e)) << "\n";
    return std::nullopt;
  }
  Application app;
  try {
    // Prompts never come, as no menu runs; the menu is built only to read
    // the settings it needs as the menus' start does.
    static std::istringstream no_input;
    static std::ostringstream no_output;
    app = start_up(".", no_input, no_output, StartOptions{logging::LogStart::Appended, std::move(layer), true});
  } catch (const std::exception& e) {
    err << start_failure(e) << "\n";
    return std::nullopt;
  }
  return app;
}

// The run's report: one line per photo, written as each photo ends, unbuffered.
// A line that cannot be written (a full disk, an I/O error) ends the report:
// its error is kept, no later line is tried, and the run is asked to stop.
class Report {
public:
  // Standard output.
  Report() = default;
  // The opened file `fd`, closed with it.
  explicit Report(int fd) : m_fd(fd), m_owned(true) {}
  ~Report() {
    if (m_owned) ::close(m_fd);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void write_line(const std::string& line) {
    if (m_error) return;
    const std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
      // A reader that went away (`vellora run --report - | head -1`) stops
      // the run as a full disk does, rather than killing it mid-photo.
      const ssize_t n = process::write_without_sigpipe(m_fd, std::string_view(text).substr(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        m_error = std::strerror(errno);
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // Closes a file; a file system that reports a lost write only then
  // (NFS) fails here.
  void close() {
    if (!m_owned) return;
    m_owned = false;
    if (::close(m_fd) != 0 && !m_error) m_error = std::strerror(errno);
  }

  bool failed() const { return m_error.has_value(); }
  const std::string& error() const { return *m_error; }

private:
  int m_fd = STDOUT_FILENO;
  bool m_owned = false;
  std::optional<std::string> m_error;
};

// The files a command must leave alone, for refusal_to_write(): `photos`,
// the input folder, `outputs`, the settings file and the logs.
KeptFiles kept_files(const settings::Config& config, std::vector<fs::path> photos, std::vector<fs::path> outputs) {
  KeptFiles kept{std::move(photos), {}, std::move(outputs), SETTINGS_FILE, logging::log_files(LOG_FOLDER)};
  try {
    kept.input_dir = config.get_input_dir();
  } catch (const std::exception&) {
    // Without an input folder the photos were named; none is kept.
  }
  return kept;
}

// The paths in `output_dir` that `photos` are framed into.
std::vector<fs::path> output_paths(const fs::path& output_dir, const std::vector<fs::path>& photos) {
  std::vector<fs::path> paths;
  for (const fs::path& name : frame::output_names(photos)) paths.push_back(output_dir / name);
  return paths;
}

// The report file opened and emptied. A link in its last part is never
// followed, and one that is not a regular file when opened (put there since
// it was checked) is refused, without waiting for a FIFO's reader. Prints
// the line of a refusal or failure and gives nothing.
std::unique_ptr<Report> open_report(const fs::path& path, std::ostream& err) {
  const std::string name = utf8::printable(path.string());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    err << "Error: " << trf("无法写入报告文件 {}：{}", name, std::strerror(errno)) << "\n";
    return nullptr;
  }
  auto report = std::make_unique<Report>(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    err << trf("参数错误：报告文件不是普通文件：{}", name) << "\n";
    return nullptr;
  }
  if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    err << "Error: " << trf("无法写入报告文件 {}：{}", name, std::strerror(errno)) << "\n";
    return nullptr;
  }
  return report;
}

int run_photos(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::optional<Application> app = start_command(line, err);
  if (!app) return EXIT_USAGE;
  settings::Config& config = *app->config;
  // A report on standard output is read as JSON Lines, so the run's own
  // lines go to standard error.
  const bool report_on_out = line.report && *line.report == "-";
  std::ostream& console = report_on_out ? err : out;

  std::vector<fs::path> photos = line.photos;
  std::string output_dir;
  try {
    output_dir = config.get_output_dir();
    if (line.photos.empty()) photos = photos_of_input_folder(config, console);
  } catch (const std::exception& e) {
    err << "Error: " << utf8::printable(message_of(e)) << "\n";
    return EXIT_USAGE;
  }
  std::unique_ptr<Report> report;
  if (report_on_out) {
    report = std::make_unique<Report>();
  } else if (line.report) {
    const KeptFiles kept = kept_files(config, photos, output_paths(output_dir, photos));
    if (const std::optional<std::string> refusal = refusal_to_write(*line.report, WrittenFile::Report, kept)) {
      err << *refusal << "\n";
      return EXIT_USAGE;
    }
    report = open_report(*line.report, err);
    if (!report) return EXIT_USAGE;
  }

  const StopOnSignals stop;
  BatchOptions options;
  options.terminal = isatty(report_on_out ? STDERR_FILENO : STDOUT_FILENO) == 1;
  options.failures = report_on_out ? nullptr : &err;
  options.stopped = [&report] { return StopOnSignals::signal() != 0 || (report && report->failed()); };
  options.photo_done = [&](const PhotoOutcome& outcome) {
    if (report) report->write_line(report_line(outcome));
  };
  RunTotals totals;
  try {
    totals = frame_photos(config, *app->registry, photos, console, options);
  } catch (const std::exception& e) {
    logging::log_failure("root", e);
    err << "Error: " << utf8::printable(message_of(e)) << "\n";
    return EXIT_USAGE;
  }
  if (report) report->close();
  if (report && report->failed()) {
    err << "Error: " << trf("无法写入报告文件 {}：{}", utf8::printable(line.report->string()), report->error())
        << "\n";
  }
  console << counts_line(totals, output_dir) << "\n" << std::flush;
  if (report && report->failed()) return EXIT_SOME_FAILED;
  if (totals.interrupted) return StopOnSignals::signal() == SIGTERM ? EXIT_TERMINATED : EXIT_INTERRUPTED;
  return totals.failed > 0 ? EXIT_SOME_FAILED : EXIT_FRAMED;
}

int preview_photo(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::optional<Application> app = start_command(line, err);
  if (!app) return EXIT_USAGE;
  const settings::Config& config = *app->config;
  fs::path photo;
  // The photos a run of the input folder would frame.
  std::vector<fs::path> listed;
  if (!line.photos.empty()) {
    photo = line.photos.front();
    try {
      listed = get_file_list(config.get_input_dir());
    } catch (const std::exception&) {
      // A photo named from elsewhere needs no input folder.
    }
  } else {
    try {
      listed = photos_of_input_folder(config, out);
      if (listed.empty()) {
        err << "Error: " << trf("输入文件夹中没有照片：{}", utf8::printable(config.get_input_dir())) << "\n";
        return EXIT_SOME_FAILED;
      }
      photo = listed.front();
    } catch (const std::exception& e) {
      err << "Error: " << utf8::printable(message_of(e)) << "\n";
      return EXIT_USAGE;
    }
  }
  const fs::path target = line.out.value_or("preview.jpg");
  std::vector<fs::path> outputs;
  try {
    const fs::path output_dir = config.get_output_dir();
    outputs = output_paths(output_dir, listed);
    outputs.push_back(output_paths(output_dir, {photo}).front());
  } catch (const std::exception&) {
    // Without an output folder no run has outputs.
  }
  if (const std::optional<std::string> refusal =
          refusal_to_write(target, WrittenFile::Preview, kept_files(config, {photo}, std::move(outputs)))) {
    err << *refusal << "\n";
    return EXIT_USAGE;
  }
  try {
    make_preview(*app->config, *app->registry, photo, target);
  } catch (const std::exception& e) {
    logging::log_failure("root", e);
    err << "Error: "
        << trf("文件：{} 预览失败：{}", utf8::printable(photo.string()), utf8::printable(message_of(e))) << "\n";
    return EXIT_SOME_FAILED;
  }
  out << utf8::printable(absolute_of(target).string()) << "\n";
  return EXIT_FRAMED;
}

int list_layouts(const CommandLine& line, std::ostream& out, std::ostream& err) {
  try {
    static std::istringstream no_input;
    static std::ostringstream no_output;
    // --lang is the one override layouts takes.
    const Application app =
        start_up(".", no_input, no_output, StartOptions{logging::LogStart::Appended, override_layer(line.overrides)});
    std::size_t number = 0;
    for (const layout::LayoutItem& item : app.registry->layout_items()) {
      // The menu's numbers and brackets, whatever the language.
      out << fmt::format("{:<36}【{}】{}\n", item.value, ++number, tr(item.name.c_str()));
    }
  } catch (const std::exception& e) {
    err << start_failure(e) << "\n";
    return EXIT_USAGE;
  }
  return EXIT_FRAMED;
}

int make_working_dir(const fs::path& dir, const std::optional<std::string>& language, std::ostream& out,
                     std::ostream& err) {
  try {
    const fs::path defaults = defaults_folder();
    fs::create_directories(dir);
    fs::create_directories(dir / "input");
    fs::create_directories(dir / "output");
    const fs::path config = dir / "config.yaml";
    const fs::path absolute = absolute_of(dir);
    if (fs::exists(fs::symlink_status(config))) {
      out << trf("已有 {}，未改动", utf8::printable(absolute_of(config).string())) << "\n";
    } else {
      std::ifstream in(defaults / "config.default.yaml", std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in) throw Error("cannot read " + (defaults / "config.default.yaml").string());
      std::ofstream written(config, std::ios::binary);
      written << config_for_working_dir(text.str(), defaults, language);
      written.close();
      if (!written) throw Error("cannot write " + config.string());
    }
    out << trf("工作目录已就绪：{}\n下一步：把照片放进 {}，然后运行 vellora -C {} run", utf8::printable(absolute.string()),
               utf8::printable((absolute / "input").string()), utf8::printable(absolute.string()))
        << "\n";
  } catch (const fs::filesystem_error& e) {
    err << "Error: " << utf8::printable(e.what()) << "\n";
    return EXIT_SOME_FAILED;
  } catch (const std::exception& e) {
    err << "Error: " << utf8::printable(message_of(e)) << "\n";
    return EXIT_SOME_FAILED;
  }
  return EXIT_FRAMED;
}

}  // namespace

std::string report_line(const PhotoOutcome& outcome) {
  // A name's own characters, so that a script finds the file; a byte that is
  // no UTF-8 cannot stand in JSON text, so the name's bytes come beside it.
  const auto name = [](std::string_view key, const std::string& path) {
    const std::string text = utf8::well_formed(path);
    std::string field = fmt::format("\"{}\": {}", key, json::quoted(text));
    if (text != path) {
      field += fmt::format(", \"{}_hex\": \"", key);
      for (const char c : path) field += fmt::format("{:02x}", static_cast<unsigned char>(c));
      field += '"';
    }
    return field;
  };
  return fmt::format(R"({{{}, {}, "ok": {}, "error": {}, "seconds": {:.3f}}})", name("input", outcome.photo.string()),
                     outcome.ok ? name("output", outcome.output.string()) : R"("output": null)",
                     outcome.ok ? "true" : "false", outcome.ok ? "null" : json::quoted(utf8::well_formed(outcome.error)),
                     outcome.seconds);
}

fs::path defaults_folder() {
  std::vector<fs::path> places;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.push_back(program.parent_path().parent_path() / "share" / "vellora");
    places.push_back(program.parent_path());
  }
  places.push_back(fs::path(VELLORA_SOURCE_WORKDIR));
  std::string looked;
  for (const fs::path& place : places) {
    if (fs::is_regular_file(place / "config.default.yaml", ec)) return place;
    looked += (looked.empty() ? "" : ", ") + place.string();
  }
  throw Error("cannot find config.default.yaml in " + looked);
}

std::string config_for_working_dir(const std::string& default_text, const fs::path& defaults,
                                   const std::optional<std::string>& language) {
  static const std::regex PATH_LINE(R"(^(\s*(?:font|bold_font|alternative_font|alternative_bold_font|path):\s+)(\S.*?)\s*$)");
  static const std::regex KEY_LINE(R"(^(\s*)([A-Za-z_][A-Za-z0-9_]*):(\s.*)?$)");
  std::istringstream in(default_text);
  std::string result;
  // Where the text is against base's block mapping, for its language key: a
  // top-level key opens or closes the mapping, its first key tells its
  // indent, and a key it lacks goes after its last line that is neither
  // blank nor a comment (the comments after it lead the next key).
  bool language_written = !language;
  bool in_base = false;
  bool has_base = false;
  std::optional<std::string> base_indent;
  std::size_t base_end = 0;
  const auto language_line = [&language](const std::string& indent) { return indent + "language: " + *language; };
  const auto add_to_base = [&] {
    result.insert(base_end, language_line(base_indent.value_or("  ")) + "\n");
    language_written = true;
  };
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, PATH_LINE)) {
      const std::string value = match[2];
      // Quoted or absolute paths are left as written.
      if (value.front() != '/' && value.front() != '\'' && value.front() != '"' && value.front() != '#') {
        line = match[1].str() + (defaults / value).lexically_normal().string();
      }
    }
    if (!language_written && std::regex_match(line, match, KEY_LINE)) {
      const std::string indent = match[1];
      if (indent.empty()) {
        if (in_base) add_to_base();
        // A block mapping: nothing after the colon but a comment.
        const std::string rest = match[3];
        const std::size_t value = rest.find_first_not_of(" \t");
        in_base = match[2] == "base" && (value == std::string::npos || rest[value] == '#');
        has_base = has_base || match[2] == "base";
      } else if (in_base) {
        if (!base_indent) base_indent = indent;
        if (indent == *base_indent && match[2] == "language") {
          line = language_line(indent);
          language_written = true;
        }
      }
    }
    result += line + "\n";
    const std::size_t first = line.find_first_not_of(" \t");
    if (in_base && first != std::string::npos && line[first] != '#') base_end = result.size();
  }
  if (!language_written && in_base) add_to_base();
  if (!language_written && !has_base) result += "base:\n" + language_line("  ") + "\n";
  return result;
}

int run_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.command == Command::Printed) {
    out << line.printed;
    return EXIT_FRAMED;
  }
  if (line.workdir) {
    std::error_code ec;
    fs::current_path(*line.workdir, ec);
    if (ec) {
      err << trf("参数错误：无法进入工作目录 {}：{}", utf8::printable(line.workdir->string()), ec.message()) << "\n";
      return EXIT_USAGE;
    }
  }
  switch (line.command) {
    case Command::Run: return run_photos(line, out, err);
    case Command::Preview: return preview_photo(line, out, err);
    case Command::Layouts: return list_layouts(line, out, err);
    case Command::Init: return make_working_dir(line.init_dir, line.language, out, err);
    default: return EXIT_USAGE;
  }
}

}  // namespace vellora::app
