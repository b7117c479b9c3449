#include "frame/frame.h"

#include "layout/registry.h"
#include "photo/decoder_notices.h"
#include "photo/file_format.h"
#include "raster/compose.h"
#include "settings/config.h"
#include "settings/keys.h"
#include "util/atomic_file.h"
#include "util/errors.h"
#include "util/regular_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace vellora::frame {

namespace fs = std::filesystem;

namespace {

// Throws `e` again with the photo named in front of its text, its causes kept.
[[noreturn]] void rethrow_naming(const fs::path& photo, const std::exception& e) {
  const std::string text = photo.string() + ": " + message_of(e);
  try {
    std::rethrow_if_nested(e);
  } catch (...) {
    std::throw_with_nested(Error(text));
  }
  throw Error(text);
}

// A picture above the limit would be refused only after seconds of decoding
// and gigabytes of memory; its header already tells its size.
void refuse_above_limit(const fs::path& photo, std::int64_t width, std::int64_t height, std::int64_t max_megapixels) {
  if (max_megapixels == 0) return;
  if (width * height <= max_megapixels * 1000000) return;
  throw Error(fmt::format("{}: the picture is {} × {} pixels ({:.1f} MP), above the limit of {} MP ({})",
                          photo.string(), width, height, static_cast<double>(width * height) / 1e6, max_megapixels,
                          settings::keys::MAX_MEGAPIXELS.path));
}

// The stored size of a JPEG photo from its header, when it can be read.
std::optional<std::pair<int, int>> jpeg_size(const fs::path& photo) {
  if (photo::format_of_name(photo.filename().string()) != photo::FileFormat::Jpeg) return std::nullopt;
  try {
    const vips::VImage header =
        vips::VImage::jpegload(photo.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return std::pair{header.width(), header.height()};
  } catch (const vips::VError&) {
    // The container tells of a photo that cannot be read, in its own words.
    vips_error_clear();
    return std::nullopt;
  }
}

// How many times smaller (1, 2, 4 or 8) a photo may be read when its framed
// picture is scaled down to `long_edge`: a JPEG is decoded at the reduced
// size directly, and framing it there comes within a level or two of
// framing it whole and scaling that down, as long as the reduced photo is
// still as long as the output. Other files are read whole.
int reduction_for(const std::optional<std::pair<int, int>>& size, std::int64_t long_edge) {
  if (!size || long_edge <= 0) return 1;
  const std::int64_t longest = std::max(size->first, size->second);
  int reduction = 1;
  while (reduction < 8 && longest / (reduction * 2) >= long_edge) reduction *= 2;
  return reduction;
}

// The largest reduction of a reduced read (1, 2, 4 or 8) that keeps a
// picture `width` wide at least `wanted` wide.
int shrink_for(int width, int wanted) {
  int shrink = 1;
  while (shrink < 8 && width / (shrink * 2) >= wanted) shrink *= 2;
  return shrink;
}

void tell(const std::function<void()>& step) {
  if (step) step();
}

}  // namespace

std::vector<fs::path> output_names(const std::vector<fs::path>& photos) {
  // The stems of the run's JPEG photos, and how many HEIF photos share each
  // stem: a HEIF photo named by its stem alone would take their output name.
  std::set<std::string> jpeg_stems;
  std::map<std::string, int> heif_of_stem;
  auto stem_of = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
  for (const fs::path& photo : photos) {
    const std::string name = photo.filename().string();
    const std::optional<photo::FileFormat> format = photo::format_of_name(name);
    if (format == photo::FileFormat::Jpeg) jpeg_stems.insert(stem_of(name));
    if (format == photo::FileFormat::Heif) ++heif_of_stem[stem_of(name)];
  }
  std::vector<fs::path> names;
  names.reserve(photos.size());
  for (const fs::path& photo : photos) {
    const std::string name = photo.filename().string();
    if (photo::format_of_name(name) != photo::FileFormat::Heif) {
      names.emplace_back(name);
      continue;
    }
    const std::string stem = stem_of(name);
    const bool shared = jpeg_stems.count(stem) != 0 || heif_of_stem[stem] > 1;
    names.emplace_back((shared ? name : stem) + ".jpg");
  }
  return names;
}

Framer::Framer(const settings::Config& config, layout::LayoutRegistry& registry,
               std::optional<std::string_view> layout_id)
    : m_chain(layout_id ? registry.chain_for(config, *layout_id) : registry.chain_for(config, config.get_layout_type())),
      m_equivalent_focal_length(config.use_equivalent_focal_length()),
      m_max_megapixels(config.get_max_megapixels()),
      m_long_edge(config.get_output_long_edge()),
      m_remove_gps(config.get_remove_gps()),
      m_output_dir(config.get_output_dir()),
      m_quality(config.get_quality()) {}

void Framer::draw(photo::ImageContainer& container, std::int64_t long_edge) const {
  container.is_use_equivalent_focal_length(m_equivalent_focal_length);
  m_chain->process(container);
  if (long_edge > 0) container.update_watermark_img(to_long_edge(container.get_watermark_img(), long_edge));
}

Framed Framer::frame_into_output(photo::ExifSession& exif, const fs::path& photo, const fs::path& output_name,
                                 const Steps& steps) const {
  const std::int64_t max_megapixels = m_max_megapixels;
  const std::int64_t long_edge = m_long_edge;
  const photo::SourceReads reads = reads_picture_once() ? photo::SourceReads::Once : photo::SourceReads::Many;
  // A photo scaled down to the long edge may be read smaller only when every
  // step draws in proportion; the blurred backgrounds and the shadow work in
  // whole pixels (radii, a border line) and are framed whole.
  const bool reduced_reads = m_chain->draws_in_proportion();

  Framed framed;
  photo::DecoderNotices notices;
  {
    // Before the header read below, which would wait on a FIFO for ever.
    require_regular_file(photo);
    const std::optional<std::pair<int, int>> stored =
        long_edge > 0 && reduced_reads ? jpeg_size(photo) : std::nullopt;
    const int reduction = reduced_reads ? reduction_for(stored, long_edge) : 1;
    // The container names the photo in its own failures.
    std::optional<photo::ImageContainer> opening;
    if (reduction > 1) {
      refuse_above_limit(photo, stored->first, stored->second, max_megapixels);
      opening.emplace(photo, exif, reduction, reads);
    } else {
      opening.emplace(photo, exif, reads);
    }
    photo::ImageContainer& container = *opening;
    tell(steps.opened);
    if (reduction == 1) {
      refuse_above_limit(photo, container.get_original_width(), container.get_original_height(), max_megapixels);
    }
    tell(steps.accepted);
    try {
      if (m_remove_gps) framed.exif_left_out = !container.remove_gps_from_output();
      draw(container, long_edge);
      // Made only now, so a run whose every photo fails leaves no folder.
      create_folder(m_output_dir, "output folder");
    } catch (const std::exception& e) {
      rethrow_naming(photo, e);
    }
    container.save(fs::path(m_output_dir) / output_name, m_quality);
    container.close();
  }
  // The JPEG decoder tells of damage when its reader is released, with the
  // container's images.
  framed.warnings = notices.warnings();
  return framed;
}

vips::VImage Framer::frame_for_looking(photo::ImageContainer& held) const {
  photo::ImageContainer container = held.reduced_copy(1);
  draw(container, 0);
  vips::VImage framed = raster::flatten_onto(container.get_watermark_img(), raster::WHITE);
  container.close();
  return framed;
}

photo::ImageContainer open_for_looking(const fs::path& photo, photo::ExifSession& exif, int width) {
  // Opened at full size for its header and tags only; the copy is read
  // reduced.
  photo::ImageContainer opened(photo, exif, 1);
  return opened.reduced_copy(shrink_for(opened.get_img().width(), width));
}

vips::VImage to_long_edge(const vips::VImage& picture, std::int64_t long_edge) {
  const int width = picture.width();
  const int height = picture.height();
  if (long_edge <= 0 || std::max(width, height) <= long_edge) return picture;
  const bool landscape = width >= height;
  const double scale = static_cast<double>(long_edge) / (landscape ? width : height);
  const auto other = static_cast<int>(std::lround((landscape ? height : width) * scale));
  const int target_width = landscape ? static_cast<int>(long_edge) : std::max(1, other);
  const int target_height = landscape ? std::max(1, other) : static_cast<int>(long_edge);
  // A quarter pixel over each side's target keeps a side from falling one
  // short however the scaler rounds; anything over is cut off.
  vips::VImage scaled = picture.resize((target_width + 0.25) / width,
                                       vips::VImage::option()->set("vscale", (target_height + 0.25) / height));
  if (scaled.width() != target_width || scaled.height() != target_height) {
    scaled = scaled.crop(0, 0, std::min(scaled.width(), target_width), std::min(scaled.height(), target_height));
  }
  return scaled;
}

}  // namespace vellora::frame
