// The test binary's entry point: starts libvips once before any test runs.
#include <gtest/gtest.h>
#include <vips/vips8>

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  vips_shutdown();
  return status;
}
