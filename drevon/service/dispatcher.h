#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/json.h"

// The dispatcher of the 14 methods: each checks its exact key set first, then runs.
//
// Thread-safety: "stop" and "activity.observe" run on the reader thread, every other method on
// the operation queue.

namespace drevon {

class Service;

// Runs the accepted request of owner, accepted at epoch, and returns its result (an object, an
// array or null). Throws a Failure for every refusal.
common::Json handle(Service& service, const common::Json& request, const std::string& owner,
                    std::uint64_t epoch);

// True once the owner's epoch moved past epoch or shutdown began; takes sessionsLock per call.
std::function<bool()> cancellationPredicate(Service& service, std::string owner,
                                            std::uint64_t epoch);

}  // namespace drevon
