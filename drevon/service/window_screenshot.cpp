#include "drevon/service/window_screenshot.h"

#include "drevon/service/failure.h"

namespace drevon {

WindowScreenshot capture(Session& /*session*/, const Window& /*window*/) {
  fail("unsupported", "Screenshots are not available in this build");
}

}  // namespace drevon
