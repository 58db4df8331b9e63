#pragma once

#include "common/json.h"

// "session.observe" past the session lookup: the accessibility snapshot of the bound window,
// with its screenshot when asked. Not built yet: the binding is re-proved, then the request is
// refused.
//
// Thread-safety: runs on the operation queue.

namespace drevon {

class Service;
class Session;

// The snapshot object for the session; reads "screenshot" and "maxElements" of the request.
// Throws a Failure.
common::Json observe(Service& service, Session& session, const common::Json& request);

}  // namespace drevon
