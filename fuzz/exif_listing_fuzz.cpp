// exiftool's listing as the parser gets it, then the extractors that read
// the focal length and the GPS position from the tag map. The parser's own
// promises are checked on every map: keys hold no whitespace and no "/",
// values are pure ASCII and hold no line break. The extractors may refuse a
// text with vellora::Error; anything else is a fault.
#include "fuzz_check.h"
#include "photo/elements.h"
#include "photo/exif.h"
#include "util/errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using vellora::fuzz::check;

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

bool is_line_break(char c) { return (c >= '\n' && c <= '\r') || (c >= '\x1c' && c <= '\x1e'); }

// What the focal length extractor gives: whole millimetres or the default.
bool is_millimetres_or_default(const std::string& text) {
  if (text == vellora::photo::DEFAULT_VALUE) return true;
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora::photo;
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  const TagMap tags = parse_exif_listing(listing);
  for (const auto& [key, value] : tags) {
    for (char c : key) check(!is_ascii_space(c) && c != '/', "a tag key holds no whitespace and no '/'");
    for (char c : value) {
      check(static_cast<unsigned char>(c) < 0x80, "a tag value is pure ASCII");
      check(!is_line_break(c), "a tag value holds no line break");
    }
  }

  const auto [focal_length, equivalent] = get_focal_length(tags);
  check(is_millimetres_or_default(focal_length) && is_millimetres_or_default(equivalent),
        "a focal length is whole millimetres or the default");

  if (const auto it = tags.find("GPSPosition"); it != tags.end()) {
    try {
      extract_gps_info(it->second);
    } catch (const vellora::Error&) {
    }
  }
  const auto lat = tags.find("GPSLatitude");
  const auto lon = tags.find("GPSLongitude");
  if (lat != tags.end() && lon != tags.end()) {
    try {
      extract_gps_lat_and_long(lat->second, lon->second);
    } catch (const vellora::Error&) {
    }
  }
  return 0;
}
