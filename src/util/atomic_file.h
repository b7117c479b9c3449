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
// or the whole new one: writes the temporary file temporary_path_for(target)
// beside it, flushes it to the disk when `durability` asks, and renames it
// over the target. The target is `path`, or the file at the end of its
// symbolic links, so a link keeps pointing at the changed file. A replaced
// file keeps its mode (and its owner where the system allows); a new one gets
// 0666 less the umask. Throws vellora::Error naming `path` when the target
// is not a regular file, has no write permission (checked on the mode, so
// also for root) or cannot be written; the old file is then untouched and no
// temporary is left.
void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           Durability durability = Durability::flushed);

// The fixed name of the temporary file for `target`: hidden, in the same
// folder. A write cut short leaves only this file, which the next write
// replaces.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

}  // namespace vellora
