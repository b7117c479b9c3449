/*
 * Compares the quoted form of sample texts with the exact JSON expected.
 */
#include "util/json.h"

#include <gtest/gtest.h>

namespace vellora::json {
namespace {

TEST(JsonQuoted, EscapesQuotesBackslashesAndControlCharactersOnly) {
  // The explicit length 8 keeps the NUL and what follows it: 3 + 1 + 3 + 1 bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain 照片.jpg", R"("plain 照片.jpg")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nbreak\ttab\rreturn", R"("line\nbreak\ttab\rreturn")"},
      {std::string("nul\0esc\x1b", 8), R"("nul\u0000esc\u001b")"},
      {"del\x7f", "\"del\x7f\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(json::quoted(text), expected) << text;
}

}  // namespace
}  // namespace vellora::json
