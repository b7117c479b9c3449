// The keys of config.yaml and the one way to read them.
//
// Every key the program reads is listed here once, with the kind of value it
// holds and what stands in for it when it may be left out. A path holding '*'
// is a family (one per corner, one per maker entry); the lookup fills the
// star in. Every refusal names the key path: "settings key 'base.quality' is
// missing in ./config.yaml" or "settings key 'base.quality' must be a whole
// number from 1 to 100, found the text 'high'".
//
// A read checks the kind of the one value it reads; check_every_key() checks
// the whole file and layer at once, and also what a read takes on trust:
// that a colour is one, that a choice is among the choices handed over and
// that a file opens.
#pragma once

#include "settings/value.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::settings {

enum class KeyKind {
  Boolean,
  WholeNumber,  // within [min, max]
  Text,
  ScalarText,  // any scalar, read as its text ("5" for 5); null is not one
  Map,
  Any,  // only its presence is required
  // A text that raster::parse_colour() reads.
  Colour,
  // A text among the choices that the layer owning them hands over
  // (Choices); a read takes any text.
  Choice,
  // A text naming a regular file that can be opened for reading, relative
  // to the working folder; a read takes any text.
  File,
};

struct Key {
  std::string_view path;
  KeyKind kind;
  // Whether the key may be left out; `number_default` or `text_default`
  // stands in for it then, and for null too when `null_is_absent`.
  bool optional = false;
  bool null_is_absent = false;
  // For an optional boolean, 0 stands for false and anything else for true.
  std::int64_t number_default = 0;
  std::string_view text_default = {};
  std::int64_t min = std::numeric_limits<std::int64_t>::min();
  std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // For a whole number counted in something ("seconds"), named in refusals.
  std::string_view unit = {};
};

// The corners of the watermark bar, the keys of the mappings under
// layout.elements, in the order the menus list them.
inline constexpr std::array<std::string_view, 4> CORNERS = {"left_top", "left_bottom", "right_top", "right_bottom"};

namespace keys {

inline constexpr Key INPUT_DIR{.path = "base.input_dir", .kind = KeyKind::Text};
inline constexpr Key OUTPUT_DIR{.path = "base.output_dir", .kind = KeyKind::Text};
inline constexpr Key QUALITY{.path = "base.quality", .kind = KeyKind::WholeNumber, .min = 1, .max = 100};
inline constexpr Key MAX_MEGAPIXELS{.path = "base.max_megapixels", .kind = KeyKind::WholeNumber, .optional = true,
                                    .null_is_absent = true, .number_default = 500, .min = 0, .unit = "megapixels"};
inline constexpr Key EXIFTOOL_TIMEOUT{.path = "base.exiftool_timeout", .kind = KeyKind::WholeNumber, .optional = true,
                                      .null_is_absent = true, .number_default = 60, .min = 0, .unit = "seconds"};
// The long edge of every framed picture, in pixels, when it would be longer;
// 0 keeps the full size.
inline constexpr Key OUTPUT_LONG_EDGE{.path = "base.output_long_edge", .kind = KeyKind::WholeNumber, .optional = true,
                                      .null_is_absent = true, .number_default = 0, .min = 0, .unit = "pixels"};
// Whether the EXIF block written into an output loses its GPS data.
inline constexpr Key REMOVE_GPS{.path = "base.remove_gps", .kind = KeyKind::Boolean, .optional = true,
                                .null_is_absent = true, .number_default = 0};
// The language the program talks in: "zh" or "en" (the choices the
// message catalogue hands over).
inline constexpr Key LANGUAGE{.path = "base.language", .kind = KeyKind::Choice, .optional = true,
                              .null_is_absent = true, .text_default = "zh"};
inline constexpr Key FONT{.path = "base.font", .kind = KeyKind::File};
inline constexpr Key BOLD_FONT{.path = "base.bold_font", .kind = KeyKind::File};
inline constexpr Key ALTERNATIVE_FONT{.path = "base.alternative_font", .kind = KeyKind::File};
inline constexpr Key ALTERNATIVE_BOLD_FONT{.path = "base.alternative_bold_font", .kind = KeyKind::File};
// Levels 1 to 3 of the size tables in Config.
inline constexpr Key FONT_SIZE{.path = "base.font_size", .kind = KeyKind::WholeNumber, .min = 1, .max = 3};
inline constexpr Key BOLD_FONT_SIZE{.path = "base.bold_font_size", .kind = KeyKind::WholeNumber, .min = 1, .max = 3};

inline constexpr Key SHADOW{.path = "global.shadow.enable", .kind = KeyKind::Boolean};
inline constexpr Key WHITE_MARGIN{.path = "global.white_margin.enable", .kind = KeyKind::Boolean};
// Clamped to 0..30 when read.
inline constexpr Key WHITE_MARGIN_WIDTH{.path = "global.white_margin.width", .kind = KeyKind::WholeNumber};
inline constexpr Key EQUIVALENT_FOCAL_LENGTH{.path = "global.focal_length.use_equivalent_focal_length",
                                             .kind = KeyKind::Boolean};
inline constexpr Key PADDING_WITH_ORIGINAL_RATIO{.path = "global.padding_with_original_ratio.enable",
                                                 .kind = KeyKind::Boolean};

// One of the layout registry's ids.
inline constexpr Key LAYOUT_TYPE{.path = "layout.type", .kind = KeyKind::Choice};
inline constexpr Key LOGO_ENABLE{.path = "layout.logo_enable", .kind = KeyKind::Boolean};
// Only the text "left" puts the logo on the left.
inline constexpr Key LOGO_POSITION{.path = "layout.logo_position", .kind = KeyKind::Any};
inline constexpr Key BACKGROUND_COLOR{.path = "layout.background_color", .kind = KeyKind::Colour, .optional = true,
                                      .text_default = "#ffffff"};
// The corners, '*' being one of CORNERS.
inline constexpr Key ELEMENT{.path = "layout.elements.*", .kind = KeyKind::Map};
// One of the element catalogue's keys.
inline constexpr Key ELEMENT_NAME{.path = "layout.elements.*.name", .kind = KeyKind::Choice};
inline constexpr Key ELEMENT_IS_BOLD{.path = "layout.elements.*.is_bold", .kind = KeyKind::Boolean};
inline constexpr Key ELEMENT_VALUE{.path = "layout.elements.*.value", .kind = KeyKind::ScalarText, .optional = true,
                                   .null_is_absent = true};
inline constexpr Key ELEMENT_COLOR{.path = "layout.elements.*.color", .kind = KeyKind::Colour, .optional = true,
                                   .text_default = "#212121"};

inline constexpr Key LOGO_MAKES{.path = "logo.makes", .kind = KeyKind::Map};
// One maker entry, '*' being its key.
inline constexpr Key LOGO_MAKE{.path = "logo.makes.*", .kind = KeyKind::Map};
inline constexpr Key LOGO_MAKE_ID{.path = "logo.makes.*.id", .kind = KeyKind::Text};
inline constexpr Key LOGO_MAKE_PATH{.path = "logo.makes.*.path", .kind = KeyKind::File};
inline constexpr Key DEFAULT_LOGO_PATH{.path = "logo.default.path", .kind = KeyKind::File};

// Seconds between two pictures of the slideshow; a top-level key.
inline constexpr Key VIDEO_GAP{.path = "video_gap_time", .kind = KeyKind::Any, .optional = true, .number_default = 2};
inline constexpr Key FFMPEG_URL{.path = "video.ffmpeg_url", .kind = KeyKind::Text, .optional = true,
                                .null_is_absent = true};
inline constexpr Key FFMPEG_SHA256{.path = "video.ffmpeg_sha256", .kind = KeyKind::Text, .optional = true,
                                   .null_is_absent = true};
inline constexpr Key FFMPEG_CA_FILE{.path = "video.ffmpeg_ca_file", .kind = KeyKind::Text, .optional = true,
                                    .null_is_absent = true};
inline constexpr Key FFMPEG_STALL_TIMEOUT{.path = "video.ffmpeg_stall_timeout", .kind = KeyKind::WholeNumber,
                                          .optional = true, .null_is_absent = true, .number_default = 300, .min = 0,
                                          .unit = "seconds"};

// Every key above, in the order above; keys_test.cpp holds it to the
// definitions.
inline constexpr const Key* ALL[] = {
    &INPUT_DIR, &OUTPUT_DIR, &QUALITY, &MAX_MEGAPIXELS, &EXIFTOOL_TIMEOUT, &OUTPUT_LONG_EDGE, &REMOVE_GPS, &LANGUAGE, &FONT,
    &BOLD_FONT, &ALTERNATIVE_FONT, &ALTERNATIVE_BOLD_FONT, &FONT_SIZE, &BOLD_FONT_SIZE, &SHADOW, &WHITE_MARGIN, &WHITE_MARGIN_WIDTH,
    &EQUIVALENT_FOCAL_LENGTH, &PADDING_WITH_ORIGINAL_RATIO, &LAYOUT_TYPE, &LOGO_ENABLE, &LOGO_POSITION,
    &BACKGROUND_COLOR, &ELEMENT, &ELEMENT_NAME, &ELEMENT_IS_BOLD, &ELEMENT_VALUE, &ELEMENT_COLOR, &LOGO_MAKES,
    &LOGO_MAKE, &LOGO_MAKE_ID, &LOGO_MAKE_PATH, &DEFAULT_LOGO_PATH, &VIDEO_GAP, &FFMPEG_URL, &FFMPEG_SHA256,
    &FFMPEG_CA_FILE, &FFMPEG_STALL_TIMEOUT};

}  // namespace keys

// The key that one value can be given for at `path` (a dotted path, a
// corner's field with its corner named: "layout.elements.left_top.name"), or
// nullptr. Mappings and the maker entries, which are read whole, are none.
const Key* value_key_at(std::string_view path);

// The choices of each Choice key, by the key's path as the table spells it
// ("layout.elements.*.name"), in the order refusals list them.
using Choices = std::map<std::string, std::vector<std::string>, std::less<>>;

// "settings key '<path>' is missing in <source>".
[[noreturn]] void key_missing(std::string_view path, std::string_view source);
// "settings key '<path>' must be <expected>, found <what was found>".
[[noreturn]] void key_wrong(std::string_view path, std::string_view expected, const Value& found);
// What a key must hold, as a read's refusals say it: "a boolean", "a whole
// number from 1 to 100", "a whole number of seconds, 0 or more"; "a text"
// for a colour, a choice and a file too, whose text only check_every_key()
// looks into.
std::string expected_of(const Key& key);
// The key's path with its '*' replaced by `part`.
std::string path_of(const Key& key, std::string_view part = {});
// Stores `value` at the dotted `path` of `tree`, making the mappings on the
// way; throws through key_wrong, naming the path walked, when a value on the
// way is not a mapping.
void store_at(Value& tree, std::string_view path, Value value);

// Typed reads of a settings tree, with an optional layer of values above it
// that wins over the tree (values given for one run and never saved). The
// trees are borrowed and must outlive the lookup; `source` names the file.
class Lookup {
public:
  Lookup(const Value& file, std::string source, const Value* overrides = nullptr);

  // The value at `path`, from the layer when it holds the path, else from
  // the file; nullptr when neither does.
  const Value* find(std::string_view path) const;
  // Whether the layer holds `path`.
  bool overridden(std::string_view path) const;

  // Each reads the key (its star filled with `part`) and throws through
  // key_missing or key_wrong when it is required and absent or holds
  // another kind of value than the table gives.
  const Value& value(const Key& key, std::string_view part = {}) const;
  // As value(), but nullptr for an optional key that is absent (or null,
  // when that counts).
  const Value* optional_value(const Key& key, std::string_view part = {}) const;
  bool boolean(const Key& key, std::string_view part = {}) const;
  std::int64_t whole_number(const Key& key, std::string_view part = {}) const;
  std::string text(const Key& key, std::string_view part = {}) const;
  // Nothing for an optional key that is absent (or null, when that counts).
  std::optional<std::string> optional_text(const Key& key, std::string_view part = {}) const;
  const Value& mapping(const Key& key, std::string_view part = {}) const;
  // The value as found, of whatever kind, for a display that shows what the
  // settings hold, so that a value the table refuses can be seen and chosen
  // anew. Throws "settings key '<path>' is missing" when neither the layer
  // nor the file holds it.
  const Value& as_found(const Key& key, std::string_view part = {}) const;
  // Applies the key's rule to `found`, a value at `path` reached some other
  // way (the entry of a mapping read whole, whose key may hold a dot); nullptr
  // stands for absent. Returns `found`, or nullptr for an absent optional key.
  const Value* check(const Key& key, const std::string& path, const Value* found) const;

  // Checks every key of the table that can be given, the corners' and
  // every maker entry's included, as the reads above do, and further: a
  // colour must be one ("settings key 'layout.background_color' must be a
  // colour ("#rrggbb" or one of white, ...), found the text '#zzzzzz'"), a
  // choice one of `choices` ("settings key 'layout.type' must be one of a,
  // b, found the text 'c'"), and a file must open for reading as a regular
  // file ("settings key 'base.font' must be a readable file, found
  // '<path>', which cannot be opened: <reason>" or "..., which is not a
  // regular file").
  // Throws the first refusal, in the table's order; an absent optional key
  // passes. A Choice key without an entry in `choices` is refused, so that
  // a list not handed over shows at once.
  void check_every_key(const Choices& choices) const;

  const std::string& source() const { return m_source; }

private:
  // The value, or nullptr for an absent optional key.
  const Value* checked(const Key& key, const std::string& path) const { return check(key, path, find(path)); }

  const Value* m_file;
  std::string m_source;
  const Value* m_overrides;
};

}  // namespace vellora::settings
