// The settings object over config.yaml.
//
// Config holds the whole settings tree read from the file at construction and
// is the one copy of the settings for the run: setters change the tree in
// place, get_data() hands it out by reference, and save() writes all of it
// back. The getters read through settings/keys.h, whose table gives each
// key's kind and default and whose refusals name the key path ("settings key
// 'base.quality' is missing in ./config.yaml").
#pragma once

#include "settings/keys.h"
#include "settings/value.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellora::settings {

// One corner element of the watermark bar: a live view on the mapping
// layout.elements.<location> of the tree, so a change made through Config
// shows here at once.
class ElementConfig {
public:
  ElementConfig(Lookup lookup, std::string location);

  // `name`, required.
  std::string get_name() const;
  // `is_bold`, required.
  bool is_bold() const;
  // `value`, or nothing when absent or null.
  std::optional<std::string> get_value() const;
  // `color`, or "#212121" when absent.
  std::string get_color() const;

  const std::string& location() const { return m_location; }

private:
  Lookup m_lookup;
  std::string m_location;
};

// One maker entry of logo.makes.
struct LogoMake {
  std::string key;
  std::string id;
  std::string path;
};

class Config {
public:
  // Loads the settings file. Throws vellora::Error when it is missing,
  // unreadable, not YAML, not a mapping at its top, or lacks
  // layout.elements with its four corners or logo.makes.
  explicit Config(std::filesystem::path path);

  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // Writes the whole tree back; the old file stays intact when this fails.
  void save() const;

  // Puts a layer of values over the file's tree for this run: a mapping
  // nested as the file is, whose values win wherever a key is read (a
  // mapping in it stands for the file's whole mapping where one is read
  // whole) and which save() never writes. Setters still change the file's
  // tree, so a key set in the layer keeps reading the layer's value.
  // Throws vellora::Error when `layer` is not a mapping.
  void set_overrides(Value layer);

  // Reads through the file's tree and the override layer.
  const Lookup& lookup() const { return m_lookup; }

  // Hands over the choices of a Choice key (keys::LAYOUT_TYPE,
  // keys::ELEMENT_NAME), which the layers owning them know; replaces any
  // handed over before.
  void set_choices(const Key& key, std::vector<std::string> choices);
  // Checks every key of the file and of the override layer at once
  // (Lookup::check_every_key with the choices handed over) and throws the
  // first refusal. Reads nothing else and changes nothing.
  void check() const;

  Value& get_data() { return m_data; }
  const Value& get_data() const { return m_data; }

  std::string get_input_dir() const;
  // base.output_dir as written; the folder is not created here.
  std::string get_output_dir() const;
  // base.quality, a whole number from 1 to 100; any other value throws.
  int get_quality() const;
  // base.max_megapixels: the largest picture, in millions of pixels, that a
  // batch run decodes; 500 when the key is absent or empty, 0 for no limit.
  // Any other value than a whole number of 0 or more throws.
  std::int64_t get_max_megapixels() const;
  // base.exiftool_timeout: how long exiftool may take over one photo before
  // it is ended and the photo fails, in whole seconds; 60 when the key is
  // absent or empty, 0 for no limit. Any other value than a whole number of
  // 0 or more throws.
  std::chrono::seconds get_exiftool_timeout() const;
  // base.output_long_edge: the long edge, in whole pixels, that every framed
  // picture is scaled down to when it is longer; 0 (also when the key is
  // absent or empty) keeps the full size. Any other value than a whole
  // number of 0 or more throws.
  std::int64_t get_output_long_edge() const;
  // base.remove_gps: whether the EXIF block written into each output loses
  // its GPS data; false (carried byte for byte) when the key is absent or
  // empty. Any other value than a boolean throws.
  bool get_remove_gps() const;
  // base.language: the code of the language the program talks in, "zh"
  // when the key is absent or empty; which codes are known is checked with
  // the choices handed over (check()).
  std::string get_language() const;
  // video.ffmpeg_stall_timeout: how long ffmpeg may go without writing
  // anything before it is ended and its step fails, in whole seconds; 300
  // when the key is absent or empty, 0 for no limit. Any other value than a
  // whole number of 0 or more throws.
  std::chrono::seconds get_ffmpeg_stall_timeout() const;
  // video_gap_time as found, of whatever kind (the slideshow decides what
  // it reads as), or the whole number 2 when the key is absent.
  Value get_video_gap() const;
  // Stores video_gap_time; does not save.
  void set_video_gap(Value gap);

  // 240/250/300 for base.font_size 1/2/3; any other value throws.
  int get_font_size() const;
  // 260/290/320 for base.bold_font_size 1/2/3; any other value throws.
  int get_bold_font_size() const;
  // Sum of both levels: 2 to 6.
  int get_font_padding_level() const;

  void enable_shadow();
  void disable_shadow();
  bool has_shadow_enabled() const;
  void enable_white_margin();
  void disable_white_margin();
  bool has_white_margin_enabled() const;
  void enable_equivalent_focal_length();
  void disable_equivalent_focal_length();
  bool use_equivalent_focal_length() const;
  void enable_padding_with_original_ratio();
  void disable_padding_with_original_ratio();
  bool has_padding_with_original_ratio_enabled() const;
  void enable_logo();
  void disable_logo();
  bool has_logo_enabled() const;

  // global.white_margin.width clamped to 0..30; the clamped value is stored
  // back into the tree unless it came from the override layer. Safe to call
  // from the two threads a batch frames on.
  int get_white_margin_width();

  void set_layout(const std::string& layout_id);
  std::string get_layout_type() const;
  // layout.background_color, "#ffffff" when absent.
  std::string get_background_color() const;
  // True only when layout.logo_position is exactly "left".
  bool is_logo_left() const;

  const ElementConfig& get_left_top() const { return m_left_top; }
  const ElementConfig& get_left_bottom() const { return m_left_bottom; }
  const ElementConfig& get_right_top() const { return m_right_top; }
  const ElementConfig& get_right_bottom() const { return m_right_bottom; }

  // The corner's `value`, or empty text when it has none.
  std::string get_custom_value(const std::string& location) const;
  // Stores the corner's `name` as is; the settings menu asks for the text
  // of a "Custom" corner itself (menu::set_custom()).
  void set_element_name(const std::string& location, const std::string& name);
  // Stores the corner's `value`, a byte outside UTF-8 as U+FFFD, so that what
  // is kept is what the settings file will hold.
  void set_custom_value(const std::string& location, const std::string& value);

  // The entries of logo.makes in file order, each a mapping with a text `id`
  // and `path`; throws naming the first entry that is not.
  std::vector<LogoMake> get_logo_makes() const;
  // Stores logo.default.path and saves at once.
  void set_default_logo_path(const std::string& path);

  // Run-time background colour of the last watermark bar layout, the
  // layout.background_color of construction until one has drawn; never
  // saved. Safe to set and get from the two threads a batch frames on.
  std::string get_bg_color() const;
  void set_bg_color(std::string colour);

private:
  void set_path(std::string_view path, Value value);
  Value& corner(const std::string& location);

  std::filesystem::path m_path;
  Value m_data;
  Value m_overrides;
  Lookup m_lookup;
  Choices m_choices;
  ElementConfig m_left_top;
  ElementConfig m_left_bottom;
  ElementConfig m_right_top;
  ElementConfig m_right_bottom;
  // Held for what the batch's photo threads write: the run-time background
  // colour and the margin width stored back.
  mutable std::mutex m_run_mutex;
  std::string m_bg_color;
};

}  // namespace vellora::settings
