// For tests only: photos made with libvips and tagged by the real exiftool.
#pragma once

#include "photo/embedded_metadata.h"
#include "photo/exif.h"
#include "support/testutil.h"
#include "util/process.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>
#include <vips/vips8>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vellora::testing {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& file) { return read_text(file); }

inline void write_bytes(const fs::path& file, const std::string& bytes) { write_text(file, bytes); }

// Runs the real exiftool with `arguments` (plus -overwrite_original) on
// `photo`; fails the test when it does not succeed.
inline void exiftool_write(const fs::path& photo, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-q", "-overwrite_original"});
  arguments.push_back(photo.string());
  process::Result r = process::run(photo::EXIFTOOL_PATH, arguments);
  ASSERT_TRUE(r.succeeded()) << "exiftool " << r.describe_end() << " on " << photo;
}

// A width × height image whose pixel (x, y) is (x * 16 + 8, y * 16 + 8, c)
// in RGB, so every pixel of a small image tells where it came from even after
// lossy coding; `bands` picks grey (1), grey + alpha (2), RGB (3) or RGBA (4;
// alpha 255 on the left half, 0 on the right).
inline vips::VImage position_image(int width, int height, int bands = 3, int c = 128) {
  vips::VImage xy = vips::VImage::xyz(width, height);
  vips::VImage x = xy[0] * 16 + 8;
  vips::VImage y = xy[1] * 16 + 8;
  vips::VImage rgb = x.bandjoin(y).bandjoin(vips::VImage::black(width, height) + c);
  vips::VImage out;
  switch (bands) {
    case 1: out = x; break;
    case 2: out = x.bandjoin((xy[0] < width / 2).ifthenelse(255, 0)); break;
    case 4: out = rgb.bandjoin((xy[0] < width / 2).ifthenelse(255, 0)); break;
    default: out = rgb; break;
  }
  out = out.cast(VIPS_FORMAT_UCHAR);
  return out.copy(
      vips::VImage::option()->set("interpretation", bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

// Puts, halfway into the compressed data of the JPEG at `path`, the bytes of
// a marker with a length far past the file's end, as garbled data may: the
// decoder warns "Corrupt JPEG data: premature end of data segment" and
// decodes what it can.
inline void garble_jpeg(const fs::path& path) {
  std::string bytes = read_bytes(path);
  const std::size_t scan = bytes.find("\xFF\xDA");
  const std::size_t middle = (scan + bytes.size()) / 2;
  bytes.replace(middle, 4, "\xFF\xC4\xFF\xF0");
  write_bytes(path, bytes);
}

// Breaks the compressed picture data of the PNG at `path` while every
// chunk's checksum stays right, so that only decoding it fails.
inline void damage_png(const fs::path& path) {
  std::string bytes = read_bytes(path);
  const std::size_t type = bytes.find("IDAT");
  const auto byte = [&](std::size_t at) { return std::uint32_t(static_cast<unsigned char>(bytes[at])); };
  const std::size_t length = byte(type - 4) << 24 | byte(type - 3) << 16 | byte(type - 2) << 8 | byte(type - 1);
  // The two-byte zlib header stays, so the stream opens and then breaks.
  for (std::size_t at = type + 6; at < type + 4 + length - 4; ++at) bytes[at] = char(bytes[at] ^ 0x55);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + type), uInt(4 + length));
  for (int i = 0; i < 4; ++i) bytes[type + 4 + length + std::size_t(i)] = char((crc >> (24 - 8 * i)) & 0xFF);
  write_bytes(path, bytes);
}

// exiftool's listing of `photo` (-G1 -a -u -n) as "group:tag" → value,
// without the tags of the file itself and of the picture it holds (groups
// System, File, JFIF, Composite and the PNG chunks', and the ExifTool
// version), which an edit of the EXIF block does not touch. exiftool's
// warnings stay in.
inline std::map<std::string, std::string> exiftool_listing(const fs::path& photo) {
  const process::Result r = process::run(photo::EXIFTOOL_PATH, {"-G1", "-a", "-u", "-s", "-n", photo.string()});
  EXPECT_TRUE(r.succeeded()) << r.describe_end();
  std::map<std::string, std::string> tags;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t close = line.find(']');
    const std::size_t colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    const std::string group = line.substr(1, close - 1);
    std::string tag = line.substr(close + 1, colon - close - 1);
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    if (group == "System" || group == "File" || group == "JFIF" || group == "Composite" || group.starts_with("PNG") ||
        (group == "ExifTool" && tag == "ExifToolVersion")) {
      continue;
    }
    tags[group + ":" + tag] = line.substr(colon + 3);
  }
  return tags;
}

// Writes at `target` an 8 × 6 JPEG carrying `exif` as its EXIF block, or no
// block when `exif` is empty.
inline void jpeg_with_block(const fs::path& target, const std::string& exif) {
  VipsBlob* blob = position_image(8, 6).jpegsave_buffer(vips::VImage::option()->set("strip", true));
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  const std::string encoded(static_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  photo::EmbeddedMetadata metadata;
  if (!exif.empty()) metadata.exif = exif;
  write_bytes(target, photo::insert_jpeg_metadata(encoded, metadata));
}

}  // namespace vellora::testing
