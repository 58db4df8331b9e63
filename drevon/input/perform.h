#pragma once

#include "common/json.h"

// "session.perform" past the session lookup: one action on the bound window. Not built yet:
// refused.
//
// Thread-safety: runs on the operation queue.

namespace drevon {

class Session;
class SharedState;

// The result object of the action. Throws a Failure.
common::Json perform(SharedState& state, Session& session, const common::Json& action);

}  // namespace drevon
