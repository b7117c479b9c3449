// A complete settings file for tests, with every key the program reads.
#pragma once

#include "support/fonts.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace vellora::testing {

inline const std::string SAMPLE_CONFIG = std::string(R"(# hand-written settings
base:
  input_dir: ./input
  output_dir: ./output
  quality: 90
  font: )") + REGULAR_FONT + R"(
  bold_font: )" + BOLD_FONT + R"(
  alternative_font: )" + REGULAR_FONT + R"(
  alternative_bold_font: )" + BOLD_FONT + R"(
  font_size: 1
  bold_font_size: 2
global:
  shadow:
    enable: false
  white_margin:
    enable: true
    width: 5
  focal_length:
    use_equivalent_focal_length: on
  padding_with_original_ratio:
    enable: no
layout:
  type: watermark_left_logo
  background_color: '#2b2b2b'
  logo_enable: true
  logo_position: left
  elements:
    left_top:
      name: Model
      is_bold: true
    left_bottom:
      name: Param
      is_bold: false
      color: '#757575'
    right_top:
      name: Custom
      is_bold: true
      value: Hello
    right_bottom:
      name: Datetime
      is_bold: false
logo:
  makes:
    nikon:
      id: Nikon
      path: ./logos/nikon.png
    empty:
      id: ''
      path: ./logos/empty.png
    sony:
      id: SONY
      path: ./logos/sony.png
    sony_again:
      id: sony
      path: ./logos/sony2.png
  default:
    path: ./logos/default.png
)";

// `text` with its first `from` replaced by `to`; throws when `text` lacks
// `from`, so a test never runs on settings it did not mean.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("not in the settings text: " + from);
  return text.replace(at, from.size(), to);
}

// The sample settings with each `from` replaced by its `to`.
inline std::string sample_with(std::initializer_list<std::pair<std::string, std::string>> changes) {
  std::string text = SAMPLE_CONFIG;
  for (const auto& [from, to] : changes) text = replaced(std::move(text), from, to);
  return text;
}

}  // namespace vellora::testing
