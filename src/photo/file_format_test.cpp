/*
 * Checks the lookup by whole file names, through format_of_name, which hands the ending on to
 * format_of_extension, so one table of cases exercises both.
 */
#include "photo/file_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vellora::photo {
namespace {

TEST(FormatOfName, GoesByTheExactEndingAfterTheLastDot) {
  // "..jpg" has its last dot at 1 and gives ".jpg"; "a." gives ".", which matches no ending.
  const struct {
    std::string_view name;
    std::optional<FileFormat> format;
  } cases[] = {
      {"a.jpg", FileFormat::Jpeg}, {"a.JPEG", FileFormat::Jpeg}, {"a.b.png", FileFormat::Png},
      {"..jpg", FileFormat::Jpeg}, {".x.PNG", FileFormat::Png},  {"照片.jpeg", FileFormat::Jpeg},
      {".jpg", std::nullopt},      {"a.Jpg", std::nullopt},      {"a.jpe", std::nullopt},
      {"a.png.txt", std::nullopt}, {"jpg", std::nullopt},        {"a.", std::nullopt},
      {"", std::nullopt},
      {"IMG_0412.HEIC", FileFormat::Heif}, {"a.heif", FileFormat::Heif}, {"DSCF1.HIF", FileFormat::Heif},
      {"a.hif", FileFormat::Heif},         {"a.avif", FileFormat::Heif}, {"a.AVIF", FileFormat::Heif},
      {"a.Heic", std::nullopt},            {"a.AVIf", std::nullopt},     {".heic", std::nullopt},
      {"a.heics", std::nullopt},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports each failing name.
  for (const auto& c : cases) EXPECT_EQ(format_of_name(c.name), c.format) << "name: " << c.name;
}

}  // namespace
}  // namespace vellora::photo
