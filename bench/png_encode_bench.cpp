// PNG encoding of one 2048 x 1280 window image, the largest screenshot a wide window gives:
// libpng (the project's encoder) against libspng, at several zlib levels, on UI-like content
// (flat panels, text-like strokes, a gradient) and on noise (which does not compress). The
// counters give the PNG's size; the screenshot must stay within 3,000,000 bytes.

#include <benchmark/benchmark.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "common/png.h"

namespace {

constexpr std::uint32_t kWidth = 2048;
constexpr std::uint32_t kHeight = 1280;

void fill(common::RgbaImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
          std::uint32_t h, std::uint32_t rgb) {
  for (std::uint32_t y = y0; y < std::min(y0 + h, image.height); ++y) {
    for (std::uint32_t x = x0; x < std::min(x0 + w, image.width); ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      p[0] = static_cast<std::uint8_t>(rgb >> 16);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb);
      p[3] = 255;
    }
  }
}

// A window as an editor or mail client draws it: title bar, sidebar, rows of text-like strokes
// with anti-aliased edges, buttons and a soft gradient header.
common::RgbaImage uiImage() {
  common::RgbaImage image{kWidth, kHeight,
                          std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
  fill(image, 0, 0, kWidth, kHeight, 0xf4f1e8);
  fill(image, 0, 0, kWidth, 56, 0xdcdcdc);
  fill(image, 0, 56, 440, kHeight - 56, 0xe8e6df);
  for (std::uint32_t y = 56; y < 176; ++y) {
    const auto shade = static_cast<std::uint32_t>(0xf0 - (y - 56) / 8);
    fill(image, 440, y, kWidth - 440, 1, shade << 16 | shade << 8 | 0xff);
  }
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (std::uint32_t row = 0; row < 60; ++row) {
    const std::uint32_t y = 200 + row * 17;
    for (std::uint32_t x = (row % 6 == 0) ? 30 : 480; x < kWidth - 60;) {
      const std::uint32_t glyph = 6 + next() % 9;
      if (next() % 7 == 0) {
        x += glyph;  // a space
        continue;
      }
      fill(image, x, y, glyph - 2, 11, 0x202020);
      fill(image, x + glyph - 2, y, 1, 11, 0x8a8a8a);  // the anti-aliased edge
      x += glyph;
    }
  }
  for (std::uint32_t b = 0; b < 4; ++b) fill(image, kWidth - 520 + b * 124, 12, 112, 32, 0x3478f6);
  return image;
}

common::RgbaImage noiseImage() {
  common::RgbaImage image{kWidth, kHeight,
                          std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    image.pixels[i] = static_cast<std::uint8_t>(state);
    image.pixels[i + 1] = static_cast<std::uint8_t>(state >> 8);
    image.pixels[i + 2] = static_cast<std::uint8_t>(state >> 16);
    image.pixels[i + 3] = 255;
  }
  return image;
}

const common::RgbaImage& content(std::int64_t which) {
  static const common::RgbaImage ui = uiImage();
  static const common::RgbaImage noise = noiseImage();
  return which == 0 ? ui : noise;
}

std::size_t spngEncode(const common::RgbaImage& image, int level) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  int error = spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  void* png = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  std::free(png);
  spng_ctx_free(ctx);
  if (error != 0) throw std::runtime_error(spng_strerror(error));
  return size;
}

void label(benchmark::State& state, std::size_t bytes) {
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(state.range(0) == 0 ? "ui" : "noise");
}

void BM_Libpng(benchmark::State& state) {
  const common::RgbaImage& image = content(state.range(0));
  const common::PngOptions options{static_cast<int>(state.range(1))};
  std::size_t bytes = 0;
  for (auto _ : state) bytes = common::encodePng(image, options).size();
  label(state, bytes);
}

void BM_Libspng(benchmark::State& state) {
  const common::RgbaImage& image = content(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) bytes = spngEncode(image, static_cast<int>(state.range(1)));
  label(state, bytes);
}

void levels(benchmark::internal::Benchmark* b) {
  for (std::int64_t which : {0, 1}) {
    for (std::int64_t level : {1, 3, 6, 9}) b->Args({which, level});
  }
  b->ArgNames({"noise", "level"})->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_Libpng)->Apply(levels);
BENCHMARK(BM_Libspng)->Apply(levels);

}  // namespace

BENCHMARK_MAIN();
