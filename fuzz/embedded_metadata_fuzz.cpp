// A whole photo file as the metadata reader gets it: the JPEG segment walk
// or the PNG chunk walk, then the writers that put what was read into a
// file again. A file the reader refuses, and an output the writers refuse,
// end in vellora::Error; anything else is a fault.
//
// Read back from what the writers made, the EXIF block (and a PNG's ICC
// chunk) must be the one read from the input: the blocks put in come before
// any the file already holds, and the first one counts.
#include "fuzz_check.h"
#include "photo/embedded_metadata.h"
#include "util/errors.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using vellora::fuzz::check;
using namespace vellora::photo;

std::optional<EmbeddedMetadata> read(std::string_view file) {
  try {
    return read_embedded_metadata(file, "input");
  } catch (const vellora::Error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::optional<EmbeddedMetadata> metadata = read(file);
  if (metadata) {
    if (metadata->exif) exif_orientation(*metadata->exif);
    if (metadata->icc) icc_colour_space(*metadata->icc);
  }

  // The writers are given the input as the freshly encoded file, with the
  // blocks read from it or, when it could not be read, with none.
  const EmbeddedMetadata blocks = metadata.value_or(EmbeddedMetadata{});
  std::optional<std::string> jpeg;
  std::optional<std::string> png;
  try {
    jpeg = insert_jpeg_metadata(file, blocks);
  } catch (const vellora::Error&) {
  }
  try {
    png = insert_png_metadata(file, blocks);
  } catch (const vellora::Error&) {
  }
  if (!metadata) return 0;

  if (metadata->format == FileFormat::Jpeg && jpeg) {
    const std::optional<EmbeddedMetadata> again = read(*jpeg);
    check(again.has_value(), "a JPEG read once is read again with its blocks put in");
    check(again->exif == metadata->exif, "the EXIF block put into a JPEG is the one read back");
  }
  if (metadata->format == FileFormat::Png) {
    check(png.has_value(), "a PNG read once takes its blocks back");
    const std::optional<EmbeddedMetadata> again = read(*png);
    check(again.has_value(), "a PNG read once is read again with its blocks put in");
    check(again->exif == metadata->exif, "the EXIF block put into a PNG is the one read back");
    check(again->png_iccp == metadata->png_iccp, "the ICC chunk put into a PNG is the one read back");
  }
  return 0;
}
