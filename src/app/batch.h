// The batch run: frames every photo of the input folder with the chosen
// layout and the enabled effects and writes each under its own file name
// into the output folder (a HEIF photo as a JPEG, see output_names()).
//
// The processors are strung together once per run; the photos are framed
// two at a time, each in a container of its own on a thread of its own,
// behind a console progress bar. Their tags are read through one exiftool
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
// folder are shown and logged made printable (utf8::printable). A run that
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

#include "app/main_loop.h"
#include "layout/processor.h"
#include "settings/config.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace vellora::layout {
class LayoutRegistry;
}

namespace vellora::app {

// The photos of `folder` (not its sub-folders), in listing order: regular
// files (links to them count) whose name is a photo's (photo::format_of_name:
// a photo's extension after a dot that does not begin the name).
// Throws vellora::Error when the folder cannot be listed.
std::vector<std::filesystem::path> get_file_list(const std::filesystem::path& folder);

// The output file name of each of `photos`, in their order. A JPEG or PNG
// photo keeps its file name. A HEIF photo is framed into a JPEG named after
// its stem (the name before its last dot) with ".jpg": IMG_0412.HEIC gives
// IMG_0412.jpg; when another photo of the list has the same stem with a JPEG
// ending (any of its spellings) or a HEIF ending, it keeps its whole name in
// front of ".jpg", IMG_0412.HEIC.jpg, so the two never meet in one file.
std::vector<std::filesystem::path> output_names(const std::vector<std::filesystem::path>& photos);

// The processors of one run, in this order, all shared instances of
// `registry`: the shadow (when enabled and the layout is not "square"); the
// layout of layout.type, or the caption bar when no row has that id; the
// white margin (when enabled and layout.type contains "watermark"); the
// ratio padding (when enabled and the layout is not "square"). Reads the
// settings as they are now; throws vellora::Error when a key it reads is
// missing.
std::unique_ptr<layout::ProcessorChain> assemble_chain(const settings::Config& config,
                                                       layout::LayoutRegistry& registry);
// The same for layout `type` in place of layout.type.
std::unique_ptr<layout::ProcessorChain> assemble_chain(const settings::Config& config, layout::LayoutRegistry& registry,
                                                       const std::string& type);

// The pace after a bar's count once two photos are done: the mean seconds
// per photo so far and the time the rest will take at that pace, as
// "  0.42 s/张  剩余 00:11" (hours in front, "1:02:03", from an hour on).
// Empty before two photos are done.
std::string pace_text(std::chrono::steady_clock::duration elapsed, std::size_t done, std::size_t total);

// Photos done out of a known total, as "[####------] 2/5" (the bar 30
// characters wide). On a terminal the bar is redrawn in place with "\r" and
// shows the pace after the count (pace_text(), the time counted from the
// bar's start); elsewhere every state is a plain line of its own.
class ProgressBar {
public:
  using Clock = std::chrono::steady_clock;

  // Draws the empty bar at once. `now` tells the time (for tests).
  ProgressBar(std::ostream& out, std::size_t total, bool terminal, std::function<Clock::time_point()> now = Clock::now);

  // One more photo done; redraws.
  void advance();
  // Prints `line` and a line break below the bar; the bar is drawn again
  // under it at its next advance.
  void print_line(const std::string& line);
  // As print_line(), on a line of its own also on a terminal, where the bar's
  // line is not ended.
  void print_notice(const std::string& line);
  // Ends the bar's line on a terminal; elsewhere nothing is left to end.
  void finish();

private:
  void draw();

  std::ostream& m_out;
  std::size_t m_total;
  std::size_t m_done = 0;
  bool m_terminal;
  std::function<Clock::time_point()> m_now;
  Clock::time_point m_start;
  // The length of the last text drawn on a terminal, so that a shorter one
  // covers it.
  std::size_t m_drawn = 0;
};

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

// The counts of one run.
struct RunTotals {
  std::size_t photos = 0;
  std::size_t framed = 0;
  std::size_t failed = 0;
  // Stopped before every photo was begun or ended.
  bool interrupted = false;
  // Wall time of the whole run.
  double seconds = 0;
};

// `path` made absolute against the working directory and normalised; as
// given when that fails.
std::filesystem::path absolute_of(const std::filesystem::path& path);

// The line that ends a run: "共 {n} 张：成功 {ok} 张，失败 {failed} 张，用时
// {seconds} 秒；输出：{output folder}", followed, when a photo failed, by
// "；错误见 {logs/error.log}", both paths absolute, without a line break.
std::string counts_line(const RunTotals& totals, const std::filesystem::path& output_dir);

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
  // neither as framed nor as failed and is not reported.
  std::function<bool()> stopped = nullptr;
  // Told of each photo as it ends, in listing order.
  std::function<void(const PhotoOutcome&)> photo_done = nullptr;
};

// The photos of base.input_dir (get_file_list). Throws when the folder cannot
// be listed or is the output folder (after printing a line for that to
// `out`).
std::vector<std::filesystem::path> photos_of_input_folder(const settings::Config& config, std::ostream& out);

// Frames `photos` into base.output_dir behind the progress bar: removes the
// stale temporaries of the output folder, prints "当前共有 {n} 张图片待处理",
// strings the chain together and frames each photo under its output name
// (output_names()). A photo whose output name an earlier one of the list has
// fails without being opened ("<photo>: would overwrite the output <output>
// of <first>"). Throws
// when the run cannot start (a settings key the chain or a limit needs), and
// in a debug run the first photo's failure.
RunTotals frame_photos(settings::Config& config, layout::LayoutRegistry& registry,
                       const std::vector<std::filesystem::path>& photos, std::ostream& out,
                       const BatchOptions& options);

// Runs one batch over the input folder and asks the closing question: "x" or
// "X" gives the exit state, any other answer the menu state. The settings
// are checked first (settings::Config::check): a refusal is printed as
// "Error: <refusal>" and thrown before anything else is done. Throws when the
// run fails as a whole (after printing a line for an output folder that is
// the input folder); vellora::InputEnded when the console input ends at the
// question.
State processing(settings::Config& config, layout::LayoutRegistry& registry, std::istream& in, std::ostream& out,
                 BatchOptions options = {});

}  // namespace vellora::app
