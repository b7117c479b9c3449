/*
 * Checks how Resources opens fonts and how it chooses, caches and forgets logos. The font tests
 * use the sample settings nearly as they are, while the logo tests write small images first and
 * point the settings at them. Image width shows which file was chosen, and the address of the
 * underlying image shows whether a result came from the cache or was decoded again. Resources
 * keeps a pointer to its Config, so each test declares the Config first.
 */
#include "layout/resources.h"

#include "settings/config.h"
#include "support/config_sample.h"
#include "support/expect_error.h"
#include "support/fifo.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

namespace vellora::layout {
namespace {

using settings::Config;
using vellora::testing::expect_error;
using vellora::testing::replaced;
using vellora::testing::SAMPLE_CONFIG;
using vellora::testing::TempDir;
using vellora::testing::write_text;

// Holds the temporary directory and writes the settings file into it.
class ResourcesTest : public ::testing::Test {
protected:
  // Returns the path, so the call can stand directly as Config's argument. A second call in the
  // same test overwrites the first file.
  std::filesystem::path write_config(const std::string& text) {
    write_text(m_dir / "config.yaml", text);
    return m_dir / "config.yaml";
  }
  TempDir m_dir;
};

// The two sizes are what the sample's settings yield. The path check shows that the alternative
// bold font is opened from its own key.
TEST_F(ResourcesTest, FontsOpenAtTheLevelSize) {
  Config config(write_config(SAMPLE_CONFIG));
  Resources resources(config);
  EXPECT_EQ(resources.get_font().pixel_size(), 240);
  EXPECT_EQ(resources.get_bold_font().pixel_size(), 290);
  EXPECT_EQ(resources.get_alternative_bold_font().path(), vellora::testing::BOLD_FONT);
}

// Building Resources opens no font, so the bad file is reported when the font is asked for.
TEST_F(ResourcesTest, FontThatIsNotAFontFails) {
  write_text(m_dir / "fake.ttf", "not a font");
  Config config(write_config(replaced(SAMPLE_CONFIG, std::string("  font: ") + vellora::testing::REGULAR_FONT,
                                      "  font: " + (m_dir / "fake.ttf").string())));
  Resources resources(config);
  expect_error([&] { resources.get_font(); }, "cannot open font " + (m_dir / "fake.ttf").string() + ": not a font file");
}

// Each logo is a black strip of its own width, so the width tells which file
// was loaded.
class LogoTest : public ResourcesTest {
protected:
  // other.png is left out of the settings on purpose: a test later makes it the default logo. The
  // replaced text ends in ".png", so the pass for "sony" leaves "sony2" alone.
  void SetUp() override {
    std::filesystem::create_directories(m_dir / "logos");
    make_logo("nikon.png", 11);
    make_logo("empty.png", 12);
    make_logo("sony.png", 13);
    make_logo("sony2.png", 14);
    make_logo("default.png", 15);
    make_logo("other.png", 16);
    std::string text = SAMPLE_CONFIG;
    for (const char* name : {"nikon", "empty", "sony", "sony2", "default"}) {
      text = replaced(text, std::string("./logos/") + name + ".png",
                      (m_dir / "logos" / (std::string(name) + ".png")).string());
    }
    m_path = write_config(text);
  }
  // The directory must exist already; libvips picks the format from the file extension.
  void make_logo(const std::string& name, int width) {
    vips::VImage::black(width, 2).write_to_file((m_dir / "logos" / name).c_str());
  }
  std::filesystem::path m_path;
};

// Both Sony entries match once lowercased, so 13 and not 14 shows that the first wins. An empty id
// would be found in any make text, so without its skip "Canon" could give 12 instead of the
// default's 15.
TEST_F(LogoTest, MatchesMakerIdInsideTheMakeIgnoringCaseFirstEntryWins) {
  Config config(m_path);
  Resources resources(config);
  EXPECT_EQ(resources.load_logo("NIKON CORPORATION").width(), 11);
  EXPECT_EQ(resources.load_logo("Sony").width(), 13);  // "SONY" stands before "sony"
  EXPECT_EQ(resources.load_logo("").width(), 15);      // the empty id matches nothing
  EXPECT_EQ(resources.load_logo("Canon").width(), 15);
}

// The first call records the file chosen for "Canon" and its decoded image, so the second call
// touches neither the settings nor the removed file. "canon" is a different key, matches no entry
// and reads the new default, 16 wide.
TEST_F(LogoTest, CachedPerExactMakeTextEvenAfterTheDefaultChanges) {
  Config config(m_path);
  Resources resources(config);
  vips::VImage first = resources.load_logo("Canon");
  std::filesystem::remove(m_dir / "logos" / "default.png");
  config.set_default_logo_path((m_dir / "logos" / "other.png").string());
  vips::VImage again = resources.load_logo("Canon");
  // get_image() gives the underlying VipsImage pointer, so equality means the same decoded image,
  // not merely equal pixels.
  EXPECT_EQ(again.get_image(), first.get_image());
  EXPECT_EQ(resources.load_logo("canon").width(), 16);  // another make text looks up anew
  // set_default_logo_path saves at once.
  EXPECT_EQ(Config(m_path).get_data().find_path("logo.default.path")->as_text(),
            (m_dir / "logos" / "other.png").string());
}

// load_logo() fills its two maps after decoding succeeds, so a throw leaves nothing behind and the
// next call opens the restored file.
TEST_F(LogoTest, UnreadableLogoFailsAndIsNotCached) {
  Config config(m_path);
  Resources resources(config);
  std::filesystem::remove(m_dir / "logos" / "nikon.png");
  EXPECT_THROW(resources.load_logo("Nikon"), Error);
  make_logo("nikon.png", 11);
  EXPECT_EQ(resources.load_logo("Nikon").width(), 11);
}

// libvips keeps its failures in one buffer; each message tells its own.
TEST_F(LogoTest, EachFailureTellsOnlyItsOwnFile) {
  Config config(m_path);
  Resources resources(config);
  const std::string nikon = (m_dir / "logos" / "nikon.png").string();
  const std::string sony = (m_dir / "logos" / "sony.png").string();
  std::filesystem::remove(nikon);
  std::filesystem::remove(sony);
  // The second message is compared whole, so text left in the buffer by the first failure would
  // show up in it.
  expect_error([&] { resources.load_logo("Nikon"); },
               "cannot open logo image " + nikon + ": VipsForeignLoad: file \"" + nikon + "\" does not exist");
  expect_error([&] { resources.load_logo("Sony"); },
               "cannot open logo image " + sony + ": VipsForeignLoad: file \"" + sony + "\" does not exist");
}

// A logo at a device is refused the same way, in the end-to-end tests: the
// library reads one without end, which no test could stop in this process.
TEST_F(LogoTest, AFifoOrAFolderIsRefusedWithoutWaiting) {
  const std::filesystem::path fifo = m_dir / "logos" / "fifo.png";
  // An assertion, because the rest of the test means nothing without the FIFO.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(m_dir / "logos" / "folder.png");
  for (const std::filesystem::path& path : {fifo, m_dir / "logos" / "folder.png"}) {
    Config config(m_path);
    config.set_default_logo_path(path.string());
    Resources resources(config);
    std::string message;
    EXPECT_TRUE(vellora::testing::returns_without_waiting_on(fifo, [&] {
      try {
        // "Canon" matches no entry, so this goes to the default path, set above to the FIFO or the
        // folder.
        resources.load_logo("Canon");
      } catch (const Error& e) {
        message = e.what();
      }
    })) << path;
    // If nothing was thrown, the message is still empty and this fails.
    EXPECT_EQ(message, "cannot open logo image " + path.string() + ": not a regular file");
  }
}

TEST_F(LogoTest, ForgettingAThreadsLogosDecodesThemAgainAndKeepsTheRest) {
  Config config(m_path);
  Resources resources(config);
  vips::VImage nikon;
  std::thread::id decoder;
  // Decodes on another thread so that the logo is recorded under that thread's id. The join makes
  // both variables readable here without a lock.
  std::thread([&] {
    nikon = resources.load_logo("Nikon");
    decoder = std::this_thread::get_id();
  }).join();
  // Decoded on the test's own thread, so it must survive the forgetting below.
  const vips::VImage sony = resources.load_logo("Sony");
  // A cache hit does not change the recorded decoder: the logo still belongs to the finished
  // thread.
  EXPECT_EQ(resources.load_logo("Nikon").get_image(), nikon.get_image());

  resources.forget_logos_decoded_on(decoder);
  const vips::VImage again = resources.load_logo("Nikon");
  // `nikon` still holds the old image, so its address cannot have been reused and a different
  // pointer proves a new decoding.
  EXPECT_NE(again.get_image(), nikon.get_image());
  EXPECT_EQ(again.width(), 11);
  EXPECT_EQ(resources.load_logo("Sony").get_image(), sony.get_image());
}

// The choice is kept per make text and background, so asking for the light twin in between does
// not disturb the plain logo's entry.
TEST_F(LogoTest, DarkBackgroundsTakeTheLightTwinWhereOneExistsAndKeepItApart) {
  make_logo("nikon_light.png", 21);
  Config config(m_path);
  Resources resources(config);
  EXPECT_EQ(resources.load_logo("Nikon").width(), 11);
  EXPECT_EQ(resources.load_logo("Nikon", true).width(), 21);
  EXPECT_EQ(resources.load_logo("Nikon").width(), 11);
  // Without a twin the logo itself, the same decoded image on both.
  EXPECT_EQ(resources.load_logo("Canon", true).get_image(), resources.load_logo("Canon").get_image());
  // A make keeps the file first chosen for it.
  std::filesystem::remove(m_dir / "logos" / "nikon_light.png");
  // The choice and the image are both cached, so the removed twin is still drawn. "NIKON Z" is a
  // new make text, finds no twin and falls back to the 11 wide logo.
  EXPECT_EQ(resources.load_logo("Nikon", true).width(), 21);
  EXPECT_EQ(resources.load_logo("NIKON Z", true).width(), 11);
}

// Works on the path text alone, so none of these files need exist. Only the last extension is
// split off: "sony.v2.png" keeps ".v2" in its stem, and the dot in the folder name plays no part.
TEST(LightTwin, SitsBesideTheLogoWithLightBeforeTheExtension) {
  EXPECT_EQ(light_twin_of("/x/logos/nikon.png"), std::filesystem::path("/x/logos/nikon_light.png"));
  EXPECT_EQ(light_twin_of("my.logos/sony.v2.png"), std::filesystem::path("my.logos/sony.v2_light.png"));
  EXPECT_EQ(light_twin_of("logo"), std::filesystem::path("logo_light"));
}

// Writes over the settings file from SetUp. "Canon" matches no entry and so needs the default; the
// missing key is reported at that lookup, not when Resources is built.
TEST_F(LogoTest, MissingDefaultIsNamedByItsKey) {
  Config config(write_config(replaced(SAMPLE_CONFIG, "  default:\n    path: ./logos/default.png\n", "")));
  Resources resources(config);
  expect_error([&] { resources.load_logo("Canon"); },
               "settings key 'logo.default.path' is missing in " + (m_dir / "config.yaml").string());
}

}  // namespace
}  // namespace vellora::layout
