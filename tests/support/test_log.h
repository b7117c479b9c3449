// For tests only: collects the records every logger writes while an instance
// lives, so a test can compare them whole. Restores "no sinks" when it ends.
#pragma once

#include "util/logging.h"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vellora::testing {

// Hands one in-memory sink to the logging setup and keeps a share of it, so each message spdlog
// passes to that sink becomes a record of plain strings, in order of arrival. A test reads them as
// a copy.
struct LogRecord {
  std::string logger;
  std::string level;  // "INFO", "ERROR", ...
  std::string message;
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
  friend std::ostream& operator<<(std::ostream& out, const LogRecord& r) {
    return out << r.logger << " - " << r.level << " - " << r.message;
  }
};

class LogCapture {
public:
  LogCapture() : m_sink(std::make_shared<Sink>()) { logging::set_sinks({m_sink}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { logging::set_sinks({}); }

  std::vector<LogRecord> records() const {
    // Held until the returned copy is made, so a thread still logging cannot grow the vector
    // meanwhile.
    std::lock_guard lock(m_sink->records_mutex);
    return m_sink->records;
  }

private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Needed beside base_sink's own mutex, which is protected and so out of reach of records().
    mutable std::mutex records_mutex;
    std::vector<LogRecord> records;

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      // Indexed by spdlog's level number, so the order must match its enum: warn is 3, giving
      // "WARNING".
      static const char* const LEVELS[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "NOTSET"};
      std::lock_guard lock(records_mutex);
      // The message only views its name and text, so both are copied to outlive the call.
      records.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), LEVELS[msg.level],
                         std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}
  };

  std::shared_ptr<Sink> m_sink;
};

}  // namespace vellora::testing
