// A whole batch through the real program: a folder of 24-megapixel photos
// (two of them stored turned a quarter) framed with the custom watermark
// layout, the shadow, the white margin and the ratio padding, the console
// answers piped in. Against the floor of the same photos copied by the
// `vips` program plus one exiftool run each, one after the other, and the
// limit of two cores: the same copies, two `vips` programs at a time and no
// exiftool; all measured in the same rounds.
//
// Usage: batch_bench [rounds] [photos]     (defaults 3 and 8)
// Run from the project folder, after building build/vellora.
//
// This process never opens an image itself: the photos are made by a child
// (batch_bench --make), so the peak memory that the kernel reports for each
// program started from here is that program's own.
#include "bench_support.h"
#include "photo/exif.h"
#include "settings/config.h"
#include "util/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vellora;

namespace {

struct Run {
  double wall = 0.0;
  long peak_kb = 0;
};

// Starts `argv` in `dir` with standard input from `input` and the output
// thrown away; waits for it and returns its wall time and peak memory.
Run run_in(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& input = "/dev/null") {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) throw std::runtime_error("wait failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + std::string(" failed in ") + dir.string());
  }
  return Run{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss};
}

// Runs each of `commands` in `dir` as run_in() does, two at a time: a new
// one starts as soon as one ends. Returns the wall time from the first start
// to the last end and the largest peak memory of one of them.
Run run_two_at_a_time(const fs::path& dir, const std::vector<std::vector<std::string>>& commands) {
  const auto start = std::chrono::steady_clock::now();
  Run total;
  std::size_t next = 0;
  int running = 0;
  while (next < commands.size() || running > 0) {
    while (next < commands.size() && running < 2) {
      const pid_t child = fork();
      if (child < 0) throw std::runtime_error("fork failed");
      if (child == 0) {
        const int out = open("/dev/null", O_RDWR);
        if (chdir(dir.c_str()) != 0 || out < 0) _exit(126);
        dup2(out, 0);
        dup2(out, 1);
        std::vector<char*> args;
        for (const std::string& a : commands[next]) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
      }
      ++next;
      ++running;
    }
    int status = 0;
    rusage usage{};
    if (wait4(-1, &status, 0, &usage) < 0) throw std::runtime_error("wait failed");
    --running;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a copy failed in " + dir.string());
    total.peak_kb = std::max(total.peak_kb, usage.ru_maxrss);
  }
  total.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return total;
}

// Child mode: `count` tagged photos in `folder`, every fourth stored turned.
int make_photos(const fs::path& folder, int count) {
  if (VIPS_INIT("batch_bench")) return 1;
  fs::create_directories(folder);
  const fs::path first = folder / "photo_01.jpg";
  bench::make_photo(first);
  for (int i = 2; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo_%02d.jpg", i);
    fs::copy_file(first, folder / name);
  }
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo_%02d.jpg", i);
    std::vector<std::string> tags = {"-overwrite_original",
                                     "-Make=NIKON CORPORATION",
                                     "-Model=NIKON Z 6_2",
                                     "-LensModel=NIKKOR Z 24-70mm f/4 S",
                                     "-FNumber=4",
                                     "-ExposureTime=1/250",
                                     "-ISO=200",
                                     "-FocalLength=35",
                                     "-DateTimeOriginal=2024:05:01 10:20:30"};
    if (i % 4 == 0) tags.push_back("-Orientation#=6");
    tags.push_back((folder / name).string());
    if (!process::run("exiftool", tags).succeeded()) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make") return make_photos(argv[2], std::atoi(argv[3]));
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int photos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  const fs::path project = fs::current_path();
  const fs::path binary = project / "build" / "vellora";
  if (!fs::exists(binary)) {
    std::fprintf(stderr, "build/vellora is missing: build the project first\n");
    return 1;
  }
  fs::path shipped = project / "workdir" / "config.default.yaml";
  if (!fs::exists(shipped)) shipped = project / "workdir" / "config.yaml";

  const fs::path work = fs::temp_directory_path() / "vellora-batch-bench";
  fs::remove_all(work);
  fs::create_directories(work / "output");
  fs::create_directory_symlink(project / "workdir" / "logos", work / "logos");
  fs::copy_file(shipped, work / "config.yaml");
  {
    settings::Config config(work / "config.yaml");
    config.set_layout("custom_watermark");
    config.enable_shadow();
    config.enable_white_margin();
    config.enable_padding_with_original_ratio();
    config.save();
  }
  std::ofstream(work / "answers") << "y\nx\n";
  std::printf("making %d photos of %d x %d...\n", photos, bench::WIDTH, bench::HEIGHT);
  run_in(work,
         {fs::read_symlink("/proc/self/exe").string(), "--make", (work / "input").string(), std::to_string(photos)});

  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(work / "input")) inputs.push_back(entry.path());

  // The floor: each photo copied by vips and listed by exiftool, one after
  // the other, as the program handles them.
  const auto floor = [&] {
    Run total;
    for (const fs::path& photo : inputs) {
      const fs::path copy = work / "floor.jpg";
      const Run copied = run_in(work, {"vips", "copy", photo.string(), copy.string() + "[Q=95]"});
      std::vector<std::string> listing = {"exiftool"};
      for (const std::string& a : photo::exiftool_arguments(photo)) listing.push_back(a);
      const Run listed = run_in(work, listing);
      total.wall += copied.wall + listed.wall;
      total.peak_kb = std::max({total.peak_kb, copied.peak_kb, listed.peak_kb});
    }
    return total;
  };
  // The limit: what two cores can do with the pictures alone.
  const auto limit = [&] {
    std::vector<std::vector<std::string>> copies;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const fs::path copy = work / ("limit_" + std::to_string(i) + ".jpg");
      copies.push_back({"vips", "copy", inputs[i].string(), copy.string() + "[Q=95]"});
    }
    return run_two_at_a_time(work, copies);
  };
  const auto batch = [&] { return run_in(work, {binary.string()}, work / "answers"); };

  std::vector<double> floor_walls;
  std::vector<double> limit_walls;
  std::vector<double> batch_walls;
  long floor_peak = 0;
  long limit_peak = 0;
  long batch_peak = 0;
  for (int round = 0; round < rounds; ++round) {
    const Run f = floor();
    const Run l = limit();
    const Run b = batch();
    floor_walls.push_back(f.wall);
    limit_walls.push_back(l.wall);
    batch_walls.push_back(b.wall);
    floor_peak = std::max(floor_peak, f.peak_kb);
    limit_peak = std::max(limit_peak, l.peak_kb);
    batch_peak = std::max(batch_peak, b.peak_kb);
  }
  std::size_t framed = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work / "output")) ++framed;

  const double floor_wall = bench::median(floor_walls);
  const double limit_wall = bench::median(limit_walls);
  const double batch_wall = bench::median(batch_walls);
  std::printf("\n%d photos, %d rounds; median seconds per photo, its ratio to the floor and to the limit, peak\n"
              "resident memory of one program\n",
              photos, rounds);
  std::printf("%-44s %8s %7s %7s %9s\n", "", "s/photo", "floor", "limit", "peak MB");
  const auto line = [&](const char* name, double wall, long peak_kb) {
    std::printf("%-44s %8.3f %6.2fx %6.2fx %9ld\n", name, wall / photos, wall / floor_wall, wall / limit_wall,
                peak_kb / 1024);
  };
  line("vips copy + exiftool (floor)", floor_wall, floor_peak);
  line("vips copy, two at a time (limit)", limit_wall, limit_peak);
  line("vellora: custom watermark, shadow, margin, pad", batch_wall, batch_peak);
  std::printf("framed photos in the output folder: %zu of %d\n", framed, photos);
  fs::remove_all(work);
  return framed == std::size_t(photos) ? 0 : 1;
}
