#pragma once

#include <memory>

#include "common/json.h"

// "session.observe" past the session lookup: a breadth-first snapshot of the bound window's
// accessibility tree (at most "maxElements", default and cap 500; depth 30; 5 s), with secure
// elements redacted and never descended, element references kept in the session for later
// action targets, and the window's screenshot when asked. A successful observation shows the
// session in the overlay.
//
// Thread-safety: runs on the operation queue; takes the session's lock only briefly, never
// across an accessibility call.

namespace drevon {

class Service;
class Session;

// The snapshot object for the session; reads "screenshot" and "maxElements" of the request. A
// failed observation keeps the previous snapshot's references. Throws a Failure.
common::Json observe(Service& service, const std::shared_ptr<Session>& session,
                     const common::Json& request);

}  // namespace drevon
