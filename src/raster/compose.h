// Composition helpers: make, pad, join, place side by side and scale raster
// images. Every layout and frame effect is built from them, so they also fix
// the pixel rules the layouts rely on.
//
// Rules shared by every function here:
// - Sizes and offsets are whole pixels. A canvas is RGBA, 8 bits a channel,
//   straight alpha, filled with TRANSPARENT unless a colour is given. Only
//   square_image() returns its input's mode.
// - A paste replaces every channel of the rectangle it covers, alpha
//   included: nothing is blended, so a transparent source pixel leaves a
//   transparent destination pixel. What falls outside the destination (also
//   at negative offsets) is cut off. Pasted onto RGBA, an image is first made
//   RGBA (opaque modes become fully opaque); pasted onto RGB, it gives its
//   colour (or grey) values and loses its alpha.
// - Scaling weights each pixel's colour by its alpha, so transparent pixels
//   lend no colour to their neighbours.
// - A request that would make a canvas of zero or negative width or height,
//   or scale to nothing, throws vellora::Error saying what was asked.
//
// Ownership: vips::VImage is a reference-counted handle to an immutable
// image, and every function returns a new handle. An input is released when
// its last handle goes, so "release the input once the result is made" is
// the caller dropping (or moving in) its own handle; keeping the handle keeps
// the input usable. Results are lazy: their pixels are computed, in one
// streamed pass over the whole pipeline, when the final image is written or
// read. The one function that changes an image "in place",
// append_image_by_side(), replaces the caller's handle with the new image;
// other handles to the old background still see the old pixels.
#pragma once

#include "raster/colour.h"

#include <vips/vips8>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vellora::raster {

// Horizontal placement of each image in a concatenate_image() column.
enum class ColumnAlign { Left, Center, Right };

// Direction of merge_images(): a row (left to right) or a column (top down).
enum class Axis { Row = 0, Column = 1 };

// Placement across the joining direction in merge_images(): `center` halves
// the free space (rounded down), `end` is the bottom of a row or the right of
// a column, `start` the top of a row or the left of a column.
enum class MergeAlign { Center = 0, End = 1, Start = 2 };

// The side append_image_by_side() starts from.
enum class Side { Left, Right };

// A canvas of `width` x `height` filled with `colour`, RGBA.
vips::VImage new_canvas(int width, int height, Rgba colour = TRANSPARENT);

// A canvas of `width` x `height` filled with the red, green and blue of
// `colour`, RGB: what an RGBA canvas shows once laid over an opaque
// background of that colour.
vips::VImage new_rgb_canvas(int width, int height, Rgba colour);

// `image` laid over the opaque `background` (alpha compositing), as RGB; an
// image without alpha is only converted.
vips::VImage flatten_onto(const vips::VImage& image, Rgba background);

// An 8-bit image copied from `pixels`, rows top down, `bands` interleaved
// channels a pixel (3 for RGB, 4 for RGBA). Throws when the sizes disagree.
vips::VImage image_from_pixels(const std::vector<std::uint8_t>& pixels, int width, int height, int bands);
// The same, taking the pixels over instead of copying them: the image frees
// them when it closes.
vips::VImage image_from_pixels(std::vector<std::uint8_t>&& pixels, int width, int height, int bands);

// `image` as RGBA, 8 bits a channel: grey is spread to red, green and blue,
// images without alpha become fully opaque, 16-bit and CMYK images go through
// the library's standard conversion.
vips::VImage to_rgba(const vips::VImage& image);

// `image` as RGB, 8 bits a channel; alpha is dropped without blending.
vips::VImage to_rgb(const vips::VImage& image);

// `image` pasted onto `canvas` (RGBA or RGB) with its top-left corner at
// (x, y), replacing pixels; the result has the canvas's size and mode.
vips::VImage paste(const vips::VImage& canvas, const vips::VImage& image, int x, int y);

// The same result as paste(), built by joining the bands of `canvas` around
// `image` to it, so that the canvas's pixels under the image are never
// computed. For a costly canvas mostly covered by the image.
vips::VImage paste_by_joining(const vips::VImage& canvas, const vips::VImage& image, int x, int y);

// `image` on a canvas grown by `padding_size` on each side whose letter is in
// `location` ("t", "b", "l", "r"; other characters ignored, order free),
// filled with `colour`; the image keeps its own transparent pixels. A
// negative size shrinks the canvas on those sides and cuts the image there.
// The overload taking an optional image gives nothing for nothing.
vips::VImage padding_image(const vips::VImage& image, int padding_size, std::string_view location = "tb",
                           Rgba colour = TRANSPARENT);
std::optional<vips::VImage> padding_image(const std::optional<vips::VImage>& image, int padding_size,
                                          std::string_view location = "tb", Rgba colour = TRANSPARENT);
// The same for an opaque picture: `image` as RGB (alpha dropped), padded
// with the red, green and blue of `colour`; the result is RGB.
vips::VImage padding_image_rgb(const vips::VImage& image, int padding_size, std::string_view location, Rgba colour);

// The images stacked top down in list order on a transparent canvas as wide
// as the widest and as high as all together. Throws on an empty list.
vips::VImage concatenate_image(const std::vector<vips::VImage>& images, ColumnAlign align = ColumnAlign::Left);

// The images joined in list order into a row or a column on a transparent
// canvas, each placed across the joining direction by `align`. Throws on an
// empty list.
vips::VImage merge_images(const std::vector<vips::VImage>& images, Axis axis = Axis::Row,
                          MergeAlign align = MergeAlign::Center);

// Pastes the present images, each scaled to the background's height, onto
// `background` in a row. From the right, the list is walked from its last
// entry, and every image has a gap of `padding` on its right; `is_start`
// adds one more gap at the edge. From the left, the list is walked from its
// first entry, with the gap after each image and, when `is_start`, before the
// first one. Absent entries take no room; nothing checks that the images
// fit: later pastes overwrite earlier ones and what lies beyond the edges is
// cut off. `background` is replaced by the result.
void append_image_by_side(vips::VImage& background, const std::vector<std::optional<vips::VImage>>& images,
                          Side side = Side::Left, int padding = 200, bool is_start = false);

// One image of a row and the x of its left edge.
struct Placed {
  vips::VImage image;
  int x = 0;
};

// Where append_image_by_side() puts images of these widths (already scaled;
// absent ones take no room) on a background `background_width` wide: the
// x of each present one, in paste order.
std::vector<int> side_offsets(int background_width, const std::vector<std::optional<int>>& widths,
                              Side side = Side::Left, int padding = 200, bool is_start = false);

// An RGB canvas of `width` x `height` in `colour` with the `placed` images
// (alpha dropped) pasted in order at their x, at the top. When they lie side
// by side, each as high as the canvas, the row is joined rather than pasted,
// which costs one copy of each row instead of one per image.
vips::VImage row_on_colour(int width, int height, Rgba colour, const std::vector<Placed>& placed);

// `image` scaled to `height` (or `width`) with a three-lobe Lanczos filter
// that widens when shrinking; the other side is scaled by the same factor and
// rounded to the nearest whole number, halves to the even neighbour (5 x 2 to
// height 1 gives 2 x 1, 7 x 2 gives 4 x 1). Keeps the image's mode; an image
// with alpha is premultiplied before scaling and unpremultiplied after.
// Enlarging goes through libvips' resize too, which in libvips 8.14 uses its
// bicubic interpolator there whatever the kernel; the Lanczos kernel applies
// to shrinking.
// Throws when the target or the other side would be below one pixel.
vips::VImage resize_image_with_height(const vips::VImage& image, int height);
// The width resize_image_with_height() gives a `width` x `height` image
// scaled to `target` high.
int scaled_width(int width, int height, int target);
// `image` scaled to exactly `width` x `height`, as the two above scale.
vips::VImage resize_image(const vips::VImage& image, int width, int height);
vips::VImage resize_image_with_width(const vips::VImage& image, int width);

// `image` padded with white, in its own mode, to a square: half the
// difference of its sides (rounded down) as columns left and right of a
// portrait image, as rows above and below a landscape one, so an odd
// difference leaves it one pixel short of square. A square image is returned
// itself.
vips::VImage square_image(const vips::VImage& image);

// White in the mode of `image`: every band at its format's maximum (opaque
// white when the image has alpha), or no ink for CMYK.
std::vector<double> white_in_mode_of(const vips::VImage& image);

// Rounds to the nearest whole number, halves to the even neighbour.
int round_half_even(double value);

}  // namespace vellora::raster
