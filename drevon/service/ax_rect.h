#pragma once

#include <optional>

#include "drevon/core/bounds.h"
#include "platform/accessibility.h"

// An accessibility element's frame in global display points.
//
// Thread-safety: may be called from any thread.

namespace drevon {

// The element's position and size, when both read as a point and a size, its corner lies within
// 100000 points of the origin and its width and height are above 0 and at most 100000.
std::optional<Rect> axRect(const platform::AXElement& element);

}  // namespace drevon
