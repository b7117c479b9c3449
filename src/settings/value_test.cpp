#include "settings/value.h"

#include "util/errors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellora::settings {

// Failures show the value as YAML.
void PrintTo(const Value& v, std::ostream* os) { *os << dump_yaml(v); }

namespace {

struct ScalarCase {
  const char* name;
  const char* yaml;  // the value after "k: "
  Value expected;
};

void PrintTo(const ScalarCase& c, std::ostream* os) { *os << "k: " << c.yaml; }

class ScalarResolution : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarResolution, PlainScalarsFollowYaml11AndQuotedStayText) {
  const ScalarCase& c = GetParam();
  Value tree = parse_yaml(std::string("k: ") + c.yaml + "\n", "test");
  const Value* v = tree.find("k");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, c.expected) << "yaml: " << c.yaml << ", got " << v->kind_name();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScalarResolution,
    ::testing::Values(
        ScalarCase{"YesIsTrue", "yes", Value(true)}, ScalarCase{"CapitalNoIsFalse", "No", Value(false)},
        ScalarCase{"OnIsTrue", "on", Value(true)}, ScalarCase{"UpperCaseOffIsFalse", "OFF", Value(false)},
        ScalarCase{"CapitalTrueIsTrue", "True", Value(true)}, ScalarCase{"LoneYIsText", "y", Value("y")},
        ScalarCase{"QuotedYesIsText", "'yes'", Value("yes")},
        ScalarCase{"DoubleQuotedTrueIsText", "\"true\"", Value("true")}, ScalarCase{"TildeIsNull", "~", Value()},
        ScalarCase{"NothingIsNull", "", Value()}, ScalarCase{"CapitalNullIsNull", "Null", Value()},
        ScalarCase{"QuotedNullIsText", "'null'", Value("null")}, ScalarCase{"Decimal", "42", Value(42)},
        ScalarCase{"Negative", "-7", Value(-7)}, ScalarCase{"Hexadecimal", "0x1F", Value(31)},
        ScalarCase{"LeadingZeroIsOctal", "017", Value(15)}, ScalarCase{"Binary", "0b101", Value(5)},
        ScalarCase{"UnderscoresBetweenDigits", "1_000", Value(1000)}, ScalarCase{"Sexagesimal", "1:30", Value(90)},
        ScalarCase{"QuotedNumberIsText", "'42'", Value("42")}, ScalarCase{"Float", "1.5", Value(1.5)},
        ScalarCase{"FloatWithExponent", "1.0e+2", Value(100.0)},
        ScalarCase{"ExponentWithoutDotIsText", "1e5", Value("1e5")},
        ScalarCase{"QuotedHashIsText", "'#ffffff'", Value("#ffffff")},
        ScalarCase{"PathIsText", "./input", Value("./input")}, ScalarCase{"StrTagMakesText", "!!str 12", Value("12")},
        ScalarCase{"DateStaysText", "2023-01-01", Value("2023-01-01")}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(ParseYaml, KeepsFileOrderOfMappingEntries) {
  Value tree = parse_yaml("makes:\n  zeta: 1\n  alpha: 2\n  mid: 3\n", "test");
  const Mapping& makes = tree.find("makes")->as_map();
  ASSERT_EQ(makes.size(), 3u);
  EXPECT_EQ(makes[0].key, "zeta");
  EXPECT_EQ(makes[1].key, "alpha");
  EXPECT_EQ(makes[2].key, "mid");
}

TEST(ParseYaml, InvalidDocumentNamesTheSource) {
  try {
    parse_yaml("a: [1, 2\nb: c\n", "config.yaml");
    FAIL() << "no error raised";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("config.yaml is not valid YAML: ", 0), 0u) << e.what();
  }
}

TEST(DumpYaml, WritesSortedBlockStyleAsciiOnly) {
  Value tree{Mapping{}};
  tree.set("zeta", Value(Mapping{{"b", Value(true)}, {"a", Value(3)}}));
  tree.set("alpha", Value("中é"));
  tree.set("color", Value("#212121"));
  tree.set("flag_text", Value("yes"));
  tree.set("number_text", Value("12"));
  tree.set("path", Value("./logos/a.png"));
  tree.set("empty", Value(""));
  tree.set("nothing", Value());
  tree.set("ratio", Value(0.5));
  tree.set("list", Value(Sequence{Value(1), Value("x y")}));
  tree.set("quote", Value("it's"));

  EXPECT_EQ(dump_yaml(tree),
            "alpha: \"\\u4E2D\\xE9\"\n"
            "color: '#212121'\n"
            "empty: ''\n"
            "flag_text: 'yes'\n"
            "list:\n"
            "- 1\n"
            "- x y\n"
            "nothing: null\n"
            "number_text: '12'\n"
            "path: ./logos/a.png\n"
            "quote: 'it''s'\n"
            "ratio: 0.5\n"
            "zeta:\n"
            "  a: 3\n"
            "  b: true\n");
}

TEST(DumpYaml, EveryValueReadsBackUnchanged) {
  Value tree{Mapping{}};
  const std::vector<Value> values = {
      Value("自定义文字 ✓"),
      Value("emoji 📷"),
      Value("tab\tand\nnewline"),
      Value("back\\slash \"q\""),
      Value(":colon"),
      Value("- dash"),
      Value("a: b"),
      Value("# hash"),
      Value("trailing "),
      Value("1e5"),
      Value("0x10"),
      Value("~"),
      Value("..."),
      Value(std::string(100000, 'a')),
      Value(1e20),
      Value(-0.25),
      Value(std::int64_t{9007199254740993}),
      Value(Mapping{}),
      Value(Sequence{}),
      Value(Sequence{Value(Mapping{{"j", Value(2)}, {"k", Value("v")}})}),
  };
  for (std::size_t i = 0; i < values.size(); ++i) tree.set("k" + std::to_string(i), values[i]);

  std::string text = dump_yaml(tree);
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
  Value back = parse_yaml(text, "round trip");
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value* v = back.find("k" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, values[i]) << "value " << i << " written as:\n" << text;
  }
}

TEST(ValuePath, FindsNestedKeysAndNothingPastAScalar) {
  Value tree = parse_yaml("base:\n  quality: 90\n", "test");
  ASSERT_NE(tree.find_path("base.quality"), nullptr);
  EXPECT_EQ(tree.find_path("base.quality")->as_int(), 90);
  EXPECT_EQ(tree.find_path("base.missing"), nullptr);
  EXPECT_EQ(tree.find_path("base.quality.deeper"), nullptr);
}

}  // namespace
}  // namespace vellora::settings
