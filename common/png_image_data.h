#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/parallel_for.h"

// The image data of a PNG file: the filtered rows as one zlib stream, deflated in stripes of rows
// that can run at once, the way parallel gzip tools do. Each stripe is deflated on its own with
// the end of the rows before it as its dictionary (so matches still reach across the seam) and
// ends with a sync flush on a byte boundary; the stripes' Adler-32s combine into the stream's.
//
// Thread-safety: pure; the stripes run on the runner's threads.

namespace common {

// A run of the stream's bytes and the CRC-32 of those bytes alone, so that a chunk's CRC can be
// combined from its pieces without reading them again.
struct StreamPiece {
  std::vector<std::uint8_t> bytes;
  std::uint32_t crc = 0;
};

// The zlib stream of the rows of an 8-bit RGBA image (height rows of rowBytes bytes) at the zlib
// level, in `stripes` stripes of whole rows (1 <= stripes <= height): the zlib header, one piece
// per stripe, then the Adler-32. With an empty runner the stripes run one after another.
// Throws PngError when zlib fails, std::bad_alloc when memory runs out.
std::vector<StreamPiece> deflateImageData(const std::uint8_t* pixels, std::size_t rowBytes,
                                          std::size_t height, int level, std::size_t stripes,
                                          const ParallelFor& parallel);

}  // namespace common
