#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pixels of the simulated desktop's file icons: one solid colour per file, so that a test
// can tell icons apart, encoded as PNG and, when a size is asked for, padded to exactly that
// many bytes with a private ancillary chunk that every PNG reader skips.
//
// Thread-safety: pure.

namespace platform::sim {

// The smallest padded size: natural icon PNGs of a few hundred pixels square are smaller than
// this by more than the 12 bytes of a chunk.
inline constexpr std::int64_t kMinimumPaddedIconPngBytes = 4096;

// The icon of the file at path as a PNG of pixels x pixels. bytes 0: the natural size; else
// exactly that many bytes (the natural size when that is too large to pad to bytes).
std::vector<std::uint8_t> iconPng(const std::string& path, std::uint32_t pixels,
                                  std::int64_t bytes);

}  // namespace platform::sim
