#include "raster/font.h"

#include "util/errors.h"
#include "util/regular_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// The file a font path names and the face in it that it asks for, if any.
struct FaceChoice {
  std::filesystem::path file;
  std::optional<FT_Long> index;
};

FaceChoice face_choice(const std::filesystem::path& path) {
  const std::string text = path.string();
  const std::size_t mark = text.rfind('#');
  if (mark == std::string::npos) return {path, std::nullopt};
  const std::string_view digits = std::string_view(text).substr(mark + 1);
  if (digits.empty() || digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return {path, std::nullopt};
  }
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return {path, std::nullopt};
  return {text.substr(0, mark), std::stol(std::string(digits))};
}

// The face of `file` drawn when none is named: in a collection, the first
// whose family name ends in " SC", whose Chinese characters take their
// Simplified Chinese forms (a collection's first face may be the Japanese
// one); face 0 otherwise. Remembered for each file. Called under
// faces_lock().
FT_Long default_face(const std::filesystem::path& file) {
  static std::map<std::string, FT_Long> chosen;
  if (const auto known = chosen.find(file.string()); known != chosen.end()) return known->second;
  FT_Long index = 0;
  FT_Face probe = nullptr;
  if (FT_New_Face(library(), file.c_str(), -1, &probe) == 0) {
    const FT_Long faces = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long i = 0; faces > 1 && i < faces; ++i) {
      FT_Face face = nullptr;
      if (FT_New_Face(library(), file.c_str(), i, &face) != 0) continue;
      // Copied: the name lives in the face.
      const std::string family = face->family_name != nullptr ? face->family_name : "";
      FT_Done_Face(face);
      if (family.ends_with(" SC")) {
        index = i;
        break;
      }
    }
  }
  chosen.emplace(file.string(), index);
  return index;
}

// The number of faces in `file`; 0 when it cannot be read as a font.
FT_Long face_count(const std::filesystem::path& file) {
  FT_Face probe = nullptr;
  if (FT_New_Face(library(), file.c_str(), -1, &probe) != 0) return 0;
  const FT_Long faces = probe->num_faces;
  FT_Done_Face(probe);
  return faces;
}

}  // namespace

Font Font::open(const std::filesystem::path& path, int pixel_size) {
  if (pixel_size <= 0)
    throw Error("font " + path.string() + ": size must be positive, got " + std::to_string(pixel_size));
  FT_Face face = nullptr;
  std::lock_guard<std::mutex> hold(faces_lock());
  const FaceChoice choice = face_choice(path);
  // FreeType opens a FIFO by name and would wait for its writer.
  if (is_special_file(choice.file)) throw Error("cannot open font " + path.string() + ": not a regular file");
  const FT_Long index = choice.index ? *choice.index : default_face(choice.file);
  FT_Error err = FT_New_Face(library(), choice.file.c_str(), index, &face);
  if (err != 0) {
    if (choice.index && err != FT_Err_Cannot_Open_Resource) {
      if (const FT_Long faces = face_count(choice.file); faces > 0) {
        throw Error("cannot open font " + path.string() + ": the file has " + std::to_string(faces) +
                    (faces == 1 ? " face" : " faces") + ", no face " + std::to_string(index));
      }
    }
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
