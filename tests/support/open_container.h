// For tests only: a photo's container opened with its tags read by a run of
// exiftool of its own (photo::get_exif), as the program reads a photo that
// its exiftool session cannot carry. No session is kept between photos, so a
// stand-in that prints a listing and ends serves as exiftool.
#pragma once

#include "photo/exif.h"
#include "photo/image_container.h"

#include <filesystem>
#include <utility>

namespace vellora::testing {

// `path` opened with its tags from exiftool run as `exiftool` says
// (EXIFTOOL_PATH without a time limit by default), its picture read as
// `reads` says. Throws as the container's construction does.
inline photo::ImageContainer open_container(std::filesystem::path path, const photo::ExiftoolOptions& exiftool = {},
                                            photo::SourceReads reads = photo::SourceReads::Many) {
  return photo::ImageContainer(
      std::move(path), [&exiftool](const std::filesystem::path& photo) { return photo::get_exif(photo, exiftool); },
      reads);
}

}  // namespace vellora::testing
