#include "raster/font.h"

#include "util/errors.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <mutex>
#include <utility>

namespace vellora::raster {

namespace {

// One FreeType library for the whole program; faces are opened per call.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw Error("cannot start the FreeType library");
    return l;
  }();
  return lib;
}

// FreeType lets faces be used in threads of their own, but opening and
// closing them changes the library they share, so that is done one at a
// time.
std::mutex& faces_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

Font Font::open(const std::filesystem::path& path, int pixel_size) {
  if (pixel_size <= 0)
    throw Error("font " + path.string() + ": size must be positive, got " + std::to_string(pixel_size));
  FT_Face face = nullptr;
  std::lock_guard<std::mutex> hold(faces_lock());
  FT_Error err = FT_New_Face(library(), path.c_str(), 0, &face);
  if (err != 0) {
    throw Error("cannot open font " + path.string() + ": " +
                (err == FT_Err_Cannot_Open_Resource ? std::string("file missing or unreadable")
                                                    : std::string("not a font file")));
  }
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
    FT_Done_Face(face);
    throw Error("cannot set font " + path.string() + " to " + std::to_string(pixel_size) + " px");
  }
  hb_font_t* hb = hb_ft_font_create_referenced(face);
  return Font(path, pixel_size, face, hb);
}

Font::Font(std::filesystem::path path, int pixel_size, FT_Face face, hb_font_t* hb_font)
    : m_path(std::move(path)), m_pixel_size(pixel_size), m_face(face), m_hb_font(hb_font) {}

Font::Font(Font&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_pixel_size(other.m_pixel_size),
      m_face(std::exchange(other.m_face, nullptr)),
      m_hb_font(std::exchange(other.m_hb_font, nullptr)) {}

Font& Font::operator=(Font&& other) noexcept {
  if (this != &other) {
    release();
    m_path = std::move(other.m_path);
    m_pixel_size = other.m_pixel_size;
    m_face = std::exchange(other.m_face, nullptr);
    m_hb_font = std::exchange(other.m_hb_font, nullptr);
  }
  return *this;
}

Font::~Font() { release(); }

void Font::release() {
  if (m_hb_font == nullptr && m_face == nullptr) return;
  std::lock_guard<std::mutex> hold(faces_lock());
  if (m_hb_font != nullptr) hb_font_destroy(m_hb_font);
  if (m_face != nullptr) FT_Done_Face(m_face);
  m_hb_font = nullptr;
  m_face = nullptr;
}

}  // namespace vellora::raster
