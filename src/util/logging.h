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
#pragma once

#include <spdlog/logger.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vellora::logging {

// Creates `folder` with its parents and opens, emptied, "all.log" (every
// level), "info.log" (INFO and above) and "error.log" (ERROR and above).
// Throws vellora::Error when the folder or a file cannot be made.
void open_log_files(const std::filesystem::path& folder);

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

}  // namespace vellora::logging
