// A picture drawn in a thread of its own while the pipeline that uses it
// runs. made_aside() starts the drawing and returns at once a lazy image of
// the size promised; an area of it that is read waits until the drawing is
// done and is then copied from it. Meant for a small picture that a
// pipeline reaches late, such as a bar under a photo: it is drawn while the
// photo above it is decoded and encoded instead of before.
//
// The drawing function owns what it captures and releases it before any
// waiting area goes on, and the image joins the thread when it goes, so
// nothing of the drawing outlives the image. What the drawing logs goes where
// the records of the thread that called made_aside() go (logging::Route). The function must not share
// anything that is not safe to use from two threads with the code that runs
// meanwhile.
#pragma once

#include <vips/vips8>

#include <functional>

namespace vellora::raster {

// A `width` x `height` picture of `bands` 8-bit bands and `interpretation`,
// whose pixels are those of `draw()`, run in a thread started here. When
// draw() throws, or gives a picture of another size, band count or format,
// every area read afterwards fails with that message (vips::VError where
// libvips reads it).
vips::VImage made_aside(int width, int height, int bands, VipsInterpretation interpretation,
                        std::function<vips::VImage()> draw);

}  // namespace vellora::raster
