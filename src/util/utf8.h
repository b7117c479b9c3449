// UTF-8 read one code point at a time, and written one code point at a time.
//
// Only well-formed sequences decode: an overlong form, a surrogate
// (U+D800..U+DFFF), a value past U+10FFFF, a stray continuation byte and a
// sequence cut short by a wrong byte or the end of the text are none, and
// the caller decides what becomes of the byte that starts them.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The value of `text` when it is one or more decimal digits, ASCII or
// full-width (U+FF10..U+FF19), and nothing else; nothing for any other
// text, the empty one included. A value past the largest std::uint64_t
// comes back as that largest value.
std::optional<std::uint64_t> digits_value(std::string_view text);

// Whether printable() keeps line feeds as they are.
enum class LineFeeds { Escaped, Kept };

// `text` fit to stand in one log record or console line, whatever it came
// from (a file name, an EXIF text, a program's output): a backslash becomes
// "\\", a line feed, tab and carriage return "\n", "\t" and "\r", any other
// control character below U+0020 and DEL "\x1b"-style, a C1 control
// (U+0080..U+009F) "\u009b"-style, and each byte that starts no well-formed
// sequence "\xff"-style, all hexadecimal in lower case. Everything else is
// kept, so Chinese and other well-formed text reads as written. With
// LineFeeds::Kept, line feeds stay (for a program's output shown whole).
std::string printable(std::string_view text, LineFeeds line_feeds = LineFeeds::Escaped);

}  // namespace vellora::utf8
