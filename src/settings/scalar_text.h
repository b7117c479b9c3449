// The written forms of a settings scalar that the YAML writer and the
// settings tree's own descriptions share: real numbers as YAML reads them
// back, and texts in double or single quotes.
#pragma once

#include "settings/value.h"

#include <string>
#include <string_view>

namespace vellora::settings {

// `d` as YAML writes a real number: ".nan", ".inf", "-.inf", or the
// shortest text that reads back as `d`, with ".0" where it has no point and
// a signed exponent ("1.0e+20").
std::string real_number_text(double d);

// Whether `s` holds a control character or a byte outside ASCII, which only
// a double-quoted scalar can hold.
bool needs_double_quotes(std::string_view s);

// `s` double-quoted with YAML's escapes; a byte outside UTF-8, which YAML
// text cannot hold, is written as U+FFFD, the replacement character.
std::string double_quoted(std::string_view s);

// `s` single-quoted, each quote in it doubled.
std::string single_quoted(std::string_view s);

// Whether `s` is made only of what a plain scalar of the settings file may
// hold: it begins with a letter, "_", "." or "/", holds letters, digits and
// "_./()+-" and spaces, ends in no space and does not begin with "...".
// What it then reads as (a text, a number, a boolean) is the caller's
// question.
bool has_plain_characters(std::string_view s);

// The one-line form of scalar `v` in the written file: null, true and
// false, whole and real numbers, and a text plain where `stands_plain`
// says it may stand unquoted, else quoted (double quotes where only they
// can hold it). Empty for a map or a list.
std::string scalar_form(const Value& v, bool (*stands_plain)(std::string_view));

}  // namespace vellora::settings
