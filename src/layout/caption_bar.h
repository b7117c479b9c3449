// The "Shot on" caption bar as functions of its content: the caption's
// texts, the two-line text block, and the white bar with the block centred
// in it joined under a picture. SimpleProcessor feeds them from a photo's
// container and the settings; the tests call them directly.
//
// Arithmetic is in double precision in the order the comments give it, and
// int(...) truncates toward zero. Results are lazy (see raster/compose.h).
#pragma once

#include <vips/vips8>

#include <string>
#include <string_view>

namespace vellora::layout {

// The camera model as the caption shows it: every "/" and "_" a space.
std::string caption_model(std::string_view model);

// The first word of the camera make: the text before its first space (all
// of it when it has none), so empty when the make is empty or begins with a
// space.
std::string caption_make(std::string_view make);

// The text block, RGBA: "Shot on", model and make in a row 100 pixels apart,
// aligned on their images' bottom edges, over the shooting parameters, the
// two lines 100 pixels apart and each centred.
vips::VImage caption_block(const vips::VImage& shot_on, const vips::VImage& model, const vips::VImage& make,
                           const vips::VImage& parameters);

// `picture` (W x H; alpha dropped, colours kept) as RGB with a white caption
// bar under it: the block scaled to the height int(H x ratio x 0.5) (w x h
// after scaling) and laid over white at (int((W - w) / 2), vp) with
// vp = int((H x ratio - h) / 2), in a bar W wide and h + 2 vp high. A block
// wider than the picture is cut about equally at both sides. Throws
// vellora::Error when the picture is too low for the block to keep a row.
vips::VImage add_caption_bar(const vips::VImage& picture, const vips::VImage& block, double ratio);

}  // namespace vellora::layout
