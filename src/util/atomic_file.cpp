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

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view content, Durability durability) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) throw Error("cannot write " + path.string() + ": " + errno_text());

  auto fail = [&](const std::string& what) {
    std::string reason = errno_text();
    ::close(fd);
    ::unlink(temp.c_str());
    throw Error("cannot write " + path.string() + ": " + what + ": " + reason);
  };

  // mkstemp creates 0600; a replaced file should keep the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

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
    throw Error("cannot write " + path.string() + ": close: " + reason);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string reason = errno_text();
    ::unlink(temp.c_str());
    throw Error("cannot write " + path.string() + ": rename: " + reason);
  }
}

}  // namespace vellora
