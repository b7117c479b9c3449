#include "settings/value.h"

#include "settings/yaml_reader.h"
#include "settings/yaml_writer.h"

#include <gtest/gtest.h>

namespace vellora::settings {

// Failures show the value as YAML.
void PrintTo(const Value& v, std::ostream* os) { *os << dump_yaml(v); }

namespace {

TEST(ValuePath, FindsNestedKeysAndNothingPastAScalar) {
  Value tree = parse_yaml("base:\n  quality: 90\n", "test");
  ASSERT_NE(tree.find_path("base.quality"), nullptr);
  EXPECT_EQ(tree.find_path("base.quality")->as_int(), 90);
  EXPECT_EQ(tree.find_path("base.missing"), nullptr);
  EXPECT_EQ(tree.find_path("base.quality.deeper"), nullptr);
}

}  // namespace
}  // namespace vellora::settings
