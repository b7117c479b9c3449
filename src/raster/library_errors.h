// For the raster units: libvips reports its failures as vips::VError; the
// callers of raster functions see vellora::Error with what was asked in
// front.
#pragma once

#include "util/errors.h"

#include <vips/vips8>

#include <string>

namespace vellora::raster {

template <class F>
auto wrap_library(const std::string& what, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const vips::VError& e) {
    throw Error(what + ": " + e.what());
  }
}

}  // namespace vellora::raster
