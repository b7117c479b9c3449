#include "util/regular_file.h"

#include "util/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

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

std::string read_regular_file(const std::filesystem::path& path) {
  const int fd = open_regular_file(path);
  if (fd < 0) throw Error(path.string() + ": cannot be read");
  // Sized once from the file's length and read straight into place: a
  // growing buffer copied a 24-megapixel photo's file several times over.
  std::string bytes;
  struct stat about {};
  if (::fstat(fd, &about) == 0 && about.st_size > 0) bytes.resize(static_cast<std::size_t>(about.st_size));
  std::size_t filled = 0;
  while (true) {
    // A file that grew since it was measured is read to its new end.
    if (filled == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 1 << 16));
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw Error(path.string() + ": cannot be read");
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

}  // namespace vellora
