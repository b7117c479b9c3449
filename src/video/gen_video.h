// The slideshow maker: the JPEG pictures of the output folder joined into a
// video through ffmpeg, with the folder's "bgm.mp3" added as music where it
// exists.
//
// ffmpeg is always started with an argument list, never through a shell, and
// with its standard input on /dev/null, so it never reads the console's
// answers. The files "help.txt" (the first-run marker), "temp.txt" (the
// picture list) and the folder "bin" (a local ffmpeg) are resolved against
// the working directory. Everything is reported on the console stream given,
// in the language of the run; ffmpeg's own words pass as they are.
#pragma once

#include "settings/config.h"
#include "settings/value.h"

#include <chrono>
#include <iosfwd>
#include <string>

namespace vellora::video {

// Where a missing ffmpeg is fetched from. All three are read from the
// settings with empty defaults, so an older settings file still loads.
struct FetchSource {
  // video.ffmpeg_url: an HTTPS address; empty means no fetch is attempted.
  std::string url;
  // video.ffmpeg_sha256: the expected SHA-256 digest in hexadecimal.
  std::string sha256;
  // video.ffmpeg_ca_file: a file of certificate authorities to trust in
  // place of the system's own; empty for the system's.
  std::string ca_file;
};

// The fetch settings of `config`; a key of another kind than text raises
// vellora::Error naming it.
FetchSource fetch_source_of(const settings::Config& config);

// True for a whole number, a finite real number, and a text that reads as a
// whole number: optional blanks around, an optional sign, decimal digits.
bool is_integer(const settings::Value& value);

// The path of a usable ffmpeg: the answer of `which ffmpeg` when it names an
// ffmpeg, else "./bin/ffmpeg" when that exists; empty when neither.
std::string get_ffmpeg_path();

// Fetches ffmpeg into `target_path` and makes it runnable. The body is
// streamed over HTTPS, certificate and host name verified, in chunks of
// 8192 bytes into a temporary file beside the target, behind a progress bar.
// True only when the fetched file matched the expected digest and now stands
// at `target_path`; on a mismatch the file is deleted, the console says so,
// and the answer is false. With no address configured nothing is fetched:
// the console says how to install ffmpeg, and the answer is false. Throws
// vellora::Error naming the address when the connection is refused or
// breaks, the certificate is not trusted or the server answers with an error
// status; nothing is left under any name then.
bool download_ffmpeg(const std::string& target_path, const FetchSource& source, std::ostream& out);

// Joins the pictures of `path` into "<path>/<local time %Y%m%d%H%M%S>.mp4",
// each shown for `gap_time` seconds (2 when the value is null or not a whole
// number), and adds "bgm.mp3" as music into "temp_<same time>.mp4". A missing
// ffmpeg is fetched from `source` first. While the pictures are joined,
// ffmpeg's standard output reaches `out` and its standard error this
// program's standard error, bytes unchanged as they come. Every path is
// handed to ffmpeg so that it cannot pass for an option. An ffmpeg that
// writes nothing for `stall_timeout` (zero: no limit) is ended and its step
// fails, with an ERROR record on logger "root". Failures of ffmpeg are
// reported on `out`; a video that a failed step had begun is removed unless
// a file of its name stood there before the step. A fetch whose connection
// breaks throws vellora::Error.
void generate_video(const std::string& path, const settings::Value& gap_time, const FetchSource& source,
                    std::ostream& out, std::chrono::seconds stall_timeout = std::chrono::seconds::zero());

// The menu action: on the first run (no "help.txt") shows the hints; then, on
// the first run or when the stored gap (Config::get_video_gap()) reads as a
// number below 1, asks for the gap until the answer is made of digits
// (full-width digits too) and is 1 or more, stores it and saves the
// settings at once; then makes the video of the output folder, ffmpeg held
// to the settings' video.ffmpeg_stall_timeout, and waits for a line before
// returning. Throws vellora::InputEnded when the input ends while an answer
// is awaited.
void help_gen_video(settings::Config& config, std::istream& in, std::ostream& out);

}  // namespace vellora::video
