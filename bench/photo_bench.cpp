// Seconds per photo for the exiftool run and for one open-turn-save of a
// 24-megapixel JPEG, each against `vips copy in.jpg out.jpg` of the same file
// timed in the same run. Usage: photo_bench [runs] (default 5).
#include "photo/exif.h"
#include "photo/image_container.h"
#include "util/process.h"

#include <sys/resource.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using vellora::photo::ImageContainer;
using vips::VImage;

namespace {

// Runs the work one after another and returns the middle of the sorted times, so a single slow run
// does not shift the result as it would a mean. Five runs give index 2, the third smallest; four
// also give index 2, the upper of the two middle values. There must be at least one run, or the
// vector is empty when it is indexed.
double median_seconds(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void run_or_die(const fs::path& program, const std::vector<std::string>& arguments) {
  vellora::process::Result r = vellora::process::run(program, arguments);
  if (!r.succeeded()) {
    std::fprintf(stderr, "%s failed: %s\n", program.c_str(), r.describe_end().c_str());
    std::exit(1);
  }
}

// Smooth gradients with fine texture, so the file compresses like a photo
// (a few MB at quality 90) rather than like noise or a flat colour.
void make_photo(const fs::path& file) {
  // Each pixel of this image holds its own coordinates, x in band 0 and y in band 1, and the
  // colours below are computed from them.
  VImage xy = VImage::xyz(6000, 4000);
  VImage x = xy[0];
  VImage y = xy[1];
  VImage r = x * (255.0 / 6000);
  VImage g = y * (255.0 / 4000);
  // libvips takes the sine of degrees, so the largest x + y, 9998, gives about 250 degrees: less
  // than one wave across the photo, between 68 and 188.
  VImage b = ((x + y) / 40.0).sin() * 60 + 128;
  VImage texture = VImage::gaussnoise(6000, 4000, VImage::option()->set("sigma", 6.0));
  // The one-band texture is added to all three colour bands, and the cast clips whatever falls
  // outside 0 to 255.
  VImage photo = (r.bandjoin(g).bandjoin(b) + texture).cast(VIPS_FORMAT_UCHAR);
  photo = photo.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // libvips evaluates lazily, so the pixels are computed during this save.
  photo.jpegsave(file.c_str(), VImage::option()->set("Q", 90));
}

// The peak is a high-water mark that never falls, in kilobytes on Linux. For RUSAGE_CHILDREN it is
// that of the largest child waited for, not a sum, so the moment of the call decides what it
// covers.
long max_rss_kb(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  // Nothing may be served from libvips' operation cache between runs.
  vips_cache_set_max(0);
  // atoi gives 0 for text that is no number, and the lower bound turns that into one run, which
  // median_seconds needs.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  const fs::path dir = fs::temp_directory_path() / ("photo_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path photo = dir / "in.jpg";
  make_photo(photo);
  // The tags go in before any timing, so all three measurements read the same file. The # makes
  // exiftool take 6 as the stored number rather than as a printed name.
  run_or_die(vellora::photo::EXIFTOOL_PATH,
             {"-q", "-overwrite_original", "-Make=Nikon", "-Model=Z 7", "-FNumber=1.8", "-ExposureTime=0.001",
              "-ISO=100", "-FocalLength=50", "-DateTimeOriginal=2023:01:02 13:04:05", "-Orientation#=6",
              photo.string()});
  const auto vips_program = vellora::process::find_program("vips");
  if (!vips_program) {
    std::fprintf(stderr, "vips not found on PATH\n");
    return 1;
  }

  auto vips_copy = [&] { run_or_die(*vips_program, {"copy", photo.string(), (dir / "copy.jpg").string()}); };
  auto exiftool = [&] {
    if (vellora::photo::get_exif(photo).empty()) std::exit(1);
  };
  auto open_turn_save = [&] {
    ImageContainer container(photo, [](const fs::path& p) { return vellora::photo::get_exif(p); });
    container.save(dir / "out.jpg", 90);
    container.close();
  };

  vips_copy();  // warm the page cache and the programs once
  const double copy_before = median_seconds(runs, vips_copy);
  const long copy_rss = max_rss_kb(RUSAGE_CHILDREN);
  const double exif = median_seconds(runs, exiftool);
  const double container = median_seconds(runs, open_turn_save);
  const long own_rss = max_rss_kb(RUSAGE_SELF);
  const double copy_after = median_seconds(runs, vips_copy);
  // Timing the copy on both sides of the other work evens out a steady drift of the machine: 0.30
  // s before and 0.34 s after give a base of 0.32 s.
  const double copy = (copy_before + copy_after) / 2;

  std::printf("photo: 6000x4000 JPEG, quality 90, %.1f MB, Orientation Rotate 90 CW; median of %d runs\n",
              static_cast<double>(fs::file_size(photo)) / 1e6, runs);
  std::printf("vips copy in.jpg out.jpg     %.3f s   (before %.3f, after %.3f; peak RSS %ld MB)\n", copy, copy_before,
              copy_after, copy_rss / 1024);
  std::printf("exiftool listing             %.3f s   = %.2f x vips copy\n", exif, exif / copy);
  std::printf(
      "open-turn-save with exiftool %.3f s   = %.2f x vips copy (bench process peak RSS %ld MB, fixture making "
      "included)\n",
      container, container / copy, own_rss / 1024);
  // This is a difference of two medians from separate runs, not a timing of its own: 0.90 s less
  // 0.20 s over a 0.35 s copy prints 2.00.
  std::printf("open-turn-save less exiftool %.3f s   = %.2f x vips copy\n", container - exif,
              (container - exif) / copy);
  fs::remove_all(dir);
  vips_shutdown();
  return 0;
}
