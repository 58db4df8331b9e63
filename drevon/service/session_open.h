#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/json.h"

// "session.open" past its request checks: the target, its admission, the new session, its
// window proof and its listing. Sessions are not built yet: every open is refused.
//
// Thread-safety: runs on the operation queue.

namespace drevon {

class Service;

// Opens a session of owner on the target object and returns {"sessionId","threadId","target"}.
// isCancelled answers true once the owner was stopped or shutdown began. Throws a Failure.
common::Json openSession(Service& service, const common::Json& target, const std::string& owner,
                         std::uint64_t epoch, const std::function<bool()>& isCancelled);

}  // namespace drevon
