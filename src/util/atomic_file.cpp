#include "util/atomic_file.h"

#include "util/errors.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

namespace vellora {

namespace {

constexpr std::string_view TEMP_PREFIX = ".vellora-";
constexpr std::string_view TEMP_SUFFIX = ".tmp";
constexpr std::size_t TEMP_UNIQUE = 6;

std::string errno_text() { return std::strerror(errno); }

// The file that a write to `path` should change when links are followed: the
// end of its chain of symbolic links, so that a link stays a link.
std::filesystem::path final_target(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  // The system's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) return target;
    std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) throw Error("cannot write " + path.string() + ": cannot read the link: " + ec.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  throw Error("cannot write " + path.string() + ": too many levels of symbolic links");
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The process id in a temporary file's name, or 0 when the name is not
// exactly one of ours: a leftover of any other program, or a near miss, must
// never be taken for one.
pid_t writer_of(std::string_view name) {
  if (name.size() <= TEMP_PREFIX.size() + TEMP_UNIQUE + TEMP_SUFFIX.size() + 1) return 0;
  if (!name.starts_with(TEMP_PREFIX) || !name.ends_with(TEMP_SUFFIX)) return 0;
  name.remove_prefix(TEMP_PREFIX.size());
  name.remove_suffix(TEMP_SUFFIX.size());
  const std::string_view unique = name.substr(name.size() - TEMP_UNIQUE);
  for (char c : unique) {
    if (!is_alnum(c)) return 0;
  }
  name.remove_suffix(TEMP_UNIQUE);
  if (!name.ends_with('-')) return 0;
  name.remove_suffix(1);
  // Written as the writer wrote its own id: digits only, no leading zero.
  if (name.empty() || name.front() == '0') return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return 0;
  return pid;
}

}  // namespace

mode_t current_umask() {
  // The system has no call that reads the mask without setting it; two
  // threads setting it to 0 for a moment each at once would leave it at 0.
  static std::mutex reading;
  const std::lock_guard lock(reading);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content, Durability durability,
                           Links links) {
  write_file_atomically(path, [content](const WriteBytes& write) { write(content); }, durability, links);
}

void write_file_atomically(const std::filesystem::path& path, const std::function<void(const WriteBytes&)>& produce,
                           Durability durability, Links links) {
  const std::filesystem::path target = links == Links::Follow ? final_target(path) : path;
  const std::string name = path.string();

  // The new file takes over the old one's mode and owner. A file without any
  // write permission is refused, also for a user (root) whom the system
  // would let write it: its owner marked it as not to be changed. A link
  // being replaced lends the new file nothing: its target's mode belongs to
  // another file.
  struct stat old {};
  bool replaces = false;
  if (::lstat(target.c_str(), &old) == 0) {
    if (!S_ISLNK(old.st_mode)) {
      if (!S_ISREG(old.st_mode)) throw Error("cannot write " + name + ": not a regular file");
      if ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
        throw Error("cannot write " + name + ": the file is read-only");
      replaces = true;
    }
  } else if (errno != ENOENT) {
    throw Error("cannot write " + name + ": " + errno_text());
  }

  // A short name of its own whatever the target's name, so a target whose
  // name is as long as a name may be still gets a temporary; the process id
  // lets a later run tell a killed writer's leftover from a live write.
  std::string temp = (target.parent_path() / (std::string(TEMP_PREFIX) + std::to_string(::getpid()) + "-" +
                                              std::string(TEMP_UNIQUE, 'X') + std::string(TEMP_SUFFIX)))
                         .string();
  int fd = ::mkostemps(temp.data(), static_cast<int>(TEMP_SUFFIX.size()), O_CLOEXEC);
  if (fd < 0) throw Error("cannot write " + name + ": " + errno_text());

  auto fail = [&](const std::string& what) {
    std::string reason = errno_text();
    ::close(fd);
    ::unlink(temp.c_str());
    throw Error("cannot write " + name + ": " + what + ": " + reason);
  };

  if (replaces) {
    // Only root may give a file to another owner; anyone else keeps it as
    // their own.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) fail("keep owner");
    if (::fchmod(fd, old.st_mode & 07777) != 0) fail("keep mode");
  } else {
    if (::fchmod(fd, 0666 & ~current_umask()) != 0) fail("set mode");
  }

  const WriteBytes write = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Error("cannot write " + name + ": write: " + errno_text());
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  };
  try {
    produce(write);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (durability == Durability::Flushed && ::fsync(fd) != 0) fail("flush");
  if (::close(fd) != 0) {
    std::string reason = errno_text();
    ::unlink(temp.c_str());
    throw Error("cannot write " + name + ": close: " + reason);
  }
  // rename() never follows a link at its destination: the link itself goes.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string reason = errno_text();
    ::unlink(temp.c_str());
    throw Error("cannot write " + name + ": rename: " + reason);
  }
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return 0;
  if (ec) throw Error("cannot clean folder " + folder.string() + ": " + ec.message());

  std::size_t removed = 0;
  std::string first_failure;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path entry_path = it->path();
    const pid_t pid = writer_of(entry_path.filename().native());
    if (pid == 0) continue;
    // EPERM says the process runs under another user: its write is alive.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::lstat(entry_path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    // unlink() removes a link itself, never what it points at.
    if (::unlink(entry_path.c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT && first_failure.empty()) {
      first_failure = "cannot remove " + entry_path.string() + ": " + errno_text();
    }
  }
  if (ec) throw Error("cannot clean folder " + folder.string() + ": " + ec.message());
  if (!first_failure.empty()) throw Error(first_failure);
  return removed;
}

void flush_file_system(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot flush the writes to " + folder.string() + ": " + errno_text());
  if (::syncfs(fd) != 0) {
    std::string reason = errno_text();
    ::close(fd);
    throw Error("cannot flush the writes to " + folder.string() + ": " + reason);
  }
  ::close(fd);
}

void create_folder(const std::filesystem::path& dir, std::string_view what) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) return;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Error(fmt::format("cannot create {} {}: {}", what, dir.string(), ec.message()));
}

}  // namespace vellora
