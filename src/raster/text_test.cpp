/*
 * Compares the images made from texts with what FreeType reports for the same glyphs. metrics_of()
 * loads one character without hinting, as TextRun does, and the tests work out the expected width,
 * height and pixels from its numbers. Each test runs at every pixel size listed at the end, with a
 * regular and a bold font opened at that size.
 */
#include "raster/text.h"

#include "support/fonts.h"
#include "support/raster_support.h"
#include "util/errors.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vellora::raster {
namespace {

using testing::all_pixels;
using testing::at;

const char* const REGULAR = vellora::testing::REGULAR_FONT;
const char* const BOLD = vellora::testing::BOLD_FONT;

// What FreeType itself says about one glyph, unhinted, at a pixel size.
struct GlyphMetrics {
  int ascent;    // of the font, pixels
  int advance;   // pixels, rounded up
  int ink_left;  // bitmap_left
  int ink_top;   // bitmap_top: rows above the baseline
  int ink_width;
  int ink_rows;
  // Row by row, ink_width bytes to a row, without the padding of FreeType's bitmap.
  std::vector<unsigned char> coverage;
};

GlyphMetrics metrics_of(const Font& font, char32_t character) {
  FT_Face face = font.face();
  // A failure is recorded but does not stop the function, since GoogleTest's ASSERT macros cannot
  // be used where a value is returned.
  EXPECT_EQ(FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
  const FT_GlyphSlot slot = face->glyph;
  // FreeType counts in 1/64 pixel, so adding 63 before dividing rounds up: 2650 becomes 2713 / 64
  // = 42. The glyph slot is overwritten by the next load on this face, hence the copies.
  GlyphMetrics m{static_cast<int>((face->size->metrics.ascender + 63) / 64),
                 static_cast<int>((slot->advance.x + 63) / 64),
                 slot->bitmap_left,
                 slot->bitmap_top,
                 static_cast<int>(slot->bitmap.width),
                 static_cast<int>(slot->bitmap.rows),
                 {}};
  for (int y = 0; y < m.ink_rows; ++y) {
    // Rows lie `pitch` bytes apart, which may be more than the width.
    for (int x = 0; x < m.ink_width; ++x) m.coverage.push_back(slot->bitmap.buffer[y * slot->bitmap.pitch + x]);
  }
  return m;
}

// The leading :: picks GoogleTest's namespace; inside vellora a plain `testing` would find the
// project's own. A new fixture, and so new fonts, is made for each test.
class TextToImage : public ::testing::TestWithParam<int> {
protected:
  Font regular = Font::open(REGULAR, GetParam());
  Font bold = Font::open(BOLD, GetParam());
};

TEST_P(TextToImage, SingleGlyphOnTheBaselineIsAsHighAsTheAscent) {
  const GlyphMetrics h = metrics_of(regular, U'H');
  const vips::VImage image = text_to_image("H", regular, bold);
  // The advance decides the width unless the ink reaches further right.
  EXPECT_EQ(image.width(), std::max(h.advance, h.ink_left + h.ink_width));
  EXPECT_EQ(image.height(), h.ascent);
  EXPECT_EQ(image.bands(), 4);

  // The glyph's bitmap sits with its top ink_top rows above the baseline.
  const int top = h.ascent - h.ink_top;
  const std::vector<Rgba> pixels = all_pixels(image);
  int checked_full = 0;
  for (int y = 0; y < h.ink_rows; ++y) {
    for (int x = 0; x < h.ink_width; ++x) {
      const unsigned char coverage = h.coverage[std::size_t(y * h.ink_width + x)];
      const Rgba p = pixels[std::size_t((top + y) * image.width() + h.ink_left + x)];
      if (coverage == 0) {
        EXPECT_EQ(p, TRANSPARENT) << x << ", " << y;
      } else {
        // With opaque black the alpha equals the coverage: 100 gives (100 * 255 + 127) / 255 =
        // 100.
        EXPECT_EQ(p, (Rgba{0, 0, 0, coverage})) << x << ", " << y;
        checked_full += coverage == 255;
      }
    }
  }
  // Guards against a pass on a glyph so faint, or so empty, that no pixel is fully covered.
  EXPECT_GT(checked_full, 0);
  for (int x = 0; x < image.width(); ++x) EXPECT_EQ(pixels[std::size_t(x)], TRANSPARENT) << "row 0 lies above H";
}

TEST_P(TextToImage, DescenderReachesBelowTheBaseline) {
  const GlyphMetrics g = metrics_of(regular, U'g');
  ASSERT_GT(g.ink_rows, g.ink_top) << "g must reach below the baseline";
  const vips::VImage image = text_to_image("g", regular, bold, false, Rgba{200, 10, 20, 255});
  // The baseline lies `ascent` rows down and the ink ends ink_rows - ink_top below it. With an
  // ascent of 43, 22 rows above the baseline and 31 in all, the height is 52.
  EXPECT_EQ(image.height(), g.ascent + g.ink_rows - g.ink_top);
  EXPECT_EQ(image.width(), std::max(g.advance, g.ink_left + g.ink_width));
  // Every drawn pixel carries the fill colour; only its alpha varies.
  for (const Rgba& p : all_pixels(image)) {
    if (p.a > 0) {
      // Alpha is set to 255 on the left so that only the colour is compared.
      ASSERT_EQ((Rgba{p.r, p.g, p.b, 255}), (Rgba{200, 10, 20, 255}));
    } else {
      ASSERT_EQ(p, TRANSPARENT);
    }
  }
}

TEST_P(TextToImage, InkAboveTheBaselineEndsTheImageAtItsLowestRow) {
  const GlyphMetrics dash = metrics_of(regular, U'-');
  ASSERT_LT(dash.ink_rows, dash.ink_top) << "a hyphen must float above the baseline";
  const vips::VImage image = text_to_image("--", regular, bold);
  EXPECT_EQ(image.height(), dash.ascent - dash.ink_top + dash.ink_rows);
  // The last row holds ink.
  EXPECT_GT(image.extract_area(0, image.height() - 1, image.width(), 1).extract_band(3).max(), 0.0);
}

TEST_P(TextToImage, MarksWithoutAdvanceStillMakeAnImage) {
  const vips::VImage image = text_to_image("\u200B", regular, bold);  // zero-width space
  // Nothing advances and nothing is inked, so the width falls back to its minimum of 1 and the
  // height to the ascent.
  EXPECT_EQ(image.width(), 1);
  EXPECT_EQ(image.height(), metrics_of(regular, U' ').ascent);
}

TEST_P(TextToImage, ATextTooLargeForAnImageIsRefused) {
  // 300,000 advances of at least 30 pixels pass the 10,000,000-pixel limit.
  EXPECT_THROW(text_to_image(std::string(300000, 'W'), regular, bold), Error);
}

TEST_P(TextToImage, BoldTextIsSetInTheBoldFont) {
  const GlyphMetrics regular_h = metrics_of(regular, U'H');
  const GlyphMetrics bold_h = metrics_of(bold, U'H');
  // If both fonts gave H the same advance, the widths below could not tell which one was used.
  ASSERT_NE(regular_h.advance, bold_h.advance);
  EXPECT_EQ(text_to_image("H", regular, bold, true).width(),
            std::max(bold_h.advance, bold_h.ink_left + bold_h.ink_width));
  EXPECT_EQ(text_to_image("H", regular, bold, false).width(),
            std::max(regular_h.advance, regular_h.ink_left + regular_h.ink_width));
}

TEST_P(TextToImage, EmptyTextIsThreeTransparentSpaces) {
  const GlyphMetrics space = metrics_of(regular, U' ');
  const vips::VImage image = text_to_image("", regular, bold);
  // Three advances summed in 1/64 pixel, then rounded up.
  FT_Load_Char(regular.face(), U' ', FT_LOAD_NO_HINTING);
  // Rounding each advance first could give too much: for 650, three together give (1950 + 63) / 64
  // = 31, while three rounded ones give 33.
  EXPECT_EQ(image.width(), static_cast<int>((3 * regular.face()->glyph->advance.x + 63) / 64));
  EXPECT_EQ(image.height(), space.ascent);
  // Band 3 is alpha, so a maximum of 0 means that no pixel is drawn.
  EXPECT_EQ(image.extract_band(3).max(), 0.0);
  const vips::VImage spaces = text_to_image("   ", regular, bold);
  EXPECT_EQ(spaces.width(), image.width());
  EXPECT_EQ(spaces.height(), image.height());
}

TEST_P(TextToImage, LongerTextsAdvanceFurther) {
  const vips::VImage one = text_to_image("H", regular, bold);
  const vips::VImage two = text_to_image("HH", regular, bold);
  // Its advance is already rounded up, hence the tolerance of 1 below: 10.2 pixels count as 11,
  // twice that is 22, but two real advances make 20.4, rounded up to 21.
  const GlyphMetrics h = metrics_of(regular, U'H');
  // No kerning between two H: the second starts one advance on.
  EXPECT_NEAR(two.width(), 2 * h.advance, 1);
  EXPECT_EQ(two.height(), one.height());
}

// The suffix names the runs "40px" and "240px"; GoogleTest allows only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(PixelSizes, TextToImage, ::testing::Values(40, 240),
                         [](const ::testing::TestParamInfo<int>& size) { return std::to_string(size.param) + "px"; });

}  // namespace
}  // namespace vellora::raster
