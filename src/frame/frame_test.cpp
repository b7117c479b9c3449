#include "frame/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vellora::frame {
namespace {

namespace fs = std::filesystem;

TEST(OutputNames, AHeifPhotoTakesItsStemUnlessAnotherPhotoOfTheRunHasIt) {
  const struct {
    std::vector<std::string> photos;
    std::vector<std::string> outputs;
  } cases[] = {
      {{"IMG_0412.HEIC"}, {"IMG_0412.jpg"}},
      {{"a.heif", "b.hif", "c.HIF", "d.avif", "e.AVIF", "f.HEIF"}, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}},
      {{"IMG_0412.HEIC", "IMG_0412.JPG"}, {"IMG_0412.HEIC.jpg", "IMG_0412.JPG"}},
      {{"IMG_0412.jpeg", "IMG_0412.heic"}, {"IMG_0412.jpeg", "IMG_0412.heic.jpg"}},
      {{"IMG_0412.heic", "IMG_0412.jpg"}, {"IMG_0412.heic.jpg", "IMG_0412.jpg"}},
      {{"IMG_0412.HEIC", "IMG_0412.JPEG"}, {"IMG_0412.HEIC.jpg", "IMG_0412.JPEG"}},
      // Two HEIF photos of one stem keep their endings too.
      {{"IMG_0412.heic", "IMG_0412.HEIC"}, {"IMG_0412.heic.jpg", "IMG_0412.HEIC.jpg"}},
      // A PNG, or a stem in another letter case, takes no JPEG name.
      {{"IMG_0412.HEIC", "IMG_0412.png"}, {"IMG_0412.jpg", "IMG_0412.png"}},
      {{"img_0412.jpg", "IMG_0412.HEIC"}, {"img_0412.jpg", "IMG_0412.jpg"}},
      // Stems are compared within the run, wherever the photos lie.
      {{"a/IMG_1.HEIC", "b/IMG_1.jpg"}, {"IMG_1.HEIC.jpg", "IMG_1.jpg"}},
      {{"x.y.heic", "x.jpg"}, {"x.y.jpg", "x.jpg"}},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> photos(c.photos.begin(), c.photos.end());
    std::vector<fs::path> expected(c.outputs.begin(), c.outputs.end());
    EXPECT_EQ(output_names(photos), expected) << ::testing::PrintToString(c.photos);
  }
}

}  // namespace
}  // namespace vellora::frame
