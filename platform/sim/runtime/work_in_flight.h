#pragma once

#include <cstdint>
#include <utility>

// What the runtime still has to run: each block queued on or running on a queue, each deadline
// its timer thread waits for (an after() block not yet due, an armed timer's next firing), and
// each run loop timer scheduled (one-shot until it fired, repeating until it is removed).

namespace platform::sim {

// Zero when nothing the program started is left to run. For harnesses and tests that must know a
// program has gone quiet: a leak check between two fuzz inputs must not meet a thread
// mid-allocation, and what one test started must not reach the next one's record. Any thread.
std::int64_t workInFlight();

}  // namespace platform::sim

namespace platform::sim::runtime {

void countWorkInFlight(std::int64_t change);

// One unit of work in flight for as long as it lives: a copy counts again, a token moved from
// no longer counts. Private to the runtime.
class WorkToken {
 public:
  WorkToken() noexcept { countWorkInFlight(1); }
  WorkToken(const WorkToken& /*other*/) noexcept : WorkToken() {}
  WorkToken(WorkToken&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}
  WorkToken& operator=(const WorkToken& /*other*/) noexcept {
    if (!std::exchange(counted_, true)) countWorkInFlight(1);
    return *this;
  }
  WorkToken& operator=(WorkToken&& other) noexcept {
    if (std::exchange(other.counted_, false) && std::exchange(counted_, true)) {
      countWorkInFlight(-1);  // two units became one
    }
    return *this;
  }
  ~WorkToken() {
    if (counted_) countWorkInFlight(-1);
  }

 private:
  bool counted_ = true;
};

}  // namespace platform::sim::runtime
