// An EXIF block as a photo carries it, edited in place as an output's block
// is: the orientation set to normal, and the GPS data taken out. An edit may
// refuse a block with vellora::Error; anything else is a fault.
//
// The promises checked on every block: an edit never changes the block's
// length; a refused edit leaves it as it was, and so does remove_gps() when
// it finds no GPS data; once remove_gps() has returned, no GPS directory is
// left that a reader could reach, and after it has taken GPS data out a
// second call finds none.
#include "fuzz_check.h"
#include "photo/exif_block.h"
#include "util/errors.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using vellora::fuzz::check;

// The outcome of one edit on a copy of `input`: true or false as the edit
// returned, nothing when it refused.
template <typename Edit>
std::optional<bool> edit(const std::string& input, std::string& block, Edit edit_block) {
  block = input;
  try {
    const bool changed = edit_block(block);
    check(block.size() == input.size(), "an edit keeps the block's length");
    return changed;
  } catch (const vellora::Error&) {
    check(block == input, "a refused edit leaves the block as it was");
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora::photo;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string block;

  edit(input, block, set_orientation_normal);

  const std::optional<bool> removed = edit(input, block, remove_gps);
  if (!removed) return 0;
  // Whether it took anything out or found nothing to take, a block that
  // remove_gps() accepted leads a reader to no GPS data.
  check(!has_reachable_gps(block), "no GPS directory is reachable once remove_gps has returned");
  if (!*removed) {
    check(block == input, "a block without GPS data comes back byte for byte");
  } else {
    std::string again = block;
    try {
      check(!remove_gps(again), "a second remove_gps finds no GPS data");
    } catch (const vellora::Error&) {
      check(again == block, "a refused edit leaves the block as it was");
    }
  }
  return 0;
}
