#include "util/regular_file.h"

#include "util/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vellora {

namespace {

Error not_regular(const std::filesystem::path& path) { return Error(path.string() + " is not a regular file"); }

}  // namespace

bool is_special_file(const std::filesystem::path& path) {
  struct stat about {};
  return ::stat(path.c_str(), &about) == 0 && !S_ISREG(about.st_mode);
}

void require_regular_file(const std::filesystem::path& path) {
  if (is_special_file(path)) throw not_regular(path);
}

int open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO or a device from holding the open itself; on a
  // regular file it changes nothing, so the descriptor is kept as it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat about {};
  if (::fstat(fd, &about) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(about.st_mode)) {
    ::close(fd);
    throw not_regular(path);
  }
  return fd;
}

}  // namespace vellora
