/*
 * Folds the overrides, in the order given, into one nested mapping; the first bad key or value
 * throws, so a partial layer never gets out.
 */
#include "settings/overrides.h"

#include "settings/keys.h"
#include "settings/yaml_reader.h"

#include <fmt/format.h>

namespace vellora::settings {

UnknownKey::UnknownKey(std::string path)
    : Error(fmt::format("no settings key '{}' takes a value", path)), m_path(std::move(path)) {}

Value override_layer(const std::vector<Override>& overrides, std::string_view given_by) {
  Value layer = Mapping{};
  for (const Override& o : overrides) {
    const Key* key = value_key_at(o.key);
    if (key == nullptr) throw UnknownKey(o.key);
    // Text not marked plain skips read_scalar(), so 0x10 stays a text instead of becoming 16.
    Value value = o.plain ? read_scalar(o.value, fmt::format("{} {}", given_by, o.key)) : Value(o.value);
    // The refusal a file holding this value would get, naming key and value.
    const Lookup lookup(layer, std::string(given_by));
    lookup.check(*key, o.key, &value);
    store_at(layer, o.key, std::move(value));
  }
  return layer;
}

}  // namespace vellora::settings
