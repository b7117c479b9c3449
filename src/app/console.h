// What a run shows on the console besides its photos' lines: the progress
// bar over the photos with its pace, and the counts line that ends a run.
// Their words are in the language in use (lang/messages.h); the Chinese
// texts are quoted below.
#pragma once

#include "util/progress_line.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace vellora::app {

// The pace after a bar's count once two photos are done: the mean seconds
// per photo so far and the time the rest will take at that pace, as
// "  0.42 s/张  剩余 00:11" (hours in front, "1:02:03", from an hour on).
// Empty before two photos are done.
std::string pace_text(std::chrono::steady_clock::duration elapsed, std::size_t done, std::size_t total);

// Photos done out of a known total, as "[####------] 2/5" (the bar 30
// characters wide). On a terminal the bar is redrawn in place with "\r" and
// shows the pace after the count (pace_text(), the time counted from the
// bar's start); elsewhere every state is a plain line of its own.
class ProgressBar {
public:
  using Clock = std::chrono::steady_clock;

  // Draws the empty bar at once. `now` tells the time (for tests).
  ProgressBar(std::ostream& out, std::size_t total, bool terminal, std::function<Clock::time_point()> now = Clock::now);

  // One more photo done; redraws.
  void advance();
  // Prints `line` and a line break below the bar; the bar is drawn again
  // under it at its next advance.
  void print_line(const std::string& line) { m_line.print_line(line); }
  // As print_line(), on a line of its own also on a terminal, where the bar's
  // line is not ended.
  void print_notice(const std::string& line) { m_line.print_notice(line); }
  // Ends the bar's line on a terminal; elsewhere nothing is left to end.
  void finish() { m_line.finish(); }

private:
  void draw();

  ProgressLine m_line;
  std::size_t m_total;
  std::size_t m_done = 0;
  bool m_terminal;
  std::function<Clock::time_point()> m_now;
  Clock::time_point m_start;
};

// The counts of one run.
struct RunTotals {
  std::size_t photos = 0;
  std::size_t framed = 0;
  std::size_t failed = 0;
  // Stopped before every photo was begun or ended.
  bool interrupted = false;
  // Wall time of the whole run.
  double seconds = 0;
};

// `path` made absolute against the working directory and normalised; as
// given when that fails.
std::filesystem::path absolute_of(const std::filesystem::path& path);

// The line that ends a run: "共 {n} 张：成功 {ok} 张，失败 {failed} 张，用时
// {seconds} 秒；输出：{output folder}", followed, when a photo failed, by
// "；错误见 {logs/error.log}", both paths absolute, without a line break.
// In English the photos are counted as "1 photo" or "2 photos".
std::string counts_line(const RunTotals& totals, const std::filesystem::path& output_dir);

}  // namespace vellora::app
