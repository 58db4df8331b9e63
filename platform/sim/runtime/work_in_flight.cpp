#include "platform/sim/runtime/work_in_flight.h"

#include <atomic>

namespace platform::sim {
namespace {

std::atomic<std::int64_t>& units() {
  static std::atomic<std::int64_t> count{0};
  return count;
}

}  // namespace

std::int64_t workInFlight() { return units().load(); }

namespace runtime {

void countWorkInFlight(std::int64_t change) { units().fetch_add(change); }

}  // namespace runtime
}  // namespace platform::sim
