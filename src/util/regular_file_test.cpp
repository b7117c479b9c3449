/*
 * Runs one table of paths through the two checks by name and then through the opening by
 * descriptor, and expects both ways to agree. The paths cover a plain file, a folder, a FIFO, a
 * device, links and a name with nothing behind it. Each opening runs inside a helper that is given
 * the FIFO, since an ordinary open could wait there for ever.
 */
#include "util/regular_file.h"

#include "support/expect_error.h"
#include "support/fifo.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(RegularFile, OnlyRegularFilesAreOpenedAndNothingElseHoldsTheOpen) {
  TempDir dir;
  write_text(dir / "a.jpg", "bytes");
  fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
  fs::create_directory(dir / "folder.jpg");
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo.jpg", dir / "to_fifo.jpg");
  // A link to an endless device: the checks must judge the target, not the link.
  fs::create_symlink("/dev/zero", dir / "z.jpg");
  struct Case {
    fs::path path;
    // The bytes read; nothing when refused or not opened.
    std::optional<std::string> bytes;
    // The refusal's text; empty for a regular file or one that cannot open.
    std::string refusal;
  };
  const Case cases[] = {
      {dir / "a.jpg", "bytes", ""},
      {dir / "link.jpg", "bytes", ""},
      {dir / "folder.jpg", std::nullopt, (dir / "folder.jpg").string() + " is not a regular file"},
      {dir / "fifo.jpg", std::nullopt, (dir / "fifo.jpg").string() + " is not a regular file"},
      {dir / "to_fifo.jpg", std::nullopt, (dir / "to_fifo.jpg").string() + " is not a regular file"},
      {"/dev/zero", std::nullopt, "/dev/zero is not a regular file"},
      {dir / "z.jpg", std::nullopt, (dir / "z.jpg").string() + " is not a regular file"},
      {dir / "missing.jpg", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The refusal text doubles as the expected answer of is_special_file(), so missing.jpg counts
    // as not special.
    const bool special = !c.refusal.empty();
    EXPECT_EQ(is_special_file(c.path), special);
    if (special) {
      testing::expect_error([&] { require_regular_file(c.path); }, c.refusal);
    } else {
      EXPECT_NO_THROW(require_regular_file(c.path));
    }

    std::string bytes;
    std::string refusal;
    int error = 0;
    EXPECT_TRUE(testing::returns_without_waiting_on(dir / "fifo.jpg", [&] {
      try {
        const int fd = open_regular_file(c.path);
        if (fd < 0) {
          // errno is copied at once, before another call can overwrite it.
          error = errno;
          return;
        }
        // A kilobyte at most: a device would never come to an end.
        char block[64];
        for (ssize_t n; bytes.size() < 1024 && (n = ::read(fd, block, sizeof block)) > 0;) {
          bytes.append(block, std::size_t(n));
        }
        ::close(fd);
      } catch (const Error& e) {
        refusal = e.what();
      }
    }));
    EXPECT_EQ(refusal, c.refusal);
    // For a path with no expected bytes this demands that nothing was read.
    EXPECT_EQ(bytes, c.bytes.value_or(""));
    // Only missing.jpg has neither bytes nor a refusal, so it must fail through -1 and errno
    // rather than by a throw.
    if (!c.bytes && c.refusal.empty()) {
      EXPECT_EQ(error, ENOENT);
    }
  }
}

}  // namespace
}  // namespace vellora
