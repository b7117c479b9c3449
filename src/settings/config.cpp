#include "settings/config.h"

#include "raster/library_errors.h"
#include "settings/yaml_reader.h"
#include "settings/yaml_writer.h"
#include "util/atomic_file.h"
#include "util/errors.h"
#include "util/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <sstream>

namespace vellora::settings {

namespace {

constexpr std::array<const char*, 4> LOCATIONS = {"left_top", "left_bottom", "right_top", "right_bottom"};
constexpr const char* CUSTOM = "Custom";
constexpr const char* DEFAULT_BACKGROUND = "#ffffff";
constexpr const char* DEFAULT_TEXT_COLOR = "#212121";

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string read_file(const std::filesystem::path& path) {
  // Opening a FIFO or a device would wait for a writer or read endlessly.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Error(fmt::format("cannot read settings file {}: not a regular file", path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(fmt::format("cannot read settings file {}: no such file or not readable", path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw Error(fmt::format("cannot read settings file {}", path.string()));
  return text.str();
}

// Text form of a scalar the user may have written unquoted (a number as a
// custom text, say); nothing for null.
std::optional<std::string> scalar_as_text(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return std::nullopt;
    case Value::Kind::Text: return v.as_text();
    case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
    case Value::Kind::Int: return std::to_string(v.as_int());
    case Value::Kind::Float: return fmt::format("{}", v.as_float());
    default: throw Error(fmt::format("expected a text, found {}", v.description()));
  }
}

int font_size_for(const Value& level, std::array<int, 3> sizes, int fallback) {
  if (level.is_int() && level.as_int() >= 1 && level.as_int() <= 3) return sizes[level.as_int() - 1];
  return fallback;
}

int padding_level_of(const Value& level) {
  if (level.is_int() && level.as_int() >= 1 && level.as_int() <= 3) return static_cast<int>(level.as_int());
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- ElementConfig

ElementConfig::ElementConfig(const Value* root, std::string location) : m_root(root), m_location(std::move(location)) {}

const Value& ElementConfig::element() const {
  std::string path = "layout.elements." + m_location;
  const Value* element = m_root->find_path(path);
  if (element == nullptr) throw Error(fmt::format("settings key '{}' is missing", path));
  if (!element->is_map())
    throw Error(fmt::format("settings key '{}' must be a mapping, found {}", path, element->description()));
  return *element;
}

const Value& ElementConfig::field(const char* key) const {
  const Value* v = element().find(key);
  if (v == nullptr) throw Error(fmt::format("settings key 'layout.elements.{}.{}' is missing", m_location, key));
  return *v;
}

std::string ElementConfig::get_name() const {
  const Value& v = field("name");
  auto text = scalar_as_text(v);
  if (!text)
    throw Error(
        fmt::format("settings key 'layout.elements.{}.name' must be a text, found {}", m_location, v.description()));
  return *text;
}

bool ElementConfig::is_bold() const {
  const Value& v = field("is_bold");
  if (!v.is_bool()) {
    throw Error(fmt::format("settings key 'layout.elements.{}.is_bold' must be a boolean, found {}", m_location,
                            v.description()));
  }
  return v.as_bool();
}

std::optional<std::string> ElementConfig::get_value() const {
  const Value* v = element().find("value");
  if (v == nullptr) return std::nullopt;
  return scalar_as_text(*v);
}

std::string ElementConfig::get_color() const {
  const Value* v = element().find("color");
  if (v == nullptr) return DEFAULT_TEXT_COLOR;
  if (!v->is_text()) {
    throw Error(
        fmt::format("settings key 'layout.elements.{}.color' must be a text, found {}", m_location, v->description()));
  }
  return v->as_text();
}

// ---------------------------------------------------------------- Config

Config::Config(std::filesystem::path path)
    : m_path(std::move(path)),
      m_left_top(&m_data, LOCATIONS[0]),
      m_left_bottom(&m_data, LOCATIONS[1]),
      m_right_top(&m_data, LOCATIONS[2]),
      m_right_bottom(&m_data, LOCATIONS[3]),
      m_in(&std::cin),
      m_out(&std::cout) {
  m_data = parse_yaml(read_file(m_path), m_path.string());
  if (!m_data.is_map()) {
    throw Error(fmt::format("settings file {} must hold a mapping at its top, found {}", m_path.string(),
                            m_data.description()));
  }
  for (const char* location : LOCATIONS) {
    const Value& element = required(std::string("layout.elements.") + location);
    if (!element.is_map()) {
      throw Error(fmt::format("settings key 'layout.elements.{}' must be a mapping, found {}", location,
                              element.description()));
    }
  }
  required("logo.makes");
  bg_color = get_background_color();
}

void Config::set_console(std::istream& in, std::ostream& out) {
  m_in = &in;
  m_out = &out;
}

// A settings file kept elsewhere behind a link stays there; nothing else can
// restore it, so it reaches the disk before it replaces the old one.
void Config::save() const { write_file_atomically(m_path, dump_yaml(m_data), Durability::flushed, Links::follow); }

std::optional<Value> Config::get(const std::string& key) const {
  const Value* v = m_data.find(key);
  if (v == nullptr) return std::nullopt;
  return *v;
}

Value Config::get_or_default(const std::string& key, Value fallback) const {
  const Value* v = m_data.find(key);
  return v == nullptr ? fallback : *v;
}

void Config::set(const std::string& key, Value value) { m_data.set(key, std::move(value)); }

const Value& Config::required(std::string_view path) const {
  const Value* v = m_data.find_path(path);
  if (v == nullptr) throw Error(fmt::format("settings key '{}' is missing in {}", path, m_path.string()));
  return *v;
}

Value& Config::required_mut(std::string_view path) { return const_cast<Value&>(required(path)); }

bool Config::required_bool(std::string_view path) const {
  const Value& v = required(path);
  if (!v.is_bool()) throw Error(fmt::format("settings key '{}' must be a boolean, found {}", path, v.description()));
  return v.as_bool();
}

std::int64_t Config::required_int(std::string_view path) const {
  const Value& v = required(path);
  if (!v.is_int())
    throw Error(fmt::format("settings key '{}' must be a whole number, found {}", path, v.description()));
  return v.as_int();
}

std::string Config::required_text(std::string_view path) const {
  const Value& v = required(path);
  if (!v.is_text()) throw Error(fmt::format("settings key '{}' must be a text, found {}", path, v.description()));
  return v.as_text();
}

std::int64_t Config::optional_limit(std::string_view path, std::string_view unit, std::int64_t fallback) const {
  const Value* v = m_data.find_path(path);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_int() || v->as_int() < 0) {
    throw Error(
        fmt::format("settings key '{}' must be a whole number of {}, 0 or more, found {}", path, unit, v->description()));
  }
  return v->as_int();
}

// Stores under a dotted path whose parent mappings exist or are created.
void Config::set_path(std::string_view path, Value value) {
  Value* node = &m_data;
  std::string_view rest = path;
  std::string walked;
  while (true) {
    std::size_t dot = rest.find('.');
    std::string key(rest.substr(0, dot));
    if (dot == std::string_view::npos) {
      if (!node->is_map())
        throw Error(fmt::format("settings key '{}' must be a mapping, found {}", walked, node->description()));
      node->set(key, std::move(value));
      return;
    }
    walked += walked.empty() ? key : "." + key;
    Value* next = node->find(key);
    if (next == nullptr) {
      if (!node->is_map()) throw Error(fmt::format("settings key '{}' must be a mapping", walked));
      node->set(key, Value(Mapping{}));
      next = node->find(key);
    }
    node = next;
    rest.remove_prefix(dot + 1);
  }
}

std::string Config::get_input_dir() const { return required_text("base.input_dir"); }

std::string Config::get_output_dir() const {
  std::string dir = required_text("base.output_dir");
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Error(fmt::format("cannot create output folder {}: {}", dir, ec.message()));
  }
  return dir;
}

int Config::get_quality() const {
  // The JPEG writer would put its own default in place of a quality off its
  // scale, and say so only on the error stream.
  const std::int64_t quality = required_int("base.quality");
  if (quality < 1 || quality > 100) {
    throw Error(fmt::format("settings key 'base.quality' must be a whole number from 1 to 100, found {}",
                            required("base.quality").description()));
  }
  return static_cast<int>(quality);
}

std::int64_t Config::get_max_megapixels() const { return optional_limit("base.max_megapixels", "megapixels", 500); }

std::chrono::seconds Config::get_exiftool_timeout() const {
  return std::chrono::seconds(optional_limit("base.exiftool_timeout", "seconds", 60));
}

std::chrono::seconds Config::get_ffmpeg_stall_timeout() const {
  return std::chrono::seconds(optional_limit("video.ffmpeg_stall_timeout", "seconds", 300));
}

raster::Font Config::get_font() const { return raster::Font::open(required_text("base.font"), get_font_size()); }

raster::Font Config::get_bold_font() const {
  return raster::Font::open(required_text("base.bold_font"), get_bold_font_size());
}

raster::Font Config::get_alternative_font() const {
  return raster::Font::open(required_text("base.alternative_font"), get_font_size());
}

raster::Font Config::get_alternative_bold_font() const {
  return raster::Font::open(required_text("base.alternative_bold_font"), get_bold_font_size());
}

int Config::get_font_size() const { return font_size_for(required("base.font_size"), {240, 250, 300}, 240); }

int Config::get_bold_font_size() const { return font_size_for(required("base.bold_font_size"), {260, 290, 320}, 260); }

int Config::get_font_padding_level() const {
  return padding_level_of(required("base.font_size")) + padding_level_of(required("base.bold_font_size"));
}

void Config::enable_shadow() { set_path("global.shadow.enable", true); }
void Config::disable_shadow() { set_path("global.shadow.enable", false); }
bool Config::has_shadow_enabled() const { return required_bool("global.shadow.enable"); }
void Config::enable_white_margin() { set_path("global.white_margin.enable", true); }
void Config::disable_white_margin() { set_path("global.white_margin.enable", false); }
bool Config::has_white_margin_enabled() const { return required_bool("global.white_margin.enable"); }
void Config::enable_equivalent_focal_length() { set_path("global.focal_length.use_equivalent_focal_length", true); }
void Config::disable_equivalent_focal_length() { set_path("global.focal_length.use_equivalent_focal_length", false); }
bool Config::use_equivalent_focal_length() const {
  return required_bool("global.focal_length.use_equivalent_focal_length");
}
void Config::enable_padding_with_original_ratio() { set_path("global.padding_with_original_ratio.enable", true); }
void Config::disable_padding_with_original_ratio() { set_path("global.padding_with_original_ratio.enable", false); }
bool Config::has_padding_with_original_ratio_enabled() const {
  return required_bool("global.padding_with_original_ratio.enable");
}
void Config::enable_logo() { set_path("layout.logo_enable", true); }
void Config::disable_logo() { set_path("layout.logo_enable", false); }
bool Config::has_logo_enabled() const { return required_bool("layout.logo_enable"); }

int Config::get_white_margin_width() {
  std::int64_t width = std::clamp<std::int64_t>(required_int("global.white_margin.width"), 0, 30);
  required_mut("global.white_margin.width") = Value(width);
  return static_cast<int>(width);
}

void Config::set_layout(const std::string& layout_id) { set_path("layout.type", layout_id); }

std::string Config::get_layout_type() const { return required_text("layout.type"); }

std::string Config::get_background_color() const {
  const Value* v = m_data.find_path("layout.background_color");
  if (v == nullptr) return DEFAULT_BACKGROUND;
  if (!v->is_text()) {
    throw Error(fmt::format("settings key 'layout.background_color' must be a text, found {}", v->description()));
  }
  return v->as_text();
}

bool Config::is_logo_left() const {
  const Value& v = required("layout.logo_position");
  return v.is_text() && v.as_text() == "left";
}

Value& Config::corner(const std::string& location) {
  Value& element = required_mut("layout.elements." + location);
  if (!element.is_map()) {
    throw Error(
        fmt::format("settings key 'layout.elements.{}' must be a mapping, found {}", location, element.description()));
  }
  return element;
}

std::string Config::get_custom_value(const std::string& location) const {
  return ElementConfig(&m_data, location).get_value().value_or("");
}

void Config::set_custom(const std::string& location) {
  corner(location).set("name", Value(CUSTOM));
  *m_out << fmt::format("输入自定义字段的值（上次使用的值为：{}）\n", get_custom_value(location)) << std::flush;
  std::string line;
  if (!std::getline(*m_in, line)) throw InputEnded();
  // A line that is not UTF-8 could not be saved as typed; what is kept is
  // what the settings file will hold.
  corner(location).set("value", Value(utf8::well_formed(line)));
}

void Config::set_element_name(const std::string& location, const std::string& name) {
  if (name == CUSTOM) {
    set_custom(location);
  } else {
    corner(location).set("name", Value(name));
  }
}

vips::VImage Config::load_logo(const std::string& make) {
  if (auto cached = m_logos.find(make); cached != m_logos.end()) return cached->second;

  std::string path;
  const std::string wanted = lower_ascii(make);
  const Value& makes = required("logo.makes");
  if (!makes.is_map())
    throw Error(fmt::format("settings key 'logo.makes' must be a mapping, found {}", makes.description()));
  for (const MapEntry& entry : makes.as_map()) {
    const std::string where = "logo.makes." + entry.key;
    if (!entry.value.is_map()) throw Error(fmt::format("settings key '{}' must be a mapping", where));
    const Value* id = entry.value.find("id");
    if (id == nullptr) throw Error(fmt::format("settings key '{}.id' is missing in {}", where, m_path.string()));
    std::string id_text = scalar_as_text(*id).value_or("");
    if (id_text.empty() || wanted.find(lower_ascii(id_text)) == std::string::npos) continue;
    const Value* logo = entry.value.find("path");
    if (logo == nullptr) throw Error(fmt::format("settings key '{}.path' is missing in {}", where, m_path.string()));
    if (!logo->is_text()) throw Error(fmt::format("settings key '{}.path' must be a text", where));
    path = logo->as_text();
    break;
  }
  if (path.empty()) path = required_text("logo.default.path");

  vips::VImage image;
  try {
    // Decoded now, so a broken file fails here and not in a later layout.
    image = vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_RANDOM))
                .copy_memory();
  } catch (const vips::VError& e) {
    throw Error(fmt::format("cannot open logo image {}: {}", path, raster::library_message(e)));
  }
  m_logos.emplace(make, image);
  return image;
}

void Config::set_default_logo_path(const std::string& path) {
  set_path("logo.default.path", path);
  save();
}

}  // namespace vellora::settings
