#include "common/png.h"

#include <gtest/gtest.h>

#include <cstdint>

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
