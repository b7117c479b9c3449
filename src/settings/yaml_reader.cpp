#include "settings/yaml_reader.h"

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

Value resolve_plain_scalar(const std::string& text) { return resolve_plain(text); }

Value read_scalar(const std::string& text, const std::string& source) {
  if (!text.starts_with('\'') && !text.starts_with('"')) return resolve_plain(text);
  // Read where the file holds a value, so that the parser refuses whatever
  // follows the closing quote but a comment, as it does in the file; alone,
  // it would end the document there and drop the rest.
  const auto refused = [&] { return Error(fmt::format("{}: {} is not one quoted text", source, text)); };
  Value read;
  try {
    read = parse_yaml("k: " + text, source);
  } catch (const Error&) {
    throw refused();
  }
  const Value* value = read.find("k");
  if (!read.is_map() || read.as_map().size() != 1 || value == nullptr || !value->is_text()) throw refused();
  return *value;
}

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

}  // namespace vellora::settings
