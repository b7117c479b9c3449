// UTF-8 read one code point at a time, and written one code point at a time.
//
// Only well-formed sequences decode: an overlong form, a surrogate
// (U+D800..U+DFFF), a value past U+10FFFF, a stray continuation byte and a
// sequence cut short by a wrong byte or the end of the text are none, and
// the caller decides what becomes of the byte that starts them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::utf8 {

// U+FFFD, which stands in for a byte that starts no well-formed sequence.
constexpr char32_t REPLACEMENT = 0xFFFD;

// The code point whose sequence starts at byte `i` of `text`, with `i` moved
// past that sequence. Nothing, and `i` unchanged, when no well-formed
// sequence starts there or `i` is at the end.
std::optional<char32_t> decode_next(std::string_view text, std::size_t& i);

// `text` with every byte that starts no well-formed sequence replaced by
// U+FFFD; well-formed text comes back unchanged.
std::string well_formed(std::string_view text);

// Appends the encoding of `cp` to `out`; `cp` must be at most U+10FFFF.
void append(std::string& out, char32_t cp);

}  // namespace vellora::utf8
