/*
 * Loads a YAML settings file into a tree, answers typed questions about it through a Lookup, and
 * writes the edited tree back. Two layers are kept apart: m_data, which belongs to the file and is
 * what save() writes, and m_overrides, which holds values for this run only. Most getters name a
 * key and leave finding and checking its value to the Lookup, while edits of settings go straight
 * into m_data and stay in memory until save(). m_run_mutex covers the run's background colour and
 * the clamping of the white margin; the other edits take no lock, so they must not overlap with
 * reads from other threads.
 */
#include "settings/config.h"

#include "settings/yaml_reader.h"
#include "settings/yaml_writer.h"
#include "util/atomic_file.h"
#include "util/errors.h"
#include "util/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace vellora::settings {

namespace {

std::string read_file(const std::filesystem::path& path) {
  // Opening a FIFO or a device would wait for a writer or read endlessly.
  std::error_code ec;
  // status() follows links, so a link to a regular file passes. With the error code it does not
  // throw: a missing file counts as not existing, goes past this check and gets its message from
  // the failed open below.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Error(fmt::format("cannot read settings file {}: not a regular file", path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(fmt::format("cannot read settings file {}: no such file or not readable", path.string()));
  std::ostringstream text;
  // An empty file makes this set the fail bit on `text`, which is not looked at, so the result is
  // simply an empty string.
  text << in.rdbuf();
  if (in.bad()) throw Error(fmt::format("cannot read settings file {}", path.string()));
  return text.str();
}

}  // namespace

// ---------------------------------------------------------------- ElementConfig

ElementConfig::ElementConfig(Lookup lookup, std::string location)
    : m_lookup(std::move(lookup)), m_location(std::move(location)) {}

std::string ElementConfig::get_name() const {
  // The result is dropped: the call is made for the corner itself, before a field inside it is
  // looked up. The other getters of this class keep the same order.
  m_lookup.mapping(keys::ELEMENT, m_location);
  return m_lookup.text(keys::ELEMENT_NAME, m_location);
}

bool ElementConfig::is_bold() const {
  m_lookup.mapping(keys::ELEMENT, m_location);
  return m_lookup.boolean(keys::ELEMENT_IS_BOLD, m_location);
}

std::optional<std::string> ElementConfig::get_value() const {
  m_lookup.mapping(keys::ELEMENT, m_location);
  return m_lookup.optional_text(keys::ELEMENT_VALUE, m_location);
}

std::string ElementConfig::get_color() const {
  m_lookup.mapping(keys::ELEMENT, m_location);
  return m_lookup.text(keys::ELEMENT_COLOR, m_location);
}

// ---------------------------------------------------------------- Config

Config::Config(std::filesystem::path path)
    : m_path(std::move(path)),
      m_overrides(Mapping{}),
      m_lookup(m_data, m_path.string(), &m_overrides),
      m_left_top(m_lookup, std::string(CORNERS[0])),
      m_left_bottom(m_lookup, std::string(CORNERS[1])),
      m_right_top(m_lookup, std::string(CORNERS[2])),
      m_right_bottom(m_lookup, std::string(CORNERS[3])) {
  // The Lookup and the four corners were set up on m_data while it was still empty, so the parsed
  // tree is assigned into that same member, and no lookup may come before this line.
  m_data = parse_yaml(read_file(m_path), m_path.string());
  if (!m_data.is_map()) {
    throw Error(fmt::format("settings file {} must hold a mapping at its top, found {}", m_path.string(),
                            m_data.description()));
  }
  // The results are dropped. Looking up the corners and the logo makers here lets whatever these
  // calls throw come out of opening the settings rather than in the middle of a run.
  for (std::string_view corner : CORNERS) m_lookup.mapping(keys::ELEMENT, corner);
  m_lookup.value(keys::LOGO_MAKES);
  // Read while the overrides are still empty, so this starts from the file's colour. A later
  // set_overrides() does not refresh it.
  m_bg_color = get_background_color();
}

std::string Config::get_bg_color() const {
  // The returned copy is made before the lock is released, so a set_bg_color() in another thread
  // cannot change the text while it is copied.
  std::lock_guard lock(m_run_mutex);
  return m_bg_color;
}

// Changes the colour of this run only: the tree keeps its own, which get_background_color() still
// reads and save() still writes.
void Config::set_bg_color(std::string colour) {
  std::lock_guard lock(m_run_mutex);
  m_bg_color = std::move(colour);
}

void Config::set_overrides(Value layer) {
  // Checked before anything is moved, so a refused layer leaves the earlier one in force.
  if (!layer.is_map()) throw Error(fmt::format("settings overrides must be a mapping, found {}", layer.description()));
  // The new layer replaces the old one whole; the two are not merged. It is assigned in place
  // because m_lookup was given the address of this member.
  m_overrides = std::move(layer);
}

// A settings file kept elsewhere behind a link stays there; nothing else can
// restore it, so it reaches the disk before it replaces the old one.
void Config::save() const { write_file_atomically(m_path, dump_yaml(m_data), Durability::Flushed, Links::Follow); }

void Config::set_choices(const Key& key, std::vector<std::string> choices) {
  // Filed under the key's path, a second list for the same key replaces the first. The lists are
  // used by check() alone, so they must be set before it is called.
  m_choices[std::string(key.path)] = std::move(choices);
}

void Config::check() const { m_lookup.check_every_key(m_choices); }

// Writes to the file's tree even when the same key has an override, and leaves that override as it
// is.
void Config::set_path(std::string_view path, Value value) { store_at(m_data, path, std::move(value)); }

std::string Config::get_input_dir() const { return m_lookup.text(keys::INPUT_DIR); }

std::string Config::get_output_dir() const { return m_lookup.text(keys::OUTPUT_DIR); }

int Config::get_quality() const {
  // The JPEG writer would put its own default in place of a quality off its
  // scale, and say so only on the error stream.
  return static_cast<int>(m_lookup.whole_number(keys::QUALITY));
}

std::int64_t Config::get_max_megapixels() const { return m_lookup.whole_number(keys::MAX_MEGAPIXELS); }

std::int64_t Config::get_output_long_edge() const { return m_lookup.whole_number(keys::OUTPUT_LONG_EDGE); }
bool Config::get_remove_gps() const { return m_lookup.boolean(keys::REMOVE_GPS); }

std::string Config::get_language() const { return m_lookup.text(keys::LANGUAGE); }

std::chrono::seconds Config::get_exiftool_timeout() const {
  return std::chrono::seconds(m_lookup.whole_number(keys::EXIFTOOL_TIMEOUT));
}

std::chrono::seconds Config::get_ffmpeg_stall_timeout() const {
  return std::chrono::seconds(m_lookup.whole_number(keys::FFMPEG_STALL_TIMEOUT));
}

Value Config::get_video_gap() const {
  const Value* gap = m_lookup.optional_value(keys::VIDEO_GAP);
  // Without a value the key's own default number is returned; otherwise the caller gets a copy of
  // the value as it stands, of whatever type it is.
  return gap == nullptr ? Value(keys::VIDEO_GAP.number_default) : *gap;
}

void Config::set_video_gap(Value gap) { set_path(keys::VIDEO_GAP.path, std::move(gap)); }

int Config::get_font_size() const {
  constexpr std::array<int, 3> SIZES = {240, 250, 300};
  // The setting is a level counted from 1: level 2 reads SIZES[1], 250 pixels. The array access
  // checks nothing, so this relies on the lookup to let only 1 to 3 through.
  return SIZES[m_lookup.whole_number(keys::FONT_SIZE) - 1];
}

int Config::get_bold_font_size() const {
  constexpr std::array<int, 3> SIZES = {260, 290, 320};
  return SIZES[m_lookup.whole_number(keys::BOLD_FONT_SIZE) - 1];
}

int Config::get_font_padding_level() const {
  // Adds the levels, not the pixel sizes: a font size of 2 and a bold one of 3 give 5, and the
  // result runs from 2 to 6.
  return static_cast<int>(m_lookup.whole_number(keys::FONT_SIZE) + m_lookup.whole_number(keys::BOLD_FONT_SIZE));
}

// Like the other switches below, this changes the tree in memory only.
void Config::enable_shadow() { set_path(keys::SHADOW.path, true); }
void Config::disable_shadow() { set_path(keys::SHADOW.path, false); }
bool Config::has_shadow_enabled() const { return m_lookup.boolean(keys::SHADOW); }
void Config::enable_white_margin() { set_path(keys::WHITE_MARGIN.path, true); }
void Config::disable_white_margin() { set_path(keys::WHITE_MARGIN.path, false); }
bool Config::has_white_margin_enabled() const { return m_lookup.boolean(keys::WHITE_MARGIN); }
void Config::enable_equivalent_focal_length() { set_path(keys::EQUIVALENT_FOCAL_LENGTH.path, true); }
void Config::disable_equivalent_focal_length() { set_path(keys::EQUIVALENT_FOCAL_LENGTH.path, false); }
bool Config::use_equivalent_focal_length() const {
  return m_lookup.boolean(keys::EQUIVALENT_FOCAL_LENGTH);
}
void Config::enable_padding_with_original_ratio() { set_path(keys::PADDING_WITH_ORIGINAL_RATIO.path, true); }
void Config::disable_padding_with_original_ratio() { set_path(keys::PADDING_WITH_ORIGINAL_RATIO.path, false); }
bool Config::has_padding_with_original_ratio_enabled() const {
  return m_lookup.boolean(keys::PADDING_WITH_ORIGINAL_RATIO);
}
void Config::enable_logo() { set_path(keys::LOGO_ENABLE.path, true); }
void Config::disable_logo() { set_path(keys::LOGO_ENABLE.path, false); }
bool Config::has_logo_enabled() const { return m_lookup.boolean(keys::LOGO_ENABLE); }

// Not const, unlike the other getters, because it may correct the stored value. The lock keeps two
// threads from doing so at once.
int Config::get_white_margin_width() {
  std::lock_guard lock(m_run_mutex);
  // A width of 45 becomes 30 and one of -5 becomes 0.
  const std::int64_t width = std::clamp<std::int64_t>(m_lookup.whole_number(keys::WHITE_MARGIN_WIDTH), 0, 30);
  // A value given for this run only stays out of the file. Stored only when
  // the clamp changed it, so that the photo threads of a batch, which read
  // other keys of the tree meanwhile, see it written once at most.
  if (!m_lookup.overridden(keys::WHITE_MARGIN_WIDTH.path)) {
    Value* stored = m_data.find_path(keys::WHITE_MARGIN_WIDTH.path);
    const Value clamped(width);
    // A key missing from the file is not added. Once corrected, the stored value equals the
    // clamped one, so later calls write nothing; a later save() puts the corrected width in the
    // file.
    if (stored != nullptr && !(*stored == clamped)) *stored = clamped;
  }
  return static_cast<int>(width);
}

void Config::set_layout(const std::string& layout_id) { set_path(keys::LAYOUT_TYPE.path, layout_id); }

std::string Config::get_layout_type() const { return m_lookup.text(keys::LAYOUT_TYPE); }

std::string Config::get_background_color() const { return m_lookup.text(keys::BACKGROUND_COLOR); }

bool Config::is_logo_left() const {
  const Value& v = m_lookup.value(keys::LOGO_POSITION);
  // Any other text, or a value that is no text, counts as not left. The type is tested first so
  // that as_text() is asked only of a text.
  return v.is_text() && v.as_text() == "left";
}

Value& Config::corner(const std::string& location) {
  // Edits go to the file's own tree, which save() writes.
  Lookup(m_data, m_path.string()).mapping(keys::ELEMENT, location);
  // The pointer is used without a test for null, relying on the mapping() call above to have dealt
  // with a missing corner. The reference points into m_data, so use it at once and do not keep it
  // across other edits.
  return *m_data.find_path(path_of(keys::ELEMENT, location));
}

std::string Config::get_custom_value(const std::string& location) const {
  // A corner without a value and one with an empty value both come back as "".
  return ElementConfig(m_lookup, location).get_value().value_or("");
}

void Config::set_element_name(const std::string& location, const std::string& name) {
  corner(location).set("name", Value(name));
}

void Config::set_custom_value(const std::string& location, const std::string& value) {
  // A line that is not UTF-8 could not be saved as typed.
  corner(location).set("value", Value(utf8::well_formed(value)));
}

std::vector<LogoMake> Config::get_logo_makes() const {
  std::vector<LogoMake> makes;
  for (const MapEntry& entry : m_lookup.mapping(keys::LOGO_MAKES).as_map()) {
    // Read from the entry itself, not by path: a maker's key may hold a dot.
    m_lookup.check(keys::LOGO_MAKE, path_of(keys::LOGO_MAKE, entry.key), &entry.value);
    // `id` and `path` are dereferenced below without a test, so this relies on check() not to
    // return null when the entry lacks one of them.
    const Value* id = m_lookup.check(keys::LOGO_MAKE_ID, path_of(keys::LOGO_MAKE_ID, entry.key), entry.value.find("id"));
    const Value* path =
        m_lookup.check(keys::LOGO_MAKE_PATH, path_of(keys::LOGO_MAKE_PATH, entry.key), entry.value.find("path"));
    makes.push_back(LogoMake{entry.key, id->as_text(), path->as_text()});
  }
  return makes;
}

void Config::set_default_logo_path(const std::string& path) {
  set_path(keys::DEFAULT_LOGO_PATH.path, path);
  // Unlike the other setters, this one writes the file at once, and with it every edit made to the
  // tree since the last save.
  save();
}

}  // namespace vellora::settings
