// Entry point of the test binary: libvips must be started once before any
// test touches an image.
#include <gtest/gtest.h>
#include <vips/vips8>

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) vips_error_exit("cannot start libvips");
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  vips_shutdown();
  return status;
}
