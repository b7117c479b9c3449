// Writing a file so that it is never seen half written, and cleaning up after
// writers that were killed halfway.
//
// A write goes to a temporary file of its own in the target's folder, named
// ".vellora-<pid>-XXXXXX.tmp" after the writing process's id (the X's six
// letters or digits that make the name unique), and is then renamed over the
// target. The name stays short whatever the target's name, and tells whether
// the process that made it still runs, so that a leftover of a killed writer
// can be told from a write still under way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace vellora {

// How far a write is taken before the file replaces the old one.
enum class Durability {
  // Flushed to the disk first, so that even a power cut leaves the old file
  // or the whole new one: for the settings, which nothing else can restore.
  Flushed,
  // Left to the system to flush: a crash of the program never leaves a
  // partial file, a power cut may. For outputs that a rerun makes again,
  // where a flush would cost a tenth of the work; flush_file_system() flushes
  // a whole batch of them at once.
  Cached,
};

// What a write does with a symbolic link at the path it is given.
enum class Links {
  // Writes the file at the end of the chain of links, so the link keeps
  // pointing at the changed file: for the settings, which a user may keep
  // elsewhere. A dangling link creates the file it names.
  Follow,
  // Replaces the link itself with the new file, as a new file; whatever the
  // link points at is never opened or written: for outputs, where a link
  // could lead to a photo or to a file outside the output folder.
  Replace,
};

// The process's file mode mask (umask). Safe to call from several threads;
// read it through here only, never by setting it.
mode_t current_umask();

// Replaces the target with `content` so that a reader sees either the old
// file or the whole new one: writes a temporary file beside the target,
// flushes it to the disk when `durability` asks, and renames it over the
// target. The target is `path` itself, or with Links::Follow the file at the
// end of its symbolic links. A replaced regular file keeps its mode (and its
// owner where the system allows); a new one, and one put in place of a link,
// gets 0666 less the umask. Throws vellora::Error naming `path` when the
// target is not a regular file (a link counts as one to replace), has no
// write permission (checked on the mode, so also for root) or cannot be
// written; the old file is then untouched and no temporary is left.
void write_file_atomically(const std::filesystem::path& path, std::string_view content, Durability durability,
                           Links links);

// Hands bytes to the file being written, in order; throws vellora::Error
// when they cannot be written.
using WriteBytes = std::function<void(std::string_view bytes)>;

// The same, the content made while it is written: `produce` is called once
// with a WriteBytes for the temporary file and writes the whole content
// through it. When `produce` throws, the temporary is removed, the target is
// untouched and the exception goes on as it is.
void write_file_atomically(const std::filesystem::path& path, const std::function<void(const WriteBytes&)>& produce,
                           Durability durability, Links links);

// Removes from `folder` (not its sub-folders) the temporary files of writers
// that no longer run: entries named exactly as above whose process id names
// no running process. A temporary of a running process, also one of another
// user, is kept, as is every other entry; a link of that name is removed
// itself, never followed. A folder that does not exist has nothing to remove.
// Returns the number of entries removed. Throws vellora::Error naming the
// folder or the entry when the folder cannot be listed or an entry cannot be
// removed, after trying all the others.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

// Flushes to the disk everything written to the file system that holds
// `folder`, in one call instead of one per file. Throws vellora::Error naming
// the folder when it cannot be opened or the flush fails.
void flush_file_system(const std::filesystem::path& folder);

// Creates the folder `dir` with its parents when nothing exists there;
// whatever exists is left as it is. Throws vellora::Error "cannot create
// <what> <dir>: <reason>".
void create_folder(const std::filesystem::path& dir, std::string_view what);

}  // namespace vellora
