#include "raster/text.h"

#include "raster/compose.h"
#include "util/errors.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellora::raster {

namespace {

// One rendered glyph's coverage, placed in canvas coordinates.
struct PlacedGlyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;
};

// HarfBuzz positions and FreeType metrics are in 1/64 pixel.
int round_26_6(hb_position_t value) { return static_cast<int>((static_cast<std::int64_t>(value) + 32) >> 6); }
int ceil_26_6(std::int64_t value) { return static_cast<int>((value + 63) >> 6); }

// A text image holds at most this many pixels (4 GiB of RGBA).
constexpr std::int64_t MAX_TEXT_PIXELS = std::int64_t(1) << 30;

using Buffer = std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)>;

}  // namespace

vips::VImage text_to_image(std::string_view content, const Font& font, const Font& bold_font, bool is_bold,
                           Rgba fill) {
  const Font& chosen = is_bold ? bold_font : font;
  const std::string text = content.empty() ? std::string("   ") : std::string(content);
  const std::string what = "drawing the text \"" + text + "\" in " + chosen.path().string();

  Buffer buffer(hb_buffer_create(), &hb_buffer_destroy);
  hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(chosen.hb_font(), buffer.get(), nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

  FT_Face face = chosen.face();
  const int ascent = ceil_26_6(face->size->metrics.ascender);
  // Refused before any glyph is drawn, from the advances and the font's
  // line height.
  std::int64_t total_advance = 0;
  for (unsigned int i = 0; i < count; ++i) total_advance += std::abs(positions[i].x_advance);
  const std::int64_t line_height = ceil_26_6(face->size->metrics.ascender - face->size->metrics.descender);
  const std::int64_t estimated_width = (total_advance + 63) / 64;
  if (estimated_width > VIPS_MAX_COORD || estimated_width * line_height > MAX_TEXT_PIXELS) {
    throw Error(what.substr(0, 200) + ": the text would be about " + std::to_string(estimated_width) + " x " +
                std::to_string(line_height) + " pixels, larger than an image may be");
  }
  std::vector<PlacedGlyph> glyphs;
  std::int64_t pen = 0;
  int ink_right = 0;
  int lowest = -1;  // the lowest inked row so far, below the canvas top
  for (unsigned int i = 0; i < count; ++i) {
    // Unhinted, like the advances HarfBuzz reads through FreeType.
    // Outlines only: embedded bitmaps may be one bit a pixel.
    if (FT_Load_Glyph(face, infos[i].codepoint, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      throw Error(what + ": cannot render glyph " + std::to_string(infos[i].codepoint));
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) throw Error(what + ": glyph " + std::to_string(infos[i].codepoint) + " is not greyscale");
    const int origin_x = round_26_6(static_cast<hb_position_t>(pen + positions[i].x_offset));
    const int baseline = ascent - round_26_6(positions[i].y_offset);
    pen += positions[i].x_advance;
    if (bitmap.width == 0 || bitmap.rows == 0) continue;
    PlacedGlyph glyph;
    glyph.left = origin_x + face->glyph->bitmap_left;
    glyph.top = baseline - face->glyph->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.resize(std::size_t(glyph.width) * std::size_t(glyph.rows));
    for (int y = 0; y < glyph.rows; ++y) {
      const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
      std::copy(row, row + glyph.width, glyph.coverage.begin() + static_cast<std::ptrdiff_t>(y) * glyph.width);
    }
    ink_right = std::max(ink_right, glyph.left + glyph.width);
    lowest = std::max(lowest, glyph.top + glyph.rows);
    glyphs.push_back(std::move(glyph));
  }
  // A text of marks that neither advance nor ink to the right (a lone
  // combining accent) still gets a column; one without ink (spaces) is a
  // line high, down to the baseline.
  const int width = std::max({ceil_26_6(pen), ink_right, 1});
  const int height = lowest >= 0 ? lowest : ascent;
  if (height <= 0) {
    throw Error(what + ": the text measures " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  if (width > VIPS_MAX_COORD || std::int64_t(width) * height > MAX_TEXT_PIXELS) {
    throw Error(what.substr(0, 200) + ": the text would be " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, larger than an image may be");
  }

  // Overlapping glyphs keep the stronger coverage of a pixel.
  std::vector<std::uint8_t> coverage(std::size_t(width) * std::size_t(height), 0);
  for (const PlacedGlyph& glyph : glyphs) {
    for (int y = 0; y < glyph.rows; ++y) {
      const int cy = glyph.top + y;
      if (cy < 0 || cy >= height) continue;
      for (int x = 0; x < glyph.width; ++x) {
        const int cx = glyph.left + x;
        if (cx < 0 || cx >= width) continue;
        std::uint8_t& cell = coverage[std::size_t(cy) * std::size_t(width) + std::size_t(cx)];
        cell = std::max(cell, glyph.coverage[std::size_t(y) * std::size_t(glyph.width) + std::size_t(x)]);
      }
    }
  }
  std::vector<std::uint8_t> pixels(coverage.size() * 4, 0);
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    if (coverage[i] == 0) continue;
    pixels[4 * i] = fill.r;
    pixels[4 * i + 1] = fill.g;
    pixels[4 * i + 2] = fill.b;
    pixels[4 * i + 3] = static_cast<std::uint8_t>((coverage[i] * fill.a + 127) / 255);
  }
  return image_from_pixels(pixels, width, height, 4);
}

}  // namespace vellora::raster
