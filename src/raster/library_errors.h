// For the units that call libvips: its failures as message text,
// vips::VError turned into vellora::Error with what was asked in front, and
// sizes as those messages name them.
//
// libvips appends every failure to one process-wide error buffer, and a
// vips::VError takes its text from that buffer without emptying it. A
// failure read here empties the buffer, so the next failure's message does
// not repeat this one's.
#pragma once

#include "util/errors.h"

#include <vips/vips8>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::raster {

// The lines of a libvips failure text, without the empty ones.
inline std::vector<std::string_view> lines_of(std::string_view message) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    if (end > start) lines.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The text of `e` on one line: the breaks between libvips' messages become
// spaces, the empty ones and the trailing ones go, and so do libvips' notes
// of reads past a file's end, which its HEIF decoder leaves on every file
// while it looks for boxes and which tell nothing of why anything failed.
// Empties libvips' error buffer.
inline std::string library_message(const vips::VError& e) {
  vips_error_clear();
  std::string text;
  for (const std::string_view line : lines_of(e.what())) {
    if (line.find(": bad seek to ") != std::string_view::npos) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// library_message() of the failure libvips' C interface has just reported.
inline std::string library_message() { return library_message(vips::VError()); }

// A size as messages name it: "<width> x <height>".
inline std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

inline std::string size_of(const vips::VImage& image) { return size_text(image.width(), image.height()); }

template <class F>
auto wrap_library(const std::string& what, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const vips::VError& e) {
    throw Error(what + ": " + library_message(e));
  }
}

}  // namespace vellora::raster
