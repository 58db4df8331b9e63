#include "tamsel/capture/png_attachment.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "tamsel/capture/pictav_failure.h"

namespace tamsel {
namespace {

common::RgbaImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t value = 200) {
  return common::RgbaImage{width, height,
                           std::vector<std::uint8_t>(std::size_t{width} * height * 4, value)};
}

// An encoder that answers PNGs of the scripted sizes, pass by pass, and keeps the image sizes it
// was given.
struct ScriptedEncoder {
  std::vector<std::size_t> sizes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;

  common::PngEncoder encoder() {
    return [this](const common::RgbaImage& image) {
      const std::size_t pass = seen.size();
      seen.emplace_back(image.width, image.height);
      return std::vector<std::uint8_t>(sizes.at(std::min(pass, sizes.size() - 1)));
    };
  }
};

PictavFailure failureOf(const common::RgbaImage& image, const common::PngEncoder& encoder) {
  try {
    encodePNGUnderAttachmentLimit(image, encoder);
  } catch (const PictavFailure& failure) {
    return failure;
  }
  return PictavFailure("none", "");
}

TEST(EncodePNGUnderAttachmentLimitTest, TheLimitIsExclusive) {
  ScriptedEncoder below{{10485759}};
  EXPECT_EQ(encodePNGUnderAttachmentLimit(solid(40, 30), below.encoder()).size(), 10485759u);
  EXPECT_EQ(below.seen.size(), 1u);

  ScriptedEncoder at{{10485760, 100}};
  EXPECT_EQ(encodePNGUnderAttachmentLimit(solid(40, 30), at.encoder()).size(), 100u);
  ASSERT_EQ(at.seen.size(), 2u);
  EXPECT_EQ(at.seen[1], std::make_pair(32u, 24u));  // factor 0.82
}

TEST(EncodePNGUnderAttachmentLimitTest, EachPassShrinksTheLastImageByTheFactorOfItsPng) {
  // sqrt(10485759 / 20971520) * 0.9 = 0.636396...: 4000 x 3000 becomes 2545 x 1909.
  ScriptedEncoder encoder{{20971520, 200000000, 1000}};
  EXPECT_EQ(encodePNGUnderAttachmentLimit(solid(4000, 3000), encoder.encoder()).size(), 1000u);
  ASSERT_EQ(encoder.seen.size(), 3u);
  EXPECT_EQ(encoder.seen[1], std::make_pair(2545u, 1909u));
  EXPECT_EQ(encoder.seen[2], std::make_pair(636u, 477u));  // factor floor of 0.25
}

TEST(EncodePNGUnderAttachmentLimitTest, FailsWhenNoPassSucceedsOrTheEncoderFails) {
  const std::string tooLarge =
      "The captured window could not be reduced below the 10 MiB image limit.";
  ScriptedEncoder always{{10485760}};
  const PictavFailure passes = failureOf(solid(1000, 1000), always.encoder());
  EXPECT_EQ(passes, PictavFailure("png_too_large", tooLarge));
  EXPECT_EQ(always.seen.size(), 20u);

  ScriptedEncoder tiny{{10485760}};
  EXPECT_EQ(failureOf(solid(1, 1), tiny.encoder()), PictavFailure("png_too_large", tooLarge));
  EXPECT_EQ(tiny.seen.size(), 1u);  // 1 x 1 cannot shrink

  const common::PngEncoder broken = [](const common::RgbaImage&) -> std::vector<std::uint8_t> {
    throw common::PngError("no PNG");
  };
  EXPECT_EQ(failureOf(solid(4, 4), broken),
            PictavFailure("png_encoding_failed", "Could not encode the captured window as PNG."));

  const common::PngEncoder starved = [](const common::RgbaImage&) -> std::vector<std::uint8_t> {
    throw std::bad_alloc();
  };
  EXPECT_EQ(failureOf(solid(4, 4), starved),
            PictavFailure("png_encoding_failed",
                          "Could not encode the captured window as PNG: out of memory."));
}

TEST(EncodePNGUnderAttachmentLimitTest, TheRealEncoderGivesAPngOfTheImage) {
  const common::RgbaImage image = solid(64, 48, 17);
  const std::vector<std::uint8_t> png = encodePNGUnderAttachmentLimit(image);
  EXPECT_EQ(common::decodePng(png), image);
}

TEST(ResizedImageTest, AveragesTheCoveredPixelsAndKeepsColourUnderAlpha) {
  common::RgbaImage image{2, 1, {255, 0, 0, 255, 0, 0, 255, 0}};  // red, transparent blue
  const auto half = resizedImage(image, 1, 1);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));
  EXPECT_FALSE(resizedImage(image, 0, 1));
}

}  // namespace
}  // namespace tamsel
