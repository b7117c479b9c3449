// Writing a settings tree as YAML text that the reader gives back unchanged.
#pragma once

#include "settings/value.h"

#include <string>

namespace vellora::settings {

// Writes `value` as a YAML document: block style, keys of every mapping
// sorted, two-space indents, ASCII only (other characters as \x, \u or \U
// escapes in double quotes), text quoted wherever it would read back as
// something else, a key longer than 1000 characters after "? ". parse_yaml
// of the result gives back an equal tree, save that a byte outside UTF-8 is
// written as U+FFFD.
std::string dump_yaml(const Value& value);

// The one-line form a scalar takes in the written text ("true", "12",
// "'#fff'", "\"\\xE9\""); empty for a list or a mapping.
std::string yaml_scalar(const Value& value);

}  // namespace vellora::settings
