#pragma once

#include <cstddef>
#include <cstdint>

// The PNG row filters for 8-bit RGBA rows. Each row takes whichever of None, Sub and Up gives the
// smallest sum of absolute (signed) differences: nearly the size of the full five-filter
// heuristic on screen content at a fraction of its cost.
//
// Thread-safety: pure.

namespace common {

// Filters rows [firstRow, endRow) of an image whose rows are rowBytes apart in pixels, writing
// for each its filter type byte and rowBytes filtered bytes, so out must hold
// (endRow - firstRow) * (rowBytes + 1) bytes. Row 0 has no row above it. A row's bytes depend on
// that row and the one above only, so any range gives the same bytes as the whole image.
void filterRows(const std::uint8_t* pixels, std::size_t rowBytes, std::size_t firstRow,
                std::size_t endRow, std::uint8_t* out);

}  // namespace common
