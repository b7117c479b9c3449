// The batch run: frames every photo of the input folder with the chosen
// layout and the enabled effects and writes each under its own file name
// into the output folder (a HEIF photo as a JPEG, see frame::output_names()).
//
// The framing itself is the engine's (frame::Framer), made once per run;
// what is here schedules it: the photos are framed two at a time, each in a
// container of its own on a thread of its own, behind a console progress
// bar. Their tags are read through one exiftool
// kept running for the run (photo::ExifSession), which the run's end ends,
// however the run ends, in listing order. What a user sees is what one photo
// at a time gives: the console lines and the log records come out photo by
// photo in listing order, and a photo whose account could have been mixed
// with the other's (the image library heard while both ran, or a failure
// that the library had a part in) is framed again alone. A photo that fails
// is logged ("Error: ..." with its causes), reported in one console line and
// skipped; it never stops the run. So is a photo whose exiftool run passes
// base.exiftool_timeout, and a photo larger than base.max_megapixels, which
// fails before its pixels are decoded. A photo whose decoder reported damaged
// data is framed as decoded, with a WARNING record and the console line
// "警告：文件：<path> 的图像数据有损坏，已按读出的内容处理". Names from the
// folder are shown and logged made printable (utf8::printable). The console
// lines are in the language in use (lang/messages.h), their Chinese texts
// quoted here; the log records are in English. A run that
// cannot start (the input folder cannot be listed, the output folder is the
// input folder, a settings key the chain or a limit needs is missing or
// wrong) throws before any photo is touched, and the main loop logs it.
//
// The output folder never loses a photo: a symbolic link there is replaced by
// the framed photo, never written through, and a photo whose output would be
// its own file (a hard link, or a photo that is a link to its output) fails.
// Before the photos, the temporaries that killed runs left in the output
// folder are removed (remove_stale_temporaries); the outputs are not flushed
// one by one but together at the end of the run, before its closing
// question, and a failed flush is logged as an error.
#pragma once

#include "app/console.h"
#include "settings/config.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vellora::layout {
class LayoutRegistry;
}

namespace vellora::app {

// Build-time switch (CMake option VELLORA_DEBUG, off by default): when on, the
// places that catch a failure (a pass of the main loop, a photo of a batch
// run) end the program after logging it.
inline constexpr bool DEBUG = VELLORA_DEBUG != 0;

// The photos of `folder` (not its sub-folders), in listing order: regular
// files (links to them count) whose name is a photo's (photo::format_of_name:
// a photo's extension after a dot that does not begin the name).
// Throws vellora::Error when the folder cannot be listed.
std::vector<std::filesystem::path> get_file_list(const std::filesystem::path& folder);

// What became of one photo of a run, as it ends.
struct PhotoOutcome {
  std::filesystem::path photo;
  // Where its framed copy was written, or would have been.
  std::filesystem::path output;
  bool ok = false;
  // The failure's own text when it failed.
  std::string error;
  // Wall time from opening the photo to its saved file (or its failure).
  double seconds = 0;
};

struct BatchOptions {
  // Whether the console output is a terminal, where the progress bar is
  // redrawn in place.
  bool terminal = false;
  // A failed photo ends the run with its error (after it is logged) instead
  // of being skipped, and the closing question leads to the exit whatever
  // the answer. The build's DEBUG by default. A debug run frames
  // one photo at a time, so that nothing of a later photo is written.
  bool debug = DEBUG;
  // Two photos in flight at a time; one after the other when false.
  bool two_at_a_time = true;
  // Where a failed photo's line goes, without the bar's leading line break;
  // below the progress bar on the console output when null.
  std::ostream* failures = nullptr;
  // Asked before each photo is begun. Once it answers true no photo is
  // begun; those in flight are finished, and one that fails then counts
  // neither as framed nor as failed and is not reported; one whose output
  // was written counts as framed.
  std::function<bool()> stopped = nullptr;
  // Told of each photo as it ends, in listing order: every photo counted as
  // framed or failed, and none else.
  std::function<void(const PhotoOutcome&)> photo_done = nullptr;
  // Called first thing in each photo's framing, on the thread that frames
  // it, with the photo's place in the list; what it throws fails the photo
  // as a failure of its own. A seam for tests: the run's order holds
  // whatever a photo's first steps throw.
  std::function<void(std::size_t place)> photo_begun = nullptr;
};

// The photos of base.input_dir (get_file_list). Throws when the folder cannot
// be listed or is the output folder (after printing a line for that to
// `out`).
std::vector<std::filesystem::path> photos_of_input_folder(const settings::Config& config, std::ostream& out);

// Frames `photos` into base.output_dir behind the progress bar: removes the
// stale temporaries of the output folder, prints "当前共有 {n} 张图片待处理",
// makes the framing engine and frames each photo under its output name
// (frame::output_names()). A photo whose output name an earlier one of the
// list has fails without being opened ("<photo>: would overwrite the output
// <output> of <first>"). Every photo whose output was written counts as
// framed, also when the run was stopped while it was in flight. Throws when
// the run cannot start (a settings key the chain or a limit needs), and in
// a debug run the first photo's failure.
RunTotals frame_photos(settings::Config& config, layout::LayoutRegistry& registry,
                       const std::vector<std::filesystem::path>& photos, std::ostream& out,
                       const BatchOptions& options);

}  // namespace vellora::app
