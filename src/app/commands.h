// The subcommands of the command line: run, preview, layouts and init. Each
// works without menus and reads nothing from standard input; what it tells
// goes to standard output, usage errors and failed photos to standard error.
#pragma once

#include "app/batch.h"
#include "app/command_line.h"

#include <filesystem>
#include <iosfwd>
#include <string>

namespace vellora::app {

// Carries out `line` (not Command::Menus) and returns the exit status:
// EXIT_FRAMED, EXIT_SOME_FAILED, EXIT_USAGE for a usage or settings error
// (before any photo is touched, with one line naming the option, key or
// value), EXIT_INTERRUPTED or EXIT_TERMINATED when a run was stopped by
// SIGINT or SIGTERM. run and preview append to the logs; config.yaml is never
// written.
int run_command(const CommandLine& line, std::ostream& out, std::ostream& err);

// One line of a run's report, without its line break:
// {"input": ..., "output": ... or null, "ok": ..., "error": ... or null,
// "seconds": ...}, names made printable (utf8::printable) as in the logs,
// seconds to the millisecond.
std::string report_line(const PhotoOutcome& outcome);

// The folder holding the shipped config.default.yaml and logos/: the
// installed share/vellora beside the program's bin/, the program's own
// folder, or the source tree's workdir/ for a program run from its build
// tree. Throws vellora::Error naming the places looked in.
std::filesystem::path defaults_folder();

// config.default.yaml's text made to work from any folder: the relative
// font and logo paths (base.*font, *.path) made absolute under `defaults`.
// Comments and everything else stay as they are.
std::string config_for_working_dir(const std::string& default_text, const std::filesystem::path& defaults);

}  // namespace vellora::app
