#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/png.h"

// JPEG encoding and decoding of 8-bit RGBA images (libjpeg-turbo). Alpha is dropped: JPEG has
// none.
//
// Thread-safety: a JpegEncoder is used by one thread at a time (it keeps its codec state between
// images, so a stream of frames sets it up once); decodeJpeg is pure.

namespace common {

class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // The image as one baseline JFIF file with 4:2:0 chroma at the compression factor (0 smallest
  // to 1 best). Absent for an empty image, pixels that do not match the size, a factor outside
  // 0..1, or when the codec fails. Throws std::bad_alloc when there is no memory for the file.
  std::optional<std::vector<std::uint8_t>> encode(const RgbaImage& image, double compressionFactor);

 private:
  void* handle_;
};

// The image of a JPEG file as opaque RGBA. Absent when the bytes are not a JPEG the codec reads.
std::optional<RgbaImage> decodeJpeg(std::span<const std::uint8_t> bytes);

}  // namespace common
