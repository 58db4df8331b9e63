#include "tamsel/capture/png_attachment.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "tamsel/capture/pictav_failure.h"
#include "tamsel/capture/window_list.h"

namespace tamsel {

namespace {

constexpr int kMaximumPasses = 20;

PictavFailure tooLarge() {
  return PictavFailure("png_too_large",
                       "The captured window could not be reduced below the 10 MiB image limit.");
}

}  // namespace

std::optional<common::RgbaImage> resizedImage(const common::RgbaImage& image, std::int64_t width,
                                              std::int64_t height) {
  if (width < 1 || height < 1 || image.width == 0 || image.height == 0 || width > UINT32_MAX ||
      height > UINT32_MAX) {
    return std::nullopt;
  }
  common::RgbaImage out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const double sx = static_cast<double>(image.width) / static_cast<double>(width);
  const double sy = static_cast<double>(image.height) / static_cast<double>(height);
  // Each output pixel averages the source area it covers (at least one source pixel), so
  // shrinking never skips detail and growing repeats it.
  for (std::int64_t y = 0; y < height; ++y) {
    const auto y0 = static_cast<std::uint32_t>(std::floor(static_cast<double>(y) * sy));
    const auto y1 = std::clamp<std::uint32_t>(
        static_cast<std::uint32_t>(std::ceil(static_cast<double>(y + 1) * sy)), y0 + 1,
        image.height);
    for (std::int64_t x = 0; x < width; ++x) {
      const auto x0 = static_cast<std::uint32_t>(std::floor(static_cast<double>(x) * sx));
      const auto x1 = std::clamp<std::uint32_t>(
          static_cast<std::uint32_t>(std::ceil(static_cast<double>(x + 1) * sx)), x0 + 1,
          image.width);
      double r = 0, g = 0, b = 0, a = 0;
      for (std::uint32_t v = y0; v < y1; ++v) {
        const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(v) * image.width + x0) * 4];
        for (std::uint32_t u = x0; u < x1; ++u, p += 4) {
          const double alpha = p[3];
          r += p[0] * alpha;
          g += p[1] * alpha;
          b += p[2] * alpha;
          a += alpha;
        }
      }
      const double count = static_cast<double>(y1 - y0) * (x1 - x0);
      std::uint8_t* q = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4];
      q[0] = a > 0 ? static_cast<std::uint8_t>(std::lround(r / a)) : 0;
      q[1] = a > 0 ? static_cast<std::uint8_t>(std::lround(g / a)) : 0;
      q[2] = a > 0 ? static_cast<std::uint8_t>(std::lround(b / a)) : 0;
      q[3] = static_cast<std::uint8_t>(std::lround(a / count));
    }
  }
  return out;
}

std::vector<std::uint8_t> encodePNGUnderAttachmentLimit(const common::RgbaImage& image,
                                                        const common::PngEncoder& encoder) {
  // The first pass encodes the caller's image itself; only a shrunk one is held here.
  const common::RgbaImage* current = &image;
  std::optional<common::RgbaImage> shrunk;
  for (int pass = 0; pass < kMaximumPasses; ++pass) {
    std::vector<std::uint8_t> png;
    try {
      png = encoder(*current);
    } catch (const common::PngError&) {
      throw PictavFailure("png_encoding_failed", "Could not encode the captured window as PNG.");
    } catch (const std::bad_alloc&) {
      throw PictavFailure("png_encoding_failed",
                          "Could not encode the captured window as PNG: out of memory.");
    }
    const auto size = static_cast<std::int64_t>(png.size());
    if (size < maximumPNGByteCount) return png;
    const double factor =
        std::min(0.82, std::max(0.25, std::sqrt(static_cast<double>(maximumPNGByteCount - 1) /
                                                static_cast<double>(size)) *
                                          0.9));
    const auto width = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::floor(static_cast<double>(current->width) * factor)));
    const auto height = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::floor(static_cast<double>(current->height) * factor)));
    if (width >= current->width && height >= current->height) throw tooLarge();
    std::optional<common::RgbaImage> resized = resizedImage(*current, width, height);
    if (!resized) throw tooLarge();
    shrunk = std::move(resized);
    current = &*shrunk;
  }
  throw tooLarge();
}

}  // namespace tamsel
