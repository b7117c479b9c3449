// The bytes of a compiled message catalogue, as lang::Catalogue reads them,
// and its Plural-Forms rule. Bytes that are no catalogue end in
// lang::CatalogueError; anything else is a fault. A catalogue that is read
// hands out only texts inside its bytes, each ending with a NUL byte there,
// and its plural rule picks a form below its count for any n.
#include "fuzz_check.h"
#include "lang/catalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

void check_inside(const char* text, std::string_view bytes) {
  if (text == nullptr) return;
  const char* end = bytes.data() + bytes.size();
  vellora::fuzz::check(text >= bytes.data() && text < end, "a text lies inside the catalogue's bytes");
  vellora::fuzz::check(std::memchr(text, '\0', static_cast<std::size_t>(end - text)) != nullptr,
                       "a text ends with a NUL inside the catalogue's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora::lang;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Catalogue catalogue(bytes);
    for (const Catalogue::Entry& entry : catalogue.entries()) {
      check_inside(catalogue.find(entry.context, entry.msgid), bytes);
      for (const unsigned long n : {0ul, 1ul, 2ul, 5ul, 11ul, 101ul, ~0ul}) {
        check_inside(catalogue.find_plural(entry.context, entry.msgid, n), bytes);
      }
    }
  } catch (const CatalogueError&) {
  }
  // The same bytes as a Plural-Forms value.
  try {
    const PluralRule rule(bytes);
    for (const unsigned long n : {0ul, 1ul, 2ul, 3ul, 7ul, 11ul, 22ul, 100ul, 1000001ul, ~0ul}) {
      vellora::fuzz::check(rule.form_for(n) < rule.forms(), "the form picked is below the count of forms");
    }
  } catch (const CatalogueError&) {
  }
  return 0;
}
