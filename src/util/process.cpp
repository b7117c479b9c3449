#include "util/process.h"

#include "util/errors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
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
  Fd& operator=(Fd&&) = delete;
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

// The signals that end this program from outside, and what they did before
// a child's run took them over.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[std::size(ENDING_SIGNALS)];
bool g_taken[std::size(ENDING_SIGNALS)];
// The group of the running child, for the handler; pid_t fits in it on Linux.
volatile std::sig_atomic_t g_child_group = 0;

// The child's group no longer hears the console's Ctrl-C, so it is ended
// here; then the signal is dealt with as it would have been. The group is
// killed outright: a shell's background job ignores an interrupt, and this
// program is not there any more to end what lingers.
extern "C" void end_child_and_go_on(int signal) {
  if (g_child_group > 0) ::kill(-static_cast<pid_t>(g_child_group), SIGKILL);
  for (std::size_t k = 0; k < std::size(ENDING_SIGNALS); ++k) {
    if (ENDING_SIGNALS[k] == signal) ::sigaction(signal, &g_before[k], nullptr);
  }
  ::raise(signal);
}

// Ends a child's group with this program while the child lives. A signal
// this program ignores stays ignored. Runs do not overlap in this program,
// so one group at a time is enough.
class SignalsEndTheChild {
public:
  SignalsEndTheChild() {
    struct sigaction action {};
    action.sa_handler = end_child_and_go_on;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < std::size(ENDING_SIGNALS); ++k) {
      g_taken[k] = ::sigaction(ENDING_SIGNALS[k], nullptr, &g_before[k]) == 0 && g_before[k].sa_handler != SIG_IGN &&
                   ::sigaction(ENDING_SIGNALS[k], &action, nullptr) == 0;
    }
  }
  SignalsEndTheChild(const SignalsEndTheChild&) = delete;
  SignalsEndTheChild& operator=(const SignalsEndTheChild&) = delete;
  // The group the signals end from now on.
  void follow(pid_t group) { g_child_group = group; }
  ~SignalsEndTheChild() {
    for (std::size_t k = 0; k < std::size(ENDING_SIGNALS); ++k) {
      if (g_taken[k]) ::sigaction(ENDING_SIGNALS[k], &g_before[k], nullptr);
    }
    g_child_group = 0;
  }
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
};

// Starts the program and reads its pipes until both are at their end and
// the program has ended, or until a limit passes, whichever is first.
Result supervise(const std::filesystem::path& program, const std::vector<std::string>& arguments, const Watch& watch) {
  const std::string name = program.string();
  const bool error_piped = static_cast<bool>(watch.on_error_output);

  Pipe out = open_pipe(name);
  Pipe error = error_piped ? open_pipe(name) : Pipe{};

  FileActions actions;
  int code = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (code == 0) code = posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
  if (code == 0 && error_piped)
    code = posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
  // Descriptors the program opened without close-on-exec (the log files among
  // them) stay out of the child.
  if (code == 0) code = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (code != 0) throw Error("cannot start " + name + ": " + errno_text(code));

  // Taken over before the start, so no signal finds the child without it.
  SignalsEndTheChild guard;
  Child child(spawn(name, arguments, actions));
  guard.follow(child.pid());
  out.write.reset();
  error.write.reset();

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

    pollfd fds[2];
    nfds_t count = 0;
    for (const Fd* pipe : {&out.read, &error.read}) {
      if (pipe->get() >= 0) fds[count++] = {pipe->get(), POLLIN, 0};
    }
    if (count == 0) {
      // With both pipes at their end the program may still run (a grandchild
      // held them no longer, or it closed them); only its end is awaited,
      // looked at often enough to keep to the ticks and limits.
      if (!wake) {
        status = child.wait();
        break;
      }
      status = child.ended();
      if (!status) ::poll(nullptr, 0, std::min(timeout, 20));
      continue;
    }
    if (::poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read the output of " + name + ": " + errno_text(errno));
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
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

}  // namespace

std::string Result::describe_end() const {
  if (timed_out) return "ended for passing its time limit";
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit status " + std::to_string(exit_status);
}

Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Limits limits) {
  std::string output;
  Watch watch;
  watch.on_output = [&](std::string_view block) { output.append(block); };
  watch.limits = limits;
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
                     const OutputSink& on_output, const OutputSink& on_error_output, Limits limits) {
  Watch watch;
  watch.on_output = on_output;
  watch.on_error_output = on_error_output;
  watch.limits = limits;
  return supervise(program, arguments, watch);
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
