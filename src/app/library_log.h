// The image library's own messages, routed into the program's log.
//
// libvips speaks through GLib's log under the domain "VIPS". Its debug and
// info messages ("reducev: 15 point mask") are DEBUG records, seen in all.log
// only; its messages INFO; its warnings WARNING, except summaries ("read gave
// 2 warnings", "error in tile 0 x 16") and reports of damaged data taken by a
// photo's DecoderNotices, which are DEBUG (the photo's own record tells of
// them), and information notices (photo::is_information_notice), which leave
// no record and reach no DecoderNotices; its criticals and errors ERROR. Every warning goes to the
// DecoderNotices alive. All on logger "root", made printable. Nothing reaches
// the console.
#pragma once

#include <string_view>

namespace vellora::app {

// Installs the handler for the domain "VIPS"; call once after starting the
// image library.
void install_library_log_handler();

// What the handler does with one message; `level` is a GLogLevelFlags value.
void log_library_message(std::string_view domain, int level, std::string_view message);

}  // namespace vellora::app
