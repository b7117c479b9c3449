// Whole batches through the real program, the console answers piped in,
// against the limit of two cores: the same photos copied by the `vips`
// program, two at a time, no exiftool, measured in the same rounds.
//
// Two folders of photos, every fourth of them stored turned a quarter:
// `photos` of 24 megapixels (6000 x 4000), framed with a watermark bar,
// with the combined chain (custom bar, shadow, white margin, ratio padding),
// with the blurred background, and with the watermark bar scaled to long
// edges of 2048 and 1500 pixels (base.output_long_edge); and `phone` photos
// of 12 megapixels (4000 x 3000) framed with the shipped settings' bar
// layout; and `heic` photos of 12 megapixels in HEIC, framed with the same
// bar layout, against `vips copy` of each to a JPEG at the shipped quality.
//
// Usage: batch_bench [rounds] [photos] [phone] [heic]   (defaults 3, 8, 100 and 10)
// Run from the project folder, after building build/vellora.
//
// This process never opens an image itself: the photos are made by a child
// (batch_bench --make), so the peak memory that the kernel reports for each
// program started from here is that program's own.
#include "bench_support.h"
#include "photo/exif.h"
#include "settings/config.h"
#include "util/process.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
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

// Child mode: `count` tagged photos of `width` x `height` in `folder`, every
// fourth stored turned (by its EXIF tag, which a HEIF photo's decoder ignores),
// as JPEG or, when `ending` is ".heic", HEIC.
int make_photos(const fs::path& folder, int count, int width, int height, const std::string& ending = ".jpg") {
  if (VIPS_INIT("batch_bench")) return 1;
  fs::create_directories(folder);
  const fs::path first = folder / ("photo_001" + ending);
  if (ending == ".jpg") {
    bench::make_photo(first, width, height);
  } else {
    const fs::path jpeg = folder.parent_path() / "heic_source.jpg";
    bench::make_photo(jpeg, width, height);
    vips::VImage::new_from_file(jpeg.c_str()).heifsave(first.c_str());
    fs::remove(jpeg);
  }
  for (int i = 2; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo_%03d", i);
    fs::copy_file(first, folder / (name + ending));
  }
  const std::vector<std::string> tags = {"-overwrite_original",
                                         "-Make=NIKON CORPORATION",
                                         "-Model=NIKON Z 6_2",
                                         "-LensModel=NIKKOR Z 24-70mm f/4 S",
                                         "-FNumber=4",
                                         "-ExposureTime=1/250",
                                         "-ISO=200",
                                         "-FocalLength=35",
                                         "-DateTimeOriginal=2024:05:01 10:20:30"};
  std::vector<std::string> all = tags;
  std::vector<std::string> turned = {"-overwrite_original", "-Orientation#=6"};
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo_%03d", i);
    all.push_back((folder / (name + ending)).string());
    if (i % 4 == 0) turned.push_back((folder / (name + ending)).string());
  }
  if (!process::run("exiftool", all).succeeded()) return 1;
  if (turned.size() > 2 && !process::run("exiftool", turned).succeeded()) return 1;
  return 0;
}

// One batch to time: a layout and its further settings over a folder.
struct Case {
  const char* name;
  const char* layout;
  bool shadow;
  bool margin;
  bool padding;
  bool phone;  // the 12-megapixel folder
  // base.output_long_edge; 0 for the full size.
  int long_edge = 0;
  // The HEIC folder, in place of the one `phone` says.
  bool heic = false;
  fs::path dir{};
  std::vector<double> walls{};
  long peak_kb = 0;
};

// A working folder for `c` under `work`: its settings (the shipped ones with
// the case's layout and effects), its input folder a link to `input`, the logos,
// an empty output folder and the answers that run the batch and leave.
void prepare(Case& c, const fs::path& work, const fs::path& shipped, const fs::path& project, const fs::path& input) {
  c.dir = work / c.layout;
  if (c.phone) c.dir += "_phone";
  if (c.heic) c.dir += "_heic";
  if (c.long_edge > 0) c.dir += fmt::format("_{}", c.long_edge);
  fs::create_directories(c.dir / "output");
  fs::create_directory_symlink(project / "workdir" / "logos", c.dir / "logos");
  fs::copy_file(shipped, c.dir / "config.yaml");
  settings::Config config(c.dir / "config.yaml");
  config.set_layout(c.layout);
  c.shadow ? config.enable_shadow() : config.disable_shadow();
  c.margin ? config.enable_white_margin() : config.disable_white_margin();
  c.padding ? config.enable_padding_with_original_ratio() : config.disable_padding_with_original_ratio();
  config.save();
  if (c.long_edge > 0) {
    // The settings object has no setter for this key: it goes into the saved file.
    std::ifstream in(c.dir / "config.yaml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = fmt::format("  output_long_edge: {}\n", c.long_edge);
    const std::string shipped_line = "  output_long_edge: 0\n";
    const std::size_t found = text.find(shipped_line);
    const std::size_t base = text.find("base:\n");
    if (found != std::string::npos) {
      text.replace(found, shipped_line.size(), line);
    } else if (base != std::string::npos) {
      text.insert(base + 6, line);
    } else {
      throw std::runtime_error("no base: in the settings");
    }
    std::ofstream(c.dir / "config.yaml") << text;
  }
  fs::create_directory_symlink(input, c.dir / "input");
  std::ofstream(c.dir / "answers") << "y\nx\n";
}

std::size_t files_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--make") {
    return make_photos(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (argc == 6 && std::string(argv[1]) == "--make-heic") {
    return make_photos(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), ".heic");
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int photos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  const int phones = argc > 3 ? std::max(0, std::atoi(argv[3])) : 100;
  const int heics = argc > 4 ? std::max(0, std::atoi(argv[4])) : 10;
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
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::printf("making %d photos of %d x %d and %d of 4000 x 3000...\n", photos, bench::WIDTH, bench::HEIGHT, phones);
  run_in(work.parent_path(), {self.string(), "--make", (work / "large").string(), std::to_string(photos),
                              std::to_string(bench::WIDTH), std::to_string(bench::HEIGHT)});
  if (phones > 0) {
    run_in(work.parent_path(),
           {self.string(), "--make", (work / "phone").string(), std::to_string(phones), "4000", "3000"});
  }
  if (heics > 0) {
    std::printf("making %d HEIC photos of 4000 x 3000...\n", heics);
    run_in(work.parent_path(),
           {self.string(), "--make-heic", (work / "heic").string(), std::to_string(heics), "4000", "3000"});
  }

  std::vector<Case> cases = {
      {"watermark bar, logo left, margin", "watermark_left_logo", false, true, false, false},
      {"dark bar, logo right, margin", "dark_watermark_right_logo", false, true, false, false},
      {"custom bar, shadow, margin, padding", "custom_watermark", true, true, true, false},
      {"blurred background", "background_blur", false, true, false, false},
      {"watermark bar, logo left, margin, at 2048 px", "watermark_left_logo", false, true, false, false, 2048},
      // The longest edge that a 24 MP photo read at a quarter still covers.
      {"watermark bar, logo left, margin, at 1500 px", "watermark_left_logo", false, true, false, false, 1500},
  };
  if (phones > 0) cases.push_back({"12 MP: watermark bar, logo right, margin", "watermark_right_logo", false, true, false, true});
  if (heics > 0) {
    cases.push_back(
        {"12 MP HEIC: watermark bar, logo right, margin", "watermark_right_logo", false, true, false, false, 0, true});
  }
  for (Case& c : cases) prepare(c, work, shipped, project, work / (c.heic ? "heic" : c.phone ? "phone" : "large"));

  // The limit: what two cores can do with the pictures alone.
  const int quality = settings::Config(shipped).get_quality();
  const auto copies_of = [&](const fs::path& folder) {
    std::vector<std::vector<std::string>> copies;
    std::size_t i = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path copy = work / ("limit_" + std::to_string(i++ % 2) + ".jpg");
      copies.push_back({"vips", "copy", entry.path().string(), copy.string() + "[Q=" + std::to_string(quality) + "]"});
    }
    return copies;
  };
  // A folder of photos, its limit and which cases frame it.
  struct Folder {
    const char* limit_name;
    int count;
    std::function<bool(const Case&)> frames;
    std::vector<std::vector<std::string>> copies{};
    std::vector<double> limit_walls{};
    long limit_peak_kb = 0;
  };
  std::vector<Folder> folders = {
      {"24 MP: vips copy, two at a time (limit)", photos, [](const Case& c) { return !c.phone && !c.heic; }},
      {"12 MP: vips copy, two at a time (limit)", phones, [](const Case& c) { return c.phone; }},
      {"12 MP HEIC: vips copy to JPEG, two at a time (limit)", heics, [](const Case& c) { return c.heic; }},
  };
  folders[0].copies = copies_of(work / "large");
  if (phones > 0) folders[1].copies = copies_of(work / "phone");
  if (heics > 0) folders[2].copies = copies_of(work / "heic");

  for (int round = 0; round < rounds; ++round) {
    for (Folder& folder : folders) {
      if (folder.count == 0) continue;
      const Run limit = run_two_at_a_time(work, folder.copies);
      folder.limit_walls.push_back(limit.wall);
      folder.limit_peak_kb = std::max(folder.limit_peak_kb, limit.peak_kb);
      for (Case& c : cases) {
        if (!folder.frames(c)) continue;
        const Run b = run_in(c.dir, {binary.string()}, c.dir / "answers");
        c.walls.push_back(b.wall);
        c.peak_kb = std::max(c.peak_kb, b.peak_kb);
      }
    }
  }

  std::printf("\n%d rounds; median seconds per photo, its ratio to the limit of its folder, peak resident memory of\n"
              "one program\n",
              rounds);
  std::printf("%-46s %8s %7s %9s\n", "", "s/photo", "limit", "peak MB");
  bool complete = true;
  const auto line = [&](const char* name, double wall, double limit, int count, long peak_kb) {
    std::printf("%-46s %8.3f %6.2fx %9ld\n", name, wall / count, wall / limit, peak_kb / 1024);
  };
  for (const Folder& folder : folders) {
    if (folder.count == 0) continue;
    const double limit = bench::median(folder.limit_walls);
    line(folder.limit_name, limit, limit, folder.count, folder.limit_peak_kb);
    for (const Case& c : cases) {
      if (!folder.frames(c)) continue;
      line(c.name, bench::median(c.walls), limit, folder.count, c.peak_kb);
      complete = complete && files_in(c.dir / "output") == std::size_t(folder.count);
    }
    if (&folder != &folders[0]) continue;
    for (const Case& c : cases) {
      if (c.long_edge == 0 || !folder.frames(c)) continue;
      std::printf("%-46s %8.2fx\n", fmt::format("at {} px / full size, watermark bar", c.long_edge).c_str(),
                  bench::median(c.walls) / bench::median(cases[0].walls));
    }
  }
  if (!complete) std::printf("some photos were not framed: see the logs under %s\n", work.c_str());
  else if (!std::getenv("KEEP_BENCH")) fs::remove_all(work);
  return complete ? 0 : 1;
}
