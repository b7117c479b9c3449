#include "util/atomic_file.h"

#include "../../tests/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

class AtomicFileTest : public ::testing::Test {
protected:
  fs::path file(const std::string& text, mode_t mode = 0644) {
    fs::path path = m_dir / "config.yaml";
    write_text(path, text);
    ::chmod(path.c_str(), mode);
    return path;
  }
  TempDir m_dir;
};

TEST_F(AtomicFileTest, ReplacedFileKeepsItsModeAndANewFileFollowsTheUmask) {
  for (mode_t mode : {0600, 0640, 0755, 0200}) {
    fs::path path = file("old\n", mode);
    write_file_atomically(path, "new\n");
    EXPECT_EQ(mode_of(path), mode) << std::oct << mode;
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(read_text(path), "new\n") << std::oct << mode;
  }
  const mode_t old_mask = ::umask(027);
  write_file_atomically(m_dir / "fresh.txt", "x");
  ::umask(old_mask);
  EXPECT_EQ(mode_of(m_dir / "fresh.txt"), 0640u);
}

TEST_F(AtomicFileTest, SymbolicLinkIsWrittenThroughToItsTarget) {
  // work/config.yaml -> work/mid.yaml -> ../real/settings.yaml
  fs::create_directories(m_dir / "work");
  write_text(m_dir / "real" / "settings.yaml", "old\n");
  ::chmod((m_dir / "real" / "settings.yaml").c_str(), 0600);
  fs::create_symlink("../real/settings.yaml", m_dir / "work" / "mid.yaml");
  fs::create_symlink("mid.yaml", m_dir / "work" / "config.yaml");

  write_file_atomically(m_dir / "work" / "config.yaml", "new\n");

  EXPECT_TRUE(fs::is_symlink(m_dir / "work" / "config.yaml"));
  EXPECT_EQ(fs::read_symlink(m_dir / "work" / "config.yaml"), "mid.yaml");
  EXPECT_TRUE(fs::is_symlink(m_dir / "work" / "mid.yaml"));
  EXPECT_EQ(read_text(m_dir / "real" / "settings.yaml"), "new\n");
  EXPECT_EQ(mode_of(m_dir / "real" / "settings.yaml"), 0600u);
  EXPECT_EQ(names_in(m_dir / "work"), (Names{"config.yaml", "mid.yaml"}));
  EXPECT_EQ(names_in(m_dir / "real"), (Names{"settings.yaml"}));

  // A link whose target does not exist yet creates the target.
  fs::create_symlink("real/later.yaml", m_dir / "dangling.yaml");
  write_file_atomically(m_dir / "dangling.yaml", "made\n");
  EXPECT_TRUE(fs::is_symlink(m_dir / "dangling.yaml"));
  EXPECT_EQ(read_text(m_dir / "real" / "later.yaml"), "made\n");
}

TEST_F(AtomicFileTest, ReadOnlyAndOddFilesAreRefusedAndLeftAsTheyWere) {
  const std::string name = (m_dir / "config.yaml").string();
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string error;
    const char* kept;  // a read-only file that must stay as it was, or null
  };
  const std::vector<Case> cases = {
      {"read-only file", [&](const fs::path&) { file("old\n", 0444); },
       "cannot write " + name + ": the file is read-only", "config.yaml"},
      {"link to a read-only file",
       [&](const fs::path& p) {
         write_text(m_dir / "target.yaml", "old\n");
         ::chmod((m_dir / "target.yaml").c_str(), 0444);
         fs::create_symlink("target.yaml", p);
       },
       "cannot write " + name + ": the file is read-only", "target.yaml"},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "cannot write " + name + ": not a regular file", nullptr},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "cannot write " + name + ": not a regular file",
       nullptr},
      {"link to a folder",
       [&](const fs::path& p) {
         fs::create_directory(m_dir / "folder");
         fs::create_symlink("folder", p);
       },
       "cannot write " + name + ": not a regular file", nullptr},
      {"link loop", [](const fs::path& p) { fs::create_symlink("config.yaml", p); },
       "cannot write " + name + ": too many levels of symbolic links", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(m_dir.path())) fs::remove_all(e.path());
    const fs::path path = m_dir / "config.yaml";
    c.make(path);
    const Names before = names_in(m_dir.path());
    try {
      write_file_atomically(path, "new\n");
      ADD_FAILURE() << "written";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(names_in(m_dir.path()), before);
    if (c.kept != nullptr) {
      EXPECT_EQ(read_text(m_dir / c.kept), "old\n");
      EXPECT_EQ(mode_of(m_dir / c.kept), 0444u);
    }
  }
}

TEST_F(AtomicFileTest, WritesCutShortLeaveOneLeftoverThatTheNextWriteReplaces) {
  const fs::path path = file("old\n");
  const std::string big(64 * 1024, 'x');
  for (int kill = 0; kill < 5; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Killed by SIGXFSZ halfway through the temporary file, without a core.
      struct rlimit none {};
      setrlimit(RLIMIT_CORE, &none);
      struct rlimit small {
        16 * 1024, 16 * 1024
      };
      setrlimit(RLIMIT_FSIZE, &small);
      std::signal(SIGXFSZ, SIG_DFL);
      write_file_atomically(path, big);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not cut short";
  }
  EXPECT_EQ(names_in(m_dir.path()), (Names{".config.yaml.tmp", "config.yaml"}));
  EXPECT_EQ(read_text(path), "old\n");

  write_file_atomically(path, "new\n");
  EXPECT_EQ(names_in(m_dir.path()), (Names{"config.yaml"}));
  EXPECT_EQ(read_text(path), "new\n");
}

}  // namespace
}  // namespace vellora
