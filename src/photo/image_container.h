// One photo while it is framed: its upright picture, its tags, the texts of
// its corner elements, and the working image the processors replace one after
// the other; at the end it writes the output file.
//
// Images are libvips images, evaluated lazily: opening reads the header
// only, and the pixels are decoded once, when the output is written, in one
// pipeline with every processor's work. The source image is 8-bit sRGB with
// three bands (RGB) or four (RGBA, straight alpha), whatever the file held:
// grey, grey with alpha, palette, 16-bit and CMYK pictures are brought to
// these on opening. The container holds at most the source image and one
// working image.
#pragma once

#include "photo/decoder_notices.h"
#include "photo/embedded_metadata.h"
#include "photo/exif.h"
#include "settings/config.h"
#include "util/errors.h"

#include <vips/vips8>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vellora::photo {

// How the processors will read a photo's picture.
enum class SourceReads {
  // Any number of times, in any order: the picture is decoded into memory
  // on its first use and read from there.
  Many,
  // Once, top to bottom, as every layout and frame effect does when no
  // earlier step has changed the picture it blurs: a photo that needs no
  // turning is then streamed from its file into the output, decoding and
  // encoding side by side, and is never held in memory whole.
  Once,
};

// The image library's failure to open a photo's picture or to bring it to
// 8-bit sRGB, raised by the container's construction: "<photo>: " and the
// library's own messages.
class PictureError : public Error {
public:
  using Error::Error;
};

// While it lives, the photos opened on the thread that made it are decoded
// strictly: a decoder's first warning (damaged data, or a notice of any other
// kind) fails the read, in the decoder's words, where a photo is otherwise
// decoded as far as it goes and the warning only reported (DecoderNotices).
// A photo keeps the strictness it was opened with, also for the reads of its
// reduced pictures. Made on one thread, ended on the same.
class StrictDecoding {
public:
  StrictDecoding();
  ~StrictDecoding();
  StrictDecoding(const StrictDecoding&) = delete;
  StrictDecoding& operator=(const StrictDecoding&) = delete;

  // Whether a photo opened now on the calling thread would be decoded strictly.
  static bool active();

private:
  bool m_before;
};

class ImageContainer {
public:
  // How the tags of a photo are read: called once during the construction,
  // with the photo's path.
  using TagReader = std::function<TagMap(const std::filesystem::path&)>;

  // Opens the photo, reads its tags with `read_tags`, turns it upright by its
  // "Orientation" tag (any of the eight: the four turns, each also mirrored)
  // and composes its element texts; the picture is read `shrink` (2, 4, 8,
  // ...) times smaller on each side when above 1, as get_reduced_img() reads
  // it, and read as `reads` says: every image of the container, the original
  // size and the reduced reads included, is then of the smaller picture. A
  // photo whose name has a HEIF ending (format_of_name) is read as HEIF: its
  // primary picture, upright as its decoder turns it by the file's own boxes,
  // is taken as stored and never turned by the tag, and the EXIF block its
  // output carries says orientation 1 ("normal"), every other byte as it
  // was (a block whose orientation cannot be set is left out, with a
  // WARNING). Throws vellora::Error naming the file when it is not an image
  // of its kind, ends early or is damaged, and whatever `read_tags` throws;
  // those that the image library words are PictureError. A path that names
  // no regular file once its links are followed (a folder, a FIFO, a device)
  // is refused before anything opens it: "<path> is not a regular file".
  // Tags that `read_tags` could not read are not an error: every text then
  // takes its default. GPS texts without the expected form are not one
  // either: the position reads "无", with a WARNING on logger
  // "entity.image_container": "<photo>: <what is wrong with which text>; the
  // position is shown as 无".
  ImageContainer(std::filesystem::path path, const TagReader& read_tags, SourceReads reads = SourceReads::Many,
                 int shrink = 1);
  // As above, with the tags read through `exiftool`'s running program (see
  // ExifSession; a failed exiftool run gives no tags, one past its time limit
  // throws), which must outlive the construction only.
  ImageContainer(std::filesystem::path path, ExifSession& exiftool, SourceReads reads = SourceReads::Many);
  ImageContainer(std::filesystem::path path, ExifSession& exiftool, int shrink, SourceReads reads = SourceReads::Many);

  ImageContainer(const ImageContainer&) = delete;
  ImageContainer& operator=(const ImageContainer&) = delete;

  // Another container of the same photo read `factor` (1, 2, 4 or 8) times
  // smaller on each side, as get_reduced_img(factor) gives it, for framing
  // the photo more than once without reading the file again: its tags and
  // texts are this one's, its source picture is held in memory and has no
  // working image yet, and its own reduced pictures and copies are made from
  // that picture by averaging rather than read from the file. It cannot be
  // saved. Throws as get_reduced_img() does.
  ImageContainer reduced_copy(int factor);

  // Size of the working image (made first if there is none yet): grows as
  // processors add bars and margins.
  int get_width();
  int get_height();
  // Width ÷ height of the upright source image; never changes.
  double get_ratio() const;
  // The photo as stored in the file, before turning.
  int get_original_width() const { return m_original_width; }
  int get_original_height() const { return m_original_height; }
  double get_original_ratio() const;

  // The upright source image itself (lent, not a copy).
  const vips::VImage& get_img() const;
  // The upright source reduced by `factor` (1, 2, 4 or 8) by averaging
  // factor x factor blocks, each side the full side divided by the factor
  // and rounded down. It comes from a read of its own (a JPEG is decoded at
  // the reduced size directly), so it never disturbs a streamed source. For
  // a photo that needs no turn the picture is lazy and may be read once, top
  // to bottom; a failure of that read then fails whatever reads it. Throws
  // vellora::Error naming the file when the file cannot be opened.
  vips::VImage get_reduced_img(int factor) const;
  const TagMap& get_exif() const { return m_exif; }
  const std::filesystem::path& path() const { return m_path; }

  const std::string& get_model() const { return m_model; }
  const std::string& get_make() const { return m_make; }
  const std::string& get_lens_model() const { return m_lens_model; }
  const DateTime& get_date() const { return m_date; }
  // The "Orientation" tag text; empty when absent.
  const std::string& get_orientation() const { return m_orientation; }

  // Focal length, aperture, exposure time and ISO joined by two spaces, as
  // "50mm  f/1.8  1/1000s  ISO100"; the focal length is the 35 mm equivalent
  // while that is switched on.
  std::string get_param_str() const;
  // Whether get_param_str() shows the 35 mm equivalent; off at construction.
  void is_use_equivalent_focal_length(bool use);

  // The text of a corner element for this photo: the element value table's
  // entry for its name ("Param" as get_param_str() gives it now), else the
  // element's own text for "Custom", else empty text (also for no element,
  // "None" and any unknown name).
  std::string get_attribute_str(const settings::ElementConfig* element) const;
  // The element value table without "Param" (which follows the flag).
  const std::map<std::string, std::string, std::less<>>& param_dict() const { return m_param_dict; }

  // The working image; made on first request as a copy of the source image.
  const vips::VImage& get_watermark_img();
  // Makes `image` the working image and releases the one it replaces; giving
  // the current working image back changes nothing.
  void update_watermark_img(vips::VImage image);
  // Whether a working image exists.
  bool has_watermark_img() const { return m_watermark_img.has_value(); }
  // Whether the working image is still the source as opened: none made yet,
  // or the copy first handed out, not replaced since.
  bool working_is_source() const { return !m_watermark_img || m_working_is_source; }

  // Writes the working image to `target`: turned back to the stored
  // orientation, with any alpha dropped (not blended), as JPEG (encoder
  // quality 1 to 100) or PNG by `target`'s extension (format_of_extension;
  // a HEIF ending is refused as any other),
  // carrying the source's EXIF block and RGB colour profile byte for
  // byte and nothing else of its metadata. The file appears whole or not at
  // all; a symbolic link at `target` is replaced by it, never written
  // through. The photo is decoded while the output is encoded, so a
  // decoder's failure shows here: it throws vellora::Error "cannot read
  // <photo>: " with the decoder's own reasons; any other failure "cannot save
  // <target> from <photo>: <reason>", also before anything is written when
  // `target` is the photo's own file (under another name, a hard link, or the
  // file the photo's link leads to). Afterwards the turned, converted image is
  // the working image.
  void save(const std::filesystem::path& target, int quality = 100);

  // Makes save() write the source's EXIF block without its GPS data
  // (remove_gps()), every other byte as it was. A block the edit refuses is
  // not written at all, so that the position cannot leak: a WARNING on
  // logger "entity.image_container" then says "<photo>: the EXIF block is
  // left out of the output, its GPS data cannot be removed: <reason>". A
  // photo without an EXIF block or without GPS data is not affected. Returns
  // false when the block was left out, true otherwise.
  bool remove_gps_from_output();

  // Releases both images; no other call is valid afterwards.
  void close();

private:
  struct CopyOf {
    const ImageContainer& source;
    vips::VImage picture;
    int factor;
  };
  explicit ImageContainer(CopyOf copy);

  // The file as stored, `shrink` times smaller when above 1.
  vips::VImage load(VipsAccess access, int shrink = 1) const;
  // The EXIF block (its orientation made normal) and ICC profile of a HEIF
  // photo, from its decoded header `stored`.
  void take_heif_metadata(const vips::VImage& stored);
  void compose_param_dict();

  // First, so that it hears the decoders from the first read of the file.
  DecoderNotices m_notices;
  // Set before the first read, on the thread that opens the photo.
  bool m_strict = StrictDecoding::active();
  std::filesystem::path m_path;
  std::optional<vips::VImage> m_img;
  TagMap m_exif;
  int m_original_width = 0;
  int m_original_height = 0;
  std::map<std::string, std::string, std::less<>> m_param_dict;
  std::string m_model;
  std::string m_make;
  std::string m_lens_model;
  std::string m_lens_make;
  DateTime m_date;
  std::string m_focal_length;
  std::string m_focal_length_in_35mm_film;
  std::string m_f_number;
  std::string m_exposure_time;
  std::string m_iso;
  bool m_use_equivalent_focal_length = false;
  std::string m_orientation;
  // The orientation text the picture is turned upright by: m_orientation,
  // but empty for a HEIF photo, which its decoder gives upright.
  std::string m_upright_by;
  std::optional<vips::VImage> m_watermark_img;
  bool m_working_is_source = false;
  // How many times smaller than stored the picture is read.
  int m_shrink = 1;
  // Whether m_img is held in memory and stands for the file (reduced_copy).
  bool m_held = false;
  EmbeddedMetadata m_metadata;
};

}  // namespace vellora::photo
