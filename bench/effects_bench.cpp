// Seconds per 24-megapixel photo for open + frame effect + save, against open
// + save alone measured in the same run. Run by hand:
//
//   build/effects_bench [rounds=5] [work-folder=a fresh temp folder]
//
// Makes a 6000 x 4000 JPEG, then per round opens it (streamed), applies each
// effect, drops alpha as the container does before writing, and saves a JPEG
// at quality 95. Prints, per line, the median and the best of the rounds.
#include "layout/effects.h"
#include "raster/colour.h"
#include "raster/compose.h"

#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using vips::VImage;
namespace fs = std::filesystem;

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

// Smooth gradients with a little grain, so the JPEG decodes and encodes at
// the cost of a real photo rather than of flat colour or pure noise.
void make_photo(const fs::path& path) {
  VImage xy = VImage::xyz(WIDTH, HEIGHT);
  VImage x = xy.extract_band(0);
  VImage y = xy.extract_band(1);
  VImage red = x * (255.0 / WIDTH);
  VImage green = y * (255.0 / HEIGHT);
  VImage blue = (x + y) * (255.0 / (WIDTH + HEIGHT));
  VImage grain = VImage::gaussnoise(WIDTH, HEIGHT, VImage::option()->set("sigma", 6.0));
  VImage photo = (VImage::bandjoin({red, green, blue}) + grain)
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  photo.jpegsave(path.c_str(), VImage::option()->set("Q", 90));
}

using Effect = std::function<VImage(const VImage&)>;

double seconds_for(const fs::path& input, const fs::path& output, const Effect& effect) {
  const auto start = std::chrono::steady_clock::now();
  VImage photo = VImage::new_from_file(input.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
  VImage framed = effect ? effect(photo) : photo;
  if (framed.bands() == 4) framed = framed.extract_band(0, VImage::option()->set("n", 3));
  framed.jpegsave(output.c_str(), VImage::option()->set("Q", 95));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
  std::vector<std::vector<double>> times(lines.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < lines.size(); ++i) times[i].push_back(seconds_for(input, output, lines[i].effect));
  }
  // The median is the typical photo; the best round is the cost without
  // interference from other work on the machine.
  const double base = median(times[0]);
  const double base_best = *std::min_element(times[0].begin(), times[0].end());
  std::printf("%dx%d JPEG, %d rounds; seconds per photo and ratio to open + save\n", WIDTH, HEIGHT, rounds);
  std::printf("%-26s %8s %7s %8s %7s\n", "", "median", "ratio", "best", "ratio");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double s = median(times[i]);
    const double best = *std::min_element(times[i].begin(), times[i].end());
    std::printf("%-26s %8.3f %6.2fx %8.3f %6.2fx\n", lines[i].name, s, s / base, best, best / base_best);
  }
  fs::remove(input);
  fs::remove(output);
  vips_shutdown();
  return 0;
}
