#include "settings/yaml_writer.h"

#include "settings/yaml_reader.h"
#include "util/errors.h"
#include "util/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace vellora::settings {

namespace {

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
    // YAML text is UTF-8 and has no way to hold a byte outside it: such a
    // byte is written as U+FFFD, the replacement character.
    const std::optional<char32_t> decoded = utf8::decode_next(s, i);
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

// A text may stand plain only when it reads back as the same text.
bool can_be_plain(const std::string& s) {
  if (s.empty() || s.back() == ' ' || s.rfind("...", 0) == 0) return false;
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!(is_letter(s[0]) || s[0] == '_' || s[0] == '.' || s[0] == '/')) return false;
  for (char c : s) {
    if (!(is_letter(c) || is_digit(c) || std::string_view("_./()+- ").find(c) != std::string_view::npos)) return false;
  }
  if (s == "y" || s == "Y" || s == "n" || s == "N") return false;
  try {
    return resolve_plain_scalar(s).is_text();
  } catch (const Error&) {
    return false;  // a number out of range, which the reader refuses unquoted
  }
}

std::string scalar_text(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
    case Value::Kind::Int: return std::to_string(v.as_int());
    case Value::Kind::Float: {
      double d = v.as_float();
      if (std::isnan(d)) return ".nan";
      if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
      std::string s = fmt::format("{}", d);
      std::size_t e = s.find('e');
      std::string mantissa = s.substr(0, e);
      if (mantissa.find('.') == std::string::npos) mantissa += ".0";
      if (e == std::string::npos) return mantissa;
      std::string exponent = s.substr(e + 1);
      if (exponent[0] != '-' && exponent[0] != '+') exponent = "+" + exponent;
      return mantissa + "e" + exponent;
    }
    case Value::Kind::Text: {
      const std::string& s = v.as_text();
      if (needs_double_quotes(s)) return double_quoted(s);
      if (can_be_plain(s)) return s;
      std::string out = "'";
      for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
      }
      return out + "'";
    }
    default: return "";
  }
}

bool is_block(const Value& v) { return (v.is_map() && !v.as_map().empty()) || (v.is_list() && !v.as_list().empty()); }

std::string inline_text(const Value& v) {
  if (v.is_map()) return "{}";
  if (v.is_list()) return "[]";
  return scalar_text(v);
}

void emit(const Value& v, int indent, std::string& out);

void emit_map(const Mapping& map, int indent, std::string& out) {
  std::vector<const MapEntry*> entries;
  for (const auto& e : map) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(), [](const MapEntry* a, const MapEntry* b) { return a->key < b->key; });
  std::string pad(indent, ' ');
  for (const MapEntry* e : entries) {
    // A key written past 1024 characters may not stand before its colon on
    // one line; it goes on a line of its own after "? ".
    const std::string key = scalar_text(Value(e->key));
    out += key.size() > 1000 ? pad + "? " + key + "\n" + pad + ":" : pad + key + ":";
    if (is_block(e->value)) {
      out += "\n";
      emit(e->value, e->value.is_map() ? indent + 2 : indent, out);
    } else {
      // Appended piece by piece: GCC 12 takes `" " + text` for an
      // overlapping copy (-Wrestrict).
      out += ' ';
      out += inline_text(e->value);
      out += '\n';
    }
  }
}

void emit_list(const Sequence& list, int indent, std::string& out) {
  std::string pad(indent, ' ');
  for (const Value& item : list) {
    if (is_block(item)) {
      // The first line of a nested block shares the line of its dash.
      std::string nested;
      emit(item, indent + 2, nested);
      out += pad + "- " + nested.substr(indent + 2);
    } else {
      out += pad + "- " + inline_text(item) + "\n";
    }
  }
}

void emit(const Value& v, int indent, std::string& out) {
  if (v.is_map()) {
    emit_map(v.as_map(), indent, out);
  } else if (v.is_list()) {
    emit_list(v.as_list(), indent, out);
  } else {
    out += std::string(indent, ' ') + inline_text(v) + "\n";
  }
}

}  // namespace

std::string yaml_scalar(const Value& value) { return scalar_text(value); }

std::string dump_yaml(const Value& value) {
  std::string out;
  if (is_block(value)) {
    emit(value, 0, out);
  } else {
    out = inline_text(value) + "\n";
  }
  return out;
}

}  // namespace vellora::settings
