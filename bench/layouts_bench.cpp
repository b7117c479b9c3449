// Seconds per 24-megapixel photo for open + layout + save, as ratios to a
// streamed open + save of the same photo measured in the same run. Run by
// hand:
//
//   build/layouts_bench [rounds=5] [work-folder=a temp folder, emptied after]
//
// Makes a 6000 x 4000 JPEG tagged by exiftool (and a copy stored turned a
// quarter), DejaVu fonts from Debian, a 500 x 500 logo, and prints the
// medians of the rounds (the rounds interleave the lines so that a busy
// machine slows all alike), wall-clock and processor seconds:
// 1. libvips alone: open with sequential access, the layout's picture
//    functions (texts rendered, logo loaded, the blurred layouts' background
//    from a second read of the file at 1/8 size), save as JPEG quality 95.
// 2. Through the program's path: ImageContainer (exiftool replaced by
//    printing a recorded listing, so its quarter second is left out), the
//    layout processor, save, close. Streamed where the chain allows.
// 3. The same with the real exiftool.
// Then the peak resident memory of one photo through a bar layout, in a
// process of its own.
#include "app/preview.h"
#include "bench_support.h"
#include "layout/blurred_background.h"
#include "layout/caption_bar.h"
#include "layout/constants.h"
#include "layout/layout_processors.h"
#include "layout/registry.h"
#include "layout/watermark_bar.h"
#include "photo/exif.h"
#include "photo/image_container.h"
#include "raster/blur.h"
#include "raster/colour.h"
#include "raster/compose.h"
#include "raster/font.h"
#include "raster/text.h"
#include "settings/config.h"
#include "util/process.h"

#include <sys/resource.h>
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vips::VImage;
namespace fs = std::filesystem;
using namespace vellora;

using bench::HEIGHT;
using bench::make_photo;
using bench::medians;
using bench::timed;
using bench::Timing;
using bench::WIDTH;

constexpr int QUALITY = 95;
const char* const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

void run_or_die(const fs::path& program, const std::vector<std::string>& arguments) {
  process::Result r = process::run(program, arguments);
  if (!r.succeeded()) {
    std::fprintf(stderr, "%s failed: %s\n", program.c_str(), r.describe_end().c_str());
    std::exit(1);
  }
}

void write_settings(const fs::path& folder) {
  std::ofstream out(folder / "config.yaml");
  out << "base:\n  font: " << FONT << "\n  bold_font: " << BOLD_FONT << "\n  alternative_font: " << FONT
      << "\n  alternative_bold_font: " << BOLD_FONT << "\n  font_size: 1\n  bold_font_size: 1\n"
      << "global:\n  white_margin:\n    enable: true\n    width: 3\n  shadow:\n    enable: false\n"
      << "  focal_length:\n    use_equivalent_focal_length: false\n"
      << "  padding_with_original_ratio:\n    enable: false\n"
      << "layout:\n  type: watermark_left_logo\n  background_color: '#ffffff'\n  logo_enable: false\n"
      << "  logo_position: left\n  elements:\n"
      << "    left_top:\n      name: Model\n      is_bold: true\n      color: '#212121'\n"
      << "    left_bottom:\n      name: Param\n      is_bold: false\n      color: '#757575'\n"
      << "    right_top:\n      name: LensModel\n      is_bold: true\n      color: '#212121'\n"
      << "    right_bottom:\n      name: Datetime\n      is_bold: false\n      color: '#757575'\n"
      << "logo:\n  makes:\n    nikon:\n      id: Nikon\n      path: " << (folder / "logo.png").string()
      << "\n  default:\n    path: " << (folder / "logo.png").string() << "\n";
}

struct Line {
  std::string name;
  std::function<void()> work;
};

// Runs every line `rounds` times, interleaved; the medians.
std::vector<Timing> measure(const std::vector<Line>& lines, int rounds) {
  std::vector<std::vector<Timing>> times(lines.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < lines.size(); ++i) times[i].push_back(timed(lines[i].work));
  }
  std::vector<Timing> result;
  for (const auto& t : times) result.push_back(medians(t));
  return result;
}

void print_table(const char* title, const std::vector<Line>& lines, const std::vector<Timing>& times) {
  std::printf("\n%s\n", title);
  std::vector<std::string> names;
  for (const Line& line : lines) names.push_back(line.name);
  bench::print_ratios(names, times);
}

// libvips alone: the photo streamed in, framed by `frame`, saved.
void streamed(const fs::path& input, const fs::path& output, const std::function<VImage(const VImage&)>& frame) {
  VImage photo = VImage::jpegload(input.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
  VImage framed = frame ? frame(photo) : photo;
  if (framed.bands() == 4) framed = framed.extract_band(0, VImage::option()->set("n", 3));
  framed.jpegsave(output.c_str(), VImage::option()->set("Q", QUALITY)->set("strip", true));
}

// The watermark bar's picture functions as a layout draws them.
// With `aside` the bar is drawn in a thread of its own, as the layouts draw
// it; without, before the photo is read.
VImage bare_watermark(const VImage& photo, const fs::path& logo, layout::LogoPlacement placement, bool dark,
                      bool aside = true) {
  const auto fonts = std::make_shared<const std::array<raster::Font, 2>>(
      std::array<raster::Font, 2>{raster::Font::open(FONT, 240), raster::Font::open(BOLD_FONT, 260)});
  const raster::Font& font = (*fonts)[0];
  const raster::Font& bold = (*fonts)[1];
  const raster::Rgba top = raster::parse_colour(dark ? "#D32F2F" : "#212121");
  const raster::Rgba bottom = raster::parse_colour(dark ? "#d4d1cc" : "#424242");
  const raster::Rgba background = raster::parse_colour(dark ? "#212121" : "#ffffff");
  const layout::BarContent content{{raster::TextRun("Z 7", bold), top},
                                   {raster::TextRun("50mm  f/1.8  1/1000s  ISO100", font), bottom},
                                   {raster::TextRun("NIKKOR Z 50mm f/1.8 S", bold), top},
                                   {raster::TextRun("2023-01-02 13:04", font), bottom},
                                   VImage::new_from_file(logo.c_str()).copy_memory(),
                                   background};
  const layout::BarProportions proportions = layout::bar_proportions(true, 2);
  const VImage bar = aside ? layout::scaled_watermark_bar_aside(proportions, content, placement, photo.width(), fonts)
                           : layout::scaled_watermark_bar(proportions, content, placement, photo.width());
  return layout::attach_bar(photo, bar);
}

VImage bare_caption(const VImage& photo, bool aside = true) {
  const auto fonts = std::make_shared<const std::array<raster::Font, 2>>(
      std::array<raster::Font, 2>{raster::Font::open(FONT, 240), raster::Font::open(BOLD_FONT, 260)});
  const raster::Font& font = (*fonts)[0];
  const raster::Font& bold = (*fonts)[1];
  const layout::CaptionContent content{{raster::TextRun("Shot on", font), raster::parse_colour("#212121")},
                                       {raster::TextRun("Z 7", bold), raster::parse_colour("#D32F2F")},
                                       {raster::TextRun("NIKON", bold), raster::parse_colour("#212121")},
                                       {raster::TextRun("50mm  f/1.8  1/1000s  ISO100", font),
                                        raster::parse_colour("#9E9E9E")}};
  return layout::add_caption_bar(photo, content, 0.16, aside ? fonts : nullptr);
}

// The photo's second read at 1/8 size, as the container gives it: lazy, read
// in order by the blur's own thread while the photo streams.
layout::ReducedPicture reduced_read(const fs::path& input) {
  VImage small =
      VImage::jpegload(input.c_str(), VImage::option()->set("shrink", 8)->set("access", VIPS_ACCESS_SEQUENTIAL));
  return layout::ReducedPicture{small, 8, WIDTH, HEIGHT};
}

// The same read whole into memory before the photo starts, for comparison.
layout::ReducedPicture reduced_read_first(const fs::path& input) {
  VImage small = VImage::jpegload(input.c_str(), VImage::option()->set("shrink", 8)).copy_memory();
  return layout::ReducedPicture{small, 8, WIDTH, HEIGHT};
}

long child_peak_rss_mb(const fs::path& self, const std::vector<std::string>& arguments) {
  process::Result r = process::run(self, arguments);
  if (!r.succeeded()) return -1;
  return std::atol(r.output.c_str()) / 1024;
}

// Child mode: one photo through the watermark layout, then its peak memory.
int one_photo(const fs::path& folder, const fs::path& input) {
  settings::Config config(folder / "config.yaml");
  layout::WatermarkLeftLogoProcessor processor(config);
  const fs::path listing = folder / "listing.sh";
  photo::ImageContainer container(
      input, [&](const fs::path& p) { return photo::get_exif(p, listing); }, photo::SourceReads::Once);
  processor.process(container);
  container.save(folder / "one.jpg", QUALITY);
  container.close();
  // The high-water mark of this process's own memory: getrusage() would
  // also count the parent's from before the exec.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) std::printf("%ld\n", std::atol(line.c_str() + 6));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  // Every round must really load and save.
  vips_cache_set_max(0);
  if (argc == 4 && std::string(argv[1]) == "--one") {
    const int status = one_photo(argv[2], argv[3]);
    vips_shutdown();
    return status;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vellora_layouts_bench";
  fs::create_directories(folder);
  const fs::path input = folder / "photo.jpg";
  const fs::path turned = folder / "turned.jpg";
  const fs::path output = folder / "framed.jpg";
  const fs::path logo = folder / "logo.png";
  make_photo(input);
  run_or_die(photo::EXIFTOOL_PATH,
             {"-q", "-overwrite_original", "-Make=NIKON CORPORATION", "-Model=NIKON Z 7", "-FNumber=1.8",
              "-ExposureTime=0.001", "-ISO=100", "-FocalLength=50", "-LensModel=NIKKOR Z 50mm f/1.8 S",
              "-DateTimeOriginal=2023:01:02 13:04:05", input.string()});
  fs::copy_file(input, turned, fs::copy_options::overwrite_existing);
  run_or_die(photo::EXIFTOOL_PATH, {"-q", "-overwrite_original", "-Orientation#=6", turned.string()});
  raster::to_rgb(raster::new_canvas(500, 500, raster::parse_colour("#FFCC00"))).pngsave(logo.c_str());
  write_settings(folder);
  // The recorded listing, printed by a script in place of exiftool.
  {
    process::Result listing = process::run(photo::EXIFTOOL_PATH, photo::exiftool_arguments(input));
    std::ofstream(folder / "listing.txt") << listing.output;
    std::ofstream script(folder / "listing.sh");
    script << "#!/bin/sh\nexec cat '" << (folder / "listing.txt").string() << "'\n";
  }
  fs::permissions(folder / "listing.sh", fs::perms::owner_all);

  using layout::LogoPlacement;
  const std::vector<Line> bare = {
      {"open + save (streamed)", [&] { streamed(input, output, nullptr); }},
      {"watermark, logo left",
       [&] {
         streamed(input, output, [&](const VImage& p) { return bare_watermark(p, logo, LogoPlacement::Left, false); });
       }},
      {"watermark, logo right",
       [&] {
         streamed(input, output, [&](const VImage& p) { return bare_watermark(p, logo, LogoPlacement::Right, false); });
       }},
      {"dark, logo left",
       [&] {
         streamed(input, output, [&](const VImage& p) { return bare_watermark(p, logo, LogoPlacement::Left, true); });
       }},
      {"dark, logo right",
       [&] {
         streamed(input, output, [&](const VImage& p) { return bare_watermark(p, logo, LogoPlacement::Right, true); });
       }},
      {"watermark, no logo",
       [&] {
         streamed(input, output, [&](const VImage& p) { return bare_watermark(p, logo, LogoPlacement::None, false); });
       }},
      {"caption bar", [&] { streamed(input, output, [](const VImage& p) { return bare_caption(p); }); }},
      {"watermark, logo left, bar drawn first",
       [&] {
         streamed(input, output,
                  [&](const VImage& p) { return bare_watermark(p, logo, LogoPlacement::Left, false, false); });
       }},
      {"caption bar, drawn first",
       [&] { streamed(input, output, [](const VImage& p) { return bare_caption(p, false); }); }},
      {"blurred background",
       [&] {
         streamed(input, output, [&](const VImage& p) { return layout::background_blur(p, reduced_read(input)); });
       }},
      {"blurred background, white border",
       [&] {
         streamed(input, output, [&](const VImage& p) {
           return layout::background_blur_with_white_border(p, p, 5, reduced_read(input));
         });
       }},
      {"blurred background, reduced read first",
       [&] {
         streamed(input, output,
                  [&](const VImage& p) { return layout::background_blur(p, reduced_read_first(input)); });
       }},
      {"white border, reduced read first",
       [&] {
         streamed(input, output, [&](const VImage& p) {
           return layout::background_blur_with_white_border(p, p, 5, reduced_read_first(input));
         });
       }},
  };

  settings::Config config(folder / "config.yaml");
  layout::WatermarkLeftLogoProcessor left(config);
  layout::WatermarkRightLogoProcessor right(config);
  layout::DarkWatermarkLeftLogoProcessor dark_left(config);
  layout::DarkWatermarkRightLogoProcessor dark_right(config);
  layout::CustomWatermarkProcessor custom(config);
  layout::SimpleProcessor simple(config);
  layout::BackgroundBlurProcessor blur(config);
  layout::BackgroundBlurWithWhiteBorderProcessor bordered(config);
  auto through_container = [&](const fs::path& photo, layout::ProcessorComponent* processor, const fs::path& exiftool,
                               photo::SourceReads reads) {
    return [=] {
      const photo::SourceReads chosen =
          processor != nullptr && !processor->reads_picture_once(true) ? photo::SourceReads::Many : reads;
      photo::ImageContainer container(
          photo, [&](const fs::path& p) { return photo::get_exif(p, exiftool); }, chosen);
      if (processor != nullptr) processor->process(container);
      container.save(output, QUALITY);
      container.close();
    };
  };
  const std::vector<std::pair<std::string, layout::ProcessorComponent*>> processors = {
      {"watermark_left_logo", &left},
      {"watermark_right_logo", &right},
      {"dark_watermark_left_logo", &dark_left},
      {"dark_watermark_right_logo", &dark_right},
      {"custom_watermark (no logo)", &custom},
      {"simple", &simple},
      {"background_blur", &blur},
      {"background_blur_with_white_border", &bordered},
  };
  const fs::path listing = folder / "listing.sh";
  std::vector<Line> container_lines = {
      {"open + save (streamed libvips)", [&] { streamed(input, output, nullptr); }},
      {"container + save", through_container(input, nullptr, listing, photo::SourceReads::Once)},
      {"container + save, random access", through_container(input, nullptr, listing, photo::SourceReads::Many)},
  };
  for (const auto& [name, processor] : processors) {
    container_lines.push_back({name, through_container(input, processor, listing, photo::SourceReads::Once)});
  }
  container_lines.push_back(
      {"turned: container + save", through_container(turned, nullptr, listing, photo::SourceReads::Once)});
  container_lines.push_back(
      {"turned: watermark_left_logo", through_container(turned, &left, listing, photo::SourceReads::Once)});

  std::vector<Line> exiftool_lines = {
      {"open + save (streamed libvips)", [&] { streamed(input, output, nullptr); }},
      {"container + save", through_container(input, nullptr, photo::EXIFTOOL_PATH, photo::SourceReads::Once)},
  };
  for (const auto& [name, processor] : processors) {
    exiftool_lines.push_back(
        {name, through_container(input, processor, photo::EXIFTOOL_PATH, photo::SourceReads::Once)});
  }
  // The layout preview: the photo read reduced and framed in every layout
  // of the menu, one picture written.
  layout::LayoutRegistry registry(config);
  const fs::path preview = folder / "preview.jpg";
  exiftool_lines.push_back({"preview, every layout", [&] { app::make_preview(config, registry, input, preview); }});

  std::printf("%dx%d JPEG, %d rounds; median seconds per photo and ratio to the first line\n", WIDTH, HEIGHT, rounds);
  const std::vector<Timing> bare_times = measure(bare, rounds);
  print_table("libvips: streamed open + layout + save", bare, bare_times);
  const std::vector<Timing> container_times = measure(container_lines, rounds);
  print_table("container (exiftool left out) + layout + save", container_lines, container_times);
  const std::vector<Timing> exiftool_times = measure(exiftool_lines, rounds);
  print_table("container with exiftool + layout + save", exiftool_lines, exiftool_times);
  std::printf("preview / watermark_left_logo: %.2fx wall, %.2fx cpu\n",
              exiftool_times.back().wall / exiftool_times[2].wall, exiftool_times.back().cpu / exiftool_times[2].cpu);

  const long rss = child_peak_rss_mb(fs::canonical("/proc/self/exe"), {"--one", folder.string(), input.string()});
  std::printf("\npeak resident memory, one photo through watermark_left_logo in its own process: %ld MB\n", rss);
  // A folder named on the command line keeps the fixtures for a closer look.
  if (argc <= 2) {
    for (const char* made :
         {"photo.jpg", "turned.jpg", "framed.jpg", "one.jpg", "logo.png", "config.yaml", "listing.txt", "listing.sh",
          "preview.jpg"}) {
      fs::remove(folder / made);
    }
  }
  vips_shutdown();
  return 0;
}
