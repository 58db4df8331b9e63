#pragma once

#include <memory>

#include "common/json.h"

// "session.perform" past the session lookup: the one action of the request on the bound window.
// The action is checked against its vocabulary and keys, the binding re-proved, its target
// resolved and the human found not in control; then, inside a keyboard protection, it is sent
// as an accessibility value write, an accessibility action or native input, and the target is
// watched for a short settle phase. The answer only acknowledges the dispatch: the host
// observes again to see the effect.
//
// Thread-safety: runs on the operation queue; takes the session's lock only for short reads and
// to drop the references, never across an accessibility call or a sleep.

namespace drevon {

class Service;
class Session;

// The acknowledgement object. Throws a Failure.
common::Json perform(Service& service, const std::shared_ptr<Session>& session,
                     const common::Json& action);

}  // namespace drevon
