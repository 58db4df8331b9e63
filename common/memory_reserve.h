#pragma once

#include <cstddef>

// The reserve behind the programs' operator new (memory_reserve.cpp, linked into each executable
// and into no library): allocations of up to kLargestFromMemoryReserve bytes that malloc refuses
// are served from kMemoryReserveBytes set aside at start, so that work that ran out of memory can
// still unwind and answer its failure.
//
// Thread-safety: prepareAllocatorForLimits() before any other thread exists.

namespace common {

inline constexpr std::size_t kMemoryReserveBytes = std::size_t{4} << 20;
inline constexpr std::size_t kLargestFromMemoryReserve = std::size_t{64} << 10;

// Sets malloc up for a program under an address-space limit; first thing in main, before any
// thread. Blocks of a megabyte or more (a window's pixels, an encoder's stripes, the decoder's
// tables) are mapped apart and given back when freed, so that each one that cannot be had fails
// alone and what one piece of work freed is there for the next: by default glibc raises that
// threshold past the first such block freed, and each thread's arena then keeps what it freed.
// And the arenas are capped: each further one reserves 64 MiB of address space, up to eight per
// processor, taken by whichever threads first allocate, so that what was left for the work
// shrank with the machine's cores and depended on the threads' timing. Under a finite
// address-space limit (RLIMIT_AS's soft limit as the program starts) there is one: a second was
// made only where the limit left room for its reservation, so that a larger limit could fail work
// that a smaller one allowed, in some runs and not others; with one, what a limit allows every
// larger one allows too, at no cost the benchmarks could tell. Without a limit there are two.
void prepareAllocatorForLimits();

}  // namespace common
