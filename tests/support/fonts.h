// The fonts the tests draw and measure with, named once: DejaVu Sans from
// fonts-dejavu-core, which scripts/install-deps.sh --tests installs.
#pragma once

namespace vellora::testing {

// The regular weight; the shipped settings use it for all plain texts.
inline constexpr const char* REGULAR_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The bold weight of the same family.
inline constexpr const char* BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

}  // namespace vellora::testing
