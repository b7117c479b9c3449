// The program's arguments: none opens the menus; a subcommand (run, preview,
// layouts, init) does one thing and exits. Parsed with CLI11.
//
// The options that change settings are each an override of one settings key
// for this run (--set KEY=VALUE, or a named option with a fixed key); they
// are kept in the order given and turned into the override layer of
// settings::Config by override_layer(), which refuses a key the program does
// not read and a value the key cannot hold.
#pragma once

#include "settings/overrides.h"
#include "settings/value.h"
#include "util/errors.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellora::app {

// Exit statuses of the commands.
inline constexpr int EXIT_FRAMED = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_INTERRUPTED = 130;
inline constexpr int EXIT_TERMINATED = 143;

// A command line the program cannot act on: an unknown option or key, a
// missing argument. Its text is the console line, in the language in use.
class UsageError : public Error {
public:
  using Error::Error;
};

enum class Command { Menus, Run, Preview, Layouts, Init, Printed };

// One settings key set for this run: its dotted path and its value, read as
// the settings file reads a value alone when `plain` (settings::read_scalar:
// '#f3efe6' in quotes is the text #f3efe6), else taken as text.
using Override = settings::Override;

struct CommandLine {
  Command command = Command::Menus;
  // -C/--workdir, before or after the subcommand.
  std::optional<std::filesystem::path> workdir;
  // --lang, "zh" or "en", of the program or its command.
  std::optional<std::string> language;
  // --set in the order given, then the named options (-i, -o, -l, -q, the
  // switches and --lang), so that a named option wins over a --set of its
  // key. The menus opened with --lang alone have --lang's override.
  std::vector<Override> overrides;
  std::vector<std::filesystem::path> photos;
  std::optional<std::filesystem::path> report;
  // preview --out.
  std::optional<std::filesystem::path> out;
  // init's folder.
  std::filesystem::path init_dir = ".";
  // The text --help or --version asked for (Command::Printed).
  std::string printed;
};

// Parses the arguments after the program's name, with help and usage errors
// in the language in use. Throws UsageError naming the bad option or
// argument.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// "KEY=VALUE" split at its first '='. Throws UsageError when there is none or
// the key is empty.
Override parse_set(const std::string& text);

// The override layer for settings::Config::set_overrides(), as
// settings::override_layer() builds it: a mapping nested as config.yaml is.
// Throws UsageError "未知的设置项：<key>" for a key the program does not read
// (settings::value_key_at()), and vellora::Error, the settings' refusal
// naming key and value ("settings key 'base.quality' must be a whole number
// from 1 to 100, found the text 'high'"), for a value whose kind the key
// cannot hold, or that cannot be read. What only the whole settings can tell
// (a colour that is none, a choice, a file that does not open) is refused
// when the layer is checked with them (settings::Config::check(), at
// start-up).
settings::Value override_layer(const std::vector<Override>& overrides);

}  // namespace vellora::app
