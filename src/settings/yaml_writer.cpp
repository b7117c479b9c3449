#include "settings/yaml_writer.h"

#include "settings/scalar_text.h"
#include "settings/yaml_reader.h"
#include "util/errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vellora::settings {

namespace {

// A text may stand plain only when it reads back as the same text.
bool can_be_plain(std::string_view s) {
  if (!has_plain_characters(s)) return false;
  if (s == "y" || s == "Y" || s == "n" || s == "N") return false;
  try {
    return resolve_plain_scalar(std::string(s)).is_text();
  } catch (const Error&) {
    return false;  // a number out of range, which the reader refuses unquoted
  }
}

std::string scalar_text(const Value& v) { return scalar_form(v, can_be_plain); }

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
