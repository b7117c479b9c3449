#include "util/process.h"

#include "util/errors.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // glibc reports a failed exec (missing or not executable) as the result of
  // posix_spawnp itself, so a missing program never looks like a run.
  err = ::posix_spawnp(&pid, name.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (err != 0) throw Error("cannot start " + name + ": " + errno_text(err));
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
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else {
    result.exit_status = -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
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
