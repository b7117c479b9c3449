#include "settings/yaml_writer.h"

#include "settings/yaml_reader.h"

#include <gtest/gtest.h>

namespace vellora::settings {

// Defined in value_test.cpp: failures show the value as YAML.
void PrintTo(const Value& v, std::ostream* os);

namespace {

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

// Every value the reader accepts is written so that it reads back the same,
// and a second save writes the same bytes as the first.
class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, WhatIsReadIsWrittenBackToReadTheSame) {
  const Value first = parse_yaml(GetParam(), "./config.yaml");
  const std::string written = dump_yaml(first);
  const Value again = parse_yaml(written, "written");
  EXPECT_EQ(again, first) << "written as:\n" << written;
  EXPECT_EQ(dump_yaml(again), written);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip,
                         ::testing::Values("k: \"\\uFEFFmark\"", "k: \"\\x85 next line\"", "k: \"\\u2028 \\u2029\"",
                                           "k: \"\\U0010FFFF\"", "k: \"\\uFFFE \\uFFFF\"", "k: \"\\x7F \\x01 \\0\"",
                                           "k: \"\\e \\a \\b \\v \\f\"", "k: \"\\xA0nbsp\\xA0\"",
                                           "k: \" lead and trail \"", "k: \"\\r\\n\"", "k: 中文 ✓ 📷", "k: '''quoted'''",
                                           "k: \"-\"", "k: \"%x\"", "k: \"@x\"", "k: \"`x\"", "k: '!x'", "k: '&x'",
                                           "k: '*x'", "k: '|'", "k: '>'", "k: '? x'", "k: '---'", "k: '...'", "k: '<<'",
                                           "k: 'a: b # c'", "k: ._", "k: '.5e+999'", "k: '99999999999999999999'",
                                           "k: 5.0e-324", "k: -0.0", "k: 1.7976931348623157e+308", "k: 1:30.5",
                                           "k: 0o17", "k: 2001-12-14", "k: -9223372036854775808", "k: !!float 3",
                                           "k: [[], {}, [[1]], [{a: b}], ~]", "\"a.b\": 1", "\"\": 1", "'null': 1",
                                           "~: 1", "'1': 1", "'true': 1", "\"a\\nb\": 1", "\"\\t\": 1", "'- x': 1",
                                           "'? x': 1", "'<<': 1", "中: 1", "'a: b': 1"),
                         [](const auto& tc) { return "Case" + std::to_string(tc.index); });

TEST(RoundTrip, LongKeysAndTextsReadBack) {
  // In sorted order, as they are written.
  Value tree{Mapping{}};
  tree.set(std::string(300, '1'), Value(std::string(300, '1')));
  tree.set(std::string(2000, 'k'), Value(std::string(2000, '9')));
  tree.set(std::string(1200, 'l'), Value(Sequence{Value(1)}));
  tree.set(std::string(1500, 'm'), Value(Mapping{{"a", Value(1)}}));
  tree.set("n", Value(Sequence{Value(Mapping{{std::string(1100, 'o'), Value(Mapping{{"p", Value(2)}})}})}));
  EXPECT_EQ(parse_yaml(dump_yaml(tree), "written"), tree);
}

TEST(DumpYaml, ABytePastUtf8IsWrittenAsTheReplacementCharacter) {
  Value tree{Mapping{}};
  tree.set("custom", Value("in\xe9put \xed\xa0\x80"));
  const std::string written = dump_yaml(tree);
  EXPECT_EQ(written, "custom: \"in\\uFFFDput \\uFFFD\\uFFFD\\uFFFD\"\n");
  EXPECT_EQ(*parse_yaml(written, "written").find("custom"),
            Value("in\xEF\xBF\xBDput \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"));
}
}  // namespace
}  // namespace vellora::settings
