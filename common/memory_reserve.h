#pragma once

#include <cstddef>

// The reserve behind the programs' operator new (memory_reserve.cpp, linked into each executable
// and into no library): allocations of up to kLargestFromMemoryReserve bytes that malloc refuses
// are served from kMemoryReserveBytes set aside at start, so that work that ran out of memory can
// still unwind and answer its failure.

namespace common {

inline constexpr std::size_t kMemoryReserveBytes = std::size_t{4} << 20;
inline constexpr std::size_t kLargestFromMemoryReserve = std::size_t{64} << 10;

}  // namespace common
