// The settings tree: plain data as read from a YAML document.
//
// A Value is null, a boolean, a whole number, a real number, a text, a list or
// a mapping. Mappings keep their entries in the order the document gave them.
// Reading the YAML text is settings/yaml_reader.h, writing it
// settings/yaml_writer.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellora::settings {

class Value;
struct MapEntry;
using Sequence = std::vector<Value>;
using Mapping = std::vector<MapEntry>;

class Value {
public:
  enum class Kind { Null, Bool, Int, Float, Text, List, Map };

  // Defined below MapEntry: building the variant needs the whole type.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(int i);
  Value(std::int64_t i);
  Value(double d);
  Value(const char* s);
  Value(std::string s);
  Value(Sequence s);
  Value(Mapping m);

  Kind kind() const { return static_cast<Kind>(m_data.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_text() const { return kind() == Kind::Text; }
  bool is_list() const { return kind() == Kind::List; }
  bool is_map() const { return kind() == Kind::Map; }

  // Typed access; each throws vellora::Error when the value is of another kind.
  bool as_bool() const;
  std::int64_t as_int() const;
  double as_float() const;  // a whole number reads as a real number too
  const std::string& as_text() const;
  const Sequence& as_list() const;
  Sequence& as_list();
  const Mapping& as_map() const;
  Mapping& as_map();

  // Mapping lookup by key; nullptr when this is not a mapping or lacks the key.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Stores `value` under `key`, replacing an entry or appending a new one.
  // Throws vellora::Error when this is not a mapping.
  void set(std::string_view key, Value value);

  // Follows a dotted key path ("base.quality") through nested mappings.
  const Value* find_path(std::string_view path) const;
  Value* find_path(std::string_view path);

  // What this is, for error messages: "the text 'abc'", "the whole number
  // 5", "a mapping", "nothing (null)"; a long scalar is cut after 40
  // characters of its written form.
  std::string description() const;

  friend bool operator==(const Value& a, const Value& b);

private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Sequence, Mapping> m_data;
};

struct MapEntry {
  std::string key;
  Value value;
  friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : m_data(b) {}
inline Value::Value(int i) : m_data(static_cast<std::int64_t>(i)) {}
inline Value::Value(std::int64_t i) : m_data(i) {}
inline Value::Value(double d) : m_data(d) {}
inline Value::Value(const char* s) : m_data(std::string(s)) {}
inline Value::Value(std::string s) : m_data(std::move(s)) {}
inline Value::Value(Sequence s) : m_data(std::move(s)) {}
inline Value::Value(Mapping m) : m_data(std::move(m)) {}

}  // namespace vellora::settings
