#include "drevon/service/observe.h"

#include "drevon/service/failure.h"
#include "drevon/service/window_binding.h"

namespace drevon {

common::Json observe(Service& /*service*/, Session& session, const common::Json& /*request*/) {
  // Every use of a session re-proves its window first, the snapshot to come included.
  window(session);
  fail("unsupported", "Observation is not available in this build");
}

}  // namespace drevon
