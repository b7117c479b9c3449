// What the fuzz targets share: a broken promise ends the run with abort(),
// which the fuzzer records as a crash with its input and the replay driver
// as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace vellora::fuzz {

inline void check(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

}  // namespace vellora::fuzz
