#include "app/library_setup.h"

#include <gtest/gtest.h>
#include <vips/vips8>
// After vips8, which brings the types it uses.
#include <vips/vector.h>

namespace vellora::app {
namespace {

// The test entry sets the process up through set_up_libraries, as the
// program does, so this process shows what the program runs with.
TEST(LibrarySetup, TheImageLibraryRunsWithoutItsCacheAndItsVectorCode) {
  EXPECT_EQ(vips_cache_get_max(), 0);
  EXPECT_FALSE(vips_vector_isenabled());
}

}  // namespace
}  // namespace vellora::app
