// Test entry: the image library must be started before any test uses it.
#include <gtest/gtest.h>
#include <vips/vips8>

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
