// For end-to-end tests: the built program run in a working directory with
// answers piped into its console, and the console texts it prints.
#pragma once

#include "support/testutil.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace vellora::testing {

// How one run of the program ended.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the built program in `dir` with `answers` as its whole console input;
// standard output and error go to files, not to a terminal.
inline Outcome run_vellora(const std::filesystem::path& dir, const std::string& answers) {
  write_text(dir / ".answers", answers);
  std::string command = "cd '" + dir.string() + "' && '" VELLORA_BINARY "' < .answers > .stdout 2> .stderr";
  int raw = std::system(command.c_str());
  Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(dir / ".stdout"), read_text(dir / ".stderr")};
  for (const char* f : {".answers", ".stdout", ".stderr"}) std::filesystem::remove(dir / f);
  return run;
}

// Runs the built program in `dir` with `arguments` (each quoted for the
// shell) and standard input on /dev/null.
inline Outcome run_vellora_with(const std::filesystem::path& dir, const std::vector<std::string>& arguments) {
  std::string command = "cd '" + dir.string() + "' && '" VELLORA_BINARY "'";
  for (const std::string& argument : arguments) {
    std::string quoted = "'";
    for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  command += " < /dev/null > .stdout 2> .stderr";
  int raw = std::system(command.c_str());
  Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(dir / ".stdout"), read_text(dir / ".stderr")};
  for (const char* f : {".stdout", ".stderr"}) std::filesystem::remove(dir / f);
  return run;
}

// As run_vellora, with standard output on a terminal (a pseudo-terminal in
// raw mode, so line breaks arrive as the program wrote them).
inline Outcome run_vellora_on_terminal(const std::filesystem::path& dir, const std::string& answers) {
  write_text(dir / ".answers", answers);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("cannot open a terminal");
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open((dir / ".answers").c_str(), O_RDONLY);
    const int err = open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(err, 2);
    close(master);
    execl(VELLORA_BINARY, VELLORA_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string out;
  char block[4096];
  // Reading ends with an error once the program has closed the terminal.
  for (ssize_t n; (n = read(master, block, sizeof block)) > 0;) out.append(block, static_cast<std::size_t>(n));
  close(master);
  int raw = 0;
  waitpid(child, &raw, 0);
  Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out, read_text(dir / ".stderr")};
  for (const char* f : {".answers", ".stderr"}) std::filesystem::remove(dir / f);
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
