/*
 * Reads the program's settings by a table of keys and refuses a value that breaks its key's rule
 * with an error naming the path. A typed read fills the star in the key's path, looks in the layer
 * and then in the file, and passes what it found through check(), which tests the kind and range;
 * a null pointer coming back makes the read fall to the key's default or to nothing.
 * check_every_key() sends the whole table through the same rule and adds the tests on colours,
 * choices and files. The free functions below serve writing a value at a path and finding the key
 * for one.
 */
#include "settings/keys.h"

#include "raster/colour.h"
#include "util/errors.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vellora::settings {

namespace {

// Why `path` cannot be read as a regular file, or nothing when it can.
// Opened without waiting, so that a FIFO with no writer does not hold the
// start up.
std::optional<std::string> unreadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // errno is turned into text at once, before another call can change it.
  if (fd < 0) return fmt::format("which cannot be opened: {}", std::strerror(errno));
  struct stat status {};
  // The type is asked of the open descriptor, not of the path again, so it belongs to the file
  // that was opened. A directory opens for reading without an error and is turned down here.
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  if (!regular) return std::string("which is not a regular file");
  return std::nullopt;
}

}  // namespace

void key_missing(std::string_view path, std::string_view source) {
  throw Error(fmt::format("settings key '{}' is missing in {}", path, source));
}

void key_wrong(std::string_view path, std::string_view expected, const Value& found) {
  throw Error(fmt::format("settings key '{}' must be {}, found {}", path, expected, found.description()));
}

std::string expected_of(const Key& key) {
  switch (key.kind) {
    case KeyKind::Boolean: return "a boolean";
    case KeyKind::Text:
    case KeyKind::ScalarText:
    case KeyKind::Colour:
    case KeyKind::Choice:
    case KeyKind::File: return "a text";
    case KeyKind::Map: return "a mapping";
    case KeyKind::Any: return "a value";
    // Only whole numbers leave the switch, as their wording depends on the bounds and the unit.
    case KeyKind::WholeNumber: break;
  }
  constexpr auto LOWEST = std::numeric_limits<std::int64_t>::min();
  constexpr auto HIGHEST = std::numeric_limits<std::int64_t>::max();
  // A unit is worded with the minimum alone: a unit of "seconds" and a min of 0 give "a whole
  // number of seconds, 0 or more". No key in the table that has a unit sets a max.
  if (!key.unit.empty()) return fmt::format("a whole number of {}, {} or more", key.unit, key.min);
  if (key.min != LOWEST && key.max != HIGHEST) return fmt::format("a whole number from {} to {}", key.min, key.max);
  if (key.min != LOWEST) return fmt::format("a whole number of {} or more", key.min);
  return "a whole number";
}

std::string path_of(const Key& key, std::string_view part) {
  std::string path(key.path);
  // Only the first star is replaced, and a path without one comes back unchanged whatever `part`
  // is.
  if (const std::size_t star = path.find('*'); star != std::string::npos) path.replace(star, 1, part);
  return path;
}

// Walks one key per turn: for "layout.type" the first turn finds or makes the mapping "layout",
// and the second, with no dot left, sets "type" in it, replacing a value already there.
void store_at(Value& tree, std::string_view path, Value value) {
  Value* node = &tree;
  std::string_view rest = path;
  std::string walked;
  while (true) {
    std::size_t dot = rest.find('.');
    std::string key(rest.substr(0, dot));
    if (dot == std::string_view::npos) {
      if (!node->is_map()) key_wrong(walked, "a mapping", *node);
      node->set(key, std::move(value));
      return;
    }
    walked += walked.empty() ? key : "." + key;
    Value* next = node->find(key);
    if (next == nullptr) {
      if (!node->is_map()) key_wrong(walked, "a mapping", *node);
      node->set(key, Value(Mapping{}));
      // Looked up again because the walk must go on inside the mapping held by the tree, not the
      // temporary given to set().
      next = node->find(key);
    }
    node = next;
    rest.remove_prefix(dot + 1);
  }
}

const Key* value_key_at(std::string_view path) {
  for (const Key* key : keys::ALL) {
    if (key->kind == KeyKind::Map || key->path.starts_with("logo.makes.")) continue;
    const std::size_t star = key->path.find('*');
    if (star == std::string_view::npos) {
      if (key->path == path) return key;
      continue;
    }
    for (std::string_view corner : CORNERS) {
      // A star matches the four corner names and nothing else, so "layout.elements.middle.name"
      // yields no key.
      if (path_of(*key, corner) == path) return key;
    }
  }
  return nullptr;
}

Lookup::Lookup(const Value& file, std::string source, const Value* overrides)
    : m_file(&file), m_source(std::move(source)), m_overrides(overrides) {}

const Value* Lookup::find(std::string_view path) const {
  // A null value in the layer is still a value found, so it hides the file's. Where the key counts
  // null as absent, the read then gives the default rather than what the file holds.
  if (const Value* v = m_overrides == nullptr ? nullptr : m_overrides->find_path(path)) return v;
  return m_file->find_path(path);
}

bool Lookup::overridden(std::string_view path) const {
  return m_overrides != nullptr && m_overrides->find_path(path) != nullptr;
}

const Value* Lookup::check(const Key& key, const std::string& path, const Value* found) const {
  const Value* v = found;
  // Null and absent part ways here: a null on a key without `null_is_absent`, or on a required
  // key, goes on to the kind test below. A null layout.background_color is thus refused as not
  // being a text, though the key is optional.
  if (v == nullptr || (key.null_is_absent && v->is_null())) {
    if (key.optional) return nullptr;
    if (v == nullptr) key_missing(path, m_source);
  }
  bool fits = true;
  switch (key.kind) {
    case KeyKind::Boolean: fits = v->is_bool(); break;
    case KeyKind::Text:
    case KeyKind::Colour:
    case KeyKind::Choice:
    case KeyKind::File: fits = v->is_text(); break;
    case KeyKind::ScalarText: fits = !v->is_null() && !v->is_list() && !v->is_map(); break;
    case KeyKind::Map: fits = v->is_map(); break;
    case KeyKind::Any: break;
    // The kind is tested first, so as_int() is reached only for an integer. Both bounds are
    // included: base.quality takes 1 and 100 and refuses 0 and 101.
    case KeyKind::WholeNumber: fits = v->is_int() && v->as_int() >= key.min && v->as_int() <= key.max; break;
  }
  if (!fits) key_wrong(path, expected_of(key), *v);
  return v;
}

void Lookup::check_every_key(const Choices& choices) const {
  // What a read takes on trust, for a value that passed check().
  const auto check_further = [&](const Key& key, const std::string& path, const Value* v) {
    // An absent optional key has no text to look into; its default is not tested.
    if (v == nullptr) return;
    switch (key.kind) {
      case KeyKind::Colour:
        try {
          raster::parse_colour(v->as_text());
        } catch (const Error&) {
          // The parser's error is replaced by one that names the settings key.
          key_wrong(path, fmt::format("a colour ({})", raster::COLOUR_FORMS), *v);
        }
        break;
      case KeyKind::Choice: {
        // Looked up by the table's spelling, star included, so the four corners share the one list
        // under "layout.elements.*.name"; `path` would miss it.
        const auto list = choices.find(key.path);
        if (list == choices.end()) {
          throw Error(fmt::format("settings key '{}' has no choices to be checked against", path));
        }
        if (std::find(list->second.begin(), list->second.end(), v->as_text()) == list->second.end()) {
          key_wrong(path, fmt::format("one of {}", fmt::join(list->second, ", ")), *v);
        }
        break;
      }
      case KeyKind::File:
        if (const std::optional<std::string> why = unreadable(v->as_text())) {
          throw Error(fmt::format("settings key '{}' must be a readable file, found '{}', {}", path, v->as_text(), *why));
        }
        break;
      default: break;
    }
  };
  for (const Key* key : keys::ALL) {
    // The keys inside a maker entry wait for the loop at the end, but "logo.makes" itself has no
    // dot after it and is checked here.
    if (key->path.starts_with("logo.makes.")) continue;
    if (key->path.find('*') == std::string_view::npos) {
      const std::string path(key->path);
      check_further(*key, path, checked(*key, path));
      continue;
    }
    for (std::string_view corner : CORNERS) {
      const std::string path = path_of(*key, corner);
      check_further(*key, path, checked(*key, path));
    }
  }
  // The maker entries are read whole, by their own keys, which may hold a dot.
  for (const MapEntry& entry : mapping(keys::LOGO_MAKES).as_map()) {
    // The entry must prove to be a mapping before its fields are looked up in it.
    check(keys::LOGO_MAKE, path_of(keys::LOGO_MAKE, entry.key), &entry.value);
    for (const Key* key : {&keys::LOGO_MAKE_ID, &keys::LOGO_MAKE_PATH}) {
      const std::string path = path_of(*key, entry.key);
      // The text after the last dot of the table's path: "logo.makes.*.id" gives "id".
      const std::string field(key->path.substr(key->path.rfind('.') + 1));
      check_further(*key, path, check(*key, path, entry.value.find(field)));
    }
  }
}

const Value& Lookup::value(const Key& key, std::string_view part) const {
  const std::string path = path_of(key, part);
  const Value* v = checked(key, path);
  // Reached for an absent optional key, which check() lets pass: a reference needs a value, so
  // this read throws even then.
  if (v == nullptr) key_missing(path, m_source);
  return *v;
}

const Value* Lookup::optional_value(const Key& key, std::string_view part) const {
  return checked(key, path_of(key, part));
}

bool Lookup::boolean(const Key& key, std::string_view part) const {
  const Value* v = checked(key, path_of(key, part));
  return v == nullptr ? key.number_default != 0 : v->as_bool();
}

std::int64_t Lookup::whole_number(const Key& key, std::string_view part) const {
  const Value* v = checked(key, path_of(key, part));
  return v == nullptr ? key.number_default : v->as_int();
}

std::string Lookup::text(const Key& key, std::string_view part) const {
  // An optional key with no `text_default` reads as an empty text when absent; optional_text()
  // keeps the two cases apart.
  return optional_text(key, part).value_or(std::string(key.text_default));
}

std::optional<std::string> Lookup::optional_text(const Key& key, std::string_view part) const {
  const Value* v = checked(key, path_of(key, part));
  if (v == nullptr) return std::nullopt;
  // Matters for ScalarText keys, where check() lets numbers and booleans through: an unquoted 5
  // comes back as "5". Null, lists and mappings were refused there already.
  switch (v->kind()) {
    case Value::Kind::Bool: return v->as_bool() ? "true" : "false";
    case Value::Kind::Int: return std::to_string(v->as_int());
    case Value::Kind::Float: return fmt::format("{}", v->as_float());
    default: return v->as_text();
  }
}

const Value& Lookup::mapping(const Key& key, std::string_view part) const { return value(key, part); }

const Value& Lookup::as_found(const Key& key, std::string_view part) const {
  const std::string path = path_of(key, part);
  // Goes past check() on purpose: a value of the wrong kind is returned, and an absent optional
  // key throws instead of giving its default.
  const Value* v = find(path);
  // The menus' line, which has never named the file.
  if (v == nullptr) throw Error(fmt::format("settings key '{}' is missing", path));
  return *v;
}

}  // namespace vellora::settings
