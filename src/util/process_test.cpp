#include "util/process.h"

#include "../../tests/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <filesystem>
#include <fstream>

namespace vellora::process {
namespace {

namespace fs = std::filesystem;

Result sh(const std::string& script) { return run("/bin/sh", {"-c", script}); }

TEST(ProcessRun, PassesEachArgumentUntouchedWithoutAShell) {
  Result r = run("printf", {"%s|", "a b", "*", "$HOME", "", "-x"});
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "a b|*|$HOME||-x|");
}

TEST(ProcessRun, CapturesOutputLargerThanAPipeWhole) {
  // 1 MiB is sixteen times a Linux pipe buffer: a runner that waits before
  // reading would deadlock, one that reads once would come back short.
  Result r = run("head", {"-c", "1048576", "/dev/zero"});
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output.size(), 1048576u);
  EXPECT_EQ(r.output.find_first_not_of('\0'), std::string::npos);
}

TEST(ProcessRun, StandardInputIsDevNullAndStandardErrorIsNotCaptured) {
  Result r = sh("echo out; echo err >&2; readlink /proc/self/fd/0; cat");
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "out\n/dev/null\n");
}

TEST(ProcessRun, TheChildInheritsNoOtherDescriptor) {
  // Opened without close-on-exec, as a log file may be.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  Result r = sh("ls /proc/$$/fd");
  ::close(fd);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "0\n1\n2\n");
}

TEST(ProcessRun, ReportsExitStatusAndSignal) {
  Result failed = sh("echo partial; exit 3");
  EXPECT_FALSE(failed.succeeded());
  EXPECT_EQ(failed.exit_status, 3);
  EXPECT_EQ(failed.signal, 0);
  EXPECT_EQ(failed.output, "partial\n");
  EXPECT_EQ(failed.describe_end(), "exit status 3");

  Result killed = sh("kill -9 $$");
  EXPECT_FALSE(killed.succeeded());
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(killed.describe_end(), "killed by signal 9");
}

TEST(ProcessRun, AProgramThatCannotStartIsAnErrorNamingIt) {
  try {
    run("/nonexistent/prog", {"x"});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cannot start /nonexistent/prog: No such file or directory");
  }
  try {
    run("/etc/passwd", {});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cannot start /etc/passwd: Permission denied");
  }
}

class FindProgram : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(m_root / "a");
    fs::create_directories(m_root / "b");
    fs::create_directories(m_root / "c" / "tool");  // a folder is never a program
    make(m_root / "a" / "tool", 0644);              // not executable
    make(m_root / "b" / "tool", 0755);
  }

  static void make(const fs::path& file, mode_t mode) {
    std::ofstream(file) << "#!/bin/sh\n";
    ::chmod(file.c_str(), mode);
  }
  std::string dir(const char* name) const { return (m_root / name).string(); }

  vellora::testing::TempDir m_root;
};

TEST_F(FindProgram, TakesTheFirstExecutableRegularFileAlongThePath) {
  std::string path = dir("c") + ":" + dir("a") + ":" + dir("b");
  EXPECT_EQ(find_program("tool", path), m_root / "b" / "tool");
  EXPECT_EQ(find_program("tool", dir("a") + ":" + dir("c")), std::nullopt);
  EXPECT_EQ(find_program("tool", ""), std::nullopt);
  EXPECT_EQ(find_program("sh", "/bin"), fs::path("/bin/sh"));
}

TEST_F(FindProgram, ANameWithASlashIsTakenAsAPath) {
  EXPECT_EQ(find_program((m_root / "b" / "tool").string(), "/bin"), m_root / "b" / "tool");
  EXPECT_EQ(find_program((m_root / "a" / "tool").string(), dir("b")), std::nullopt);
}

}  // namespace
}  // namespace vellora::process
