/*
 * Builds a fixed-width text bar and keeps one console line current, with `m_drawn` carrying the
 * last drawn width from one draw() to the next.
 */
#include "util/progress_line.h"

#include <ostream>

namespace vellora {

std::string progress_bar(std::uint64_t done, std::uint64_t total) {
  const std::uint64_t shown = done < total ? done : total;
  // `shown` never exceeds `total`, so `filled` stays within the width; 1 of 4 gives 30 / 4 = 7.
  const std::size_t filled = total == 0 ? 0 : static_cast<std::size_t>(shown * PROGRESS_BAR_WIDTH / total);
  std::string bar = "[";
  bar.append(filled, '#');
  bar.append(PROGRESS_BAR_WIDTH - filled, '-');
  bar += ']';
  return bar;
}

void ProgressLine::draw(const std::string& text) {
  if (!m_in_place) {
    m_out << text << "\n" << std::flush;
    return;
  }
  std::string line = text;
  // The texts drawn differ in their digits, so bytes measure them.
  if (line.size() < m_drawn) line.append(m_drawn - line.size(), ' ');
  // Keeps the unpadded length: 7 bytes after 10 get 3 spaces and leave 7 here.
  m_drawn = text.size();
  m_out << "\r" << line << std::flush;
}

void ProgressLine::print_line(const std::string& line) {
  m_out << line << "\n" << std::flush;
  m_drawn = 0;
}

void ProgressLine::print_notice(const std::string& line) {
  if (m_in_place) m_out << "\n";
  print_line(line);
}

void ProgressLine::finish() {
  if (m_in_place) m_out << "\n" << std::flush;
}

}  // namespace vellora
