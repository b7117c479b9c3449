#include "settings/value.h"

#include "settings/scalar_text.h"
#include "util/errors.h"

#include <fmt/format.h>

#include <cmath>

namespace vellora::settings {

namespace {

[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
  throw Error(fmt::format("expected {}, found {}", wanted, v.description()));
}

// The description shows a scalar as the settings file writes it
// (settings/yaml_writer.h), in the forms of settings/scalar_text.h.

// Whether the file writes `s` without quotes, as far as the description
// can tell: that matters only for a text long enough to be cut, where it
// decides whether the cut counts an opening quote. The words that YAML
// reads as other than text (yes, null, ...) are too short for that, and so
// are its numbers, but for the real numbers written from the point on
// (".5", ".5e+3"), which the file quotes.
bool stands_plain(std::string_view s) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!has_plain_characters(s)) return false;
  // Past 256 characters the reader takes any plain scalar for text.
  if (s[0] != '.' || s.size() > 256) return true;
  // ".", then digits and underscores, then maybe an exponent "e+12": a real
  // number once a digit stands anywhere in it.
  std::size_t i = 1;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  if (i == 1) return true;
  if (i < s.size()) {
    if ((s[i] != 'e' && s[i] != 'E') || i + 2 >= s.size() || (s[i + 1] != '+' && s[i + 1] != '-')) return true;
    for (std::size_t j = i + 2; j < s.size(); ++j) {
      if (!is_digit(s[j])) return true;
    }
  }
  return s.find_first_of("0123456789") == std::string_view::npos;
}

}  // namespace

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

std::string Value::description() const {
  // Long values are cut; the start is enough to find them in the file.
  constexpr std::size_t SHOWN = 40;
  std::string shown = scalar_form(*this, stands_plain);
  if (shown.size() > SHOWN) shown = shown.substr(0, SHOWN) + "...";
  switch (kind()) {
    case Kind::Null: return "nothing (null)";
    case Kind::Bool: return "the boolean " + shown;
    case Kind::Int: return "the whole number " + shown;
    case Kind::Float: return "the real number " + shown;
    case Kind::Text: return "the text " + (shown[0] == '\'' || shown[0] == '"' ? shown : "'" + shown + "'");
    case Kind::List: return "a list";
    case Kind::Map: return "a mapping";
  }
  return "an unknown value";
}

}  // namespace vellora::settings
