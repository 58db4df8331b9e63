// PNG encoding of window images: the project's encoder (common::encodePng: cheap per-row filter
// choice, stripes deflated at once on the global queue) beside libpng at zlib level 6 with its
// default filter heuristic and with Sub and Up only, and libspng's defaults, on UI-like content
// (flat panels, text-like strokes, a gradient) and on noise (which does not compress), at
// 2048 x 1280 (the largest screenshot a wide window gives) and 3840 x 2160. The counters give the
// PNG's size and, for the project's encoder, the stripes and threads it used.

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/png.h"
#include "platform/platform.h"
#include "platform/queue.h"

namespace {

struct Size {
  std::uint32_t width, height;
};
constexpr Size kSizes[] = {{2048, 1280}, {3840, 2160}};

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
common::RgbaImage uiImage(Size size) {
  const std::uint32_t width = size.width;
  const std::uint32_t height = size.height;
  common::RgbaImage image{width, height,
                          std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  fill(image, 0, 0, width, height, 0xf4f1e8);
  fill(image, 0, 0, width, 56, 0xdcdcdc);
  fill(image, 0, 56, 440, height - 56, 0xe8e6df);
  for (std::uint32_t y = 56; y < 176; ++y) {
    const auto shade = static_cast<std::uint32_t>(0xf0 - (y - 56) / 8);
    fill(image, 440, y, width - 440, 1, shade << 16 | shade << 8 | 0xff);
  }
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (std::uint32_t row = 0; 200 + row * 17 + 11 < height - 40; ++row) {
    const std::uint32_t y = 200 + row * 17;
    for (std::uint32_t x = (row % 6 == 0) ? 30 : 480; x < width - 60;) {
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
  for (std::uint32_t b = 0; b < 4; ++b) fill(image, width - 520 + b * 124, 12, 112, 32, 0x3478f6);
  return image;
}

common::RgbaImage noiseImage(Size size) {
  common::RgbaImage image{size.width, size.height,
                          std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4)};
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

// args: content (0 UI-like, 1 noise), size (index into kSizes).
const common::RgbaImage& content(const benchmark::State& state) {
  static const std::vector<common::RgbaImage> images = [] {
    std::vector<common::RgbaImage> all;
    for (const Size& size : kSizes) {
      all.push_back(uiImage(size));
      all.push_back(noiseImage(size));
    }
    return all;
  }();
  return images[static_cast<std::size_t>(state.range(1) * 2 + state.range(0))];
}

struct LibpngSink {
  std::vector<std::uint8_t> bytes;
  std::jmp_buf failed;
};

// libpng as the project used it before, with the filters given (PNG_ALL_FILTERS is its default
// heuristic for RGBA), at zlib level 6.
std::size_t libpngEncode(const common::RgbaImage& image, int filters) {
  LibpngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.pixels.data() + std::size_t{y} * image.width * 4);
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed");
  }
  png_set_write_fn(
      png, &sink,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* out = static_cast<LibpngSink*>(png_get_io_ptr(p));
        out->bytes.insert(out->bytes.end(), data, data + length);
      },
      [](png_structp) {});
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return sink.bytes.size();
}

std::size_t spngEncode(const common::RgbaImage& image) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 6);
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
  const Size size = kSizes[state.range(1)];
  state.SetLabel(std::string(state.range(0) == 0 ? "ui " : "noise ") + std::to_string(size.width) +
                 "x" + std::to_string(size.height));
}

void BM_LibpngDefault(benchmark::State& state) {
  const common::RgbaImage& image = content(state);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = libpngEncode(image, PNG_ALL_FILTERS);
  label(state, bytes);
}

void BM_LibpngSubUp(benchmark::State& state) {
  const common::RgbaImage& image = content(state);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = libpngEncode(image, PNG_FILTER_SUB | PNG_FILTER_UP);
  label(state, bytes);
}

void BM_Libspng(benchmark::State& state) {
  const common::RgbaImage& image = content(state);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = spngEncode(image);
  label(state, bytes);
}

// The third argument: stripes, 0 for the encoder's own choice with the global queue, 1 for one
// thread alone.
void BM_Encoder(benchmark::State& state) {
  const common::RgbaImage& image = content(state);
  std::size_t stripes = 1;
  common::PngOptions options{.stripes = static_cast<std::size_t>(state.range(2))};
  if (options.stripes != 1) {
    options.parallel = [&stripes](std::size_t count, const std::function<void(std::size_t)>& job) {
      stripes = count;
      platform::concurrentPerform(count, job);
    };
  }
  std::size_t bytes = 0;
  for (auto _ : state) bytes = common::encodePng(image, options).size();
  label(state, bytes);
  state.counters["stripes"] = static_cast<double>(stripes);
  state.counters["threads"] = static_cast<double>(
      std::min<std::size_t>(stripes, std::max(1u, std::thread::hardware_concurrency())));
}

void images(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {0, 1}) {
    for (std::int64_t which : {0, 1}) b->Args({which, size});
  }
  b->ArgNames({"content", "size"})->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

void encoderRuns(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {0, 1}) {
    for (std::int64_t which : {0, 1}) {
      for (std::int64_t stripes : {1, 0}) b->Args({which, size, stripes});
    }
  }
  b->ArgNames({"content", "size", "stripes"})->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_LibpngDefault)->Apply(images);
BENCHMARK(BM_LibpngSubUp)->Apply(images);
BENCHMARK(BM_Libspng)->Apply(images);
BENCHMARK(BM_Encoder)->Apply(encoderRuns);

}  // namespace
