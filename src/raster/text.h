// Texts rendered into images: shaped with HarfBuzz, rasterised with
// FreeType, antialiased.
#pragma once

#include "raster/colour.h"
#include "raster/font.h"

#include <vips/vips8>

#include <string_view>

namespace vellora::raster {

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
