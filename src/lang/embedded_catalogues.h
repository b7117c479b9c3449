// The compiled catalogues of po/, as the build embeds them
// (cmake/embed.cmake writes their definitions).
#pragma once

#include <string_view>

namespace vellora::lang::embedded {

extern const std::string_view ZH_CN_MO;
extern const std::string_view EN_MO;

}  // namespace vellora::lang::embedded
