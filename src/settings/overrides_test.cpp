/*
 * Pins down override_layer() from both sides: the tree built from accepted entries, and the exact
 * wording of refusals for unknown keys, unreadable texts and values out of range.
 */
#include "settings/overrides.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

namespace vellora::settings {
namespace {

TEST(SettingsOverrideLayer, NestsTheValuesAsTheFileDoesAndALaterValueWins) {
  const Value layer = override_layer({{"global.white_margin.width", "12", true},
                                      {"global.white_margin.enable", "no", true},
                                      {"layout.elements.right_bottom.value", "0x10", false},
                                      {"global.white_margin.width", "0x7", true}},
                                     "--set");
  // Mappings compare entry by entry in order, so width must keep its first place although its last
  // value comes after enable. The plain 0x7 reads as 7; the other 0x10 stays a text.
  const Value expected(Mapping{
      {"global", Value(Mapping{{"white_margin", Value(Mapping{{"width", Value(7)}, {"enable", Value(false)}})}})},
      {"layout", Value(Mapping{{"elements", Value(Mapping{{"right_bottom", Value(Mapping{{"value", Value("0x10")}})}})}})},
  });
  EXPECT_EQ(layer, expected);
  // No overrides still give a mapping, not null.
  EXPECT_EQ(override_layer({}, "--set"), Value(Mapping{}));
}

TEST(SettingsOverrideLayer, RefusalsNameTheKeyAndWhereTheValueWasGiven) {
  for (const char* path : {"base.qualty", "layout.elements", "logo.makes.canon.path", "layout.elements.middle.name"}) {
    try {
      // A good entry goes first, so the refusal must name the key at fault and not simply the
      // first one given.
      override_layer({{"base.quality", "50", true}, {path, "1", true}}, "--set");
      ADD_FAILURE() << "no refusal of " << path;
    } catch (const UnknownKey& e) {
      EXPECT_EQ(e.path(), path);
      EXPECT_EQ(std::string(e.what()), std::string("no settings key '") + path + "' takes a value");
    }
  }
  testing::expect_error([] { override_layer({{"layout.background_color", "'#fff' x", true}}, "-s"); },
                        "-s layout.background_color: '#fff' x is not one quoted text");
  testing::expect_error([] { override_layer({{"base.font_size", "4", true}}, "--set"); },
                        "settings key 'base.font_size' must be a whole number from 1 to 3, found the whole number 4");
}

}  // namespace
}  // namespace vellora::settings
