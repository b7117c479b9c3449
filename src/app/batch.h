// The batch run over the input folder.
#pragma once

#include "settings/config.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace vellora::app {

// Loop states; the batch run ends by choosing the next one.
enum class State { Menu = 0, Processing = 100, Exit = -1 };

// The photos of `folder` (not its sub-folders), in listing order: regular
// files (links to them count) ending exactly in .jpg, .jpeg, .JPG, .JPEG,
// .png or .PNG. Throws vellora::Error when the folder cannot be listed.
std::vector<std::filesystem::path> get_file_list(const std::filesystem::path& folder);

// Runs one batch and asks the closing question; returns the next state.
// Throws when the run fails as a whole; vellora::InputEnded at end of input.
State processing(settings::Config& config, std::istream& in, std::ostream& out);

}  // namespace vellora::app
