/*
 * Checks how settings text becomes a Value tree: what plain and quoted scalars read as, which
 * texts are refused, and how far aliases may grow. The tables of ScalarCase and FileCase feed
 * parameterized tests that hand each row to parse_yaml and compare the result, while read_scalar,
 * mapping order and repeated aliases have tests of their own. Messages are compared whole, save
 * for the parser's own words about invalid YAML, so new wording in the reader needs a change here
 * too.
 */
#include "settings/yaml_reader.h"

#include "settings/yaml_writer.h"
#include "util/errors.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellora::settings {

// Defined in value_test.cpp: failures show the value as YAML.
void PrintTo(const Value& v, std::ostream* os);

namespace {

// The yaml text is read as the value of k in a one-line document. The name becomes part of a test
// name, so it must be unique in the table and hold just letters, digits or underscores.
struct ScalarCase {
  const char* name;
  const char* yaml;  // the value after "k: "
  Value expected;
};

void PrintTo(const ScalarCase& c, std::ostream* os) { *os << "k: " << c.yaml; }

class ScalarResolution : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarResolution, PlainScalarsFollowYaml11AndQuotedStayText) {
  const ScalarCase& c = GetParam();
  // Reading a whole document lets quoted and tagged values share the table. The empty text leaves
  // "k: " alone, which must give a null under k, not a missing key.
  Value tree = parse_yaml(std::string("k: ") + c.yaml + "\n", "test");
  const Value* v = tree.find("k");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, c.expected) << "yaml: " << c.yaml << ", got " << v->description();
}

// Worked out: 0x1F is 1*16 + 15 = 31, 017 is 1*8 + 7 = 15, 0b101 is 4 + 1 = 5 and 1:30 is 1*60 +
// 30 = 90. An exponent counts as a number only with a dot before it, so 1.0e+2 is 100.0 while 1e5
// stays text.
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

// A value given alone (a --set value) reads as the file's value after
// "k: " does, quotes included; only a leading '#', a comment in the file,
// stays text.
TEST(ReadScalar, AValueAloneReadsAsInTheFileQuotesIncluded) {
  // Backslashes are doubled for C++, so the reader itself sees \t and must turn it into a tab. The
  // text it's does not open with a quote, so it is read plain and keeps its apostrophe; 0x50 is
  // 5*16 = 80.
  const std::pair<const char*, Value> cases[] = {
      {"'#f3efe6'", Value("#f3efe6")}, {"\"#f3efe6\"", Value("#f3efe6")},   {"#f3efe6", Value("#f3efe6")},
      {"'it''s'", Value("it's")},     {"\"tab\\there\"", Value("tab\there")}, {"it's", Value("it's")},
      {"'yes'", Value("yes")},        {"yes", Value(true)},                   {"0x50", Value(80)},
      {"''", Value("")},              {"~", Value()},                         {"'a' # note", Value("a")},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read_scalar(text, "--set k"), expected) << text;
  }
}

TEST(ReadScalar, AQuotedScalarMustBeTheWholeValue) {
  // Each text opens with a quote but fails as one scalar: the quote stays open, something other
  // than a comment follows it, or \q is no YAML escape. The loop variable is a std::string because
  // the message below is joined with +.
  for (const std::string text : {"'unclosed", "\"a\" b", "'a'x", "'a': b", "'a'\nb: 1", "\"bad \\q escape\""}) {
    try {
      read_scalar(text, "--set k");
      ADD_FAILURE() << text << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "--set k: " + text + " is not one quoted text");
    }
  }
}

TEST(ParseYaml, KeepsFileOrderOfMappingEntries) {
  // zeta, alpha, mid is neither rising nor falling order, so a mapping that sorted its keys would
  // fail here.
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
    // rfind from position 0 can match only at the start, so this checks a prefix and leaves the
    // parser's own words open.
    EXPECT_EQ(std::string(e.what()).rfind("config.yaml is not valid YAML: ", 0), 0u) << e.what();
  }
}

// ---------------------------------------------------------------- hostile files

struct FileCase {
  const char* name;
  // A std::string and not a char pointer, so that a row can hold zero bytes by giving its length.
  std::string bytes;
  std::string error;  // the whole message, or empty when the file reads
  Value expected;     // the tree read, when it reads
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Each k holds the next one, as line i is indented by 2*i blanks: a depth of 3 gives k: at columns
// 0, 2 and 4. The text grows with the square of the depth, so 600 levels take 600*599 blanks and
// 1800 other characters, 361200 in all.
std::string nested_block(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += std::string(static_cast<std::size_t>(i) * 2, ' ') + "k:\n";
  return out;
}

Value map_of(std::vector<MapEntry> entries) { return Value(Mapping(std::move(entries))); }

class HostileFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(HostileFile, IsRefusedWithLineKeyAndReasonOrReadsAsWritten) {
  const FileCase& c = GetParam();
  try {
    const Value tree = parse_yaml(c.bytes, "./config.yaml");
    // Reached only when nothing was thrown. A row that names an error fails here, since its
    // message is not empty.
    EXPECT_EQ(c.error, "") << "read although it should fail";
    EXPECT_EQ(tree, c.expected);
  } catch (const Error& e) {
    // A row that should read has an empty error, so an exception fails it here and shows the
    // message.
    EXPECT_EQ(std::string(e.what()), c.error);
  }
}

// In WholeNumbersAtBothEnds, 2562047788015215:30:07 is 2562047788015215*3600 + 30*60 + 7 =
// 9223372036854775807, the largest std::int64_t. In RealNumberForms, -1:30.5 is -(60 + 30.5) =
// -90.5, the sign covering both parts. Rows with zero bytes pass a length (10 and 12), as a bare
// literal would end at the first zero. Literals are split where an escape would swallow the next
// character: \xBF would take the a as a hex digit, \0 the 1 as an octal one.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileFile,
    ::testing::Values(
        FileCase{"EncodedSurrogate",
                 "base:\n  input_dir: ./in\xed\xa0\x80put\n",
                 "./config.yaml, line 2: not UTF-8 text (byte 0xED); save the file as UTF-8",
                 {}},
        FileCase{"PastTheLastCodePoint",
                 "a: 1\nb: x\xf4\x90\x80\x80\n",
                 "./config.yaml, line 2: not UTF-8 text (byte 0xF4); save the file as UTF-8",
                 {}},
        FileCase{"FiveByteLead",
                 "a: 1\n\nc: \xf7\xbf\xbf\xbf\n",
                 "./config.yaml, line 3: not UTF-8 text (byte 0xF7); save the file as UTF-8",
                 {}},
        FileCase{"Latin1Path",
                 "input_dir: ./in\xe9put\n",
                 "./config.yaml, line 1: not UTF-8 text (byte 0xE9); save the file as UTF-8",
                 {}},
        FileCase{"Utf16WithMark",
                 std::string("\xff\xfe"
                             "a\0:\0 \0"
                             "1\0",
                             10),
                 "./config.yaml, line 1: not UTF-8 text (byte 0xFF); save the file as UTF-8",
                 {}},
        FileCase{"ZeroByte",
                 std::string("a: 1\nb: x\0y\n", 12),
                 "./config.yaml, line 2: not UTF-8 text (byte 0x00); save the file as UTF-8",
                 {}},
        FileCase{"RealNumberPastTheRange",
                 "base:\n  quality: 1.0e+999\n",
                 "./config.yaml, line 2, key 'base.quality': 1.0e+999 is out of range for a real number",
                 {}},
        FileCase{"SexagesimalPastTheRange",
                 "base:\n  quality: 99999999999999999999:00\n",
                 "./config.yaml, line 2, key 'base.quality': 99999999999999999999:00 is too large for a whole number",
                 {}},
        FileCase{"WholeNumberPastTheRange",
                 "base:\n  quality: 99999999999999999999999\n",
                 "./config.yaml, line 2, key 'base.quality': 99999999999999999999999 is too large for a whole number",
                 {}},
        FileCase{"OneAboveTheLargest",
                 "q: 9223372036854775808\n",
                 "./config.yaml, line 1, key 'q': 9223372036854775808 is too large for a whole number",
                 {}},
        FileCase{"HexOneAboveTheLargest",
                 "q: 0x8000000000000000\n",
                 "./config.yaml, line 1, key 'q': 0x8000000000000000 is too large for a whole number",
                 {}},
        FileCase{"InAList",
                 "makes:\n- 1\n- 0b11111111111111111111111111111111111111111111111111111111111111111\n",
                 "./config.yaml, line 3, key 'makes[1]': "
                 "0b11111111111111111111111111111111111111111111111111111111111111111 is too large for a whole number",
                 {}},
        FileCase{"WholeNumbersAtBothEnds",
                 "max: 9223372036854775807\nmin: -9223372036854775808\nhex: -0x8000000000000000\n"
                 "six: 2562047788015215:30:07\n",
                 "",
                 map_of({{"max", Value(std::numeric_limits<std::int64_t>::max())},
                         {"min", Value(std::numeric_limits<std::int64_t>::min())},
                         {"hex", Value(std::numeric_limits<std::int64_t>::min())},
                         {"six", Value(std::numeric_limits<std::int64_t>::max())}})},
        FileCase{"RealNumberForms", "q: 5.0e-324\nr: -0.0\ns: 1.\nt: -1:30.5\n", "",
                 map_of({{"q", Value(5e-324)}, {"r", Value(-0.0)}, {"s", Value(1.0)}, {"t", Value(-90.5)}})},
        FileCase{"FloatFormWithoutDigitsIsText", "q: ._\n", "", map_of({{"q", Value("._")}})},
        // Past the parser's limit near line 500; every start of the test
        // binary builds this text, so it is kept well short of megabytes.
        FileCase{"BlockNested600Deep",
                 nested_block(600),
                 "./config.yaml, line 499: lists and mappings are nested too deeply",
                 {}},
        FileCase{"FlowNested5000Deep",
                 std::string(5000, '[') + std::string(5000, ']'),
                 "./config.yaml, line 1: lists and mappings are nested too deeply",
                 {}},
        FileCase{"AliasInsideItsOwnAnchor",
                 "a: &x [1, *x]\n",
                 "./config.yaml, line 1, key 'a[1]': an alias refers to the value it is part of",
                 {}},
        FileCase{"RepeatedKeyLastWinsAtTheFirstPlace", "a: 1\nb: 2\na: 3\n", "",
                 map_of({{"a", Value(3)}, {"b", Value(2)}})},
        FileCase{"AliasesCopyTheirAnchor", "x: &v [1, {k: &t two}]\ny: *v\nz: *t\n", "",
                 map_of({{"x", Value(Sequence{Value(1), map_of({{"k", Value("two")}})})},
                         {"y", Value(Sequence{Value(1), map_of({{"k", Value("two")}})})},
                         {"z", Value("two")}})},
        FileCase{"NullAndListKeys", "~: 1\n? [a, b]\n: 2\n", "", map_of({{"null", Value(1)}, {"", Value(2)}})},
        FileCase{"OnlyTheFirstDocument", "a: 1\n---\nb: 2\n", "", map_of({{"a", Value(1)}})},
        FileCase{"ByteOrderMark",
                 "\xEF\xBB\xBF"
                 "a: 1\n",
                 "", map_of({{"a", Value(1)}})}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Eight levels of ten aliases each would make a hundred million values.
TEST(ParseYaml, AliasesThatWouldRepeatTooMuchAreRefused) {
  // l0 is a list of ten texts, and the loop adds l1 to l8, each ten aliases of the level before:
  // l1 stands for a hundred texts, l2 for a thousand.
  std::string laughs = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int level = 1; level <= 8; ++level) {
    const std::string prev = "*l" + std::to_string(level - 1);
    laughs += fmt::format("l{0}: &l{0} [{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}]\n", level, prev);
  }
  try {
    parse_yaml(laughs, "./config.yaml");
    FAIL() << "an alias bomb was read";
  } catch (const Error& e) {
    // l0 counts 83 characters in 11 values: 3 for the list, 8 for each
    // "lol" (its letters, a line end and an indent of 4 at depth 2). A copy
    // one level deeper indents each of the 11 values by two more: 105. So l1 to l3 add 163550 through their aliases,
    // each alias in l4 171975, and its fifth passes the million.
    EXPECT_EQ(std::string(e.what()),
              "./config.yaml, line 5, key 'l4[4]': aliases would add more than 1000000 characters to the settings; "
              "they are refused as too large");
  }
  // Three levels read whole.
  const Value tree = parse_yaml(laughs.substr(0, laughs.find("l3:")), "./config.yaml");
  // The cut at the first "l3:" keeps l0, l1 and l2, whose aliases add 10*105 + 10*1275 = 13800
  // characters, well below the limit.
  const Value& top = *tree.find("l2");
  ASSERT_EQ(top.as_list().size(), 10u);
  // The indexes go from l2 through a copy of l1 and a copy of l0 to the text. Taking the last
  // place at each level shows that the lists were filled to their ends.
  EXPECT_EQ(top.as_list()[9].as_list()[9].as_list()[9], Value("lol"));
}
}  // namespace
}  // namespace vellora::settings
