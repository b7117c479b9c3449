/*
 * Builds libvips pipelines that create, convert, pad, paste, join and scale raster images. Inputs
 * are first brought to 8-bit sRGB bands by to_rgba() or to_rgb() wherever they meet a canvas,
 * while the scaling functions and square_image() work on the image in its own mode. The list
 * functions measure all their images first, make one canvas of that size and then lay the images
 * on it one paste() after another. Functions that check a requested size do so before the libvips
 * calls, which mostly run inside wrap_library() with a text describing the operation.
 */
#include "raster/compose.h"

#include "raster/library_errors.h"
#include "util/errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace vellora::raster {

using vips::VImage;

namespace {

// `what` is the subject of the message, so callers pass a phrase such as "a new canvas" or
// "padding a ... image".
void require_canvas(int width, int height, const std::string& what) {
  if (width <= 0 || height <= 0) {
    throw Error(what + " would make a " + size_text(width, height) + " canvas; both sides must be at least 1");
  }
}

// 8 bits a channel; 16-bit and CMYK images through libvips' own conversion.
VImage eight_bit(VImage image) {
  // The conversion must come before the cast below. A cast clips rather than rescales, so 16-bit
  // values of 32768 and 65535 would both end at 255, and the four ink bands of a CMYK image would
  // later be taken for RGBA.
  switch (image.interpretation()) {
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_CMYK: image = image.colourspace(VIPS_INTERPRETATION_sRGB); break;
    case VIPS_INTERPRETATION_GREY16: image = image.colourspace(VIPS_INTERPRETATION_B_W); break;
    default: break;
  }
  // What still has another format, a floating-point image for example, is clipped to 0 to 255 and
  // loses its fractions: 300 becomes 255, 12.7 becomes 12.
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  return image;
}

// Changes the interpretation tag and leaves the pixel values alone. Grey bands joined into three
// would otherwise go on with a tag that does not describe them.
VImage as_srgb(const VImage& image) {
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The switches in to_rgba() and to_rgb() treat whatever is not one, two or three bands as four, so
// other counts have to be stopped here.
void require_bands(const VImage& image, const char* what) {
  if (image.bands() < 1 || image.bands() > 4) {
    throw Error(std::string("cannot convert an image of ") + std::to_string(image.bands()) + " bands to " + what);
  }
}

// Below this factor an 8-bit picture is scaled in floating point.
constexpr double STRONG_REDUCTION = 0.25;
// The strongest reduction left to the Lanczos kernel alone.
constexpr double MAX_KERNEL_REDUCTION = 333.0;

// Scales to exactly `width` x `height`, with a separate factor for each direction, so the ratio
// need not be kept. The callers make sure that both targets are at least 1.
VImage resample(const VImage& image, int width, int height) {
  // An unchanged size returns the same image, untouched by any filter or rounding.
  if (width == image.width() && height == image.height()) return image;
  const double hscale = double(width) / image.width();
  const double vscale = double(height) / image.height();
  // A gap of 0 keeps libvips from box-shrinking first: the Lanczos kernel
  // itself widens by the reduction factor. Past 333 times its kernel, of
  // 6 points per unit of reduction, would outgrow libvips' limit of 2000
  // points ("reduce factor too large", met by the texts of a bar under a
  // photo a few pixels wide), so there the reduction starts with a box
  // shrink and ends with the kernel.
  const double gap = std::max(1 / hscale, 1 / vscale) > MAX_KERNEL_REDUCTION ? 2.0 : 0.0;
  // A libvips call takes over the option object it is given, so each resize() asks for one of its
  // own.
  auto options = [&] {
    return VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", gap);
  };
  VImage out;
  if (image.has_alpha()) {
    // premultiply() turns the pixels into floating point, so the format has to be noted now to be
    // restored at the end.
    const VipsBandFormat format = image.format();
    // Scaling premultiplied values keeps the colour of transparent pixels out of their neighbours.
    // Rounding comes before the cast because the cast drops fractions: 254.99 would end as 254.
    out = image.premultiply()
              .resize(hscale, options())
              .unpremultiply()
              .round(VIPS_OPERATION_ROUND_RINT)
              .cast(format)
              .copy(VImage::option()->set("interpretation", image.interpretation()));
  } else if (image.format() == VIPS_FORMAT_UCHAR && std::min(hscale, vscale) < STRONG_REDUCTION) {
    // libvips rounds each weight of its 8-bit kernel on its own; with the
    // dozens of weights of a strong reduction their sum falls short and a
    // flat white comes out 251 to 254. In floating point it stays exact.
    out = image.cast(VIPS_FORMAT_FLOAT)
              .resize(hscale, options())
              .round(VIPS_OPERATION_ROUND_RINT)
              .cast(VIPS_FORMAT_UCHAR)
              .copy(VImage::option()->set("interpretation", image.interpretation()));
  } else {
    // An 8-bit picture without alpha going from 1000 to 300 pixels (factor 0.3) is scaled here
    // directly, while one going to 200 (0.2) takes the branch above. Other formats without alpha
    // come here at any factor.
    out = image.resize(hscale, options());
  }
  // libvips sizes its output from the same factors; pin it to the exact
  // target in case a factor's last bit rounds the other way.
  if (out.width() != width || out.height() != height) {
    // Embedding at (0, 0) serves both cases: a surplus row or column is cut off, and a missing one
    // is filled by repeating the edge pixels.
    out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return out;
}

}  // namespace

// floor() rounds down for negative values too, so the fraction lies from 0 up to 1 and one rule
// serves both signs: 2.5 gives 2, 3.5 gives 4, -1.5 gives -2. The result must fit an int.
int round_half_even(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  double rounded = floor;
  // fmod() of an odd negative number is -1, hence the comparison with 0 rather than with 1.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
  return static_cast<int>(rounded);
}

namespace {

// A row of the pixel held in memory and repeated: each output row is a
// memory copy, where a constant computed (or painted) pixel by pixel costs
// tens of milliseconds for a large canvas.
VImage filled(int width, int height, const std::vector<double>& pixel) {
  const int tile_width = std::min(width, 1024);
  // The length of `pixel` decides the number of bands: four values from new_canvas(), three from
  // new_rgb_canvas(). copy_memory() computes the row here, once.
  const VImage row = VImage::black(tile_width, 1, VImage::option()->set("bands", int(pixel.size())))
                         .new_from_image(pixel)
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy_memory();
  // The division rounds up, so the copies cover the width: 2500 takes 3 copies of 1024, 3072
  // pixels, which the crop trims to 2500. For 2048 two copies fit exactly and no crop is added.
  VImage canvas = row.replicate((width + tile_width - 1) / tile_width, height);
  if (canvas.width() != width) canvas = canvas.crop(0, 0, width, height);
  return as_srgb(canvas);
}

}  // namespace

VImage new_canvas(int width, int height, Rgba colour) {
  require_canvas(width, height, "a new canvas");
  return wrap_library("making a " + size_text(width, height) + " canvas",
                      [&] { return filled(width, height, colour.to_vector()); });
}

VImage new_rgb_canvas(int width, int height, Rgba colour) {
  require_canvas(width, height, "a new canvas");
  return wrap_library("making a " + size_text(width, height) + " canvas",
                      [&] { return filled(width, height, colour.rgb_vector()); });
}

// Going through to_rgba() guarantees an alpha band for flatten() to use. A black pixel of alpha
// 128 over white gives 255 * 127 / 255 = 127, and one of alpha 255 keeps its colour.
VImage flatten_onto(const VImage& image, Rgba background) {
  VImage in = to_rgba(image);
  return wrap_library("laying a " + size_of(image) + " image over a background", [&] {
    return as_srgb(in.flatten(VImage::option()->set("background", background.rgb_vector())).cast(VIPS_FORMAT_UCHAR));
  });
}

namespace {

void require_pixels(const std::vector<std::uint8_t>& pixels, int width, int height, int bands) {
  require_canvas(width, height, "an image from pixels");
  // Each factor is widened before multiplying, because a product such as 50000 x 50000 x 4 does
  // not fit an int.
  const auto expected = std::size_t(width) * std::size_t(height) * std::size_t(bands);
  // The band count needs its own test: with 0 bands the expected size is 0, and an empty vector
  // would match it.
  if (bands < 1 || pixels.size() != expected) {
    throw Error("an image of " + size_text(width, height) + " with " + std::to_string(bands) + " bands needs " +
                std::to_string(expected) + " bytes, got " + std::to_string(pixels.size()));
  }
}

// Takes over the reference that the libvips constructor returned; the VImage releases it. Images
// of one or two bands keep the tag libvips gave them, as sRGB would be wrong for grey.
VImage from_made(VipsImage* image, int width, int height, int bands) {
  if (image == nullptr)
    throw Error("making a " + size_text(width, height) + " image from pixels: " + library_message());
  VImage result(image);
  return bands >= 3 ? as_srgb(result) : result;
}

}  // namespace

VImage image_from_pixels(const std::vector<std::uint8_t>& pixels, int width, int height, int bands) {
  require_pixels(pixels, width, height, bands);
  return from_made(
      vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR), width,
      height, bands);
}

VImage image_from_pixels(std::vector<std::uint8_t>&& pixels, int width, int height, int bands) {
  // Checked before the move, so that a refused buffer is still the caller's.
  require_pixels(pixels, width, height, bands);
  // libvips only borrows the pointer, so the vector has to live on the heap beyond this call.
  // Moving it keeps the same buffer. If no image is made, the unique_ptr frees it; otherwise
  // release() below hands it to the "postclose" handler.
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(pixels));
  VipsImage* image =
      vips_image_new_from_memory(owned->data(), owned->size(), width, height, bands, VIPS_FORMAT_UCHAR);
  if (image != nullptr) {
    // Freed once libvips no longer reads them, whoever holds the image last.
    g_signal_connect(image, "postclose",
                     G_CALLBACK(+[](VipsImage*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }),
                     owned.release());
  }
  return from_made(image, width, height, bands);
}

VImage to_rgba(const VImage& image) {
  return wrap_library("converting a " + size_of(image) + " image to RGBA", [&] {
    VImage in = eight_bit(image);
    // Bands are counted after eight_bit(), since the conversion can change their number: plain
    // CMYK goes in with four, comes out with three and so gets its opaque alpha below.
    require_bands(in, "RGBA");
    switch (in.bands()) {
      case 1: return as_srgb(VImage::bandjoin({in, in, in}).bandjoin_const({255}));
      case 2: {
        // Two bands are grey and alpha: the grey is repeated three times and the alpha goes last.
        VImage grey = in.extract_band(0);
        return as_srgb(VImage::bandjoin({grey, grey, grey, in.extract_band(1)}));
      }
      case 3: return as_srgb(in.bandjoin_const({255}));
      default: return as_srgb(in);
    }
  });
}

VImage to_rgb(const VImage& image) {
  return wrap_library("converting a " + size_of(image) + " image to RGB", [&] {
    VImage in = eight_bit(image);
    require_bands(in, "RGB");
    switch (in.bands()) {
      case 1:
      case 2: {
        // Serves grey with and without alpha, since the grey is band 0 in both.
        VImage grey = in.extract_band(0);
        return as_srgb(VImage::bandjoin({grey, grey, grey}));
      }
      case 3: return as_srgb(in);
      // The first three bands are kept as stored, so a fully transparent red pixel comes out plain
      // red. flatten_onto() is the one that blends.
      default: return as_srgb(in.extract_band(0, VImage::option()->set("n", 3)));
    }
  });
}

VImage paste(const VImage& canvas, const VImage& image, int x, int y) {
  // The image takes the band layout of the canvas, four bands meaning RGBA and anything else RGB.
  // insert() then replaces pixels and keeps the size of the canvas, cutting what hangs over.
  VImage sub = canvas.bands() == 4 ? to_rgba(image) : to_rgb(image);
  return wrap_library("pasting a " + size_of(image) + " image at (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") onto a " + size_of(canvas) + " canvas",
                      [&] { return canvas.insert(sub, x, y); });
}

VImage paste_by_joining(const VImage& canvas, const VImage& image, int x, int y) {
  const int width = image.width();
  const int height = image.height();
  // The strips around the image can be cut only when it lies wholly inside the canvas; otherwise
  // paste() does the clipping.
  if (x < 0 || y < 0 || x + width > canvas.width() || y + height > canvas.height()) return paste(canvas, image, x, y);
  const VImage picture = canvas.bands() == 4 ? to_rgba(image) : to_rgb(image);
  return wrap_library("pasting a " + size_of(image) + " image at (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") onto a " + size_of(canvas) + " canvas",
                      [&] {
                        VImage middle = picture;
                        // For a 60 x 40 image at (20, 30) on a 100 x 100 canvas, the left strip is
                        // 20 x 40 and the right one 20 x 40 from x = 80. Each strip is tested
                        // first because a crop of zero width is an error.
                        if (x > 0) middle = canvas.crop(0, y, x, height).join(middle, VIPS_DIRECTION_HORIZONTAL);
                        if (x + width < canvas.width()) {
                          middle = middle.join(canvas.crop(x + width, y, canvas.width() - x - width, height),
                                               VIPS_DIRECTION_HORIZONTAL);
                        }
                        VImage whole = middle;
                        // The middle has the full canvas width by now, so the strips above and
                        // below join it edge to edge. In the same example they are 100 x 30 each,
                        // the lower one from y = 70.
                        if (y > 0) whole = canvas.crop(0, 0, canvas.width(), y).join(whole, VIPS_DIRECTION_VERTICAL);
                        if (y + height < canvas.height()) {
                          whole = whole.join(canvas.crop(0, y + height, canvas.width(), canvas.height() - y - height),
                                             VIPS_DIRECTION_VERTICAL);
                        }
                        // The first piece joined may come from the image or from the canvas, so
                        // the tag of the canvas is set explicitly.
                        return whole.copy(VImage::option()->set("interpretation", canvas.interpretation()));
                      });
}

namespace {

// `image` embedded as padding_image() describes, the new bands filled with
// `pixel` (one value per band of `image`).
VImage pad(const VImage& image, int padding_size, std::string_view location, const std::vector<double>& pixel) {
  int width = image.width();
  int height = image.height();
  int left = 0;
  int top = 0;
  // Letters are looked up, not counted, so "tt" pads the top once.
  const auto has = [&](char side) { return location.find(side) != std::string_view::npos; };
  // Top and left padding also move the image, bottom and right only enlarge the canvas: 100 x 50
  // padded by 10 on "tl" is 110 x 60 with the image at (10, 10).
  if (has('t')) {
    height += padding_size;
    top += padding_size;
  }
  if (has('b')) height += padding_size;
  if (has('l')) {
    width += padding_size;
    left += padding_size;
  }
  if (has('r')) width += padding_size;
  const std::string what = "padding a " + size_of(image) + " image by " + std::to_string(padding_size) + " on \"" +
                           std::string(location) + "\"";
  // Checked on the final size because a negative padding can use the image up: height 50 with -25
  // on "tb" leaves 0 and throws. With -10 on "t" the offset is -10 and embed() cuts the top ten
  // rows.
  require_canvas(width, height, what);
  // Embedding into a background of `pixel` is the canvas-and-paste of the
  // pixel rules in one step, and only paints the bands it adds.
  return wrap_library(what, [&] {
    return image.embed(left, top, width, height,
                       VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", pixel));
  });
}

}  // namespace

VImage padding_image(const VImage& image, int padding_size, std::string_view location, Rgba colour) {
  // The conversion makes the image's bands agree with the four values of to_vector(); the RGB
  // version below pairs three with three.
  return pad(to_rgba(image), padding_size, location, colour.to_vector());
}

VImage padding_image_rgb(const VImage& image, int padding_size, std::string_view location, Rgba colour) {
  return pad(to_rgb(image), padding_size, location, colour.rgb_vector());
}

std::optional<VImage> padding_image(const std::optional<VImage>& image, int padding_size, std::string_view location,
                                    Rgba colour) {
  if (!image) return std::nullopt;
  return padding_image(*image, padding_size, location, colour);
}

VImage concatenate_image(const std::vector<VImage>& images, ColumnAlign align) {
  if (images.empty()) throw Error("concatenate_image needs at least one image, got an empty list");
  int width = 0;
  int height = 0;
  for (const VImage& image : images) {
    width = std::max(width, image.width());
    height += image.height();
  }
  // Wide enough for the widest image and as high as the sum, so no paste below is cut.
  VImage canvas = new_canvas(width, height);
  int y = 0;
  for (const VImage& image : images) {
    int x = 0;
    // An odd remainder puts the extra pixel on the right: a 50 wide image in a 101 wide column
    // starts at 25. Left keeps the 0 set above.
    if (align == ColumnAlign::Center) x = (width - image.width()) / 2;
    if (align == ColumnAlign::Right) x = width - image.width();
    canvas = paste(canvas, image, x, y);
    y += image.height();
  }
  return canvas;
}

VImage merge_images(const std::vector<VImage>& images, Axis axis, MergeAlign align) {
  if (images.empty()) throw Error("merge_images needs at least one image, got an empty list");
  const bool row = axis == Axis::Row;
  int width = 0;
  int height = 0;
  for (const VImage& image : images) {
    if (row) {
      width += image.width();
      height = std::max(height, image.height());
    } else {
      width = std::max(width, image.width());
      height += image.height();
    }
  }
  VImage canvas = new_canvas(width, height);
  int along = 0;
  for (const VImage& image : images) {
    // Never negative, because the canvas is as large across as the largest image.
    const int free_space = row ? height - image.height() : width - image.width();
    // Center is the starting value and the other two replace it. In a row 100 high, a 41 high
    // image has 59 free and sits at 29, or at 59 for End.
    int across = free_space / 2;
    if (align == MergeAlign::End) across = free_space;
    if (align == MergeAlign::Start) across = 0;
    // `along` is x in a row and y in a column, so the two coordinates change places.
    canvas = row ? paste(canvas, image, along, across) : paste(canvas, image, across, along);
    along += row ? image.width() : image.height();
  }
  return canvas;
}

std::vector<int> side_offsets(int background_width, const std::vector<std::optional<int>>& widths, Side side,
                              int padding, bool is_start) {
  std::vector<int> offsets;
  if (side == Side::Right) {
    // On 1000 pixels with widths 200 and 100 and a padding of 20, the last image goes to 1000 -
    // 100 - 20 = 880 and the first to 880 - 200 - 20 = 660. With `is_start` both move 20 further
    // left, to 860 and 640.
    int x = background_width - (is_start ? padding : 0);
    for (auto it = widths.rbegin(); it != widths.rend(); ++it) {
      if (!*it) continue;
      x -= **it;
      x -= padding;
      offsets.push_back(x);
    }
  } else {
    // The same widths from the left give 0 and 220, or 20 and 240 with `is_start`.
    int x = is_start ? padding : 0;
    for (const auto& width : widths) {
      if (!width) continue;
      offsets.push_back(x);
      x += *width;
      x += padding;
    }
  }
  return offsets;
}

namespace {

// What append_image_by_side() pastes, scaled, with the x of each, in paste
// order.
std::vector<Placed> side_placements(int background_width, int height, const std::vector<std::optional<VImage>>& images,
                                    Side side, int padding, bool is_start) {
  // In paste order: from the right, the list is walked backwards.
  std::vector<VImage> scaled;
  // Filled together with `scaled` and only for present images, so both have the same length and so
  // does the list of offsets.
  std::vector<std::optional<int>> widths;
  for (const auto& image : images) {
    if (!image) continue;
    scaled.push_back(resize_image_with_height(*image, height));
    widths.emplace_back(scaled.back().width());
  }
  // Only the images are reversed. side_offsets() walks the widths backwards by itself, so
  // reversing them too would pair images with the wrong offsets.
  if (side == Side::Right) std::reverse(scaled.begin(), scaled.end());
  const std::vector<int> offsets = side_offsets(background_width, widths, side, padding, is_start);
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < scaled.size(); ++i) placed.push_back({scaled[i], offsets[i]});
  return placed;
}

}  // namespace

void append_image_by_side(VImage& background, const std::vector<std::optional<VImage>>& images, Side side, int padding,
                          bool is_start) {
  VImage result = background;
  for (const Placed& p : side_placements(background.width(), background.height(), images, side, padding, is_start)) {
    result = paste(result, p.image, p.x, 0);
  }
  // Assigned last, so an exception on the way leaves the caller's handle as it was.
  background = result;
}

VImage row_on_colour(int width, int height, Rgba colour, const std::vector<Placed>& placed) {
  std::vector<Placed> in_order = placed;
  // Joining goes from left to right, while `placed` may come in another order, for instance from
  // the right. The original list is kept for the pasting branch, where order decides what is on
  // top.
  std::stable_sort(in_order.begin(), in_order.end(), [](const Placed& a, const Placed& b) { return a.x < b.x; });
  bool apart = true;
  int end = 0;
  for (const Placed& p : in_order) {
    // `end` starts at 0, so a negative x fails here like an overlap does. Images that only touch
    // still count as apart.
    apart = apart && p.x >= end && p.image.height() == height;
    end = p.x + p.image.width();
  }
  apart = apart && end <= width;
  if (!apart) {
    // Overlapping or reaching out: paste in the given order, later on top.
    VImage canvas = new_rgb_canvas(width, height, colour);
    for (const Placed& p : placed) canvas = paste(canvas, p.image, p.x, 0);
    return canvas;
  }
  // Side by side with gaps of the colour between them: one join copies each
  // row once, where a chain of pastes copies it once per paste.
  std::vector<VImage> pieces;
  // `x` is the end of what is covered so far. On a width of 100, images 30 wide at 10 and 50 wide
  // at 50 give pieces of 10, 30, 10 and 50, and no gap is added at the end.
  int x = 0;
  for (const Placed& p : in_order) {
    if (p.x > x) pieces.push_back(new_rgb_canvas(p.x - x, height, colour));
    pieces.push_back(to_rgb(p.image));
    x = p.x + p.image.width();
  }
  if (x < width) pieces.push_back(new_rgb_canvas(width - x, height, colour));
  return wrap_library("joining a row of " + std::to_string(pieces.size()) + " images", [&] {
    // Pairwise, so that no row passes through more than a few joins.
    while (pieces.size() > 1) {
      std::vector<VImage> pairs;
      for (std::size_t i = 0; i < pieces.size(); i += 2) {
        // An odd last piece moves on unjoined, so five pieces become three, two and one, with
        // their order kept.
        pairs.push_back(i + 1 < pieces.size() ? pieces[i].join(pieces[i + 1], VIPS_DIRECTION_HORIZONTAL) : pieces[i]);
      }
      pieces = std::move(pairs);
    }
    return as_srgb(pieces.front());
  });
}

// Computes the factor first and multiplies after, just as resize_to_side() does. Another order
// could differ in the last bit and round a half the other way, and the predicted width would be
// off by one.
int scaled_width(int width, int height, int target) { return round_half_even(width * (double(target) / height)); }

VImage resize_image(const VImage& image, int width, int height) {
  const std::string what = "scaling a " + size_of(image) + " image to " + size_text(width, height);
  if (width <= 0 || height <= 0) throw Error(what + ": both sides must be at least 1");
  return wrap_library(what, [&] { return resample(image, width, height); });
}

namespace {

enum class Dimension { Width, Height };

// Scales `image` so that `side` becomes `length` pixels and the other side
// keeps the ratio, rounded half to even.
VImage resize_to_side(const VImage& image, Dimension side, int length) {
  // `along` is the side that is given and `across` the one that follows; the names serve the
  // messages.
  const bool by_height = side == Dimension::Height;
  const std::string name = by_height ? "height" : "width";
  const std::string other = by_height ? "width" : "height";
  const int along = by_height ? image.height() : image.width();
  const int across = by_height ? image.width() : image.height();
  const std::string what = "scaling a " + size_of(image) + " image to " + name + " " + std::to_string(length);
  if (length <= 0) throw Error(what + ": the " + name + " must be at least 1");
  const double scale = double(length) / along;
  // Compared as a double, before round_half_even() turns the value into an int that might not hold
  // it.
  if (across * scale > VIPS_MAX_COORD) {
    throw Error(what + " makes it " + (by_height ? "wider" : "higher") + " than an image may be");
  }
  const int rest = round_half_even(across * scale);
  // Very flat or narrow images can round away: 1000 x 5 scaled to width 100 gives 0.5, which goes
  // to the even 0 and throws.
  if (rest <= 0) throw Error(what + " leaves a " + other + " of 0");
  return wrap_library(what, [&] { return by_height ? resample(image, rest, length) : resample(image, length, rest); });
}

}  // namespace

VImage resize_image_with_height(const VImage& image, int height) { return resize_to_side(image, Dimension::Height, height); }

VImage resize_image_with_width(const VImage& image, int width) { return resize_to_side(image, Dimension::Width, width); }

std::vector<double> white_in_mode_of(const VImage& image) {
  // 255 stays for 8-bit images, which reach the default case below.
  double white = 255.0;
  if (image.interpretation() == VIPS_INTERPRETATION_CMYK) {
    // In CMYK the values are amounts of ink, so white is none.
    white = 0.0;
  } else {
    switch (image.format()) {
      case VIPS_FORMAT_CHAR: white = std::numeric_limits<signed char>::max(); break;
      case VIPS_FORMAT_USHORT: white = std::numeric_limits<unsigned short>::max(); break;
      case VIPS_FORMAT_SHORT: white = std::numeric_limits<short>::max(); break;
      case VIPS_FORMAT_UINT: white = std::numeric_limits<unsigned int>::max(); break;
      case VIPS_FORMAT_INT: white = std::numeric_limits<int>::max(); break;
      case VIPS_FORMAT_FLOAT:
      // Floating point has no useful maximum of its own: scRGB puts white at 1, and other images
      // are taken to run to 255.
      case VIPS_FORMAT_DOUBLE: white = image.interpretation() == VIPS_INTERPRETATION_scRGB ? 1.0 : 255.0; break;
      default: break;
    }
  }
  // Alpha gets the same value as the colours, which makes the padding opaque.
  std::vector<double> pixel(static_cast<std::size_t>(image.bands()), white);
  // CMYK's alpha, if any, is still opaque.
  if (white == 0.0 && image.bands() > 4) pixel.back() = 255.0;
  return pixel;
}

VImage square_image(const VImage& image) {
  const int width = image.width();
  const int height = image.height();
  if (width == height) return image;
  // For 101 x 200 the difference is 99 and half of it 49, so the result is 199 x 200.
  const int half = std::abs(width - height) / 2;
  const bool portrait = width < height;
  return wrap_library("padding a " + size_of(image) + " image to a square", [&] {
    // Either arm below may take this option object, since just one of them runs. The fill has one
    // value per band of the image, which is padded without conversion.
    auto options = VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", white_in_mode_of(image));
    return portrait ? image.embed(half, 0, width + 2 * half, height, options)
                    : image.embed(0, half, width, height + 2 * half, options);
  });
}

}  // namespace vellora::raster
