/*
 * Gives settings scalars their written form. scalar_form() chooses by kind and sends real numbers
 * to real_number_text(). A text that needs escapes is double-quoted before stands_plain is asked
 * at all; the caller's answer then decides between the bare text and single quotes.
 */
#include "settings/scalar_text.h"

#include "util/utf8.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

namespace vellora::settings {

std::string real_number_text(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
  const std::string s = fmt::format("{}", d);
  const std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  // The reader's real-number form needs a point and a signed exponent: without them 3 would read
  // back as a whole number and 1e+20 as a text. So 3 becomes 3.0, and 1e+20 is split at the e and
  // becomes 1.0e+20.
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  if (e == std::string::npos) return mantissa;
  std::string exponent = s.substr(e + 1);
  if (exponent[0] != '-' && exponent[0] != '+') exponent = "+" + exponent;
  return mantissa + "e" + exponent;
}

bool needs_double_quotes(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x7F || c < 0x20) return true;
  }
  return false;
}

std::string double_quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const std::optional<char32_t> decoded = utf8::decode_next(s, i);
    // A failed decode moves on by one byte, so the loop goes forward and the replacement character
    // stands in for that byte.
    if (!decoded) ++i;
    const char32_t cp = decoded.value_or(utf8::REPLACEMENT);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp <= 0xFF) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(cp));
    } else if (cp <= 0xFFFF) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
    } else {
      out += fmt::format("\\U{:08X}", static_cast<unsigned>(cp));
    }
  }
  out += '"';
  return out;
}

std::string single_quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

bool has_plain_characters(std::string_view s) {
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.empty() || s.back() == ' ' || s.starts_with("...")) return false;
  // Digits and signs may follow but not lead, so 12 and -3 given as texts are refused here and
  // cannot be written bare and read back as numbers.
  if (!(is_letter(s[0]) || s[0] == '_' || s[0] == '.' || s[0] == '/')) return false;
  for (char c : s) {
    if (!(is_letter(c) || is_digit(c) || std::string_view("_./()+- ").find(c) != std::string_view::npos)) return false;
  }
  return true;
}

std::string scalar_form(const Value& v, bool (*stands_plain)(std::string_view)) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
    case Value::Kind::Int: return std::to_string(v.as_int());
    case Value::Kind::Float: return real_number_text(v.as_float());
    case Value::Kind::Text: {
      const std::string& s = v.as_text();
      if (needs_double_quotes(s)) return double_quoted(s);
      return stands_plain(s) ? s : single_quoted(s);
    }
    default: return "";
  }
}

}  // namespace vellora::settings
