// The shipped working directory: its settings, the sample photos the set-up
// makes, and a first run that frames them all.
#include "layout/resources.h"
#include "photo/exif.h"
#include "settings/config.h"
#include "support/e2e_support.h"
#include "support/testutil.h"
#include "util/process.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <set>
#include <string>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const fs::path SOURCE_DIR = VELLORA_SOURCE_DIR;
const fs::path SHIPPED = SOURCE_DIR / "workdir";

// A working directory as scripts/start.sh sets it up: the shipped settings
// as config.yaml and the logos beside it.
void set_up_workdir(const fs::path& dir) {
  fs::copy_file(SHIPPED / "config.default.yaml", dir / "config.yaml");
  fs::copy(SHIPPED / "logos", dir / "logos");
}

process::Result make_samples(const fs::path& dir) {
  return process::run("/bin/bash", {(SOURCE_DIR / "scripts" / "make-samples.sh").string(), dir.string()});
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ShippedSettings, LoadAndEveryFontDrawsChineseAndLatinText) {
  TempDir dir;
  set_up_workdir(dir.path());
  settings::Config config(dir / "config.yaml");
  // "无" is the position of a photo without one; custom texts are often Chinese.
  const char32_t characters[] = {U'无', U'春', U'日', U'A', U'z', U'5', U'/', U'°'};
  const layout::Resources resources(config);
  for (const raster::Font& font : {resources.get_font(), resources.get_bold_font(), resources.get_alternative_font(),
                                   resources.get_alternative_bold_font()}) {
    for (char32_t c : characters) {
      EXPECT_NE(FT_Get_Char_Index(font.face(), c), 0u)
          << font.path() << " has no glyph for U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

TEST(WorkdirSetUp, MakesNoSamplesBesideTheUsersOwnPhotos) {
  TempDir dir;
  testing::write_text(dir / "input" / "IMG_0001.JPG", "not looked at");
  process::Result made = make_samples(dir.path());
  ASSERT_TRUE(made.succeeded()) << made.describe_end();
  EXPECT_EQ(made.output, "");
  EXPECT_EQ(names_in(dir / "input"), std::set<std::string>{"IMG_0001.JPG"});
}

// The newcomer's path: the set-up makes the samples, and the first run
// frames them all.
TEST(WorkdirSetUp, MakesTaggedSamplesOnceAndAFirstRunFramesThemAll) {
  TempDir dir;
  set_up_workdir(dir.path());
  process::Result made = make_samples(dir.path());
  ASSERT_TRUE(made.succeeded()) << made.describe_end();
  const fs::path input = dir / "input";
  ASSERT_EQ(names_in(input), (std::set<std::string>{"canon_evening.jpg", "fujifilm_gps.jpg", "nikon_portrait.jpg",
                                                    "no_exif.jpg", "sony_sideways.jpg"}));

  struct Expected {
    const char* file;
    const char* make;  // empty: no EXIF at all
    bool stored_wide;
    const char* orientation;
    bool has_position;
  };
  for (const Expected& e :
       {Expected{"canon_evening.jpg", "Canon", true, "", false},
        Expected{"nikon_portrait.jpg", "NIKON CORPORATION", false, "", false},
        Expected{"sony_sideways.jpg", "SONY", true, "Rotate 90 CW", false},
        Expected{"fujifilm_gps.jpg", "FUJIFILM", true, "", true}, Expected{"no_exif.jpg", "", true, "", false}}) {
    SCOPED_TRACE(e.file);
    const fs::path photo = input / e.file;
    photo::TagMap tags = photo::get_exif(photo);
    EXPECT_EQ(tags.count("Make") ? tags["Make"] : "", e.make);
    EXPECT_EQ(tags.count("Orientation") ? tags["Orientation"] : "", e.orientation);
    EXPECT_EQ(tags.count("GPSPosition") == 1, e.has_position);
    const std::string exif_block = process::run(photo::EXIFTOOL_PATH, {"-b", "-EXIF", photo.string()}).output;
    EXPECT_EQ(exif_block.empty(), std::string(e.make).empty());
    vips::VImage image = vips::VImage::new_from_file(photo.c_str());
    EXPECT_EQ(image.width() > image.height(), e.stored_wide);
    EXPECT_LE(static_cast<long>(image.width()) * image.height(), 2'000'000);
  }

  // A second set-up leaves them as they are.
  const auto made_at = fs::last_write_time(input / "canon_evening.jpg");
  ASSERT_TRUE(make_samples(dir.path()).succeeded());
  EXPECT_EQ(fs::last_write_time(input / "canon_evening.jpg"), made_at);

  testing::Outcome run = testing::run_vellora(dir.path(), "y\nx\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("当前共有 5 张图片待处理"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("处理失败"), std::string::npos) << run.out;
  EXPECT_EQ(names_in(dir / "output"), names_in(input));
  for (const std::string& name : names_in(input)) {
    SCOPED_TRACE(name);
    // Framed: a bar or margin makes the picture larger on both stored sides.
    vips::VImage source = vips::VImage::new_from_file((input / name).c_str());
    vips::VImage framed = vips::VImage::new_from_file((dir / "output" / name).c_str());
    EXPECT_GT(framed.width(), source.width());
    EXPECT_GT(framed.height(), source.height());
  }
}

}  // namespace
}  // namespace vellora
