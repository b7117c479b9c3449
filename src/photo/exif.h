// Reading a photo's tags through the outside program exiftool, and the small
// extractors that turn tag texts into what a photo's element texts need.
//
// A tag map goes from tag key to value text. The key is the tag's description
// as exiftool's listing prints it, with every whitespace character and every
// "/" removed ("Date/Time Original" gives "DateTimeOriginal"); the value is
// pure ASCII (see parse_exif_listing). Nothing here keeps state between
// photos but an ExifSession, which keeps one exiftool running for them.
#pragma once

#include <date/date.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::process {
class Session;
}

namespace vellora::photo {

using TagMap = std::map<std::string, std::string, std::less<>>;

// The tag keys read for a photo's element texts.
struct ExifId {
  static constexpr std::string_view CAMERA_MODEL = "CameraModelName";
  static constexpr std::string_view CAMERA_MAKE = "Make";
  // Tried in this order; the first present wins.
  static constexpr std::array<std::string_view, 2> LENS_MODEL{"LensModel", "Lens"};
  static constexpr std::string_view LENS_MAKE = "LensMake";
  static constexpr std::string_view DATETIME = "DateTimeOriginal";
  // Both the focal length and its 35 mm equivalent come from this one text.
  static constexpr std::string_view FOCAL_LENGTH = "FocalLength";
  static constexpr std::string_view F_NUMBER = "FNumber";
  static constexpr std::string_view ISO = "ISO";
  static constexpr std::string_view EXPOSURE_TIME = "ExposureTime";
  static constexpr std::string_view ORIENTATION = "Orientation";
};

// The date format handed to exiftool with "-d".
inline constexpr std::string_view EXIFTOOL_DATE_FORMAT = "%Y-%m-%d %H:%M:%S%3f%z";

// Where exiftool is run from, chosen once when the program starts: on
// Windows "./exiftool/exiftool.exe"; elsewhere the "exiftool" found on PATH,
// else "./exiftool/exiftool". Whether the file exists is not checked.
extern const std::filesystem::path EXIFTOOL_PATH;

// The choice behind EXIFTOOL_PATH for a given search path (non-Windows).
std::filesystem::path locate_exiftool(std::string_view search_path);

// How exiftool is run for a photo.
struct ExiftoolOptions {
  // The program run.
  std::filesystem::path program = EXIFTOOL_PATH;
  // How long one photo may take before exiftool is ended (with whatever it
  // started); zero for no limit, the default.
  std::chrono::seconds timeout{0};
};

// The three arguments exiftool is run with for `photo`: "-d", the date
// format and the path. A relative path that begins with "-" gets "./" put in
// front, so exiftool never takes it for an option.
std::vector<std::string> exiftool_arguments(const std::filesystem::path& photo);

// Parses exiftool's listing into `tags`, adding to what it holds. Bytes that
// are not UTF-8 are dropped; lines break at LF, CR, CR LF and the other
// Unicode line breaks; a line without ":" is skipped. The key is the text
// before the first ":", trimmed, with all whitespace and "/" removed; the
// value is the rest (colons kept) with typographic dashes (U+2010 to U+2015,
// U+2212) made "-", single quotes and primes (U+2018, U+2019, U+201A,
// U+2032) "'", double ones (U+201C, U+201D, U+201E, U+2033) '"' and fixed
// spaces (U+00A0, U+2002 to U+200A, U+202F) " ", then trimmed, then stripped
// of every other character at or above U+0080. A later line replaces an
// earlier one with the same key.
void parse_exif_listing(std::string_view listing, TagMap& tags);
TagMap parse_exif_listing(std::string_view listing);

// The tag map of `photo`, read by running exiftool (EXIFTOOL_PATH with no
// time limit unless given). When the program cannot start, exits non-zero or
// anything later fails, it logs one ERROR record "get_exif error: <path> :
// <reason>" on logger "utils" and returns the map as far as it was filled.
// The one failure it throws is a run past the time limit: vellora::Error
// "<path>: exiftool did not answer within <seconds> s", nothing logged.
// Whatever exiftool writes to its standard error (a missing file, say) is
// logged as one WARNING record "exiftool's standard error for <path>:
// <text>" on logger "utils", before the ERROR record, never shown raw.
TagMap get_exif(const std::filesystem::path& photo);
TagMap get_exif(const std::filesystem::path& photo, const std::filesystem::path& exiftool);
TagMap get_exif(const std::filesystem::path& photo, const ExiftoolOptions& exiftool);

// Whether exiftool reads `argument` back unchanged from one line of an
// argument file ("-@"): not empty; no line feed or carriage return in it
// (a trailing one is dropped); no leading whitespace (dropped) or "#" (a
// comment); and not an option followed by "=" (blanks around the "=" are
// dropped). Other bytes, trailing blanks and Chinese among them, pass.
bool argfile_can_carry(std::string_view argument);

// Reads the tags of photo after photo through one exiftool kept running
// ("exiftool -stay_open True -@ -"), started at the first photo, instead of
// one exiftool per photo. Each photo gives the tag map, the log records and
// the failure that get_exif gives for it with the same options; the time
// limit counts per photo. An exiftool that has ended between photos is
// started again (with a WARNING record on logger "utils"); one that ends
// while reading a photo or passes the limit is ended with whatever it
// started, that photo fails as get_exif says, and the next photo starts a
// new one. A photo whose arguments an argument file cannot carry (a line
// break or a leading blank in its path, see argfile_can_carry) is read by a
// run of its own, and so is every photo once exiftool has answered without
// the exit status of its command (versions before 12.10), after one WARNING
// record on logger "utils". Ending the session ends its exiftool.
//
// Safe to use from several threads; photos are then read one at a time.
class ExifSession {
public:
  explicit ExifSession(ExiftoolOptions options = {});
  ~ExifSession();
  ExifSession(const ExifSession&) = delete;
  ExifSession& operator=(const ExifSession&) = delete;

  // The tag map of `photo`, as get_exif(photo, options) describes it.
  TagMap get_exif(const std::filesystem::path& photo);

private:
  TagMap read(const std::filesystem::path& photo, const std::vector<std::string>& arguments);

  const ExiftoolOptions m_options;
  std::mutex m_mutex;
  std::unique_ptr<process::Session> m_exiftool;
  // Numbers the requests, so that an answer is never taken for another's.
  unsigned long m_requests = 0;
  // Set once exiftool has answered without a command's exit status.
  bool m_one_shot = false;
};

// The value of the first of `keys` present in `tags` followed by `suffix`
// (also when the value is empty); `default_value` alone when none is present.
std::string extract_attribute(const TagMap& tags, std::span<const std::string_view> keys,
                              std::string_view default_value = "", std::string_view suffix = "");
std::string extract_attribute(const TagMap& tags, std::initializer_list<std::string_view> keys,
                              std::string_view default_value = "", std::string_view suffix = "");

// A calendar date with a time of day, in no particular time zone.
using DateTime = date::local_time<std::chrono::milliseconds>;

// The current local date and time.
DateTime now_local();

// The capture time: "DateTimeOriginal" as written (a time-zone offset does
// not shift it). Without the tag, the current local time; when the text
// cannot be read, the current local time and an INFO record
// "Error: 时间格式错误：<text>" on logger "entity.image_container".
DateTime get_datetime(const TagMap& exif);

// Reads a date and time: year, month and day joined by "-", ":" or "/"; then
// " " or "T" and hours:minutes, optionally :seconds with a fraction; then
// optionally "Z" or an offset of a sign, two-digit hours and optionally
// two-digit minutes, with or without ":" (+08:00, +0800, +08). A date alone
// reads as midnight. Throws vellora::Error "cannot read "<text>" as a date
// and time" otherwise, a partial offset ("-", "+8", "-08:") included.
DateTime parse_datetime(std::string_view text);

// The focal length and its 35 mm equivalent from "FocalLength": the first and
// second runs of digits that are followed by "." (whole millimetres, cut,
// never rounded), each DEFAULT_VALUE when missing. A missing one writes an
// INFO record on logger "entity.image_container":
// "ValueError: 不存在焦距：['50'] : <reason>" for the first,
// "ValueError: 不存在 35mm 焦距：['50'] : <reason>" for the second.
std::pair<std::string, std::string> get_focal_length(const TagMap& exif);

// Latitude and longitude from a position text "<latitude>, <longitude>",
// each formatted as extract_gps_lat_and_long does. Throws vellora::Error
// naming the text unless ", " occurs exactly once.
std::pair<std::string, std::string> extract_gps_info(std::string_view gps_info);

// "34°3'N" and "118°14'W" from "34 deg 3' 27.36\" N" and
// "118 deg 14' 37.26\" W": the first "<digits> deg <digits>" of each text as
// written, seconds dropped, and the first N/S (latitude) or E/W (longitude)
// anywhere in the text. Throws vellora::Error naming the text when either is
// missing.
std::pair<std::string, std::string> extract_gps_lat_and_long(std::string_view lat, std::string_view lon);

// width × height in megapixels with two decimals and " MP": "24.00 MP".
std::string calculate_pixel_count(long long width, long long height);

}  // namespace vellora::photo
