// The image container over HEIF photos: read as their decoder gives them,
// framed into JPEG.
#include "photo/image_container.h"

#include "support/expect_error.h"
#include "support/heif_photos.h"
#include "support/open_container.h"
#include "support/test_log.h"
#include "support/test_photos.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vellora::photo {
namespace {

namespace fs = std::filesystem;
using testing::BLUE;
using testing::GREEN;
using testing::LogCapture;
using testing::LogRecord;
using testing::open_container;
using testing::RED;
using testing::TempDir;
using testing::WHITE;
using vips::VImage;

std::vector<double> pixel(const VImage& image, int x, int y) { return const_cast<VImage&>(image).getpoint(x, y); }

// The corners of `image` (top left, top right, bottom left, bottom right)
// are the colours `want` within a lossy coder's reach.
::testing::AssertionResult corners_are(const VImage& image, const std::vector<std::vector<double>>& want) {
  const int r = image.width() - 1, b = image.height() - 1;
  const std::vector<std::vector<double>> got = {pixel(image, 0, 0), pixel(image, r, 0), pixel(image, 0, b),
                                                pixel(image, r, b)};
  const char* names[] = {"top left", "top right", "bottom left", "bottom right"};
  for (std::size_t i = 0; i < 4; ++i) {
    bool ok = got[i].size() == want[i].size();
    for (std::size_t band = 0; ok && band < got[i].size(); ++band) ok = std::abs(got[i][band] - want[i][band]) <= 40;
    if (!ok) {
      return ::testing::AssertionFailure() << "(" << got[i][0] << " " << got[i][1] << " " << got[i][2] << ") at the "
                                           << names[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// The EXIF block or ICC profile as exiftool itself extracts it from a file.
std::string exiftool_block(const fs::path& file, const char* tag) {
  return process::run(EXIFTOOL_PATH, {"-b", std::string("-") + tag, file.string()}).output;
}

std::string exiftool_value(const fs::path& file, const char* tag) {
  return process::run(EXIFTOOL_PATH, {"-s3", "-n", std::string("-") + tag, file.string()}).output;
}

// Where two blocks of one length differ.
std::vector<std::size_t> differing_bytes(const std::string& a, const std::string& b) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

// The tags a phone writes, and an orientation the decoded picture must not
// be turned by.
const std::vector<std::string> PHONE_TAGS = {
    "-Make=Apple",        "-Model=iPhone 15 Pro",      "-LensModel=iPhone 15 Pro back camera 6.86mm f/1.78",
    "-FNumber=1.8",       "-ExposureTime=1/120",       "-ISO=80",
    "-FocalLength=6.9",   "-FocalLengthIn35mmFormat=24", "-DateTimeOriginal=2024:05:01 08:30:00",
    "-OffsetTimeOriginal=+08:00", "-GPSLatitude=31.2304", "-GPSLatitudeRef=N",
    "-GPSLongitude=121.4737", "-GPSLongitudeRef=E",    "-Orientation#=6",
};

struct HeifCase {
  const char* name;
  const char* file;
  const char* compression;
  int bitdepth;
};

void PrintTo(const HeifCase& c, std::ostream* os) { *os << c.name; }

class HeifPhoto : public ::testing::TestWithParam<HeifCase> {};

TEST_P(HeifPhoto, IsFramedAsDecodedIntoAJpegWithItsTextsAndAnUprightExifBlock) {
  const HeifCase& c = GetParam();
  TempDir dir;
  fs::create_directories(dir / "heif");
  fs::create_directories(dir / "jpeg");
  const fs::path photo = dir / "heif" / c.file;
  const fs::path twin = dir / "jpeg" / "p.jpg";
  testing::quarters_image(32, 24).heifsave(
      photo.c_str(),
      VImage::option()->set("Q", 95)->set("compression", c.compression)->set("bitdepth", c.bitdepth));
  testing::quarters_image(32, 24).jpegsave(twin.c_str());
  testing::exiftool_write(photo, PHONE_TAGS);
  testing::exiftool_write(twin, PHONE_TAGS);
  ASSERT_EQ(VImage::heifload(photo.c_str()).format(), c.bitdepth > 8 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);

  ImageContainer container = open_container(photo);
  // The tag still reads as it is, but the decoded picture is not turned by it.
  EXPECT_EQ(container.get_orientation(), "Rotate 90 CW");
  EXPECT_EQ(container.get_width(), 32);
  EXPECT_EQ(container.get_height(), 24);
  EXPECT_EQ(container.get_original_width(), 32);
  EXPECT_EQ(container.get_img().format(), VIPS_FORMAT_UCHAR);
  EXPECT_TRUE(corners_are(container.get_img(), {RED, GREEN, BLUE, WHITE}));
  // exiftool's listing gives the texts a JPEG of the same tags gives.
  const ImageContainer jpeg = open_container(twin);
  EXPECT_EQ(container.param_dict(), jpeg.param_dict());
  EXPECT_EQ(container.get_param_str(), "6mm  f/1.8  1/120s  ISO80");
  EXPECT_EQ(container.param_dict().at("Datetime"), "2024-05-01 08:30");
  EXPECT_EQ(container.param_dict().at("Model"), "iPhone 15 Pro");

  const fs::path out = dir / "p.jpg";
  container.save(out, 90);
  VImage saved = VImage::new_from_file(out.c_str());
  EXPECT_EQ(std::string(saved.get_string("vips-loader")), "jpegload");
  EXPECT_EQ(saved.width(), 32);
  EXPECT_EQ(saved.height(), 24);
  EXPECT_TRUE(corners_are(saved, {RED, GREEN, BLUE, WHITE}));
  // The source's block with the orientation's one byte made 1, no other.
  const std::string source_block = exiftool_block(photo, "EXIF");
  const std::string output_block = exiftool_block(out, "EXIF");
  ASSERT_GT(source_block.size(), 100u);
  EXPECT_EQ(output_block.size(), source_block.size());
  EXPECT_EQ(differing_bytes(source_block, output_block).size(), 1u);
  EXPECT_EQ(exiftool_value(out, "Orientation"), "1\n");
  EXPECT_EQ(exiftool_value(out, "Model"), "iPhone 15 Pro\n");
  ASSERT_EQ(exiftool_value(out, "GPSLatitude"), "31.2304\n");

  // The position goes from a HEIF photo's block as from any other.
  ImageContainer private_copy = open_container(photo);
  EXPECT_TRUE(private_copy.remove_gps_from_output());
  private_copy.save(dir / "private.jpg", 90);
  EXPECT_EQ(exiftool_value(dir / "private.jpg", "GPSLatitude"), "");
  EXPECT_EQ(exiftool_value(dir / "private.jpg", "Model"), "iPhone 15 Pro\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, HeifPhoto,
                         ::testing::Values(HeifCase{"Heic", "p.HEIC", "hevc", 8}, HeifCase{"Avif", "p.avif", "av1", 8},
                                           HeifCase{"TenBitHif", "p.HIF", "hevc", 10}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(HeifOrientation, TheTransformBoxesTurnThePictureOnceAndNothingTurnsItBack) {
  TempDir dir;
  const fs::path photo = dir / "p.heic";
  // Stored 32 × 24 with boxes that turn it 90° clockwise; its EXIF block
  // says 270°, which would lay it on its other side.
  testing::write_heif_pictures(photo, {{testing::quarters_image(32, 24), 6}});
  testing::exiftool_write(photo, {"-Orientation#=8", "-Make=Apple"});

  ImageContainer container = open_container(photo);
  EXPECT_EQ(container.get_orientation(), "Rotate 270 CW");
  EXPECT_EQ(container.get_width(), 24);
  EXPECT_EQ(container.get_height(), 32);
  EXPECT_EQ(container.get_original_width(), 24);
  EXPECT_DOUBLE_EQ(container.get_ratio(), 24.0 / 32.0);
  EXPECT_TRUE(corners_are(container.get_img(), {BLUE, RED, WHITE, GREEN}));
  const VImage reduced = container.get_reduced_img(2).copy_memory();
  EXPECT_EQ(reduced.width(), 12);
  EXPECT_TRUE(corners_are(reduced, {BLUE, RED, WHITE, GREEN}));

  // A black bar under the upright photo stays under it in the file.
  container.update_watermark_img(container.get_watermark_img().embed(0, 0, 24, 40));
  const fs::path out = dir / "p.jpg";
  container.save(out, 90);
  VImage saved = VImage::new_from_file(out.c_str());
  EXPECT_EQ(saved.width(), 24);
  EXPECT_EQ(saved.height(), 40);
  EXPECT_TRUE(corners_are(saved.crop(0, 0, 24, 32), {BLUE, RED, WHITE, GREEN}));
  EXPECT_TRUE(corners_are(saved.crop(0, 34, 24, 6), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(exiftool_value(out, "Orientation"), "1\n");
}

TEST(HeifColour, ADisplayP3ProfileIsCarriedAndColourCodesAloneAreTakenAsSrgb) {
  TempDir dir;
  const fs::path p3 = dir / "p3.heic";
  const VImage p3_picture = testing::quarters_image(32, 24).icc_transform("p3");
  p3_picture.heifsave(p3.c_str(), VImage::option()->set("Q", 95));
  const std::string profile = exiftool_block(p3, "ICC_Profile");
  ASSERT_GT(profile.size(), 128u);
  ImageContainer with_profile = open_container(p3);
  with_profile.save(dir / "p3.jpg", 90);
  EXPECT_EQ(exiftool_block(dir / "p3.jpg", "ICC_Profile"), profile);
  // The numbers stay P3 numbers: nothing converted them on the way.
  EXPECT_TRUE(corners_are(VImage::new_from_file((dir / "p3.jpg").c_str()),
                          {pixel(p3_picture, 0, 0), pixel(p3_picture, 31, 0), pixel(p3_picture, 0, 23),
                           pixel(p3_picture, 31, 23)}));

  const fs::path coded = dir / "nclx.heic";
  testing::write_heif_pictures(coded, {{testing::quarters_image(32, 24), 1, true}});
  LogCapture log;
  DecoderNotices notices;
  ImageContainer with_codes = open_container(coded);
  with_codes.save(dir / "nclx.jpg", 90);
  with_codes.close();
  EXPECT_EQ(exiftool_block(dir / "nclx.jpg", "ICC_Profile"), "");
  EXPECT_TRUE(corners_are(VImage::new_from_file((dir / "nclx.jpg").c_str()), {RED, GREEN, BLUE, WHITE}));
  // The decoder's notice that it ignored the codes is no warning of this photo's.
  EXPECT_EQ(notices.warnings(), std::vector<std::string>{});
  // No record of it either (the records of a photo without tags remain).
  for (const LogRecord& record : log.records()) {
    EXPECT_EQ(record.message.find("nclx"), std::string::npos) << record.message;
    EXPECT_EQ(record.level, "INFO") << record.message;
  }
}

TEST(HeifPictures, AFileOfSeveralPicturesIsFramedFromItsPrimaryAndTheLogSaysSo) {
  TempDir dir;
  const fs::path photo = dir / "burst.heic";
  testing::write_heif_pictures(photo, {{testing::quarters_image(32, 24)}, {testing::quarters_image(16, 16)}}, 1);
  LogCapture log;
  ImageContainer container = open_container(photo);
  EXPECT_EQ(container.get_width(), 16);
  EXPECT_EQ(container.get_height(), 16);
  std::vector<LogRecord> told;
  for (const LogRecord& record : log.records()) {
    if (record.message.find("pictures") != std::string::npos) told.push_back(record);
  }
  EXPECT_EQ(told, (std::vector<LogRecord>{{"entity.image_container", "INFO",
                                           photo.string() +
                                               ": the file holds 2 pictures; its primary picture is framed"}}));
}

TEST(HeifPictures, AGridIsFramedWholeAsOnePicture) {
  // As phones store their photos: the picture in hidden tiles that a grid
  // item joins, here 2 × 2 tiles of 64 × 64, cropped to 120 × 100.
  TempDir dir;
  const fs::path photo = dir / "IMG_0001.HEIC";
  auto flat = [](const std::vector<double>& colour) {
    return (VImage::black(64, 64) + colour)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  };
  testing::write_heif_grid(photo, {{flat(RED), flat(GREEN)}, {flat(BLUE), flat(WHITE)}}, 120, 100);
  if (HasFatalFailure()) return;
  testing::exiftool_write(photo, {"-Make=Apple", "-Model=iPhone 15 Pro"});
  LogCapture log;
  ImageContainer container = open_container(photo);
  EXPECT_EQ(container.get_width(), 120);
  EXPECT_EQ(container.get_height(), 100);
  EXPECT_EQ(container.get_model(), "iPhone 15 Pro");
  EXPECT_TRUE(corners_are(container.get_img(), {RED, GREEN, BLUE, WHITE}));
  container.save(dir / "IMG_0001.jpg", 90);
  EXPECT_TRUE(corners_are(VImage::new_from_file((dir / "IMG_0001.jpg").c_str()), {RED, GREEN, BLUE, WHITE}));
  // Its tiles are no pictures of their own.
  for (const LogRecord& record : log.records()) {
    EXPECT_EQ(record.message.find("pictures"), std::string::npos) << record.message;
  }
}

TEST(HeifBadInput, AFileThatIsNoHeifPictureFailsInTheDecodersWords) {
  TempDir dir;
  const fs::path good = dir / "good.heic";
  testing::quarters_image(64, 48).heifsave(good.c_str());
  const std::string bytes = testing::read_bytes(good);
  const fs::path jpeg = dir / "j.jpg";
  testing::quarters_image(64, 48).jpegsave(jpeg.c_str());
  // A picture in a codec the decoder lacks: every decoder is installed here,
  // so the picture's item type is renamed from HEVC to VVC, which this
  // decoder cannot read. In its item-info entry (an 'infe' box of version 2)
  // the type follows the box type (4 bytes), version and flags (4), item ID
  // (2) and protection index (2).
  std::string other_codec = bytes;
  const std::size_t entry = other_codec.find("infe");
  ASSERT_NE(entry, std::string::npos);
  ASSERT_EQ(other_codec.substr(entry + 12, 4), "hvc1");
  other_codec.replace(entry + 12, 4, "vvc1");
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
    // Whether `reason` is the whole text after the name, or its start.
    bool whole = true;
  };
  const Case cases[] = {
      {"text.heic", "hello, I am not a photo\n", "heif: Invalid input: No 'ftyp' box (2.102)"},
      // Taken by its ending, as the listing takes it.
      {"jpeg.avif", testing::read_bytes(jpeg), "heif: Invalid input: No 'ftyp' box (2.102)"},
      {"cut-in-boxes.HEIC", bytes.substr(0, bytes.size() / 2), "heif: Invalid input: No 'meta' box (2.104)"},
      // The position named is the decoder's own reckoning.
      {"cut-in-data.heif", bytes.substr(0, bytes.size() - 60),
       "heif: Invalid input: Unexpected end of file: Extent in iloc box references data outside of file bounds "
       "(points to file position ",
       false},
      {"other-codec.heic", other_codec, "heifload: undefined bits per pixel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path photo = dir / c.name;
    testing::write_bytes(photo, c.bytes);
    try {
      ImageContainer container = open_container(photo);
      container.save(dir / "out.jpg");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // Refused on opening, before any pixel is decoded.
      EXPECT_NE(dynamic_cast<const PictureError*>(&e), nullptr);
      const std::string expected = photo.string() + ": " + c.reason;
      if (c.whole) {
        EXPECT_EQ(std::string(e.what()), expected);
      } else {
        EXPECT_TRUE(std::string(e.what()).starts_with(expected)) << e.what();
      }
    }
    EXPECT_FALSE(fs::exists(dir / "out.jpg"));
  }
}

TEST(HeifSave, AnOutputIsNeverWrittenAsHeif) {
  TempDir dir;
  const fs::path photo = dir / "p.heic";
  testing::quarters_image(32, 24).heifsave(photo.c_str());
  ImageContainer container = open_container(photo);
  testing::expect_error([&] { container.save(dir / "out.heic"); },
                        "cannot save " + (dir / "out.heic").string() + " from " + photo.string() +
                            ": the name does not end in .jpg, .jpeg or .png");
  EXPECT_FALSE(fs::exists(dir / "out.heic"));
}

}  // namespace
}  // namespace vellora::photo
