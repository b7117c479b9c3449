#include "util/process.h"

#include "util/errors.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vellora::process {

namespace {

// Closes a descriptor when the scope ends, however it ends.
class Fd {
public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

private:
  int m_fd;
};

// Spawn file actions and their release.
class FileActions {
public:
  FileActions() { posix_spawn_file_actions_init(&m_actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
  posix_spawn_file_actions_t* get() { return &m_actions; }

private:
  posix_spawn_file_actions_t m_actions;
};

std::string errno_text(int err) { return std::strerror(err); }

void set_end(Result& result, int status) {
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else {
    result.exit_status = -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

// Starts `name` with `arguments` and the file actions given. glibc reports
// a failed exec (missing or not executable) as the result of posix_spawnp
// itself, so a missing program never looks like a run.
pid_t spawn(const std::string& name, const std::vector<std::string>& arguments, FileActions& actions) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, name.c_str(), actions.get(), nullptr, argv.data(), environ);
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

}  // namespace

std::string Result::describe_end() const {
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit status " + std::to_string(exit_status);
}

Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const std::string name = program.string();

  // Both ends close on exec; dup2 onto descriptor 1 gives the child a copy
  // without that flag, so the child holds no stray end of its own pipe and
  // the read below ends when the child (and its children) close stdout.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw Error("cannot start " + name + ": pipe: " + errno_text(errno));
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);

  FileActions actions;
  int err = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (err == 0) err = posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  // Descriptors the program opened without close-on-exec (the log files among
  // them) stay out of the child.
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (err != 0) throw Error("cannot start " + name + ": " + errno_text(err));

  const pid_t pid = spawn(name, arguments, actions);
  write_end.reset();

  Result result;
  char buffer[65536];
  int read_error = 0;
  for (;;) {
    ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      read_error = errno;
      break;
    }
  }
  read_end.reset();

  int status = wait_for(pid);
  if (read_error != 0) throw Error("cannot read the output of " + name + ": " + errno_text(read_error));
  if (status < 0) throw Error("cannot wait for " + name + ": " + errno_text(errno));
  set_end(result, status);
  return result;
}

Result run_ticking(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds interval, const std::function<void()>& tick) {
  const std::string name = program.string();

  int out_ends[2];
  int err_ends[2];
  if (::pipe2(out_ends, O_CLOEXEC) != 0) throw Error("cannot start " + name + ": pipe: " + errno_text(errno));
  Fd out_read(out_ends[0]);
  Fd out_write(out_ends[1]);
  if (::pipe2(err_ends, O_CLOEXEC) != 0) throw Error("cannot start " + name + ": pipe: " + errno_text(errno));
  Fd err_read(err_ends[0]);
  Fd err_write(err_ends[1]);

  FileActions actions;
  int err = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (err == 0) err = posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
  if (err == 0) err = posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (err != 0) throw Error("cannot start " + name + ": " + errno_text(err));

  const pid_t pid = spawn(name, arguments, actions);
  out_write.reset();
  err_write.reset();

  // The ticks keep to their own clock, whatever the reads in between cost.
  using Clock = std::chrono::steady_clock;
  Result result;
  char buffer[65536];
  int read_error = 0;
  bool out_open = true;
  bool err_open = true;
  int status = 0;
  bool ended = false;
  tick();
  Clock::time_point next_tick = Clock::now() + interval;
  while (!ended) {
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now()).count();
    // With both pipes at their end the child may still run (a grandchild can
    // hold them no longer); then only the ticks and the exit are awaited.
    if (out_open || err_open) {
      pollfd* first = out_open ? &fds[0] : &fds[1];
      const nfds_t count = (out_open && err_open) ? 2 : 1;
      if (::poll(first, count, static_cast<int>(std::max<long long>(wait, 0))) < 0 && errno != EINTR) {
        read_error = errno;
      }
      for (nfds_t k = 0; k < count && read_error == 0; ++k) {
        if (first[k].revents == 0) continue;
        const bool is_out = first[k].fd == out_read.get();
        ssize_t n = ::read(first[k].fd, buffer, sizeof buffer);
        if (n > 0) {
          (is_out ? result.output : result.error_output).append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          if (n < 0) read_error = errno;
          (is_out ? out_open : err_open) = false;
        }
      }
    } else if (wait > 0) {
      ::poll(nullptr, 0, static_cast<int>(wait));
    }
    if (!out_open && !err_open) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid)
        ended = true;
      else if (done < 0 && errno != EINTR)
        break;
    }
    if (read_error != 0) {
      status = wait_for(pid);
      ended = status >= 0;
      break;
    }
    if (!ended && Clock::now() >= next_tick) {
      tick();
      next_tick += interval;
    }
  }
  out_read.reset();
  err_read.reset();
  if (read_error != 0) throw Error("cannot read the output of " + name + ": " + errno_text(read_error));
  if (!ended) throw Error("cannot wait for " + name + ": " + errno_text(errno));
  set_end(result, status);
  return result;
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
