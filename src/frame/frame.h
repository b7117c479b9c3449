// Framing photos: the one engine under every front end (the menus' run, the
// command line's run and preview, the studio). A Framer is made once for a
// layout over the settings as read, with any override layer in place; it
// frames a photo into the output folder, or a copy of a photo held for
// looking at, and knows nothing of consoles, runs or schedules.
//
// The settings a framing reads are read when the Framer is made: a missing
// or wrong key throws there, before any photo is touched. Failures of one
// photo are exceptions naming the photo; the caller decides what they do to
// a run.
#pragma once

#include "layout/processor.h"
#include "photo/exif.h"
#include "photo/image_container.h"

#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::settings {
class Config;
}
namespace vellora::layout {
class LayoutRegistry;
}

namespace vellora::frame {

// The output file name of each of `photos` of one run, in their order. A
// JPEG or PNG photo keeps its file name. A HEIF photo is framed into a JPEG
// named after its stem (the name before its last dot) with ".jpg":
// IMG_0412.HEIC gives IMG_0412.jpg; when another photo of the list has the
// same stem with a JPEG ending (any of its spellings) or a HEIF ending, it
// keeps its whole name in front of ".jpg", IMG_0412.HEIC.jpg, so the two
// never meet in one file.
std::vector<std::filesystem::path> output_names(const std::vector<std::filesystem::path>& photos);

// What the steps of one framing tell their caller as they pass.
struct Steps {
  // Once the photo is opened and its tags are read, before anything is
  // drawn (and, for a photo read at its full size, before its size is
  // checked against the limit).
  std::function<void()> opened;
  // Once the photo is opened and within the size limit: what fails after
  // this is the drawing, the image library's work.
  std::function<void()> accepted;
};

// What framing a photo into the output folder came to.
struct Framed {
  // The image library's warnings heard while the photo was read
  // (photo::DecoderNotices); the picture then holds what the decoders could
  // decode.
  std::vector<std::string> warnings;
  // The output carries no EXIF block, as its GPS data could not be taken
  // out safely (base.remove_gps).
  bool exif_left_out = false;
};

class Framer {
public:
  // The chain of layout `layout_id` (layout.type when not given) with the
  // effects the settings enable (LayoutRegistry::chain_for), and what every
  // photo is framed with: the output folder, the quality, the size limit,
  // the long edge of the output, the GPS removal and the 35 mm equivalent.
  // Refers to the registry's processors, which must outlive it. Throws
  // vellora::Error naming a key that is missing or wrong.
  Framer(const settings::Config& config, layout::LayoutRegistry& registry,
         std::optional<std::string_view> layout_id = std::nullopt);

  // Frames `photo` at the size the settings ask for (base.output_long_edge)
  // and writes it into base.output_dir, which it creates, as `output_name`
  // (an output_names() name). The tags are read through `exif`. A photo
  // that is no regular file once its links are followed is refused before
  // anything opens it; one above base.max_megapixels before its pixels are
  // decoded. A JPEG framed to a long edge is read up to 8 times smaller
  // where every step draws in proportion. Throws vellora::Error naming the
  // photo (photo::PictureError where the image library failed to open it).
  Framed frame_into_output(photo::ExifSession& exif, const std::filesystem::path& photo,
                           const std::filesystem::path& output_name, const Steps& steps = {}) const;

  // A copy of `held` (open_for_looking()) framed, its alpha flattened onto
  // white: the photo as the layout shows it, at the held photo's size.
  vips::VImage frame_for_looking(photo::ImageContainer& held) const;

  // Whether the chain reads the picture once, top to bottom, so that a
  // photo may be streamed from its file.
  bool reads_picture_once() const { return m_chain->reads_picture_once(); }
  const layout::ProcessorChain& chain() const { return *m_chain; }

private:
  // The working image of `container` framed: the chain, then the long edge.
  void draw(photo::ImageContainer& container, std::int64_t long_edge) const;

  std::unique_ptr<layout::ProcessorChain> m_chain;
  bool m_equivalent_focal_length;
  std::int64_t m_max_megapixels;
  // 0 for the full size.
  std::int64_t m_long_edge;
  bool m_remove_gps;
  std::string m_output_dir;
  int m_quality;
};

// `photo` opened once and held in memory read about `width` wide (up to 8
// times smaller than stored; never narrower than `width` unless the photo
// is), for framing it in any number of layouts without reading the file
// again (Framer::frame_for_looking). Throws as the container does.
photo::ImageContainer open_for_looking(const std::filesystem::path& photo, photo::ExifSession& exif, int width);

// `picture` with its long edge `long_edge` pixels when it is longer, the
// other side rounded to the nearest pixel, scaled with libvips' default
// (Lanczos) kernel.
vips::VImage to_long_edge(const vips::VImage& picture, std::int64_t long_edge);

}  // namespace vellora::frame
