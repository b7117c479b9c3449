// The --set arguments of a command line, one a line ("KEY=VALUE"), as the
// program reads them: split at the first '=', then the override layer, which
// reads each value as a plain YAML scalar and holds it against its key. A
// malformed argument or unknown key ends in app::UsageError and a value the
// key cannot hold in vellora::Error; anything else is a fault. A layer
// that is made must hold every key given.
#include "app/command_line.h"
#include "fuzz_check.h"
#include "util/errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora::app;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Override> overrides;
  try {
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      overrides.push_back(parse_set(std::string(text.substr(start, end - start))));
      start = end + 1;
    }
    const vellora::settings::Value layer = override_layer(overrides);
    for (const Override& o : overrides) {
      vellora::fuzz::check(layer.find_path(o.key) != nullptr, "the override layer holds every key given");
    }
  } catch (const vellora::Error&) {
  }
  return 0;
}
