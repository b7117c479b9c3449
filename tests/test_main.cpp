// Test entry: the process is set up as the program sets itself up
// (app::set_up_libraries) before any test uses the image library.
#include "app/library_setup.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (!vellora::app::set_up_libraries(argv[0])) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
