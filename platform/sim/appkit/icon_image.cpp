#include "platform/sim/appkit/icon_image.h"

#include <zlib.h>

#include <functional>

#include "common/png.h"

namespace platform::sim {

namespace {

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((value >> shift) & 0xff);
}

// Inserts a private, safe-to-copy ancillary chunk ("siMp") before IEND so that the whole file
// has exactly `bytes` bytes, when it is small enough for that.
void padTo(std::vector<std::uint8_t>& png, std::size_t bytes) {
  constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
  constexpr std::size_t kIendSize = 12;
  if (png.size() + kChunkOverhead > bytes) return;
  const std::size_t dataSize = bytes - png.size() - kChunkOverhead;
  std::vector<std::uint8_t> chunk;
  appendBigEndian(chunk, static_cast<std::uint32_t>(dataSize));
  const std::uint8_t type[] = {'s', 'i', 'M', 'p'};
  chunk.insert(chunk.end(), std::begin(type), std::end(type));
  chunk.resize(chunk.size() + dataSize, 0);
  const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(4 + dataSize));
  appendBigEndian(chunk, static_cast<std::uint32_t>(crc));
  png.insert(png.end() - kIendSize, chunk.begin(), chunk.end());
}

}  // namespace

std::vector<std::uint8_t> iconPng(const std::string& path, std::uint32_t pixels,
                                  std::int64_t bytes) {
  const std::size_t seed = std::hash<std::string>{}(path);
  const std::uint8_t colour[] = {static_cast<std::uint8_t>(seed),
                                 static_cast<std::uint8_t>(seed >> 8),
                                 static_cast<std::uint8_t>(seed >> 16), 255};
  common::RgbaImage image{pixels, pixels, {}};
  image.pixels.reserve(std::size_t{pixels} * pixels * 4);
  for (std::size_t i = 0; i < std::size_t{pixels} * pixels; ++i) {
    image.pixels.insert(image.pixels.end(), std::begin(colour), std::end(colour));
  }
  std::vector<std::uint8_t> png = common::encodePng(image, {.compressionLevel = 9});
  if (bytes > 0) padTo(png, static_cast<std::size_t>(bytes));
  return png;
}

}  // namespace platform::sim
