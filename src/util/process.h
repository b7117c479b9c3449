// Running an outside program and finding one on the search path.
//
// A program is started directly with an argument list, never through a
// shell, so no argument is ever split, expanded or quoted. Its standard input
// is /dev/null, so a child can never read the console's answers, unless
// run() or run_streaming() is given the text to read (Setup); its standard
// output is captured whole; its standard error is inherited and reaches the
// console unchanged, except in run_ticking(), which captures it too, and
// run_streaming(), which hands both outputs on as they come. A Session's
// program has all three on pipes to this program instead.
//
// Each program runs in a process group of its own. A run may be given
// Limits; a program past one is ended together with everything it started
// (the whole group is killed), reaped, and reported by Result::timed_out.
// Its own group no longer hears Ctrl-C at the console, so while programs
// run (one-shot runs and Sessions alike, any number at once, from any
// thread), an interrupt, termination or hang-up signal sent to this program
// first kills each of their groups and then ends this program as it would
// have; no child outlives a program that was stopped. A signal this program
// ignores stays ignored.
//
// A Session keeps one program running to answer request after request over
// its standard input and output, instead of one run per request.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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

// Where run() or run_streaming() starts the program and what it reads; by
// default this program's current folder and /dev/null.
struct Setup {
  // The folder the program starts in; empty for this program's current one.
  // A relative program path with a "/" is then taken from that folder. A
  // folder that cannot be entered fails the start, as a missing program
  // does.
  std::filesystem::path directory{};
  // The program's whole standard input: written to a pipe while its outputs
  // are read, which is then closed, so the program reads its end after
  // these bytes. A program that ends before it has read them all is not an
  // error here; the rest is dropped. Without it, standard input is
  // /dev/null.
  std::optional<std::string> input{};
};

// Starts `program` with `arguments` (not counting the program itself as
// argv[0], which is `program` as given) in the folder and with the input
// `setup` gives, waits for it to end and returns how it ended. A `program`
// without a "/" is looked up on PATH like a shell would.
// Throws vellora::Error naming the program when it cannot be started (missing,
// not executable) or its output cannot be read; a program that starts and
// then fails is not an error here, see Result::exit_status, nor is one that
// passes a limit, see Result::timed_out.
Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Limits limits = {},
           const Setup& setup = {});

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
                     const OutputSink& on_output, const OutputSink& on_error_output, Limits limits = {},
                     const Setup& setup = {});

// A program kept running to answer one request after another. Its standard
// input, output and error are pipes to this program; like every program run
// here it leads a process group of its own, which the ending signals kill
// (see the top of this file) and which the session kills when it ends.
//
// A request is text written to the program's standard input; its answer is
// what the program writes to its standard output up to a marker line agreed
// with it, and what it wrote to its standard error meanwhile. A program that
// ends, or passes a request's time limit, ends the session: its group is
// killed and reaped, and every later request is answered at once with how it
// ended. One request at a time: the caller keeps two threads from using one
// session together.
class Session {
public:
  // What a request brought back.
  struct Reply {
    // Whether the marker line came; the program then still runs.
    bool answered = false;
    // The standard output up to the marker line, without it; when the
    // marker never came, all that came before the program ended.
    std::string output;
    // The standard error written since the previous request's answer, up to
    // this one's marker (all of it when the marker never came).
    std::string error_output;
    // When not answered, how the program ended, as in Result: its exit
    // status or signal, and whether it was ended for passing the limit.
    int exit_status = 0;
    int signal = 0;
    bool timed_out = false;

    // "exit status 2", "killed by signal 9" or "ended for passing its time
    // limit" when not answered; "answered" when it was.
    std::string describe_end() const;
  };

  // Starts `program` with `arguments`, looked up as run() does. Throws
  // vellora::Error naming the program when it cannot be started.
  Session(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  // Kills the program's group, if the program still runs, and reaps it.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes `request` to the program's standard input and reads its standard
  // output up to the first whole line that is `marker` (ended by "\n"); what
  // follows the marker line is kept for the next request. Both outputs are
  // read while the request is written, so neither side stalls on a full
  // pipe, and the answer is taken only once the whole request is written. With `limit` above zero, a request that takes longer ends the
  // program's group (timed_out); when the output ends before the marker, the
  // group is ended as well. Throws vellora::Error naming the program when
  // its pipes fail otherwise (the program is then ended too).
  Reply request(std::string_view request, std::string_view marker, std::chrono::seconds limit = {});

  // Whether the program still runs; a program found ended is reaped, and
  // the session is then ended as after a request that saw it end.
  bool alive();

  // The program's process id, which is also its group's id.
  int pid() const;

private:
  struct State;
  std::unique_ptr<State> m_state;
};

// `path` as an argument no program can take for an option: a relative path
// that begins with "-" gets "./" in front; any other path is left as it is.
std::string path_argument(const std::filesystem::path& path);

// The first regular, executable file called `name` in the folders of
// `search_path` (colon-separated; an empty entry means the current folder),
// or nothing. `search_path` defaults to the PATH of this process.
std::optional<std::filesystem::path> find_program(std::string_view name);
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

// Writes what it can of `bytes` to `fd`, as write() does, except that on a
// pipe whose reader is gone the write fails with EPIPE instead of raising
// SIGPIPE, which would end this program: the signal is held back on this
// thread for the write and a raised one taken away. Returns write()'s
// result, errno kept.
ssize_t write_without_sigpipe(int fd, std::string_view bytes);

}  // namespace vellora::process
