// The line that the console's progress displays draw: the bar itself, and
// its drawing, in place on a terminal and as a line of its own elsewhere.
// The photo run's count and the ffmpeg download's bytes both draw through
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace vellora {

// Characters between the brackets of a progress bar.
inline constexpr std::size_t PROGRESS_BAR_WIDTH = 30;

// "[####------]": `done` out of `total` as a share of PROGRESS_BAR_WIDTH
// characters, rounded down; empty when `total` is 0, full when `done` is
// `total` or more.
std::string progress_bar(std::uint64_t done, std::uint64_t total);

// A progress display's line on `out`. In place, each text is drawn over the
// last with "\r", padded with spaces where it is shorter (so only the line's
// end is ever left open); otherwise each text is a line of its own.
class ProgressLine {
public:
  ProgressLine(std::ostream& out, bool in_place) : m_out(out), m_in_place(in_place) {}

  // Draws `text` as the line's state, flushed.
  void draw(const std::string& text);
  // Prints `line` and a line break, flushed, below the last state; the next
  // state is drawn under it.
  void print_line(const std::string& line);
  // As print_line(), on a line of its own also in place, where the state's
  // line is not ended.
  void print_notice(const std::string& line);
  // Ends the state's line in place; elsewhere nothing is left to end.
  void finish();

private:
  std::ostream& m_out;
  bool m_in_place;
  // The length of the last text drawn in place, so that a shorter one
  // covers it.
  std::size_t m_drawn = 0;
};

}  // namespace vellora
