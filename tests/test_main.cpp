// Test entry: the image library is started, its messages routed and its
// cache and vector code switched off as the program does, before any test
// uses it.
#include "app/library_log.h"

#include <gtest/gtest.h>
#include <vips/vips8>
// After vips8, which brings the types it uses.
#include <vips/vector.h>

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  vellora::app::install_library_log_handler();
  vips_cache_set_max(0);
  vips_vector_set_enabled(FALSE);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
