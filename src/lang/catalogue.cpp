/*
 * Reads a compiled .mo catalogue in place and answers lookups with pointers into its bytes, so no
 * text is copied. The Catalogue constructor checks the fixed header, then the bounds and closing
 * NUL of each entry, files the entries in a hash map by id, and last takes the plural rule from
 * the header entry. RuleParser turns that rule into a flat list of nodes, operands before
 * operators, which PluralRule::form_for evaluates in one pass for a count. The lookups don't check
 * text bounds again: they rest on the constructor's checks.
 */
#include "lang/catalogue.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace vellora::lang {

namespace {

constexpr std::uint32_t MAGIC = 0x950412de;
// MAGIC as it reads when the file's byte order is not the machine's; meeting it makes the reader
// swap each word it takes after it.
constexpr std::uint32_t MAGIC_SWAPPED = 0xde120495;
// msgfmt joins a context to its id with this byte.
constexpr char CONTEXT_END = '\x04';
// Parentheses and operators nested deeper than this are refused rather than
// followed down the stack.
constexpr int MAX_DEPTH = 64;

// Reverses the four bytes: 0x950412de gives 0x95 + 0x0400 + 0x120000 + 0xde000000 = 0xde120495.
std::uint32_t swapped(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Cuts a text at its NUL bytes into views of the same memory. An empty text gives one empty form,
// so the result is never empty and front() on it is valid. "a\0b" gives "a" and "b".
std::vector<std::string_view> split_forms(std::string_view text) {
  std::vector<std::string_view> forms;
  std::size_t start = 0;
  while (true) {
    const std::size_t nul = text.find('\0', start);
    forms.push_back(text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return forms;
}

}  // namespace

// One node of the parsed expression: a number, `n`, or an operator over the
// nodes at `a`, `b` and `c` (the indices of its operands).
struct PluralRule::Node {
  // The kind decides which other fields count: Number uses `number`, Not uses `a`, Binary uses
  // `op`, `a` and `b`, Choice uses `a` as the condition, `b` and `c` as its branches.
  enum class Kind { Number, N, Not, Binary, Choice } kind;
  unsigned long number = 0;
  // Views a string literal of RuleParser, not the header text, so a rule stays valid after the
  // text it was read from is gone.
  std::string_view op = {};
  std::size_t a = 0, b = 0, c = 0;
};

namespace {

// Recursive descent over the C grammar that gettext's plural rules use,
// lowest precedence first.
class RuleParser {
public:
  RuleParser(std::string_view text, std::vector<PluralRule::Node>& nodes) : m_text(text), m_nodes(nodes) {}

  // Parses the whole text and returns the root's index. Anything left after a complete expression
  // is an error, so "n = 1" stops at the lone '=' and reports character 3.
  std::size_t parse() {
    const std::size_t root = choice(0);
    skip_space();
    if (m_at != m_text.size()) fail("unexpected text");
    return root;
  }

private:
  using Node = PluralRule::Node;

  [[noreturn]] void fail(std::string_view what) const {
    throw CatalogueError(fmt::format("plural rule '{}': {} at character {}", m_text, what, m_at + 1));
  }

  void skip_space() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n')) ++m_at;
  }

  // Consumes `op` if it comes next. Leading blanks are skipped even when it does not match, so a
  // later error points at the next visible character.
  bool take(std::string_view op) {
    skip_space();
    if (m_text.substr(m_at, op.size()) != op) return false;
    // "<" is not taken from "<=", nor "!" from "!=".
    if (op.size() == 1 && m_at + 1 < m_text.size() && m_text[m_at + 1] == '=' &&
        (op == "<" || op == ">" || op == "!" || op == "=")) {
      return false;
    }
    m_at += op.size();
    return true;
  }

  // Gives back an index rather than a pointer, as the vector may move its nodes when it grows.
  // Operands are added before the node that uses them; form_for depends on that order.
  std::size_t add(Node node) {
    m_nodes.push_back(node);
    return m_nodes.size() - 1;
  }

  std::size_t binary(std::string_view op, std::size_t a, std::size_t b) {
    return add(Node{.kind = Node::Kind::Binary, .op = op, .a = a, .b = b});
  }

  // Depth grows with each '(' , each '!' and each branch of a '?:', the places where the parser
  // calls itself again. Chains of binary operators are read in a loop and add none.
  void deeper(int depth) const {
    if (depth > MAX_DEPTH) fail("expression nested too deeply");
  }

  // The branches are themselves choices, which nests a chain on the right: in "n==0 ? 0 : n==1 ? 1
  // : 2" the second '?' belongs to the third operand of the first.
  std::size_t choice(int depth) {
    deeper(depth);
    const std::size_t condition = either(depth);
    if (!take("?")) return condition;
    const std::size_t then = choice(depth + 1);
    if (!take(":")) fail("'?' without ':'");
    const std::size_t otherwise = choice(depth + 1);
    return add(Node{.kind = Node::Kind::Choice, .a = condition, .b = then, .c = otherwise});
  }

  // One level of left-associative binary operators, each level calling the
  // next for its operands.
  template <typename Next>
  std::size_t level(int depth, std::initializer_list<std::string_view> ops, Next next) {
    // What has been read so far becomes the left operand of the next operator, so "10 - n - 2" is
    // (10 - n) - 2. After each match the operators are tried again from the first.
    std::size_t left = (this->*next)(depth);
    while (true) {
      bool found = false;
      for (std::string_view op : ops) {
        if (take(op)) {
          left = binary(op, left, (this->*next)(depth));
          found = true;
          break;
        }
      }
      if (!found) return left;
    }
  }

  std::size_t either(int depth) { return level(depth, {"||"}, &RuleParser::both); }
  std::size_t both(int depth) { return level(depth, {"&&"}, &RuleParser::equality); }
  std::size_t equality(int depth) { return level(depth, {"==", "!="}, &RuleParser::relation); }
  std::size_t relation(int depth) { return level(depth, {"<=", ">=", "<", ">"}, &RuleParser::sum); }
  std::size_t sum(int depth) { return level(depth, {"+", "-"}, &RuleParser::product); }
  std::size_t product(int depth) { return level(depth, {"*", "/", "%"}, &RuleParser::unary); }

  std::size_t unary(int depth) {
    // Checked here as well as in choice(), since a run of '!' recurses through unary() alone.
    deeper(depth);
    if (take("!")) return add(Node{.kind = Node::Kind::Not, .a = unary(depth + 1)});
    skip_space();
    if (m_at >= m_text.size()) fail("expression ends early");
    const char c = m_text[m_at];
    if (c == 'n') {
      ++m_at;
      return add(Node{.kind = Node::Kind::N});
    }
    if (c >= '0' && c <= '9') {
      unsigned long value = 0;
      while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
        const unsigned long digit = static_cast<unsigned long>(m_text[m_at] - '0');
        // Tests before multiplying whether value * 10 + digit would pass the maximum, as unsigned
        // arithmetic would wrap silently.
        if (value > (std::numeric_limits<unsigned long>::max() - digit) / 10) fail("number too large");
        value = value * 10 + digit;
        ++m_at;
      }
      return add(Node{.kind = Node::Kind::Number, .number = value});
    }
    if (take("(")) {
      const std::size_t inner = choice(depth + 1);
      if (!take(")")) fail("'(' without ')'");
      // Parentheses leave no node of their own; the order in which nodes are stored already
      // carries the grouping.
      return inner;
    }
    fail("unexpected character");
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  std::vector<PluralRule::Node>& m_nodes;
};

}  // namespace

// These are defaulted here, after Node is defined, because the header only declares Node and a
// vector of it cannot be destroyed while the type is incomplete.
PluralRule::PluralRule() = default;
PluralRule::~PluralRule() = default;
PluralRule::PluralRule(PluralRule&&) noexcept = default;
PluralRule& PluralRule::operator=(PluralRule&&) noexcept = default;

// Splits the value at ';' into NAME=VALUE fields in any order. Fields of another name are ignored,
// and a name given twice keeps its last value.
PluralRule::PluralRule(std::string_view header_value) {
  std::string_view forms_part;
  std::string_view rule_part;
  std::string_view rest = header_value;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view field = trimmed(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    if (field.empty()) continue;
    // The first '=' ends the name, so the comparisons in "plural=n==1" stay whole in the value.
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) {
      throw CatalogueError(fmt::format("Plural-Forms '{}': '{}' is not NAME=VALUE", header_value, field));
    }
    const std::string_view name = trimmed(field.substr(0, equals));
    const std::string_view value = trimmed(field.substr(equals + 1));
    if (name == "nplurals") {
      forms_part = value;
    } else if (name == "plural") {
      rule_part = value;
    }
  }
  if (forms_part.empty() || rule_part.empty()) {
    throw CatalogueError(fmt::format("Plural-Forms '{}' lacks nplurals or plural", header_value));
  }
  std::size_t forms = 0;
  for (const char c : forms_part) {
    // Looking at `forms` before each digit keeps it from overflowing: at most 100 is multiplied by
    // ten, and the range check after the loop refuses what that gives.
    if (c < '0' || c > '9' || forms > 100) {
      throw CatalogueError(fmt::format("Plural-Forms '{}': nplurals is not a number from 1 to 100", header_value));
    }
    forms = forms * 10 + static_cast<std::size_t>(c - '0');
  }
  if (forms < 1 || forms > 100) {
    throw CatalogueError(fmt::format("Plural-Forms '{}': nplurals is not a number from 1 to 100", header_value));
  }
  m_forms = forms;
  // The returned root index can be dropped, as the root is the last node in m_nodes.
  RuleParser(rule_part, m_nodes).parse();
}

std::size_t PluralRule::form_for(unsigned long n) const {
  // A default rule has no nodes, and values.back() below needs at least one.
  if (m_nodes.empty()) return 0;
  // Nodes are stored operands first, so one pass in order computes each
  // node's value from values already known; the last node stored is the
  // root, as the parser adds it last.
  std::vector<unsigned long> values(m_nodes.size());
  for (std::size_t i = 0; i < m_nodes.size(); ++i) {
    const Node& node = m_nodes[i];
    unsigned long& v = values[i];
    switch (node.kind) {
      case Node::Kind::Number: v = node.number; break;
      case Node::Kind::N: v = n; break;
      case Node::Kind::Not: v = values[node.a] == 0 ? 1 : 0; break;
      // Both branches have been computed by now, whichever is picked, and so have both sides of &&
      // and ||. Division by zero therefore has to yield a value even where C would skip it.
      case Node::Kind::Choice: v = values[node.a] != 0 ? values[node.b] : values[node.c]; break;
      case Node::Kind::Binary: {
        const unsigned long a = values[node.a];
        const unsigned long b = values[node.b];
        const std::string_view op = node.op;
        // Arithmetic is on unsigned long and wraps below zero, as in C. For "n != 1" and n = 5 the
        // values are 5, 1 and then 1, which picks form 1.
        if (op == "||") v = (a != 0 || b != 0) ? 1 : 0;
        else if (op == "&&") v = (a != 0 && b != 0) ? 1 : 0;
        else if (op == "==") v = a == b ? 1 : 0;
        else if (op == "!=") v = a != b ? 1 : 0;
        else if (op == "<") v = a < b ? 1 : 0;
        else if (op == ">") v = a > b ? 1 : 0;
        else if (op == "<=") v = a <= b ? 1 : 0;
        else if (op == ">=") v = a >= b ? 1 : 0;
        else if (op == "+") v = a + b;
        else if (op == "-") v = a - b;
        else if (op == "*") v = a * b;
        else if (op == "/") v = b == 0 ? 0 : a / b;
        else v = b == 0 ? 0 : a % b;
        break;
      }
    }
  }
  const unsigned long form = values.back();
  return form < m_forms ? static_cast<std::size_t>(form) : 0;
}

Catalogue::Catalogue(std::string_view bytes) {
  // Copies the word out with memcpy, since an offset taken from the file need not be aligned. The
  // caller must have checked that four bytes lie at `offset`.
  const auto word_at = [&bytes](std::size_t offset, bool swap) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return swap ? swapped(v) : v;
  };
  // The fixed header is seven 32-bit words; this check covers the reads at offsets 0 to 16 below.
  if (bytes.size() < 28) throw CatalogueError(fmt::format("catalogue of {} bytes is too short", bytes.size()));
  const std::uint32_t magic = word_at(0, false);
  if (magic != MAGIC && magic != MAGIC_SWAPPED) throw CatalogueError("not a compiled message catalogue");
  const bool swap = magic == MAGIC_SWAPPED;
  const std::uint32_t revision = word_at(4, swap);
  if ((revision >> 16) != 0) throw CatalogueError(fmt::format("catalogue revision {} is not known", revision >> 16));
  const std::uint64_t count = word_at(8, swap);
  const std::uint64_t originals = word_at(12, swap);
  const std::uint64_t translations = word_at(16, swap);
  // Each table holds 8 bytes per entry, a length and an offset. The sums are made in 64 bits from
  // 32-bit values, so a huge count cannot wrap and pass. This must come before reserve(), which
  // would otherwise allocate for whatever count the file claims.
  if (originals + count * 8 > bytes.size() || translations + count * 8 > bytes.size()) {
    throw CatalogueError(fmt::format("catalogue's {} entries do not fit its {} bytes", count, bytes.size()));
  }
  const auto text_at = [&](std::uint64_t table, std::uint64_t index, std::string_view which) {
    const std::uint64_t length = word_at(static_cast<std::size_t>(table + index * 8), swap);
    const std::uint64_t offset = word_at(static_cast<std::size_t>(table + index * 8 + 4), swap);
    // The NUL after the text must lie inside the data too, hence >= and not >. find() and
    // find_plural() hand out bare pointers that rely on it.
    if (offset + length >= bytes.size() || bytes[static_cast<std::size_t>(offset + length)] != '\0') {
      throw CatalogueError(fmt::format("catalogue entry {}'s {} points past the end of the data", index, which));
    }
    return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  };
  m_translations.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string_view original = text_at(originals, i, "id");
    const std::string_view translation = text_at(translations, i, "text");
    // A plural entry's id is "singular\0plural"; it is found by the first.
    const std::string_view key = original.substr(0, original.find('\0'));
    // The entry with the empty id is the header; it is kept apart and never reaches the map or
    // entries().
    if (key.empty()) {
      m_header = translation;
      continue;
    }
    // emplace() leaves an existing key alone, so of two entries with one id the first stays.
    m_translations.emplace(key, Stored{original, translation});
  }
  // Goes through the header line by line; without a Plural-Forms line m_plural stays the default
  // rule.
  for (std::string_view rest = m_header; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    constexpr std::string_view NAME = "Plural-Forms:";
    if (line.substr(0, NAME.size()) == NAME) m_plural = PluralRule(line.substr(NAME.size()));
  }
}

const Catalogue::Stored* Catalogue::stored(std::string_view context, std::string_view msgid) const {
  // The joined key is a temporary that lives until the end of this statement, long enough for the
  // search; the map's own keys view the catalogue's bytes.
  const auto found = context.empty() ? m_translations.find(msgid)
                                     : m_translations.find(fmt::format("{}{}{}", context, CONTEXT_END, msgid));
  return found == m_translations.end() ? nullptr : &found->second;
}

const char* Catalogue::find(std::string_view context, std::string_view msgid) const {
  const Stored* entry = stored(context, msgid);
  // For a plural entry the pointer reads as its first form, which ends at the first NUL.
  if (entry == nullptr || entry->translation.empty()) return nullptr;
  return entry->translation.data();
}

const char* Catalogue::find_plural(std::string_view context, std::string_view msgid, unsigned long n) const {
  const Stored* entry = stored(context, msgid);
  if (entry == nullptr) return nullptr;
  const std::vector<std::string_view> forms = split_forms(entry->translation);
  const std::size_t form = m_plural.form_for(n);
  // The rule may name more forms than the entry has; the first form then stands in.
  const std::string_view chosen = form < forms.size() ? forms[form] : forms.front();
  return chosen.empty() ? nullptr : chosen.data();
}

std::vector<Catalogue::Entry> Catalogue::entries() const {
  std::vector<Entry> all;
  all.reserve(m_translations.size());
  for (const auto& [key, entry] : m_translations) {
    Entry e;
    const std::size_t context_end = key.find(CONTEXT_END);
    if (context_end != std::string_view::npos) {
      e.context = key.substr(0, context_end);
      e.msgid = key.substr(context_end + 1);
    } else {
      e.msgid = key;
    }
    // The key is the start of `original`, so one byte past its end is the NUL and after that the
    // plural id. It carries no context.
    if (entry.original.size() > key.size()) e.plural_id = entry.original.substr(key.size() + 1);
    e.forms = split_forms(entry.translation);
    all.push_back(e);
  }
  return all;
}

}  // namespace vellora::lang
