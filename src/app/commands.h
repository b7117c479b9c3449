// The subcommands of the command line: run, preview, layouts and init. Each
// works without menus and reads nothing from standard input; what it tells
// goes to standard output, usage errors and failed photos to standard error.
#pragma once

#include "app/batch.h"
#include "app/command_line.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace vellora::app {

// Carries out `line` (not Command::Menus) and returns the exit status:
// EXIT_FRAMED, EXIT_SOME_FAILED, EXIT_USAGE for a usage or settings error
// (before any photo is touched, with one line naming the option, key or
// value), EXIT_INTERRUPTED or EXIT_TERMINATED when a run was stopped by
// SIGINT or SIGTERM. run and preview append to the logs; config.yaml is never
// written.
//
// run's report (--report) and the preview (--out) are refused with
// EXIT_USAGE when refusal_to_write() refuses them; the report is opened
// without following a link. A report of "-" is standard output, and the
// run's own lines then go to `err`, so that `out` holds JSON Lines alone. A
// report line that cannot be written (a full disk, a pipe whose reader is
// gone, without SIGPIPE) stops the run as a signal does (the photos in
// flight are finished) and ends it with EXIT_SOME_FAILED and the line
// "Error: 无法写入报告文件 <path>：<error>". What it tells is in the
// language in use (lang/messages.h); the English texts of failures are shown
// as they are. init with --lang writes that language into the new
// config.yaml (config_for_working_dir()).
int run_command(const CommandLine& line, std::ostream& out, std::ostream& err);

// One line of a run's report, without its line break:
// {"input": ..., "output": ... or null, "ok": ..., "error": ... or null,
// "seconds": ...}, seconds to the millisecond. The names and the error are
// JSON strings of their own characters (JSON's escapes, never the console's),
// each byte that is no UTF-8 as U+FFFD; a name with such bytes is followed by
// "input_hex" or "output_hex", its bytes in lower-case hex.
std::string report_line(const PhotoOutcome& outcome);

// The folder holding the shipped config.default.yaml and logos/: the
// installed share/vellora beside the program's bin/, the program's own
// folder, or the source tree's workdir/ for a program run from its build
// tree. Throws vellora::Error naming the places looked in.
std::filesystem::path defaults_folder();

// config.default.yaml's text made to work from any folder: the relative
// font and logo paths (base.*font, *.path) made absolute under `defaults`.
// Given a `language` (init --lang), base.language's line holds it instead
// of the template's value; a base mapping without the key gets it as its
// last key, and a text without a base mapping gets one (a base written in
// flow style, on one line, is left as it is). Comments and everything else
// stay as they are.
std::string config_for_working_dir(const std::string& default_text, const std::filesystem::path& defaults,
                                   const std::optional<std::string>& language = std::nullopt);

}  // namespace vellora::app
