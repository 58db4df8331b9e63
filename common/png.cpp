#include "common/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace common {

namespace {

struct Sink {
  std::vector<std::uint8_t>* bytes;
  char message[256];
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void flushNothing(png_structp) {}

void onError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// libpng reports errors with longjmp, so nothing with a destructor may live in this frame past
// the setjmp: the caller owns the rows and the output.
bool encodeRows(const RgbaImage& image, int level, png_bytep* rows, Sink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, ignoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, writeBytes, flushNothing);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encodePng(const RgbaImage& image, const PngOptions& options) {
  if (image.width == 0 || image.height == 0) throw PngError("PNG image has no pixels");
  if (image.width > PNG_USER_WIDTH_MAX || image.height > PNG_USER_HEIGHT_MAX) {
    throw PngError("PNG image is too large");
  }
  const std::size_t rowBytes = std::size_t{image.width} * 4;
  if (image.pixels.size() / rowBytes != image.height || image.pixels.size() % rowBytes != 0) {
    throw PngError("PNG pixels do not match the image size");
  }
  if (options.compressionLevel < 0 || options.compressionLevel > 9) {
    throw PngError("PNG compression level must be 0 to 9");
  }
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.pixels.data() + y * rowBytes);
  }
  std::vector<std::uint8_t> bytes;
  Sink sink{&bytes, {}};
  if (!encodeRows(image, options.compressionLevel, rows.data(), sink)) {
    throw PngError(std::string("PNG encoding failed: ") +
                   (sink.message[0] != '\0' ? sink.message : "libpng could not start"));
  }
  return bytes;
}

PngEncoder defaultPngEncoder() {
  return [](const RgbaImage& image) { return encodePng(image); };
}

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
