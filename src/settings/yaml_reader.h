// Reading settings text into a tree.
//
// Reading follows the YAML 1.1 rules for plain scalars (yes/no/on/off are
// booleans, 0x1F and 017 are whole numbers, ~ is null); quoted scalars are
// always text.
#pragma once

#include "settings/value.h"

#include <string>
#include <string_view>

namespace vellora::settings {

// Parses the first YAML document of `text`; an empty document gives null. A
// key given twice keeps its first place and its last value; an alias is a
// copy of its anchor's value. Throws vellora::Error naming `source`, and the
// line and key path where one applies, when the text is not UTF-8 (or holds
// a zero byte), is not valid YAML, nests too deeply, holds a number out of
// range, or when aliases would add more than a million characters to the
// tree written out.
Value parse_yaml(std::string_view text, const std::string& source);

// What a plain (unquoted) scalar of `text` reads as: a boolean, null, a
// number or the text itself. Throws vellora::Error for a number out of range.
Value resolve_plain_scalar(const std::string& text);

// One value given alone, as a settings file would hold it after "key: ": a
// text that opens with a quote is a quoted scalar ('it''s', "tab\t"), read
// as the file's quoted scalars are; anything else is read as a plain scalar
// (resolve_plain_scalar), a leading '#' included. Throws vellora::Error
// "<source>: <text> is not one quoted text" when a quoted scalar is not the
// whole text (a comment after it aside) or cannot be read, and as
// resolve_plain_scalar does.
Value read_scalar(const std::string& text, const std::string& source);

}  // namespace vellora::settings
