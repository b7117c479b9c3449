/*
 * Checks ImageContainer end to end on small generated photos: a picture is written to a temporary
 * folder, tagged with exiftool where needed, opened with open_container, and judged by its texts,
 * its pixels or the file that save writes. Most pictures encode the position of a pixel in its
 * colour, so a wrong turn, mirror or crop shows as a wrong number at a known point. Tags, and a
 * log capture where messages are checked, must be in place before the container is opened. Framing
 * tests take the working image from get_watermark_img, hand a changed one to update_watermark_img,
 * and then save.
 */
#include "photo/image_container.h"

#include "settings/config.h"
#include "settings/value.h"
#include "settings/yaml_reader.h"
#include "support/expect_error.h"
#include "support/open_container.h"
#include "support/test_log.h"
#include "support/test_photos.h"
#include "util/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <zlib.h>

#include <cmath>
#include <functional>
#include <thread>

namespace vellora::photo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::LogRecord;
using testing::open_container;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vips::VImage;

// Returns one double per band. The cast lets helpers that take a const image call getpoint, which
// reads the pixel and changes nothing in the picture.
std::vector<double> pixel(const VImage& image, int x, int y) { return const_cast<VImage&>(image).getpoint(x, y); }

// Equal within `tolerance` per band, for pixels that went through JPEG.
::testing::AssertionResult near(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
  // The band counts must agree before the loop runs, so a picture with an unexpected alpha band
  // fails here instead of being indexed past the end of `want`.
  bool ok = got.size() == want.size();
  for (std::size_t i = 0; ok && i < got.size(); ++i) ok = std::abs(got[i] - want[i]) <= tolerance;
  if (ok) return ::testing::AssertionSuccess();
  auto show = [](const std::vector<double>& v) {
    std::string s = "(";
    // Values are cut to whole numbers for the message, so 8.9 prints as 8 while the comparison
    // above used the full value.
    for (double d : v) s += std::to_string(static_cast<int>(d)) + " ";
    return s + ")";
  };
  return ::testing::AssertionFailure() << show(got) << " is not " << show(want) << " ±" << tolerance;
}

// The EXIF block or ICC profile as exiftool itself extracts it from a file.
std::string exiftool_block(const fs::path& file, const char* tag) {
  // -b makes exiftool print the raw bytes of the tag. A file without that block gives an empty
  // string, so a test comparing two blocks also has to know that one of them is not empty.
  return process::run(EXIFTOOL_PATH, {"-b", std::string("-") + tag, file.string()}).output;
}

void save_jpeg(const VImage& image, const fs::path& file) {
  // Quality 100 keeps the JPEG loss on these tiny gradients inside the tolerance of 6 that the
  // pixel checks allow.
  image.jpegsave(file.c_str(), VImage::option()->set("Q", 100));
}

// ---- Element value table ----------------------------------------------------

struct TableCase {
  // Also becomes the suffix of the generated test name, so it must be unique in the suite and made
  // of letters and digits only.
  const char* name;
  std::vector<std::string> tags;  // exiftool arguments
  // The whole table, compared key for key. Leaving out "Datetime" tells the test that the photo
  // has no capture time, and then the four keys built from the time are handled apart.
  std::map<std::string, std::string> expected;
  // The parameter line with the equivalent focal length switched off, as a container starts out.
  std::string param;
  // The same line after is_use_equivalent_focal_length(true).
  std::string param_equivalent;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of a dump of the object's bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class ElementValueTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(ElementValueTable, ComposesEveryKeyOfThePhoto) {
  const TableCase& c = GetParam();
  TempDir dir;
  fs::path photo = dir / "DSC_0001.JPG";
  // 8 × 6 is 48 pixels, or 0.000048 megapixels, which is why the cases expect "0.00 MP".
  save_jpeg(testing::position_image(8, 6), photo);
  // The case without tags skips exiftool entirely, so its photo stays as libvips wrote it.
  if (!c.tags.empty()) testing::exiftool_write(photo, c.tags);

  LogCapture log;
  ImageContainer container = open_container(photo);
  // Copied into a std::map of its own so that keys can be erased below without touching the
  // container, and so that it compares directly with `expected`.
  std::map<std::string, std::string> table(container.param_dict().begin(), container.param_dict().end());
  if (!c.expected.count("Datetime")) {
    // Without a capture time the photo shows the current one.
    EXPECT_EQ(table.at("Date"), date::format("%Y-%m-%d", date::floor<date::days>(now_local())));
    // These texts hold the current time and cannot be listed in a fixed table. They are removed
    // after the date has been checked, so that the comparison below still covers the remaining
    // keys in full.
    table.erase("Datetime");
    table.erase("Date");
    table.erase("Date_Filename");
    table.erase("Datetime_Filename");
  }
  // Map equality fails on a missing key, an extra key or a differing text, so a new key in the
  // container has to be added to the cases too.
  EXPECT_EQ(table, c.expected);
  EXPECT_EQ(container.get_param_str(), c.param);
  // The flag is switched on an open container: the next call must compose the line anew, without
  // the photo being read again.
  container.is_use_equivalent_focal_length(true);
  EXPECT_EQ(container.get_param_str(), c.param_equivalent);
  for (const LogRecord& r : log.records()) EXPECT_NE(r.level, "ERROR") << r;
}

// Traced from the tags: latitude 34.0576 is 34° and 0.0576 × 60 = 3.456 minutes, shown as 34°3'N
// with the rest dropped. An exposure of 0.001 reads 1/1000s, a focal length of 18.5 reads 18mm,
// and 23:59:59 loses its seconds. Without a LensModel tag the Lens tag fills that key. Joined keys
// keep their separating space when a part is empty, hence " " and " Summilux 35".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ElementValueTable,
    ::testing::Values(TableCase{"AllTags",
                                {"-Make=Nikon", "-Model=Z 7", "-LensModel=NIKKOR Z 50mm f/1.8 S", "-LensMake=Nikon",
                                 "-FNumber=1.8", "-ExposureTime=0.001", "-ISO=100", "-FocalLength=50",
                                 "-FocalLengthIn35mmFormat=75", "-DateTimeOriginal=2023:01:02 13:04:05",
                                 "-OffsetTimeOriginal=+08:00", "-GPSLatitude=34.0576", "-GPSLatitudeRef=N",
                                 "-GPSLongitude=118.2437", "-GPSLongitudeRef=W"},
                                {{"Model", "Z 7"},
                                 {"Make", "Nikon"},
                                 {"LensModel", "NIKKOR Z 50mm f/1.8 S"},
                                 {"Datetime", "2023-01-02 13:04"},
                                 {"Date", "2023-01-02"},
                                 {"Filename", "DSC_0001"},
                                 {"TotalPixel", "0.00 MP"},
                                 {"GeoInfo", "34°3'N 118°14'W"},
                                 {"CameraMake_CameraModel", "Nikon Z 7"},
                                 {"LensMake_LensModel", "Nikon NIKKOR Z 50mm f/1.8 S"},
                                 {"CameraModel_LensModel", "Z 7 NIKKOR Z 50mm f/1.8 S"},
                                 {"Date_Filename", "2023-01-02 DSC_0001"},
                                 {"Datetime_Filename", "2023-01-02 13:04 DSC_0001"}},
                                "50mm  f/1.8  1/1000s  ISO100",
                                "75mm  f/1.8  1/1000s  ISO100"},
                      TableCase{"LensTagOnlyAndFractionalFocalLength",
                                {"-Lens=Summilux 35", "-FocalLength=18.5", "-FocalLengthIn35mmFormat=27",
                                 "-ExposureTime=2", "-DateTimeOriginal=2024:02:29 23:59:59"},
                                {{"Model", ""},
                                 {"Make", ""},
                                 {"LensModel", "Summilux 35"},
                                 {"Datetime", "2024-02-29 23:59"},
                                 {"Date", "2024-02-29"},
                                 {"Filename", "DSC_0001"},
                                 {"TotalPixel", "0.00 MP"},
                                 {"GeoInfo", "无"},
                                 {"CameraMake_CameraModel", " "},
                                 {"LensMake_LensModel", " Summilux 35"},
                                 {"CameraModel_LensModel", " Summilux 35"},
                                 {"Date_Filename", "2024-02-29 DSC_0001"},
                                 {"Datetime_Filename", "2024-02-29 23:59 DSC_0001"}},
                                "18mm  f/--  2s  ISO--",
                                "27mm  f/--  2s  ISO--"},
                      TableCase{"NoTagsAtAll",
                                {},
                                {{"Model", ""},
                                 {"Make", ""},
                                 {"LensModel", ""},
                                 {"Filename", "DSC_0001"},
                                 {"TotalPixel", "0.00 MP"},
                                 {"GeoInfo", "无"},
                                 {"CameraMake_CameraModel", " "},
                                 {"LensMake_LensModel", " "},
                                 {"CameraModel_LensModel", " "}},
                                "--mm  f/--  --  ISO--",
                                "--mm  f/--  --  ISO--"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A stand-in for exiftool, only for listings the real program never prints.
fs::path listing_program(const TempDir& dir, const std::string& listing) {
  // Builds a small shell script that prints `listing` whatever arguments it is given. The script
  // and its text live in `dir`, so `dir` must outlive each use of the returned path.
  fs::path script = dir / "fake-exiftool";
  testing::write_bytes(dir / "listing.txt", listing);
  // The listing is printed from its own file because it contains quote characters that would
  // otherwise need escaping in the shell. The script is started directly as a program, so it also
  // needs the execute bit set below.
  testing::write_bytes(script, "#!/bin/sh\ncat '" + (dir / "listing.txt").string() + "'\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

// Here the position comes as two separate lines with no combined one, and must give the same text
// as the combined tag gives in the table test.
TEST(ElementValueTableGps, SeparateLatitudeAndLongitudeGiveThePositionText) {
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  save_jpeg(testing::position_image(8, 6), photo);
  const fs::path exiftool = listing_program(dir,
                                            "GPS Latitude : 34 deg 3' 27.36\" N\n"
                                            "GPS Longitude : 118 deg 14' 37.26\" W\n");
  ImageContainer separate = open_container(photo, {exiftool});
  EXPECT_EQ(separate.param_dict().at("GeoInfo"), "34°3'N 118°14'W");
}

// Only the position element reads the GPS texts: one it cannot read shows
// "无" and is reported once, and the photo opens.
TEST(ElementValueTableGps, AnUnreadablePositionReadsAsNoneWithOneWarning) {
  struct Case {
    const char* name;
    // exiftool's own arguments, or else the listing a stand-in prints.
    std::vector<std::string> exiftool_args;
    // Null selects the real exiftool with `exiftool_args`; otherwise this text is what the fake
    // program prints and the arguments stay unused.
    const char* listing;
    std::string warning;  // after "<photo>: "
  };
  const Case cases[] = {
      {"LatitudeWithoutItsReference",
       {"-GPSLatitude=34.0576", "-GPSLatitudeRef=N", "-GPSLongitude=118.2437", "-GPSLongitudeRef=W"},
       nullptr,
       "GPS latitude \"34 deg 3' 27.36\"\" has no N or S; the position is shown as 无"},
      {"DecimalPosition",
       {},
       "GPS Position : 34.0576 N, 118.2437 W\n",
       "GPS latitude \"34.0576 N\" has no \"<degrees> deg <minutes>\"; the position is shown as 无"},
      {"SeparateTextsWithoutHemispheres",
       {},
       "GPS Latitude : 34 deg 3' 27.36\"\nGPS Longitude : 118 deg 14' 37.26\" W\n",
       "GPS latitude \"34 deg 3' 27.36\"\" has no N or S; the position is shown as 无"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path photo = dir / "p.jpg";
    save_jpeg(testing::position_image(8, 6), photo);
    fs::path exiftool = EXIFTOOL_PATH;
    // The two branches differ only in where the listing comes from; the photo and the checks after
    // them are the same.
    if (c.listing != nullptr) {
      exiftool = listing_program(dir, c.listing);
    } else {
      testing::exiftool_write(photo, c.exiftool_args);
      // An empty value deletes the tag. The second run therefore leaves the latitude number in
      // place with no N or S beside it, which the first run alone would not produce.
      testing::exiftool_write(photo, {"-GPSLatitudeRef="});
    }
    LogCapture log;
    ImageContainer container = open_container(photo, {exiftool});
    EXPECT_EQ(container.param_dict().at("GeoInfo"), "无");
    std::vector<LogRecord> warnings;
    // Only warnings are collected, so informational messages about the missing focal lengths do
    // not disturb the count.
    for (const LogRecord& r : log.records()) {
      if (r.level == "WARNING") warnings.push_back(r);
    }
    // ElementsAre demands exactly one warning, so a position read twice and reported twice would
    // fail here.
    EXPECT_THAT(warnings, ElementsAre(LogRecord{"entity.image_container", "WARNING", photo.string() + ": " + c.warning}));
    EXPECT_EQ(container.get_img().width(), 8);
  }
}

TEST(ImageContainerDefaults, WithoutExiftoolEveryTextIsADefaultAndNothingTurns) {
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  fs::path out = dir / "out.jpg";
  save_jpeg(testing::position_image(8, 6), photo);
  // The "#" makes exiftool take 6 as the raw number of the tag rather than as its printed text.
  testing::exiftool_write(photo, {"-Orientation#=6", "-Make=Nikon"});

  LogCapture log;
  // The path names no existing program, so starting it fails and no tag reaches the container,
  // although the file does carry an orientation and a make.
  ImageContainer container = open_container(photo, {"/nonexistent/exiftool"});
  // The exact list and order are checked: one error for the program, then one informational line
  // for each of the two focal lengths. Another message on this path would fail the test.
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"utils", "ERROR",
                                    "get_exif error: " + photo.string() +
                                        " : cannot start /nonexistent/exiftool: No such file or directory"},
                          LogRecord{"entity.image_container", "INFO",
                                    "ValueError: 不存在焦距：[] : no focal length in \"\""},
                          LogRecord{"entity.image_container", "INFO",
                                    "ValueError: 不存在 35mm 焦距：[] : no 35mm equivalent in \"\""}));
  EXPECT_EQ(container.get_param_str(), "--mm  f/--  --  ISO--");
  EXPECT_EQ(container.param_dict().at("CameraMake_CameraModel"), " ");
  EXPECT_EQ(container.param_dict().at("GeoInfo"), "无");
  EXPECT_EQ(container.get_width(), 8);  // not turned

  // The block still goes out whole, orientation included.
  container.save(out, 95);
  EXPECT_EQ(exiftool_block(out, "EXIF"), exiftool_block(photo, "EXIF"));
  EXPECT_EQ(get_exif(out)["Orientation"], "Rotate 90 CW");
  // libvips reports the stored size without applying the orientation. The pixels went in and out
  // unturned while the tag stayed, so a viewer turns the copy just as it turns the original.
  EXPECT_EQ(VImage::new_from_file(out.c_str()).width(), 8);
}

// ---- Corner lookup ----------------------------------------------------------

TEST(GetAttributeStr, AnswersTableKeysCustomTextAndEmptyForTheRest) {
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  save_jpeg(testing::position_image(8, 6), photo);
  testing::exiftool_write(photo, {"-Model=Z 7", "-FocalLength=18.5", "-FocalLengthIn35mmFormat=27"});
  // Each slot covers one way a lookup can end: custom text, custom without text, the name None, a
  // key in the wrong case, the composed parameter line, and an ordinary table key.
  settings::Value root = settings::parse_yaml(
      "layout:\n  elements:\n"
      "    left_top: {name: Custom, value: Hello, is_bold: false}\n"
      "    left_bottom: {name: Custom, is_bold: false}\n"
      "    right_top: {name: None, is_bold: false}\n"
      "    right_bottom: {name: model, is_bold: false}\n"
      "    param: {name: Param, is_bold: true}\n"
      "    model: {name: Model, is_bold: true}\n",
      "test");
  // Builds the settings object for one slot of `root`. Each result is kept in a named variable
  // below because get_attribute_str takes a pointer to it.
  auto element = [&](const char* location) { return settings::ElementConfig(settings::Lookup(root, "config.yaml"), location); };

  ImageContainer container = open_container(photo);
  // A null element is allowed and reads as empty text.
  EXPECT_EQ(container.get_attribute_str(nullptr), "");
  auto custom = element("left_top");
  EXPECT_EQ(container.get_attribute_str(&custom), "Hello");
  auto custom_without_text = element("left_bottom");
  EXPECT_EQ(container.get_attribute_str(&custom_without_text), "");
  auto none = element("right_top");
  EXPECT_EQ(container.get_attribute_str(&none), "");
  auto lower_case = element("right_bottom");
  // Names are matched by case: "model" finds nothing, while "Model" below finds "Z 7".
  EXPECT_EQ(container.get_attribute_str(&lower_case), "");
  auto model = element("model");
  EXPECT_EQ(container.get_attribute_str(&model), "Z 7");

  // "Param" follows the flag at the time of the lookup.
  auto param = element("param");
  EXPECT_EQ(container.get_attribute_str(&param), "18mm  f/--  --  ISO--");
  container.is_use_equivalent_focal_length(true);
  EXPECT_EQ(container.get_attribute_str(&param), "27mm  f/--  --  ISO--");
}

// ---- Orientation ------------------------------------------------------------

// Stored 8 × 6; pixel (x, y) holds (16x + 8, 16y + 8, 128), so its corners
// are told apart: A top left, B top right, C bottom left, D bottom right.
const std::vector<double> A{8, 8, 128}, B{120, 8, 128}, C{8, 88, 128}, D{120, 88, 128};

struct TurnCase {
  const char* name;
  // The raw number passed to exiftool with "#=".
  const char* orientation_number;
  // The text exiftool prints for that number, which is what get_orientation returns.
  const char* orientation_text;
  // 8 when the picture keeps its sides and 6 when a quarter turn swaps them; the test derives the
  // height from it.
  int upright_width;
  // The stored corners that stand at the upright top left, top right,
  // bottom left and bottom right.
  std::vector<std::vector<double>> upright_corners;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

// The four corners of `image`, top left, top right, bottom left, bottom right.
std::vector<std::vector<double>> corners(const VImage& image) {
  // The last column and the last row, 7 and 5 for an upright width of 8, or 5 and 7 for a width of
  // 6.
  const int r = image.width() - 1, b = image.height() - 1;
  return {pixel(image, 0, 0), pixel(image, r, 0), pixel(image, 0, b), pixel(image, r, b)};
}

::testing::AssertionResult corners_near(const VImage& image, const std::vector<std::vector<double>>& want) {
  const auto got = corners(image);
  const char* names[] = {"top left", "top right", "bottom left", "bottom right"};
  for (std::size_t i = 0; i < 4; ++i) {
    // A tolerance of 6 absorbs JPEG loss yet cannot confuse two places, since neighbouring pixels
    // already differ by 16 in a band. The corner's name is added to the message because the
    // colours alone are slow to map back.
    if (auto r = near(got[i], want[i], 6); !r) return r << " at the " << names[i];
  }
  return ::testing::AssertionSuccess();
}

class Orientation : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Orientation, TurnsUprightAndSavesPixelsAsStoredWithTheSameExifBlock) {
  const TurnCase& c = GetParam();
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  fs::path out = dir / "out.jpg";
  save_jpeg(testing::position_image(8, 6), photo);
  testing::exiftool_write(photo, {std::string("-Orientation#=") + c.orientation_number});

  ImageContainer container = open_container(photo);
  EXPECT_EQ(container.get_orientation(), c.orientation_text);
  EXPECT_EQ(container.get_original_width(), 8);
  EXPECT_EQ(container.get_original_height(), 6);
  EXPECT_DOUBLE_EQ(container.get_original_ratio(), 8.0 / 6.0);
  // The sides are 8 and 6 in some order, so the height is whichever one the width is not.
  const int upright_height = c.upright_width == 8 ? 6 : 8;
  // This ratio follows the upright picture: 6 / 8 = 0.75 for a quarter turn, while the original
  // ratio above stays 8 / 6.
  EXPECT_DOUBLE_EQ(container.get_ratio(), static_cast<double>(c.upright_width) / upright_height);
  // The working image is made on first demand. The original sizes and both ratios must not create
  // it; get_width on the next line does.
  EXPECT_FALSE(container.has_watermark_img());
  EXPECT_EQ(container.get_width(), c.upright_width);
  EXPECT_TRUE(container.has_watermark_img());
  EXPECT_TRUE(corners_near(container.get_img(), c.upright_corners));
  // The second, reduced read turns the same way. Read once, top to bottom,
  // as an upright photo's reduced picture may be.
  const VImage reduced = container.get_reduced_img(1).copy_memory();
  EXPECT_EQ(reduced.width(), c.upright_width);
  EXPECT_TRUE(corners_near(reduced, c.upright_corners));

  container.save(out, 100);
  VImage saved = VImage::new_from_file(out.c_str());
  EXPECT_EQ(saved.width(), 8);
  EXPECT_EQ(saved.height(), 6);
  // Whatever the orientation, the saved corners stand in stored order, because save undoes the
  // turn made on opening. Turned pixels with the tag still present would be turned twice by a
  // viewer.
  EXPECT_TRUE(corners_near(saved, {A, B, C, D}));
  // Guards the comparison below, which would also hold if both files had no EXIF block.
  EXPECT_FALSE(exiftool_block(photo, "EXIF").empty());
  EXPECT_EQ(exiftool_block(out, "EXIF"), exiftool_block(photo, "EXIF"));
  // A viewer that applies the orientation (here libvips' own) shows the
  // upright picture.
  VImage shown = saved.autorot();
  EXPECT_EQ(shown.width(), c.upright_width);
  EXPECT_TRUE(corners_near(shown, c.upright_corners));
  // The working image is now the saved one, in the stored orientation.
  EXPECT_EQ(container.get_width(), 8);

  // Promised a single read (the photo is then streamed when it needs no
  // turn), the container writes the same file.
  ImageContainer streamed = open_container(photo, {EXIFTOOL_PATH}, SourceReads::Once);
  fs::path streamed_out = dir / "streamed.jpg";
  streamed.save(streamed_out, 100);
  EXPECT_TRUE(corners_near(VImage::new_from_file(streamed_out.c_str()), {A, B, C, D}));
}

// Reading a row: for orientation 6 the stored picture turns clockwise, so the stored bottom left C
// rises to the top left and A moves to the top right, giving {C, A, D, B} with width 6.
// Orientation 5 swaps rows and columns, so A and D keep their corners while B and C trade places.
INSTANTIATE_TEST_SUITE_P(
    Cases, Orientation,
    ::testing::Values(TurnCase{"Normal", "1", "Horizontal (normal)", 8, {A, B, C, D}},
                      TurnCase{"MirrorHorizontal", "2", "Mirror horizontal", 8, {B, A, D, C}},
                      TurnCase{"Rotate180", "3", "Rotate 180", 8, {D, C, B, A}},
                      TurnCase{"MirrorVertical", "4", "Mirror vertical", 8, {C, D, A, B}},
                      TurnCase{"MirrorAndRotate270CW", "5", "Mirror horizontal and rotate 270 CW", 6, {A, C, B, D}},
                      TurnCase{"Rotate90CW", "6", "Rotate 90 CW", 6, {C, A, D, B}},
                      TurnCase{"MirrorAndRotate90CW", "7", "Mirror horizontal and rotate 90 CW", 6, {D, B, C, A}},
                      TurnCase{"Rotate270CW", "8", "Rotate 270 CW", 6, {B, D, A, C}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(OrientationWithBar, ABarAddedUnderTheUprightPhotoEndsOnTheStoredRightSide) {
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  fs::path out = dir / "out.jpg";
  save_jpeg(testing::position_image(8, 6), photo);
  testing::exiftool_write(photo, {"-Orientation#=6"});

  ImageContainer container = open_container(photo);
  // Upright is 6 × 8; two white rows under it make 6 × 10.
  VImage framed = container.get_watermark_img().embed(0, 0, 6, 10, VImage::option()->set("background", 255.0));
  container.update_watermark_img(framed);
  // The replaced working image decides the height at once: 8 rows of photo and 2 of bar.
  EXPECT_EQ(container.get_height(), 10);
  container.save(out, 100);

  // Turned back 90° counter-clockwise, the bottom rows become the right columns.
  VImage saved = VImage::new_from_file(out.c_str());
  EXPECT_EQ(saved.width(), 10);
  EXPECT_EQ(saved.height(), 6);
  // Columns 0 to 7 must still hold the photo with its stored corners A and D in place, and columns
  // 8 and 9 the white bar.
  EXPECT_TRUE(near(pixel(saved, 0, 0), {8, 8, 128}, 6));
  EXPECT_TRUE(near(pixel(saved, 7, 5), {120, 88, 128}, 6));
  EXPECT_TRUE(near(pixel(saved, 9, 0), {255, 255, 255}, 6));
  EXPECT_TRUE(near(pixel(saved, 8, 5), {255, 255, 255}, 6));
}

TEST(OrientationWithBar, AMirroredPhotoIsShownWithItsBarUnderItReadingLeftToRight) {
  // Under the upright picture goes a bar whose left half is white and right
  // half black, as a line of text would read; a viewer applying the
  // orientation must show it so, not mirrored or beside the photo.
  struct Case {
    const char* number;
    int upright_width;
    std::vector<double> upright_top_left;
  };
  // These are the four orientations that include a mirroring. A plain rotation could not reveal a
  // bar that comes out reversed.
  for (const Case& c : {Case{"2", 8, B}, Case{"4", 8, C}, Case{"5", 6, A}, Case{"7", 6, D}}) {
    SCOPED_TRACE(std::string("orientation ") + c.number);
    TempDir dir;
    fs::path photo = dir / "p.jpg";
    fs::path out = dir / "out.jpg";
    save_jpeg(testing::position_image(8, 6), photo);
    testing::exiftool_write(photo, {std::string("-Orientation#=") + c.number});

    ImageContainer container = open_container(photo);
    // The sides 8 and 6 add up to 14, so a width of 8 gives a height of 6 and a width of 6 gives
    // 8.
    const int w = c.upright_width, h = 14 - w;
    // Band 0 of xyz holds the x coordinate of each pixel, so the comparison masks the left half:
    // columns 0 to 3 for a width of 8, columns 0 to 2 for 6.
    const VImage left = VImage::xyz(w, 4)[0] < w / 2;
    // The cast gives the bar the 8-bit format of the photo, so that joining the two does not widen
    // the working image.
    const VImage bar =
        left.ifthenelse(std::vector<double>{255, 255, 255}, std::vector<double>{0, 0, 0}).cast(VIPS_FORMAT_UCHAR);
    container.update_watermark_img(container.get_watermark_img().join(bar, VIPS_DIRECTION_VERTICAL));
    container.save(out, 100);

    VImage shown = VImage::new_from_file(out.c_str()).autorot();
    // The bar must add to the height and not to the width. These are ASSERTs because the pixel
    // positions below only exist if the size is right.
    ASSERT_EQ(shown.width(), w);
    ASSERT_EQ(shown.height(), h + 4);
    EXPECT_TRUE(near(pixel(shown, 0, 0), c.upright_top_left, 6));
    // Bottom left of the bar is white and its right end is black; a bar that came out mirrored
    // would swap the two.
    EXPECT_TRUE(near(pixel(shown, 0, h + 3), {255, 255, 255}, 6));
    EXPECT_TRUE(near(pixel(shown, w - 1, h), {0, 0, 0}, 6));
  }
}

// ---- Pixel layouts ----------------------------------------------------------

struct LayoutCase {
  const char* name;
  // The extension chooses the format in which libvips writes the source.
  const char* file;
  // Appended to the file name, where libvips reads save options in brackets, as in
  // "p.png[palette]".
  const char* save_options;
  // A function rather than an image, so the picture is made inside the test body and not while the
  // list of cases is put together.
  std::function<VImage()> make;
  int bands;                  // of the source image after opening
  std::vector<double> probe;  // pixel (3, 1) of the source image
  // 0 for lossless PNG sources, wider for those that pass through JPEG.
  double tolerance;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PixelLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PixelLayout, OpensAsEightBitSrgbAndSavesAsRgb) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  fs::path photo = dir / c.file;
  c.make().write_to_file((photo.string() + c.save_options).c_str());

  ImageContainer container = open_container(photo);
  const VImage& img = container.get_img();
  // Grey sources are spread over three bands and alpha stays as a fourth, so the source has 3 or 4
  // bands here and processors need not handle 1 or 2.
  EXPECT_EQ(img.bands(), c.bands);
  EXPECT_EQ(img.format(), VIPS_FORMAT_UCHAR);
  EXPECT_EQ(img.interpretation(), VIPS_INTERPRETATION_sRGB);
  EXPECT_TRUE(near(pixel(img, 3, 1), c.probe, c.tolerance));

  fs::path out = dir / "out.png";
  container.save(out);
  VImage saved = VImage::new_from_file(out.c_str());
  // Alpha is kept while the photo is worked on but not in the output, even for PNG, which could
  // hold it.
  EXPECT_EQ(saved.bands(), 3);
  EXPECT_EQ(saved.format(), VIPS_FORMAT_UCHAR);
  // Drops the alpha value from the probe, so {56, 24, 128, 255} becomes {56, 24, 128}. A probe
  // therefore needs at least three values.
  std::vector<double> rgb(c.probe.begin(), c.probe.begin() + 3);
  EXPECT_TRUE(near(pixel(saved, 3, 1), rgb, c.tolerance));
}

// Only relabels the header. The pixel numbers are left as they are, so the caller has to supply
// numbers that already fit the interpretation.
VImage with_interpretation(VImage image, VipsInterpretation interpretation) {
  return image.copy(VImage::option()->set("interpretation", interpretation));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelLayout,
    ::testing::Values(
        // Pixel (3, 1): x gives 56, y gives 24.
        LayoutCase{"Rgb", "p.png", "", [] { return testing::position_image(8, 6); }, 3, {56, 24, 128}, 0},
        LayoutCase{"Grey", "p.png", "", [] { return testing::position_image(8, 6, 1); }, 3, {56, 56, 56}, 0},
        LayoutCase{"GreyJpeg", "p.jpg", "", [] { return testing::position_image(8, 6, 1); }, 3, {56, 56, 56}, 6},
        LayoutCase{"GreyAlpha", "p.png", "", [] { return testing::position_image(8, 6, 2); }, 4, {56, 56, 56, 255}, 0},
        LayoutCase{"Rgba", "p.png", "", [] { return testing::position_image(8, 6, 4); }, 4, {56, 24, 128, 255}, 0},
        LayoutCase{"Palette", "p.png", "[palette]", [] { return testing::position_image(8, 6); }, 3, {56, 24, 128}, 0},
        LayoutCase{"Rgb16",
                   "p.png",
                   "",
                   [] {
                     // Multiplying by 257 copies an 8-bit value into both bytes of a 16-bit one:
                     // 56 × 257 = 14392 = 0x3838, which comes back as 56 when reduced to 8 bits.
                     // Arithmetic in libvips returns a wider format, hence the final cast to 16
                     // bits.
                     return with_interpretation(testing::position_image(8, 6).cast(VIPS_FORMAT_USHORT) * 257,
                                                VIPS_INTERPRETATION_RGB16)
                         .cast(VIPS_FORMAT_USHORT);
                   },
                   3,
                   {56, 24, 128},
                   0},
        LayoutCase{"Grey16",
                   "p.png",
                   "",
                   [] {
                     // The same widening on a single band; after opening, the one value 56 must
                     // appear in all three colour bands.
                     return with_interpretation(testing::position_image(8, 6, 1).cast(VIPS_FORMAT_USHORT) * 257,
                                                VIPS_INTERPRETATION_GREY16)
                         .cast(VIPS_FORMAT_USHORT);
                   },
                   3,
                   {56, 56, 56},
                   0},
        // Ink 0 everywhere is paper white, through any CMYK profile.
        LayoutCase{"CmykJpeg",
                   "p.jpg",
                   "",
                   [] {
                     // A black image has zeros in all bands, and labelled as CMYK those zeros mean
                     // no ink.
                     return with_interpretation(
                         (VImage::black(8, 6, VImage::option()->set("bands", 4))).cast(VIPS_FORMAT_UCHAR),
                         VIPS_INTERPRETATION_CMYK);
                   },
                   3,
                   {255, 255, 255},
                   12}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(SaveAlpha, APngWithAlphaIsSavedWithoutAlphaKeepingEveryColour) {
  TempDir dir;
  fs::path photo = dir / "p.png";
  fs::path out = dir / "out.PNG";
  // The output name ends in capital .PNG, so this also checks that save accepts the extension in
  // either case.
  testing::position_image(8, 6, 4).pngsave(photo.c_str());  // right half alpha 0

  ImageContainer container = open_container(photo);
  // A processor's transparent black stays black, not the background.
  container.update_watermark_img(container.get_watermark_img().embed(0, 0, 10, 6));
  container.save(out);
  VImage saved = VImage::new_from_file(out.c_str());
  ASSERT_EQ(saved.bands(), 3);
  EXPECT_EQ(pixel(saved, 1, 0), (std::vector<double>{24, 8, 128}));
  // This pixel lies in the fully transparent half. Blending with a background would replace its
  // colour, while dropping the band keeps 16 × 7 + 8 = 120 and 16 × 5 + 8 = 88.
  EXPECT_EQ(pixel(saved, 7, 5), (std::vector<double>{120, 88, 128}));
  EXPECT_EQ(pixel(saved, 9, 2), (std::vector<double>{0, 0, 0}));
}

// ---- Colour profile ---------------------------------------------------------

struct ProfileCase {
  const char* name;
  // Source and target names differ in their extension where the profile has to move from one file
  // format to the other.
  const char* source;
  const char* target;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ColourProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ColourProfile, TheSourceProfileIsCarriedUnchanged) {
  const ProfileCase& c = GetParam();
  TempDir dir;
  fs::path photo = dir / c.source;
  fs::path out = dir / c.target;
  // Display P3 numbers with the P3 profile attached, as a phone writes them.
  VImage p3 = testing::position_image(8, 6).icc_transform("p3");
  p3.write_to_file(photo.c_str());
  testing::exiftool_write(photo, {"-Make=Apple"});
  const std::string profile = exiftool_block(photo, "ICC_Profile");
  // An ICC header alone takes 128 bytes, so a longer result shows that a real profile was
  // embedded. Without this check the comparison below could match two empty strings.
  ASSERT_GT(profile.size(), 128u);

  ImageContainer container = open_container(photo);
  container.save(out, 90);
  // Compared byte for byte after extraction, since JPEG and PNG wrap a profile differently and the
  // files themselves cannot be compared.
  EXPECT_EQ(exiftool_block(out, "ICC_Profile"), profile);
  EXPECT_EQ(exiftool_block(out, "EXIF"), exiftool_block(photo, "EXIF"));
  // The numbers stay P3 numbers: no conversion happened on the way.
  EXPECT_TRUE(near(pixel(VImage::new_from_file(out.c_str()), 3, 1), pixel(p3, 3, 1), 6));
}

// The two mixed cases matter because the profile must be taken out of one container format and
// repacked for the other: numbered APP2 segments in JPEG, one compressed chunk in PNG.
INSTANTIATE_TEST_SUITE_P(Cases, ColourProfile,
                         ::testing::Values(ProfileCase{"JpegToJpeg", "p.jpg", "o.jpg"},
                                           ProfileCase{"PngToPng", "p.png", "o.png"},
                                           ProfileCase{"JpegToPng", "p.jpg", "o.png"},
                                           ProfileCase{"PngToJpeg", "p.png", "o.jpg"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(ColourProfileSegments, AProfileLongerThanOneSegmentIsSplitAndReadsBackWhole) {
  TempDir dir;
  fs::path out = dir / "o.jpg";
  EmbeddedMetadata metadata;
  std::string profile(140000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the segment size. The first segment
  // starts with value 0 and the second, at byte 65519, with 65519 × 7 mod 251 = 56, so segments
  // joined in the wrong order would not match.
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<char>(i * 7 % 251);
  profile.replace(0, 4, std::string("\x00\x02\x22\xE0", 4));  // its own length, 140000, as a profile states it
  profile.replace(128, 4, std::string(4, '\0'));              // and an empty tag table
  metadata.icc = profile;
  VipsBlob* blob = testing::position_image(8, 6).jpegsave_buffer();
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  // The first argument points into the blob's memory, so the blob must stay alive until this call
  // has returned its own string. Only then is it released below.
  std::string file = insert_jpeg_metadata({static_cast<const char*>(data), length}, metadata);
  vips_area_unref(VIPS_AREA(blob));
  testing::write_bytes(out, file);
  // 140000 = 65519 + 65519 + 8962: three APP2 segments, numbered 1 to 3 of 3.
  EXPECT_EQ(file.substr(2, 2), std::string("\xFF\xE2", 2));
  // The length field is at its maximum, 65535: 2 bytes for the field itself, 12 for the
  // identifier, 2 for the numbering and 65519 of profile data.
  EXPECT_EQ(file.substr(4, 2), std::string("\xFF\xFF", 2));
  // Offset 6 is where the 12-byte identifier starts; behind it come the segment's number, 1, and
  // the total, 3.
  EXPECT_EQ(file.substr(6 + 12, 2), std::string("\x01\x03", 2));
  EXPECT_EQ(exiftool_block(out, "ICC_Profile"), profile);
  EXPECT_EQ(VImage::new_from_file(out.c_str()).width(), 8);
}

// ---- Working image ----------------------------------------------------------

TEST(WorkingImage, IsMadeOnceAndReplacedImagesAreLetGo) {
  TempDir dir;
  fs::path photo = dir / "p.png";
  testing::position_image(8, 6).pngsave(photo.c_str());
  ImageContainer container = open_container(photo);

  const VImage& first = container.get_watermark_img();
  // The same underlying libvips image is returned the second time, not an equal copy.
  EXPECT_EQ(container.get_watermark_img().get_image(), first.get_image());
  VImage held = first;  // the test's own reference
  // Taken after `held` has added its own reference, so later changes in the count come from the
  // container alone.
  const guint refs = G_OBJECT(held.get_image())->ref_count;

  container.update_watermark_img(held);  // the same image: nothing changes
  EXPECT_EQ(G_OBJECT(held.get_image())->ref_count, refs);
  EXPECT_EQ(container.get_width(), 8);

  container.update_watermark_img(VImage::black(8, 9, VImage::option()->set("bands", 3)));
  // Exactly one reference goes away, the one held as the working image. A container that kept
  // replaced images would pile up the memory of each processing step.
  EXPECT_EQ(G_OBJECT(held.get_image())->ref_count, refs - 1);
  EXPECT_EQ(container.get_height(), 9);
  EXPECT_EQ(container.get_img().height(), 6);  // the source stays as it was
}

TEST(WorkingImage, ProcessorsMayReadTheSourceSeveralTimesInOnePipeline) {
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  fs::path out = dir / "o.jpg";
  save_jpeg(testing::position_image(64, 48), photo);
  testing::exiftool_write(photo, {"-Orientation#=6"});
  ImageContainer container = open_container(photo);
  // A blurred, enlarged copy behind the photo itself, as a background layout does.
  const VImage& source = container.get_img();
  // The upright source is 48 × 64. Doubled it is 96 × 128, enough for the 80 × 100 crop, and the
  // photo set at (16, 26) ends at (64, 90), inside it. The blurred copy and the photo need
  // different rows of the source at the same moment, so the source must allow reads out of order.
  VImage background = source.resize(2.0).gaussblur(4.0).crop(0, 0, 80, 100);
  container.update_watermark_img(background.insert(source, 16, 26));
  container.save(out, 90);
  VImage saved = VImage::new_from_file(out.c_str());
  // The upright 80 × 100 picture is stored turned back, so its sides are swapped.
  EXPECT_EQ(saved.width(), 100);
  EXPECT_EQ(saved.height(), 80);
}

TEST(WorkingImage, TellsWhetherItIsStillTheSource) {
  TempDir dir;
  fs::path photo = dir / "p.png";
  testing::position_image(8, 6).pngsave(photo.c_str());
  ImageContainer container = open_container(photo);
  EXPECT_TRUE(container.working_is_source());
  container.get_watermark_img();
  // Fetching the working image does not count as a change; only replacing it with another image
  // does.
  EXPECT_TRUE(container.working_is_source());
  container.update_watermark_img(VImage::black(8, 9, VImage::option()->set("bands", 3)));
  EXPECT_FALSE(container.working_is_source());
}

TEST(ReducedRead, AveragesBlocksOfTheUprightPhotoWithSidesRoundedDown) {
  // Stored 68 x 52 in four quadrants, turned a quarter: upright 52 x 68, by
  // 8 that is 6 x 8. The upright top-left is the stored bottom-left, and so
  // on round the corners.
  const VImage x = VImage::xyz(68, 52)[0] < 34;
  const VImage y = VImage::xyz(68, 52)[1] < 26;
  // Makes an image of one colour with the same size as the masks.
  auto colour = [](std::vector<double> rgb) { return VImage::black(68, 52).new_from_image(rgb); };
  const VImage quadrants = y.ifthenelse(x.ifthenelse(colour({255, 0, 0}), colour({0, 255, 0})),
                                        x.ifthenelse(colour({0, 0, 255}), colour({255, 255, 255})))
                               .cast(VIPS_FORMAT_UCHAR)
                               .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  TempDir dir;
  // Both formats are run because a JPEG decoder can shrink while it decodes and PNG offers no such
  // help, yet the results must agree.
  for (const char* name : {"p.jpg", "p.png"}) {
    fs::path photo = dir / name;
    if (std::string(name) == "p.jpg") {
      save_jpeg(quadrants, photo);
    } else {
      quadrants.pngsave(photo.c_str());
    }
    testing::exiftool_write(photo, {"-Orientation#=6"});
    ImageContainer container = open_container(photo);
    const VImage reduced = container.get_reduced_img(8);
    // 52 / 8 = 6.5 and 68 / 8 = 8.5, each rounded down; the leftover half blocks at the edges are
    // dropped.
    EXPECT_EQ(reduced.width(), 6) << name;
    EXPECT_EQ(reduced.height(), 8) << name;
    EXPECT_EQ(reduced.bands(), 3) << name;
    // The corner pixels average blocks that lie wholly in one quadrant: pixel 0 covers columns 0
    // to 7 and pixel 5 columns 40 to 47, with the colour change at column 26. Pixel 3, covering 24
    // to 31, would mix two colours.
    EXPECT_TRUE(near(pixel(reduced, 0, 0), {0, 0, 255}, 8)) << name;
    EXPECT_TRUE(near(pixel(reduced, 5, 0), {255, 0, 0}, 8)) << name;
    EXPECT_TRUE(near(pixel(reduced, 5, 7), {0, 255, 0}, 8)) << name;
    EXPECT_TRUE(near(pixel(reduced, 0, 7), {255, 255, 255}, 8)) << name;
    EXPECT_EQ(container.get_reduced_img(1).width(), 52) << name;
    // The reduction factor is restricted: 3 is refused with an Error, not rounded to a
    // neighbouring factor.
    EXPECT_THROW(container.get_reduced_img(3), Error) << name;
  }
}

TEST(ReducedRead, LeavesAStreamedSourceToBeReadOnce) {
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  fs::path out = dir / "o.jpg";
  save_jpeg(testing::position_image(64, 48), photo);
  ImageContainer container = open_container(photo, {EXIFTOOL_PATH}, SourceReads::Once);
  // The container has promised to read its source once. The reduced picture must come from a read
  // of its own, or the full-size read needed by save would already be used up.
  const VImage reduced = container.get_reduced_img(8);
  // The reduced picture is 8 × 6, enlarged to 80 × 60. The 64 × 48 photo at (8, 6) leaves a border
  // of 8 at the sides and 6 above and below.
  const VImage framed = reduced.resize(10.0).crop(0, 0, 80, 60).insert(container.get_watermark_img(), 8, 6);
  container.update_watermark_img(framed);
  container.save(out, 90);
  VImage saved = VImage::new_from_file(out.c_str());
  EXPECT_EQ(saved.width(), 80);
  // The frame offset is added to photo pixel (10, 5), whose colour is 10 × 16 + 8 = 168 and 5 × 16
  // + 8 = 88.
  EXPECT_TRUE(near(pixel(saved, 8 + 10, 6 + 5), {10 * 16 + 8, 5 * 16 + 8, 128}, 6));
}

TEST(ReducedCopy, HoldsTheUprightReducedPhotoAndNeedsTheFileNoMore) {
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  save_jpeg(testing::position_image(68, 52), photo);
  testing::exiftool_write(photo, {"-Orientation#=6", "-Model=Test Body"});
  ImageContainer container = open_container(photo);
  // Rendered into memory now, because the file behind a lazy image is deleted two lines further
  // on.
  const VImage expected = container.get_reduced_img(2).copy_memory();
  ImageContainer copy = container.reduced_copy(2);
  // From here on, whatever the copy still wanted from the file would fail, so the checks below
  // prove that pixels and tags are held in memory.
  fs::remove(photo);

  EXPECT_EQ(copy.get_model(), "Test Body");
  // Upright the photo is 52 × 68, and half of that is 26 × 34.
  ASSERT_EQ(copy.get_img().width(), 26);
  ASSERT_EQ(copy.get_img().height(), 34);
  EXPECT_EQ(copy.get_img().avg(), expected.avg());
  // The greatest difference over all pixels is zero, which is stricter than the equal averages
  // above.
  EXPECT_EQ((copy.get_img() - expected).abs().max(), 0);
  // Further reductions and copies come from the held picture.
  const VImage quarter = copy.get_reduced_img(2);
  EXPECT_EQ(quarter.width(), 13);
  EXPECT_EQ(quarter.height(), 17);
  // One level of difference is allowed for rounding between the two ways of averaging.
  EXPECT_LE((quarter - expected.shrink(2, 2)).abs().max(), 1);
  ImageContainer again = copy.reduced_copy(1);
  again.update_watermark_img(again.get_img().embed(0, 0, 26, 40));
  EXPECT_EQ(again.get_height(), 40);
  // `again` and `copy` are separate containers, so a bar added to one leaves the other at 34 rows.
  EXPECT_EQ(copy.get_height(), 34);
  // The refusal still names the original photo, although that file is gone by now.
  testing::expect_error([&] { again.save(dir / "o.jpg"); },
               "cannot save " + (dir / "o.jpg").string() + " from " + photo.string() +
                   ": a reduced copy of a photo is for looking at, not for saving");
}

// ---- Bad input --------------------------------------------------------------

std::string valid_jpeg() {
  VipsBlob* blob = testing::position_image(64, 48).jpegsave_buffer();
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  // The bytes are copied out before the blob is released on the next line.
  std::string bytes(static_cast<const char*>(data), length);
  vips_area_unref(VIPS_AREA(blob));
  return bytes;
}

std::string valid_png() {
  VipsBlob* blob = testing::position_image(64, 48).pngsave_buffer();
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  std::string bytes(static_cast<const char*>(data), length);
  vips_area_unref(VIPS_AREA(blob));
  return bytes;
}

// The PNG with its header claiming 4800 rows; `fix_checksum` makes the lie consistent.
std::string lying_png(bool fix_checksum) {
  std::string png = valid_png();
  // The signature takes 8 bytes, then the header chunk has 4 of length and 4 of type, so its data
  // starts at 16. Width fills the first four bytes and height the next four, highest byte first:
  // 0x000012C0 = 4800.
  png[16 + 4] = 0;
  png[16 + 5] = 0;
  png[16 + 6] = 0x12;
  png[16 + 7] = static_cast<char>(0xC0);
  if (fix_checksum) {
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes starting
    // at offset 12. It is stored right behind them at offset 29, highest byte first.
    uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  }
  return png;
}

TEST(BadInput, ConstructionFailsNamingTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const std::string jpeg = valid_jpeg();
  const std::string png = valid_png();
  // The cuts differ in what survives: two thirds of the JPEG still holds picture data, 200 bytes
  // barely its start, and the PNG loses its 12-byte end chunk with 18 bytes before it. The false
  // height stays inconsistent here, so the header checksum catches it.
  const Case cases[] = {
      {"text.jpg", "hello, I am not a photo\n", "not a JPEG or PNG image"},
      {"empty.png", "", "not a JPEG or PNG image"},
      {"truncated.jpg", jpeg.substr(0, jpeg.size() * 2 / 3), "JPEG file ends before its end-of-image marker"},
      {"headless.jpg", jpeg.substr(0, 200), "JPEG file ends before its end-of-image marker"},
      {"truncated.png", png.substr(0, png.size() - 30), "PNG file ends before its end chunk"},
      {"lying.png", lying_png(false), "PNG chunk IHDR at offset 8 fails its checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path photo = dir / c.name;
    testing::write_bytes(photo, c.bytes);
    try {
      ImageContainer container = open_container(photo);
      // Reached only if opening succeeds. It records a failure and lets the loop go on to the next
      // case.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), photo.string() + ": " + c.reason);
    }
  }
}

TEST(BadInput, AConsistentLieIsCaughtWhileDecodingAndNothingIsWritten) {
  TempDir dir;
  fs::path photo = dir / "lying.png";
  fs::create_directories(dir / "out");
  // The output goes to a folder of its own, so the emptiness check at the end is not disturbed by
  // the photo and also notices a leftover partial file.
  fs::path out = dir / "out" / "lying.png";
  testing::write_bytes(photo, lying_png(true));
  ImageContainer container = open_container(photo);
  // The header is now consistent, so opening succeeds and reports the claimed 4800 rows. The
  // missing rows can only be noticed once pixels are decoded, which is why the error is expected
  // from save.
  EXPECT_EQ(container.get_height(), 4800);
  try {
    container.save(out);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // Found while decoding for the output, it is still a failure to read.
    EXPECT_THAT(std::string(e.what()), ::testing::StartsWith("cannot read " + photo.string() + ": "));
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(StrictDecoding, AGarbledPhotoFailsInTheDecodersWordsInsteadOfBeingDecodedAsFarAsItGoes) {
  TempDir dir;
  const fs::path photo = dir / "garbled.jpg";
  testing::position_image(300, 200).jpegsave(photo.c_str());
  testing::garble_jpeg(photo);
  {
    // Without strict decoding in force the damaged photo still opens and saves, which proves that
    // the failure below comes from the strictness and not from the damage alone.
    ImageContainer lenient = open_container(photo);
    lenient.save(dir / "lenient.jpg");
    EXPECT_TRUE(fs::exists(dir / "lenient.jpg"));
  }
  {
    // Strictness lasts as long as this object lives. It is created before the container is opened
    // and ends with the block, as the last check of the test confirms.
    const StrictDecoding strict;
    EXPECT_TRUE(StrictDecoding::active());
    // Strictness is the thread's own.
    std::thread([] { EXPECT_FALSE(StrictDecoding::active()); }).join();
    ImageContainer container = open_container(photo);
    try {
      container.save(dir / "strict.jpg");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The warning, heard, and the decoder's failure, which repeats it.
      EXPECT_EQ(std::string(e.what()), "cannot read " + photo.string() +
                                           ": VipsJpeg: Corrupt JPEG data: premature end of data segment; "
                                           "VipsJpeg: Corrupt JPEG data: premature end of data segment");
    }
    // A failed save must not leave a half-written file under the output name.
    EXPECT_FALSE(fs::exists(dir / "strict.jpg"));
  }
  EXPECT_FALSE(StrictDecoding::active());
}

TEST(DamagedChunk, AnAncillaryPngChunkWithABadChecksumIsSkipped) {
  // A text chunk put right after the header, its checksum wrong.
  std::string png = valid_png();
  // The chunk holds a length of 5, the type tEXt, five data bytes and a checksum. The explicit
  // counts 13 and 4 are needed because the text contains zero bytes, at which a plain C string
  // would end.
  const std::string chunk = std::string("\0\0\0\x05tEXtk\0abc", 13) + std::string("\xDE\xAD\xBE\xEF", 4);
  // Offset 33 is the end of the header chunk: 8 bytes of signature, then 4 + 4 + 13 + 4.
  png.insert(33, chunk);
  TempDir dir;
  fs::path photo = dir / "p.png";
  testing::write_bytes(photo, png);
  ImageContainer container = open_container(photo);
  // A bad checksum in the header chunk refuses the photo, as the bad input cases show; in an
  // optional chunk like this one it must not.
  EXPECT_EQ(container.get_width(), 64);
  container.save(dir / "out.png");
  EXPECT_EQ(VImage::new_from_file((dir / "out.png").c_str()).height(), 48);
}

TEST(OrientationOutsideExif, APictureTurnedByAnXmpTagIsSavedUpright) {
  // Without an orientation in the EXIF block the output carries none, so the
  // framed picture must be stored standing as it is shown.
  TempDir dir;
  fs::path photo = dir / "p.jpg";
  fs::path out = dir / "out.jpg";
  // Stripping keeps libvips from writing metadata of its own, so the file starts without an EXIF
  // block.
  testing::position_image(8, 6).jpegsave(photo.c_str(), VImage::option()->set("Q", 100)->set("strip", true));
  // The Model tag creates an EXIF block that has no orientation, while the XMP tag carries one.
  // Both parts are needed: a block to carry over, and a turn that it does not mention.
  testing::exiftool_write(photo, {"-XMP-tiff:Orientation#=6", "-EXIF:Model=Z 7"});
  ImageContainer container = open_container(photo);
  // The rest of the test means nothing if the XMP orientation is not picked up, so it stops here
  // in that case.
  ASSERT_EQ(container.get_orientation(), "Rotate 90 CW");
  EXPECT_EQ(container.get_width(), 6);
  container.save(out, 100);
  VImage saved = VImage::new_from_file(out.c_str());
  EXPECT_EQ(saved.width(), 6);
  EXPECT_EQ(saved.height(), 8);
  // The stored bottom left corner now stands at the top left of the file itself, so viewers show
  // it correctly without reading a tag.
  EXPECT_TRUE(near(pixel(saved, 0, 0), {8, 88, 128}, 6));
  EXPECT_EQ(exiftool_block(out, "EXIF"), exiftool_block(photo, "EXIF"));
}

TEST(SaveFailure, AnUnknownExtensionOrAMissingFolderWritesNothing) {
  TempDir dir;
  fs::path photo = dir / "p.png";
  testing::position_image(8, 6).pngsave(photo.c_str());
  ImageContainer container = open_container(photo);
  try {
    container.save(dir / "out.tif");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot save " + (dir / "out.tif").string() + " from " + photo.string() +
                                         ": the name does not end in .jpg, .jpeg or .png");
  }
  // save does not create folders: it throws, and the check below confirms that "missing" was not
  // made along the way.
  EXPECT_THROW(container.save(dir / "missing" / "out.png"), Error);
  EXPECT_FALSE(fs::exists(dir / "out.tif"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace vellora::photo
