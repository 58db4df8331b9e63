#pragma once

#include <cstdint>

#include "drevon/service/bounds.h"

// The pixel size at which a window is captured: its points scaled so that the long side stays
// within a pixel limit and a point never takes more than the largest scale, each side truncated
// and at least 1.
//
// Thread-safety: pure.

namespace drevon {

struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// REQUIRES: the window's width and height are positive.
PixelSize captureSize(const Rect& points, double longSidePixels, double largestScale);

}  // namespace drevon
