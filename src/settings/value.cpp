#include "settings/value.h"

#include "util/errors.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <unordered_map>

namespace vellora::settings {

// ---------------------------------------------------------------- access

namespace {

[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
  throw Error(fmt::format("expected {}, found {}", wanted, v.description()));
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

// Splits a sign off the front: returns true for a minus and strips it from `s`.
bool take_minus(std::string& s) {
  bool minus = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    minus = s[0] == '-';
    s.erase(0, 1);
  }
  return minus;
}

// acc * base + digit into `acc`; false, with `acc` unchanged, past `limit`.
bool grow(std::uint64_t& acc, std::uint64_t base, std::uint64_t digit, std::uint64_t limit) {
  if (digit > limit || acc > (limit - digit) / base) return false;
  acc = acc * base + digit;
  return true;
}

// A whole number of the YAML 1.1 forms. The digits are summed exactly, so a
// number past the 64-bit range is refused instead of rounded.
Value parse_int(std::string_view text) {
  std::string s = without_underscores(text);
  const bool minus = take_minus(s);
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (minus ? 1 : 0);
  const auto too_large = [&] { return Error(fmt::format("{} is too large for a whole number", text)); };
  std::uint64_t magnitude = 0;
  if (s.find(':') != std::string::npos) {
    std::size_t start = 0;
    while (true) {
      const std::size_t colon = s.find(':', start);
      const std::size_t end = colon == std::string::npos ? s.size() : colon;
      std::uint64_t part = 0;
      for (std::size_t i = start; i < end; ++i) {
        if (!grow(part, 10, static_cast<std::uint64_t>(s[i] - '0'), limit)) throw too_large();
      }
      if (!grow(magnitude, 60, part, limit)) throw too_large();
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  } else {
    std::uint64_t base = 10;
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
      const char c = s[i];
      const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      if (!grow(magnitude, base, static_cast<std::uint64_t>(digit), limit)) throw too_large();
    }
  }
  return Value(minus ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude));
}

// One decimal number; a value past the range of a double is refused.
double decimal(const std::string& s, std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) throw Error(fmt::format("{} is out of range for a real number", text));
  if (ec != std::errc() || end != s.data() + s.size()) throw Error(fmt::format("{} is not a real number", text));
  return value;
}

Value parse_float(std::string_view text) {
  std::string s = without_underscores(text);
  if (s.find("inf") != std::string::npos || s.find("Inf") != std::string::npos || s.find("INF") != std::string::npos) {
    return Value(s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  }
  if (s.find("nan") != std::string::npos || s.find("NaN") != std::string::npos || s.find("NAN") != std::string::npos) {
    return Value(std::numeric_limits<double>::quiet_NaN());
  }
  // The YAML 1.1 form lets "._" through, which holds no number.
  if (s.find_first_of("0123456789") == std::string::npos) return Value(std::string(text));
  const bool minus = take_minus(s);
  double value = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = s.find(':', start);
    value = value * 60 + decimal(s.substr(start, colon - start), text);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (std::isinf(value)) throw Error(fmt::format("{} is out of range for a real number", text));
  return Value(minus ? -value : value);
}

// Throws vellora::Error for a number out of range.
Value resolve_plain(const std::string& text) {
  // Every non-text form is short; the check keeps the matcher's recursion
  // away from long texts.
  if (text.size() > 256) return Value(text);
  // Every other form starts with one of these; most texts are known by their
  // first character without running the matchers.
  if (!text.empty() && std::string_view("0123456789+-.~yYnNtTfFoO").find(text[0]) == std::string_view::npos) {
    return Value(text);
  }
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

Value resolve_scalar(const std::string& tag, const std::string& text) {
  if (tag == "?") return resolve_plain(text);
  if (tag == "!") return Value(text);
  return resolve_tagged(tag, text);
}

// The first byte that is not UTF-8 text, with its line; a zero byte counts
// too, as it marks a file in another encoding.
void require_utf8(std::string_view text, const std::string& source) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\0' && utf8::decode_next(text, i)) continue;
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), '\n');
    throw Error(fmt::format("{}, line {}: not UTF-8 text (byte 0x{:02X}); save the file as UTF-8", source, line,
                            static_cast<unsigned char>(text[i])));
  }
}

// Builds the tree straight from the parser's events, in one pass: mappings
// find repeated keys through an index (the last value wins, at the place of
// the first), and an alias copies its anchor's finished value.
//
// Aliases are bounded by what their copies would add to the saved file:
// each value counts its characters and its indent at the depth where it is
// placed, so a deep value copied many times counts as the text it becomes.
class TreeBuilder : public YAML::EventHandler {
public:
  // Characters that aliases may add to the settings, all together.
  static constexpr std::size_t ALIAS_LIMIT = 1'000'000;

  explicit TreeBuilder(const std::string& source) : m_source(source) {}

  Value take_root() { return std::move(m_root); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
    if (awaiting_key()) {
      m_stack.back().key = "null";
      return;
    }
    add(Value(), anchor, 0);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& text) override {
    if (awaiting_key()) {
      // A key stands as written; only a null key gets a name.
      const bool is_null = (tag == "?" && std::regex_match(text, NULL_FORM)) || tag == "tag:yaml.org,2002:null";
      m_stack.back().key = is_null ? "null" : text;
      m_weight.bytes += text.size();
      remember(anchor, Value(text), Weight{text.size(), 0});
      return;
    }
    Value value;
    try {
      value = resolve_scalar(tag, text);
    } catch (const Error& e) {
      fail(mark, e.what());
    }
    add(std::move(value), anchor, text.size());
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (anchor >= m_anchors.size() || !m_anchors[anchor]) fail(mark, "an alias refers to the value it is part of");
    const Anchored& anchored = *m_anchors[anchor];
    const std::size_t deeper = m_stack.size() > anchored.depth ? m_stack.size() - anchored.depth : 0;
    const Weight copy{anchored.weight.bytes + 2 * deeper * anchored.weight.values, anchored.weight.values};
    m_alias_bytes += copy.bytes;
    if (m_alias_bytes > ALIAS_LIMIT) {
      fail(mark, fmt::format("aliases would add more than {} characters to the settings; they are refused as too large",
                             ALIAS_LIMIT));
    }
    m_weight.bytes += copy.bytes;
    m_weight.values += copy.values;
    if (awaiting_key()) {
      m_stack.back().key = anchored.value.is_text() ? anchored.value.as_text() : std::string();
      return;
    }
    place(anchored.value);
  }

  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(Value(Sequence{}), anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(Value(Mapping{}), anchor);
  }
  void OnMapEnd() override { close(); }

private:
  // What a part of the tree adds to the saved file: characters with
  // indents, and the number of values.
  struct Weight {
    std::size_t bytes = 0;
    std::size_t values = 0;
  };
  struct Frame {
    Value value;                                         // the list or mapping being filled
    std::unordered_map<std::string, std::size_t> index;  // a mapping's keys and their places
    std::optional<std::string> key;                      // the key waiting for its value
    bool is_key = false;                                 // this list or mapping is itself a key
    YAML::anchor_t anchor = YAML::NullAnchor;
    Weight weight_at_start;
  };
  struct Anchored {
    Value value;
    Weight weight;
    std::size_t depth;  // where the anchor stands
  };

  bool awaiting_key() const { return !m_stack.empty() && m_stack.back().value.is_map() && !m_stack.back().key; }

  // Counts one value of `chars` characters at the current depth.
  void count_value(std::size_t chars) {
    m_weight.bytes += 1 + chars + 2 * m_stack.size();
    m_weight.values += 1;
  }

  void open(Value value, YAML::anchor_t anchor) {
    const bool is_key = awaiting_key();
    // A list or mapping used as a key is read and then stands as an empty key.
    if (is_key) m_stack.back().key = std::string();
    if (anchor != YAML::NullAnchor) reserve(anchor);
    const Weight at_start = m_weight;
    count_value(0);
    m_stack.push_back(Frame{std::move(value), {}, std::nullopt, is_key, anchor, at_start});
  }

  void close() {
    Frame frame = std::move(m_stack.back());
    m_stack.pop_back();
    remember(frame.anchor, frame.value,
             Weight{m_weight.bytes - frame.weight_at_start.bytes, m_weight.values - frame.weight_at_start.values});
    if (!frame.is_key) place(std::move(frame.value));
  }

  void add(Value value, YAML::anchor_t anchor, std::size_t chars) {
    const Weight at_start = m_weight;
    count_value(chars);
    remember(anchor, value, Weight{m_weight.bytes - at_start.bytes, 1});
    place(std::move(value));
  }

  void reserve(YAML::anchor_t anchor) {
    if (m_anchors.size() <= anchor) m_anchors.resize(anchor + 1);
    m_anchors[anchor].reset();
  }

  void remember(YAML::anchor_t anchor, const Value& value, Weight weight) {
    if (anchor == YAML::NullAnchor) return;
    reserve(anchor);
    m_anchors[anchor] = Anchored{value, weight, m_stack.size()};
  }

  void place(Value value) {
    if (m_stack.empty()) {
      m_root = std::move(value);
      return;
    }
    Frame& frame = m_stack.back();
    if (frame.value.is_list()) {
      frame.value.as_list().push_back(std::move(value));
      return;
    }
    Mapping& map = frame.value.as_map();
    std::string key = std::move(*frame.key);
    frame.key.reset();
    const auto [place, added] = frame.index.try_emplace(key, map.size());
    if (added) {
      map.push_back(MapEntry{std::move(key), std::move(value)});
    } else {
      map[place->second].value = std::move(value);
    }
  }

  // Where the event stands: the key path down to it, with list places as [n].
  std::string path() const {
    std::string out;
    for (const Frame& frame : m_stack) {
      if (frame.value.is_list()) {
        out += fmt::format("[{}]", frame.value.as_list().size());
      } else if (frame.key) {
        if (!out.empty()) out += '.';
        out += *frame.key;
      }
    }
    return out;
  }

  [[noreturn]] void fail(const YAML::Mark& mark, const std::string& what) const {
    const std::string where = path();
    if (where.empty()) throw Error(fmt::format("{}, line {}: {}", m_source, mark.line + 1, what));
    throw Error(fmt::format("{}, line {}, key '{}': {}", m_source, mark.line + 1, where, what));
  }

  const std::string& m_source;
  std::vector<Frame> m_stack;
  std::vector<std::optional<Anchored>> m_anchors;
  Value m_root;
  Weight m_weight;                // of everything read so far
  std::size_t m_alias_bytes = 0;  // the part of its bytes that aliases copied
};

}  // namespace

Value parse_yaml(std::string_view text, const std::string& source) {
  require_utf8(text, source);
  std::istringstream in{std::string(text)};
  TreeBuilder builder(source);
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
  } catch (const YAML::DeepRecursion& e) {
    throw Error(fmt::format("{}, line {}: lists and mappings are nested too deeply", source, e.mark.line + 1));
  } catch (const YAML::Exception& e) {
    throw Error(fmt::format("{} is not valid YAML: {}", source, e.what()));
  }
  return builder.take_root();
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
    return resolve_plain(s).is_text();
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

// ---------------------------------------------------------------- describing

std::string Value::description() const {
  // Long values are cut; the start is enough to find them in the file.
  constexpr std::size_t SHOWN = 40;
  std::string shown = scalar_text(*this);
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
