// The bar that the console's progress displays draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellora {

// Characters between the brackets of a progress bar.
inline constexpr std::size_t PROGRESS_BAR_WIDTH = 30;

// "[####------]": `done` out of `total` as a share of PROGRESS_BAR_WIDTH
// characters, rounded down; empty when `total` is 0, full when `done` is
// `total` or more.
inline std::string progress_bar(std::uint64_t done, std::uint64_t total) {
  const std::uint64_t shown = done < total ? done : total;
  const std::size_t filled = total == 0 ? 0 : static_cast<std::size_t>(shown * PROGRESS_BAR_WIDTH / total);
  std::string bar = "[";
  bar.append(filled, '#');
  bar.append(PROGRESS_BAR_WIDTH - filled, '-');
  bar += ']';
  return bar;
}

}  // namespace vellora
