// Recorded pictures: PNG files under tests/data/golden that hold what the
// program drew for a fixed input when they were made, so that a later change
// that should leave those pictures alone is caught when it does not.
//
// Run the test binary with VELLORA_RECORD_GOLDEN=1 to write the pictures
// instead of comparing; those tests then report themselves skipped. A
// picture written so is looked at before it is kept: tests/data/golden/
// README.md says, file by file, what each shows and how it was checked.
#pragma once

#include "support/raster_support.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vellora::testing {

inline std::string golden_path(const std::string& name) {
  return std::string(VELLORA_SOURCE_DIR) + "/tests/data/golden/" + name + ".png";
}

// Expects `image` (8-bit levels) to equal the recorded picture `name` in
// size, bands and every level within one.
inline void expect_matches_golden(const vips::VImage& image, const std::string& name) {
  const std::string path = golden_path(name);
  const char* record = std::getenv("VELLORA_RECORD_GOLDEN");
  if (record != nullptr && std::strcmp(record, "1") == 0) {
    image.pngsave(path.c_str(), vips::VImage::option()->set("strip", true)->set("compression", 9));
    GTEST_SKIP() << "recorded " << path;
  }
  const vips::VImage golden = vips::VImage::new_from_file(path.c_str());
  ASSERT_EQ(image.width(), golden.width()) << name;
  ASSERT_EQ(image.height(), golden.height()) << name;
  ASSERT_EQ(image.bands(), golden.bands()) << name;
  const std::vector<std::uint8_t> got = raster::testing::levels_of(image.cast(VIPS_FORMAT_UCHAR));
  const std::vector<std::uint8_t> want = raster::testing::levels_of(golden.cast(VIPS_FORMAT_UCHAR));
  ASSERT_EQ(got.size(), want.size()) << name;
  int worst = 0;
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const int difference = std::abs(int(got[i]) - int(want[i]));
    if (difference > 1 && differing++ == 0) first = i;
    worst = std::max(worst, difference);
  }
  const std::size_t pixel = first / std::size_t(image.bands());
  EXPECT_EQ(differing, 0u) << name << ": " << differing << " levels differ by more than one, by up to " << worst
                           << "; the first at (" << pixel % std::size_t(image.width()) << ", "
                           << pixel / std::size_t(image.width()) << ")";
}

}  // namespace vellora::testing
