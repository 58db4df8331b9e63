#include "common/png_image_data.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "common/png.h"
#include "common/png_filter.h"

namespace common {
namespace {

constexpr std::size_t kWindowBytes = 32768;

// Rows are filtered and deflated a block at a time, so the filtered bytes are still in the cache
// when zlib reads them and a stripe needs no buffer the size of its rows.
constexpr std::size_t kBlockBytes = 64 * 1024;

struct Stripe {
  StreamPiece piece;
  std::uint32_t adler = 1;
  std::size_t length = 0;  // filtered bytes
};

class StripeDeflater {
 public:
  explicit StripeDeflater(int level) {
    const int result = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Memory running out is told apart from a refusal, as every other allocation here tells it.
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result != Z_OK) throw PngError("PNG encoding failed: zlib could not start");
  }
  ~StripeDeflater() { deflateEnd(&stream_); }
  StripeDeflater(const StripeDeflater&) = delete;
  StripeDeflater& operator=(const StripeDeflater&) = delete;

  std::size_t bound(std::size_t length) { return deflateBound(&stream_, length); }

  void setDictionary(std::span<const std::uint8_t> dictionary) {
    if (deflateSetDictionary(&stream_, dictionary.data(), static_cast<uInt>(dictionary.size())) !=
        Z_OK) {
      throw PngError("PNG encoding failed: zlib refused the dictionary");
    }
  }

  // Deflates the bytes (zlib copies them into its window, so the caller may reuse them) and, with
  // a flush other than Z_NO_FLUSH, everything still held back, appending the output.
  void deflateInto(std::span<const std::uint8_t> bytes, int flush, std::vector<std::uint8_t>& out) {
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      stream_.next_out = chunk_;
      stream_.avail_out = sizeof chunk_;
      const int result = deflate(&stream_, flush);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        throw PngError("PNG encoding failed: zlib could not deflate");
      }
      out.insert(out.end(), chunk_, stream_.next_out);
      // Done once the input is taken and, for a flush, the output did not fill the chunk.
      if (result == Z_STREAM_END || (stream_.avail_in == 0 && stream_.avail_out != 0)) return;
    }
  }

 private:
  z_stream stream_{};
  Bytef chunk_[16 * 1024];
};

std::uint8_t zlibLevelFlags(int level) {
  const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const int cmf = 0x78;  // deflate, 32 KiB window
  int flg = flevel << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  return static_cast<std::uint8_t>(flg);
}

StreamPiece pieceOf(std::vector<std::uint8_t> bytes) {
  StreamPiece piece{std::move(bytes), 0};
  piece.crc = static_cast<std::uint32_t>(crc32_z(0, piece.bytes.data(), piece.bytes.size()));
  return piece;
}

}  // namespace

std::vector<StreamPiece> deflateImageData(const std::uint8_t* pixels, std::size_t rowBytes,
                                          std::size_t height, int level, std::size_t stripes,
                                          const ParallelFor& parallel) {
  const std::size_t lineBytes = rowBytes + 1;
  // Enough rows before a stripe to fill the window its dictionary gives.
  const std::size_t lookbackRows = (kWindowBytes + lineBytes - 1) / lineBytes;
  const std::size_t blockRows = std::max<std::size_t>(1, kBlockBytes / lineBytes);
  std::vector<Stripe> done(stripes);
  const auto job = [&](std::size_t k) {
    const std::size_t first = k * height / stripes;
    const std::size_t end = (k + 1) * height / stripes;
    std::unique_ptr<std::uint8_t[]> block(
        new std::uint8_t[std::max(blockRows, lookbackRows) * lineBytes]);
    auto deflater = std::make_unique<StripeDeflater>(level);
    Stripe& stripe = done[k];
    stripe.length = (end - first) * lineBytes;
    // Room for the worst case, taken from the system only as it is written.
    stripe.piece.bytes.reserve(deflater->bound(stripe.length) + 16);
    if (const std::size_t before = std::min(first, lookbackRows); before > 0) {
      // The rows before the stripe are filtered again here rather than shared: a row's filtered
      // bytes depend on it and the row above alone, so they come out as the other stripe's did.
      filterRows(pixels, rowBytes, first - before, first, block.get());
      const std::size_t bytes = std::min(before * lineBytes, kWindowBytes);
      deflater->setDictionary({block.get() + before * lineBytes - bytes, bytes});
    }
    uLong adler = 1;
    for (std::size_t y = first; y < end; y += blockRows) {
      const std::size_t rows = std::min(blockRows, end - y);
      filterRows(pixels, rowBytes, y, y + rows, block.get());
      const std::span<const std::uint8_t> bytes(block.get(), rows * lineBytes);
      adler = adler32_z(adler, bytes.data(), bytes.size());
      const int flush = y + rows < end ? Z_NO_FLUSH : k + 1 < stripes ? Z_SYNC_FLUSH : Z_FINISH;
      deflater->deflateInto(bytes, flush, stripe.piece.bytes);
    }
    stripe.adler = static_cast<std::uint32_t>(adler);
    stripe.piece.crc = static_cast<std::uint32_t>(
        crc32_z(0, stripe.piece.bytes.data(), stripe.piece.bytes.size()));
  };
  if (parallel && stripes > 1) {
    parallel(stripes, job);
  } else {
    for (std::size_t k = 0; k < stripes; ++k) job(k);
  }

  std::vector<StreamPiece> pieces;
  pieces.reserve(stripes + 2);
  pieces.push_back(pieceOf({0x78, zlibLevelFlags(level)}));
  uLong adler = 1;
  for (Stripe& stripe : done) {
    adler = adler32_combine(adler, stripe.adler, static_cast<z_off_t>(stripe.length));
    pieces.push_back(std::move(stripe.piece));
  }
  pieces.push_back(
      pieceOf({static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
               static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)}));
  return pieces;
}

}  // namespace common
