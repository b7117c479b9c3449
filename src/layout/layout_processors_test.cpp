/*
 * Drives the frame and bar processors on small generated photos and checks the resulting sizes,
 * colours and error messages. The `Layouts` fixture gives each test its own folder, in which
 * `config()` writes and loads a settings file and `photo()` writes a tagged JPEG and opens it. A
 * test then builds its processors on the settings, runs them over the container and samples the
 * working image. Flat, widely separated colours let a few pixels tell photo, logo, text and
 * background apart. Settings must exist before a processor is built on them, and steps that share
 * the background colour must run in order.
 */
#include "layout/layout_processors.h"

#include "layout/effect_processors.h"
#include "layout/registry.h"
#include "photo/image_container.h"
#include "raster/compose.h"
#include "settings/config.h"
#include "support/fonts.h"
#include "support/open_container.h"
#include "support/raster_support.h"
#include "support/test_photos.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellora::layout {
namespace {

namespace fs = std::filesystem;
using raster::Rgba;
using raster::WHITE;
using raster::testing::at;
using raster::testing::close_to;
using raster::testing::flat;
using vips::VImage;

// The fill colours differ from each other by far more than the tolerances used below, so JPEG
// rounding and scaling cannot turn one into another.
constexpr Rgba PHOTO{10, 200, 30, 255};
constexpr Rgba NIKON_LOGO{250, 0, 250, 255};
constexpr Rgba DEFAULT_LOGO{0, 250, 250, 255};
constexpr Rgba NIKON_LIGHT_LOGO{250, 160, 0, 255};
// Background of the dark bars and also the top text colour expected on the light ones, so what it
// means depends on the case.
constexpr Rgba DARK{0x21, 0x21, 0x21, 255};
constexpr Rgba RED{0xD3, 0x2F, 0x2F, 255};

// The columns of row `y` whose pixel is within `tolerance` of `colour`, as
// [first, last]; nothing when none is.
std::optional<std::pair<int, int>> columns_of(const VImage& image, int y, Rgba colour, int tolerance = 12) {
  // The result spans the first to the last match and hides gaps: matches at columns 21 to 72 and
  // at 80 give [21, 80].
  std::optional<std::pair<int, int>> found;
  const std::vector<Rgba> row = raster::testing::all_pixels(image.crop(0, y, image.width(), 1));
  for (int x = 0; x < image.width(); ++x) {
    if (!close_to(row[std::size_t(x)], colour, tolerance)) continue;
    if (!found) found = std::pair{x, x};
    found->second = x;
  }
  return found;
}

// Whether any pixel of rows [top, bottom) is within `tolerance` of `colour`.
bool shows(const VImage& image, int top, int bottom, Rgba colour, int tolerance = 12) {
  for (const Rgba& pixel : raster::testing::all_pixels(image.crop(0, top, image.width(), bottom - top))) {
    if (close_to(pixel, colour, tolerance)) return true;
  }
  return false;
}

// Settings with DejaVu fonts at levels 1 and 1 (font padding level 2), two
// generated logos and photos tagged by exiftool, in a fresh folder.
class Layouts : public ::testing::Test {
protected:
  // Writes the files that the `logo` section of `config()` points to. There is no light twin among
  // them, which is why the dark cases of DrawTheBarUnderTheUnchangedPhoto still look for
  // NIKON_LOGO.
  void SetUp() override {
    raster::to_rgb(flat(50, 50, NIKON_LOGO)).pngsave((m_dir / "nikon.png").c_str());
    raster::to_rgb(flat(40, 40, DEFAULT_LOGO)).pngsave((m_dir / "default.png").c_str());
  }

  // `custom` is inserted under layout: (indented two spaces).
  settings::Config& config(const std::string& custom = "  logo_position: left\n", const std::string& font = kFont) {
    // `custom` is pasted directly before the `elements:` line, so text that is not empty must end
    // with a newline or the two lines would run together. `font` fills both regular font entries,
    // while the bold ones stay fixed.
    vellora::testing::write_text(m_dir / "config.yaml", R"(base:
  font: )" + font + R"(
  bold_font: )" + vellora::testing::BOLD_FONT + R"(
  alternative_font: )" + font + R"(
  alternative_bold_font: )" +
                                                                vellora::testing::BOLD_FONT + R"(
  font_size: 1
  bold_font_size: 1
global:
  white_margin:
    width: 5
layout:
  logo_enable: true
)" + custom + R"(  elements:
    left_top:
      name: Model
      is_bold: true
    left_bottom:
      name: Param
      is_bold: false
    right_top:
      name: Custom
      value: Right top
      is_bold: true
    right_bottom:
      name: Make
      is_bold: false
logo:
  makes:
    nikon:
      id: Nikon
      path: )" + (m_dir / "nikon.png").string() + R"(
  default:
    path: )" + (m_dir / "default.png").string() + "\n");
    // A second call destroys the previous Config, so references to it, and processors built on it,
    // must not be used afterwards.
    m_config = std::make_unique<settings::Config>(m_dir / "config.yaml");
    return *m_config;
  }

  // Writes a JPEG, tags it and opens it as a container. `width` and `height` matter only when no
  // `picture` is passed; otherwise the picture's own size counts. The running number gives each
  // photo of a test its own file, so a later one cannot overwrite a file that an earlier container
  // was opened from.
  photo::ImageContainer photo(int width, int height, const std::string& make = "NIKON CORPORATION",
                              VImage picture = VImage()) {
    const fs::path path = m_dir / ("photo_" + std::to_string(m_photos++) + ".jpg");
    if (picture.is_null()) picture = raster::to_rgb(flat(width, height, PHOTO));
    // Quality 100 keeps the decoded colour near PHOTO; the bar test allows a difference of just 3.
    picture.jpegsave(path.c_str(), VImage::option()->set("Q", 100));
    vellora::testing::exiftool_write(path, {"-Make=" + make, "-Model=Z 6_2", "-FNumber=2.8", "-ISO=100"});
    return vellora::testing::open_container(path);
  }

  static constexpr const char* kFont = vellora::testing::REGULAR_FONT;
  vellora::testing::TempDir m_dir;
  // Owns the settings that processors refer to, and therefore has to outlive them; processors
  // local to a test body are gone before the fixture is.
  std::unique_ptr<settings::Config> m_config;
  // Also numbers the output files of the streamed test, so inputs and outputs draw on one
  // sequence.
  int m_photos = 0;
};

enum class Logo { left, right, none };

// One layout and what its bar should look like. `make` is a factory rather than a finished
// processor because parameters are set up before the fixture has any settings to build on.
struct WatermarkCase {
  // Serves as the test name suffix and also selects the background string expected from the
  // settings.
  const char* name;
  std::function<std::unique_ptr<ProcessorComponent>(settings::Config&)> make;
  const char* id;
  // Empty for a processor that has an id but is not offered by name.
  std::optional<const char*> display_name;
  Rgba background;
  Rgba top_text;
  Logo logo;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const WatermarkCase& c, std::ostream* os) { *os << c.name; }

// Hides the concrete class behind a common function type, so one table can hold factories for
// different processors.
template <class P>
std::function<std::unique_ptr<ProcessorComponent>(settings::Config&)> maker() {
  return [](settings::Config& c) { return std::make_unique<P>(c); };
}

class WatermarkLayouts : public Layouts, public ::testing::WithParamInterface<WatermarkCase> {};

// A 1200 x 800 photo at level 2: canvas 12500 wide, scaled by 0.096 to a
// 96-pixel bar. Left logo: canvas 220 to 752, so columns 21 to 72; rows 234
// to 766 of the canvas, 22 to 73 of the bar. Top texts from canvas row 234
// to 468, bar rows 22 to 45.
TEST_P(WatermarkLayouts, DrawTheBarUnderTheUnchangedPhoto) {
  const WatermarkCase& c = GetParam();
  settings::Config& settings = config();
  // The settings must outlive the processor, which keeps a reference to them; here the fixture
  // holds them until the test has ended.
  const auto processor = c.make(settings);
  EXPECT_EQ(processor->layout_id(), std::optional<std::string_view>(c.id));
  EXPECT_EQ(processor->layout_name(), c.display_name ? std::optional<std::string_view>(*c.display_name) : std::nullopt);

  photo::ImageContainer container = photo(1200, 800);
  processor->process(container);
  const VImage framed = container.get_watermark_img();
  ASSERT_EQ(framed.width(), 1200);
  ASSERT_EQ(framed.height(), 896);
  EXPECT_EQ(framed.bands(), 3);
  EXPECT_TRUE(close_to(at(framed, 600, 400), PHOTO, 3));
  EXPECT_TRUE(close_to(at(framed, 600, 799), PHOTO, 3));
  // Two opposite corners of the bar, clear of logo and text. They are compared exactly because the
  // bar is drawn after the photo was decoded and has not been through JPEG.
  EXPECT_EQ(at(framed, 1199, 895), c.background);
  EXPECT_EQ(at(framed, 0, 800), c.background);
  // Processing leaves the bar's colour in the shared settings. Wrapping the literal in std::string
  // makes the comparison one of text, not of pointers.
  EXPECT_EQ(settings.get_bg_color(),
            c.name == std::string("dark left") || c.name == std::string("dark right") ? "#212121" : "#ffffff");

  // Half of the 96 pixel bar. Row 48 lies below the top texts, which end at row 45, so their ink
  // cannot be mistaken for a separator in the scan below.
  const int logo_row = 800 + 48;
  const auto logo = columns_of(framed, logo_row, NIKON_LOGO);
  // The separator is about one pixel wide at this scale, so it shows as a
  // column off the background colour 200 canvas pixels (19 here) right of
  // the logo, in the middle of the bar's height but not near its top.
  auto separator_in_row = [&](int y) {
    std::optional<int> found;
    // Reads `logo` without a check, so callers must assert it first. The scan starts two columns
    // past the logo to skip its softened edge: a logo ending at 72 means columns 74 to 111.
    for (int x = logo->second + 2; x < logo->second + 40; ++x) {
      // `value_or` keeps the first hit, so later columns of the line do not move the result.
      if (!close_to(at(framed, x, y), c.background, 20)) found = found.value_or(x);
    }
    return found;
  };
  // Both logo cases assert `logo` before they call the separator lambda, which would otherwise
  // dereference an empty optional.
  switch (c.logo) {
    case Logo::left:
      ASSERT_TRUE(logo);
      EXPECT_NEAR(logo->first, 21, 2);
      EXPECT_NEAR(logo->second, 72, 2);
      EXPECT_FALSE(separator_in_row(logo_row));
      break;
    case Logo::right:
      ASSERT_TRUE(logo);
      EXPECT_GT(logo->first, 600);
      ASSERT_TRUE(separator_in_row(logo_row));
      // 200 canvas pixels x 0.096 = 19.2, so the line is expected about 20 columns after the
      // logo's last one.
      EXPECT_NEAR(*separator_in_row(logo_row) - logo->second, 20, 2);
      // Bar row 15 is above the separator's upper end, which shows that the line does not run the
      // full height of the bar.
      EXPECT_FALSE(separator_in_row(800 + 15));
      break;
    case Logo::none: EXPECT_FALSE(logo); break;
  }
  // Ink of the bold top texts, in the left column (from canvas 952 with the
  // logo on the left, 200 otherwise) and the right one.
  const int left_column = c.logo == Logo::left ? 92 : 20;
  // Canvas 952 x 0.096 = 91.4 and 200 x 0.096 = 19.2, which gives the starts 92 and 20. Rows 822
  // to 845 are bar rows 22 to 45. The wide tolerance of 40 accepts strokes whose pixels are
  // blended with the background.
  EXPECT_TRUE(shows(framed.crop(left_column, 822, 150, 24), 0, 24, c.top_text, 40));
  // The strip before the column must hold no text ink, so a text that starts too far left, for
  // instance over the logo, fails here.
  EXPECT_FALSE(shows(framed.crop(0, 822, left_column - 2, 24), 0, 24, c.top_text, 40));
  EXPECT_TRUE(shows(framed.crop(900, 822, 280, 24), 0, 24, c.top_text, 40));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WatermarkLayouts,
    ::testing::Values(WatermarkCase{"plain", maker<WatermarkProcessor>(), "watermark", std::nullopt, WHITE, DARK,
                                    Logo::left},
                      WatermarkCase{"left", maker<WatermarkLeftLogoProcessor>(), "watermark_left_logo", "normal", WHITE,
                                    DARK, Logo::left},
                      WatermarkCase{"right", maker<WatermarkRightLogoProcessor>(), "watermark_right_logo",
                                    "normal(Logo 居右)", WHITE, DARK, Logo::right},
                      WatermarkCase{"dark left", maker<DarkWatermarkLeftLogoProcessor>(), "dark_watermark_left_logo",
                                    "normal(黑红配色)", DARK, RED, Logo::left},
                      WatermarkCase{"dark right", maker<DarkWatermarkRightLogoProcessor>(), "dark_watermark_right_logo",
                                    "normal(黑红配色，Logo 居右)", DARK, RED, Logo::right}),
    [](const auto& case_info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "dark left"
      // becomes "dark_left".
      std::string name = case_info.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST_F(Layouts, WatermarkBarHeightFollowsOrientation) {
  settings::Config& settings = config();
  WatermarkLeftLogoProcessor processor(settings);
  struct Case {
    int width;
    int height;
    int framed_height;
  };
  // Portrait: canvas 7692, bar 1000 x 800 / 7692 = 104. Square counts as
  // landscape: canvas 12500, bar 72.
  for (const Case& c : {Case{800, 1200, 1304}, Case{900, 900, 972}}) {
    photo::ImageContainer container = photo(c.width, c.height);
    processor.process(container);
    EXPECT_EQ(container.get_watermark_img().width(), c.width);
    // The bar is added below the photo: 1200 + 104 = 1304 and 900 + 72 = 972, while the width
    // stays the same.
    EXPECT_EQ(container.get_watermark_img().height(), c.framed_height) << c.width << " x " << c.height;
  }
}

// The other tests expect the make "NIKON CORPORATION" to find the entry with id "Nikon"; this one
// covers a make that fits no entry. Checking for the absence of the Nikon colour as well rules out
// both logos being drawn.
TEST_F(Layouts, MakeWithoutAnEntryTakesTheDefaultLogo) {
  WatermarkLeftLogoProcessor processor(config());
  photo::ImageContainer container = photo(1200, 800, "Unknown Maker");
  processor.process(container);
  EXPECT_TRUE(columns_of(container.get_watermark_img(), 800 + 48, DEFAULT_LOGO));
  EXPECT_FALSE(columns_of(container.get_watermark_img(), 800 + 48, NIKON_LOGO));
}

// nikon.png has a light twin, default.png none. Grey 187 is a dark
// background, 188 a light one.
TEST_F(Layouts, DarkBarsDrawTheLogosLightTwinWhereOneExists) {
  // SetUp leaves this file out, so it has to be written before a bar is drawn. Its name is the
  // logo's with "_light" added to the stem.
  raster::to_rgb(flat(50, 50, NIKON_LIGHT_LOGO)).pngsave((m_dir / "nikon_light.png").c_str());
  struct Case {
    const char* name;
    std::string layout_extra;
    std::function<std::unique_ptr<ProcessorComponent>(settings::Config&)> make;
    const char* camera_make;
    Rgba drawn;
    Rgba not_drawn;
  };
  const Case cases[] = {
      {"dark layout, twin", "", maker<DarkWatermarkLeftLogoProcessor>(), "NIKON CORPORATION", NIKON_LIGHT_LOGO,
       NIKON_LOGO},
      {"dark layout, no twin", "", maker<DarkWatermarkRightLogoProcessor>(), "Unknown Maker", DEFAULT_LOGO,
       NIKON_LIGHT_LOGO},
      {"light layout", "", maker<WatermarkLeftLogoProcessor>(), "NIKON CORPORATION", NIKON_LOGO, NIKON_LIGHT_LOGO},
      {"custom, dark grey", "  background_color: '#bbbbbb'\n", maker<CustomWatermarkProcessor>(), "NIKON CORPORATION",
       NIKON_LIGHT_LOGO, NIKON_LOGO},
      {"custom, light grey", "  background_color: '#bcbcbc'\n", maker<CustomWatermarkProcessor>(), "NIKON CORPORATION",
       NIKON_LOGO, NIKON_LIGHT_LOGO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round replaces the settings object. That is sound because the processor of the round
    // before was local to the loop body and is already destroyed.
    const auto processor = c.make(config("  logo_position: left\n" + c.layout_extra));
    photo::ImageContainer container = photo(1200, 800, c.camera_make);
    processor->process(container);
    EXPECT_TRUE(columns_of(container.get_watermark_img(), 800 + 48, c.drawn));
    EXPECT_FALSE(columns_of(container.get_watermark_img(), 800 + 48, c.not_drawn));
  }
}

// Every logo shipped in workdir/logos as the bars draw it: on the light bar
// the logo, on the dark bar its light twin, which has the logo's size and
// alpha. The mean colour of its opaque pixels stands out from the bar by a
// contrast ratio of at least 3 ((lighter + 0.05) / (darker + 0.05) of the
// relative luminances).
TEST(ShippedLogos, StandOutFromTheLightAndTheDarkBar) {
  std::vector<fs::path> logos;
  for (const fs::directory_entry& entry : fs::directory_iterator(std::string(VELLORA_SOURCE_DIR) + "/workdir/logos")) {
    const fs::path& path = entry.path();
    // Twins are left out of the list since they are reached through their base logo in the dark
    // round; listed on their own they would be judged on the light bar too.
    if (path.extension() == ".png" && !path.stem().string().ends_with("_light")) logos.push_back(path);
  }
  // With an empty list the loops below would check nothing and the test would pass.
  ASSERT_FALSE(logos.empty());
  // Directory order is unspecified; sorting makes the order of failures repeatable.
  std::sort(logos.begin(), logos.end());
  for (const char* bar : {LIGHT_BAR_COLOUR, DARK_BAR_COLOUR}) {
    const Rgba background = raster::parse_colour(bar);
    for (const fs::path& logo : logos) {
      const std::string file = logo_file_for(logo.string(), raster::is_dark(background));
      SCOPED_TRACE(file + " on " + bar);
      const VImage drawn = VImage::new_from_file(file.c_str());
      // The alpha comparison below reads band 3, so an image with fewer bands has to stop the test
      // here.
      ASSERT_EQ(drawn.bands(), 4);
      const VImage original = VImage::new_from_file(logo.c_str());
      EXPECT_EQ(drawn.width(), original.width());
      EXPECT_EQ(drawn.height(), original.height());
      // The largest absolute difference must be zero, so the two files agree in alpha at each
      // pixel and not merely on average.
      EXPECT_EQ((drawn[3] - original[3]).abs().max(), 0.0);
      double sum[3] = {0, 0, 0};
      int opaque = 0;
      for (const Rgba& p : raster::testing::all_pixels(drawn)) {
        // Partly transparent pixels are skipped because what is seen there is a blend with the
        // bar, not the stored colour.
        if (p.a != 255) continue;
        sum[0] += p.r;
        sum[1] += p.g;
        sum[2] += p.b;
        ++opaque;
      }
      // Guards the divisions below, which would otherwise be by zero for a logo with no fully
      // opaque pixel.
      ASSERT_GT(opaque, 0);
      const Rgba ink{std::uint8_t(std::lround(sum[0] / opaque)), std::uint8_t(std::lround(sum[1] / opaque)),
                     std::uint8_t(std::lround(sum[2] / opaque)), 255};
      const double a = raster::relative_luminance(ink) + 0.05;
      const double b = raster::relative_luminance(background) + 0.05;
      // Taking max over min makes the check independent of which side is lighter. Against a white
      // bar, for example, 1.05 / 3 = 0.35, so the ink's relative luminance may be at most 0.30.
      EXPECT_GE(std::max(a, b) / std::min(a, b), 3.0) << "ink " << ink;
    }
  }
}

TEST_F(Layouts, DarkLayoutLeavesItsBackgroundForTheMargin) {
  // The settings ask for white, so a dark margin can come only from the colour that the dark
  // layout puts in their place.
  settings::Config& settings = config("  logo_position: left\n  background_color: '#ffffff'\n");
  DarkWatermarkLeftLogoProcessor dark(settings);
  MarginProcessor margin(settings);
  photo::ImageContainer container = photo(1200, 800);
  // The bar has to run first: the margin takes the colour that the settings hold at that moment.
  dark.process(container);
  margin.process(container);
  // Margin int(5 x 896 / 100) = 44 on top, left and right.
  EXPECT_EQ(settings.get_bg_color(), "#212121");
  // 5 x 896 / 100 = 44.8 is cut to 44, and 1200 + 2 x 44 = 1288. The base is the framed height of
  // 896; a base of 1200 would give a margin of 60.
  EXPECT_EQ(container.get_watermark_img().width(), 1288);
  EXPECT_EQ(at(container.get_watermark_img(), 0, 0), DARK);
  EXPECT_EQ(at(container.get_watermark_img(), 1287, 500), DARK);
}

TEST_F(Layouts, CustomLayoutReadsItsSettingsOnceWhenBuilt) {
  settings::Config& settings = config("  background_color: '#2b2b2b'\n  logo_position: right\n");
  // The element colours: right top gets its own, the others the default.
  settings.get_data().find("layout")->find("elements")->find("right_top")->set("color", settings::Value("#00ff00"));
  // Construction is the moment the style is copied, so the element colour had to be set in the
  // settings tree before this line.
  CustomWatermarkProcessor custom(settings);
  EXPECT_EQ(custom.layout_id(), std::optional<std::string_view>("custom_watermark"));
  EXPECT_EQ(custom.layout_name(), std::optional<std::string_view>("normal(自定义配置)"));
  EXPECT_FALSE(custom.is_logo_left());
  EXPECT_EQ(custom.style().bg_color, "#2b2b2b");
  EXPECT_EQ(custom.style().font_color_rt, "#00ff00");
  EXPECT_EQ(custom.style().font_color_lb, "#212121");
  EXPECT_TRUE(custom.style().bold_font_rt);
  EXPECT_FALSE(custom.style().bold_font_rb);

  // Later changes do not reach it.
  settings.disable_logo();
  settings.get_data().find("layout")->set("background_color", settings::Value("#ffffff"));
  photo::ImageContainer container = photo(1200, 800);
  custom.process(container);
  const VImage framed = container.get_watermark_img();
  // Still the colour from construction, although the settings said #ffffff when the photo was
  // processed.
  EXPECT_EQ(at(framed, 0, 895), (Rgba{0x2b, 0x2b, 0x2b, 255}));
  // Processing writes the processor's own colour back, so the value set just before does not
  // survive the run.
  EXPECT_EQ(settings.get_bg_color(), "#2b2b2b");
  EXPECT_TRUE(columns_of(framed, 800 + 48, NIKON_LOGO));
  EXPECT_TRUE(shows(framed.crop(900, 822, 280, 24), 0, 24, Rgba{0, 255, 0, 255}, 40));
}

TEST_F(Layouts, CustomLayoutWithoutLogoStillNeedsTheLogoFile) {
  settings::Config& settings = config();
  // Comes before the constructor, unlike in the test above, because the processor takes the logo
  // switch when it is built.
  settings.disable_logo();
  CustomWatermarkProcessor custom(settings);
  photo::ImageContainer container = photo(1200, 800);
  custom.process(container);
  EXPECT_FALSE(columns_of(container.get_watermark_img(), 800 + 48, NIKON_LOGO));

  // The same processor has just succeeded, so the missing file is the cause of the error expected
  // next.
  fs::remove(m_dir / "nikon.png");
  photo::ImageContainer another = photo(1200, 800, "Nikon Z");
  try {
    custom.process(another);
    // FAIL records the failure and returns from the test; by default it throws nothing, so the
    // catch below does not swallow it.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open logo image " + (m_dir / "nikon.png").string()), std::string::npos)
        << e.what();
  }
  // A failed step leaves the working image alone: the height is still 800, with no bar added.
  EXPECT_EQ(another.get_watermark_img().height(), 800);
}

TEST_F(Layouts, BadSettingsFailThePhotoNamingTheCulprit) {
  struct Case {
    const char* name;
    std::string layout_extra;
    std::string font;
    std::string expected;
  };
  const Case cases[] = {
      {"unknown colour", "  logo_position: left\n  background_color: 'bogus'\n", kFont,
       "watermark bar background: unknown colour \"bogus\""},
      {"missing font", "  logo_position: left\n", (m_dir / "missing.ttf").string(),
       "cannot open font " + (m_dir / "missing.ttf").string()},
  };
  for (const Case& c : cases) {
    settings::Config& settings = config(c.layout_extra, c.font);
    // Built outside the try block on purpose for this check: a bad colour or font must not throw
    // here but only when a photo is processed, so that the error belongs to that photo.
    CustomWatermarkProcessor custom(settings);
    photo::ImageContainer container = photo(300, 200);
    try {
      custom.process(container);
      // Unlike FAIL, ADD_FAILURE does not return, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_EQ(container.get_watermark_img().height(), 200) << c.name;
  }
}

TEST_F(Layouts, CaptionBarUnderLandscapeAndPortraitPhotos) {
  SimpleProcessor simple(config());
  EXPECT_EQ(simple.layout_id(), std::optional<std::string_view>("simple"));
  EXPECT_EQ(simple.layout_name(), std::optional<std::string_view>("简洁"));
  struct Case {
    int width;
    int height;
    int framed_height;
  };
  // Landscape: text 64 high, bar 128; portrait: text 60, bar 120.
  for (const Case& c : {Case{1200, 800, 928}, Case{800, 1200, 1320}}) {
    photo::ImageContainer container = photo(c.width, c.height);
    // The bar is twice the text height: 800 + 2 x 64 = 928 and 1200 + 2 x 60 = 1320. One processor
    // handles both photos, so nothing from the first may carry over to the second.
    simple.process(container);
    const VImage framed = container.get_watermark_img();
    EXPECT_EQ(framed.width(), c.width);
    ASSERT_EQ(framed.height(), c.framed_height);
    EXPECT_EQ(at(framed, 0, c.height), WHITE);
    EXPECT_EQ(at(framed, c.width - 1, c.framed_height - 1), WHITE);
    // The model in bold red on the first line.
    EXPECT_TRUE(shows(framed, c.height, c.framed_height, RED, 40)) << c.width << " x " << c.height;
  }
}

TEST_F(Layouts, CaptionBarRefusesAPhotoTooLowForIt) {
  SimpleProcessor simple(config());
  photo::ImageContainer container = photo(60, 12);
  EXPECT_THROW(simple.process(container), Error);
  // The refusal must leave the picture as it was, 12 rows high.
  EXPECT_EQ(container.get_watermark_img().height(), 12);
}

TEST_F(Layouts, BlurredBackgroundsFrameGreyPhotosToo) {
  settings::Config& settings = config();
  BackgroundBlurProcessor blur(settings);
  BackgroundBlurWithWhiteBorderProcessor bordered(settings);
  EXPECT_EQ(blur.layout_name(), std::optional<std::string_view>("背景模糊"));
  EXPECT_EQ(bordered.layout_id(), std::optional<std::string_view>("background_blur_with_white_border"));
  const VImage grey = vellora::testing::position_image(300, 200, 1);
  // The casts give both list elements the same pointer type, without which the type of the list
  // could not be deduced.
  for (ProcessorComponent* processor :
       {static_cast<ProcessorComponent*>(&blur), static_cast<ProcessorComponent*>(&bordered)}) {
    photo::ImageContainer container = photo(300, 200, "Nikon", grey);
    processor->process(container);
    EXPECT_EQ(container.get_watermark_img().bands(), 3);
  }
  // Plain: 354 x 236; bordered (b = int(5 x 200 / 256) = 3): 306 x 206
  // framed, 361 x 243.
  photo::ImageContainer plain = photo(300, 200);
  blur.process(plain);
  // Both sides grow by the factor 1.18: 300 x 1.18 = 354 and 200 x 1.18 = 236.
  EXPECT_EQ(plain.get_watermark_img().width(), 354);
  EXPECT_EQ(plain.get_watermark_img().height(), 236);
  photo::ImageContainer framed = photo(300, 200);
  bordered.process(framed);
  // The border comes first, 300 + 2 x 3 = 306 and 200 + 2 x 3 = 206; then 306 x 1.18 = 361.08 and
  // 206 x 1.18 = 243.08 are cut to 361 x 243.
  EXPECT_EQ(framed.get_watermark_img().width(), 361);
  EXPECT_EQ(framed.get_watermark_img().height(), 243);
  // The first pixel of the centred picture's white border: (361 - 306) / 2 = 27.5 and (243 - 206)
  // / 2 = 18.5, both rounded down.
  EXPECT_EQ(at(framed.get_watermark_img(), 27, 18), WHITE);
}

TEST_F(Layouts, WhiteBorderBackgroundComesFromTheSourceNotTheShadowedPicture) {
  // After a shadow (r = 1 for 600 x 400: 604 x 404), the plain layout
  // blurs the shadowed picture, the bordered one the photo itself.
  settings::Config& settings = config();
  ShadowProcessor shadow(settings);
  BackgroundBlurWithWhiteBorderProcessor bordered(settings);
  photo::ImageContainer container = photo(600, 400);
  shadow.process(container);
  bordered.process(container);
  // b = int(5 x 404 / 256) = 7: framed 618 x 418, result 729 x 493.
  const VImage framed = container.get_watermark_img();
  // 604 + 2 x 7 = 618 and 404 + 2 x 7 = 418; times 1.18 that is 729.24 and 493.24, cut to whole
  // pixels.
  EXPECT_EQ(framed.width(), 729);
  EXPECT_EQ(framed.height(), 493);
  const Rgba corner = at(framed, 0, 0);
  // The expected colour is PHOTO with a tenth of white mixed in, for red 10 x 0.9 + 255 x 0.1 =
  // 34.5. Shadow pixels blurred into the background would shift the corner away from it.
  EXPECT_TRUE(close_to(corner, Rgba{34, 206, 52, 255}, 3)) << corner;
}

}  // namespace
}  // namespace vellora::layout

namespace vellora::layout {
namespace {

TEST_F(Layouts, ChainReadsThePictureOnceUnlessABlurFollowsAnotherStep) {
  settings::Config& settings = config();
  ShadowProcessor shadow(settings);
  WatermarkLeftLogoProcessor bar(settings);
  MarginProcessor margin(settings);
  PaddingToOriginalRatioProcessor ratio(settings);
  BackgroundBlurProcessor blur(settings);
  BackgroundBlurWithWhiteBorderProcessor bordered(settings);
  struct Case {
    const char* name;
    std::vector<ProcessorComponent*> steps;
    bool once;
  };
  // The plain blur may stream only as the first step, while the bordered one may also follow a
  // shadow because its background comes from the source photo. No step at all counts as reading
  // once.
  const Case cases[] = {
      {"bar chain", {&shadow, &bar, &margin, &ratio}, true},
      {"blur first", {&blur, &ratio}, true},
      {"blur after shadow", {&shadow, &blur, &ratio}, false},
      {"bordered after shadow", {&shadow, &bordered, &ratio}, true},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    ProcessorChain chain;
    for (ProcessorComponent* step : c.steps) chain.add(*step);
    EXPECT_EQ(chain.reads_picture_once(), c.once) << c.name;
  }
}

}  // namespace
}  // namespace vellora::layout

namespace vellora::layout {
namespace {

// Every layout of the registry and every frame effect, alone and after a
// shadow, on a photo opened as the batch run opens it: streamed from its
// file whenever the chain says it reads the picture once. A step that says
// so and reads twice fails the save with "out of order read" once the photo
// is taller than the rows a streamed read keeps. The turned photo needs a
// quarter turn to stand upright.
TEST_F(Layouts, EveryLayoutAndEffectFramesAStreamedPhoto) {
  settings::Config& settings = config();
  LayoutRegistry registry(settings);
  EmptyProcessor empty(settings);
  // Holds plain pointers: the registry and `empty` must live as long as the list does.
  std::vector<std::pair<std::string, ProcessorComponent*>> steps;
  for (const LayoutItem& item : registry.layout_items()) steps.emplace_back(item.value, item.processor);
  for (ProcessorComponent* effect :
       std::initializer_list<ProcessorComponent*>{&empty, &registry.SHADOW_PROCESSOR, &registry.MARGIN_PROCESSOR,
                                                  &registry.SQUARE_PROCESSOR, &registry.PURE_WHITE_MARGIN_PROCESSOR,
                                                  &registry.PADDING_TO_ORIGINAL_RATIO_PROCESSOR}) {
    // Dereferences the id unchecked, so an effect added to the list above needs a layout id.
    steps.emplace_back("effect " + std::string(*effect->layout_id()), effect);
  }
  // In EXIF, 1 means upright and 6 means that the picture needs a quarter turn.
  for (const char* orientation : {"1", "6"}) {
    const fs::path path = m_dir / ("streamed_" + std::string(orientation) + ".jpg");
    raster::to_rgb(flat(300, 1500, PHOTO)).jpegsave(path.c_str());
    // The `#` after the tag name makes exiftool take the number itself instead of a description.
    vellora::testing::exiftool_write(path, {"-Orientation#=" + std::string(orientation), "-Make=NIKON CORPORATION",
                                            "-Model=Z 6_2", "-FNumber=2.8", "-ISO=100"});
    for (const auto& [name, step] : steps) {
      for (const bool after_shadow : {false, true}) {
        ProcessorChain chain;
        if (after_shadow) chain.add(registry.SHADOW_PROCESSOR);
        chain.add(*step);
        // Decides how the file is opened below, so a wrong answer from a step shows up as a read
        // error.
        const bool streamed = chain.reads_picture_once();
        SCOPED_TRACE(name + (after_shadow ? " after a shadow" : "") + ", orientation " + orientation +
                     (streamed ? ", streamed" : ", held in memory"));
        photo::ImageContainer container =
            vellora::testing::open_container(path, {photo::EXIFTOOL_PATH},
                                             streamed ? photo::SourceReads::Once : photo::SourceReads::Many);
        const fs::path out = m_dir / ("streamed_" + std::to_string(m_photos++) + "_out.jpg");
        try {
          // libvips computes pixels on demand, so an out of order read may surface only while
          // saving; both calls therefore sit inside the try block.
          chain.process(container);
          container.save(out, 90);
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
          // Goes on with the next combination, so one broken step does not hide the others.
          continue;
        }
        const VImage saved = VImage::new_from_file(out.c_str());
        // The bounds are the stored size for both orientations, so the turned photo is expected
        // back in its stored layout and not as 1500 x 300.
        EXPECT_GE(saved.width(), 300);
        EXPECT_GE(saved.height(), 1500);
      }
    }
  }
}

TEST_F(Layouts, ExtremeSizesAreFramedOrRefusedClearly) {
  settings::Config& settings = config();
  WatermarkLeftLogoProcessor left(settings);
  WatermarkRightLogoProcessor right(settings);
  SimpleProcessor simple(settings);
  BackgroundBlurProcessor blur(settings);
  BackgroundBlurWithWhiteBorderProcessor bordered(settings);
  const std::vector<std::pair<const char*, ProcessorComponent*>> layouts = {
      {"left", &left}, {"right", &right}, {"simple", &simple}, {"blur", &blur}, {"bordered", &bordered}};
  // Only the first pair spells out its type; the others take it from the deduced list.
  for (auto [width, height] : {std::pair{1, 1}, {1, 300}, {300, 1}, {20000, 300}}) {
    for (const auto& [name, processor] : layouts) {
      SCOPED_TRACE(std::string(name) + " on " + std::to_string(width) + " x " + std::to_string(height));
      photo::ImageContainer container = photo(width, height);
      try {
        // Either outcome is accepted: a frame at least as large as the photo, or an Error with a
        // message and an unchanged width. Any other exception type fails the test.
        processor->process(container);
      } catch (const Error& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
        EXPECT_EQ(container.get_watermark_img().width(), width);
        continue;
      }
      const VImage framed = container.get_watermark_img();
      EXPECT_GE(framed.width(), width);
      EXPECT_GE(framed.height(), height);
      // The last row is computed and the file written.
      const int last = framed.height() - 1;
      // Copying to memory forces the pixels to be computed; reading the size alone would not.
      EXPECT_EQ(framed.crop(0, last, framed.width(), 1).copy_memory().height(), 1);
      // Keeps the 20000 x 300 photo, 6,000,000 pixels, out of the slower save.
      if (width * height < 100000) container.save(m_dir / "out.jpg", 90);
    }
  }
}

}  // namespace
}  // namespace vellora::layout
