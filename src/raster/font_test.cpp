/*
 * Checks which face of a font file gets opened by drawing the same text through different paths
 * and comparing the pixels. families_of() asks FreeType itself for the face names, so the expected
 * index does not come from the code being tested, and ink_of() turns an opened font into bytes
 * that can be compared. Refusals are checked by the whole text of the Error thrown.
 */
#include "raster/font.h"

#include "raster/text.h"
#include "support/fifo.h"
#include "support/fonts.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellora::raster {
namespace {

// The shipped settings' font: a collection whose first face is the Japanese
// one.
constexpr const char* CJK_COLLECTION = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The family names of the faces of `file`, in the file's order.
std::vector<std::string> families_of(const char* file) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("cannot start FreeType");
  std::vector<std::string> families;
  FT_Face face = nullptr;
  // Face 0 is opened first only to learn how many faces there are. A file that cannot be opened
  // leaves the list empty, which the caller's size check then reports.
  if (FT_New_Face(library, file, 0, &face) == 0) {
    const FT_Long count = face->num_faces;
    FT_Done_Face(face);
    for (FT_Long i = 0; i < count; ++i) {
      if (FT_New_Face(library, file, i, &face) != 0) throw std::runtime_error("cannot open a face");
      // The string copies the name, which belongs to the face and goes with it in the next line.
      families.emplace_back(face->family_name);
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(library);
  return families;
}

// The pixels of `text` set in `font` in black, row by row.
std::vector<std::uint8_t> ink_of(const std::string& text, const Font& font) {
  const vips::VImage image = TextRun(text, font).to_image(Rgba{0, 0, 0, 255});
  std::size_t size = 0;
  void* pixels = image.write_to_memory(&size);
  // Copied so that the buffer, which the caller of write_to_memory() owns, can be freed at once.
  // The bytes carry no width or height.
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(pixels), static_cast<std::uint8_t*>(pixels) + size);
  g_free(pixels);
  return bytes;
}

TEST(FontFaces, ACollectionIsDrawnInItsSimplifiedChineseFaceUnlessAFaceIsNamed) {
  const std::vector<std::string> families = families_of(CJK_COLLECTION);
  ASSERT_GT(families.size(), 1u) << "fonts-noto-cjk is not installed";
  std::size_t simplified = 0;
  while (simplified < families.size() && !families[simplified].ends_with(" SC")) ++simplified;
  ASSERT_LT(simplified, families.size());
  // Were the Simplified Chinese face also the first, the default and "#0" would open the same
  // face, and the last comparison could not hold.
  ASSERT_NE(simplified, 0u);

  // 骨 and 直 are drawn differently in Japanese and Chinese.
  const std::string forms = "\xE9\xAA\xA8\xE7\x9B\xB4";
  const std::string collection = CJK_COLLECTION;
  const auto chosen = ink_of(forms, Font::open(collection, 64));
  const auto named_simplified = ink_of(forms, Font::open(collection + "#" + std::to_string(simplified), 64));
  const auto named_first = ink_of(forms, Font::open(collection + "#0", 64));
  EXPECT_EQ(chosen, named_simplified);
  EXPECT_NE(chosen, named_first);
}

TEST(FontFaces, AFileOfOneFaceIsThatFaceAndAFaceThatIsNotThereIsNamedInTheError) {
  const std::string single = testing::REGULAR_FONT;
  EXPECT_EQ(ink_of("Ag", Font::open(single, 32)), ink_of("Ag", Font::open(single + "#0", 32)));
  try {
    Font::open(single + "#3", 32);
    // Reached only when nothing was thrown; without it the test would pass silently.
    ADD_FAILURE() << "opened a face that is not there";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open font " + single + "#3: the file has 1 face, no face 3");
  }
  try {
    Font::open("/nonexistent/font.ttc#1", 32);
    ADD_FAILURE() << "opened a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open font /nonexistent/font.ttc#1: file missing or unreadable");
  }
}

TEST(FontFaces, AFifoAFolderOrADeviceIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  const std::filesystem::path fifo = dir / "font.ttf";
  // Nothing ever opens the other end, so a plain open for reading would block here for good.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {fifo, dir.path(), std::filesystem::path("/dev/zero")}) {
    // Fresh for each path: if no Error comes, it stays empty and the comparison below fails.
    std::string message;
    EXPECT_TRUE(testing::returns_without_waiting_on(fifo, [&] {
      try {
        Font::open(path, 32);
      } catch (const Error& e) {
        message = e.what();
      }
    })) << path;
    EXPECT_EQ(message, "cannot open font " + path.string() + ": not a regular file");
  }
}

TEST(FontFaces, AFileWhoseNameEndsInAHashAndDigitsIsOpenedByThatName) {
  testing::TempDir dir;
  // The copy holds one face, so reading "#2" as a face number could not succeed; there is no
  // "font.ttf" beside it either.
  const std::filesystem::path odd = dir / "font.ttf#2";
  std::filesystem::copy_file(testing::REGULAR_FONT, odd);
  EXPECT_EQ(ink_of("Ag", Font::open(odd, 32)), ink_of("Ag", Font::open(testing::REGULAR_FONT, 32)));
}

}  // namespace
}  // namespace vellora::raster
