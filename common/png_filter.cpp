#include "common/png_filter.h"

#include <cstdint>
#include <cstring>

namespace common {
namespace {

constexpr std::size_t kPixelBytes = 4;
constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kSub = 1;
constexpr std::uint8_t kUp = 2;

// The magnitude of a filtered byte read as a signed difference, in a form compilers vectorise.
inline std::uint8_t magnitude(std::uint8_t value) {
  const auto negated = static_cast<std::uint8_t>(-value);
  return value < negated ? value : negated;
}

// A row's sums fit: rows are at most 4,000,000 bytes of at most 128 each.
using Sum = std::uint32_t;

void filterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes,
               std::uint8_t* out) {
  Sum none = 0;
  Sum sub = 0;
  Sum up = 0;
  for (std::size_t i = 0; i < kPixelBytes && i < rowBytes; ++i) {
    none += magnitude(row[i]);
    sub += magnitude(row[i]);
  }
  for (std::size_t i = kPixelBytes; i < rowBytes; ++i) {
    none += magnitude(row[i]);
    sub += magnitude(static_cast<std::uint8_t>(row[i] - row[i - kPixelBytes]));
  }
  if (above != nullptr) {
    for (std::size_t i = 0; i < rowBytes; ++i) {
      up += magnitude(static_cast<std::uint8_t>(row[i] - above[i]));
    }
  }
  std::uint8_t* filtered = out + 1;
  if (above != nullptr && up < none && up <= sub) {
    out[0] = kUp;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
  } else if (sub < none) {
    out[0] = kSub;
    std::memcpy(filtered, row, rowBytes < kPixelBytes ? rowBytes : kPixelBytes);
    for (std::size_t i = kPixelBytes; i < rowBytes; ++i) {
      filtered[i] = static_cast<std::uint8_t>(row[i] - row[i - kPixelBytes]);
    }
  } else {
    out[0] = kNone;
    std::memcpy(filtered, row, rowBytes);
  }
}

}  // namespace

void filterRows(const std::uint8_t* pixels, std::size_t rowBytes, std::size_t firstRow,
                std::size_t endRow, std::uint8_t* out) {
  for (std::size_t y = firstRow; y < endRow; ++y, out += rowBytes + 1) {
    const std::uint8_t* row = pixels + y * rowBytes;
    filterRow(row, y == 0 ? nullptr : row - rowBytes, rowBytes, out);
  }
}

}  // namespace common
