// For tests only: photos made with libvips and tagged by the real exiftool.
#pragma once

#include "photo/exif.h"
#include "support/testutil.h"
#include "util/process.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips8>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace vellora::testing
