#include "util/atomic_file.h"

#include "util/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vellora {

namespace {

std::string errno_text() { return std::strerror(errno); }

// The file that a write to `path` should change: `path` itself, or the end of
// its chain of symbolic links, so that a link stays a link.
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

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp";
  return target.parent_path() / name;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content, Durability durability) {
  const std::filesystem::path target = final_target(path);
  const std::string name = path.string();

  // The new file takes over the old one's mode and owner. A file without any
  // write permission is refused, also for a user (root) whom the system
  // would let write it: its owner marked it as not to be changed.
  struct stat old {};
  bool replaces = false;
  if (::stat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) throw Error("cannot write " + name + ": not a regular file");
    if ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
      throw Error("cannot write " + name + ": the file is read-only");
    replaces = true;
  } else if (errno != ENOENT) {
    throw Error("cannot write " + name + ": " + errno_text());
  }

  // One fixed name, so that a write cut short leaves at most one leftover,
  // which the next write replaces.
  const std::string temp = temporary_path_for(target).string();
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
    throw Error("cannot write " + name + ": cannot remove " + temp + ": " + errno_text());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) fail("set mode");
  }

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (durability == Durability::flushed && ::fsync(fd) != 0) fail("flush");
  if (::close(fd) != 0) {
    std::string reason = errno_text();
    ::unlink(temp.c_str());
    throw Error("cannot write " + name + ": close: " + reason);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string reason = errno_text();
    ::unlink(temp.c_str());
    throw Error("cannot write " + name + ": rename: " + reason);
  }
}

}  // namespace vellora
