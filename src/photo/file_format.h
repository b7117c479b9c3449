// The kinds of photo file the program reads, and the file name endings that
// stand for them. An ending is compared exactly as typed: ".jpg", ".jpeg",
// ".JPG" and ".JPEG" are JPEG, ".png" and ".PNG" are PNG, ".heic", ".HEIC",
// ".heif", ".HEIF", ".hif", ".HIF", ".avif" and ".AVIF" are HEIF, and no
// other spelling (".Jpg", ".jpe", ".Heic") is a photo's. JPEG and PNG are
// also written; a HEIF photo is framed into a JPEG.
#pragma once

#include <optional>
#include <string_view>

namespace vellora::photo {

enum class FileFormat { Jpeg, Png, Heif };

// The format that `extension`, with its dot (as path::extension() gives
// it), stands for; nothing for any other ending, the empty one included.
std::optional<FileFormat> format_of_extension(std::string_view extension);

// The format that the file name `name` stands for by the ending from its
// last dot; nothing when it has none or that dot begins the name (".jpg").
std::optional<FileFormat> format_of_name(std::string_view name);

}  // namespace vellora::photo
