// A settings file as the YAML reader gets it. Text the reader refuses ends
// in vellora::Error; anything else is a fault. A tree it reads is written
// out and read again, and must then write out the same text: the writer
// promises text that the reader gives back unchanged. (Written texts are
// compared rather than trees, so that a NaN, which equals nothing, still
// compares.)
#include "fuzz_check.h"
#include "settings/yaml_reader.h"
#include "settings/yaml_writer.h"
#include "util/errors.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora::settings;
  std::optional<Value> tree;
  try {
    tree = parse_yaml(std::string_view(reinterpret_cast<const char*>(data), size), "config.yaml");
  } catch (const vellora::Error&) {
    return 0;
  }
  const std::string written = dump_yaml(*tree);
  std::optional<Value> again;
  try {
    again = parse_yaml(written, "written");
  } catch (const vellora::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    vellora::fuzz::check(false, "the written text of a tree read is read again");
  }
  vellora::fuzz::check(dump_yaml(*again) == written, "a tree read back from its written text writes the same text");
  return 0;
}
