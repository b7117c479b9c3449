/*
 * Builds the two blurred-background layouts as libvips pipelines. Each makes a background from the
 * photo or its reduced copy, sized by background_extent(), and pastes the sharp picture on it at
 * background_offset(). They differ in when the white is blended in: the plain layout lightens
 * before the blur, the bordered one passes LIGHTER on to the resize. Library errors raised while a
 * pipeline is built leave as Error with the picture's size.
 */
#include "layout/blurred_background.h"

#include "layout/constants.h"
#include "raster/blur.h"
#include "raster/compose.h"
#include "raster/library_errors.h"
#include "util/errors.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vellora::layout {

using vips::VImage;

namespace {

// Weight of white in the blend that lightens the background.
constexpr double WHITE_WEIGHT = 0.1;

// Every channel becomes 0.9 x value + 0.1 x 255, rounded.
constexpr raster::LevelMap LIGHTER{1.0 - WHITE_WEIGHT, WHITE_WEIGHT * 255.0};

// The cast cuts fractions off, so adding 0.5 first makes it round: 100 gives 90 + 25.5 + 0.5 =
// 116.
VImage lighten(const VImage& image) { return image.linear(LIGHTER.gain, LIGHTER.offset + 0.5).cast(VIPS_FORMAT_UCHAR); }

// Changes only the colour space tag; the pixel values stay as they are.
VImage with_interpretation(const VImage& image) {
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

// The cast cuts down: 6044 x 1.18 = 7131.92 gives 7131.
int background_extent(int extent) { return static_cast<int>(extent * (1 + PADDING_PERCENT_IN_BACKGROUND)); }

// Half the added margin, also cut down: 6044 gives 543, which leaves 7131 - 6044 - 543 = 544 on
// the far side.
int background_offset(int extent) { return static_cast<int>(extent * PADDING_PERCENT_IN_BACKGROUND / 2); }

VImage background_blur(const VImage& picture, const std::optional<ReducedPicture>& reduced) {
  const int width = picture.width();
  const int height = picture.height();
  try {
    const VImage photo = raster::to_rgb(picture);
    // Sized from the full picture even when a reduced one is given, so both ways yield the same
    // geometry.
    const int out_width = background_extent(width);
    const int out_height = background_extent(height);
    // The blend is linear, so lightening before the blur and the
    // enlargement, on the smallest image, gives the same background.
    VImage background;
    if (reduced) {
      background = raster::blurred_resize_from_reduced(lighten(raster::to_rgb(reduced->image)), reduced->factor,
                                                       reduced->full_width, reduced->full_height,
                                                       GAUSSIAN_KERNEL_RADIUS, out_width, out_height);
    } else {
      background = raster::blurred_resize(lighten(photo), GAUSSIAN_KERNEL_RADIUS, out_width, out_height);
    }
    return raster::paste_by_joining(with_interpretation(background), photo, background_offset(width),
                                    background_offset(height));
  } catch (const vips::VError& e) {
    throw Error("setting a " + raster::size_text(width, height) +
                " picture on a blurred background: " + raster::library_message(e));
  }
}

VImage background_blur_with_white_border(const VImage& picture, const VImage& source, int border_percent,
                                         const std::optional<ReducedPicture>& reduced) {
  const int width = picture.width();
  const int height = picture.height();
  // The setting counts 256ths of the shorter side, not hundredths: 5 on 6000 x 4000 gives 20000 /
  // 256 = 78.1, so 78. The product is taken in 64 bits so that a large setting on a large side
  // does not overflow int.
  const int border = static_cast<int>(std::int64_t(border_percent) * std::min(width, height) / 256.0);
  try {
    // Converted to RGB first, so that the three background values match the bands.
    const VImage framed = raster::to_rgb(picture).embed(
        border, border, width + 2 * border, height + 2 * border,
        VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", raster::WHITE.rgb_vector()));
    // Measured on the framed picture, so the margin is added around the border too. The source is
    // stretched to this size whatever its own proportions.
    const int out_width = background_extent(framed.width());
    const int out_height = background_extent(framed.height());
    // Lightened after the enlargement, as the enlarged levels are rounded.
    const VImage lightened =
        reduced
            ? raster::blurred_resize_from_reduced(raster::to_rgb(reduced->image), reduced->factor, reduced->full_width,
                                                  reduced->full_height, GAUSSIAN_KERNEL_RADIUS, out_width, out_height,
                                                  LIGHTER)
            : raster::blurred_resize(raster::to_rgb(source), GAUSSIAN_KERNEL_RADIUS, out_width, out_height, LIGHTER);
    return raster::paste_by_joining(with_interpretation(lightened), framed, background_offset(framed.width()),
                                    background_offset(framed.height()));
  } catch (const vips::VError& e) {
    throw Error("setting a " + raster::size_text(width, height) +
                " picture in a white border on a blurred background: " + raster::library_message(e));
  }
}

}  // namespace vellora::layout
