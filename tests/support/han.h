// Whether a text holds Chinese: a Han character (the CJK Unified Ideographs
// and their extension A, three bytes each in UTF-8). The brackets 【】 of the
// menu numbers are punctuation, not Han characters.
#pragma once

#include <string>
#include <string_view>

namespace vellora::testing {

// The first Han character of `text` with the text around it, empty when it
// holds none; a test's message shows where the Chinese is.
inline std::string first_han(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if ((b0 & 0xf0u) != 0xe0u) continue;
    const unsigned code = ((b0 & 0x0fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3fu) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3fu);
    if ((code >= 0x4e00 && code <= 0x9fff) || (code >= 0x3400 && code <= 0x4dbf)) {
      const std::size_t from = text.rfind('\n', i);
      const std::size_t to = text.find('\n', i);
      return std::string(text.substr(from == std::string_view::npos ? 0 : from + 1,
                                     to == std::string_view::npos ? std::string_view::npos : to - from - 1));
    }
  }
  return {};
}

}  // namespace vellora::testing
