// What the hand-run benchmarks share: the 24-megapixel test photo and
// timing of one piece of work in wall-clock and processor seconds.
#pragma once

#include <sys/resource.h>
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vellora::bench {

inline constexpr int WIDTH = 6000;
inline constexpr int HEIGHT = 4000;

// Smooth gradients with a little grain, so the JPEG decodes and encodes at
// the cost of a real photo rather than of flat colour or pure noise.
inline void make_photo(const std::filesystem::path& path, int width = WIDTH, int height = HEIGHT) {
  using vips::VImage;
  VImage xy = VImage::xyz(width, height);
  VImage x = xy.extract_band(0);
  VImage y = xy.extract_band(1);
  VImage red = x * (255.0 / width);
  VImage green = y * (255.0 / height);
  VImage blue = (x + y) * (255.0 / (width + height));
  VImage grain = VImage::gaussnoise(width, height, VImage::option()->set("sigma", 6.0));
  VImage photo = (VImage::bandjoin({red, green, blue}) + grain)
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  photo.jpegsave(path.c_str(), VImage::option()->set("Q", 90));
}

// Wall-clock and processor seconds (all threads of this process).
struct Timing {
  double wall = 0.0;
  double cpu = 0.0;
};

inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <class F>
Timing timed(F&& work) {
  const double cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  return Timing{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                cpu_seconds() - cpu_start};
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians of the rounds, each figure on its own.
inline Timing medians(const std::vector<Timing>& rounds) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (const Timing& t : rounds) {
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
  return Timing{median(wall), median(cpu)};
}

// One line per name: the timing and its ratio to the first line's, wall
// clock and processor seconds.
inline void print_ratios(const std::vector<std::string>& names, const std::vector<Timing>& times) {
  const Timing base = times.front();
  std::printf("%-34s %8s %7s %8s %7s\n", "", "wall s", "ratio", "cpu s", "ratio");
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("%-34s %8.3f %6.2fx %8.3f %6.2fx\n", names[i].c_str(), times[i].wall, times[i].wall / base.wall,
                times[i].cpu, times[i].cpu / base.cpu);
  }
}

}  // namespace vellora::bench
