/*
 * Tests dotted-path lookup on a parsed tree, and the wording of description() through a table of
 * cases. The long cases sit around the 40-character cut, which counts the opening quote only when
 * the text is taken as quoted in the file.
 */
#include "settings/value.h"

#include "settings/yaml_reader.h"
#include "settings/yaml_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellora::settings {

// Failures show the value as YAML.
void PrintTo(const Value& v, std::ostream* os) { *os << dump_yaml(v); }

namespace {

TEST(ValuePath, FindsNestedKeysAndNothingPastAScalar) {
  Value tree = parse_yaml("base:\n  quality: 90\n", "test");
  ASSERT_NE(tree.find_path("base.quality"), nullptr);
  EXPECT_EQ(tree.find_path("base.quality")->as_int(), 90);
  EXPECT_EQ(tree.find_path("base.missing"), nullptr);
  // find() gives nullptr on anything but a mapping, so a path that goes on below the scalar 90
  // ends quietly instead of throwing.
  EXPECT_EQ(tree.find_path("base.quality.deeper"), nullptr);
}

// Refusals show the value found as the settings file writes it, a long one
// cut after 40 characters of that form.
TEST(ValueDescription, ShowsEachKindAsTheFileWritesIt) {
  struct Case {
    const char* name;
    Value value;
    std::string description;
  };
  // Forty characters fill the limit exactly: a40 stays whole, and one more letter brings the cut.
  // The quotes around a plain text are added after the cut and do not count.
  const std::string a40(40, 'a');
  // With the point in front this makes 39 characters and the quotes make 41, so the cut drops just
  // the closing quote.
  const std::string ones38(38, '1');
  // The point and these 39 are the 40 characters shown. With no digit the text counts as plain, so
  // both quotes go around the cut text.
  const std::string underscores39(39, '_');
  const auto repeated = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  // Two of the cuts worked out: the opening quote, it''s and a space take 7 characters, which
  // leaves room for 33 b's; a double quote and nine escapes of four characters take 37, so the
  // tenth escape is cut after \xE.
  const Case cases[] = {
      {"null", Value(), "nothing (null)"},
      {"boolean", Value(false), "the boolean false"},
      {"whole number", Value(-3), "the whole number -3"},
      {"real number", Value(2.5), "the real number 2.5"},
      {"real number without a fraction", Value(3.0), "the real number 3.0"},
      {"large real number", Value(1e20), "the real number 1.0e+20"},
      {"negative infinity", Value(-std::numeric_limits<double>::infinity()), "the real number -.inf"},
      {"not a number", Value(std::numeric_limits<double>::quiet_NaN()), "the real number .nan"},
      {"plain text", Value("high"), "the text 'high'"},
      {"empty text", Value(""), "the text ''"},
      {"text that reads as a boolean", Value("yes"), "the text 'yes'"},
      {"quote doubled", Value("it's"), "the text 'it''s'"},
      {"past ASCII", Value("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"), "the text \"\\xE9\\u4E2D\\U0001F600\""},
      {"controls", Value("a\tb\n\x7f"), "the text \"a\\tb\\n\\x7F\""},
      {"byte outside UTF-8", Value("\xff"), "the text \"\\uFFFD\""},
      {"plain text of 40", Value(a40), "the text '" + a40 + "'"},
      {"plain text of 41 cut", Value(a40 + "a"), "the text '" + a40 + "...'"},
      // Quoted in the file, so the cut counts the opening quote and leaves
      // the closing one out.
      {"quoted text cut", Value("it's " + std::string(40, 'b')), "the text 'it''s " + std::string(33, 'b') + "..."},
      {"text that reads as a real number cut", Value("." + ones38), "the text '." + ones38 + "..."},
      {"text like a real number without a digit", Value("." + underscores39 + "_____"),
       "the text '." + underscores39 + "...'"},
      {"double-quoted text cut", Value(repeated("\xc3\xa9", 30)), "the text \"" + repeated("\\xE9", 9) + "\\xE..."},
      {"list", Value(Sequence{Value(1)}), "a list"},
      {"mapping", Value(Mapping{}), "a mapping"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.description(), c.description) << c.name;
}

}  // namespace
}  // namespace vellora::settings
