// Texts rendered into images: shaped with HarfBuzz, rasterised with
// FreeType, antialiased.
#pragma once

#include "raster/colour.h"
#include "raster/drawing.h"
#include "raster/font.h"

#include <vips/vips8>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vellora::raster {

// A text shaped and measured in one font at that font's size, as
// text_to_image() sets it (empty content as three spaces), which can be
// drawn at any scale. It lends the font, which must outlive it.
class TextRun {
public:
  // Throws as text_to_image() does.
  TextRun(std::string_view content, const Font& font);

  // The size of text_to_image()'s image of the text.
  int width() const { return m_width; }
  int height() const { return m_height; }

  // Lays the text over `canvas` in `fill`, scaled by `scale_x` across and
  // `scale_y` down, with the top-left corner of its text_to_image() image at
  // (x, y) (fractional pixels): each glyph is drawn at that size and place
  // rather than scaled from the large image. Pixels outside `clip` are left
  // alone.
  void draw(RgbCanvas& canvas, double x, double y, double scale_x, double scale_y, Rgba fill, const Area& clip) const;

  // text_to_image()'s image: `fill` with the glyphs' coverage as alpha.
  vips::VImage to_image(Rgba fill) const;

private:
  struct Glyph {
    unsigned int index = 0;
    int origin_x = 0;  // pixels, from the left edge
    int baseline = 0;  // pixels, from the top edge
    int left = 0;      // of its coverage, from the top-left corner
    int top = 0;
    int width = 0;
    int rows = 0;
  };

  // The glyphs' coverage, each glyph rendered scaled by `scale_x` across
  // and `scale_y` down with the text's top-left corner at (x, y), in a
  // window `columns` x `rows` whose top-left pixel is (left, top); where
  // glyphs overlap, a pixel keeps the stronger coverage. Ink outside the
  // window is dropped.
  std::vector<std::uint8_t> coverage(double x, double y, double scale_x, double scale_y, int left, int top,
                                     int columns, int rows) const;

  const Font* m_font;
  std::string m_what;
  std::vector<Glyph> m_glyphs;
  int m_width = 0;
  int m_height = 0;
};

// `content` (UTF-8) set in `bold_font` when `is_bold`, else in `font`, on an
// RGBA canvas of exactly the text's measured size: as wide as its advance,
// or as its ink where that reaches further right; as high as from the font's
// ascent line down to the lowest drawn pixel ("--" ends above the baseline),
// or to the baseline when nothing is drawn at all; at least one pixel wide.
// The drawing origin is the top-left corner with the ascent line on the top
// edge, so ink left of the origin or above the ascent line is cut off (tall
// stacked accents, an italic hook reaching left). A pixel carries `fill` with
// the glyphs' coverage of it as alpha; uncovered pixels are TRANSPARENT.
// Empty content is set as three spaces, giving a transparent image a text's
// height high. Throws vellora::Error when the text would be wider than
// 10,000,000 pixels or hold more than 2^30 of them.
vips::VImage text_to_image(std::string_view content, const Font& font, const Font& bold_font, bool is_bold = false,
                           Rgba fill = BLACK);

}  // namespace vellora::raster
