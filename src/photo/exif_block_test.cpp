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
      {"SecondGpsPointerOfBytes", [](TiffBytes& b) { b.u16(58, 0x8825); },
       "IFD0's GPS IFD pointer has type 1 and count 4, not one LONG"},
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

// Where a GPS IFD pointer can stand in a block that a reader walks.
enum class Place { Ifd0, ExifIfd, InteropIfd, Ifd1, Ifd2, SubIfd, ExifAndIfd1, Xmp };

// The latitude 34° 3' 27.36" and longitude 118° 14' 37.26" as the GPS IFD
// holds them: three RATIONALs each.
std::string rationals(bool little, std::uint32_t degrees, std::uint32_t minutes, std::uint32_t hundredths) {
  TiffBytes b(little, 24);
  const std::uint32_t values[] = {degrees, 1, minutes, 1, hundredths, 100};
  for (std::size_t i = 0; i < 6; ++i) b.u32(4 * i, values[i]);
  return b.bytes;
}
std::string latitude(bool little) { return rationals(little, 34, 3, 2736); }
std::string longitude(bool little) { return rationals(little, 118, 14, 3726); }

constexpr std::string_view XMP_WITH_GPS =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:GPSLatitude='34,3.456N' exif:GPSLongitude='118,14.621W'/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// A block with every directory a reader walks, each at its own place with
// room for one more entry, and one GPS IFD linked from `place` (from two
// places for ExifAndIfd1; for Xmp, an XMP packet in IFD0 gives the position):
//     8 IFD0: Make "Canon" at 320, Exif IFD at 80, SubIFD at 272; next IFD1
//    80 Exif IFD: ISO 400, Interoperability IFD at 128; next 0
//   128 Interoperability IFD: InteropIndex "R98"; next 0
//   176 IFD1: ImageWidth 8; next IFD2 at 224
//   224 IFD2: ImageWidth 8; next 0
//   272 SubIFD: ImageWidth 8; next 0
//   330 GPS IFD: version 2.3.0.0, "N", latitude at 400, "W", longitude at 424
//   448 the XMP packet (Xmp only)
std::string block_with_gps_in(Place place, bool little) {
  TiffBytes b(little, 448 + (place == Place::Xmp ? XMP_WITH_GPS.size() : 0));
  b.u32(4, 8);
  struct Field {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const Field gps{0x8825, TIFF_LONG, 1, 330};
  const auto directory = [&](std::size_t at, std::vector<Field> fields, bool with_gps, std::uint32_t next) {
    if (with_gps) fields.push_back(gps);
    b.count(at, static_cast<std::uint16_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      b.entry(at + 2 + 12 * i, f.tag, f.type, f.count, f.value);
      if (f.type == TIFF_SHORT) b.u16(at + 2 + 12 * i + 8, static_cast<std::uint16_t>(f.value));
      if (f.tag == 0x0001 && f.type == TIFF_ASCII) b.text(at + 2 + 12 * i + 8, std::string("R98\0", 4));
    }
    b.u32(at + 2 + 12 * fields.size(), next);
  };
  std::vector<Field> ifd0 = {{0x010F, TIFF_ASCII, 6, 320}, {0x8769, TIFF_LONG, 1, 80}, {0x014A, TIFF_LONG, 1, 272}};
  if (place == Place::Xmp) ifd0.push_back({0x02BC, TIFF_BYTE, std::uint32_t(XMP_WITH_GPS.size()), 448});
  directory(8, ifd0, place == Place::Ifd0, 176);
  directory(80, {{0x8827, TIFF_SHORT, 1, 400}, {0xA005, TIFF_LONG, 1, 128}},
            place == Place::ExifIfd || place == Place::ExifAndIfd1, 0);
  directory(128, {{0x0001, TIFF_ASCII, 4, 0}}, place == Place::InteropIfd, 0);
  directory(176, {{0x0100, TIFF_SHORT, 1, 8}}, place == Place::Ifd1 || place == Place::ExifAndIfd1, 224);
  directory(224, {{0x0100, TIFF_SHORT, 1, 8}}, place == Place::Ifd2, 0);
  directory(272, {{0x0100, TIFF_SHORT, 1, 8}}, place == Place::SubIfd, 0);
  b.text(320, std::string("Canon\0", 6));
  if (place != Place::Xmp) {
    b.count(330, 5);
    b.entry(332, 0x0000, TIFF_BYTE, 4);
    b.text(340, std::string("\2\3\0\0", 4));
    b.entry(344, 0x0001, TIFF_ASCII, 2);
    b.text(352, std::string("N\0\0\0", 4));
    b.entry(356, 0x0002, TIFF_RATIONAL, 3, 400);
    b.entry(368, 0x0003, TIFF_ASCII, 2);
    b.text(376, std::string("W\0\0\0", 4));
    b.entry(380, 0x0004, TIFF_RATIONAL, 3, 424);
    b.u32(392, 0);
    b.text(400, latitude(little));
    b.text(424, longitude(little));
  } else {
    b.text(448, XMP_WITH_GPS);
  }
  return b.bytes;
}

struct PlaceCase {
  const char* name;
  Place place;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class GpsPlaces : public ::testing::TestWithParam<std::tuple<PlaceCase, bool>> {};

// Wherever the position hangs, exiftool reads it from the source, and from
// the edited block it reads nothing of GPS and everything else as before;
// the position's bytes are gone.
TEST_P(GpsPlaces, RemoveGpsTakesTheDirectoryOutWhereverItIsLinked) {
  const auto& [c, little] = GetParam();
  testing::TempDir dir;
  const std::string source = block_with_gps_in(c.place, little);
  testing::jpeg_with_block(dir / "source.jpg", source);
  const std::map<std::string, std::string> before = testing::exiftool_listing(dir / "source.jpg");
  const bool by_xmp = c.place == Place::Xmp;
  ASSERT_EQ(before.count(by_xmp ? "XMP-exif:GPSLatitude" : "GPS:GPSLatitude"), 1u) << ::testing::PrintToString(before);
  ASSERT_TRUE(has_reachable_gps(source));

  std::string block = source;
  ASSERT_TRUE(remove_gps(block));
  EXPECT_EQ(block.size(), source.size());
  EXPECT_FALSE(has_reachable_gps(block));
  EXPECT_EQ(block.find(latitude(little)), std::string::npos);
  EXPECT_EQ(block.find(longitude(little)), std::string::npos);
  EXPECT_EQ(block.find("GPSLatitude"), std::string::npos);

  testing::jpeg_with_block(dir / "edited.jpg", block);
  std::map<std::string, std::string> expected = before;
  std::erase_if(expected, [](const auto& tag) {
    return tag.first.find("GPS") != std::string::npos || tag.first.starts_with("XMP") ||
           tag.second.find("GPS") != std::string::npos;
  });
  EXPECT_EQ(testing::exiftool_listing(dir / "edited.jpg"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Places, GpsPlaces,
    ::testing::Combine(::testing::Values(PlaceCase{"Ifd0", Place::Ifd0}, PlaceCase{"ExifIfd", Place::ExifIfd},
                                         PlaceCase{"InteropIfd", Place::InteropIfd}, PlaceCase{"Ifd1", Place::Ifd1},
                                         PlaceCase{"Ifd2", Place::Ifd2}, PlaceCase{"SubIfd", Place::SubIfd},
                                         PlaceCase{"ExifAndIfd1", Place::ExifAndIfd1}, PlaceCase{"Xmp", Place::Xmp}),
                       ::testing::Bool()),
    [](const auto& param_info) {
      return std::string(std::get<0>(param_info.param).name) + (std::get<1>(param_info.param) ? "II" : "MM");
    });

// What the edit cannot be sure of leaves the block as it was, so the caller
// carries none of it: a maker note that reads as a directory with a GPS
// pointer, a broken directory beside GPS data, a directory that loses an
// entry while another one lies in its bytes. A block without GPS data comes
// back as it was, whatever else is broken in it.
TEST(GpsRemoval, WhatCannotBeEditedSafelyIsRefusedAndABlockWithoutGpsIsLeftAlone) {
  struct Case {
    const char* name;
    Place place;
    std::function<void(TiffBytes&)> change;
    std::string message;  // empty: no GPS, returned unchanged
  };
  const std::vector<Case> cases = {
      {"MakerNoteHoldsAGpsPointer", Place::Ifd2,
       [](TiffBytes& b) {
         // IFD2 becomes a maker note in the Exif IFD's stead of its ISO
         // entry, its bytes the directory at 224 with its GPS pointer.
         b.entry(82, 0x927C, TIFF_UNDEFINED, 40, 224);
         b.u32(190, 0);  // IFD1 no longer chains to it
       },
       "Exif IFD entry 0x927C's value (the maker note) holds a directory with a GPS IFD pointer at offset 0"},
      {"BrokenSubIfdBesideGps", Place::Ifd0, [](TiffBytes& b) { b.count(272, 40); },
       "SubIFD at offset 272 runs past the end of the 448-byte TIFF structure"},
      {"InteropIfdInsideTheExifIfdThatLosesAnEntry", Place::ExifIfd, [](TiffBytes& b) { b.u32(102, 118); },
       "Exif IFD at offset 80 (42 bytes) overlaps Interoperability IFD"},
      {"NoGpsButABrokenExifIfd", Place::Ifd1,
       [](TiffBytes& b) {
         b.count(176, 1);  // the GPS entry is gone from IFD1
         b.u32(190, 224);
         b.count(80, 60);
       },
       ""},
  };
  for (const bool little : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (little ? " II" : " MM"));
      TiffBytes b(little, 8);
      b.bytes = block_with_gps_in(c.place, little);
      c.change(b);
      std::string block = b.bytes;
      if (c.message.empty()) {
        EXPECT_FALSE(remove_gps(block));
      } else {
        expect_error([&] { remove_gps(block); }, c.message);
      }
      EXPECT_EQ(block, b.bytes);
    }
  }
}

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
