// Telling regular files from the other things a path can name, before
// anything opens them.
//
// A FIFO without a writer makes an ordinary open wait for ever, and a device
// such as /dev/zero never comes to an end when read; neither hears a signal
// that only asks the program to stop at its next step. So a file the program
// reads whole is opened without waiting and looked at through its open
// descriptor, and a file that a library or another program opens by its
// name is looked at by name just before. Links are followed in both.
#pragma once

#include <filesystem>
#include <string>

namespace vellora {

// Whether `path`, its links followed, names something that exists and is
// not a regular file: a folder, a FIFO, a device or a socket. False when
// nothing is there or it cannot be looked at; the opening that follows then
// tells why in its own words. Never opens `path`.
bool is_special_file(const std::filesystem::path& path);

// Throws vellora::Error "<path> is not a regular file" when is_special_file().
void require_regular_file(const std::filesystem::path& path);

// Opens `path` for reading, close-on-exec, without waiting for a FIFO's
// writer or a device, and returns the descriptor, which the caller closes.
// Returns -1 with errno set when it cannot be opened. Throws vellora::Error
// "<path> is not a regular file" when what it opened is not one (checked on
// the open descriptor, so a file swapped for a FIFO after any earlier look
// by name is refused too); the descriptor is then closed.
int open_regular_file(const std::filesystem::path& path);

// The whole of the regular file `path`, opened as open_regular_file() does.
// Throws vellora::Error "<path>: cannot be read" when it cannot be opened or
// read, and "<path> is not a regular file" as open_regular_file() does.
std::string read_regular_file(const std::filesystem::path& path);

}  // namespace vellora
