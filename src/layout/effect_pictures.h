// The frame effects as functions of a picture: drop shadow, margins and
// padding back to a proportion. The effect processors apply them to a
// photo's working image; the benchmark calls them directly.
//
// Every result is lazy (see raster/compose.h): nothing is computed until the
// final picture is written, and then in one streamed pass. The effects add
// bands around the picture and compute only those; the picture's own pixels
// are passed through.
#pragma once

#include "raster/colour.h"

#include <vips/vips8>

#include <string_view>

namespace vellora::layout {

// The flat grey rectangle that the blur turns into a shadow.
inline constexpr raster::Rgba SHADOW_COLOUR{0x6B, 0x69, 0x6A, 255};
// The Gaussian of the shadow is cut where it falls below this fraction of
// its peak (about three standard deviations out).
inline constexpr double SHADOW_BLUR_MIN_AMPLITUDE = 0.01;

// The shadow's unit r: one pixel per 512 pixels of the longer side.
int shadow_radius(int width, int height);

// `picture` with a drop shadow toward the bottom right, as RGB: an RGB
// canvas W x H of SHADOW_COLOUR, grown by 2r of white on every side, blurred
// with a Gaussian of standard deviation r, with the picture pasted at (r, r)
// (its alpha dropped, its colour kept). The result is (W + 4r) x (H + 4r).
// With r = 0 it is the picture as RGB. The blurred canvas is flat grey on
// white, so it is separable: one blurred profile a side gives the bands
// around the picture, and only those bands are computed.
vips::VImage drop_shadow(const vips::VImage& picture);

// The margin width: `percent` of the picture's shorter side, truncated.
int margin_width(int percent, int width, int height);

// `picture` padded by `margin` in `colour` on the sides named in `sides`
// ("tlr" or "tlrb"): RGB when the picture has no alpha and the colour is
// opaque, else RGBA.
vips::VImage add_margin(const vips::VImage& picture, int margin, std::string_view sides, raster::Rgba colour);

// `picture` between two equal white bands (white in its own mode) so that
// its width-to-height ratio comes back to `ratio`: bands left and right when
// the picture is narrower than `ratio`, above and below when it is wider.
// Each band is half the missing extent, rounded to the nearest pixel, so the
// ratio is met to within a pixel on each side; the picture stays centred. A
// picture already within half a pixel of the ratio is returned itself.
// Throws when `ratio` is not a positive number.
vips::VImage pad_to_ratio(const vips::VImage& picture, double ratio);

}  // namespace vellora::layout
