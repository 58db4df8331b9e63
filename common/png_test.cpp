#include "common/png.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5),
                           static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)});
    }
  }
  return image;
}

TEST(PngTest, RoundTripsEveryPixelAtEveryCompressionLevel) {
  const RgbaImage image = gradient(37, 11);
  for (int level : {0, 6, 9}) {
    const std::vector<std::uint8_t> bytes = encodePng(image, {.compressionLevel = level});
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[1], 'P');
    const std::optional<RgbaImage> decoded = decodePng(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 37u);
    EXPECT_EQ(decoded->height, 11u);
    EXPECT_EQ(decoded->pixels, image.pixels);
  }
  EXPECT_LT(encodePng(image, {.compressionLevel = 9}).size(),
            encodePng(image, {.compressionLevel = 0}).size());
}

enum class Content { flat, gradient, noise, screen, transparent };

// Pixels of the kinds a screenshot holds: flat panels, smooth ramps, noise (which does not
// compress, so stripes deflate to stored blocks), text-like strokes, and alpha that varies.
RgbaImage imageOf(Content content, std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::uint64_t state = 0x9e3779b97f4a7c15ull ^ width ^ (std::uint64_t{height} << 32);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 4];
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      const bool stroke = (y % 17 < 11) && ((x / 7 + y / 17) % 3 != 0) && (x % 7 < 5);
      switch (content) {
        case Content::flat:
          p[0] = 0xf4, p[1] = 0xf1, p[2] = 0xe8, p[3] = 255;
          break;
        case Content::gradient:
          p[0] = static_cast<std::uint8_t>(x * 3), p[1] = static_cast<std::uint8_t>(y * 5);
          p[2] = static_cast<std::uint8_t>(x ^ y), p[3] = static_cast<std::uint8_t>(255 - x);
          break;
        case Content::noise:
          p[0] = static_cast<std::uint8_t>(state), p[1] = static_cast<std::uint8_t>(state >> 8);
          p[2] = static_cast<std::uint8_t>(state >> 16),
          p[3] = static_cast<std::uint8_t>(state >> 24);
          break;
        case Content::screen:
          p[0] = p[1] = p[2] = stroke ? 0x20 : 0xf0, p[3] = 255;
          break;
        case Content::transparent:
          p[0] = static_cast<std::uint8_t>(y), p[1] = 0x80, p[2] = static_cast<std::uint8_t>(x);
          p[3] = stroke ? 0 : static_cast<std::uint8_t>(state % 3 * 127);
          break;
      }
    }
  }
  return image;
}

std::optional<RgbaImage> decodeWithSpng(const std::vector<std::uint8_t>& png) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  // Every check libspng offers, the CRCs and the Adler-32 included.
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_ihdr ihdr{};
  std::size_t size = 0;
  std::optional<RgbaImage> image;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    image = RgbaImage{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size)};
    if (spng_decode_image(ctx, image->pixels.data(), size, SPNG_FMT_RGBA8, 0) != 0) {
      image.reset();
    }
  }
  spng_ctx_free(ctx);
  return image;
}

// Runs the jobs last first, so that a stripe depending on another's having run shows.
void backwards(std::size_t count, const std::function<void(std::size_t)>& job) {
  for (std::size_t k = count; k > 0; --k) job(k - 1);
}

// Runs every job on a thread of its own.
void onThreads(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < count; ++k) threads.emplace_back(job, k);
  for (std::thread& thread : threads) thread.join();
}

TEST(PngTest, BothDecodersReadBackEveryPixelWhateverTheSizeContentAndStripes) {
  struct Size {
    std::uint32_t width, height;
  };
  const Size sizes[] = {{1, 1}, {1, 9}, {3, 5}, {37, 11}, {1001, 1}, {257, 130}, {8192, 3}};
  const Content contents[] = {Content::flat, Content::gradient, Content::noise, Content::screen,
                              Content::transparent};
  for (const Size& size : sizes) {
    for (Content content : contents) {
      const RgbaImage image = imageOf(content, size.width, size.height);
      // One stripe alone, and stripes run last first.
      for (std::size_t stripes : {1, 2, 7, 200}) {
        const ParallelFor parallel = stripes == 1 ? ParallelFor{} : ParallelFor{backwards};
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " content " +
                     std::to_string(static_cast<int>(content)) + " stripes " +
                     std::to_string(stripes));
        const std::vector<std::uint8_t> png =
            encodePng(image, {.compressionLevel = 6, .parallel = parallel, .stripes = stripes});
        const std::optional<RgbaImage> libpng = decodePng(png);
        ASSERT_TRUE(libpng.has_value());
        EXPECT_TRUE(*libpng == image);
        const std::optional<RgbaImage> libspng = decodeWithSpng(png);
        ASSERT_TRUE(libspng.has_value());
        EXPECT_TRUE(*libspng == image);
      }
    }
  }
}

// Sizes, contents and stripe counts drawn from a fixed seed, so a failure repeats: widths whose
// rows fall anywhere against the 32 KiB window, and more stripes than rows.
TEST(PngTest, BothDecodersReadBackEveryPixelOverDrawnSizes) {
  std::uint32_t seed = 2654435761u;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t width = 1 + next(round % 4 == 0 ? 9000 : 700);
    const std::uint32_t height = 1 + next(round % 4 == 0 ? 6 : 60);
    const auto content = static_cast<Content>(next(5));
    const std::size_t stripes = next(height + 3);
    const int level = static_cast<int>(next(10));
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " content " +
                 std::to_string(static_cast<int>(content)) + " stripes " + std::to_string(stripes) +
                 " level " + std::to_string(level));
    const RgbaImage image = imageOf(content, width, height);
    const std::vector<std::uint8_t> png =
        encodePng(image, {.compressionLevel = level, .parallel = onThreads, .stripes = stripes});
    EXPECT_EQ(decodePng(png), image);
    EXPECT_EQ(decodeWithSpng(png), image);
  }
}

TEST(PngTest, StripesCostLittleAndChangeOnlyTheCompressedBytes) {
  const RgbaImage image = imageOf(Content::screen, 1024, 768);
  const std::vector<std::uint8_t> whole = encodePng(image, {.stripes = 1});
  const std::vector<std::uint8_t> striped = encodePng(image, {.parallel = onThreads, .stripes = 8});
  EXPECT_EQ(decodePng(striped), decodePng(whole));
  // Each stripe reaches back into the one before, so the seams cost bytes, not a restart.
  EXPECT_LT(striped.size(), whole.size() * 21 / 20 + 8 * 16);
  EXPECT_EQ(encodePng(image, {.parallel = backwards, .stripes = 8}), striped);
}

TEST(PngTest, RefusesImagesItCannotEncode) {
  RgbaImage shortPixels = gradient(4, 4);
  shortPixels.pixels.pop_back();
  EXPECT_THROW(encodePng(shortPixels), PngError);
  EXPECT_THROW(encodePng(RgbaImage{}), PngError);
  EXPECT_THROW(encodePng(RgbaImage{2000000, 1, {}}), PngError);
  EXPECT_THROW(encodePng(gradient(2, 2), {.compressionLevel = 10}), PngError);
  EXPECT_NO_THROW(defaultPngEncoder()(gradient(2, 2)));
}

TEST(PngTest, DecodeRefusesWhatIsNotAPng) {
  const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5};
  EXPECT_EQ(decodePng(junk), std::nullopt);
  std::vector<std::uint8_t> truncated = encodePng(gradient(8, 8));
  truncated.resize(truncated.size() / 2);
  EXPECT_EQ(decodePng(truncated), std::nullopt);
}

}  // namespace
}  // namespace common
