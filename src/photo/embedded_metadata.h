// The metadata a photo file carries that its output must keep byte for byte:
// the EXIF block and the ICC colour profile of a JPEG or PNG file.
//
// Reading walks a JPEG's segments up to its first scan and a PNG's chunks
// whole, so it also refuses a file that ends before its end marker or whose
// PNG chunks are damaged; damage inside a JPEG's compressed data is left to
// the decoder. Writing takes a file freshly encoded without metadata and puts the
// blocks in: for JPEG an APP1 "Exif" segment and APP2 "ICC_PROFILE" segments
// right after the start marker; for PNG an iCCP and an eXIf chunk right after
// the header chunk. Nothing in a block is decoded or changed.
#pragma once

#include "photo/file_format.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellora::photo {

struct EmbeddedMetadata {
  // The file's kind. A HEIF photo's blocks are not read here but taken from
  // its decoder (ImageContainer); they are written into a JPEG all the same.
  FileFormat format = FileFormat::Jpeg;
  // The EXIF block: the TIFF structure ("II*\0..." or "MM\0*..."), without the
  // "Exif\0\0" that starts a JPEG APP1 segment. Nothing when the file has none.
  std::optional<std::string> exif;
  // The ICC profile as stored: JPEG APP2 pieces joined in sequence order, or
  // a PNG iCCP profile inflated. Nothing when the file has none.
  std::optional<std::string> icc;
  // For a PNG source: the iCCP chunk's data as stored (name, method, deflated
  // profile), so a PNG output can carry the very same chunk.
  std::optional<std::string> png_iccp;
};

// Reads the metadata of a whole JPEG or PNG file. Throws vellora::Error
// naming `name` when the bytes are neither, when a JPEG's segments before its
// first scan run past the end or no end-of-image marker follows that scan,
// when the file ends before the PNG end chunk, or when a critical PNG chunk
// fails its checksum (a damaged ancillary chunk is skipped and not carried).
EmbeddedMetadata read_embedded_metadata(std::string_view file, const std::string& name);

// `encoded` (a JPEG without metadata) with `exif` and `icc` put in after the
// start marker; an ICC profile longer than one segment holds is split into
// pieces of at most 65519 bytes. Throws vellora::Error when the EXIF block is
// too long for one segment.
std::string insert_jpeg_metadata(std::string_view encoded, const EmbeddedMetadata& metadata);

// The segments that insert_jpeg_metadata() puts in after the start marker,
// for a writer that streams the rest. Throws as it does.
std::string jpeg_metadata_segments(const EmbeddedMetadata& metadata);

// `encoded` (a PNG without metadata) with an iCCP chunk (the source's own
// when it was a PNG, else the profile deflated under the name "ICC profile")
// and an eXIf chunk put in after the header chunk. Throws vellora::Error
// "encoded output is not a PNG" when `encoded` does not start with the PNG
// signature and a whole header chunk.
std::string insert_png_metadata(std::string_view encoded, const EmbeddedMetadata& metadata);

// The orientation value (1 to 8) in the first directory of an EXIF block;
// nothing when the block holds none or cannot be read that far.
std::optional<int> exif_orientation(std::string_view tiff);

// The profile's data colour space from its header, such as "RGB ", "GRAY" or
// "CMYK"; empty when the profile is shorter than a header.
std::string icc_colour_space(std::string_view profile);

}  // namespace vellora::photo
