// Arbitrary bytes as the HTML of a "paste" action, as an agent supplies it: the representations
// keep to their limits, and the plain text shows nothing of a skipped element.

#include <cstddef>
#include <cstdint>

#include "fuzz/paste_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html = fuzz::text(data, size);
  fuzz::checkRepresentations(html, "html", nullptr, std::string(html));
  return 0;
}
