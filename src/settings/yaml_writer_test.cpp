/*
 * Checks the text that dump_yaml writes and that parse_yaml turns it back into an equal tree. One
 * test compares a whole document byte for byte; the others write a tree, read it back and compare,
 * and the RoundTripCase table starts from YAML text instead. Reader and writer are tested together
 * here, so a failed round trip may come from either.
 */
#include "settings/yaml_writer.h"

#include "settings/yaml_reader.h"

#include <gtest/gtest.h>

namespace vellora::settings {

// Defined in value_test.cpp: failures show the value as YAML.
void PrintTo(const Value& v, std::ostream* os);

namespace {

TEST(DumpYaml, WritesSortedBlockStyleAsciiOnly) {
  Value tree{Mapping{}};
  // Keys are set out of order in the outer and the inner mapping, so the expected text shows
  // sorting at both levels.
  tree.set("zeta", Value(Mapping{{"b", Value(true)}, {"a", Value(3)}}));
  tree.set("alpha", Value("中é"));
  tree.set("color", Value("#212121"));
  tree.set("flag_text", Value("yes"));
  tree.set("number_text", Value("12"));
  tree.set("path", Value("./logos/a.png"));
  tree.set("empty", Value(""));
  tree.set("nothing", Value());
  tree.set("ratio", Value(0.5));
  // A list is written at the indent of its own key, while a nested mapping moves in by two, as
  // under zeta.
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
  // Among these are texts that would read as something else if left unquoted, and numbers at the
  // edge of a type: 9007199254740993 is 2^53 + 1, which a double cannot hold, and 1e20 is past the
  // range of std::int64_t.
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
  // Appended rather than "k" + std::to_string(i), which GCC 12 at -O3 takes
  // for an overlapping copy (-Wrestrict).
  const auto key = [](std::size_t i) {
    std::string k = "k";
    k += std::to_string(i);
    return k;
  };
  for (std::size_t i = 0; i < values.size(); ++i) tree.set(key(i), values[i]);

  std::string text = dump_yaml(tree);
  // The unsigned type matters: where char is signed, a byte of 0x80 or more would be negative and
  // pass.
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
  Value back = parse_yaml(text, "round trip");
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Looked up by key and not by place, since the writer's sorting puts k10 before k2.
    const Value* v = back.find(key(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, values[i]) << "value " << i << " written as:\n" << text;
  }
}

// Every value the reader accepts is written so that it reads back the same,
// and a second save writes the same bytes as the first.
struct RoundTripCase {
  const char* name;
  const char* yaml;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, WhatIsReadIsWrittenBackToReadTheSame) {
  const Value first = parse_yaml(GetParam().yaml, "./config.yaml");
  const std::string written = dump_yaml(first);
  const Value again = parse_yaml(written, "written");
  // Trees are compared, not the written text with the input, since a value may be written in
  // another form than it was read in: 1:30.5 reads as 90.5. The second dump shows that the text no
  // longer changes after one pass.
  EXPECT_EQ(again, first) << "written as:\n" << written;
  EXPECT_EQ(dump_yaml(again), written);
}

// Backslashes are doubled so that the YAML reader, not C++, decodes the escapes. In '''quoted'''
// the outer quotes delimit and each doubled one inside stands for a single quote. The numbers out
// of range are texts that resolve_plain_scalar refuses, so can_be_plain turns them down and they
// keep their quotes.
const RoundTripCase ROUND_TRIPS[] = {
    {"ByteOrderMark", "k: \"\\uFEFFmark\""},
    {"NextLine", "k: \"\\x85 next line\""},
    {"LineAndParagraphSeparators", "k: \"\\u2028 \\u2029\""},
    {"LastCodePoint", "k: \"\\U0010FFFF\""},
    {"NonCharacters", "k: \"\\uFFFE \\uFFFF\""},
    {"ControlsAndNul", "k: \"\\x7F \\x01 \\0\""},
    {"CEscapes", "k: \"\\e \\a \\b \\v \\f\""},
    {"NoBreakSpaces", "k: \"\\xA0nbsp\\xA0\""},
    {"LeadingAndTrailingBlanks", "k: \" lead and trail \""},
    {"CarriageReturnAndNewline", "k: \"\\r\\n\""},
    {"ChineseAndEmoji", "k: 中文 ✓ 📷"},
    {"SingleQuotesInside", "k: '''quoted'''"},
    {"LoneDash", "k: \"-\""},
    {"PercentFirst", "k: \"%x\""},
    {"AtSignFirst", "k: \"@x\""},
    {"BacktickFirst", "k: \"`x\""},
    {"TagMarkFirst", "k: '!x'"},
    {"AnchorMarkFirst", "k: '&x'"},
    {"AliasMarkFirst", "k: '*x'"},
    {"LoneBar", "k: '|'"},
    {"LoneGreaterThan", "k: '>'"},
    {"QuestionMarkAndBlank", "k: '? x'"},
    {"DocumentStart", "k: '---'"},
    {"DocumentEnd", "k: '...'"},
    {"MergeKeyAsText", "k: '<<'"},
    {"ColonBlankAndHash", "k: 'a: b # c'"},
    {"DotUnderscore", "k: ._"},
    {"FloatOutOfRangeAsText", "k: '.5e+999'"},
    {"IntegerOutOfRangeAsText", "k: '99999999999999999999'"},
    {"SmallestDouble", "k: 5.0e-324"},
    {"NegativeZero", "k: -0.0"},
    {"LargestDouble", "k: 1.7976931348623157e+308"},
    {"Sexagesimal", "k: 1:30.5"},
    {"OctalPrefix", "k: 0o17"},
    {"Date", "k: 2001-12-14"},
    {"SmallestInteger", "k: -9223372036854775808"},
    {"FloatTag", "k: !!float 3"},
    {"NestedFlowCollections", "k: [[], {}, [[1]], [{a: b}], ~]"},
    {"DottedKey", "\"a.b\": 1"},
    {"EmptyKey", "\"\": 1"},
    {"NullAsTextKey", "'null': 1"},
    {"NullKey", "~: 1"},
    {"NumberAsTextKey", "'1': 1"},
    {"BooleanAsTextKey", "'true': 1"},
    {"KeyWithNewline", "\"a\\nb\": 1"},
    {"TabKey", "\"\\t\": 1"},
    {"DashAndBlankKey", "'- x': 1"},
    {"QuestionMarkAndBlankKey", "'? x': 1"},
    {"MergeKey", "'<<': 1"},
    {"ChineseKey", "中: 1"},
    {"ColonAndBlankKey", "'a: b': 1"},
};

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(RoundTrip, LongKeysAndTextsReadBack) {
  // In sorted order, as they are written.
  Value tree{Mapping{}};
  tree.set(std::string(300, '1'), Value(std::string(300, '1')));
  // This key and the next two pass 1000 characters and take the "? " form, before a text, a list
  // and a mapping; the 300 digits above stay on one line with their colon.
  tree.set(std::string(2000, 'k'), Value(std::string(2000, '9')));
  tree.set(std::string(1200, 'l'), Value(Sequence{Value(1)}));
  tree.set(std::string(1500, 'm'), Value(Mapping{{"a", Value(1)}}));
  // The long key opens a mapping inside a list item, so its "? " shares the line of the dash and
  // its colon stands two columns in on the next.
  tree.set("n", Value(Sequence{Value(Mapping{{std::string(1100, 'o'), Value(Mapping{{"p", Value(2)}})}})}));
  EXPECT_EQ(parse_yaml(dump_yaml(tree), "written"), tree);
}

TEST(DumpYaml, ABytePastUtf8IsWrittenAsTheReplacementCharacter) {
  Value tree{Mapping{}};
  // \xe9 announces continuation bytes that do not follow and gives one U+FFFD; \xed\xa0\x80 would
  // encode a surrogate, which UTF-8 forbids, and gives one for each of its three bytes.
  tree.set("custom", Value("in\xe9put \xed\xa0\x80"));
  const std::string written = dump_yaml(tree);
  EXPECT_EQ(written, "custom: \"in\\uFFFDput \\uFFFD\\uFFFD\\uFFFD\"\n");
  EXPECT_EQ(*parse_yaml(written, "written").find("custom"),
            Value("in\xEF\xBF\xBDput \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"));
}
}  // namespace
}  // namespace vellora::settings
