/*
 * Finds a photo's format by cutting its name at the last dot and looking up that ending, dot
 * included, in one table.
 */
#include "photo/file_format.h"

#include <array>
#include <utility>

namespace vellora::photo {

namespace {

// The size must equal the number of rows: a spare slot would hold an empty ending with Jpeg, so an
// empty extension would match it.
constexpr std::array<std::pair<std::string_view, FileFormat>, 14> EXTENSIONS = {{
    {".jpg", FileFormat::Jpeg},
    {".jpeg", FileFormat::Jpeg},
    {".JPG", FileFormat::Jpeg},
    {".JPEG", FileFormat::Jpeg},
    {".png", FileFormat::Png},
    {".PNG", FileFormat::Png},
    {".heic", FileFormat::Heif},
    {".HEIC", FileFormat::Heif},
    {".heif", FileFormat::Heif},
    {".HEIF", FileFormat::Heif},
    {".hif", FileFormat::Heif},
    {".HIF", FileFormat::Heif},
    {".avif", FileFormat::Heif},
    {".AVIF", FileFormat::Heif},
}};

}  // namespace

std::optional<FileFormat> format_of_extension(std::string_view extension) {
  for (const auto& [ending, format] : EXTENSIONS) {
    if (extension == ending) return format;
  }
  return std::nullopt;
}

std::optional<FileFormat> format_of_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Without the npos test, substr would throw for a name with no dot.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return format_of_extension(name.substr(dot));
}

}  // namespace vellora::photo
