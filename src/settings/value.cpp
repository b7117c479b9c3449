#include "settings/value.h"

#include "util/errors.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <regex>

namespace vellora::settings {

// ---------------------------------------------------------------- access

namespace {

[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
  throw Error(fmt::format("expected {}, found {}", wanted, v.kind_name()));
}

}  // namespace

std::string Value::kind_name() const {
  switch (kind()) {
    case Kind::Null: return "nothing (null)";
    case Kind::Bool: return "a boolean";
    case Kind::Int: return "a whole number";
    case Kind::Float: return "a real number";
    case Kind::Text: return "a text";
    case Kind::List: return "a list";
    case Kind::Map: return "a mapping";
  }
  return "an unknown value";
}

bool Value::as_bool() const {
  if (!is_bool()) wrong_kind(*this, "a boolean");
  return std::get<bool>(m_data);
}

std::int64_t Value::as_int() const {
  if (!is_int()) wrong_kind(*this, "a whole number");
  return std::get<std::int64_t>(m_data);
}

double Value::as_float() const {
  if (is_int()) return static_cast<double>(std::get<std::int64_t>(m_data));
  if (!is_float()) wrong_kind(*this, "a number");
  return std::get<double>(m_data);
}

const std::string& Value::as_text() const {
  if (!is_text()) wrong_kind(*this, "a text");
  return std::get<std::string>(m_data);
}

const Sequence& Value::as_list() const {
  if (!is_list()) wrong_kind(*this, "a list");
  return std::get<Sequence>(m_data);
}

Sequence& Value::as_list() {
  if (!is_list()) wrong_kind(*this, "a list");
  return std::get<Sequence>(m_data);
}

const Mapping& Value::as_map() const {
  if (!is_map()) wrong_kind(*this, "a mapping");
  return std::get<Mapping>(m_data);
}

Mapping& Value::as_map() {
  if (!is_map()) wrong_kind(*this, "a mapping");
  return std::get<Mapping>(m_data);
}

const Value* Value::find(std::string_view key) const {
  if (!is_map()) return nullptr;
  for (const auto& entry : std::get<Mapping>(m_data)) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(static_cast<const Value*>(this)->find(key)); }

void Value::set(std::string_view key, Value value) {
  Mapping& map = as_map();
  for (auto& entry : map) {
    if (entry.key == key) {
      entry.value = std::move(value);
      return;
    }
  }
  map.push_back(MapEntry{std::string(key), std::move(value)});
}

const Value* Value::find_path(std::string_view path) const {
  const Value* node = this;
  while (node != nullptr) {
    std::size_t dot = path.find('.');
    node = node->find(path.substr(0, dot));
    if (dot == std::string_view::npos) return node;
    path.remove_prefix(dot + 1);
  }
  return nullptr;
}

Value* Value::find_path(std::string_view path) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find_path(path));
}

bool operator==(const Value& a, const Value& b) { return a.m_data == b.m_data; }

// ---------------------------------------------------------------- reading

namespace {

// Plain scalars resolve by the YAML 1.1 type rules; everything else is text.
const std::regex BOOL_TRUE("yes|Yes|YES|true|True|TRUE|on|On|ON");
const std::regex BOOL_FALSE("no|No|NO|false|False|FALSE|off|Off|OFF");
const std::regex NULL_FORM("~|null|Null|NULL|");
const std::regex INT_FORM(
    "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+");
const std::regex FLOAT_FORM(
    "[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9_]+(?:[eE][-+][0-9]+)?"
    "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)");

std::string without_underscores(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

// Splits a sign off the front: returns -1 or 1 and strips it from `s`.
int take_sign(std::string& s) {
  int sign = 1;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    if (s[0] == '-') sign = -1;
    s.erase(0, 1);
  }
  return sign;
}

Value parse_int(std::string_view text) {
  std::string s = without_underscores(text);
  int sign = take_sign(s);
  long double magnitude = 0;
  if (s.find(':') != std::string::npos) {
    std::size_t start = 0;
    while (true) {
      std::size_t colon = s.find(':', start);
      magnitude = magnitude * 60 + std::stoll(s.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  } else {
    int base = 10;
    std::size_t skip = 0;
    if (s.rfind("0b", 0) == 0) {
      base = 2;
      skip = 2;
    } else if (s.rfind("0x", 0) == 0) {
      base = 16;
      skip = 2;
    } else if (s.size() > 1 && s[0] == '0') {
      base = 8;
      skip = 1;
    }
    for (std::size_t i = skip; i < s.size(); ++i) {
      char c = s[i];
      int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      magnitude = magnitude * base + digit;
    }
  }
  magnitude *= sign;
  if (magnitude > static_cast<long double>(std::numeric_limits<std::int64_t>::max()) ||
      magnitude < static_cast<long double>(std::numeric_limits<std::int64_t>::min())) {
    return Value(static_cast<double>(magnitude));
  }
  return Value(static_cast<std::int64_t>(magnitude));
}

Value parse_float(std::string_view text) {
  std::string s = without_underscores(text);
  if (s.find("inf") != std::string::npos || s.find("Inf") != std::string::npos || s.find("INF") != std::string::npos) {
    return Value(s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  }
  if (s.find("nan") != std::string::npos || s.find("NaN") != std::string::npos || s.find("NAN") != std::string::npos) {
    return Value(std::numeric_limits<double>::quiet_NaN());
  }
  if (s.find(':') != std::string::npos) {
    int sign = take_sign(s);
    double value = 0;
    std::size_t start = 0;
    while (true) {
      std::size_t colon = s.find(':', start);
      value = value * 60 + std::stod(s.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    return Value(sign * value);
  }
  return Value(std::stod(s));
}

Value resolve_plain(const std::string& text) {
  // Every non-text form is short; the check keeps the matcher's recursion
  // away from long texts.
  if (text.size() > 256) return Value(text);
  if (std::regex_match(text, BOOL_TRUE)) return Value(true);
  if (std::regex_match(text, BOOL_FALSE)) return Value(false);
  if (std::regex_match(text, NULL_FORM)) return Value();
  if (std::regex_match(text, INT_FORM)) return parse_int(text);
  if (std::regex_match(text, FLOAT_FORM)) return parse_float(text);
  return Value(text);
}

Value resolve_tagged(const std::string& tag, const std::string& text) {
  const std::string prefix = "tag:yaml.org,2002:";
  if (tag == prefix + "bool") {
    if (std::regex_match(text, BOOL_TRUE)) return Value(true);
    if (std::regex_match(text, BOOL_FALSE)) return Value(false);
  } else if (tag == prefix + "int" && std::regex_match(text, INT_FORM)) {
    return parse_int(text);
  } else if (tag == prefix + "float") {
    if (std::regex_match(text, FLOAT_FORM)) return parse_float(text);
    if (std::regex_match(text, INT_FORM)) return Value(parse_int(text).as_float());
  } else if (tag == prefix + "null") {
    return Value();
  }
  return Value(text);
}

Value from_node(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined: return Value();
    case YAML::NodeType::Scalar: {
      const std::string& text = node.Scalar();
      const std::string& tag = node.Tag();
      if (tag == "?") return resolve_plain(text);
      if (tag == "!") return Value(text);
      return resolve_tagged(tag, text);
    }
    case YAML::NodeType::Sequence: {
      Sequence list;
      for (const auto& item : node) list.push_back(from_node(item));
      return Value(std::move(list));
    }
    case YAML::NodeType::Map: {
      Value map{Mapping{}};
      for (const auto& item : node) {
        Value key = from_node(item.first);
        std::string key_text = item.first.IsScalar() ? item.first.Scalar() : std::string();
        if (key.is_null()) key_text = "null";
        map.set(key_text, from_node(item.second));
      }
      return map;
    }
  }
  return Value();
}

}  // namespace

Value parse_yaml(std::string_view text, const std::string& source) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    return from_node(root);
  } catch (const YAML::Exception& e) {
    throw Error(fmt::format("{} is not valid YAML: {}", source, e.what()));
  }
}

// ---------------------------------------------------------------- writing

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
    // A byte that starts no well-formed sequence is written as itself.
    const std::optional<char32_t> decoded = utf8::decode_next(s, i);
    const char32_t cp = decoded ? *decoded : static_cast<unsigned char>(s[i++]);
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
  return resolve_plain(s).is_text();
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
    out += pad + scalar_text(Value(e->key)) + ":";
    if (is_block(e->value)) {
      out += "\n";
      emit(e->value, e->value.is_map() ? indent + 2 : indent, out);
    } else {
      out += " " + inline_text(e->value) + "\n";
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
