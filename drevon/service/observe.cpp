#include "drevon/service/observe.h"

#include "drevon/service/failure.h"
#include "drevon/service/window_binding.h"
#include "drevon/service/window_screenshot.h"

namespace drevon {

common::Json observe(Service& /*service*/, Session& session, const common::Json& request) {
  // Every use of a session re-proves its window first, the snapshot to come included.
  const Window bound = window(session);
  // Until the snapshot itself is built, a request for the screenshot answers it alone.
  const auto screenshot = request.find("screenshot");
  if (screenshot != request.end() && screenshot->is_boolean() && screenshot->get<bool>()) {
    return common::Json{{"screenshot", capture(session, bound).payload}};
  }
  fail("unsupported", "Observation is not available in this build");
}

}  // namespace drevon
