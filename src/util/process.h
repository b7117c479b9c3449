// Running an outside program and finding one on the search path.
//
// A program is started directly with an argument list, never through a
// shell, so no argument is ever split, expanded or quoted. Its standard input
// is /dev/null, so a child can never read the console's answers; its standard
// output is captured whole; its standard error is inherited and reaches the
// console unchanged, except in run_ticking(), which captures it too.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::process {

// How a finished program ended and what it wrote to its standard output.
struct Result {
  // The exit status when the program exited; -1 when a signal ended it.
  int exit_status = 0;
  // The signal that ended the program, 0 when it exited.
  int signal = 0;
  // Everything the program wrote to its standard output, bytes as written.
  std::string output;
  // Its standard error, only where it was captured (run_ticking).
  std::string error_output;

  bool succeeded() const { return signal == 0 && exit_status == 0; }
  // "exit status 2" or "killed by signal 9", for error messages.
  std::string describe_end() const;
};

// Starts `program` with `arguments` (not counting the program itself as
// argv[0], which is `program` as given), waits for it to end and returns how
// it ended. A `program` without a "/" is looked up on PATH like a shell would.
// Throws vellora::Error naming the program when it cannot be started (missing,
// not executable) or its output cannot be read; a program that starts and
// then fails is not an error here, see Result::exit_status.
Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Like run(), but the standard error is captured too, into
// Result::error_output, and `tick` is called once at the start and then every
// `interval` until the program has ended. Both outputs are drained while it
// waits, so the program never stalls on a full pipe. Throws like run().
Result run_ticking(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds interval, const std::function<void()>& tick);

// The first regular, executable file called `name` in the folders of
// `search_path` (colon-separated; an empty entry means the current folder),
// or nothing. `search_path` defaults to the PATH of this process.
std::optional<std::filesystem::path> find_program(std::string_view name);
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

}  // namespace vellora::process
