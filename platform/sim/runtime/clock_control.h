#pragma once

#include <cstdint>

// The simulated desktop's hold on the platform clocks: both are the real clocks plus one offset,
// less the real time they spent held.

namespace platform::sim {

// Moves both clocks forward by the given seconds (must be >= 0) and wakes every wait, timer and
// deadline of the runtime so that those now due fire at once.
void advanceClocks(double seconds);

// The total offset added so far, in nanoseconds.
std::int64_t clockOffsetNanoseconds();

// Held, both clocks stop following real time and move only by advances; released, they follow
// it again from where they stand. Holding held clocks, or releasing running ones, changes
// nothing.
void holdClocks(bool held);

// Blocks the calling thread until the platform clock reaches the deadline (on
// uptimeNanoseconds()); an advance past it ends the wait at once. A delay the desktop plays takes
// its deadline under the world's lock, with the record entry that announces it, so an advance made
// once the entry shows counts whenever the waiting thread gets to its wait.
void sleepUntil(std::uint64_t deadline);

}  // namespace platform::sim
