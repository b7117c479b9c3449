// Writing a file so that it is never seen half written.
#pragma once

#include <filesystem>
#include <string_view>

namespace vellora {

// How far a write is taken before the file replaces the old one.
enum class Durability {
  // Flushed to the disk first, so that even a power cut leaves the old file
  // or the whole new one: for the settings, which nothing else can restore.
  flushed,
  // Left to the system to flush: a crash of the program never leaves a
  // partial file, a power cut may. For outputs that a rerun makes again,
  // where a flush would cost a tenth of the work.
  cached,
};

// Replaces `path` with `content` so that a reader sees either the old file
// or the whole new one: writes a temporary file in the same folder, flushes it
// to the disk when `durability` asks, and renames it over `path`. Throws
// vellora::Error naming the path on failure; the old file is then untouched
// and no temporary is left.
void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           Durability durability = Durability::flushed);

}  // namespace vellora
