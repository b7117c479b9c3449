#include "photo/embedded_metadata.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vellora::photo {
namespace {

using testing::expect_error;

// A PNG's first 33 bytes, the signature and the header chunk, with the
// header's length field given; its CRC is not looked at.
std::string png_start(std::string_view length) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(length) + "IHDR" + std::string(13, '\1') +
         std::string(4, '\0');
}

TEST(InsertPngMetadata, RefusesAnOutputThatIsNotAWholePngHeader) {
  EmbeddedMetadata metadata;
  metadata.format = FileFormat::Png;
  metadata.exif = std::string("II*\0\x08\0\0\0", 8);
  const struct {
    const char* name;
    std::string encoded;
  } cases[] = {
      {"Jpeg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, '\0')},
      {"ShorterThanAHeader", png_start(std::string("\0\0\0\x0D", 4)).substr(0, 32)},
      {"NotHeaderFirst", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0DIDAT", 16) + std::string(17, '\0')},
      // The header's length runs past the end of the file.
      {"HeaderLongerThanTheFile", png_start(std::string("\0\0\xFF\xFF", 4))},
      {"HeaderLengthAtTheLimit", png_start(std::string("\xFF\xFF\xFF\xFF", 4))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error([&] { insert_png_metadata(c.encoded, metadata); }, "encoded output is not a PNG");
  }
}

}  // namespace
}  // namespace vellora::photo
