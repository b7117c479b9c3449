#include "util/logging.h"

#include "util/errors.h"
#include "util/utf8.h"

#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace vellora::logging {

namespace {

// Level names as the log readers expect them: upper case, WARNING spelled out.
class LevelNameFlag : public spdlog::custom_flag_formatter {
public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }

private:
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace: return "TRACE";
      case spdlog::level::debug: return "DEBUG";
      case spdlog::level::info: return "INFO";
      case spdlog::level::warn: return "WARNING";
      case spdlog::level::err: return "ERROR";
      case spdlog::level::critical: return "CRITICAL";
      default: return "NOTSET";
    }
  }
};

struct State {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks;
  std::vector<std::shared_ptr<spdlog::logger>> loggers;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<LevelNameFlag>('*');
  formatter->set_pattern("%Y-%m-%d %H:%M:%S,%e - %n - %* - %v");
  return formatter;
}

void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& sink : sinks) sink->set_formatter(make_formatter());
  s.sinks = std::move(sinks);
  for (auto& logger : s.loggers) logger->sinks() = s.sinks;
}

void open_log_files(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw Error("cannot create log folder " + folder.string() + ": " + ec.message());
  try {
    auto all = std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder / "all.log").string(), true);
    all->set_level(spdlog::level::debug);
    auto info = std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder / "info.log").string(), true);
    info->set_level(spdlog::level::info);
    auto error = std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder / "error.log").string(), true);
    error->set_level(spdlog::level::err);
    set_sinks({all, info, error});
  } catch (const spdlog::spdlog_ex& e) {
    throw Error("cannot open log files in " + folder.string() + ": " + e.what());
  }
}

std::shared_ptr<spdlog::logger> get(const std::string& name) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& logger : s.loggers) {
    if (logger->name() == name) return logger;
  }
  auto logger = std::make_shared<spdlog::logger>(name, s.sinks.begin(), s.sinks.end());
  logger->set_level(spdlog::level::debug);
  logger->flush_on(spdlog::level::debug);
  s.loggers.push_back(logger);
  return logger;
}

void log_failure(const std::string& logger_name, const std::exception& e) {
  get(logger_name)->error("Error: {}{}", utf8::printable(message_of(e)), trace_of(e));
}

}  // namespace vellora::logging
