#pragma once

#include <optional>

#include "drevon/service/bounds.h"
#include "platform/accessibility.h"

// An accessibility element's frame in global display points.
//
// Thread-safety: may be called from any thread.

namespace drevon {

// The element's position and size, when both read as a point and a size.
std::optional<Rect> axRect(const platform::AXElement& element);

}  // namespace drevon
