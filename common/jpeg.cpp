#include "common/jpeg.h"

#include <turbojpeg.h>

#include <cmath>
#include <limits>
#include <memory>

namespace common {

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
  if (handle_) tjDestroy(handle_);
}

std::optional<std::vector<std::uint8_t>> JpegEncoder::encode(const RgbaImage& image,
                                                             double compressionFactor) {
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
  if (!handle_ || image.width == 0 || image.height == 0 || image.width > kMaxSide ||
      image.height > kMaxSide ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4 ||
      !(compressionFactor >= 0 && compressionFactor <= 1)) {
    return std::nullopt;
  }
  // libjpeg's quality scale runs from 1 to 100.
  const int quality = std::max(1, static_cast<int>(std::lround(compressionFactor * 100)));
  // The worst case is taken here, so that memory running out is told apart from the codec's
  // refusal (the codec would only report that it failed).
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  unsigned long size = tjBufSize(width, height, TJSAMP_420);
  if (size == static_cast<unsigned long>(-1)) return std::nullopt;
  const std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
  unsigned char* buffer = out.get();
  const int failed = tjCompress2(handle_, image.pixels.data(), width, 0, height, TJPF_RGBA, &buffer,
                                 &size, TJSAMP_420, quality, TJFLAG_NOREALLOC);
  if (failed || buffer != out.get()) return std::nullopt;
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

std::optional<RgbaImage> decodeJpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<unsigned long>::max())
    return std::nullopt;
  tjhandle handle = tjInitDecompress();
  if (!handle) return std::nullopt;
  std::optional<RgbaImage> image;
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colourspace) == 0 &&
      width > 0 && height > 0) {
    RgbaImage decoded;
    decoded.width = static_cast<std::uint32_t>(width);
    decoded.height = static_cast<std::uint32_t>(height);
    decoded.pixels.resize(std::size_t{decoded.width} * decoded.height * 4);
    if (tjDecompress2(handle, bytes.data(), bytes.size(), decoded.pixels.data(), width, 0, height,
                      TJPF_RGBA, 0) == 0) {
      image = std::move(decoded);
    }
  }
  tjDestroy(handle);
  return image;
}

}  // namespace common
