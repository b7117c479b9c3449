/*
 * Gives out named loggers that all write through one router, which asks the logging thread's route
 * what to do with a record: write it to the shared sinks, or keep it in a RecordHold. A thread
 * with no route writes too, unless a StrayRecords is alive, which drops and counts its records.
 * Releasing a hold writes its records straight to the sinks, past any route. Because loggers know
 * only the router, the sinks can be replaced while loggers are in use.
 */
#include "util/logging.h"

#include "util/errors.h"
#include "util/regular_file.h"
#include "util/utf8.h"

#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>

namespace vellora::logging {

// The one sink of every logger: it sends each record where the route of the
// thread that logs it says.
class detail::Router final : public spdlog::sinks::sink {
public:
  // Each logger shares ownership of the router and is itself never destroyed, so once a logger
  // exists the router outlives this static pointer.
  static const std::shared_ptr<Router>& shared() {
    static const std::shared_ptr<Router> router = std::make_shared<Router>();
    return router;
  }
  static Router& instance() { return *shared(); }

  // A reference, so that RouteScope can change the route in place. A new thread starts with None
  // and does not inherit the route of the thread that started it.
  static Route& current() {
    thread_local Route route{Route::Kind::None, nullptr};
    return route;
  }

  void log(const spdlog::details::log_msg& record) override {
    const Route& route = current();
    if (route.m_kind == Route::Kind::Hold) {
      route.m_hold->keep(record);
      return;
    }
    // Only a thread without a route loses records here; one routed to the sinks goes on writing
    // while others are dropped.
    if (route.m_kind == Route::Kind::None && m_dropping.load(std::memory_order_acquire)) {
      m_dropped.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
    write(record);
  }

  // The loggers flush after every record, and write() already has.
  void flush() override {}
  // Ignored because formatting belongs to the sinks behind the router, which get their formatters
  // in set_sinks() below.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void write(const spdlog::details::log_msg& record) {
    std::lock_guard lock(m_mutex);
    for (const spdlog::sink_ptr& target : m_sinks) {
      // The logger checks only the router's level, so the levels of the real sinks must be checked
      // here: a warning goes to all.log and info.log but not to error.log.
      if (!target->should_log(record.level)) continue;
      target->log(record);
      target->flush();
    }
  }

  void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
    std::lock_guard lock(m_mutex);
    m_sinks = std::move(sinks);
  }

  void start_dropping() {
    bool expected = false;
    // Only one caller can turn dropping on. A second StrayRecords throws from its constructor, so
    // its destructor never runs and cannot end the first one's dropping.
    if (!m_dropping.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      throw Error("stray records are already being dropped");
    }
    m_dropped.store(0, std::memory_order_release);
  }
  void stop_dropping() { m_dropping.store(false, std::memory_order_release); }
  std::size_t dropped() const { return m_dropped.load(std::memory_order_acquire); }

private:
  // Held while a record is written, so that records from several threads
  // never interleave within a sink's line.
  std::mutex m_mutex;
  std::vector<spdlog::sink_ptr> m_sinks;
  std::atomic<bool> m_dropping{false};
  std::atomic<std::size_t> m_dropped{0};
};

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
  std::vector<std::shared_ptr<spdlog::logger>> loggers;
};

State& state() {
  // Never destroyed: the image library's worker threads may still log while
  // the program's statics are torn down at exit, and every record is
  // already flushed, so nothing is lost by leaving it.
  static State* const s = new State;
  return *s;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // Must come before set_pattern(), which looks up the '*' flag while it compiles the pattern.
  formatter->add_flag<LevelNameFlag>('*');
  formatter->set_pattern("%Y-%m-%d %H:%M:%S,%e - %n - %* - %v");
  return formatter;
}

void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
  // Each sink owns its formatter, and gets it before the router sees the sink, so no record is
  // written in the default format.
  for (auto& sink : sinks) sink->set_formatter(make_formatter());
  detail::Router::instance().set_sinks(std::move(sinks));
}

// The order matters: open_log_files() takes the entries by index and gives them the levels debug,
// info and error.
std::vector<std::filesystem::path> log_files(const std::filesystem::path& folder) {
  return {folder / "all.log", folder / "info.log", folder / "error.log"};
}

void open_log_files(const std::filesystem::path& folder, LogStart start) {
  const bool truncate = start == LogStart::Emptied;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw Error("cannot create log folder " + folder.string() + ": " + ec.message());
  // Opening a FIFO to write waits for its reader, before the first record.
  for (const char* name : {"all.log", "info.log", "error.log"}) {
    // All three are checked before any is opened, so a FIFO at error.log is refused before Emptied
    // has truncated the other two.
    if (is_special_file(folder / name)) {
      throw Error("cannot open log files in " + folder.string() + ": " + (folder / name).string() +
                  " is not a regular file");
    }
  }
  try {
    const std::vector<std::filesystem::path> files = log_files(folder);
    auto all = std::make_shared<spdlog::sinks::basic_file_sink_mt>(files[0].string(), truncate);
    all->set_level(spdlog::level::debug);
    auto info = std::make_shared<spdlog::sinks::basic_file_sink_mt>(files[1].string(), truncate);
    info->set_level(spdlog::level::info);
    auto error = std::make_shared<spdlog::sinks::basic_file_sink_mt>(files[2].string(), truncate);
    error->set_level(spdlog::level::err);
    // Reached only when all three files are open; after a failure the router keeps the sinks it
    // had.
    set_sinks({all, info, error});
  } catch (const spdlog::spdlog_ex& e) {
    throw Error("cannot open log files in " + folder.string() + ": " + e.what());
  }
}

std::shared_ptr<spdlog::logger> get(const std::string& name) {
  State& s = state();
  // Covers both the search and the insertion, so two threads asking for the same new name get the
  // same logger.
  std::lock_guard lock(s.mutex);
  for (auto& logger : s.loggers) {
    if (logger->name() == name) return logger;
  }
  auto logger = std::make_shared<spdlog::logger>(name, detail::Router::shared());
  // A new spdlog logger starts at info and would discard debug records before the router saw them.
  logger->set_level(spdlog::level::debug);
  logger->flush_on(spdlog::level::debug);
  s.loggers.push_back(logger);
  return logger;
}

void log_failure(const std::string& logger_name, const std::exception& e) {
  get(logger_name)->error("Error: {}{}", utf8::printable(message_of(e)), trace_of(e));
}

void RecordHold::keep(const spdlog::details::log_msg& record) {
  std::lock_guard lock(m_mutex);
  // A log_msg only refers to its text, which may be gone once the logging call returns; the buffer
  // stored here holds a copy.
  m_records.emplace_back(record);
}

void RecordHold::release() {
  std::vector<spdlog::details::log_msg_buffer> records;
  {
    std::lock_guard lock(m_mutex);
    // Taken out under the lock but written after it, so a thread calling keep() does not wait for
    // the disk. A second release() finds only records kept since.
    records.swap(m_records);
  }
  for (const spdlog::details::log_msg_buffer& record : records) detail::Router::instance().write(record);
}

std::size_t RecordHold::size() const {
  std::lock_guard lock(m_mutex);
  return m_records.size();
}

Route Route::sinks() { return Route(Kind::Sinks, nullptr); }

// Stores just the address, so the hold must outlive every scope that uses the route.
Route Route::into(RecordHold& hold) { return Route(Kind::Hold, &hold); }

Route Route::of_this_thread() { return detail::Router::current(); }

// The old route is saved before the body replaces it, so scopes can nest. A scope must end on the
// thread that opened it, since the destructor restores the route of the thread it runs on.
RouteScope::RouteScope(Route route) : m_before(detail::Router::current()) { detail::Router::current() = route; }

RouteScope::~RouteScope() { detail::Router::current() = m_before; }

StrayRecords::StrayRecords() { detail::Router::instance().start_dropping(); }

StrayRecords::~StrayRecords() { detail::Router::instance().stop_dropping(); }

std::size_t StrayRecords::count() const { return detail::Router::instance().dropped(); }

}  // namespace vellora::logging
