/*
 * Runs the frame effects on small flat-colour photos and checks the size of each result and single
 * pixels on either side of an edge, so a shift by one pixel fails. The fixture writes a settings
 * file and the photos into a temporary folder and opens them through the real Config and
 * container. BarProcessor takes the place of a layout where a test needs something between two
 * effects. The last tests cover whole chains and what the base class refuses.
 */
#include "layout/effect_processors.h"

#include "photo/image_container.h"
#include "raster/compose.h"
#include "settings/config.h"
#include "support/open_container.h"
#include "support/raster_support.h"
#include "support/test_photos.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vellora::layout {
namespace {

namespace fs = std::filesystem;
using raster::Rgba;
using raster::WHITE;
using raster::testing::at;
using raster::testing::flat;
using vips::VImage;

// Differs from WHITE and DARK, so a pixel's colour tells whether it belongs to the photo, a white
// band or a margin.
constexpr Rgba PHOTO{10, 200, 30, 255};
constexpr Rgba DARK{0x21, 0x21, 0x21, 255};

// A settings file and flat-colour PNG photos in a fresh folder.
class FrameEffects : public ::testing::Test {
protected:
  // A config.yaml with this margin width and, when given, background colour.
  settings::Config& config(int margin_width, const std::string& background = "") {
    // Opening the stream empties the file of an earlier call, and the new Config replaces the old
    // one. A reference returned earlier in the same test is therefore no longer valid after a
    // second call.
    std::ofstream out(m_dir / "config.yaml");
    out << "global:\n  white_margin:\n    enable: true\n    width: " << margin_width << "\n"
        << "layout:\n"
        << (background.empty() ? "" : "  background_color: '" + background + "'\n") << "  elements:\n";
    // All four corners get an entry, although the effects under test draw no text.
    for (const char* corner : {"left_top", "left_bottom", "right_top", "right_bottom"}) {
      out << "    " << corner << ":\n      name: Model\n      is_bold: false\n";
    }
    out << "logo:\n  makes: {}\n";
    // Closing flushes the text to disk before Config is given the path.
    out.close();
    m_config = std::make_unique<settings::Config>(m_dir / "config.yaml");
    return *m_config;
  }

  // The file is named by its size alone, so a second photo of the same size in one test overwrites
  // the first one's file, even in another colour. It is saved as RGB, without alpha, which the
  // band counts in the tests rely on.
  photo::ImageContainer photo(int width, int height, Rgba colour = PHOTO) {
    const fs::path path = m_dir / ("photo_" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    raster::to_rgb(flat(width, height, colour)).pngsave(path.c_str());
    return vellora::testing::open_container(path);
  }

  // Declared before m_config and so destroyed after it: the folder outlives the Config built from
  // a file in it.
  vellora::testing::TempDir m_dir;
  std::unique_ptr<settings::Config> m_config;
};

// Stands in for a layout: a white bar of `height` under the picture,
// remembering the size it was given.
class BarProcessor : public ProcessorComponent {
public:
  BarProcessor(settings::Config& config, int height) : ProcessorComponent(config), m_height(height) {}
  // The size is noted before the bar is added, so it is what the previous step left behind, not
  // this step's own result.
  void process(photo::ImageContainer& container) override {
    seen_width = container.get_width();
    seen_height = container.get_height();
    container.update_watermark_img(raster::padding_image(container.get_watermark_img(), m_height, "b", WHITE));
  }
  // Both stay 0 until process() has run, which also shows up a chain that skipped the bar.
  int seen_width = 0;
  int seen_height = 0;

private:
  int m_height;
};

// For 1024 x 768, r = 1024 / 512 = 2, which adds 4 x 2 = 8 pixels to each dimension. The photo
// then covers columns 2 to 1025 and rows 2 to 769, so (1025, 769) is its last pixel and column
// 1026 the first one past it.
TEST_F(FrameEffects, ShadowGrowsThePictureAndKeepsThePhotoAtOneUnit) {
  settings::Config& settings = config(5);
  auto container = photo(1024, 768);
  ShadowProcessor(settings).process(container);
  const VImage result = container.get_watermark_img();
  ASSERT_EQ(result.width(), 1032);
  ASSERT_EQ(result.height(), 776);
  EXPECT_EQ(result.bands(), 3);
  EXPECT_EQ(at(result, 2, 2), PHOTO);
  EXPECT_EQ(at(result, 1025, 769), PHOTO);
  EXPECT_NE(at(result, 1026, 769), PHOTO);
}

// A 4 x 6 picture lacks two columns, one on each side: column 0 is white and the photo starts at
// column 1.
TEST_F(FrameEffects, SquarePadsAndLeavesASquarePictureAsItWas) {
  settings::Config& settings = config(5);
  auto portrait = photo(4, 6);
  SquareProcessor(settings).process(portrait);
  ASSERT_EQ(portrait.get_watermark_img().width(), 6);
  EXPECT_EQ(at(portrait.get_watermark_img(), 0, 3), WHITE);
  EXPECT_EQ(at(portrait.get_watermark_img(), 1, 3), PHOTO);

  auto square = photo(5, 5);
  const VImage before = square.get_watermark_img();
  SquareProcessor(settings).process(square);
  // Compares the underlying image pointers, not pixels: a new image with the same content would
  // fail.
  EXPECT_EQ(square.get_watermark_img().get_image(), before.get_image());
}

// The shorter side of the 40 x 30 picture is 30. At 5 percent that is 1.5, cut to 1 pixel; at 30
// percent it is 9, giving 40 + 18 = 58 wide and 30 + 9 = 39 high with three sides, or 48 high with
// four. A setting of 45 gives the same as 30.
TEST_F(FrameEffects, MarginsArePercentOfTheShorterSideInTheRunTimeBackground) {
  struct Case {
    int width_setting;
    bool all_sides;
    int width, height;  // of the result from a 40 x 30 picture
    int margin;
  };
  const Case cases[] = {
      {5, false, 42, 31, 1}, {30, false, 58, 39, 9}, {0, false, 40, 30, 0},
      {5, true, 42, 32, 1},  {30, true, 58, 48, 9},  {45, true, 58, 48, 9},  // kept within 0..30
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.width_setting) + (c.all_sides ? " tlrb" : " tlr");
    settings::Config& settings = config(c.width_setting);
    // Set on the Config after loading, as a bar layout would do it, since the settings file
    // written here names no background.
    settings.set_bg_color("#212121");
    auto container = photo(40, 30);
    if (c.all_sides) {
      PureWhiteMarginProcessor(settings).process(container);
    } else {
      MarginProcessor(settings).process(container);
    }
    const VImage result = container.get_watermark_img();
    ASSERT_EQ(result.width(), c.width) << label;
    ASSERT_EQ(result.height(), c.height) << label;
    EXPECT_EQ(result.bands(), 3) << label;  // an opaque margin on a picture without alpha
    EXPECT_EQ(at(result, c.margin, c.margin), PHOTO) << label;
    // The photo's last pixel. Without a bottom margin its last row is also the last row of the
    // result, so nothing is taken off the height.
    EXPECT_EQ(at(result, c.width - 1 - c.margin, c.height - 1 - (c.all_sides ? c.margin : 0)), PHOTO) << label;
    // With no margin the pixels before the photo would lie at coordinate -1, outside the picture.
    if (c.margin > 0) {
      EXPECT_EQ(at(result, c.margin - 1, c.margin), DARK) << label;
      EXPECT_EQ(at(result, c.margin, c.margin - 1), DARK) << label;
      EXPECT_EQ(at(result, c.width - 1, c.margin), DARK) << label;
      // Only the four-sided margin has a bottom band.
      EXPECT_EQ(at(result, c.margin, c.height - 1), c.all_sides ? DARK : PHOTO) << label;
    }
  }
}

TEST_F(FrameEffects, PureWhiteMarginPaintsTheConfiguredBackgroundUntilALayoutChangesIt) {
  settings::Config& settings = config(10);
  auto container = photo(20, 20);
  PureWhiteMarginProcessor(settings).process(container);
  EXPECT_EQ(at(container.get_watermark_img(), 0, 0), WHITE) << "no layout.background_color: #ffffff";

  // Replaces the Config behind `settings`, which must not be used from here on.
  settings::Config& configured = config(10, "#123456");
  auto other = photo(20, 20);
  PureWhiteMarginProcessor(configured).process(other);
  EXPECT_EQ(at(other.get_watermark_img(), 0, 0), (Rgba{0x12, 0x34, 0x56, 255}));
}

// The colour is parsed before the container is updated, so after the exception the picture still
// has its 20 x 10 pixels.
TEST_F(FrameEffects, UnknownBackgroundFailsTheMarginAndKeepsThePicture) {
  settings::Config& settings = config(10);
  settings.set_bg_color("nocolour");
  auto container = photo(20, 10);
  EXPECT_THROW(MarginProcessor(settings).process(container), Error);
  EXPECT_EQ(container.get_watermark_img().width(), 20);
  EXPECT_EQ(container.get_watermark_img().height(), 10);
}

// With the bar, the first case is 30 x 32 and needs 32 x 1.5 = 48 columns. The other two are
// already in proportion and must come out with their size unchanged, without a stray column from
// rounding.
TEST_F(FrameEffects, RatioPaddingBringsAFramedPictureBackToThePhotosProportions) {
  struct Case {
    int width, height, bar;
    int result_width, result_height;
    int x, y;  // where the framed picture lands
  };
  const Case cases[] = {
      {30, 20, 12, 48, 32, 9, 0},  // 3:2 with a bar: (32 x 1.5 - 30) / 2 = 9 a side
      {20, 30, 0, 20, 30, 0, 0},   // nothing framed, nothing added
      {40, 10, 0, 40, 10, 0, 0},
  };
  for (const Case& c : cases) {
    settings::Config& settings = config(5);
    auto container = photo(c.width, c.height);
    // Built for every case but run only where the case has a bar; the minimum of 1 is never drawn.
    BarProcessor bar(settings, std::max(c.bar, 1));
    if (c.bar > 0) bar.process(container);
    PaddingToOriginalRatioProcessor(settings).process(container);
    const VImage result = container.get_watermark_img();
    const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height);
    ASSERT_EQ(result.width(), c.result_width) << label;
    ASSERT_EQ(result.height(), c.result_height) << label;
    EXPECT_EQ(at(result, c.x, c.y), PHOTO) << label;
    // The photo's own last pixel, above the bar, which shows that the padding moved the picture
    // without scaling it.
    EXPECT_EQ(at(result, c.x + c.width - 1, c.y + c.height - 1), PHOTO) << label;
    if (c.x > 0) {
      EXPECT_EQ(at(result, c.x - 1, 0), WHITE) << label;
      EXPECT_EQ(at(result, c.x + c.width, c.result_height - 1), WHITE) << label;
    }
  }
}

// The file stores 30 x 20 pixels, and its orientation tag makes the container open it as 20 x 30.
// The two proportions are inverse, so padding to the wrong one would show in the width.
TEST_F(FrameEffects, RatioPaddingOfATurnedPhotoKeepsItsUprightProportionsAndTheStoredOnesOnDisk) {
  settings::Config& settings = config(5);
  const fs::path stored = m_dir / "turned.jpg";
  raster::to_rgb(flat(30, 20, PHOTO)).jpegsave(stored.c_str());
  // The tag has to be in the file before the container opens it, because the turn has already
  // happened by the first size check.
  vellora::testing::exiftool_write(stored, {"-Orientation#=6"});
  photo::ImageContainer container = vellora::testing::open_container(stored);
  ASSERT_EQ(container.get_width(), 20) << "turned upright";
  BarProcessor bar(settings, 12);
  bar.process(container);
  PaddingToOriginalRatioProcessor(settings).process(container);
  // Upright 20 x 42 against 20 / 30: (42 x 2/3 - 20) / 2 = 4 a side.
  EXPECT_EQ(container.get_width(), 28);
  EXPECT_EQ(container.get_height(), 42);
  // With 4 columns a side the photo covers columns 4 to 23, so 3 and 24 are the nearest columns of
  // the two bands.
  EXPECT_EQ(at(container.get_watermark_img(), 3, 20), WHITE);
  EXPECT_EQ(at(container.get_watermark_img(), 24, 20), WHITE);
  const fs::path out = m_dir / "out.jpg";
  container.save(out, 95);
  // libvips does not apply the orientation tag on a plain load, so these are the stored
  // dimensions: 42 x 28, again 3:2 like the 30 x 20 original.
  const VImage saved = VImage::new_from_file(out.c_str());
  EXPECT_EQ(saved.width(), 42);
  EXPECT_EQ(saved.height(), 28);
}

TEST_F(FrameEffects, EmptyProcessorLeavesTheWorkingImage) {
  settings::Config& settings = config(5);
  auto container = photo(6, 4);
  const VImage before = container.get_watermark_img();
  EmptyProcessor(settings).process(container);
  EXPECT_EQ(container.get_watermark_img().get_image(), before.get_image());
}

// The order matters for the numbers: the margin is 43 because the bar has raised the height to
// 876. Taken from the shadowed picture's 776 rows it would be 38.
TEST_F(FrameEffects, ChainRunsInOrderEachSeeingThePreviousResult) {
  settings::Config& settings = config(5);
  settings.set_bg_color("#212121");
  ShadowProcessor shadow(settings);
  BarProcessor bar(settings, 100);
  MarginProcessor margin(settings);
  ProcessorChain chain;
  // The chain runs the added objects themselves, not copies, which is why the sizes noted by `bar`
  // can be read after the run.
  chain.add(shadow);
  chain.add(bar);
  chain.add(margin);
  auto container = photo(1024, 768);
  chain.process(container);
  // Shadow: r = 2, 1032 x 776. Bar: 1032 x 876. Margin: int(5 x 876 / 100) = 43.
  EXPECT_EQ(bar.seen_width, 1032);
  EXPECT_EQ(bar.seen_height, 776);
  const VImage result = container.get_watermark_img();
  ASSERT_EQ(result.width(), 1032 + 2 * 43);
  ASSERT_EQ(result.height(), 876 + 43);
  // Column and row 42 are the last of the margin; the photo follows after the shadow's own offset
  // of 2.
  EXPECT_EQ(at(result, 42, 42), DARK);
  EXPECT_EQ(at(result, 43 + 2, 43 + 2), PHOTO);
  EXPECT_EQ(at(result, 43 + 2 + 1023, 43 + 2 + 767), PHOTO);
  EXPECT_EQ(at(result, 43 + 500, 43 + 776), WHITE) << "the bar lies below the shadowed photo";
  // Row 918 is the last one, 43 + 876 - 1, and still belongs to the bar, as this margin has no
  // bottom side.
  EXPECT_EQ(at(result, 43 + 500, 918), WHITE) << "no margin below the bar";
}

TEST_F(FrameEffects, EmptyChainLeavesTheContainerAndTheBaseOffersNothing) {
  settings::Config& settings = config(5);
  auto container = photo(6, 4);
  const VImage before = container.get_watermark_img();
  ProcessorChain().process(container);
  EXPECT_EQ(container.get_watermark_img().get_image(), before.get_image());

  // The bare base class can be built but not run. Adding a step is refused by the base and by a
  // single effect alike; in this test only ProcessorChain accepts steps.
  ProcessorComponent base(settings);
  EXPECT_THROW(base.process(container), NotImplementedError);
  EmptyProcessor empty(settings);
  EXPECT_THROW(base.add(empty), NotImplementedError);
  EXPECT_THROW(empty.add(base), NotImplementedError);
}

}  // namespace
}  // namespace vellora::layout
