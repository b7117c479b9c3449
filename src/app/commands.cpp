#include "app/commands.h"

#include "app/init.h"
#include "app/preview.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/logging.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

// The signal that asked a run to stop, 0 while none has.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void ask_to_stop(int signal) { g_stop_signal = signal; }

// While it lives, SIGINT and SIGTERM stop the run at the next photo rather
// than the program at once: the photos in flight are finished, so that no
// output is left half made. The process runner passes these signals on to
// here once it has ended its children.
class StopOnSignals {
public:
  StopOnSignals() {
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = ask_to_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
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
  if (!fs::exists("config.yaml")) line += "；可运行 vellora init 建立工作目录";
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
    app = start_up(".", no_input, no_output, StartOptions{logging::LogStart::Appended, std::move(layer)});
  } catch (const std::exception& e) {
    err << start_failure(e) << "\n";
    return std::nullopt;
  }
  return app;
}

int run_photos(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::optional<Application> app = start_command(line, err);
  if (!app) return EXIT_USAGE;
  settings::Config& config = *app->config;

  std::vector<fs::path> photos = line.photos;
  std::string output_dir;
  try {
    output_dir = config.get_output_dir();
    if (line.photos.empty()) photos = photos_of_input_folder(config, out);
  } catch (const std::exception& e) {
    err << "Error: " << utf8::printable(message_of(e)) << "\n";
    return EXIT_USAGE;
  }
  std::ofstream report;
  if (line.report) {
    report.open(*line.report, std::ios::binary | std::ios::trunc);
    if (!report) {
      err << "Error: 无法写入报告文件 " << utf8::printable(line.report->string()) << "\n";
      return EXIT_USAGE;
    }
  }

  const StopOnSignals stop;
  BatchOptions options;
  options.terminal = isatty(STDOUT_FILENO) == 1;
  options.failures = &err;
  options.stopped = [] { return StopOnSignals::signal() != 0; };
  options.photo_done = [&](const PhotoOutcome& outcome) {
    if (report.is_open()) report << report_line(outcome) << "\n" << std::flush;
  };
  RunTotals totals;
  try {
    totals = frame_photos(config, *app->registry, photos, out, options);
  } catch (const std::exception& e) {
    logging::log_failure("root", e);
    err << "Error: " << utf8::printable(message_of(e)) << "\n";
    return EXIT_USAGE;
  }
  out << counts_line(totals, output_dir) << "\n" << std::flush;
  if (totals.interrupted) return StopOnSignals::signal() == SIGTERM ? EXIT_TERMINATED : EXIT_INTERRUPTED;
  return totals.failed > 0 ? EXIT_SOME_FAILED : EXIT_FRAMED;
}

int preview_photo(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::optional<Application> app = start_command(line, err);
  if (!app) return EXIT_USAGE;
  fs::path photo;
  if (!line.photos.empty()) {
    photo = line.photos.front();
  } else {
    try {
      const std::vector<fs::path> photos = photos_of_input_folder(*app->config, out);
      if (photos.empty()) {
        err << "Error: 输入文件夹中没有照片：" << utf8::printable(app->config->get_input_dir()) << "\n";
        return EXIT_SOME_FAILED;
      }
      photo = photos.front();
    } catch (const std::exception& e) {
      err << "Error: " << utf8::printable(message_of(e)) << "\n";
      return EXIT_USAGE;
    }
  }
  const fs::path target = line.out.value_or("preview.jpg");
  try {
    make_preview(*app->config, *app->registry, photo, target);
  } catch (const std::exception& e) {
    logging::log_failure("root", e);
    err << "Error: 文件：" << utf8::printable(photo.string()) << " 预览失败：" << utf8::printable(message_of(e))
        << "\n";
    return EXIT_SOME_FAILED;
  }
  out << utf8::printable(absolute_of(target).string()) << "\n";
  return EXIT_FRAMED;
}

int list_layouts(std::ostream& out, std::ostream& err) {
  try {
    static std::istringstream no_input;
    static std::ostringstream no_output;
    const Application app = start_up(".", no_input, no_output, StartOptions{logging::LogStart::Appended, {}});
    std::size_t number = 0;
    for (const layout::LayoutItem& item : app.registry->layout_items()) {
      out << fmt::format("{:<36}【{}】{}\n", item.value, ++number, item.name);
    }
  } catch (const std::exception& e) {
    err << start_failure(e) << "\n";
    return EXIT_USAGE;
  }
  return EXIT_FRAMED;
}

int make_working_dir(const fs::path& dir, std::ostream& out, std::ostream& err) {
  try {
    const fs::path defaults = defaults_folder();
    fs::create_directories(dir);
    fs::create_directories(dir / "input");
    fs::create_directories(dir / "output");
    const fs::path config = dir / "config.yaml";
    const fs::path absolute = absolute_of(dir);
    if (fs::exists(fs::symlink_status(config))) {
      out << "已有 " << utf8::printable(absolute_of(config).string()) << "，未改动\n";
    } else {
      std::ifstream in(defaults / "config.default.yaml", std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in) throw Error("cannot read " + (defaults / "config.default.yaml").string());
      std::ofstream written(config, std::ios::binary);
      written << config_for_working_dir(text.str(), defaults);
      written.close();
      if (!written) throw Error("cannot write " + config.string());
    }
    out << fmt::format("工作目录已就绪：{}\n下一步：把照片放进 {}，然后运行 vellora -C {} run\n",
                       utf8::printable(absolute.string()), utf8::printable((absolute / "input").string()),
                       utf8::printable(absolute.string()));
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
  const auto text = [](const std::string& s) { return json::quoted(utf8::printable(s)); };
  return fmt::format(R"({{"input": {}, "output": {}, "ok": {}, "error": {}, "seconds": {:.3f}}})",
                     text(outcome.photo.string()), outcome.ok ? text(outcome.output.string()) : "null",
                     outcome.ok ? "true" : "false", outcome.ok ? "null" : text(outcome.error), outcome.seconds);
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

std::string config_for_working_dir(const std::string& default_text, const fs::path& defaults) {
  static const std::regex PATH_LINE(R"(^(\s*(?:font|bold_font|alternative_font|alternative_bold_font|path):\s+)(\S.*?)\s*$)");
  std::istringstream in(default_text);
  std::string result;
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, PATH_LINE)) {
      const std::string value = match[2];
      // Quoted or absolute paths are left as written.
      if (value.front() != '/' && value.front() != '\'' && value.front() != '"' && value.front() != '#') {
        line = match[1].str() + (defaults / value).lexically_normal().string();
      }
    }
    result += line + "\n";
  }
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
      err << "参数错误：无法进入工作目录 " << utf8::printable(line.workdir->string()) << "：" << ec.message() << "\n";
      return EXIT_USAGE;
    }
  }
  switch (line.command) {
    case Command::Run: return run_photos(line, out, err);
    case Command::Preview: return preview_photo(line, out, err);
    case Command::Layouts: return list_layouts(out, err);
    case Command::Init: return make_working_dir(line.init_dir, out, err);
    default: return EXIT_USAGE;
  }
}

}  // namespace vellora::app
