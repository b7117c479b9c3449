/*
 * Turns the argument list into a CommandLine: the chosen command, its overrides, photos and paths.
 * The options are declared on a CLI::App bound to local variables, the parse fills those
 * variables, and only then are they turned into Override entries and copied into the result. Help
 * and version requests come back as text in the result, and bad usage is thrown as UsageError. A
 * later override of the same key wins, so the order in which the list is built matters.
 */
#include "app/command_line.h"

#include "lang/messages.h"
#include "settings/keys.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <sstream>

namespace vellora::app {

using lang::tr;
using lang::trc;
using lang::trf;

namespace {

// The {} is filled from the key table, so the example shows the key's current path.
std::string examples() {
  return trf("\n"
             "示例：\n"
             "  vellora                                  打开菜单（与以前相同）\n"
             "  vellora run                              按 config.yaml 处理输入文件夹中的全部照片\n"
             "  vellora -C ~/photos run -l square --no-shadow a.jpg b.png --report report.jsonl\n"
             "  vellora run --set {}=10 -q 90\n"
             "  vellora preview -o /tmp --out ~/preview.jpg\n"
             "  vellora layouts\n"
             "  vellora init ~/photos",
             settings::keys::WHITE_MARGIN_WIDTH.path);
}

// CLI11's own words in the help (CLI::Formatter looks them up by these
// keys), in the language in use. The options' type names (DIR, FILE) stay
// as they are: the descriptions name them.
void use_catalogue_labels(CLI::App& app) {
  const std::shared_ptr<CLI::FormatterBase> formatter = app.get_formatter();
  const std::pair<const char*, const char*> LABELS[] = {
      {"Usage", trc("help", "Usage")},
      {"OPTIONS", trc("help", "OPTIONS")},
      {"SUBCOMMAND", trc("help", "SUBCOMMAND")},
      {"SUBCOMMANDS", trc("help", "SUBCOMMANDS")},
      {"Positionals", trc("help", "Positionals")},
      {"REQUIRED", trc("help", "REQUIRED")},
      {"Excludes", trc("help", "Excludes")},
      {"Needs", trc("help", "Needs")},
  };
  for (const auto& [key, text] : LABELS) formatter->label(key, text);
  // CLI11 applies these defaults when an option is added, and a subcommand copies them when it is
  // created, so this has to run before either.
  app.option_defaults()->group(trc("help", "Options"));
}

// --lang, which the program and every command take.
void add_language_option(CLI::App& command, std::optional<std::string>& language) {
  // The check is case-sensitive: "en" passes, while "EN" or "fr" stops the parse and reaches the
  // caller as a UsageError.
  command.add_option("--lang", language, tr("界面语言：zh（中文）或 en（英文），仅用于本次运行（base.language）"))
      ->type_name("CODE")
      ->check(CLI::IsMember({"zh", "en"}));
}

// The options run and preview share: each becomes an Override of its key.
struct SettingOptions {
  // Raw KEY=VALUE texts; they are split by overrides_of after the parse, not by CLI11.
  std::vector<std::string> sets;
  // An unset optional means the option was not given, and then no Override is made for its key.
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::string> layout;
  // Kept as typed: the range 1 to 100 appears only in the help text, and nothing here checks it.
  std::optional<std::string> quality;
  // Switches in the order the options are declared; the pairs exclude each
  // other, so no order between them is needed.
  std::vector<Override> switches;
};

// The options and the switch callbacks keep references to the struct passed in and write to it
// during app.parse, after this function has returned. It must therefore stay in place until the
// parse is over.
void add_setting_options(CLI::App& command, SettingOptions& options) {
  using namespace settings::keys;
  command.add_option("-i,--input", options.input, trf("输入文件夹（{}）", INPUT_DIR.path))->type_name("DIR");
  command.add_option("-o,--output", options.output, trf("输出文件夹（{}）", OUTPUT_DIR.path))->type_name("DIR");
  command.add_option("-l,--layout", options.layout, trf("布局 id（{}），见 vellora layouts", LAYOUT_TYPE.path))
      ->type_name("ID");
  command.add_option("-q,--quality", options.quality, trf("JPEG 质量 1 到 100（{}）", QUALITY.path))
      ->type_name("N");
  struct Switch {
    const char* on;
    const char* off;
    const settings::Key* key;
    const char* on_help;
    const char* off_help;
  };
  // N_ only marks the texts for the catalogue; tr and trf translate them in the loop, in the
  // language in use. The on text of a new row needs a {} for the key path, while the off text goes
  // through tr and takes none.
  static constexpr Switch SWITCHES[] = {
      {"--shadow", "--no-shadow", &SHADOW, N_("开启阴影（{}）"), N_("关闭阴影")},
      {"--white-margin", "--no-white-margin", &WHITE_MARGIN, N_("开启白边（{}）"), N_("关闭白边")},
      {"--ratio-padding", "--no-ratio-padding", &PADDING_WITH_ORIGINAL_RATIO, N_("开启按原比例填充（{}）"),
       N_("关闭按原比例填充")},
      {"--logo", "--no-logo", &LOGO_ENABLE, N_("开启显示 logo（{}）"), N_("关闭显示 logo")},
  };
  for (const Switch& s : SWITCHES) {
    const std::string key(s.key->path);
    // The callback captures key by copy because the string ends with this loop pass, long before
    // the callback runs.
    CLI::Option* on = command.add_flag_callback(
        s.on, [&options, key] { options.switches.push_back({key, "true", true}); },
        trf(s.on_help, key));
    CLI::Option* off = command.add_flag_callback(
        s.off, [&options, key] { options.switches.push_back({key, "false", true}); },
        tr(s.off_help));
    // CLI11 records the exclusion on both options, so one call is enough: --shadow with
    // --no-shadow is a parse error in either order.
    on->excludes(off);
  }
  command.add_option("--set", options.sets, tr("设置任一设置项，KEY 为点分路径，VALUE 按 YAML 读（可重复）"))
      ->type_name("KEY=VALUE");
}

// The --set entries go first so that the named options win, wherever they stood on the line. With
// -q 90 and a --set of the quality key to 50, the list holds 50 and then 90, and 90 counts.
// Folders and the layout id pass false as the last field, unlike --set, whose values are read as
// YAML; under YAML rules a folder called 2024 would be a number.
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

// Splits at the first '=', so the value may contain more of them: "a.b=c=d" gives key "a.b" and
// value "c=d". "a.b=" gives an empty value, while "=x" and a text without '=' are rejected.
// Whether the key exists is not checked until override_layer.
Override parse_set(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError(trf("--set 需要 KEY=VALUE 的形式，得到：{}", text));
  }
  return {text.substr(0, equals), text.substr(equals + 1), true};
}

settings::Value override_layer(const std::vector<Override>& overrides) {
  try {
    // Only an unknown key is turned into a UsageError; other exceptions pass through unchanged.
    return settings::override_layer(overrides, "--set");
  } catch (const settings::UnknownKey& e) {
    throw UsageError(trf("未知的设置项：{}", e.path()));
  }
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  CLI::App app(tr("Vellora：为照片加上拍摄参数边框。不带参数时打开菜单。"), "vellora");
  use_catalogue_labels(app);
  app.footer(examples());
  app.set_version_flag("-V,--version", "vellora " VELLORA_VERSION, tr("显示版本并退出"));
  // A subcommand copies the help flag and the fallthrough setting when it is created, so both are
  // set before the first add_subcommand. The get_help_ptr() calls further down rely on each
  // command having that flag.
  app.set_help_flag("-h,--help", tr("显示本帮助并退出"));
  // Zero commands must be allowed here so that --lang can stand alone; the last branches of this
  // function decide what a line without a command means.
  app.require_subcommand(0, 1);
  // -C before the subcommand or after it.
  app.fallthrough();
  // One variable shared by the program and its commands, so --lang is read alike before and after
  // the command name.
  std::optional<std::string> language;
  add_language_option(app, language);
  std::string workdir;
  app.add_option("-C,--workdir", workdir, tr("在 DIR 中工作，如同在那里启动（设置、日志和相对路径都相对于它）"))
      ->type_name("DIR");

  SettingOptions run_options;
  CLI::App* run = app.add_subcommand("run", tr("不经菜单处理照片后退出：不带 PHOTO 时处理输入文件夹"));
  add_setting_options(*run, run_options);
  add_language_option(*run, language);
  std::string report;
  run->add_option("--report", report,
                  tr("每张照片一行 JSON 写入 FILE（JSON Lines）；FILE 为 - 时写到标准输出，本次运行的其他输出改到标准错误。"
                     "不能是本次处理的照片、输入文件夹中的文件、config.yaml、日志文件或输出文件"))
      ->type_name("FILE");
  std::vector<std::string> run_photos;
  run->add_option("PHOTO", run_photos, tr("只处理这些文件"));
  run->footer(trf("\n示例：\n"
                  "  vellora run                                      处理输入文件夹中的全部照片\n"
                  "  vellora run -l square --no-shadow a.jpg b.png    只处理这两张，用方形布局、不加阴影\n"
                  "  vellora run -i ~/card -o ~/framed --report r.jsonl\n"
                  "  vellora run --set {}=2048 -q 90",
                  settings::keys::OUTPUT_LONG_EDGE.path));

  SettingOptions preview_options;
  CLI::App* preview = app.add_subcommand("preview", tr("用一张照片生成全部布局的预览图"));
  add_setting_options(*preview, preview_options);
  add_language_option(*preview, language);
  std::string out;
  preview->add_option("--out", out,
                      tr("预览图的文件（默认为工作目录中的 preview.jpg）；不能是照片、输入文件夹中的文件、config.yaml、"
                         "日志文件或处理照片时的输出文件"))
      ->type_name("FILE");
  std::string preview_photo;
  preview->add_option("PHOTO", preview_photo, tr("预览这张照片（默认为输入文件夹的第一张）"));
  preview->footer(tr("\n示例：\n"
                     "  vellora preview                                  用输入文件夹的第一张照片\n"
                     "  vellora preview b.jpg --out ~/preview.jpg        用 b.jpg，预览图写到 ~/preview.jpg"));

  CLI::App* layouts = app.add_subcommand("layouts", tr("列出布局 id 及其菜单名称"));
  add_language_option(*layouts, language);
  layouts->footer(tr("\n示例：\n  vellora layouts\n  vellora -C ~/photos layouts"));
  CLI::App* init = app.add_subcommand("init", tr("建立工作目录：config.yaml、input/ 和 output/"));
  add_language_option(*init, language);
  init->footer(tr("\n示例：\n"
                  "  vellora init ~/photos                            在 ~/photos 建立工作目录\n"
                  "  vellora init ~/photos --lang en                  同上，设置中写入英文界面（base.language: en）"));
  std::string init_dir;
  init->add_option("DIR", init_dir, tr("要建立的工作目录（默认为当前目录）"));

  // A command makes its --help before it takes the program's defaults, so
  // its group is named here.
  for (CLI::App* command : {run, preview, layouts, init}) command->get_help_ptr()->group(trc("help", "Options"));

  // CLI11 skips the first entry as the program name, so arguments must not contain one: {"run",
  // "a.jpg"} becomes three entries. The pointers borrow from arguments, which outlives the parse.
  std::vector<const char*> argv{"vellora"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    // CLI::Success derives from CLI::ParseError, so its handler has to come first; otherwise
    // --help would be reported as a usage error.
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success& e) {
    // --help and --version; the help of the subcommand given, if any.
    std::ostringstream text;
    std::ostringstream ignored;
    // exit writes help and version text to the first stream. Its return code is not used, and the
    // early return leaves workdir, language and overrides unset.
    app.exit(e, text, ignored);
    line.command = Command::Printed;
    line.printed = text.str();
    return line;
  } catch (const CLI::ParseError& e) {
    throw UsageError(trf("参数错误：{}（见 vellora --help）", e.what()));
  }

  // An empty string counts as not given, here and for the other paths below.
  if (!workdir.empty()) line.workdir = workdir;
  line.language = language;
  // --lang wins over a --set of its key, as the named options do.
  const auto with_language = [&language](std::vector<Override> overrides) {
    // Appended last, so it comes after both the --set entries and the named options.
    if (language) overrides.push_back({std::string(settings::keys::LANGUAGE.path), *language, false});
    return overrides;
  };
  if (run->parsed()) {
    line.command = Command::Run;
    line.overrides = with_language(overrides_of(run_options));
    line.photos.assign(run_photos.begin(), run_photos.end());
    if (!report.empty()) line.report = report;
  } else if (preview->parsed()) {
    line.command = Command::Preview;
    line.overrides = with_language(overrides_of(preview_options));
    // At most one photo is passed on; an empty list stands for the default named in the help.
    if (!preview_photo.empty()) line.photos.push_back(preview_photo);
    if (!out.empty()) line.out = out;
  } else if (layouts->parsed()) {
    line.command = Command::Layouts;
    line.overrides = with_language({});
  } else if (init->parsed()) {
    line.command = Command::Init;
    // No overrides are made for init: its --lang reaches the caller only through line.language.
    if (!init_dir.empty()) line.init_dir = init_dir;
  } else if (language && workdir.empty()) {
    // --lang alone opens the menus in that language.
    line.command = Command::Menus;
    line.overrides = with_language({});
  } else {
    // Other options alone (-C) open no menus: the menus take no other
    // arguments.
    throw UsageError(tr("参数错误：缺少子命令 run、preview、layouts 或 init（见 vellora --help）"));
  }
  return line;
}

}  // namespace vellora::app
