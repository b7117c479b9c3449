// The layer of values given for one run over the settings file
// (Config::set_overrides()), built from KEY=VALUE texts.
//
// Each key must be one that a value can be given for (value_key_at()) and
// each value must be of the kind its key holds, as the settings file would
// have to hold it; the refusals are the key table's. What only the whole
// settings can tell (a colour that is none, a choice, a file that does not
// open) is left to Config::check().
#pragma once

#include "settings/value.h"
#include "util/errors.h"

#include <string>
#include <string_view>
#include <vector>

namespace vellora::settings {

// One settings key set for this run: its dotted path and its value, read as
// the settings file reads a value alone when `plain` (read_scalar():
// '#f3efe6' in quotes is the text #f3efe6), else taken as text.
struct Override {
  std::string key;
  std::string value;
  bool plain = true;

  friend bool operator==(const Override&, const Override&) = default;
};

// A path that no value can be given for: not a key of the table, a mapping,
// or a maker entry's field. The layer above words it for its users.
class UnknownKey : public Error {
public:
  explicit UnknownKey(std::string path);
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

// The layer: a mapping nested as config.yaml is, a later value of a key
// replacing an earlier one. Throws UnknownKey for the first key no value can
// be given for, and vellora::Error for a value its key cannot hold ("settings
// key 'base.quality' must be a whole number from 1 to 100, found the text
// 'high'") or that cannot be read ("<given_by> <key>: 'a is not one quoted
// text", as read_scalar() words it); each in the order given.
Value override_layer(const std::vector<Override>& overrides, std::string_view given_by);

}  // namespace vellora::settings
