#include "common/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "common/png_image_data.h"

namespace common {

namespace {

// The largest side libpng reads by default, so that every file written here can be read back.
constexpr std::uint32_t kLargestSide = 1000000;
// Below this many pixel bytes one thread is quicker than handing stripes out.
constexpr std::size_t kParallelFromBytes = std::size_t{1} << 20;
constexpr std::size_t kLeastStripeBytes = std::size_t{256} << 10;
constexpr std::size_t kMostAutomaticStripes = 8;
// Keeps each stripe's deflated bytes, and so each chunk, within a PNG chunk's length.
constexpr std::size_t kMostStripeBytes = std::size_t{1} << 30;
constexpr std::size_t kLongestChunk = 0x7fffffff;

std::size_t stripeCount(const RgbaImage& image, const PngOptions& options) {
  const std::size_t bytes = image.pixels.size();
  std::size_t stripes = options.stripes;
  if (stripes == 0) {
    stripes = 1;
    if (options.parallel && bytes >= kParallelFromBytes) {
      const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
      stripes = std::clamp(bytes / kLeastStripeBytes, std::size_t{1},
                           std::min(processors, kMostAutomaticStripes));
    }
  }
  stripes = std::max(stripes, (bytes + kMostStripeBytes - 1) / kMostStripeBytes);
  return std::min<std::size_t>(stripes, image.height);
}

void appendUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.insert(out.end(),
             {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
              static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

void appendChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                 std::span<const std::uint8_t> data) {
  appendUint32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  appendUint32(out,
               static_cast<std::uint32_t>(crc32_z(0, out.data() + typeAt, out.size() - typeAt)));
}

// The stream in as few IDAT chunks as their length allows, each chunk's CRC combined from its
// pieces' own.
void appendImageData(std::vector<std::uint8_t>& out, const std::vector<StreamPiece>& pieces) {
  static constexpr std::uint8_t kType[] = {'I', 'D', 'A', 'T'};
  for (std::size_t first = 0; first < pieces.size();) {
    std::size_t length = 0;
    std::size_t end = first;
    while (end < pieces.size() && length + pieces[end].bytes.size() <= kLongestChunk) {
      length += pieces[end++].bytes.size();
    }
    appendUint32(out, static_cast<std::uint32_t>(length));
    out.insert(out.end(), std::begin(kType), std::end(kType));
    uLong crc = crc32_z(0, kType, sizeof kType);
    for (std::size_t i = first; i < end; ++i) {
      out.insert(out.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());
      crc = crc32_combine(crc, pieces[i].crc, static_cast<z_off_t>(pieces[i].bytes.size()));
    }
    appendUint32(out, static_cast<std::uint32_t>(crc));
    first = end;
  }
}

}  // namespace

std::vector<std::uint8_t> encodePng(const RgbaImage& image, const PngOptions& options) {
  if (image.width == 0 || image.height == 0) throw PngError("PNG image has no pixels");
  if (image.width > kLargestSide || image.height > kLargestSide) {
    throw PngError("PNG image is too large");
  }
  const std::size_t rowBytes = std::size_t{image.width} * 4;
  if (image.pixels.size() / rowBytes != image.height || image.pixels.size() % rowBytes != 0) {
    throw PngError("PNG pixels do not match the image size");
  }
  if (options.compressionLevel < 0 || options.compressionLevel > 9) {
    throw PngError("PNG compression level must be 0 to 9");
  }
  const std::vector<StreamPiece> pieces =
      deflateImageData(image.pixels.data(), rowBytes, image.height, options.compressionLevel,
                       stripeCount(image, options), options.parallel);

  std::size_t total = 8 + 25 + 12;
  for (const StreamPiece& piece : pieces) total += piece.bytes.size() + 12;
  std::vector<std::uint8_t> png;
  png.reserve(total);
  png.insert(png.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
  std::vector<std::uint8_t> header;
  appendUint32(header, image.width);
  appendUint32(header, image.height);
  // 8 bits, RGBA, deflate, adaptive filtering, no interlacing.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  appendChunk(png, "IHDR", header);
  appendImageData(png, pieces);
  appendChunk(png, "IEND", {});
  return png;
}

PngEncoder pngEncoder(PngOptions options) {
  return
      [options = std::move(options)](const RgbaImage& image) { return encodePng(image, options); };
}

PngEncoder defaultPngEncoder() { return pngEncoder({}); }

std::optional<RgbaImage> decodePng(std::span<const std::uint8_t> bytes) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, bytes.data(), bytes.size())) {
    png_image_free(&reader);
    return std::nullopt;
  }
  reader.format = PNG_FORMAT_RGBA;
  RgbaImage image{reader.width, reader.height, {}};
  image.pixels.resize(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&reader);
    return std::nullopt;
  }
  return image;
}

}  // namespace common
