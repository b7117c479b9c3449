#include "app/command_line.h"

#include "settings/keys.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <sstream>

namespace vellora::app {

namespace {

std::string examples() {
  return fmt::format(R"(
示例：
  vellora                                  打开菜单（与以前相同）
  vellora run                              按 config.yaml 处理输入文件夹中的全部照片
  vellora -C ~/photos run -l square --no-shadow a.jpg b.png --report report.jsonl
  vellora run --set {}=10 -q 90
  vellora preview -o /tmp --out ~/preview.jpg
  vellora layouts
  vellora init ~/photos)",
                     settings::keys::WHITE_MARGIN_WIDTH.path);
}

// The options run and preview share: each becomes an Override of its key.
struct SettingOptions {
  std::vector<std::string> sets;
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::string> layout;
  std::optional<std::string> quality;
  // Switches in the order the options are declared; the pairs exclude each
  // other, so no order between them is needed.
  std::vector<Override> switches;
};

void add_setting_options(CLI::App& command, SettingOptions& options) {
  using namespace settings::keys;
  command.add_option("-i,--input", options.input, fmt::format("输入文件夹（{}）", INPUT_DIR.path))->type_name("DIR");
  command.add_option("-o,--output", options.output, fmt::format("输出文件夹（{}）", OUTPUT_DIR.path))->type_name("DIR");
  command.add_option("-l,--layout", options.layout, fmt::format("布局 id（{}），见 vellora layouts", LAYOUT_TYPE.path))
      ->type_name("ID");
  command.add_option("-q,--quality", options.quality, fmt::format("JPEG 质量 1 到 100（{}）", QUALITY.path))
      ->type_name("N");
  struct Switch {
    const char* on;
    const char* off;
    const settings::Key* key;
    const char* what;
  };
  static constexpr Switch SWITCHES[] = {
      {"--shadow", "--no-shadow", &SHADOW, "阴影"},
      {"--white-margin", "--no-white-margin", &WHITE_MARGIN, "白边"},
      {"--ratio-padding", "--no-ratio-padding", &PADDING_WITH_ORIGINAL_RATIO, "按原比例填充"},
      {"--logo", "--no-logo", &LOGO_ENABLE, "显示 logo"},
  };
  for (const Switch& s : SWITCHES) {
    const std::string key(s.key->path);
    CLI::Option* on = command.add_flag_callback(
        s.on, [&options, key] { options.switches.push_back({key, "true", true}); },
        fmt::format("开启{}（{}）", s.what, key));
    CLI::Option* off = command.add_flag_callback(
        s.off, [&options, key] { options.switches.push_back({key, "false", true}); },
        fmt::format("关闭{}", s.what));
    on->excludes(off);
  }
  command.add_option("--set", options.sets, "设置任一设置项，KEY 为点分路径，VALUE 按 YAML 读（可重复）")
      ->type_name("KEY=VALUE");
}

std::vector<Override> overrides_of(const SettingOptions& options) {
  std::vector<Override> overrides;
  for (const std::string& set : options.sets) overrides.push_back(parse_set(set));
  using namespace settings::keys;
  if (options.input) overrides.push_back({std::string(INPUT_DIR.path), *options.input, false});
  if (options.output) overrides.push_back({std::string(OUTPUT_DIR.path), *options.output, false});
  if (options.layout) overrides.push_back({std::string(LAYOUT_TYPE.path), *options.layout, false});
  if (options.quality) overrides.push_back({std::string(QUALITY.path), *options.quality, true});
  overrides.insert(overrides.end(), options.switches.begin(), options.switches.end());
  return overrides;
}

}  // namespace

Override parse_set(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError(fmt::format("--set 需要 KEY=VALUE 的形式，得到：{}", text));
  }
  return {text.substr(0, equals), text.substr(equals + 1), true};
}

settings::Value override_layer(const std::vector<Override>& overrides) {
  try {
    return settings::override_layer(overrides, "--set");
  } catch (const settings::UnknownKey& e) {
    throw UsageError(fmt::format("未知的设置项：{}", e.path()));
  }
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  CLI::App app("Vellora：为照片加上拍摄参数边框。不带参数时打开菜单。", "vellora");
  app.footer(examples());
  app.set_version_flag("-V,--version", "vellora " VELLORA_VERSION, "显示版本并退出");
  app.set_help_flag("-h,--help", "显示本帮助并退出");
  app.require_subcommand(0, 1);
  // -C before the subcommand or after it.
  app.fallthrough();
  std::string workdir;
  app.add_option("-C,--workdir", workdir, "在 DIR 中工作，如同在那里启动（设置、日志和相对路径都相对于它）")
      ->type_name("DIR");

  SettingOptions run_options;
  CLI::App* run = app.add_subcommand("run", "不经菜单处理照片后退出：不带 PHOTO 时处理输入文件夹");
  add_setting_options(*run, run_options);
  std::string report;
  run->add_option("--report", report,
                  "每张照片一行 JSON 写入 FILE（JSON Lines）；FILE 为 - 时写到标准输出，本次运行的其他输出改到标准错误。"
                  "不能是本次处理的照片、输入文件夹中的文件、config.yaml、日志文件或输出文件")
      ->type_name("FILE");
  std::vector<std::string> run_photos;
  run->add_option("PHOTO", run_photos, "只处理这些文件");

  SettingOptions preview_options;
  CLI::App* preview = app.add_subcommand("preview", "用一张照片生成全部布局的预览图");
  add_setting_options(*preview, preview_options);
  std::string out;
  preview->add_option("--out", out,
                      "预览图的文件（默认为工作目录中的 preview.jpg）；不能是照片、输入文件夹中的文件、config.yaml、"
                      "日志文件或处理照片时的输出文件")
      ->type_name("FILE");
  std::string preview_photo;
  preview->add_option("PHOTO", preview_photo, "预览这张照片（默认为输入文件夹的第一张）");

  CLI::App* layouts = app.add_subcommand("layouts", "列出布局 id 及其菜单名称");
  CLI::App* init = app.add_subcommand("init", "建立工作目录：config.yaml、input/ 和 output/");
  std::string init_dir;
  init->add_option("DIR", init_dir, "要建立的工作目录（默认为当前目录）");

  std::vector<const char*> argv{"vellora"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success& e) {
    // --help and --version; the help of the subcommand given, if any.
    std::ostringstream text;
    std::ostringstream ignored;
    app.exit(e, text, ignored);
    line.command = Command::Printed;
    line.printed = text.str();
    return line;
  } catch (const CLI::ParseError& e) {
    throw UsageError(fmt::format("参数错误：{}（见 vellora --help）", e.what()));
  }

  if (!workdir.empty()) line.workdir = workdir;
  if (run->parsed()) {
    line.command = Command::Run;
    line.overrides = overrides_of(run_options);
    line.photos.assign(run_photos.begin(), run_photos.end());
    if (!report.empty()) line.report = report;
  } else if (preview->parsed()) {
    line.command = Command::Preview;
    line.overrides = overrides_of(preview_options);
    if (!preview_photo.empty()) line.photos.push_back(preview_photo);
    if (!out.empty()) line.out = out;
  } else if (layouts->parsed()) {
    line.command = Command::Layouts;
  } else if (init->parsed()) {
    line.command = Command::Init;
    if (!init_dir.empty()) line.init_dir = init_dir;
  } else {
    // Options alone (-C) open no menus: the menus take no arguments.
    throw UsageError("参数错误：缺少子命令 run、preview、layouts 或 init（见 vellora --help）");
  }
  return line;
}

}  // namespace vellora::app
