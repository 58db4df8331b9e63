#pragma once

#include "platform/accessibility.h"

// One accessibility element as the history's proofs and focus stamps compare it: two keys are
// equal when they name the same element.
//
// Thread-safety: a plain value (the element reference may be used from any thread).

namespace drevon {

struct HistoryElementKey {
  platform::AXElement element;

  bool operator==(const HistoryElementKey& other) const { return element == other.element; }
};

}  // namespace drevon
