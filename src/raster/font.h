// A TrueType or OpenType font opened at a size in pixels, ready for shaping
// (HarfBuzz) and rasterising (FreeType).
//
// A Font owns its FreeType face and HarfBuzz font; it is movable, not
// copyable. Opening reads the file anew every time: nothing is cached.
// Fonts may be opened, used and closed in different threads, each font by
// one thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;

namespace vellora::raster {

class Font {
public:
  // Opens `path` at `pixel_size` pixels per em. In a collection of faces
  // (a .ttc file), the face is the first whose family name ends in " SC"
  // (Simplified Chinese), else the first; a path ending in "#N" takes face N
  // of the file before it, unless a file of that very name exists. Throws
  // vellora::Error naming the file when it is missing or not a font, or has
  // no face N.
  static Font open(const std::filesystem::path& path, int pixel_size);

  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  int pixel_size() const { return m_pixel_size; }
  const std::filesystem::path& path() const { return m_path; }
  FT_Face face() const { return m_face; }
  hb_font_t* hb_font() const { return m_hb_font; }

private:
  Font(std::filesystem::path path, int pixel_size, FT_Face face, hb_font_t* hb_font);
  void release();

  std::filesystem::path m_path;
  int m_pixel_size = 0;
  FT_Face m_face = nullptr;
  hb_font_t* m_hb_font = nullptr;
};

}  // namespace vellora::raster
