#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

// Several attributes of one element in one message.
//
// Thread-safety: as accessibility.h.

namespace platform {

// kAXErrorNotImplemented: the application does not answer multiple-attribute reads.
inline constexpr AXError kAXErrorNotImplemented = -25208;

// One attribute's place in the answer: its value, or the error its read answered, or neither
// (the null entry the system leaves for an attribute it did not fill in).
struct AXAttributeAnswer {
  std::optional<AXValue> value;
  AXError error = kAXErrorSuccess;  // the attribute's own error when it has no value
};

// The attributes' answers in order (options 0: a failing attribute gives its error in place).
// On success answers holds one entry per name; otherwise the error concerns the whole message,
// as copyAttributeValue's, or is kAXErrorNotImplemented.
AXError copyMultipleAttributeValues(const AXElement& element,
                                    const std::vector<std::string>& attributes,
                                    std::uint32_t options, std::vector<AXAttributeAnswer>& answers);

}  // namespace platform
