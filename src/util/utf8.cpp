/*
 * Turns UTF-8 into code points and back, with one strict decoder under all the readers.
 * decode_next() moves its index only on success, so well_formed() and printable() step over a bad
 * byte themselves, while digits_value() gives up on the whole text. Every pass of their loops
 * therefore advances or returns. append() is the encoder, and leaves the range of its argument to
 * the caller.
 */
#include "util/utf8.h"

#include <limits>

namespace vellora::utf8 {

std::optional<char32_t> decode_next(std::string_view text, std::size_t& i) {
  if (i >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  // The second byte's range rules out overlong forms (after E0, F0),
  // surrogates (after ED) and values past U+10FFFF (after F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could start only overlong forms, so they fall through to the refusal with stray
  // continuation bytes and F5 upwards.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  // Must come before the loop, which reads up to `length` - 1 bytes past `i`.
  if (text.size() - i < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return std::nullopt;
    // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
    cp = (cp << 6) | (next & 0x3F);
  }
  i += length;
  return cp;
}

std::string well_formed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    if (decode_next(text, i)) {
      out.append(text.substr(start, i - start));
    } else {
      append(out, REPLACEMENT);
      ++i;
    }
  }
  return out;
}

std::optional<std::uint64_t> digits_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t LARGEST = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> cp = decode_next(text, i);
    unsigned digit = 0;
    if (cp && *cp >= U'0' && *cp <= U'9') {
      digit = static_cast<unsigned>(*cp - U'0');
    } else if (cp && *cp >= U'\uFF10' && *cp <= U'\uFF19') {
      digit = static_cast<unsigned>(*cp - U'\uFF10');
    } else {
      return std::nullopt;
    }
    // Compared before multiplying, so the product cannot wrap. After 1844674407370955161 a digit 5
    // still fits exactly, while a 6 gives LARGEST. Once there, the value stays there, but the loop
    // goes on, so a later character that is no digit still refuses the text.
    value = value > (LARGEST - digit) / 10 ? LARGEST : value * 10 + digit;
  }
  return value;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives C3 from its top bits and A9 from its low six.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string printable(std::string_view text, LineFeeds line_feeds) {
  static constexpr char HEX[] = "0123456789abcdef";
  const auto hex_byte = [](std::string& out, unsigned byte) {
    out += "\\x";
    out.push_back(HEX[byte >> 4]);
    out.push_back(HEX[byte & 0xF]);
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const std::optional<char32_t> cp = decode_next(text, i);
    if (!cp) {
      hex_byte(out, static_cast<unsigned char>(text[i++]));
      continue;
    }
    // These cases come before the range test below, which would write tab, return and line feed in
    // the \x form. Doubling the backslash keeps text that already looks like an escape apart from
    // a real one.
    switch (*cp) {
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += line_feeds == LineFeeds::Kept ? "\n" : "\\n"; continue;
      default: break;
    }
    if (*cp < 0x20 || *cp == 0x7F) {
      hex_byte(out, static_cast<unsigned>(*cp));
    } else if (*cp >= 0x80 && *cp <= 0x9F) {
      out += "\\u00";
      out.push_back(HEX[*cp >> 4]);
      out.push_back(HEX[*cp & 0xF]);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace vellora::utf8
