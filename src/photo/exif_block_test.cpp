#include "photo/exif_block.h"

#include "photo/embedded_metadata.h"
#include "support/expect_error.h"
#include "support/test_photos.h"
#include "support/testutil.h"
#include "support/tiff_bytes.h"
#include "util/process.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <functional>
#include <map>

namespace vellora::photo {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;
using testing::TIFF_ASCII;
using testing::TIFF_BYTE;
using testing::TIFF_LONG;
using testing::TIFF_RATIONAL;
using testing::TIFF_SHORT;
using testing::TIFF_UNDEFINED;
using testing::TiffBytes;

// The block the tests edit (offsets from the TIFF header):
//     0 header, IFD0 at 8
//     8 IFD0, 5 entries: Make "Canon" at 80; Orientation 6; Exif IFD at 100;
//       GPS IFD at 150; XPTitle "ab" held in the entry; next: IFD1 at 232
//    80 "Canon\0"
//   100 Exif IFD, 1 entry: a maker note of 8 bytes at 130; next 0
//   130 the maker note
//   150 GPS IFD, 3 entries: version 2.3.0.0 and latitude ref "N" held in
//       their entries, latitude: 3 rationals at 200; next 0
//   200 the latitude
//   232 IFD1, no entries; next 0
// Every other byte is 0xA5, so a byte zeroed or moved by mistake shows.
// Without GPS, IFD0 has 4 entries (XPTitle in the GPS entry's place, next
// at 58) and nothing lies at 150 and 200.
TiffBytes sample_block(bool little, bool gps = true) {
  TiffBytes b(little, 240);
  b.u32(4, 8);
  b.count(8, gps ? 5 : 4);
  b.entry(10, 0x010F, TIFF_ASCII, 6, 80);
  b.entry(22, 0x0112, TIFF_SHORT, 1);
  b.u16(30, 6);
  b.entry(34, 0x8769, TIFF_LONG, 1, 100);
  std::size_t at = 46;
  if (gps) {
    b.entry(at, 0x8825, TIFF_LONG, 1, 150);
    at += 12;
  }
  b.entry(at, 0x9C9B, TIFF_BYTE, 4);
  b.text(at + 8, std::string("ab\0\0", 4));
  b.u32(at + 12, 232);
  b.text(80, std::string("Canon\0", 6));

  b.count(100, 1);
  b.entry(102, 0x927C, TIFF_UNDEFINED, 8, 130);
  b.u32(114, 0);
  b.text(130, "MAKERNOT");

  if (gps) {
    b.count(150, 3);
    b.entry(152, 0x0000, TIFF_BYTE, 4);
    b.text(160, std::string("\2\3\0\0", 4));
    b.entry(164, 0x0001, TIFF_ASCII, 2);
    b.text(172, std::string("N\0\0\0", 4));
    b.entry(176, 0x0002, TIFF_RATIONAL, 3, 200);
    b.u32(188, 0);
    for (std::uint32_t i = 0; i < 6; ++i) b.u32(200 + 4 * i, i + 1);
  }

  b.count(232, 0);
  b.u32(234, 0);
  return b;
}

std::string order_name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "II" : "MM"; }

class ExifBlockEdits : public ::testing::TestWithParam<bool> {};

TEST_P(ExifBlockEdits, RemoveGpsUnlinksTheDirectoryAndZeroesItsBytesAndNothingElse) {
  const TiffBytes original = sample_block(GetParam());
  TiffBytes expected = original;
  expected.count(8, 4);
  // The XPTitle entry moves into the GPS entry's place, the next-IFD offset
  // after it, and the directory's last 12 bytes are freed.
  expected.text(46, original.bytes.substr(58, 12));
  expected.u32(58, 232);
  expected.text(62, std::string(12, '\0'));
  expected.text(150, std::string(42, '\0'));
  expected.text(200, std::string(24, '\0'));

  std::string block = original.bytes;
  EXPECT_TRUE(remove_gps(block));
  EXPECT_EQ(block, expected.bytes);

  // Behind the "Exif\0\0" some writers leave in front, offsets count from
  // the TIFF header all the same.
  std::string prefixed = std::string("Exif\0\0", 6) + original.bytes;
  EXPECT_TRUE(remove_gps(prefixed));
  EXPECT_EQ(prefixed, std::string("Exif\0\0", 6) + expected.bytes);
}

TEST_P(ExifBlockEdits, ABlockWithoutWhatAnEditChangesComesBackByteForByte) {
  const std::string without_gps = sample_block(GetParam(), false).bytes;
  std::string block = without_gps;
  EXPECT_FALSE(remove_gps(block));
  EXPECT_EQ(block, without_gps);

  // No orientation entry: none is added.
  TiffBytes no_orientation = sample_block(GetParam());
  no_orientation.u16(22, 0x0110);  // Model, in the Orientation entry's place
  block = no_orientation.bytes;
  EXPECT_FALSE(set_orientation_normal(block));
  EXPECT_EQ(block, no_orientation.bytes);
}

TEST_P(ExifBlockEdits, SetOrientationNormalWritesOneIntoTheEntryOnly) {
  const TiffBytes original = sample_block(GetParam());
  TiffBytes expected = original;
  expected.u16(30, 1);
  std::string block = original.bytes;
  EXPECT_TRUE(set_orientation_normal(block));
  EXPECT_EQ(block, expected.bytes);
}

struct Refusal {
  const char* name;
  std::function<void(TiffBytes&)> damage;
  std::string message;
  bool orientation = false;  // refused by set_orientation_normal, else by remove_gps
};

// Each case damages the sample block one way; the edit must refuse it,
// naming what is wrong, and leave the block as it was.
TEST_P(ExifBlockEdits, InconsistentBlocksAreRefusedAndLeftAsTheyWere) {
  const std::string end = "runs past the end of the 240-byte TIFF structure";
  const std::vector<Refusal> cases = {
      {"TooShort", [](TiffBytes& b) { b.bytes.resize(6); }, "EXIF block of 6 bytes is shorter than a TIFF header"},
      {"NoByteOrder", [](TiffBytes& b) { b.text(0, "IM"); },
       "EXIF block does not start with a TIFF byte order (II or MM)"},
      {"No42", [](TiffBytes& b) { b.u16(2, 43); }, "EXIF block's TIFF header does not hold the number 42"},
      {"Ifd0OutOfRange", [](TiffBytes& b) { b.u32(4, 5000); }, "IFD0 at offset 5000 " + end},
      {"Ifd0CountTooLarge", [](TiffBytes& b) { b.count(8, 500); }, "IFD0 at offset 8 " + end},
      {"Ifd0InTheHeader", [](TiffBytes& b) { b.u32(4, 2); }, "IFD0 at offset 2 overlaps the TIFF header", true},
      {"TruncatedInTheGpsIfd", [](TiffBytes& b) { b.bytes.resize(190); },
       "GPS IFD at offset 150 runs past the end of the 190-byte TIFF structure"},
      {"GpsIfdLoopsBackToIfd0", [](TiffBytes& b) { b.u32(54, 8); }, "GPS IFD at offset 8 (66 bytes) overlaps IFD0"},
      {"GpsIfdIsTheExifIfd", [](TiffBytes& b) { b.u32(54, 100); },
       "GPS IFD at offset 100 (18 bytes) overlaps Exif IFD"},
      {"GpsIfdInTheHeader", [](TiffBytes& b) { b.u32(54, 4); }, "GPS IFD at offset 4 overlaps the TIFF header"},
      {"GpsValueInTheMakerNote", [](TiffBytes& b) { b.u32(184, 130); },
       "GPS IFD entry 0x0002's value at offset 130 (24 bytes) overlaps Exif IFD entry 0x927C's value"},
      {"GpsValueOverTheMakeText", [](TiffBytes& b) { b.u32(184, 60); },
       "GPS IFD entry 0x0002's value at offset 60 (24 bytes) overlaps IFD0"},
      {"GpsValueOutOfRange", [](TiffBytes& b) { b.u32(184, 230); },
       "GPS IFD entry 0x0002's value at offset 230 " + end},
      {"GpsValueOffsetWraps", [](TiffBytes& b) { b.u32(184, 0xFFFFFFF0); },
       "GPS IFD entry 0x0002's value at offset 4294967280 " + end},
      {"GpsEntryOfNoType", [](TiffBytes& b) { b.u16(166, 99); },
       "GPS IFD entry 0x0001 has type 99, which is no TIFF type"},
      {"GpsPointerNotALong", [](TiffBytes& b) { b.u16(48, TIFF_SHORT); },
       "IFD0's GPS IFD pointer has type 3 and count 1, not one LONG"},
      {"TwoGpsPointers", [](TiffBytes& b) { b.u16(58, 0x8825); }, "IFD0 links two GPS IFDs"},
      {"ExifIfdOutOfRange", [](TiffBytes& b) { b.u32(42, 239); }, "Exif IFD at offset 239 " + end},
      {"Ifd1OutOfRange", [](TiffBytes& b) { b.u32(70, 238); }, "IFD1 at offset 238 " + end},
      {"OrientationNotAShort", [](TiffBytes& b) { b.u16(24, TIFF_LONG); },
       "IFD0's Orientation entry has type 4 and count 1, not one SHORT", true},
      {"OrientationOfTwoValues", [](TiffBytes& b) { b.u32(26, 2); },
       "IFD0's Orientation entry has type 3 and count 2, not one SHORT", true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBytes damaged = sample_block(GetParam());
    c.damage(damaged);
    std::string block = damaged.bytes;
    if (c.orientation) {
      expect_error([&] { set_orientation_normal(block); }, c.message);
    } else {
      expect_error([&] { remove_gps(block); }, c.message);
    }
    EXPECT_EQ(block, damaged.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifBlockEdits, ::testing::Values(true, false), order_name);

// The edits on blocks that exiftool wrote itself, in both byte orders: what
// exiftool reads back differs from the source only where the edit meant.
TEST_P(ExifBlockEdits, ExiftoolReadsTheEditedBlockAsTheSourceButForTheEdit) {
  testing::TempDir dir;
  const fs::path source = dir / "source.jpg";
  testing::jpeg_with_block(source, "");
  testing::exiftool_write(source,
                          {std::string("-ExifByteOrder=") + (GetParam() ? "II" : "MM"), "-Make=Canon",
                           "-Model=Canon EOS R5", "-Orientation#=6", "-Artist=Someone", "-ExposureTime=1/250",
                           "-FNumber=2.8", "-DateTimeOriginal=2023:01:02 03:04:05", "-GPSLatitude=34.05",
                           "-GPSLatitudeRef=N", "-GPSLongitude=118.25", "-GPSLongitudeRef=W", "-GPSAltitude=89.5",
                           "-GPSDateStamp=2023:01:02", "-ThumbnailImage<=" + source.string()});
  const std::string block = *read_embedded_metadata(testing::read_bytes(source), "source").exif;
  const std::map<std::string, std::string> before = testing::exiftool_listing(source);
  ASSERT_EQ(before.count("GPS:GPSLatitude"), 1u);
  ASSERT_EQ(before.at("IFD0:Orientation"), "6");
  ASSERT_EQ(before.count("ExifTool:Warning"), 0u);

  std::string without_gps = block;
  ASSERT_TRUE(remove_gps(without_gps));
  EXPECT_EQ(without_gps.size(), block.size());
  testing::jpeg_with_block(dir / "no_gps.jpg", without_gps);
  std::map<std::string, std::string> expected = before;
  std::erase_if(expected, [](const auto& tag) { return tag.first.starts_with("GPS:"); });
  EXPECT_EQ(testing::exiftool_listing(dir / "no_gps.jpg"), expected);

  std::string upright = block;
  ASSERT_TRUE(set_orientation_normal(upright));
  testing::jpeg_with_block(dir / "upright.jpg", upright);
  expected = before;
  expected["IFD0:Orientation"] = "1";
  EXPECT_EQ(testing::exiftool_listing(dir / "upright.jpg"), expected);
}

}  // namespace
}  // namespace vellora::photo
