/*
 * Runs the picture operations on small images built in memory and compares sizes and pixels with
 * values worked out by hand. Flat colours serve where only the edges of a pasted area matter, and
 * marked images serve where each pixel must be traced back to its source position. Sizes are
 * mostly asserted before pixels are read, since a wrong size would put the probes at the wrong
 * place or outside the image. Error cases compare the whole message, so rewording one in the
 * library means changing it here too. The tests share constants and helpers but no state, so their
 * order does not matter.
 */
#include "raster/compose.h"
#include "raster/library_errors.h"

#include "support/raster_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellora::raster {
namespace {

using testing::all_pixels;
using testing::at;
using testing::flat;
using testing::error_text;
using testing::flat_bands;
using testing::marked;
using testing::marked_pixel;
using vips::VImage;

constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba GREEN{0, 255, 0, 255};

// Every pixel of `result` is `marked_pixel` of the source where a
// `source_width` x `source_height` marked image lands at (ox, oy), else
// `background`.
void expect_marked_at(const VImage& result, int source_width, int source_height, int ox, int oy, Rgba background,
                      const std::string& label) {
  // Fetched once as a flat list in row order, so pixel (x, y) is entry y * width + x.
  const std::vector<Rgba> pixels = all_pixels(result);
  int wrong = 0;
  for (int y = 0; y < result.height(); ++y) {
    for (int x = 0; x < result.width(); ++x) {
      // Result coordinates turned back into source coordinates. With ox = -2, result column 0
      // shows source column 2; with ox = 10, columns 0 to 9 give a negative sx and must be
      // background.
      const int sx = x - ox;
      const int sy = y - oy;
      const bool inside = sx >= 0 && sy >= 0 && sx < source_width && sy < source_height;
      const Rgba expected = inside ? marked_pixel(sx, sy) : background;
      const Rgba actual = pixels[std::size_t(y) * std::size_t(result.width()) + std::size_t(x)];
      // The count rises only on a mismatch, because && stops before it otherwise. Three pixels are
      // described at most, while the total still reaches the check below, so one shifted image
      // does not flood the log.
      if (actual != expected && ++wrong <= 3) {
        ADD_FAILURE() << label << ": pixel (" << x << ", " << y << ") is " << actual << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << label;
}

// One call and its expected outcome. A negative x or y means that the image starts outside the
// canvas and loses its first columns or rows.
struct PaddingCase {
  int size;
  const char* location;
  int width, height;  // of the result
  int x, y;           // where the 5 x 5 image lands
};

// Each named side adds `size` pixels: 10 on "tlrb" makes 5 + 10 + 10 = 25 both ways with the image
// at (10, 10). The order of the letters does not matter, and in "lx?" the unknown ones are
// ignored. A negative size cuts: -2 on "t" leaves 3 rows and puts the image at y = -2.
TEST(PaddingImage, GrowsOrCutsTheNamedSidesAndPastesTheImageAtTheOffset) {
  const PaddingCase cases[] = {
      {10, "tb", 5, 25, 0, 10}, {10, "tlrb", 25, 25, 10, 10}, {10, "tblr", 25, 25, 10, 10}, {3, "tlr", 11, 8, 3, 3},
      {4, "r", 9, 5, 0, 0},     {4, "lx?", 9, 5, 4, 0},       {7, "", 5, 5, 0, 0},          {-2, "b", 5, 3, 0, 0},
      {-2, "t", 5, 3, 0, -2},   {-1, "tlrb", 3, 3, -1, -1},   {0, "tlrb", 5, 5, 0, 0},
  };
  const VImage image = marked(5, 5);
  for (const PaddingCase& c : cases) {
    const std::string label = std::to_string(c.size) + " \"" + c.location + "\"";
    const VImage result = padding_image(image, c.size, c.location, WHITE);
    // Must come before the pixel comparison, which walks the result's own width and height and so
    // could pass on a canvas that is too small.
    ASSERT_EQ(result.width(), c.width) << label;
    ASSERT_EQ(result.height(), c.height) << label;
    EXPECT_EQ(result.bands(), 4) << label;
    expect_marked_at(result, 5, 5, c.x, c.y, WHITE, label);
  }
}

TEST(PaddingImage, FillsWithTransparentByDefaultAndKeepsTheImagesOwnTransparency) {
  // Red at x = 0 and a fully transparent dark grey at x = 1. Padding one column on the left moves
  // them to x = 1 and x = 2.
  VImage image = paste(flat(2, 1, RED), flat(1, 1, Rgba{9, 9, 9, 0}), 1, 0);
  const VImage result = padding_image(image, 1, "l", WHITE);
  EXPECT_EQ(at(result, 0, 0), WHITE);
  EXPECT_EQ(at(result, 1, 0), RED);
  // The transparent pixel keeps its own four values even though the fill is white; blending it
  // over the canvas would have given white here.
  EXPECT_EQ(at(result, 2, 0), (Rgba{9, 9, 9, 0}));
  EXPECT_EQ(at(padding_image(image, 1, "l"), 0, 0), TRANSPARENT);
}

// One-band and three-band images both come out with four bands and alpha 255, since the padding
// may need transparency. One row on top makes the 2 x 2 grey image 3 tall, so (1, 2) is its last
// pixel.
TEST(PaddingImage, MakesOtherModesRgba) {
  const VImage grey = padding_image(flat_bands(2, 2, {90}), 1, "t", RED);
  ASSERT_EQ(grey.bands(), 4);
  EXPECT_EQ(at(grey, 0, 0), RED);
  EXPECT_EQ(at(grey, 1, 2), (Rgba{90, 90, 90, 255}));
  const VImage rgb = padding_image(flat_bands(2, 2, {1, 2, 3}), 1, "r");
  ASSERT_EQ(rgb.bands(), 4);
  EXPECT_EQ(at(rgb, 1, 1), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(at(rgb, 2, 1), TRANSPARENT);
}

// The overload for optional images passes absence through. Even -100 does not throw then, as there
// is no image whose size could become too small.
TEST(PaddingImage, AbsentImageGivesAbsentResult) {
  EXPECT_FALSE(padding_image(std::optional<VImage>{}, 10, "tlrb", WHITE).has_value());
  EXPECT_FALSE(padding_image(std::optional<VImage>{}, -100, "tb").has_value());
  const auto present = padding_image(std::optional<VImage>{flat(2, 2, RED)}, 1, "t");
  ASSERT_TRUE(present.has_value());
  EXPECT_EQ(present->height(), 3);
}

// The size counts once for each named side: 5 - 5 - 5 = -5 rows for "tb", and 5 - 3 - 3 = -1
// columns for "lr". A side of exactly 0 is refused as well, here by new_canvas.
TEST(PaddingImage, RefusesACanvasWithoutArea) {
  EXPECT_EQ(error_text([] { padding_image(flat(5, 5, RED), -5, "tb"); }),
            "padding a 5 x 5 image by -5 on \"tb\" would make a 5 x -5 canvas; both sides must be at least 1");
  EXPECT_THROW(padding_image(flat(5, 5, RED), -3, "lr"), Error);
  EXPECT_THROW(new_canvas(0, 3), Error);
}

// Pasting overwrites and does not blend, so a transparent pixel makes a hole in a white canvas.
// The canvas passed in stays as it was, which is why it can be used again for each paste below.
TEST(Paste, ReplacesEveryChannelAndCutsWhatFallsOutside) {
  const VImage canvas = flat(4, 4, WHITE);
  const VImage hole = paste(canvas, flat(1, 1, TRANSPARENT), 2, 1);
  EXPECT_EQ(at(hole, 2, 1), TRANSPARENT);
  EXPECT_EQ(at(hole, 1, 1), WHITE);

  // At (-1, 2) the first source column and the last source row fall off the 4 x 4 canvas. Source
  // columns 1 and 2 land at x 0 and 1, source rows 0 and 1 at y 2 and 3.
  const VImage cut = paste(canvas, marked(3, 3), -1, 2);
  ASSERT_EQ(cut.width(), 4);
  ASSERT_EQ(cut.height(), 4);
  EXPECT_EQ(at(cut, 0, 2), marked_pixel(1, 0));
  EXPECT_EQ(at(cut, 1, 3), marked_pixel(2, 1));
  EXPECT_EQ(at(cut, 2, 2), WHITE);
  EXPECT_EQ(at(cut, 0, 1), WHITE);
  // An image wholly outside is no error: the result equals the canvas.
  EXPECT_EQ(all_pixels(paste(canvas, marked(3, 3), 9, -9)), all_pixels(canvas));
}

// The canvas decides the number of bands. A pixel with alpha 0 still brings its colour 7, 8, 9
// onto an RGB canvas, and a grey 40 becomes 40 in all three bands.
TEST(Paste, OntoRgbDropsAlphaAndKeepsColour) {
  const VImage canvas = flat_bands(3, 1, {255, 255, 255});
  const VImage result = paste(canvas, flat(1, 1, Rgba{7, 8, 9, 0}), 1, 0);
  ASSERT_EQ(result.bands(), 3);
  EXPECT_EQ(at(result, 1, 0), (Rgba{7, 8, 9, 255}));
  EXPECT_EQ(at(paste(canvas, flat_bands(1, 1, {40}), 2, 0), 2, 0), (Rgba{40, 40, 40, 255}));
}

// Takes paste as the reference and asks paste_by_joining for the same pixels. The positions cover
// the inside, the corners, images touching an edge and images hanging over one: the 2 x 1 image at
// (5, 4) loses its right pixel, at (-1, 2) its left one. The 6 x 5 image covers the whole canvas
// at (0, 0).
TEST(Paste, ByJoiningGivesThePasteResult) {
  const VImage canvas = marked(6, 5);
  for (auto [x, y] : {std::pair{2, 1}, {0, 0}, {4, 3}, {0, 3}, {5, 4}, {-1, 2}, {3, 4}}) {
    for (const VImage& image : {flat(2, 1, Rgba{1, 2, 3, 255}), flat(1, 1, Rgba{9, 9, 9, 0}), flat(6, 5, WHITE)}) {
      EXPECT_EQ(all_pixels(paste_by_joining(canvas, image, x, y)), all_pixels(paste(canvas, image, x, y)))
          << image.width() << " x " << image.height() << " at " << x << ", " << y;
    }
  }
}

TEST(Resize, StrongReductionKeepsFlatColoursExact) {
  // Scaled to a tenth, libvips' own 8-bit kernel made white 253.
  const VImage white = resize_image_with_width(flat_bands(2000, 50, {255, 255, 255}), 200);
  // The minimum runs over all pixels and bands, and 255 is the highest 8-bit value, so this one
  // check proves that no pixel got darker.
  EXPECT_EQ(white.min(), 255.0);
  EXPECT_EQ(white.bands(), 3);
}

// The 10 wide image leaves 5 of 15 columns free: none go to its left when left aligned, all 5 when
// right aligned, and the half of 2.5 becomes 2 when centred. It starts at y = 2, right below the 2
// rows of the red one.
TEST(ConcatenateImage, StacksTopDownWithTheColumnAlignment) {
  struct Case {
    ColumnAlign align;
    int narrow_x;
  };
  for (const Case c : {Case{ColumnAlign::Left, 0}, Case{ColumnAlign::Center, 2}, Case{ColumnAlign::Right, 5}}) {
    const VImage result = concatenate_image({flat(15, 2, RED), flat(10, 3, BLUE)}, c.align);
    ASSERT_EQ(result.width(), 15);
    ASSERT_EQ(result.height(), 5);
    EXPECT_EQ(at(result, 0, 0), RED);
    EXPECT_EQ(at(result, 14, 1), RED);
    EXPECT_EQ(at(result, c.narrow_x, 2), BLUE) << c.narrow_x;
    EXPECT_EQ(at(result, c.narrow_x + 9, 4), BLUE) << c.narrow_x;
    // The neighbours on both sides must still be transparent. The guards keep the probes inside
    // the picture: left aligned there is no column before the image, and right aligned 5 + 10 = 15
    // is already past the last one.
    if (c.narrow_x > 0) {
      EXPECT_EQ(at(result, c.narrow_x - 1, 2), TRANSPARENT) << c.narrow_x;
    }
    if (c.narrow_x + 10 < 15) {
      EXPECT_EQ(at(result, c.narrow_x + 10, 4), TRANSPARENT) << c.narrow_x;
    }
  }
}

// Images follow each other along the axis, and the alignment moves the smaller one across it. In a
// row, 50 - 20 = 30 rows are free, so the red image starts at 30, 15 or 0; in a column, 15 - 10 =
// 5 columns are free, so the blue one starts at 5, 2 or 0.
TEST(MergeImages, JoinsARowOrColumnAlignedAcross) {
  struct Case {
    Axis axis;
    MergeAlign align;
    int first_across, second_across;
  };
  // Row: 4 x 20 then 6 x 50. Column: 15 x 2 then 10 x 3.
  const Case cases[] = {
      {Axis::Row, MergeAlign::End, 30, 0},      {Axis::Row, MergeAlign::Center, 15, 0},
      {Axis::Row, MergeAlign::Start, 0, 0},     {Axis::Column, MergeAlign::End, 0, 5},
      {Axis::Column, MergeAlign::Center, 0, 2}, {Axis::Column, MergeAlign::Start, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string label = "axis " + std::to_string(int(c.axis)) + " align " + std::to_string(int(c.align));
    if (c.axis == Axis::Row) {
      const VImage result = merge_images({flat(4, 20, RED), flat(6, 50, BLUE)}, c.axis, c.align);
      ASSERT_EQ(result.width(), 10) << label;
      ASSERT_EQ(result.height(), 50) << label;
      EXPECT_EQ(at(result, 0, c.first_across), RED) << label;
      EXPECT_EQ(at(result, 3, c.first_across + 19), RED) << label;
      if (c.first_across > 0) {
        EXPECT_EQ(at(result, 0, c.first_across - 1), TRANSPARENT) << label;
      }
      if (c.first_across + 20 < 50) {
        EXPECT_EQ(at(result, 3, c.first_across + 20), TRANSPARENT) << label;
      }
      // Blue begins at x = 4, straight after the 4 red columns, and fills the full height of 50,
      // so it stays at y = 0 under all three alignments.
      EXPECT_EQ(at(result, 4, 0), BLUE) << label;
      EXPECT_EQ(at(result, 9, 49), BLUE) << label;
    } else {
      const VImage result = merge_images({flat(15, 2, RED), flat(10, 3, BLUE)}, c.axis, c.align);
      ASSERT_EQ(result.width(), 15) << label;
      ASSERT_EQ(result.height(), 5) << label;
      EXPECT_EQ(at(result, 14, 1), RED) << label;
      EXPECT_EQ(at(result, c.second_across, 2), BLUE) << label;
      EXPECT_EQ(at(result, c.second_across + 9, 4), BLUE) << label;
      if (c.second_across > 0) {
        EXPECT_EQ(at(result, c.second_across - 1, 2), TRANSPARENT) << label;
      }
    }
  }
}

// Each message names the function that was called, so an error from concatenate_image must not
// carry the name of merge_images.
TEST(MergeImages, EmptyListsAreErrors) {
  EXPECT_EQ(error_text([] { merge_images({}); }), "merge_images needs at least one image, got an empty list");
  EXPECT_EQ(error_text([] { concatenate_image({}); }), "concatenate_image needs at least one image, got an empty list");
}

// Walking from the right, the last image of the list is placed first: 12500 - 200 - 1935 = 10365,
// then 10365 - 200 - 532 = 9633. The absent image between them takes up neither width nor a gap.
TEST(AppendImageBySide, FromTheRightWalksBackwardsWithAGapRightOfEachImage) {
  VImage background = flat(12500, 1000, WHITE);
  // A second handle to the same image. The call gives `background` a new picture and must not draw
  // into the pixels that both handles share, which the last check on `original` confirms.
  const VImage original = background;
  append_image_by_side(background, {flat(532, 1000, RED), std::nullopt, flat(1935, 1000, BLUE)}, Side::Right);
  ASSERT_EQ(background.width(), 12500);
  ASSERT_EQ(background.height(), 1000);
  // B at 10365..12299, then the 200 gap; A at 9633..10164.
  EXPECT_EQ(at(background, 12499, 500), WHITE);
  EXPECT_EQ(at(background, 12300, 500), WHITE);
  EXPECT_EQ(at(background, 12299, 999), BLUE);
  EXPECT_EQ(at(background, 10365, 0), BLUE);
  EXPECT_EQ(at(background, 10364, 0), WHITE);
  EXPECT_EQ(at(background, 10165, 0), WHITE);
  EXPECT_EQ(at(background, 10164, 0), RED);
  EXPECT_EQ(at(background, 9633, 0), RED);
  EXPECT_EQ(at(background, 9632, 0), WHITE);
  EXPECT_EQ(at(original, 10365, 0), WHITE) << "other handles keep the old background";

  VImage started = flat(100, 10, WHITE);
  append_image_by_side(started, {flat(10, 10, RED)}, Side::Right, 20, true);
  // x = 100 - 20 - 10 - 20 = 50: a right margin of twice the gap.
  EXPECT_EQ(at(started, 49, 0), WHITE);
  EXPECT_EQ(at(started, 50, 0), RED);
  EXPECT_EQ(at(started, 59, 0), RED);
  EXPECT_EQ(at(started, 60, 0), WHITE);
}

// From the left the gap comes after each image: red fills 0 to 19 and blue starts at 20 + 200 =
// 220. With is_start one gap goes first and moves both by 200. The absent image at the head of the
// list must not add a gap of its own.
TEST(AppendImageBySide, FromTheLeftStartsAtTheEdgeOrAfterOneGap) {
  struct Case {
    bool is_start;
    int first_x, second_x;
  };
  for (const Case c : {Case{false, 0, 220}, Case{true, 200, 420}}) {
    VImage background = flat(1200, 10, WHITE);
    append_image_by_side(background, {std::nullopt, flat(20, 10, RED), flat(532, 10, BLUE)}, Side::Left, 200,
                         c.is_start);
    EXPECT_EQ(at(background, c.first_x, 5), RED) << c.is_start;
    EXPECT_EQ(at(background, c.first_x + 19, 5), RED) << c.is_start;
    EXPECT_EQ(at(background, c.first_x + 20, 5), WHITE) << c.is_start;
    EXPECT_EQ(at(background, c.second_x - 1, 5), WHITE) << c.is_start;
    EXPECT_EQ(at(background, c.second_x, 5), BLUE) << c.is_start;
    EXPECT_EQ(at(background, c.second_x + 531, 5), BLUE) << c.is_start;
    EXPECT_EQ(at(background, c.second_x + 532, 5), WHITE) << c.is_start;
    if (c.first_x > 0) {
      EXPECT_EQ(at(background, c.first_x - 1, 5), WHITE);
    }
  }
}

// A negative gap makes images overlap. Red fills x 0 to 3 after scaling, the next image starts at
// 4 - 2 = 2 and fills 2 to 4, so it replaces two red columns and one white one with transparency.
TEST(AppendImageBySide, ScalesToTheBackgroundHeightAndOverwritesOverlaps) {
  VImage background = flat(30, 8, WHITE);
  // 2 x 4 scaled to height 8 is 4 wide; the transparent one overlaps it.
  append_image_by_side(background, {flat(2, 4, RED), flat(3, 8, TRANSPARENT)}, Side::Left, -2);
  EXPECT_EQ(at(background, 0, 7), RED);
  EXPECT_EQ(at(background, 1, 0), RED);
  EXPECT_EQ(at(background, 2, 0), TRANSPARENT);
  EXPECT_EQ(at(background, 4, 3), TRANSPARENT);
  EXPECT_EQ(at(background, 5, 3), WHITE);
}

TEST(Resize, RoundsTheOtherSideHalfToEven) {
  struct Case {
    int width, height;
    bool by_height;
    int target;
    int expected_width, expected_height;
  };
  const Case cases[] = {
      {5, 2, true, 1, 2, 1},  {7, 2, true, 1, 4, 1},  {1900, 1240, true, 1000, 1532, 1000}, {2, 5, false, 1, 1, 2},
      {2, 7, false, 1, 1, 4}, {3, 4, false, 6, 6, 8}, {10, 10, true, 10, 10, 10},
  };
  for (const Case& c : cases) {
    const VImage image = flat(c.width, c.height, RED);
    const VImage result =
        c.by_height ? resize_image_with_height(image, c.target) : resize_image_with_width(image, c.target);
    EXPECT_EQ(result.width(), c.expected_width) << c.width << " x " << c.height << " to " << c.target;
    EXPECT_EQ(result.height(), c.expected_height) << c.width << " x " << c.height << " to " << c.target;
  }
}

// The line about a bad seek is dropped so that the real cause stands alone. The remaining lines
// are joined with one space, and empty lines and trailing blanks leave no trace in the text.
TEST(LibraryMessage, JoinsTheLinesAndLeavesOutTheNotesOfReadsPastTheEnd) {
  EXPECT_EQ(library_message(vips::VError("p.heic: bad seek to 4855\nheifload: bad image dimensions on decode\n\n")),
            "heifload: bad image dimensions on decode");
  EXPECT_EQ(library_message(vips::VError("VipsJpeg: Premature end of JPEG file\n\nVipsJpeg: out of order read\n ")),
            "VipsJpeg: Premature end of JPEG file VipsJpeg: out of order read");
}

// Both reductions lie beyond that limit: 762 to 2 is 381 times, and 1000 to 2 is 500 times, which
// takes the width from 4000 to 8. The flat colour must come through unchanged.
TEST(Resize, ReductionsPastTheKernelsReachStillScale) {
  // A bar's text under a photo 8 pixels wide: libvips' kernel alone stops
  // at reductions of about 333 times.
  const VImage text = resize_image(flat_bands(762, 152, {40, 40, 40}), 2, 1);
  ASSERT_EQ(text.width(), 2);
  ASSERT_EQ(text.height(), 1);
  EXPECT_EQ(at(text, 1, 0), (Rgba{40, 40, 40, 255}));
  const VImage logo = resize_image_with_height(flat(4000, 1000, Rgba{200, 100, 50, 255}), 2);
  ASSERT_EQ(logo.width(), 8);
  EXPECT_EQ(at(logo, 7, 1), (Rgba{200, 100, 50, 255}));
}

// Scaling must not change the number of bands: RGBA stays at four when halved, and grey stays at
// one when doubled from 8 x 6 to 16 x 12.
TEST(Resize, KeepsFlatColoursAndTheMode) {
  const VImage rgba = resize_image_with_height(flat(8, 6, Rgba{200, 100, 50, 255}), 3);
  ASSERT_EQ(rgba.width(), 4);
  EXPECT_EQ(rgba.bands(), 4);
  EXPECT_EQ(at(rgba, 0, 0), (Rgba{200, 100, 50, 255}));
  EXPECT_EQ(at(rgba, 3, 2), (Rgba{200, 100, 50, 255}));
  const VImage grey = resize_image_with_width(flat_bands(8, 6, {90}), 16);
  EXPECT_EQ(grey.bands(), 1);
  EXPECT_EQ(grey.height(), 12);
  EXPECT_EQ(at(grey, 7, 7), (Rgba{90, 90, 90, 255}));
}

TEST(Resize, TransparentPixelsLendNoColour) {
  // Left half opaque blue, right half transparent red: any red in the
  // shrunken picture would come from the transparent pixels.
  const VImage image = paste(flat(8, 4, BLUE), flat(4, 4, Rgba{255, 0, 0, 0}), 4, 0);
  const VImage result = resize_image_with_height(image, 2);
  ASSERT_EQ(result.width(), 4);
  for (int x = 0; x < 4; ++x) {
    const Rgba p = at(result, x, 0);
    // With alpha 0 the colour cannot be seen, so its values are not checked. The others may be off
    // by 1 from rounding.
    if (p.a == 0) continue;
    EXPECT_LE(p.r, 1) << "x " << x << ": " << p;
    EXPECT_GE(p.b, 254) << "x " << x << ": " << p;
  }
  EXPECT_EQ(at(result, 0, 0).a, 255);
  // Column 2 is the first one of the transparent half. Its alpha must be below 255, or the loop
  // above could pass on a result that had lost its transparency.
  EXPECT_LT(at(result, 2, 1).a, 255);
}

// A target below 1 is refused, and so is a valid target whose other side rounds to 0: 5 / 200 =
// 0.025 columns, or 1 / 300 of a row. At the other end, 100000 times 100000 is ten thousand
// million columns, more than a 32-bit int can hold.
TEST(Resize, RefusesToScaleToNothing) {
  EXPECT_EQ(error_text([] { resize_image_with_height(flat(5, 2, RED), 0); }),
            "scaling a 5 x 2 image to height 0: the height must be at least 1");
  EXPECT_EQ(error_text([] { resize_image_with_height(flat(5, 200, RED), 1); }),
            "scaling a 5 x 200 image to height 1 leaves a width of 0");
  EXPECT_EQ(error_text([] { resize_image_with_width(flat(5, 2, RED), -4); }),
            "scaling a 5 x 2 image to width -4: the width must be at least 1");
  EXPECT_THROW(resize_image_with_width(flat(300, 1, RED), 1), Error);
  EXPECT_EQ(error_text([] { resize_image_with_height(flat(100000, 1, RED), 100000); }),
            "scaling a 100000 x 1 image to height 100000 makes it wider than an image may be");
}

// Half the difference, rounded down, goes on both short sides, so an odd difference leaves the
// result one pixel short of square: 6 x 3 gets 1 row above and below and becomes 6 x 5, and 6000 x
// 4001 gets 999 twice and becomes 6000 x 5999.
TEST(SquareImage, PadsTheShortSidesWithWhiteInTheImagesMode) {
  struct Case {
    int width, height;
    int square_width, square_height;
    int x, y;  // where the image lands
  };
  const Case cases[] = {
      {4, 6, 6, 6, 1, 0},
      {6, 3, 6, 5, 0, 1},
      {8, 5, 8, 7, 0, 1},
      {4000, 6000, 6000, 6000, 1000, 0},
      {6000, 4001, 6000, 5999, 0, 999},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height);
    const VImage result = square_image(flat_bands(c.width, c.height, {10, 20, 30}));
    ASSERT_EQ(result.width(), c.square_width) << label;
    ASSERT_EQ(result.height(), c.square_height) << label;
    EXPECT_EQ(result.bands(), 3) << label;
    const Rgba photo{10, 20, 30, 255};
    EXPECT_EQ(at(result, 0, 0), c.x + c.y > 0 ? WHITE : photo) << label;
    EXPECT_EQ(at(result, c.x, c.y), photo) << label;
    EXPECT_EQ(at(result, c.x + c.width - 1, c.y + c.height - 1), photo) << label;
    EXPECT_EQ(at(result, c.square_width - 1, c.square_height - 1), WHITE) << label;
    if (c.x > 0) {
      EXPECT_EQ(at(result, c.x - 1, 0), WHITE) << label;
    }
    if (c.y > 0) {
      EXPECT_EQ(at(result, 0, c.y - 1), WHITE) << label;
    }
  }
}

TEST(SquareImage, KeepsGreyAndRgbaModesAndHandsBackASquareItself) {
  const VImage grey = square_image(flat_bands(2, 4, {0}));
  ASSERT_EQ(grey.bands(), 1);
  // Read with getpoint, which returns the stored bands as they are: one value, 255 for the white
  // border and 0 for the image.
  EXPECT_EQ(grey.getpoint(0, 0), std::vector<double>{255});
  EXPECT_EQ(grey.getpoint(1, 0), std::vector<double>{0});
  const VImage rgba = square_image(flat(4, 2, TRANSPARENT));
  ASSERT_EQ(rgba.bands(), 4);
  EXPECT_EQ(at(rgba, 0, 0), WHITE);
  EXPECT_EQ(at(rgba, 0, 1), TRANSPARENT);
  const VImage square = flat(3, 3, RED);
  // Compares the underlying image pointers, not the pixels: a square input comes back as the same
  // image, with nothing built on top of it.
  EXPECT_EQ(square_image(square).get_image(), square.get_image());
}

// Byte i holds i * 5, and the last of the 45 bytes is 44 * 5 = 220, so none wraps. Pixel (4, 2)
// starts at byte (2 * 5 + 4) * 3 = 42 and therefore reads 210, 215, 220.
TEST(ImageFromPixels, CopiedOrTakenOverTheSamePixelsOutliveTheirSource) {
  const auto pixels = [] {
    std::vector<std::uint8_t> bytes(5 * 3 * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5);
    return bytes;
  };
  // Declared outside the block so that the images live longer than the vectors they were made
  // from.
  VImage copied;
  VImage taken;
  {
    const std::vector<std::uint8_t> source = pixels();
    std::vector<std::uint8_t> moved = pixels();
    copied = image_from_pixels(source, 5, 3, 3);
    taken = image_from_pixels(std::move(moved), 5, 3, 3);
  }
  // Read after both vectors are gone; the taken image is then released
  // with the pixels it owns (a sanitizer run tells a leak or a double free).
  for (const VImage& image : {copied, taken}) {
    ASSERT_EQ(image.interpretation(), VIPS_INTERPRETATION_sRGB);
    EXPECT_EQ(at(image, 0, 0), (Rgba{0, 5, 10, 255}));
    EXPECT_EQ(at(image, 4, 2), (Rgba{210, 215, 220, 255}));
  }
  // One byte short of the 5 * 3 * 3 = 45 that are needed; it must be refused, as reading the last
  // pixel would run past the end.
  EXPECT_THROW(image_from_pixels(std::vector<std::uint8_t>(44), 5, 3, 3), Error);
}

// Only exact halves go to the even side: 2.4999 and 2.5001 still go to their nearest, 2 and 3.
// Negative halves follow the same rule, so -1.5 gives -2 and -0.5 gives 0.
TEST(RoundHalfEven, SendsHalvesToTheEvenNeighbour) {
  const std::pair<double, int> cases[] = {{2.5, 2},    {3.5, 4},    {0.5, 0},  {1.5, 2},  {1532.26, 1532},
                                          {2.4999, 2}, {2.5001, 3}, {-0.5, 0}, {-1.5, -2}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(round_half_even(value), expected) << value;
}

}  // namespace
}  // namespace vellora::raster
