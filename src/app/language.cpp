#include "app/language.h"

#include "app/init.h"
#include "settings/keys.h"
#include "settings/yaml_reader.h"
#include "util/regular_file.h"

#include <filesystem>
#include <optional>

namespace vellora::app {

namespace {

// The value of `long_name` ("--lang") or `short_name` ("-C", may be empty)
// given last among the arguments: "--lang en", "--lang=en", "-C dir",
// "-Cdir". Nothing when it is not given.
std::optional<std::string> value_of(const std::vector<std::string>& arguments, const std::string& long_name,
                                    const std::string& short_name) {
  std::optional<std::string> value;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--") break;
    if ((a == long_name || (!short_name.empty() && a == short_name)) && i + 1 < arguments.size()) {
      value = arguments[++i];
    } else if (a.rfind(long_name + "=", 0) == 0) {
      value = a.substr(long_name.size() + 1);
    } else if (!short_name.empty() && a.size() > short_name.size() && a.rfind(short_name, 0) == 0) {
      value = a.substr(short_name.size());
    }
  }
  return value;
}

std::optional<lang::Language> language_of_settings(const std::filesystem::path& file) {
  try {
    // A FIFO or a device is refused rather than waited on.
    const settings::Value tree = settings::parse_yaml(read_regular_file(file), file.string());
    const settings::Lookup lookup(tree, file.string());
    return lang::language_named(lookup.text(settings::keys::LANGUAGE));
  } catch (const std::exception&) {
    // A file that cannot be read says nothing here; the start that reads
    // it reports why, in the default language.
    return std::nullopt;
  }
}

}  // namespace

lang::Language language_of_arguments(const std::vector<std::string>& arguments) {
  if (const std::optional<std::string> code = value_of(arguments, "--lang", "")) {
    if (const std::optional<lang::Language> language = lang::language_named(*code)) return *language;
  }
  const std::filesystem::path workdir = value_of(arguments, "--workdir", "-C").value_or(".");
  return language_of_settings(workdir / SETTINGS_FILE).value_or(lang::Language::Chinese);
}

}  // namespace vellora::app
