#include "util/process.h"

#include "../../tests/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <chrono>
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

TEST(ProcessRunTicking, DrainsBothOutputsWhileTickingUntilTheEnd) {
  // 1 MiB on each stream, then a pause of 0.35 s: a runner that drained only
  // one pipe would deadlock, and the pause must give at least four ticks
  // (one at the start, three more 0.1 s apart), never more than the clock
  // allows.
  int ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  Result r = run_ticking("/bin/sh",
                         {"-c",
                          "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; sleep 0.35; readlink "
                          "/proc/self/fd/0 >&2; exit 3"},
                         std::chrono::milliseconds(100), [&] { ++ticks; });
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.output.size(), 1048576u);
  EXPECT_EQ(r.error_output.size(), 1048576u + std::string("/dev/null\n").size());
  EXPECT_TRUE(r.error_output.ends_with("\0/dev/null\n"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(ticks, 4);
  EXPECT_LE(ticks, 1 + elapsed / std::chrono::milliseconds(100));
}

TEST(ProcessRunTicking, AProgramThatCannotStartIsAnErrorNamingIt) {
  int ticks = 0;
  try {
    run_ticking("/nonexistent/ffmpeg", {}, std::chrono::milliseconds(100), [&] { ++ticks; });
    ADD_FAILURE() << "started a missing program";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot start /nonexistent/ffmpeg: No such file or directory");
  }
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace vellora::process
