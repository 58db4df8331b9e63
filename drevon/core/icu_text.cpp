#include "drevon/core/icu_text.h"

namespace drevon {

icu::UnicodeString icuText(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace drevon
