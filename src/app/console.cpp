/*
 * Builds the text a run shows while photos are framed and when it ends. ProgressBar holds the
 * count and the start time; each advance goes through draw(), which adds pace_text() on a terminal
 * only and hands the whole text to the ProgressLine member for output. counts_line() is
 * independent of the bar and works from finished totals.
 */
#include "app/console.h"

#include "lang/messages.h"
#include "util/utf8.h"

#include <fmt/format.h>

#include <cmath>

namespace vellora::app {

namespace fs = std::filesystem;

std::string pace_text(std::chrono::steady_clock::duration elapsed, std::size_t done, std::size_t total) {
  if (done < 2) return {};
  const double per_photo = std::chrono::duration<double>(elapsed).count() / double(done);
  // Rounded to whole seconds before the split into clock fields, so none can show 60: 0.42 s for
  // each of 38 photos is 15.96 s, shown as 00:16. The inner test keeps the unsigned subtraction
  // from wrapping.
  const auto left = static_cast<long long>(std::llround(per_photo * double(total > done ? total - done : 0)));
  const std::string clock = left >= 3600 ? fmt::format("{}:{:02}:{:02}", left / 3600, left / 60 % 60, left % 60)
                                         : fmt::format("{:02}:{:02}", left / 60, left % 60);
  return "  " + lang::trf("{:.2f} s/张  剩余 {}", per_photo, clock);
}

// m_start calls m_now, so m_now must stay declared before it in the class.
ProgressBar::ProgressBar(std::ostream& out, std::size_t total, bool terminal, std::function<Clock::time_point()> now)
    : m_line(out, terminal), m_total(total), m_terminal(terminal), m_now(std::move(now)), m_start(m_now()) {
  draw();
}

void ProgressBar::advance() {
  // An extra call redraws the full bar instead of counting past the total.
  if (m_done < m_total) ++m_done;
  draw();
}

void ProgressBar::draw() {
  std::string bar = fmt::format("{} {}/{}", progress_bar(m_done, m_total), m_done, m_total);
  // The photo at work can take seconds, so the bar is shown before it starts.
  if (m_terminal) bar += pace_text(m_now() - m_start, m_done, m_total);
  m_line.draw(bar);
}

fs::path absolute_of(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal();
}

std::string counts_line(const RunTotals& totals, const fs::path& output_dir) {
  const std::string output = utf8::printable(absolute_of(output_dir).string());
  if (totals.failed == 0) {
    return lang::trnf("共 {} 张：成功 {} 张，失败 {} 张，用时 {:.1f} 秒；输出：{}",
                      "共 {} 张：成功 {} 张，失败 {} 张，用时 {:.1f} 秒；输出：{}", totals.photos, totals.photos,
                      totals.framed, totals.failed, totals.seconds, output);
  }
  return lang::trnf("共 {} 张：成功 {} 张，失败 {} 张，用时 {:.1f} 秒；输出：{}；错误见 {}",
                    "共 {} 张：成功 {} 张，失败 {} 张，用时 {:.1f} 秒；输出：{}；错误见 {}", totals.photos,
                    totals.photos, totals.framed, totals.failed, totals.seconds, output,
                    utf8::printable(absolute_of(fs::path("logs") / "error.log").string()));
}

}  // namespace vellora::app
