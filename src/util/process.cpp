#include "util/process.h"

#include "util/errors.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <utility>

extern char** environ;

namespace vellora::process {

namespace {

// Closes a descriptor when the scope ends, however it ends.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

private:
  int m_fd = -1;
};

std::string errno_text(int err) { return std::strerror(err); }

// Both ends of a pipe.
struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close on exec; dup2 onto descriptors 1 and 2 gives the child
// copies without that flag, so the child holds no stray end of its own
// pipes and a pipe reaches its end when the child (and its children) close
// it.
Pipe open_pipe(const std::string& name) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw Error("cannot start " + name + ": pipe: " + errno_text(errno));
  return Pipe{Fd(ends[0]), Fd(ends[1])};
}

// A posix_spawn object between its init and destroy calls.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
  SpawnObject() { Init(&m_object); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  ~SpawnObject() { Destroy(&m_object); }
  T* get() { return &m_object; }

private:
  T m_object;
};

using FileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

void set_end(Result& result, int status) {
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else {
    result.exit_status = -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

// Starts `name` with `arguments` and the file actions given, as the leader
// of a new process group, so that ending the group ends whatever the program
// started too. glibc reports a failed exec (missing or not executable) as the
// result of posix_spawnp itself, so a missing program never looks like a run;
// it also returns only after the child has joined its group.
pid_t spawn(const std::string& name, const std::vector<std::string>& arguments, FileActions& actions) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  SpawnAttributes attributes;
  int err = posix_spawnattr_setpgroup(attributes.get(), 0);
  if (err == 0) err = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  if (err != 0) throw Error("cannot start " + name + ": " + errno_text(err));
  pid_t pid = 0;
  err = ::posix_spawnp(&pid, name.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (err != 0) throw Error("cannot start " + name + ": " + errno_text(err));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// A started program until it is reaped. Leaving the scope any other way
// (an exception) ends its group and reaps it, so no child is left behind.
class Child {
public:
  explicit Child(pid_t pid) : m_pid(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (m_pid > 0) end();
  }

  pid_t pid() const { return m_pid; }

  // Kills the whole group and returns the program's wait status (-1 when it
  // cannot be waited for).
  int end() {
    ::kill(-m_pid, SIGKILL);
    return wait();
  }

  // Waits for the program to end; its wait status, or -1.
  int wait() {
    const int status = wait_for(m_pid);
    m_pid = -1;
    return status;
  }

  // The wait status when the program has ended, else nothing; -1 when it
  // cannot be waited for.
  std::optional<int> ended() {
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return std::nullopt;
    m_pid = -1;
    return done < 0 ? -1 : status;
  }

private:
  pid_t m_pid;
};

// The signals that end this program from outside, what they did before a
// living child took them over, and whether each was taken over.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[std::size(ENDING_SIGNALS)];
bool g_taken[std::size(ENDING_SIGNALS)];
// What the system leaves for a signal whose one-signal handler has run.
const struct sigaction DEFAULT_ACTION = [] {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  return action;
}();
// Whether the handler that g_before holds for a signal, one set for a single
// signal (SA_RESETHAND), has had its one turn. The handler may run on two
// threads at once, so the turn is claimed atomically.
std::atomic<bool> g_turn_taken[std::size(ENDING_SIGNALS)];
// The groups of the children alive now, for the handler: 0 is a free slot,
// -1 one taken for a child about to start. Atomic, as the handler reads them
// on whichever thread the signal reached while other threads change them.
// Far more slots than this program ever has children at once.
constexpr std::size_t GROUP_SLOTS = 64;
std::atomic<pid_t> g_groups[GROUP_SLOTS];
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only use lock-free atomics");
// Guards the slots' owners, g_before, g_taken and g_followers; never taken
// by the handler.
std::mutex g_groups_mutex;
std::size_t g_followers = 0;

// The children's groups no longer hear the console's Ctrl-C, so they are
// ended here; then the signal is dealt with as it would have been. The
// groups are killed outright: a shell's background job ignores an
// interrupt, and this program is not there any more to end what lingers.
// A handler that this program set for the signal before (a run that stops
// at the next photo) means the program goes on: the children are still
// wanted, and the handler alone takes the signal. A handler set for one
// signal only (SA_RESETHAND) gives way to the default once it has heard
// it, as the system would have made it, so the next signal ends all; of two
// signals that reach two threads at once, one takes that turn.
extern "C" void end_children_and_go_on(int signal) {
  std::size_t k = 0;
  while (k < std::size(ENDING_SIGNALS) && ENDING_SIGNALS[k] != signal) ++k;
  if (k == std::size(ENDING_SIGNALS)) return;
  const struct sigaction& before = g_before[k];
  const bool own_handler =
      (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN;
  const bool once = (before.sa_flags & SA_RESETHAND) != 0;
  const bool turn_gone = own_handler && once && g_turn_taken[k].exchange(true);
  if (own_handler && !turn_gone) {
    before.sa_handler(signal);
    return;
  }
  for (const std::atomic<pid_t>& group : g_groups) {
    const pid_t pid = group.load();
    if (pid > 0) ::kill(-pid, SIGKILL);
  }
  ::sigaction(signal, turn_gone ? &DEFAULT_ACTION : &before, nullptr);
  ::raise(signal);
}

// Ends one child's group with this program while the child lives, however
// many others live beside it (one-shot runs and sessions, on any thread).
// The signals are taken over while any guard lives and given back by the
// last. A signal this program ignores stays ignored.
class SignalsEndTheChild {
public:
  // Throws vellora::Error "cannot start <name>: ..." when every slot is
  // taken.
  explicit SignalsEndTheChild(const std::string& name) {
    std::lock_guard lock(g_groups_mutex);
    std::size_t slot = 0;
    while (slot < GROUP_SLOTS && g_groups[slot] != 0) ++slot;
    if (slot == GROUP_SLOTS) throw Error("cannot start " + name + ": too many programs running at once");
    g_groups[slot] = -1;
    m_slot = slot;
    ++g_followers;
    // Signal by signal, as one the handler has given back (after a signal
    // whose own action let this program go on) is taken over again here.
    struct sigaction action {};
    action.sa_handler = end_children_and_go_on;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < std::size(ENDING_SIGNALS); ++k) {
      struct sigaction now {};
      if (::sigaction(ENDING_SIGNALS[k], nullptr, &now) != 0 || now.sa_handler == end_children_and_go_on) continue;
      g_before[k] = now;
      g_turn_taken[k] = false;
      g_taken[k] = now.sa_handler != SIG_IGN && ::sigaction(ENDING_SIGNALS[k], &action, nullptr) == 0;
    }
  }
  SignalsEndTheChild(const SignalsEndTheChild&) = delete;
  SignalsEndTheChild& operator=(const SignalsEndTheChild&) = delete;
  // The group the signals end from now on.
  void follow(pid_t group) { g_groups[m_slot] = group; }
  ~SignalsEndTheChild() {
    std::lock_guard lock(g_groups_mutex);
    g_groups[m_slot] = 0;
    if (--g_followers > 0) return;
    for (std::size_t k = 0; k < std::size(ENDING_SIGNALS); ++k) {
      struct sigaction now {};
      if (g_taken[k] && ::sigaction(ENDING_SIGNALS[k], nullptr, &now) == 0 &&
          now.sa_handler == end_children_and_go_on) {
        // A handler for one signal that has heard it gives way to the
        // default, as the system would have made it.
        ::sigaction(ENDING_SIGNALS[k], g_turn_taken[k] ? &DEFAULT_ACTION : &g_before[k], nullptr);
      }
      g_taken[k] = false;
    }
  }

private:
  std::size_t m_slot = 0;
};

using Clock = std::chrono::steady_clock;

// A limit past a century counts as a century, so its deadline always fits
// the clock.
Clock::time_point deadline(Clock::time_point from, std::chrono::seconds limit) {
  return from + std::min<std::chrono::seconds>(limit, std::chrono::hours(24 * 365 * 100));
}

// What a run does with the program's outputs and the time.
struct Watch {
  // Receives the standard output.
  OutputSink on_output;
  // Receives the standard error; when empty the error stays inherited.
  OutputSink on_error_output;
  // Called at the start and every `interval`, when given.
  const std::function<void()>* tick = nullptr;
  std::chrono::milliseconds interval{0};
  Limits limits;
  Setup setup;
};

// Starts the program and reads its pipes until both are at their end and
// the program has ended, or until a limit passes, whichever is first.
Result supervise(const std::filesystem::path& program, const std::vector<std::string>& arguments, const Watch& watch) {
  const std::string name = program.string();
  const bool error_piped = static_cast<bool>(watch.on_error_output);

  const std::optional<std::string>& input_text = watch.setup.input;

  Pipe out = open_pipe(name);
  Pipe error = error_piped ? open_pipe(name) : Pipe{};
  Pipe input = input_text ? open_pipe(name) : Pipe{};
  // Written between reads, so that a program that answers before it has
  // read all its input never waits on this one.
  if (input_text && ::fcntl(input.write.get(), F_SETFL, O_NONBLOCK) != 0) {
    throw Error("cannot start " + name + ": " + errno_text(errno));
  }

  FileActions actions;
  int code = input_text ? posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), STDIN_FILENO)
                        : posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (code == 0 && !watch.setup.directory.empty())
    code = posix_spawn_file_actions_addchdir_np(actions.get(), watch.setup.directory.c_str());
  if (code == 0) code = posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
  if (code == 0 && error_piped)
    code = posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
  // Descriptors the program opened without close-on-exec (the log files among
  // them) stay out of the child.
  if (code == 0) code = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (code != 0) throw Error("cannot start " + name + ": " + errno_text(code));

  // Taken over before the start, so no signal finds the child without it.
  SignalsEndTheChild guard(name);
  Child child(spawn(name, arguments, actions));
  guard.follow(child.pid());
  out.write.reset();
  error.write.reset();
  input.read.reset();
  std::size_t written = 0;
  if (input_text && input_text->empty()) input.write.reset();

  const Clock::time_point start = Clock::now();
  Clock::time_point last_heard = start;
  const bool ticking = watch.tick != nullptr && watch.interval.count() > 0;
  Clock::time_point next_tick = start + watch.interval;
  if (ticking) (*watch.tick)();

  Result result;
  std::optional<int> status;
  char buffer[65536];
  while (!status) {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> wake;
    const auto earliest = [&](Clock::time_point t) { wake = wake ? std::min(*wake, t) : t; };
    if (watch.limits.total.count() > 0) earliest(deadline(start, watch.limits.total));
    if (watch.limits.silence.count() > 0) earliest(deadline(last_heard, watch.limits.silence));
    if (wake && now >= *wake) {
      // A program that has just ended with both outputs read was in time.
      if (out.read.get() < 0 && error.read.get() < 0) status = child.ended();
      if (!status) {
        result.timed_out = true;
        status = child.end();
      }
      break;
    }
    // The ticks keep to their own clock, whatever the reads in between cost.
    if (ticking && now >= next_tick) {
      (*watch.tick)();
      next_tick += watch.interval;
      continue;
    }
    if (ticking) earliest(next_tick);
    const int timeout =
        wake ? static_cast<int>(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count(),
                                                    std::numeric_limits<int>::max()))
             : -1;

    pollfd fds[3];
    nfds_t count = 0;
    for (const Fd* pipe : {&out.read, &error.read}) {
      if (pipe->get() >= 0) fds[count++] = {pipe->get(), POLLIN, 0};
    }
    const bool outputs_open = count > 0;
    // Once the program has closed its end, the write end reports an error,
    // so a program that stops reading its input cannot hold this loop.
    if (input.write.get() >= 0) fds[count++] = {input.write.get(), POLLOUT, 0};
    int wait_ms = timeout;
    if (!outputs_open) {
      // With both pipes at their end the program may still run (a grandchild
      // held them no longer, or it closed them); only its end is awaited,
      // looked at often enough to keep to the ticks and limits, and what is
      // left of its input is fed to it meanwhile.
      if (!wake && count == 0) {
        status = child.wait();
        break;
      }
      status = child.ended();
      if (status) break;
      wait_ms = timeout < 0 ? 20 : std::min(timeout, 20);
    }
    if (::poll(count == 0 ? nullptr : fds, count, wait_ms) < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read the output of " + name + ": " + errno_text(errno));
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == input.write.get()) {
        const ssize_t n = write_without_sigpipe(input.write.get(), std::string_view(*input_text).substr(written));
        if (n > 0) written += static_cast<std::size_t>(n);
        // A program that closed its input has read all it wants of it.
        if ((n > 0 && written == input_text->size()) || (n < 0 && errno != EINTR && errno != EAGAIN)) {
          input.write.reset();
        }
        continue;
      }
      Fd& pipe = fds[k].fd == out.read.get() ? out.read : error.read;
      const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
      if (n > 0) {
        last_heard = Clock::now();
        const std::string_view block(buffer, static_cast<std::size_t>(n));
        (&pipe == &out.read ? watch.on_output : watch.on_error_output)(block);
      } else if (n == 0) {
        pipe.reset();
      } else if (errno != EINTR) {
        // The program could stall on a pipe nobody reads, so it is ended.
        throw Error("cannot read the output of " + name + ": " + errno_text(errno));
      }
    }
  }
  if (*status < 0) throw Error("cannot wait for " + name + ": " + errno_text(errno));
  set_end(result, *status);
  return result;
}

std::string describe(bool timed_out, int signal, int exit_status) {
  if (timed_out) return "ended for passing its time limit";
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit status " + std::to_string(exit_status);
}

}  // namespace

ssize_t write_without_sigpipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  const int err = errno;
  sigset_t pending;
  if (n < 0 && err == EPIPE && !sigismember(&before, SIGPIPE) && ::sigpending(&pending) == 0 &&
      sigismember(&pending, SIGPIPE)) {
    const timespec no_wait{};
    ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return n;
}

std::string Result::describe_end() const { return describe(timed_out, signal, exit_status); }

Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Limits limits,
           const Setup& setup) {
  std::string output;
  Watch watch;
  watch.on_output = [&](std::string_view block) { output.append(block); };
  watch.limits = limits;
  watch.setup = setup;
  Result result = supervise(program, arguments, watch);
  result.output = std::move(output);
  return result;
}

Result run_ticking(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds interval, const std::function<void()>& tick, Limits limits) {
  std::string output;
  std::string error_output;
  Watch watch;
  watch.on_output = [&](std::string_view block) { output.append(block); };
  watch.on_error_output = [&](std::string_view block) { error_output.append(block); };
  watch.tick = &tick;
  watch.interval = interval;
  watch.limits = limits;
  Result result = supervise(program, arguments, watch);
  result.output = std::move(output);
  result.error_output = std::move(error_output);
  return result;
}

Result run_streaming(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const OutputSink& on_output, const OutputSink& on_error_output, Limits limits,
                     const Setup& setup) {
  Watch watch;
  watch.on_output = on_output;
  watch.on_error_output = on_error_output;
  watch.limits = limits;
  watch.setup = setup;
  return supervise(program, arguments, watch);
}

std::string Session::Reply::describe_end() const {
  return answered ? "answered" : describe(timed_out, signal, exit_status);
}

struct Session::State {
  std::string name;
  // First, so that it follows the group until the child is reaped.
  std::unique_ptr<SignalsEndTheChild> guard;
  std::optional<Child> child;
  pid_t pid = 0;
  Fd input;
  Fd output;
  Fd errors;
  // Standard output read but not yet handed out.
  std::string pending;
  // How the program ended, once it has; handed out for every later request.
  std::optional<Reply> end;

  // Kills the group (also when the program has ended on its own, for what
  // it left running), reaps the program and keeps how it ended. What the
  // standard error still holds goes to `error_output`.
  void end_program(bool timed_out, std::string* error_output) {
    ::kill(-pid, SIGKILL);
    input.reset();
    output.reset();
    // The group is gone, so the pipe reaches its end at once unless a
    // process that left the group holds it; that one is not waited for.
    char buffer[65536];
    while (error_output != nullptr && errors.get() >= 0) {
      pollfd fd{errors.get(), POLLIN, 0};
      const int ready = ::poll(&fd, 1, 100);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      const ssize_t n = ::read(errors.get(), buffer, sizeof buffer);
      if (n > 0) {
        error_output->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    }
    errors.reset();
    Result ending;
    const int status = child->wait();
    if (status >= 0) set_end(ending, status);
    child.reset();
    guard.reset();
    Reply reply;
    reply.exit_status = status >= 0 ? ending.exit_status : -1;
    reply.signal = ending.signal;
    reply.timed_out = timed_out;
    end = reply;
  }
};

Session::Session(const std::filesystem::path& program, const std::vector<std::string>& arguments)
    : m_state(std::make_unique<State>()) {
  State& state = *m_state;
  state.name = program.string();
  const std::string& name = state.name;
  Pipe input = open_pipe(name);
  Pipe output = open_pipe(name);
  Pipe errors = open_pipe(name);

  FileActions actions;
  int code = posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), STDIN_FILENO);
  if (code == 0) code = posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
  if (code == 0) code = posix_spawn_file_actions_adddup2(actions.get(), errors.write.get(), STDERR_FILENO);
  if (code == 0) code = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (code != 0) throw Error("cannot start " + name + ": " + errno_text(code));

  state.guard = std::make_unique<SignalsEndTheChild>(name);
  state.child.emplace(spawn(name, arguments, actions));
  state.pid = state.child->pid();
  state.guard->follow(state.pid);
  // A request larger than the pipe is written piece by piece between reads,
  // and the standard error is drained after the marker without waiting.
  if (::fcntl(input.write.get(), F_SETFL, O_NONBLOCK) != 0 || ::fcntl(errors.read.get(), F_SETFL, O_NONBLOCK) != 0) {
    throw Error("cannot start " + name + ": " + errno_text(errno));
  }
  state.input = std::move(input.write);
  state.output = std::move(output.read);
  state.errors = std::move(errors.read);
}

Session::~Session() {
  // The child kills its group and reaps itself; the guard then lets go.
  m_state->child.reset();
}

int Session::pid() const { return m_state->pid; }

bool Session::alive() {
  State& state = *m_state;
  if (state.end) return false;
  // Looked at without reaping, so the group is killed before its number
  // can be given to another process.
  siginfo_t info{};
  if (::waitid(P_PID, state.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) return true;
  state.end_program(false, nullptr);
  return false;
}

Session::Reply Session::request(std::string_view request, std::string_view marker, std::chrono::seconds limit) {
  State& state = *m_state;
  if (state.end) return *state.end;
  Reply reply;
  const bool limited = limit.count() > 0;
  const Clock::time_point until = limited ? deadline(Clock::now(), limit) : Clock::time_point::max();
  std::size_t written = 0;
  // state.pending up to here holds no marker line and ends at a line start.
  std::size_t scanned = 0;
  char buffer[65536];
  const auto fail = [&](const char* what) {
    const int err = errno;
    state.end_program(false, nullptr);
    throw Error(std::string("cannot ") + what + " " + state.name + ": " + errno_text(err));
  };
  const auto ended = [&](bool timed_out) {
    state.end_program(timed_out, &reply.error_output);
    const std::string error_output = std::move(reply.error_output);
    reply = *state.end;
    reply.output = std::move(state.pending);
    reply.error_output = error_output;
    state.pending.clear();
    return reply;
  };
  for (;;) {
    // An answer that comes before the whole request is written still waits
    // for the rest to go, or the next request would join it.
    for (std::size_t eol; written == request.size() && (eol = state.pending.find('\n', scanned)) != std::string::npos;
         scanned = eol + 1) {
      if (std::string_view(state.pending).substr(scanned, eol - scanned) != marker) continue;
      reply.output = state.pending.substr(0, scanned);
      state.pending.erase(0, eol + 1);
      // What the program wrote to its standard error before the marker is
      // in the pipe by now.
      while (state.errors.get() >= 0) {
        const ssize_t n = ::read(state.errors.get(), buffer, sizeof buffer);
        if (n > 0) {
          reply.error_output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
          state.errors.reset();
          break;
        } else if (errno != EINTR) {
          break;
        }
      }
      reply.answered = true;
      return reply;
    }
    const Clock::time_point now = Clock::now();
    if (limited && now >= until) return ended(true);
    const int timeout =
        limited ? static_cast<int>(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count(),
                                                       std::numeric_limits<int>::max()))
                : -1;

    pollfd fds[3];
    nfds_t count = 0;
    if (written < request.size()) fds[count++] = {state.input.get(), POLLOUT, 0};
    fds[count++] = {state.output.get(), POLLIN, 0};
    if (state.errors.get() >= 0) fds[count++] = {state.errors.get(), POLLIN, 0};
    if (::poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      fail("talk to");
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == state.input.get()) {
        const ssize_t n = write_without_sigpipe(state.input.get(), request.substr(written));
        if (n > 0) {
          written += static_cast<std::size_t>(n);
        } else if (errno == EPIPE) {
          // The program no longer reads; its output's end tells how it ended.
          written = request.size();
        } else if (errno != EINTR && errno != EAGAIN) {
          fail("write to");
        }
      } else if (fds[k].fd == state.output.get()) {
        const ssize_t n = ::read(state.output.get(), buffer, sizeof buffer);
        if (n > 0) {
          state.pending.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
          return ended(false);
        } else if (errno != EINTR) {
          fail("read the output of");
        }
      } else {
        const ssize_t n = ::read(state.errors.get(), buffer, sizeof buffer);
        if (n > 0) {
          reply.error_output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
          state.errors.reset();
        } else if (errno != EINTR && errno != EAGAIN) {
          fail("read the output of");
        }
      }
    }
  }
}

std::string path_argument(const std::filesystem::path& path) {
  std::string text = path.string();
  if (path.is_relative() && !text.empty() && text.front() == '-') text = "./" + text;
  return text;
}

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path) {
  auto runnable = [](const std::string& candidate) {
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string candidate(name);
    if (runnable(candidate)) return std::filesystem::path(candidate);
    return std::nullopt;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t end = search_path.find(':', start);
    std::string_view folder =
        search_path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string candidate = folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
    if (runnable(candidate)) return std::filesystem::path(folder.empty() ? "./" + std::string(name) : candidate);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_program(name, path ? std::string_view(path) : std::string_view());
}

}  // namespace vellora::process
