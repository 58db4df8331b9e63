#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

// PNG encoding and decoding of 8-bit RGBA images (libpng).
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
};

class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The image as one PNG file (colour type RGBA, 8 bits, no interlacing, no ancillary chunks).
// Throws PngError for an empty image, pixels that do not match the size, a size PNG cannot hold,
// a compression level outside 0..9, or when the encoder fails.
std::vector<std::uint8_t> encodePng(const RgbaImage& image, const PngOptions& options = {});

// What callers that must reach exact size bounds take instead of calling encodePng directly, so
// that a test can hand them an encoder of its own. Same contract as encodePng.
using PngEncoder = std::function<std::vector<std::uint8_t>(const RgbaImage&)>;

// encodePng with the default options.
PngEncoder defaultPngEncoder();

// The image of a PNG file, converted to 8-bit RGBA. Absent when the bytes are not a PNG libpng
// can read.
std::optional<RgbaImage> decodePng(std::span<const std::uint8_t> bytes);

}  // namespace common
