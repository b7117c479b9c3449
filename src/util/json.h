// Small pieces of JSON text, for lines that other programs read.
#pragma once

#include <string>
#include <string_view>

namespace vellora::json {

// `text` as a JSON string, quotes included: '"' and '\' escaped by a
// backslash, the control characters below U+0020 as "\n", "\t", "\r" or
// "\u001b". The text must be well-formed UTF-8 (utf8::well_formed() and
// utf8::printable() make any text so); its other characters are kept as
// they are.
std::string quoted(std::string_view text);

}  // namespace vellora::json
