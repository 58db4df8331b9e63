#pragma once

#include <sys/types.h>

#include <cstdint>

#include "drevon/core/bounds.h"
#include "platform/screen_capture.h"

// What the screenshot and the live preview share about capturing a bound window: finding it
// among the shareable content, and the pixel size to capture it at.
//
// Thread-safety: pure.

namespace drevon {

struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The shareable window with that number whose owning application is the target's process, or
// nullptr.
const platform::capture::ShareableWindow* targetWindow(
    const platform::capture::ShareableContent& content, std::uint32_t windowId, pid_t pid);

// Its points scaled so that the long side stays within a pixel limit and a point never takes
// more than the largest scale, each side truncated and at least 1.
// REQUIRES: the window's width and height are positive.
PixelSize captureSize(const Rect& points, double longSidePixels, double largestScale);

}  // namespace drevon
