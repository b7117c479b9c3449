// Reading and saving a large settings file: the shipped settings with 20k,
// 40k and 80k extra keys, read by the settings object, against the YAML
// library alone reading the same text in the same run. Run by hand from the
// project folder:
//
//   build/settings_bench [rounds=5]
//
// Prints, per size, the medians of the rounds in wall-clock seconds, each
// with its ratio to the library alone: settings object load (file read,
// parse, tree, checks) and save (written and renamed into place).
#include "bench_support.h"
#include "settings/config.h"

#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vellora;

namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shipped settings and `keys` more, half of them nested one level down.
std::string large_settings(const std::string& shipped, int keys) {
  std::string text = shipped + "extra:\n";
  for (int i = 0; i < keys / 2; ++i) text += "  key" + std::to_string(i) + ": value number " + std::to_string(i) + "\n";
  for (int i = keys / 2; i < keys; ++i) text += "top" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string shipped = read_text("workdir/config.default.yaml");
  if (shipped.empty()) {
    std::fprintf(stderr, "run from the project folder: workdir/config.default.yaml is missing\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("settings_bench." + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "config.yaml";

  std::printf("%d rounds, medians\n", rounds);
  for (int keys : {20000, 40000, 80000}) {
    const std::string text = large_settings(shipped, keys);
    std::ofstream(file, std::ios::binary) << text;
    std::vector<bench::Timing> library, load, save;
    for (int r = 0; r < rounds; ++r) {
      library.push_back(bench::timed([&] { YAML::Node node = YAML::Load(text); }));
      load.push_back(bench::timed([&] { settings::Config config(file); }));
      settings::Config config(file);
      save.push_back(bench::timed([&] { config.save(); }));
    }
    std::printf("\n%d keys, %zu KB\n", keys, text.size() / 1024);
    bench::print_ratios({"yaml library alone", "settings load", "settings save"},
                        {bench::medians(library), bench::medians(load), bench::medians(save)});
  }
  fs::remove_all(dir);
  return 0;
}
