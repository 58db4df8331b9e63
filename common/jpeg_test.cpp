#include "common/jpeg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "common/address_space_test_support.h"
#include "common/sanitizer_test_support.h"

namespace common {
namespace {

RgbaImage filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                 std::uint8_t b, std::uint8_t a = 255) {
  RgbaImage image{width, height, {}};
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    image.pixels.insert(image.pixels.end(), {r, g, b, a});
  }
  return image;
}

TEST(JpegTest, EncodesAnOpaqueImageOfTheSameSizeThatDecodesCloseToTheColour) {
  JpegEncoder encoder;
  for (const auto& [width, height] :
       {std::pair{960u, 600u}, std::pair{2u, 2u}, std::pair{7u, 3u}}) {
    // Alpha is dropped, not multiplied in.
    const auto bytes = encoder.encode(filled(width, height, 0x33, 0x66, 0x99, 0x40), 0.7);
    ASSERT_TRUE(bytes);
    ASSERT_GE(bytes->size(), 4u);
    EXPECT_EQ((*bytes)[0], 0xff);  // start of image
    EXPECT_EQ((*bytes)[1], 0xd8);
    const auto image = decodeJpeg(*bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
      ASSERT_LE(std::abs(image->pixels[i] - 0x33), 3);
      ASSERT_LE(std::abs(image->pixels[i + 1] - 0x66), 3);
      ASSERT_LE(std::abs(image->pixels[i + 2] - 0x99), 3);
      ASSERT_EQ(image->pixels[i + 3], 255);
    }
  }
}

TEST(JpegTest, AHigherFactorKeepsMoreDetail) {
  RgbaImage stripes = filled(64, 64, 0, 0, 0);
  for (std::size_t i = 0; i < stripes.pixels.size(); i += 8) stripes.pixels[i] = 255;
  JpegEncoder encoder;
  const auto low = encoder.encode(stripes, 0.1);
  const auto high = encoder.encode(stripes, 0.9);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
}

TEST(JpegTest, RefusesImagesAndFactorsItCannotEncodeAndBytesThatAreNoJpeg) {
  JpegEncoder encoder;
  RgbaImage shortPixels = filled(4, 4, 1, 2, 3);
  shortPixels.pixels.pop_back();
  const struct {
    RgbaImage image;
    double factor;
  } refused[] = {{RgbaImage{}, 0.7},
                 {shortPixels, 0.7},
                 {filled(4, 4, 1, 2, 3), -0.1},
                 {filled(4, 4, 1, 2, 3), 1.5},
                 {filled(4, 4, 1, 2, 3), std::nan("")}};
  for (const auto& c : refused) {
    EXPECT_FALSE(encoder.encode(c.image, c.factor)) << c.image.width << " " << c.factor;
  }
  EXPECT_TRUE(encoder.encode(filled(4, 4, 1, 2, 3), 0));  // the smallest file still encodes

  const std::vector<std::uint8_t> notJpeg{'n', 'o', 't'};
  EXPECT_FALSE(decodeJpeg(notJpeg));
  EXPECT_FALSE(decodeJpeg({}));
  auto cut = *encoder.encode(filled(16, 16, 9, 9, 9), 0.7);
  cut.resize(cut.size() / 4);
  EXPECT_FALSE(decodeJpeg(cut));
}

// In this process, with 16 MiB of address space left to it, the encoder's answer for an image of
// 64 MiB whose output needs more than that: 0 when it threw std::bad_alloc, 1 when it answered, 2
// when the limit could not be set, 3 for any other exception.
template <class Encode>
int encodeWithLittleRoom(Encode encode) {
  const RgbaImage image{4096, 4096, std::vector<std::uint8_t>(std::size_t{4096} * 4096 * 4, 7)};
  if (!testing::leaveAddressSpace(std::size_t{16} << 20)) return 2;
  try {
    encode(image);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (...) {
    return 3;
  }
  return 1;
}

// Memory running out is told apart from a refusal, so that callers can say so.
TEST(EncoderMemoryTest, BothEncodersThrowBadAllocWhenMemoryRunsOut) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(::_exit(encodeWithLittleRoom([](const RgbaImage& image) { encodePng(image); })),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(::_exit(encodeWithLittleRoom([](const RgbaImage& image) {
                JpegEncoder encoder;
                encoder.encode(image, 0.7);
              })),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace common
