#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"

// The dispatcher of the 14 methods: each checks its exact key set first, then runs.
//
// Thread-safety: "stop" and "activity.observe" run on the reader thread, every other method on
// the operation queue.

namespace drevon {

class Service;

// A method's result (an object, an array or null): a value, or the JSON text of one already
// written as replies write it and kept for the life of the process.
struct MethodResult {
  // Implicit, as most methods return a value.
  MethodResult(common::Json value) : value(std::move(value)) {}
  static MethodResult written(std::string_view text) {
    MethodResult result(nullptr);
    result.writtenText = text;
    return result;
  }

  common::Json value;
  std::string_view writtenText;  // when not empty, the result, and value is unused
};

// Runs the accepted request of owner, accepted at epoch, and returns its result. Throws a Failure
// for every refusal.
MethodResult handle(Service& service, const common::Json& request, const std::string& owner,
                    std::uint64_t epoch);

// True once the owner's epoch moved past epoch or shutdown began; takes sessionsLock per call.
std::function<bool()> cancellationPredicate(Service& service, std::string owner,
                                            std::uint64_t epoch);

}  // namespace drevon
