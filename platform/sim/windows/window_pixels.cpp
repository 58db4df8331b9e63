#include "platform/sim/windows/window_pixels.h"

#include <array>
#include <cstring>
#include <optional>

namespace platform::sim {

namespace {

std::optional<std::array<std::uint8_t, 4>> colour(const std::string& fill) {
  if ((fill.size() != 7 && fill.size() != 9) || fill[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  for (std::size_t i = 0; i + 1 < fill.size(); i += 2) {
    std::uint8_t byte = 0;
    for (std::size_t k = i + 1; k <= i + 2; ++k) {
      const char c = fill[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      byte = static_cast<std::uint8_t>(byte * 16 + digit);
    }
    rgba[i / 2] = byte;
  }
  return rgba;
}

// splitmix64: a full-period mix, so neighbouring pixels share nothing.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

common::RgbaImage windowPixels(const Window& window, std::uint32_t width, std::uint32_t height) {
  common::RgbaImage image{width, height, {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  if (image.pixels.empty()) return image;
  // Each pixel is written whole and a colour's rows are copied from the first, so that large
  // captures stay cheap under the sanitizers, whose costs are per store.
  if (window.fill == "noise") {
    const std::uint64_t seed = mix(window.id);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      const std::uint64_t bits = mix(seed ^ i);
      const std::array<std::uint8_t, 4> pixel{static_cast<std::uint8_t>(bits),
                                              static_cast<std::uint8_t>(bits >> 8),
                                              static_cast<std::uint8_t>(bits >> 16), 255};
      std::memcpy(&image.pixels[i], pixel.data(), pixel.size());
    }
    return image;
  }
  const std::array<std::uint8_t, 4> rgba =
      colour(window.fill).value_or(std::array<std::uint8_t, 4>{0, 0, 0, 255});
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (std::size_t i = 0; i < row; i += 4) std::memcpy(&image.pixels[i], rgba.data(), rgba.size());
  for (std::size_t at = row; at < image.pixels.size(); at += row) {
    std::memcpy(&image.pixels[at], image.pixels.data(), row);
  }
  return image;
}

}  // namespace platform::sim
