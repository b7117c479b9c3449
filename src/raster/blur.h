// A wide Gaussian blur followed by an enlargement, made fast enough for
// 24-megapixel photos: the picture is blurred at a reduced size and the
// enlargement to the output size is interpolated straight from there, so no
// full-size blurred picture is ever made. Built for the blurred backgrounds,
// whose blur is tens of pixels wide.
//
// Rules shared by every function here:
// - The result stands for a Gaussian blur of standard deviation `sigma`,
//   measured in pixels of the full-size picture, followed by a bicubic
//   resampling to `out_width` x `out_height`, each side scaled by its own
//   factor (out / full), pixel centres mapped onto pixel centres. The kernel
//   is close to a true Gaussian, not equal to one: levels may differ from an
//   exact blur by about one, rarely by a few.
// - Beyond the picture's edges the blur sees copies of its edge pixels, so
//   the result does not darken (or lighten) toward its border.
// - Input is 8 bits a band, any number of bands, each band blurred on its
//   own (alpha too, without weighting colours by it). The result has the
//   input's bands and interpretation, 8 bits a band, values rounded.
// - The reduced picture is read, blurred and kept in memory (as floats: 24
//   bytes a pixel for RGB; 9 MB for a 24-megapixel photo reduced by 8, the
//   whole picture when it is not reduced). The enlargement is lazy (see
//   raster/compose.h): each area of the result is interpolated when it is
//   read.
// - A standard deviation that is not a positive number, an output side below
//   1 or a picture that is not 8-bit throws vellora::Error naming what was
//   asked.
#pragma once

#include <vips/vips8>

namespace vellora::raster {

// A linear map of the enlarged levels, value x gain + offset, applied before
// they are rounded and clamped to [0, 255]. The default leaves them as they
// are.
struct LevelMap {
  double gain = 1.0;
  double offset = 0.0;
};

// How much a picture of `width` x `height` may be reduced before blurring
// with `sigma`: the largest of 8, 4, 2, 1 that keeps sigma / factor at least
// 4 and both sides at least 8 x factor long (so 8 for sigma 35 on a photo,
// 1 for a picture under 16 pixels on a side).
int blur_reduction(double sigma, int width, int height);

// The blur and enlargement of a picture of `full_width` x `full_height`,
// made from `reduced`: that picture shrunk by the whole `factor` by
// averaging factor x factor blocks, block i covering full-size pixels
// [factor i, factor (i + 1)). Each reduced side is the full side divided by
// the factor and rounded up or down: libvips 8.14's JPEG shrink-on-load
// rounds down (dropping the last partial block), its shrink to the nearest.
// The averaging counts as part of the blur; when it alone smooths as much
// as `sigma`, nothing more is blurred. Beyond the edges the blur sees copies
// of the reduced picture's edge pixels, which are block averages, so the
// outermost blocks of the result may differ by a few levels from a blur of
// the full picture, whose own edge pixels are repeated there. Throws when
// `reduced` does not have the size the factor gives.
// `reduced` is read top to bottom in a thread of its own, started here, and
// blurred as it comes, while the result is being computed: an area of the
// result waits for the rows it needs, so the result's top is ready before
// the reduced picture's bottom has been read. A failure to read it fails
// the areas that wait for it. `reduced` must therefore not share a
// sequential source with whatever reads the result; a second read of the
// photo's file (its own decoder) is what it is made for. What that thread
// logs goes where the caller's records go (logging::Route).
vips::VImage blurred_resize_from_reduced(const vips::VImage& reduced, int factor, int full_width, int full_height,
                                         double sigma, int out_width, int out_height, const LevelMap& after = {});

// The same from the full-size `picture`, reduced by blur_reduction(); its
// edge pixels themselves are what the blur sees beyond its edges. The
// picture is read and blurred before this returns.
vips::VImage blurred_resize(const vips::VImage& picture, double sigma, int out_width, int out_height,
                            const LevelMap& after = {});

}  // namespace vellora::raster
