#pragma once

#include <string_view>

#include <unicode/unistr.h>

// The bridge from the service's UTF-8 strings to ICU's UTF-16 ones, for the code that searches,
// matches or normalises text with ICU.
//
// Thread-safety: pure.

namespace drevon {

// The UTF-16 form of UTF-8 text (ill-formed bytes become U+FFFD).
icu::UnicodeString icuText(std::string_view text);

}  // namespace drevon
