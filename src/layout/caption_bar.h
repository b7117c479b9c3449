// The "Shot on" caption bar as functions of its content: the caption's
// texts, where the two-line text block puts them at its design size, and
// the white bar with the block centred in it, drawn at its final size and
// joined under a picture. SimpleProcessor feeds them from a
// photo's container and the settings; the tests call them directly.
//
// Arithmetic is in double precision in the order the comments give it, and
// int(...) truncates toward zero.
#pragma once

#include "layout/watermark_bar.h"

#include <vips/vips8>

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace vellora::layout {

// The camera model as the caption shows it: every "/" and "_" a space.
std::string caption_model(std::string_view model);

// The first word of the camera make: the text before its first space (all
// of it when it has none), so empty when the make is empty or begins with a
// space.
std::string caption_make(std::string_view make);

// The caption's four texts: "Shot on", the model, the make, the shooting
// parameters.
struct CaptionContent {
  BarText shot_on;
  BarText model;
  BarText make;
  BarText parameters;
};

// Where the text block puts its texts: "Shot on", model and make in a row
// 100 pixels apart, aligned on their images' bottom edges, over the
// shooting parameters, the two lines 100 pixels apart and each centred
// (free space halved, rounded down).
struct CaptionBlock {
  Size size;
  // Top-left corners of shot_on, model, make, parameters.
  std::array<Size, 4> at;
};
CaptionBlock caption_block(Size shot_on, Size model, Size make, Size parameters);

// The caption bar for a picture of `width` x `height`: the block scaled to
// the height int(height x ratio x 0.5) (w x h after scaling) at
// (int((width - w) / 2), vp), vp = int((height x ratio - h) / 2), in a bar
// `width` wide and h + 2 vp high. A block that would be wider than the bar
// less a margin of vp at each side (at most a quarter of `width`) is scaled
// down further, to that width (at least 1; its height rounded, halves to
// even, at least 1), and centred in the same bar: the bar's height stays
// h + 2 vp.
struct CaptionGeometry {
  int block_width = 0;
  int block_height = 0;
  int x = 0;
  int y = 0;
  int bar_height = 0;
};
// Throws vellora::Error when the picture is too low for the block to keep a
// row.
CaptionGeometry caption_geometry(Size block, int width, int height, double ratio);

// The caption bar of caption_geometry(), RGB: white, the texts drawn at their
// final size where the scaled block puts them.
vips::VImage caption_bar(const CaptionContent& content, int width, int height, double ratio);

// `picture` (W x H; alpha dropped, colours kept) as RGB with its caption bar
// under it. Given `fonts`, the fonts the texts are set in, the bar is drawn
// in a thread of its own while the picture above it is read
// (raster/aside.h), holding `fonts` until it is done; without, it is drawn
// before this returns and the fonts must outlive the result.
vips::VImage add_caption_bar(const vips::VImage& picture, const CaptionContent& content, double ratio,
                             std::shared_ptr<const void> fonts = nullptr);

}  // namespace vellora::layout
