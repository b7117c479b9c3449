#include "settings/keys.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace vellora::settings {
namespace {

// keys::ALL is kept by hand; a key defined but left out of it would be
// skipped by check_every_key() and unknown to value_key_at(), so no --set
// could reach it.
TEST(KeyTable, AllHoldsEveryKeyDefinedInTheOrderOfDefinition) {
  const std::string header = testing::read_text(std::string(VELLORA_SOURCE_DIR) + "/src/settings/keys.h");
  const std::regex definition(R"(inline\s+constexpr\s+Key\s+[A-Z0-9_]+\s*\{\s*\.path\s*=\s*"([^"]*)\")");
  std::vector<std::string> defined;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), definition); it != std::sregex_iterator(); ++it) {
    defined.push_back((*it)[1]);
  }
  std::vector<std::string> listed;
  for (const Key* key : keys::ALL) listed.emplace_back(key->path);
  EXPECT_EQ(listed, defined);
}

}  // namespace
}  // namespace vellora::settings
