// For end-to-end tests: the built program run in a working directory with
// answers piped into its console, and the console texts it prints.
//
// A run goes through the process runner (util/process.h), with an argument
// list and both outputs read through pipes. The few runs the runner cannot
// make, with the output on a terminal or on a descriptor of the test's own,
// or signalled while they run, start the program with start_vellora().
#pragma once

#include "support/testutil.h"
#include "util/process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::testing {

// How one run of the program ended.
struct Outcome {
  // The exit status; -1 when a signal ended the program.
  int status = 0;
  std::string out{};
  std::string err{};
  // The signal that ended the program, 0 when it exited.
  int signal = 0;
  // Whether the program was killed for passing the run's time limit.
  bool timed_out = false;
};

// Runs the built program in `dir` with `arguments`; `answers`, when given,
// is its whole console input, else its standard input is /dev/null. A
// program past `limits` is killed (Outcome::timed_out).
inline Outcome run_vellora_in(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                              std::optional<std::string> answers, process::Limits limits = {}) {
  std::string out;
  std::string err;
  const process::Result r = process::run_streaming(
      VELLORA_BINARY, arguments, [&](std::string_view block) { out.append(block); },
      [&](std::string_view block) { err.append(block); }, limits,
      {.directory = dir, .input = std::move(answers)});
  return {.status = r.exit_status, .out = out, .err = err, .signal = r.signal, .timed_out = r.timed_out};
}

// Runs the built program in `dir` with `answers` as its whole console input;
// standard output and error are pipes, not a terminal.
inline Outcome run_vellora(const std::filesystem::path& dir, const std::string& answers) {
  return run_vellora_in(dir, {}, answers);
}

// Runs the built program in `dir` with `arguments` and standard input on
// /dev/null; a program past `limits` is killed.
inline Outcome run_vellora_with(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                                process::Limits limits = {}) {
  return run_vellora_in(dir, arguments, std::nullopt, limits);
}

// Starts the built program in `dir` with `arguments` and the descriptors
// `in`, `out` and `err` as its standard input, output and error, SIGPIPE as
// the system sets it, and returns its process id without waiting for it.
// For the runs the process runner cannot make; the caller reaps the child.
inline pid_t start_vellora(const std::filesystem::path& dir, const std::vector<std::string>& arguments, int in,
                           int out, int err) {
  // Made before the fork: the child only calls what is safe there.
  std::vector<char*> argv{const_cast<char*>(VELLORA_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::string folder = dir.string();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " VELLORA_BINARY);
  if (child == 0) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    signal(SIGPIPE, SIG_DFL);
    execv(VELLORA_BINARY, argv.data());
    _exit(127);
  }
  return child;
}

// Waits for the child `pid` and returns how it ended, its outputs left
// empty.
inline Outcome reap(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " VELLORA_BINARY);
  }
  return {.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, .signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

// As run_vellora, with standard output on a terminal (a pseudo-terminal in
// raw mode, so line breaks arrive as the program wrote them) and standard
// error in a file.
inline Outcome run_vellora_on_terminal(const std::filesystem::path& dir, const std::string& answers) {
  const TempDir files;
  write_text(files / "answers", answers);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("cannot open a terminal");
  // The program holds the terminal only as its standard output, so that
  // the terminal reaches its end when the program does.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  const int in = open((files / "answers").c_str(), O_RDONLY | O_CLOEXEC);
  const int err = open((files / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || err < 0) throw std::runtime_error("cannot open the run's files");
  const pid_t child = start_vellora(dir, {}, in, slave, err);
  close(in);
  close(err);
  close(slave);
  std::string out;
  char block[4096];
  // Reading ends with an error once the program has closed the terminal.
  for (ssize_t n; (n = read(master, block, sizeof block)) > 0;) out.append(block, static_cast<std::size_t>(n));
  close(master);
  Outcome run = reap(child);
  run.out = out;
  run.err = read_text(files / "stderr");
  return run;
}

inline const std::string SEP = "+---------------+---------------+\n";
inline const std::string PROMPT =
    "输入【y 或回车】按照当前设置开始处理图片，输入【数字】修改设置，输入【r】返回上一层菜单，输入【x】退出程序\n";
inline const std::string WRONG = "输入错误，请重新输入\n";
inline const std::string QUESTION = "处理完成，文件已输出至 output 文件夹中，输入【r】返回主菜单，输入【x】退出程序\n";

// `console` with the time of every run's counts line shown as "T".
inline std::string timeless(const std::string& console) {
  static const std::regex time(R"(用时 \d+\.\d 秒)");
  return std::regex_replace(console, time, "用时 T 秒");
}

// The counts line of a run of `photos` photos, `failed` of them failed, as
// timeless() shows it, with its line break: the output folder `output` and
// the error log are named absolute under `workdir`.
inline std::string counts(const std::filesystem::path& workdir, std::size_t photos, std::size_t failed,
                          const std::string& output = "output") {
  const std::filesystem::path dir = std::filesystem::absolute(workdir).lexically_normal();
  std::string line = "共 " + std::to_string(photos) + " 张：成功 " + std::to_string(photos - failed) + " 张，失败 " +
                     std::to_string(failed) + " 张，用时 T 秒；输出：" + (dir / output).lexically_normal().string();
  if (failed > 0) line += "；错误见 " + (dir / "logs" / "error.log").string();
  return line + "\n";
}

// The start of an error record of the main loop or the batch run in a log
// file, up to its message text.
inline const std::regex RECORD_START(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - root - ERROR - Error: )");

}  // namespace vellora::testing
