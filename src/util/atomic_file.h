// Writing a file so that it is never seen half written.
#pragma once

#include <filesystem>
#include <string_view>

namespace vellora {

// Replaces `path` with `content` so that a reader sees either the old file
// or the whole new one: writes a temporary file in the same folder, flushes it
// to the disk and renames it over `path`. Throws vellora::Error naming the
// path on failure; the old file is then untouched and no temporary is left.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace vellora
