#include "raster/text.h"

#include "raster/compose.h"
#include "raster/library_errors.h"
#include "util/errors.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vellora::raster {

namespace {

// HarfBuzz positions and FreeType metrics are in 1/64 pixel.
int round_26_6(hb_position_t value) { return static_cast<int>((static_cast<std::int64_t>(value) + 32) >> 6); }
int ceil_26_6(std::int64_t value) { return static_cast<int>((value + 63) >> 6); }

// A text image holds at most this many pixels (4 GiB of RGBA).
constexpr std::int64_t MAX_TEXT_PIXELS = std::int64_t(1) << 30;

using Buffer = std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)>;

}  // namespace

TextRun::TextRun(std::string_view content, const Font& font) : m_font(&font) {
  const std::string text = content.empty() ? std::string("   ") : std::string(content);
  m_what = "drawing the text \"" + text + "\" in " + font.path().string();

  Buffer buffer(hb_buffer_create(), &hb_buffer_destroy);
  hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(font.hb_font(), buffer.get(), nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

  FT_Face face = font.face();
  const int ascent = ceil_26_6(face->size->metrics.ascender);
  // Refused before any glyph is drawn, from the advances and the font's
  // line height.
  std::int64_t total_advance = 0;
  for (unsigned int i = 0; i < count; ++i) total_advance += std::abs(positions[i].x_advance);
  const std::int64_t line_height = ceil_26_6(face->size->metrics.ascender - face->size->metrics.descender);
  const std::int64_t estimated_width = (total_advance + 63) / 64;
  if (estimated_width > VIPS_MAX_COORD || estimated_width * line_height > MAX_TEXT_PIXELS) {
    throw Error(m_what.substr(0, 200) + ": the text would be about " + size_text(estimated_width, line_height) +
                " pixels, larger than an image may be");
  }
  FT_Set_Transform(face, nullptr, nullptr);
  std::int64_t pen = 0;
  int ink_right = 0;
  int lowest = -1;  // the lowest inked row so far, below the canvas top
  for (unsigned int i = 0; i < count; ++i) {
    // Unhinted, like the advances HarfBuzz reads through FreeType.
    // Outlines only: embedded bitmaps may be one bit a pixel.
    // Loading an outline glyph presets the size and place of the bitmap
    // that rendering it would give, so measuring needs no rendering.
    if (FT_Load_Glyph(face, infos[i].codepoint, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      throw Error(m_what + ": cannot render glyph " + std::to_string(infos[i].codepoint));
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    Glyph glyph;
    glyph.index = infos[i].codepoint;
    glyph.origin_x = round_26_6(static_cast<hb_position_t>(pen + positions[i].x_offset));
    glyph.baseline = ascent - round_26_6(positions[i].y_offset);
    pen += positions[i].x_advance;
    if (bitmap.width == 0 || bitmap.rows == 0) continue;
    glyph.left = glyph.origin_x + face->glyph->bitmap_left;
    glyph.top = glyph.baseline - face->glyph->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    ink_right = std::max(ink_right, glyph.left + glyph.width);
    lowest = std::max(lowest, glyph.top + glyph.rows);
    m_glyphs.push_back(std::move(glyph));
  }
  // A text of marks that neither advance nor ink to the right (a lone
  // combining accent) still gets a column; one without ink (spaces) is a
  // line high, down to the baseline.
  m_width = std::max({ceil_26_6(pen), ink_right, 1});
  m_height = lowest >= 0 ? lowest : ascent;
  if (m_height <= 0) {
    throw Error(m_what + ": the text measures " + size_text(m_width, m_height) + " pixels");
  }
  if (m_width > VIPS_MAX_COORD || std::int64_t(m_width) * m_height > MAX_TEXT_PIXELS) {
    throw Error(m_what.substr(0, 200) + ": the text would be " + size_text(m_width, m_height) +
                " pixels, larger than an image may be");
  }
}

std::vector<std::uint8_t> TextRun::coverage(double x, double y, double scale_x, double scale_y, int left, int top,
                                            int columns, int rows) const {
  std::vector<std::uint8_t> cells(std::size_t(columns) * std::size_t(rows), 0);
  FT_Face face = m_font->face();
  // At scale 1 the matrix is the identity, which FreeType treats as no
  // transform at all: the glyphs come out as the measuring in the
  // constructor saw them.
  FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(scale_x * 65536.0)), 0, 0,
                   static_cast<FT_Fixed>(std::lround(scale_y * 65536.0))};
  for (const Glyph& glyph : m_glyphs) {
    // The origin's whole pixels place the bitmap; its fraction moves the
    // outline (FreeType's y axis points up).
    const double origin_x = x + glyph.origin_x * scale_x;
    const double origin_y = y + glyph.baseline * scale_y;
    const double whole_x = std::floor(origin_x);
    const double whole_y = std::floor(origin_y);
    FT_Vector delta{static_cast<FT_Pos>(std::lround((origin_x - whole_x) * 64.0)),
                    static_cast<FT_Pos>(-std::lround((origin_y - whole_y) * 64.0))};
    FT_Set_Transform(face, &matrix, &delta);
    const bool drawn =
        FT_Load_Glyph(face, glyph.index, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0 &&
        face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    FT_Set_Transform(face, nullptr, nullptr);
    if (!drawn) throw Error(m_what + ": cannot render glyph " + std::to_string(glyph.index));
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int glyph_left = static_cast<int>(whole_x) + face->glyph->bitmap_left;
    const int glyph_top = static_cast<int>(whole_y) - face->glyph->bitmap_top;
    for (int row = 0; row < static_cast<int>(bitmap.rows); ++row) {
      const int cy = glyph_top + row - top;
      if (cy < 0 || cy >= rows) continue;
      const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
      for (int col = 0; col < static_cast<int>(bitmap.width); ++col) {
        const int cx = glyph_left + col - left;
        if (cx < 0 || cx >= columns) continue;
        std::uint8_t& cell = cells[std::size_t(cy) * std::size_t(columns) + std::size_t(cx)];
        cell = std::max(cell, source[col]);
      }
    }
  }
  return cells;
}

vips::VImage TextRun::to_image(Rgba fill) const {
  const std::vector<std::uint8_t> cells = coverage(0, 0, 1, 1, 0, 0, m_width, m_height);
  std::vector<std::uint8_t> pixels(cells.size() * 4, 0);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] == 0) continue;
    pixels[4 * i] = fill.r;
    pixels[4 * i + 1] = fill.g;
    pixels[4 * i + 2] = fill.b;
    pixels[4 * i + 3] = static_cast<std::uint8_t>((cells[i] * fill.a + 127) / 255);
  }
  return image_from_pixels(std::move(pixels), m_width, m_height, 4);
}

void TextRun::draw(RgbCanvas& canvas, double x, double y, double scale_x, double scale_y, Rgba fill,
                   const Area& clip) const {
  // The text's own image is cut at its edges (ink left of the origin or
  // above the ascent line); so is the scaled drawing.
  const Area bounds{std::max(clip.left, x), std::max(clip.top, y), std::min(clip.right, x + m_width * scale_x),
                    std::min(clip.bottom, y + m_height * scale_y)};
  const int left = std::max(0, static_cast<int>(std::floor(bounds.left)));
  const int top = std::max(0, static_cast<int>(std::floor(bounds.top)));
  const int right = std::min(canvas.width(), static_cast<int>(std::ceil(bounds.right)));
  const int bottom = std::min(canvas.height(), static_cast<int>(std::ceil(bounds.bottom)));
  if (left >= right || top >= bottom) return;
  canvas.blend(left, top, right - left, bottom - top,
               coverage(x, y, scale_x, scale_y, left, top, right - left, bottom - top), fill, bounds);
}

vips::VImage text_to_image(std::string_view content, const Font& font, const Font& bold_font, bool is_bold, Rgba fill) {
  return TextRun(content, is_bold ? bold_font : font).to_image(fill);
}

}  // namespace vellora::raster
