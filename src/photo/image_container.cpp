#include "photo/image_container.h"

#include "photo/elements.h"
#include "photo/exif_block.h"
#include "photo/file_format.h"
#include "raster/handover.h"
#include "raster/library_errors.h"
#include "util/atomic_file.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/regular_file.h"
#include "util/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::photo {

namespace {

// Random access decodes the file once, on the first pixel request, into a
// buffer every later reader shares, before anything else runs. Sequential
// access streams the decode into the output with a few rows in memory, but
// fails with "out of order read" as soon as a second reader (a layout that
// draws the picture twice, a getter that samples it, a turn or a mirror)
// asks for rows already passed, so it is taken only when the caller promises
// one read and the picture needs no turn.
VipsAccess source_access(SourceReads reads, bool turned) {
  return reads == SourceReads::Once && !turned ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM;
}

// How a stored picture is brought upright: mirrored left to right first when
// `mirror`, then turned clockwise by `angle`. `value` is the EXIF orientation
// that asks for it. The eight orientations are the four turns with and
// without the mirror; "Mirror vertical" is the mirror turned half round.
struct UprightTurn {
  bool mirror;
  VipsAngle angle;
  int value;
};

std::optional<UprightTurn> upright_turn(const std::string& orientation) {
  static const std::pair<std::string_view, UprightTurn> turns[] = {
      {"Mirror horizontal", {true, VIPS_ANGLE_D0, 2}},
      {"Rotate 180", {false, VIPS_ANGLE_D180, 3}},
      {"Mirror vertical", {true, VIPS_ANGLE_D180, 4}},
      {"Mirror horizontal and rotate 270 CW", {true, VIPS_ANGLE_D270, 5}},
      {"Rotate 90 CW", {false, VIPS_ANGLE_D90, 6}},
      {"Mirror horizontal and rotate 90 CW", {true, VIPS_ANGLE_D90, 7}},
      {"Rotate 270 CW", {false, VIPS_ANGLE_D270, 8}},
  };
  for (const auto& [text, turn] : turns) {
    if (orientation == text) return turn;
  }
  return std::nullopt;
}

VipsAngle inverse(VipsAngle angle) {
  switch (angle) {
    case VIPS_ANGLE_D90: return VIPS_ANGLE_D270;
    case VIPS_ANGLE_D270: return VIPS_ANGLE_D90;
    default: return angle;
  }
}

vips::VImage turn_upright(vips::VImage image, const std::optional<UprightTurn>& turn) {
  if (!turn) return image;
  if (turn->mirror) image = image.flip(VIPS_DIRECTION_HORIZONTAL);
  if (turn->angle != VIPS_ANGLE_D0) image = image.rot(turn->angle);
  return image;
}

// The inverse of turn_upright: the turn undone first, then the mirror.
vips::VImage turn_back(vips::VImage image, const UprightTurn& turn) {
  if (turn.angle != VIPS_ANGLE_D0) image = image.rot(inverse(turn.angle));
  if (turn.mirror) image = image.flip(VIPS_DIRECTION_HORIZONTAL);
  return image;
}

// 8-bit sRGB with three or four bands, from whatever the file held. CMYK goes
// through its own profile (or libvips' CMYK profile) to sRGB; the rest are
// the same colours in another layout, so their numbers are only widened or
// narrowed and an RGB profile still describes them.
vips::VImage to_srgb(vips::VImage image) {
  if (image.interpretation() == VIPS_INTERPRETATION_CMYK) {
    image = image.icc_transform("srgb", vips::VImage::option()
                                            ->set("embedded", true)
                                            ->set("input_profile", "cmyk")
                                            ->set("intent", VIPS_INTENT_RELATIVE));
  } else {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  if (image.bands() != 3 && image.bands() != 4) {
    throw Error("unsupported pixel layout of " + std::to_string(image.bands()) + " bands");
  }
  return image;
}

using BlobPtr = std::unique_ptr<VipsBlob, void (*)(VipsBlob*)>;

std::string_view blob_bytes(const BlobPtr& blob) {
  std::size_t length = 0;
  const void* data = vips_blob_get(blob.get(), &length);
  return {static_cast<const char*>(data), length};
}

BlobPtr take_blob(VipsBlob* blob) {
  return BlobPtr(blob, [](VipsBlob* b) { vips_area_unref(VIPS_AREA(b)); });
}

// Where the JPEG encoder's bytes go: `segments` put in after its start
// marker, everything to `write`. A failure is kept for the saver to throw
// once the encoder has given up, as C code cannot pass it on. The encoder
// writes from whichever libvips thread holds its turn, one after another
// through libvips' own locks, which the thread sanitizer cannot see: the
// hand-over mark shows it the splice made before the first write, the
// splice's own lock, taken by each write and by the saver after the last,
// the order of the rest.
struct JpegSplice {
  std::string_view segments;
  const WriteBytes& write;
  std::string start;
  bool spliced = false;
  std::exception_ptr failure;
  raster::Handover handover;
  std::mutex mutex;

  void take(std::string_view bytes) {
    if (!spliced) {
      start.append(bytes);
      if (start.size() < 2) return;
      if (start.compare(0, 2, "\xFF\xD8", 2) != 0) throw Error("encoded output is not a JPEG");
      write(std::string_view(start).substr(0, 2));
      write(segments);
      write(std::string_view(start).substr(2));
      spliced = true;
      start.clear();
      return;
    }
    write(bytes);
  }
};

gint64 splice_written(VipsTargetCustom*, const void* data, gint64 length, gpointer user) {
  auto* splice = static_cast<JpegSplice*>(user);
  if (!splice->handover.enter()) return -1;
  const std::lock_guard lock(splice->mutex);
  try {
    splice->take(std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length)));
    return length;
  } catch (...) {
    splice->failure = std::current_exception();
    return -1;
  }
}

// `picture` encoded as a JPEG of `quality` without metadata, `segments`
// after its start marker, streamed to `write`: no copy of the whole file is
// ever held.
void save_jpeg_with(const vips::VImage& picture, int quality, std::string_view segments, const WriteBytes& write) {
  JpegSplice splice{segments, write, {}, false, nullptr, {}, {}};
  std::unique_lock lock(splice.mutex, std::defer_lock);
  VipsTargetCustom* custom = vips_target_custom_new();
  g_signal_connect(custom, "write", G_CALLBACK(splice_written), &splice);
  const vips::VTarget target(VIPS_TARGET(custom));
  splice.handover.made();
  try {
    picture.jpegsave_target(target, vips::VImage::option()->set("Q", quality)->set("strip", true));
  } catch (const vips::VError&) {
    lock.lock();
    if (!splice.failure) throw;
  }
  if (!lock.owns_lock()) lock.lock();
  if (splice.failure) {
    // The encoder's own line for the refused write says less than this.
    vips_error_clear();
    std::rethrow_exception(splice.failure);
  }
  if (!splice.spliced) throw Error("encoded output is not a JPEG");
}

std::string join(const std::pair<std::string, std::string>& parts) { return parts.first + " " + parts.second; }

// The lines of a libvips failure that come from a decoder; none when the
// failure lies elsewhere (the encoder, memory, the file system).
std::vector<std::string> decoder_lines(const std::string& message) {
  static constexpr std::string_view DECODERS[] = {"VipsJpeg:", "vipspng:", "jpegload", "pngload", "heifload",
                                                  "heif:", "VipsForeignLoad"};
  std::vector<std::string> lines;
  for (const std::string_view line : raster::lines_of(message)) {
    for (std::string_view decoder : DECODERS) {
      if (line.starts_with(decoder)) {
        lines.emplace_back(line);
        break;
      }
    }
  }
  return lines;
}

// Whether the photos opened on this thread are decoded strictly.
thread_local bool t_strict = false;

}  // namespace

StrictDecoding::StrictDecoding() : m_before(t_strict) { t_strict = true; }

StrictDecoding::~StrictDecoding() { t_strict = m_before; }

bool StrictDecoding::active() { return t_strict; }

ImageContainer::ImageContainer(std::filesystem::path path, ExifSession& exiftool, SourceReads reads)
    : ImageContainer(
          std::move(path), [&](const std::filesystem::path& photo) { return exiftool.get_exif(photo); }, reads) {}

ImageContainer::ImageContainer(std::filesystem::path path, ExifSession& exiftool, int shrink, SourceReads reads)
    : ImageContainer(
          std::move(path), [&](const std::filesystem::path& photo) { return exiftool.get_exif(photo); }, reads,
          shrink) {}

ImageContainer::ImageContainer(std::filesystem::path path, const TagReader& read_tags, SourceReads reads, int shrink)
    : m_path(std::move(path)), m_shrink(std::max(1, shrink)) {
  const std::string name = m_path.string();
  // A FIFO or a device is never opened: its open may wait for a writer, and
  // a read of it may never end.
  require_regular_file(m_path);
  if (format_of_name(m_path.filename().string()) == FileFormat::Heif) {
    // Its blocks live in boxes that the decoder reads with the header.
    m_metadata.format = FileFormat::Heif;
  } else {
    // The whole file is walked once for its EXIF and ICC blocks and to refuse
    // a file that ends early, which libvips would only notice while decoding.
    m_metadata = read_embedded_metadata(read_regular_file(m_path), name);
  }

  // exiftool and libvips open the file by its name, so it is looked at
  // again just before each, in case it was swapped since.
  require_regular_file(m_path);
  m_exif = read_tags(m_path);

  m_model = extract_attribute(m_exif, {ExifId::CAMERA_MODEL});
  m_make = extract_attribute(m_exif, {ExifId::CAMERA_MAKE});
  m_lens_model = extract_attribute(m_exif, ExifId::LENS_MODEL);
  m_lens_make = extract_attribute(m_exif, {ExifId::LENS_MAKE});
  m_date = get_datetime(m_exif);
  std::tie(m_focal_length, m_focal_length_in_35mm_film) = get_focal_length(m_exif);
  m_f_number = extract_attribute(m_exif, {ExifId::F_NUMBER}, DEFAULT_VALUE);
  m_exposure_time = extract_attribute(m_exif, {ExifId::EXPOSURE_TIME}, DEFAULT_VALUE, "s");
  m_iso = extract_attribute(m_exif, {ExifId::ISO}, DEFAULT_VALUE);
  m_use_equivalent_focal_length = false;
  m_orientation = extract_attribute(m_exif, {ExifId::ORIENTATION});
  const bool heif = m_metadata.format == FileFormat::Heif;
  // A HEIF picture comes from its decoder already turned by the file's own
  // transform boxes; its EXIF orientation, turned again, would lay it on its side.
  if (!heif) m_upright_by = m_orientation;

  vips::VImage stored;
  try {
    stored = load(source_access(reads, upright_turn(m_upright_by).has_value()), m_shrink);
    m_original_width = stored.width();
    m_original_height = stored.height();
  } catch (const vips::VError& e) {
    throw PictureError(name + ": " + raster::library_message(e));
  }
  if (heif) take_heif_metadata(stored);

  try {
    const bool cmyk = stored.interpretation() == VIPS_INTERPRETATION_CMYK;
    m_img = turn_upright(to_srgb(stored), upright_turn(m_upright_by));
    // A profile is carried only where it still describes the output's
    // numbers: an RGB profile on RGB pixels. CMYK was converted through its
    // profile; a grey profile cannot describe RGB.
    if (cmyk || !m_metadata.icc || icc_colour_space(*m_metadata.icc) != "RGB ") {
      m_metadata.icc.reset();
      m_metadata.png_iccp.reset();
    }
  } catch (const vips::VError& e) {
    throw PictureError(name + ": " + raster::library_message(e));
  } catch (const Error& e) {
    throw Error(name + ": " + e.what());
  }

  compose_param_dict();
}

ImageContainer ImageContainer::reduced_copy(int factor) {
  vips::VImage picture = m_held && factor == 1 ? *m_img : get_reduced_img(factor).copy_memory();
  return ImageContainer(CopyOf{*this, std::move(picture), factor});
}

ImageContainer::ImageContainer(CopyOf copy)
    : m_strict(copy.source.m_strict),
      m_path(copy.source.m_path),
      m_img(std::move(copy.picture)),
      m_exif(copy.source.m_exif),
      m_original_width(copy.source.m_original_width / copy.factor),
      m_original_height(copy.source.m_original_height / copy.factor),
      m_param_dict(copy.source.m_param_dict),
      m_model(copy.source.m_model),
      m_make(copy.source.m_make),
      m_lens_model(copy.source.m_lens_model),
      m_lens_make(copy.source.m_lens_make),
      m_date(copy.source.m_date),
      m_focal_length(copy.source.m_focal_length),
      m_focal_length_in_35mm_film(copy.source.m_focal_length_in_35mm_film),
      m_f_number(copy.source.m_f_number),
      m_exposure_time(copy.source.m_exposure_time),
      m_iso(copy.source.m_iso),
      m_use_equivalent_focal_length(copy.source.m_use_equivalent_focal_length),
      m_orientation(copy.source.m_orientation),
      m_upright_by(copy.source.m_upright_by),
      m_shrink(copy.source.m_shrink * copy.factor),
      m_held(true),
      m_metadata(copy.source.m_metadata) {}

vips::VImage ImageContainer::load(VipsAccess access, int shrink) const {
  const std::string name = m_path.string();
  require_regular_file(m_path);
  auto options = vips::VImage::option()
                     ->set("access", access)
                     ->set("fail_on", m_strict ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_TRUNCATED);
  // The format's own loader takes the name as given: the generic one would
  // read "[...]" in a file name as load options.
  // The JPEG decoder reduces by 8 at most; the rest is averaged after it.
  const bool jpeg = m_metadata.format == FileFormat::Jpeg;
  const int decoded = jpeg ? std::min(shrink, 8) : 1;
  if (jpeg && decoded > 1) options->set("shrink", decoded);
  vips::VImage image;
  switch (m_metadata.format) {
    case FileFormat::Jpeg: image = vips::VImage::jpegload(name.c_str(), options); break;
    case FileFormat::Png: image = vips::VImage::pngload(name.c_str(), options); break;
    // Without a page asked for, the decoder gives the primary picture, with
    // the file's transform boxes applied.
    case FileFormat::Heif: image = vips::VImage::heifload(name.c_str(), options); break;
  }
  shrink /= decoded;
  if (shrink > 1) {
    // Whole blocks only, as the JPEG decoder gives them: libvips' shrink
    // would round a partial block's side to the nearest.
    image =
        image.crop(0, 0, std::max(1, image.width() / shrink) * shrink, std::max(1, image.height() / shrink) * shrink)
            .shrink(shrink, shrink);
  }
  return image;
}

void ImageContainer::take_heif_metadata(const vips::VImage& stored) {
  const std::string name = utf8::printable(m_path.string());
  auto log = logging::get("entity.image_container");
  if (stored.get_typeof("n-pages") != 0 && stored.get_int("n-pages") > 1) {
    log->info("{}: the file holds {} pictures; its primary picture is framed", name, stored.get_int("n-pages"));
  }
  if (stored.get_typeof(VIPS_META_ICC_NAME) != 0) {
    std::size_t length = 0;
    const void* data = stored.get_blob(VIPS_META_ICC_NAME, &length);
    m_metadata.icc = std::string(static_cast<const char*>(data), length);
  }
  if (stored.get_typeof(VIPS_META_EXIF_NAME) == 0) return;
  std::size_t length = 0;
  const void* data = stored.get_blob(VIPS_META_EXIF_NAME, &length);
  std::string block(static_cast<const char*>(data), length);
  // The decoder hands the block on with the header a JPEG segment starts with.
  if (std::string_view(block).starts_with(std::string_view("Exif\0\0", 6))) block.erase(0, 6);
  try {
    // The picture is upright as decoded, so the block must not ask for a turn.
    set_orientation_normal(block);
    m_metadata.exif = std::move(block);
  } catch (const Error& e) {
    // Carried unchanged, its orientation would turn the upright picture again.
    log->warn("{}: the EXIF block is left out of the output, its orientation cannot be set to normal: {}", name,
              utf8::printable(e.what()));
  }
}

vips::VImage ImageContainer::get_reduced_img(int factor) const {
  if (factor != 1 && factor != 2 && factor != 4 && factor != 8) {
    throw Error(m_path.string() + ": cannot reduce a photo by " + std::to_string(factor) +
                "; the factor must be 1, 2, 4 or 8");
  }
  try {
    if (m_held) {
      // The held picture is upright already; whole blocks only, as a
      // reduced read of the file gives them.
      if (factor == 1) return *m_img;
      const vips::VImage& held = *m_img;
      return held
          .crop(0, 0, std::max(1, held.width() / factor) * factor, std::max(1, held.height() / factor) * factor)
          .shrink(factor, factor);
    }
    const auto turn = upright_turn(m_upright_by);
    const vips::VImage reduced = to_srgb(load(VIPS_ACCESS_SEQUENTIAL, factor * m_shrink));
    // An upright photo is read when its reduced picture is, top to bottom;
    // one to be turned is held in memory first, as turning reads out of order.
    if (!turn) return reduced;
    return turn_upright(reduced.copy_memory(), turn);
  } catch (const vips::VError& e) {
    throw Error(m_path.string() + ": " + raster::library_message(e));
  } catch (const Error& e) {
    throw Error(m_path.string() + ": " + e.what());
  }
}

void ImageContainer::compose_param_dict() {
  const std::string datetime = date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(m_date));
  const std::string day = date::format("%Y-%m-%d", date::floor<date::days>(m_date));
  const std::string filename = m_path.filename().stem().string();

  std::string geo = "无";
  try {
    if (auto position = m_exif.find("GPSPosition"); position != m_exif.end()) {
      geo = join(extract_gps_info(position->second));
    } else if (m_exif.count("GPSLatitude") && m_exif.count("GPSLongitude")) {
      geo = join(extract_gps_lat_and_long(m_exif.find("GPSLatitude")->second, m_exif.find("GPSLongitude")->second));
    }
  } catch (const Error& e) {
    // Only the position element reads it; the rest of the photo is sound.
    logging::get("entity.image_container")
        ->warn("{}: {}; the position is shown as {}", utf8::printable(m_path.string()), utf8::printable(e.what()),
               geo);
  }

  m_param_dict = {
      {std::string(MODEL_VALUE), m_model},
      {std::string(MAKE_VALUE), m_make},
      {std::string(LENS_VALUE), m_lens_model},
      {std::string(DATETIME_VALUE), datetime},
      {std::string(DATE_VALUE), day},
      {std::string(FILENAME_VALUE), filename},
      {std::string(TOTAL_PIXEL_VALUE), calculate_pixel_count(m_original_width, m_original_height)},
      {std::string(GEO_INFO_VALUE), geo},
      {std::string(CAMERA_MAKE_CAMERA_MODEL_VALUE), m_make + " " + m_model},
      {std::string(LENS_MAKE_LENS_MODEL_VALUE), m_lens_make + " " + m_lens_model},
      {std::string(CAMERA_MODEL_LENS_MODEL_VALUE), m_model + " " + m_lens_model},
      {std::string(DATE_FILENAME_VALUE), day + " " + filename},
      {std::string(DATETIME_FILENAME_VALUE), datetime + " " + filename},
  };
}

int ImageContainer::get_width() { return get_watermark_img().width(); }

int ImageContainer::get_height() { return get_watermark_img().height(); }

double ImageContainer::get_ratio() const {
  const vips::VImage& img = get_img();
  return static_cast<double>(img.width()) / img.height();
}

double ImageContainer::get_original_ratio() const { return static_cast<double>(m_original_width) / m_original_height; }

const vips::VImage& ImageContainer::get_img() const {
  if (!m_img) throw Error(m_path.string() + ": photo is closed");
  return *m_img;
}

std::string ImageContainer::get_param_str() const {
  const std::string& focal = m_use_equivalent_focal_length ? m_focal_length_in_35mm_film : m_focal_length;
  return focal + "mm  f/" + m_f_number + "  " + m_exposure_time + "  ISO" + m_iso;
}

void ImageContainer::is_use_equivalent_focal_length(bool use) { m_use_equivalent_focal_length = use; }

std::string ImageContainer::get_attribute_str(const settings::ElementConfig* element) const {
  const std::string key = element ? element->get_name() : std::string();
  if (key == PARAM_VALUE) return get_param_str();
  if (auto it = m_param_dict.find(key); it != m_param_dict.end()) return it->second;
  if (key == CUSTOM_VALUE) return element->get_value().value_or("");
  return "";
}

const vips::VImage& ImageContainer::get_watermark_img() {
  if (!m_watermark_img) {
    m_watermark_img = get_img().copy();
    m_working_is_source = true;
  }
  return *m_watermark_img;
}

void ImageContainer::update_watermark_img(vips::VImage image) {
  if (m_watermark_img && m_watermark_img->get_image() == image.get_image()) return;
  m_watermark_img = std::move(image);
  m_working_is_source = false;
}

bool ImageContainer::remove_gps_from_output() {
  if (!m_metadata.exif) return true;
  try {
    remove_gps(*m_metadata.exif);
    return true;
  } catch (const Error& e) {
    m_metadata.exif.reset();
    const std::string reason = e.what();
    logging::get("entity.image_container")
        ->warn(utf8::printable(m_path.string() +
                               ": the EXIF block is left out of the output, its GPS data cannot be removed: " + reason));
    return false;
  }
}

void ImageContainer::save(const std::filesystem::path& target, int quality) {
  const std::optional<FileFormat> format = format_of_extension(target.extension().string());
  const std::string failure = "cannot save " + target.string() + " from " + m_path.string() + ": ";
  if (!format || *format == FileFormat::Heif) throw Error(failure + "the name does not end in .jpg, .jpeg or .png");
  if (m_held) throw Error(failure + "a reduced copy of a photo is for looking at, not for saving");
  // An output over the photo's own file would replace the photo with its
  // framed copy: a photo that is a link to the target has no other copy. A
  // hard link is refused as well, as the same file under a second name. A
  // link at the target is replaced, not written through, so it is no threat.
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)) &&
      std::filesystem::equivalent(target, m_path, ec)) {
    throw Error(failure + "the output would overwrite its source");
  }
  const bool jpeg = *format == FileFormat::Jpeg;

  try {
    vips::VImage out = get_watermark_img();
    // Turned back only when the block the output carries says the same turn:
    // an orientation read from elsewhere (XMP, a PNG text chunk) leaves the
    // output without it, and the framed picture must then stand upright.
    if (auto turn = upright_turn(m_upright_by);
        turn && m_metadata.exif && exif_orientation(*m_metadata.exif) == turn->value) {
      out = turn_back(out, *turn);
    }
    // Dropping the alpha band keeps every pixel's colour as it is, whatever
    // its alpha: transparent black stays black.
    if (out.bands() == 2 || out.bands() == 4)
      out = out.extract_band(0, vips::VImage::option()->set("n", out.bands() - 1));
    if (out.bands() == 1) out = out.colourspace(VIPS_INTERPRETATION_sRGB);
    if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);

    // libvips would rewrite the EXIF block it writes, so the file is encoded
    // bare and the source's blocks go in unchanged: a JPEG as it is encoded,
    // after its start marker, a PNG once it is whole.
    //
    // A framed photo is made again by a rerun, so the batch flushes them all
    // at once at its end. A link in the output folder is replaced, never
    // written through: it may lead to the source or out of the folder.
    if (jpeg) {
      const std::string segments = jpeg_metadata_segments(m_metadata);
      write_file_atomically(
          target, [&](const WriteBytes& write) { save_jpeg_with(out, quality, segments, write); }, Durability::Cached,
          Links::Replace);
    } else {
      BlobPtr blob = take_blob(out.pngsave_buffer(vips::VImage::option()->set("strip", true)));
      write_file_atomically(target, insert_png_metadata(blob_bytes(blob), m_metadata), Durability::Cached,
                            Links::Replace);
    }
    m_watermark_img = out;
  } catch (const vips::VError& e) {
    const std::vector<std::string> decoder = decoder_lines(e.what());
    if (!decoder.empty()) {
      // The decoder's warnings name the damage; its error lines only say
      // that reading stopped.
      std::string reasons;
      for (const std::string& line : m_notices.warnings()) reasons += line + "; ";
      for (const std::string& line : decoder) reasons += line + "; ";
      reasons.resize(reasons.size() - 2);
      vips_error_clear();
      throw Error("cannot read " + m_path.string() + ": " + reasons);
    }
    throw Error(failure + raster::library_message(e));
  } catch (const Error& e) {
    throw Error(failure + e.what());
  }
}

void ImageContainer::close() {
  m_watermark_img.reset();
  m_img.reset();
}

}  // namespace vellora::photo
