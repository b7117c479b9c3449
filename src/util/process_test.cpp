#include "util/process.h"

#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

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

TEST(ProcessRun, StartsInTheFolderGivenAndReadsTheInputGiven) {
  vellora::testing::TempDir dir;
  vellora::testing::write_text(dir / "tool", "#!/bin/sh\npwd -P\nreadlink /proc/self/fd/0 | cut -c1-5\ncat\n");
  ::chmod((dir / "tool").c_str(), 0755);
  const std::string folder = fs::canonical(dir.path()).string() + "\n";
  // The program is found from its folder; an empty input is a pipe too, at
  // its end at once.
  for (const char* input : {"first\nlast", ""}) {
    SCOPED_TRACE(input);
    // Qualified: inside a test, Setup names a member of testing::Test.
    const process::Setup setup{.directory = dir.path(), .input = input};
    const Result r = run("./tool", {}, {}, setup);
    EXPECT_TRUE(r.succeeded()) << r.describe_end();
    EXPECT_EQ(r.output, folder + "pipe:\n" + input);
    std::string out;
    const Result streamed =
        run_streaming("./tool", {}, [&](std::string_view block) { out.append(block); }, [](std::string_view) {}, {},
                      setup);
    EXPECT_TRUE(streamed.succeeded()) << streamed.describe_end();
    EXPECT_EQ(out, folder + "pipe:\n" + input);
  }
}

TEST(ProcessRun, FeedsAnInputLargerThanAPipeWhileReadingTheOutput) {
  // The program writes 1 MiB before it reads any of its 1 MiB of input: a
  // runner that wrote the whole input before reading would wait for ever,
  // and is ended by the limit instead.
  const Result r = run("/bin/sh", {"-c", "head -c 1048576 /dev/zero; wc -c"}, {.total = std::chrono::seconds(30)},
                       {.input = std::string(1048576, 'x')});
  EXPECT_TRUE(r.succeeded()) << r.describe_end();
  EXPECT_EQ(r.output, std::string(1048576, '\0') + "1048576\n");
}

TEST(ProcessRun, AProgramThatLeavesItsInputUnreadEndsAsItWould) {
  // The rest of the input is dropped, and this program is not ended by the
  // broken pipe.
  const Result r = run("/bin/sh", {"-c", "exec <&-; echo closed; exit 4"}, {}, {.input = std::string(1048576, 'x')});
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.output, "closed\n");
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
  try {
    run("/bin/true", {}, {}, {.directory = "/nonexistent"});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cannot start /bin/true: No such file or directory");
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

TEST(PathArgument, PutsDotSlashBeforeARelativePathThatLooksLikeAnOption) {
  const std::pair<const char*, const char*> cases[] = {
      {"-out/a.mp4", "./-out/a.mp4"}, {"-", "./-"}, {"out/-a.mp4", "out/-a.mp4"}, {"/tmp/-a.mp4", "/tmp/-a.mp4"},
      {"./-a.mp4", "./-a.mp4"},       {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(path_argument(path), expected) << path;
}

using std::chrono::seconds;

using vellora::testing::group_has_ended;
using vellora::testing::has_ended;

// One runner as the table below calls it; whatever the program writes on
// either output that is read comes back in `heard`.
struct Runner {
  const char* name;
  std::function<Result(const std::string& script, Limits limits, std::string& heard)> call;
};

const Runner RUN{"run", [](const std::string& script, Limits limits, std::string& heard) {
                   Result r = run("/bin/sh", {"-c", script}, limits);
                   heard = r.output;
                   return r;
                 }};
const Runner TICKING{"run_ticking", [](const std::string& script, Limits limits, std::string& heard) {
                       Result r = run_ticking(
                           "/bin/sh", {"-c", script}, std::chrono::milliseconds(100), [] {}, limits);
                       heard = r.output + r.error_output;
                       return r;
                     }};
const Runner STREAMING{"run_streaming", [](const std::string& script, Limits limits, std::string& heard) {
                         const auto keep = [&](std::string_view block) { heard.append(block); };
                         return run_streaming("/bin/sh", {"-c", script}, keep, keep, limits);
                       }};

TEST(ProcessLimits, AProgramPastItsLimitIsEndedAtTheLimit) {
  struct Case {
    const Runner& runner;
    Limits limits;
    std::string script;
  };
  // Each program would run 30 s and then exit 0: the limit of 1 s must kill
  // it, whatever the runner and whether it still holds its outputs.
  const Case cases[] = {
      {RUN, {.total = seconds(1)}, "echo start; sleep 30"},
      {RUN, {.total = seconds(1)}, "echo start; exec >&-; sleep 30"},
      {RUN, {.silence = seconds(1)}, "echo start; sleep 30"},
      {TICKING, {.silence = seconds(1)}, "echo start >&2; sleep 30"},
      {STREAMING, {.silence = seconds(1)}, "echo start >&2; sleep 30"},
      {STREAMING, {.silence = seconds(1)}, "echo start; exec >&- 2>&-; sleep 30"},
      {STREAMING, {.total = seconds(1)}, "echo start; sleep 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.runner.name) + ": " + c.script);
    std::string heard;
    const Result r = c.runner.call(c.script, c.limits, heard);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.describe_end(), "ended for passing its time limit");
    EXPECT_EQ(heard, "start\n");
  }
}

TEST(ProcessLimits, WhatTheProgramStartedIsEndedWithIt) {
  // The shell waits for its own child, which holds the output open too and
  // says "late" at its end: a runner that ended the shell alone would wait
  // for the child's 30 s and hear it.
  const Result r = run("/bin/sh", {"-c", "(sleep 30; echo late) & echo $!; wait"}, {.total = seconds(1)});
  EXPECT_TRUE(r.timed_out);
  ASSERT_FALSE(r.output.empty());
  EXPECT_EQ(r.output.find("late"), std::string::npos) << r.output;
  EXPECT_TRUE(has_ended(std::stoi(r.output))) << r.output;
}

TEST(ProcessLimits, AProgramThatKeepsTalkingIsNotStalled) {
  // Ten lines 0.2 s apart, on the two outputs by turns, make 2 s of work
  // under a no-output limit of 1 s; each block is handed on as it comes:
  // the sink leaves a file on the first, which the program finds at its
  // end.
  vellora::testing::TempDir dir;
  const fs::path heard = dir / "heard";
  const std::string script =
      "ls /proc/$$/fd; readlink /proc/self/fd/0; i=0; while [ $i -lt 10 ]; do if [ $((i % 2)) = 0 ]; then echo "
      "o$i; else echo e$i >&2; fi; sleep 0.2; i=$((i + 1)); done; [ -e '" +
      heard.string() + "' ] && echo heard before the end";
  std::string out;
  std::string err;
  const Result r = run_streaming(
      "/bin/sh", {"-c", script},
      [&](std::string_view block) {
        if (out.empty()) vellora::testing::write_text(heard, "");
        out.append(block);
      },
      [&](std::string_view block) { err.append(block); }, {.silence = seconds(1)});
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.succeeded()) << r.describe_end();
  EXPECT_EQ(out, "0\n1\n2\n/dev/null\no0\no2\no4\no6\no8\nheard before the end\n");
  EXPECT_EQ(err, "e1\ne3\ne5\ne7\ne9\n");
  EXPECT_TRUE(r.output.empty());
  EXPECT_TRUE(r.error_output.empty());
}

TEST(ProcessLimits, ASinkThatThrowsEndsTheProgram) {
  // The program would leave a file after 30 s: a runner that waited for its
  // end before passing the exception on would find it there.
  vellora::testing::TempDir dir;
  const fs::path done = dir / "done";
  try {
    run_streaming(
        "/bin/sh", {"-c", "echo $$; sleep 30; touch '" + done.string() + "'"},
        [](std::string_view block) { throw Error("refused " + std::string(block.substr(0, block.find('\n')))); },
        [](std::string_view) {});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    const std::string text = e.what();
    ASSERT_EQ(text.rfind("refused ", 0), 0u) << text;
    EXPECT_TRUE(has_ended(std::stoi(text.substr(8))));
  }
  EXPECT_FALSE(fs::exists(done));
}

// A child that runs each line it reads as a shell command, so that every
// request says what the child does with it.
Session shell_session() { return Session("/bin/sh", {"-c", "while IFS= read -r line; do eval \"$line\"; done"}); }

TEST(ProcessSession, AnswersRequestAfterRequestUpToTheMarkerLine) {
  Session session = shell_session();
  // Only a whole line that is the marker ends the answer; what follows it
  // stays for the next request, and no descriptor but the three pipes leaks.
  Session::Reply first =
      session.request("echo xEND; echo END2; echo err >&2; ls /proc/$$/fd; echo END; echo next\n", "END");
  EXPECT_TRUE(first.answered);
  EXPECT_EQ(first.output, "xEND\nEND2\n0\n1\n2\n");
  EXPECT_EQ(first.error_output, "err\n");
  EXPECT_EQ(first.describe_end(), "answered");
  Session::Reply second = session.request("readlink /proc/self/fd/0 | cut -c1-5; echo END\n", "END");
  EXPECT_TRUE(second.answered);
  EXPECT_EQ(second.output, "next\npipe:\n");
  EXPECT_EQ(second.error_output, "");
  EXPECT_TRUE(session.alive());
}

TEST(ProcessSession, ReadsBothOutputsWhileTheRequestIsWritten) {
  // The child writes 1 MiB on each output before it reads the second line,
  // a 256 KiB comment: a session that wrote the whole request before reading
  // would wait on a full pipe for ever.
  Session session = shell_session();
  const std::string request = "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero; echo; echo END\n#" +
                              std::string(262144, 'x') + "\n";
  Session::Reply reply = session.request(request, "END", seconds(10));
  ASSERT_TRUE(reply.answered) << reply.describe_end();
  EXPECT_EQ(reply.output, std::string(1048576, '\0') + "\n");
  EXPECT_EQ(reply.error_output, std::string(1048576, '\0'));
  EXPECT_EQ(session.request("echo again; echo END\n", "END").output, "again\n");
}

TEST(ProcessSession, AChildThatEndsMidRequestEndsTheSession) {
  Session session = shell_session();
  const pid_t pid = session.pid();
  Session::Reply reply = session.request("echo partial; echo bye >&2; exit 3\n", "END");
  EXPECT_FALSE(reply.answered);
  EXPECT_EQ(reply.output, "partial\n");
  EXPECT_EQ(reply.error_output, "bye\n");
  EXPECT_EQ(reply.exit_status, 3);
  EXPECT_EQ(reply.describe_end(), "exit status 3");
  EXPECT_TRUE(has_ended(pid));
  EXPECT_FALSE(session.alive());
  // Every later request is told at once how the child ended.
  Session::Reply later = session.request("echo END\n", "END");
  EXPECT_FALSE(later.answered);
  EXPECT_EQ(later.describe_end(), "exit status 3");
  EXPECT_EQ(later.output, "");
}

TEST(ProcessSession, AChildKilledBetweenRequestsIsNoLongerAlive) {
  Session session = shell_session();
  ASSERT_TRUE(session.request("echo END\n", "END").answered);
  ::kill(session.pid(), SIGKILL);
  ASSERT_TRUE(has_ended(session.pid()));
  EXPECT_FALSE(session.alive());
  Session::Reply reply = session.request("echo END\n", "END");
  EXPECT_FALSE(reply.answered);
  EXPECT_EQ(reply.signal, SIGKILL);
  EXPECT_EQ(reply.describe_end(), "killed by signal 9");
}

TEST(ProcessSession, ARequestPastItsLimitEndsTheWholeGroup) {
  Session session = shell_session();
  const pid_t group = session.pid();
  // The answer would come after 5 s: the limit of 1 s ends the request
  // before it.
  Session::Reply reply = session.request("sleep 30 & echo $!; echo waiting >&2; sleep 5; echo END\n", "END", seconds(1));
  EXPECT_FALSE(reply.answered);
  EXPECT_TRUE(reply.timed_out);
  EXPECT_EQ(reply.signal, SIGKILL);
  EXPECT_EQ(reply.describe_end(), "ended for passing its time limit");
  EXPECT_EQ(reply.error_output, "waiting\n");
  ASSERT_FALSE(reply.output.empty());
  EXPECT_TRUE(has_ended(std::stoi(reply.output)));
  EXPECT_TRUE(group_has_ended(group));
  EXPECT_FALSE(session.alive());
}

TEST(ProcessSession, EndingTheSessionEndsTheGroup) {
  pid_t group = 0;
  pid_t background = 0;
  {
    Session session = shell_session();
    group = session.pid();
    Session::Reply reply = session.request("sleep 30 & echo $!; echo END\n", "END");
    ASSERT_TRUE(reply.answered);
    background = std::stoi(reply.output);
  }
  EXPECT_TRUE(has_ended(background));
  EXPECT_TRUE(group_has_ended(group));
}

TEST(ProcessSession, AProgramThatCannotStartIsAnErrorNamingIt) {
  try {
    Session session("/nonexistent/exiftool", {});
    ADD_FAILURE() << "started a missing program";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot start /nonexistent/exiftool: No such file or directory");
  }
}

TEST(ProcessSignals, AnInterruptEndsTheRunningProgramsGroupAndThenThisProgram) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer defers signal handlers, and does not run them at
  // all in a process forked from a threaded one, as this test's runner is.
  GTEST_SKIP() << "signal handlers in a forked child do not run under the thread sanitizer";
#endif
  // The program runs in a group of its own, which Ctrl-C at the console no
  // longer reaches; a shell's background job even ignores the interrupt.
  vellora::testing::TempDir dir;
  const fs::path pid_file = dir / "pid";
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    run("/bin/sh", {"-c", "sleep 30 & echo $$ $! > '" + (dir / "tmp").string() + "'; mv '" + (dir / "tmp").string() +
                              "' '" + pid_file.string() + "'; wait"});
    _exit(0);
  }
  for (int k = 0; k < 200 && !fs::exists(pid_file); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(pid_file));
  pid_t shell = 0;
  pid_t background = 0;
  std::ifstream(pid_file) >> shell >> background;
  ::kill(runner, SIGINT);
  int status = 0;
  ::waitpid(runner, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(has_ended(shell));
  EXPECT_TRUE(has_ended(background));
}

// Set by the handler of the test below.
volatile std::sig_atomic_t g_heard = 0;
extern "C" void hear(int signal) { g_heard = signal; }

TEST(ProcessSignals, AHandlerOfTheProgramsOwnTakesTheSignalAndTheSessionLivesOn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signal handlers in a forked child do not run under the thread sanitizer";
#endif
  // A run that stops at its next photo on a termination still needs the
  // session that reads the photo in flight.
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    struct sigaction action {};
    action.sa_handler = hear;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    Session session = shell_session();
    ::raise(SIGTERM);
    const Session::Reply reply = session.request("echo alive; echo END\n", "END");
    _exit(g_heard == SIGTERM && reply.answered && reply.output == "alive\n" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(runner, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProcessSignals, AHandlerForOneSignalTakesTheFirstAndTheSecondEndsTheGroupAndThisProgram) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signal handlers in a forked child do not run under the thread sanitizer";
#endif
  // A run asked to stop may wait on a photo that never comes; a second
  // interrupt must still end it, and its children with it.
  vellora::testing::TempDir dir;
  const fs::path pid_file = dir / "pids";
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    struct sigaction action {};
    action.sa_handler = hear;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    Session session = shell_session();
    const Session::Reply started = session.request("sleep 30 & echo $$ $!; echo END\n", "END");
    std::ofstream(pid_file) << started.output;
    ::raise(SIGINT);
    if (g_heard != SIGINT || !session.alive()) _exit(2);
    ::raise(SIGINT);
    _exit(3);
  }
  int status = 0;
  ::waitpid(runner, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  pid_t pids[2] = {};
  std::ifstream(pid_file) >> pids[0] >> pids[1];
  for (pid_t pid : pids) {
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(has_ended(pid)) << pid;
  }
}

TEST(ProcessSignals, ATerminationEndsALivingSessionAndTheRunBesideIt) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signal handlers in a forked child do not run under the thread sanitizer";
#endif
  // A one-shot run that has come and gone must leave the session's group
  // followed; a run under way beside the session is ended too.
  vellora::testing::TempDir dir;
  const fs::path pid_file = dir / "pids";
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    Session session = shell_session();
    const Session::Reply started = session.request("sleep 30 & echo $$ $!; echo END\n", "END");
    run("/bin/true", {});
    run("/bin/sh", {"-c", "sleep 30 & echo " + started.output.substr(0, started.output.size() - 1) + " $$ $! > '" +
                              (dir / "tmp").string() + "'; mv '" + (dir / "tmp").string() + "' '" +
                              pid_file.string() + "'; wait"});
    _exit(0);
  }
  for (int k = 0; k < 300 && !fs::exists(pid_file); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(pid_file));
  pid_t pids[4] = {};
  std::ifstream(pid_file) >> pids[0] >> pids[1] >> pids[2] >> pids[3];
  ::kill(runner, SIGTERM);
  int status = 0;
  ::waitpid(runner, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  for (pid_t pid : pids) {
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(has_ended(pid)) << pid;
  }
}

}  // namespace
}  // namespace vellora::process
