// Program-wide logging: three files in one folder, one record per line,
// "2026-01-02 13:04:05,123 - root - ERROR - message".
//
// Loggers are looked up by name ("root", "utils", "entity.image_container").
// A record is one line (an error's causes follow on lines of their own):
// whoever puts a text from outside into a message passes it through
// utf8::printable first.
// Every logger writes to the same sinks; before open_log_files() (for
// example in unit tests) they have no sinks unless a test installs its own
// with set_sinks(). Nothing is ever written to the console.
//
// A record goes where the route of the thread that logs it says: straight
// to the sinks (the default), or into a RecordHold, which keeps the records
// of one piece of work until its turn comes and then writes them all, each
// with its own time. Work done in threads of its own hands its route on
// (Route::of_this_thread()), so that their records go with it. While a
// StrayRecords lives, records from threads that were given no route (a
// library's worker threads) are dropped and counted instead.
#pragma once

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/logger.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vellora::logging {

namespace detail {
class Router;
}

// Whether opening the log files empties them or writes on after their end.
enum class LogStart { Emptied, Appended };

// Creates `folder` with its parents and opens "all.log" (every level),
// "info.log" (INFO and above) and "error.log" (ERROR and above), emptied or
// to be appended to. Throws vellora::Error when the folder or a file cannot
// be made.
void open_log_files(const std::filesystem::path& folder, LogStart start = LogStart::Emptied);

// The log files that open_log_files() opens in `folder`.
std::vector<std::filesystem::path> log_files(const std::filesystem::path& folder);

// Replaces the sinks of every logger, present and future.
void set_sinks(std::vector<spdlog::sink_ptr> sinks);

// The logger of that name, made on first use with the current sinks.
std::shared_ptr<spdlog::logger> get(const std::string& name);

// Writes an ERROR record "Error: <message>" with the nested causes on the
// lines after it. A failure's text carries names and texts from outside
// (file names, EXIF texts, a program's output), so the message and each
// cause are made printable (utf8::printable): one failure, one record.
void log_failure(const std::string& logger_name, const std::exception& e);

// The pattern every sink uses; exposed so a test sink formats like a file.
std::unique_ptr<spdlog::formatter> make_formatter();

// Records kept back from the sinks, in the order they were logged. Safe to
// fill from several threads. What is still held when it ends is dropped.
class RecordHold {
public:
  RecordHold() = default;
  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;

  // Writes the records held to the sinks as they are now, in the order they
  // were logged, each with the time it was logged at, and empties the hold.
  void release();
  // The number of records held.
  std::size_t size() const;

  // Takes a copy of `record`; called by the loggers.
  void keep(const spdlog::details::log_msg& record);

private:
  mutable std::mutex m_mutex;
  std::vector<spdlog::details::log_msg_buffer> m_records;
};

// Where the records logged on one thread go.
class Route {
public:
  // Straight to the sinks, also while strays are dropped.
  static Route sinks();
  // Into `hold`, which must outlive every thread that logs by this route.
  static Route into(RecordHold& hold);
  // The calling thread's route, for a thread it starts for the same work;
  // none when it was given none.
  static Route of_this_thread();

private:
  enum class Kind { None, Sinks, Hold };
  Route(Kind kind, RecordHold* hold) : m_kind(kind), m_hold(hold) {}

  Kind m_kind;
  RecordHold* m_hold;
  friend class detail::Router;
};

// Gives the calling thread `route` while it lives, and its earlier route
// back when it ends.
class RouteScope {
public:
  explicit RouteScope(Route route);
  ~RouteScope();
  RouteScope(const RouteScope&) = delete;
  RouteScope& operator=(const RouteScope&) = delete;

private:
  Route m_before;
};

// While it lives, the records of threads that were given no route are
// dropped and counted; one at a time. Throws vellora::Error when another
// lives.
class StrayRecords {
public:
  StrayRecords();
  ~StrayRecords();
  StrayRecords(const StrayRecords&) = delete;
  StrayRecords& operator=(const StrayRecords&) = delete;

  // The records dropped so far.
  std::size_t count() const;
};

}  // namespace vellora::logging
