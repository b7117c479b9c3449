// Running an outside program and finding one on the search path.
//
// A program is started directly with an argument list, never through a
// shell, so no argument is ever split, expanded or quoted. Its standard input
// is /dev/null, so a child can never read the console's answers; its standard
// output is captured whole; its standard error is inherited and reaches the
// console unchanged, except in run_ticking(), which captures it too, and
// run_streaming(), which hands both outputs on as they come.
//
// Each program runs in a process group of its own. A run may be given
// Limits; a program past one is ended together with everything it started
// (the whole group is killed), reaped, and reported by Result::timed_out.
// Its own group no longer hears Ctrl-C at the console, so while a program
// runs, an interrupt, termination or hang-up signal sent to this program
// first kills the program's group and then ends this program as it would
// have; no child outlives a program that was stopped. A signal this program
// ignores stays ignored.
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
  // Whether the program was ended for passing one of its Limits; the exit
  // status and signal then tell how it ended (mostly killed by signal 9).
  bool timed_out = false;

  bool succeeded() const { return !timed_out && signal == 0 && exit_status == 0; }
  // "exit status 2", "killed by signal 9" or "ended for passing its time
  // limit", for error messages.
  std::string describe_end() const;
};

// How long a run may take, in whole seconds; a limit of zero is no limit.
struct Limits {
  // The longest the whole run may last, from the program's start.
  std::chrono::seconds total{0};
  // The longest the program may go without writing anything to an output
  // that is read through a pipe: its standard output, and its standard error
  // where that is captured or handed on (not in run()). Closing an output
  // writes nothing, so a program that closes both and keeps running is
  // ended all the same.
  std::chrono::seconds silence{0};
};

// Receives one block of a program's output, bytes as written.
using OutputSink = std::function<void(std::string_view)>;

// Starts `program` with `arguments` (not counting the program itself as
// argv[0], which is `program` as given), waits for it to end and returns how
// it ended. A `program` without a "/" is looked up on PATH like a shell would.
// Throws vellora::Error naming the program when it cannot be started (missing,
// not executable) or its output cannot be read; a program that starts and
// then fails is not an error here, see Result::exit_status, nor is one that
// passes a limit, see Result::timed_out.
Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Limits limits = {});

// Like run(), but the standard error is captured too, into
// Result::error_output, and `tick` is called once at the start and then every
// `interval` until the program has ended. Both outputs are drained while it
// waits, so the program never stalls on a full pipe. Throws like run().
Result run_ticking(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds interval, const std::function<void()>& tick, Limits limits = {});

// Like run(), but both outputs are read through pipes and handed on at once,
// block by block as read, bytes unchanged: the standard output to
// `on_output`, the standard error to `on_error_output`. Result::output and
// Result::error_output stay empty. When a sink throws, the program is ended
// and reaped and the exception passes on. Throws like run() otherwise.
Result run_streaming(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const OutputSink& on_output, const OutputSink& on_error_output, Limits limits = {});

// `path` as an argument no program can take for an option: a relative path
// that begins with "-" gets "./" in front; any other path is left as it is.
std::string path_argument(const std::filesystem::path& path);

// The first regular, executable file called `name` in the folders of
// `search_path` (colon-separated; an empty entry means the current folder),
// or nothing. `search_path` defaults to the PATH of this process.
std::optional<std::filesystem::path> find_program(std::string_view name);
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

}  // namespace vellora::process
