// For tests only: a failure compared by its whole text.
#pragma once

#include "util/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora::testing {

// Expects `action` to throw vellora::Error with exactly `message`.
template <typename F>
void expect_error(F action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error raised, expected: " << message;
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace vellora::testing
