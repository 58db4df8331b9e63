#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/png.h"
#include "platform/queue.h"

// A captured frame as a PNG small enough to attach: smaller than maximumPNGByteCount, shrinking
// the image as often as needed, at most 20 times.
//
// Thread-safety: pure; runs on the caller's thread.

namespace tamsel {

// The image redrawn at width x height pixels with high-quality interpolation (RGBA, alpha
// premultiplied while drawing). Absent when either side is below 1.
std::optional<common::RgbaImage> resizedImage(const common::RgbaImage& image, std::int64_t width,
                                              std::int64_t height);

// The PNG of the image, or of the last shrunk image once a PNG was smaller than
// maximumPNGByteCount. Throws PictavFailure "png_encoding_failed" when the encoder gives
// nothing (throws common::PngError) or runs out of memory in any pass (the message then says
// so), "png_too_large" when 20 passes did not suffice, the image could not shrink further or a
// redraw failed.
std::vector<std::uint8_t> encodePNGUnderAttachmentLimit(
    const common::RgbaImage& image, const common::PngEncoder& encoder = common::pngEncoder(
                                        {.parallel = platform::concurrentPerform}));

}  // namespace tamsel
