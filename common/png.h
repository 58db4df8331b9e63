#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/parallel_for.h"

// PNG encoding and decoding of 8-bit RGBA images. Encoding filters each row with a cheap choice
// of filter and deflates a large image in stripes at once (png_image_data.h); decoding is
// libpng's.
// Thread-safety: pure; calls on different threads do not interfere.

namespace common {

// Pixels row-major from the top-left, four bytes per pixel (red, green, blue, alpha), no padding
// between rows: pixels.size() == width * height * 4.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  bool operator==(const RgbaImage&) const = default;
};

struct PngOptions {
  int compressionLevel = 6;  // zlib level, 0 (store) to 9 (smallest)
  // Runs the stripes of a large image at once; empty, the calling thread encodes alone.
  ParallelFor parallel;
  // How many stripes of rows are deflated apart; 0 chooses by the image's size and, with a
  // runner, the machine's processors (one for a small image). Only the compressed bytes depend
  // on it, never the pixels.
  std::size_t stripes = 0;
};

class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The image as one PNG file (colour type RGBA, 8 bits, no interlacing, no ancillary chunks).
// Throws PngError for an empty image, pixels that do not match the size, a size PNG cannot hold,
// a compression level outside 0..9, or when the encoder fails; std::bad_alloc when memory runs
// out (on any of the threads it encodes on).
std::vector<std::uint8_t> encodePng(const RgbaImage& image, const PngOptions& options = {});

// What callers that must reach exact size bounds take instead of calling encodePng directly, so
// that a test can hand them an encoder of its own. Same contract as encodePng.
using PngEncoder = std::function<std::vector<std::uint8_t>(const RgbaImage&)>;

// encodePng with these options.
PngEncoder pngEncoder(PngOptions options);
// encodePng with the default options (one thread).
PngEncoder defaultPngEncoder();

// The image of a PNG file, converted to 8-bit RGBA. Absent when the bytes are not a PNG libpng
// can read.
std::optional<RgbaImage> decodePng(std::span<const std::uint8_t> bytes);

}  // namespace common
