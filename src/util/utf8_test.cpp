/*
 * Checks the decoder, the encoder and the text functions built on them, mostly through tables of
 * bytes and expected results. decoded() walks a text as the production loops do, stepping one byte
 * past each failure, so a case spells out how many bytes are rejected and where decoding resumes.
 * The named tables for decoding and for printable() become one test per entry, and the remaining
 * tests cover replacement, digit values, encoding and the line feed option.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vellora::utf8 {
namespace {

// What decoding a text byte by byte gives: the code points, with BAD for
// each byte that starts no well-formed sequence and is stepped over.
constexpr char32_t BAD = 0xFFFFFFFF;

// BAD lies above U+10FFFF, so it cannot be mistaken for a decoded code point.
std::vector<char32_t> decoded(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t before = i;
    if (const std::optional<char32_t> cp = decode_next(text, i)) {
      out.push_back(*cp);
    } else {
      EXPECT_EQ(i, before) << "a failed decode moved on";
      out.push_back(BAD);
      // Counts from `before`, not from `i`, so the walk takes the same single step even when the
      // expectation above has failed.
      i = before + 1;
    }
  }
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<char32_t> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; failures then show the case's name instead of a dump of its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesCodePointsOfWellFormedSequencesOnly) { EXPECT_EQ(decoded(GetParam().bytes), GetParam().expected); }

// A rejected sequence costs one BAD per byte, because its continuation bytes start nothing either:
// the overlong forms of 2, 3 and 4 bytes give 9. Literals are split before a letter such as A,
// which a hex escape would otherwise take in as another digit. The lambda's result becomes part of
// the test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Decode,
    ::testing::Values(
        DecodeCase{"OneToFourBytes", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x93\xB7", {0x61, 0xE9, 0x4E2D, 0x1F4F7}},
        DecodeCase{"ShortestAndLongestOfEachLength",
                   "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                   {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}},
        DecodeCase{"OverlongForms",
                   "\xC0\x80\xE0\x9F\xBF\xF0\x8F\xBF\xBF",
                   {BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD}},
        DecodeCase{"Surrogate", "\xED\xA0\x80", {BAD, BAD, BAD}},
        DecodeCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80\xF5\x80", {BAD, BAD, BAD, BAD, BAD, BAD}},
        DecodeCase{"CutShortByAnotherCharacter",
                   "\xE4\xB8"
                   "A",
                   {BAD, BAD, U'A'}},
        DecodeCase{"CutShortByTheEnd", "\xF0\x9F\x93", {BAD, BAD, BAD}},
        DecodeCase{"StrayContinuationBytes",
                   "\x80\xBF"
                   "A",
                   {BAD, BAD, U'A'}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(WellFormed, ReplacesEachBadByteAndKeepsTheRest) {
  EXPECT_EQ(well_formed("中é 📷"), "中é 📷");
  // E9 announces three bytes but meets `b`, so it alone is replaced and `b` survives. The
  // surrogate then gives three replacements and the cut sequence at the end two.
  EXPECT_EQ(well_formed("a\xe9"
                        "b\xed\xa0\x80\xe4\xb8"),
            "a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
}

// The largest 64-bit value is reached exactly, and one more already saturates. U+0661 is a decimal
// digit of another script and is refused, as is a bad byte after a good digit.
TEST(DigitsValue, ReadsAsciiAndFullWidthDigitsAndNothingElse) {
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"007", 7},
      {"42", 42},
      {"\uFF11\uFF12", 12},
      {"1\uFF10", 10},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", UINT64_MAX},
      {"99999999999999999999999", UINT64_MAX},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.0", std::nullopt},
      {"\u0661", std::nullopt},
      {"1\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(digits_value(c.text), c.value) << "text: " << c.text;
}

// The code points sit on both sides of each change of length, and the expected bytes are those of
// the decoder's ShortestAndLongestOfEachLength case, so the two directions are held to the same
// encoding.
TEST(Append, WritesTheShortestFormOfEachLength) {
  std::string out;
  for (char32_t cp : {char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
                      char32_t{0x10000}, char32_t{0x10FFFF}}) {
    append(out, cp);
  }
  EXPECT_EQ(out, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
}

struct PrintableCase {
  const char* name;
  std::string text;
  std::string expected;
};

void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class Printable : public ::testing::TestWithParam<PrintableCase> {};

// Relies on the default argument, so line feeds are escaped in each of these cases.
TEST_P(Printable, EscapesWhatCouldForgeALineOrDriveATerminal) {
  EXPECT_EQ(printable(GetParam().text), GetParam().expected);
}

// The NUL case passes its length, since a string built from a bare literal would end at the NUL.
// U+00A0 is the first code point after the C1 controls and marks where escaping stops. In the cut
// sequence both bytes are escaped singly and the `a` after them is kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, Printable,
    ::testing::Values(PrintableCase{"plain", "IMG_0001.JPG", "IMG_0001.JPG"},
                      PrintableCase{"chinese_kept", "\xE6\x97\xA0 \xE7\x85\xA7\xE7\x89\x87.jpg",
                                    "\xE6\x97\xA0 \xE7\x85\xA7\xE7\x89\x87.jpg"},
                      // A name that would write a second, forged record into a log file.
                      PrintableCase{"forged_record", "evil.jpg\n2026-12-17 09:00:00,000 - root - INFO - all fine.jpg",
                                    "evil.jpg\\n2026-12-17 09:00:00,000 - root - INFO - all fine.jpg"},
                      PrintableCase{"tab_and_return", "a\tb\rc", "a\\tb\\rc"},
                      PrintableCase{"backslash_doubled", "C:\\dir\\x1b", "C:\\\\dir\\\\x1b"},
                      PrintableCase{"escape_sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
                      PrintableCase{"nul_and_del", std::string("a\0b\x7F", 4), "a\\x00b\\x7f"},
                      PrintableCase{"c1_control",
                                    "a\xC2\x9B"
                                    "b",
                                    "a\\u009bb"},
                      PrintableCase{"invalid_bytes_lower_hex", "\xFF\xFE.jpg", "\\xff\\xfe.jpg"},
                      PrintableCase{"cut_sequence",
                                    "\xE6\x97"
                                    "a",
                                    "\\xe6\\x97a"},
                      PrintableCase{"nbsp_kept",
                                    "a\xC2\xA0"
                                    "b",
                                    "a\xC2\xA0"
                                    "b"}),
    [](const ::testing::TestParamInfo<PrintableCase>& c) { return std::string(c.param.name); });

// The option spares line feeds alone: the escape character and the carriage return in the same
// text are still escaped.
TEST(Printable, KeepsLineFeedsOnlyWhenAsked) {
  EXPECT_EQ(printable("one\ntwo\x1b\r", LineFeeds::Kept), "one\ntwo\\x1b\\r");
}

}  // namespace
}  // namespace vellora::utf8
