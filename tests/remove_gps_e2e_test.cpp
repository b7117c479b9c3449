// End-to-end: `run --set base.remove_gps=true` over photos whose EXIF blocks
// were damaged and rearranged at random, as a hostile or a broken writer
// leaves them. Whatever the block, no output shows a position to exiftool
// and no output holds the source's latitude or longitude bytes.
#include "photo/embedded_metadata.h"
#include "photo/exif.h"
#include "support/config_sample.h"
#include "support/e2e_support.h"
#include "support/test_photos.h"
#include "util/process.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <map>
#include <random>
#include <set>
#include <sstream>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;

// Reads the TIFF structure of a block in its own byte order; a read past
// the end gives 0.
struct BlockReader {
  const std::string& bytes;
  bool little = bytes.size() > 1 && bytes[0] == 'I';

  std::uint32_t u(std::size_t at, int size) const {
    if (at + size > bytes.size()) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[at + (little ? size - 1 - i : i)]);
      v = v << 8 | byte;
    }
    return v;
  }
  // The offset of the entry tagged `tag` in the directory at `dir`, 0 if none.
  std::size_t entry(std::size_t dir, std::uint16_t tag) const {
    for (std::size_t i = 0, n = u(dir, 2); i < n; ++i) {
      if (u(dir + 2 + 12 * i, 2) == tag) return dir + 2 + 12 * i;
    }
    return 0;
  }
};

// The photos' tags that exiftool lists for each file of `folder` whose name
// contains "GPS", by file name.
std::map<std::string, std::set<std::string>> gps_tags_in(const fs::path& folder) {
  const process::Result r = process::run(photo::EXIFTOOL_PATH, {"-a", "-G1", "-s", "-*gps*", folder.string()});
  std::map<std::string, std::set<std::string>> tags;
  std::istringstream lines(r.output);
  std::string file;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("======== ")) {
      file = fs::path(line.substr(9)).filename().string();
    } else if (!line.empty() && line[0] == '[') {
      // "[GPS]           GPSLatitude : ...", as "[GPS] GPSLatitude".
      std::istringstream words(line.substr(0, line.find(" :")));
      std::string group;
      std::string tag;
      words >> group >> tag;
      tags[file].insert(group + " " + tag);
    }
  }
  return tags;
}

class RemoveGps : public ::testing::Test {
protected:
  void SetUp() override {
    testing::write_text(m_dir / "config.yaml", testing::SAMPLE_CONFIG);
    fs::create_directories(m_dir / "input");
    // The logos the sample settings name.
    fs::create_directories(m_dir / "logos");
    const vips::VImage grey = (vips::VImage::black(40, 40, vips::VImage::option()->set("bands", 3)) + 90)
                                  .cast(VIPS_FORMAT_UCHAR);
    for (const char* logo : {"nikon.png", "empty.png", "sony.png", "sony2.png", "default.png"}) {
      grey.pngsave((m_dir / "logos" / logo).c_str());
    }
  }
  fs::path dir() const { return m_dir.path(); }

  TempDir m_dir;
};

// Two sources written by exiftool, one in each byte order, give the
// mutants: the GPS pointer copied or moved into the Exif IFD, the
// Interoperability IFD or IFD1, or one to four bytes anywhere set at random.
// Each mutant is a JPEG or a PNG photo.
TEST_F(RemoveGps, NoPositionSurvivesInAnyOutputOfMutatedBlocks) {
  std::mt19937 random(29);
  struct Source {
    std::string block;
    std::string latitude;
    std::string longitude;
  };
  std::vector<Source> sources;
  for (const char* order : {"II", "MM"}) {
    const fs::path made = dir() / (std::string(order) + ".jpg");
    testing::jpeg_with_block(made, "");
    testing::exiftool_write(made, {std::string("-ExifByteOrder=") + order, "-Make=Nikon", "-Model=COOLPIX P6000",
                                   "-ISO=64", "-InteropIndex=R98", "-GPSLatitude=43.4674", "-GPSLatitudeRef=N",
                                   "-GPSLongitude=11.8812", "-GPSLongitudeRef=E", "-ThumbnailImage<=" + made.string()});
    Source source;
    source.block = *photo::read_embedded_metadata(read_bytes(made), "source").exif;
    const BlockReader r{source.block};
    const std::size_t gps = r.u(r.entry(r.u(4, 4), 0x8825) + 8, 4);
    ASSERT_NE(gps, 0u);
    source.latitude = source.block.substr(r.u(r.entry(gps, 0x0002) + 8, 4), 24);
    source.longitude = source.block.substr(r.u(r.entry(gps, 0x0004) + 8, 4), 24);
    sources.push_back(source);
    fs::remove(made);
  }

  const int MUTANTS = 160;
  std::map<std::string, const Source*> source_of;
  for (int i = 0; i < MUTANTS; ++i) {
    const Source& source = sources[i % 2];
    std::string block = source.block;
    const BlockReader r{block};
    const std::size_t ifd0 = r.u(4, 4);
    const std::size_t pointer = r.entry(ifd0, 0x8825);
    const std::size_t exif = r.u(r.entry(ifd0, 0x8769) + 8, 4);
    const std::size_t interop = r.u(r.entry(exif, 0xA005) + 8, 4);
    const std::size_t ifd1 = r.u(ifd0 + 2 + 12 * r.u(ifd0, 2), 4);
    const int kind = static_cast<int>(random() % 4);
    if (kind < 3) {
      // Over a random entry of the chosen directory; moved when the
      // pointer in IFD0 is renamed after.
      const std::size_t target = kind == 0 ? exif : kind == 1 ? interop : ifd1;
      const std::size_t entries = r.u(target, 2);
      ASSERT_GT(entries, 0u);
      const std::size_t at = target + 2 + 12 * (random() % entries);
      block.replace(at, 12, block.substr(pointer, 12));
      if (random() % 2 == 0) block[pointer + (r.little ? 0 : 1)] = '\x9B';
    } else {
      for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
        block[8 + random() % (block.size() - 8)] = static_cast<char>(random() % 256);
      }
    }
    const std::string name = "m" + std::to_string(i) + (i % 3 == 2 ? ".png" : ".jpg");
    photo::EmbeddedMetadata metadata;
    metadata.exif = block;
    if (i % 3 == 2) {
      VipsBlob* blob = testing::position_image(8, 6).pngsave_buffer(vips::VImage::option()->set("strip", true));
      std::size_t size = 0;
      const auto* data = static_cast<const char*>(vips_blob_get(blob, &size));
      const std::string encoded(data, size);
      vips_area_unref(VIPS_AREA(blob));
      testing::write_bytes(dir() / "input" / name, photo::insert_png_metadata(encoded, metadata));
    } else {
      testing::jpeg_with_block(dir() / "input" / name, block);
    }
    source_of[name] = &source;
  }

  const std::map<std::string, std::set<std::string>> before = gps_tags_in(dir() / "input");
  const testing::Outcome out = testing::run_vellora_with(dir(), {"run", "--set", "base.remove_gps=true"});
  ASSERT_TRUE(out.status == 0 || out.status == 1) << out.out << out.err;
  ASSERT_TRUE(fs::is_directory(dir() / "output")) << out.out << out.err;
  const std::map<std::string, std::set<std::string>> after = gps_tags_in(dir() / "output");

  int with_position = 0;
  int framed = 0;
  for (const auto& [name, source] : source_of) {
    SCOPED_TRACE(name);
    const auto listed = before.find(name);
    const bool position = listed != before.end() && listed->second.count("[GPS] GPSLatitude") != 0;
    with_position += position ? 1 : 0;
    const fs::path output = dir() / "output" / name;
    // A mutant that no longer reads as a photo fails; nothing to look at.
    if (!fs::exists(output)) continue;
    ++framed;
    EXPECT_EQ(after.count(name), 0u) << ::testing::PrintToString(after.at(name));
    if (!position) continue;
    const std::string bytes = read_bytes(output);
    EXPECT_EQ(bytes.find(source->latitude), std::string::npos);
    EXPECT_EQ(bytes.find(source->longitude), std::string::npos);
  }
  // The campaign means something only when most mutants still showed a
  // position and were framed.
  EXPECT_GT(with_position, MUTANTS / 2);
  EXPECT_GT(framed, MUTANTS * 9 / 10);
}

}  // namespace
}  // namespace vellora
