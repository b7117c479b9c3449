// Seconds per 24-megapixel photo for open + frame effect + save, against open
// + save alone measured in the same run. Run by hand:
//
//   build/effects_bench [rounds=5] [work-folder=a fresh temp folder]
//
// Makes a 6000 x 4000 JPEG, then per round opens it (streamed), applies each
// effect, drops alpha as the container does before writing, and saves a JPEG
// at quality 95. Prints, per line, the medians of the rounds: wall-clock
// seconds and processor seconds (all threads), each with its ratio.
// A second table does the same through the image container and the effect
// processors (exiftool runs once per photo there, in both columns).
#include "bench_support.h"
#include "layout/effect_pictures.h"
#include "layout/effect_processors.h"
#include "photo/exif.h"
#include "photo/image_container.h"
#include "raster/colour.h"
#include "raster/compose.h"
#include "settings/config.h"

#include <sys/resource.h>
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vips::VImage;
namespace fs = std::filesystem;

using vellora::bench::HEIGHT;
using vellora::bench::make_photo;
using vellora::bench::medians;
using vellora::bench::timed;
using vellora::bench::Timing;
using vellora::bench::WIDTH;

using Effect = std::function<VImage(const VImage&)>;

Timing seconds_for(const fs::path& input, const fs::path& output, const Effect& effect) {
  return timed([&] {
    VImage photo = VImage::new_from_file(input.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    VImage framed = effect ? effect(photo) : photo;
    if (framed.bands() == 4) framed = framed.extract_band(0, VImage::option()->set("n", 3));
    framed.jpegsave(output.c_str(), VImage::option()->set("Q", 95));
  });
}

Timing seconds_with_container(const fs::path& input, const fs::path& output,
                              vellora::layout::ProcessorComponent* processor) {
  return timed([&] {
    vellora::photo::ImageContainer container(input, [](const fs::path& p) { return vellora::photo::get_exif(p); });
    if (processor != nullptr) processor->process(container);
    container.save(output, 95);
    container.close();
  });
}

// Settings with a 3 % margin; the rest is what the settings object needs.
void write_settings(const fs::path& path) {
  std::ofstream out(path);
  out << "global:\n  white_margin:\n    enable: true\n    width: 3\nlayout:\n  elements:\n";
  for (std::string_view corner : vellora::settings::CORNERS) {
    out << "    " << corner << ":\n      name: Model\n      is_bold: false\n";
  }
  out << "logo:\n  makes: {}\n";
}

// Medians of the rounds: wall-clock seconds, and processor seconds of all
// threads, which other work on a busy machine disturbs less.
template <class Line>
void print_table(const std::vector<Line>& lines, const std::vector<std::vector<Timing>>& times) {
  std::vector<std::string> names;
  std::vector<Timing> median_times;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    names.emplace_back(lines[i].name);
    median_times.push_back(medians(times[i]));
  }
  vellora::bench::print_ratios(names, median_times);
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  // Every round must really load and save.
  vips_cache_set_max(0);
  const int rounds = argc > 1 ? std::max(1, std::stoi(argv[1])) : 5;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vellora_effects_bench";
  fs::create_directories(folder);
  const fs::path input = folder / "photo.jpg";
  const fs::path output = folder / "framed.jpg";
  make_photo(input);

  using namespace vellora;
  const raster::Rgba white = raster::WHITE;
  const int margin = layout::margin_width(3, WIDTH, HEIGHT);
  struct Line {
    const char* name;
    Effect effect;
  };
  const std::vector<Line> lines = {
      {"open + save", nullptr},
      {"shadow", [](const VImage& p) { return layout::drop_shadow(p); }},
      {"square", [](const VImage& p) { return raster::square_image(p); }},
      {"margin (3%, tlr)", [&](const VImage& p) { return layout::add_margin(p, margin, "tlr", white); }},
      {"pure white margin (3%)", [&](const VImage& p) { return layout::add_margin(p, margin, "tlrb", white); }},
      {"ratio padding (to 16:10)", [](const VImage& p) { return layout::pad_to_ratio(p, 1.6); }},
  };

  // Rounds interleave the lines so that a busy machine slows all alike.
  std::vector<std::vector<Timing>> times(lines.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < lines.size(); ++i) times[i].push_back(seconds_for(input, output, lines[i].effect));
  }
  std::printf("%dx%d JPEG, %d rounds; median seconds per photo and ratio to the first line\n", WIDTH, HEIGHT, rounds);
  std::printf("\nlibvips open (streamed) + effect + save:\n");
  print_table(lines, times);

  write_settings(folder / "config.yaml");
  settings::Config config(folder / "config.yaml");
  layout::ShadowProcessor shadow(config);
  layout::SquareProcessor square(config);
  layout::MarginProcessor margin_processor(config);
  layout::PureWhiteMarginProcessor pure_white(config);
  layout::PaddingToOriginalRatioProcessor ratio(config);
  const std::vector<std::pair<const char*, layout::ProcessorComponent*>> processors = {
      {"container + save", nullptr},
      {"shadow", &shadow},
      {"square", &square},
      {"margin (3%, tlr)", &margin_processor},
      {"pure white margin (3%)", &pure_white},
      {"ratio padding (no change)", &ratio},
  };
  std::vector<std::vector<Timing>> container_times(processors.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < processors.size(); ++i) {
      container_times[i].push_back(seconds_with_container(input, output, processors[i].second));
    }
  }
  std::printf("\nimage container (exiftool included) + processor + save:\n");
  std::vector<Line> names;
  for (const auto& p : processors) names.push_back({p.first, nullptr});
  print_table(names, container_times);
  for (const fs::path& made : {input, output, folder / "config.yaml"}) fs::remove(made);
  vips_shutdown();
  return 0;
}
