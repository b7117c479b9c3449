// The capture time's text as exiftool prints it (or anything else a photo's
// tag may hold) read by parse_datetime. A text it cannot read is refused
// with vellora::Error; anything else is a fault.
#include "photo/exif.h"
#include "util/errors.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    vellora::photo::parse_datetime(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const vellora::Error&) {
  }
  return 0;
}
