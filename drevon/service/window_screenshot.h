#pragma once

#include <memory>

#include "common/json.h"
#include "common/png.h"
#include "drevon/service/window_list.h"

// One PNG screenshot of a session's bound window alone, for "session.observe" with
// "screenshot" true.
//
// Thread-safety: runs on the operation queue; blocks it for at most the wait budget.

namespace drevon {

class Session;

struct WindowScreenshot {
  common::Json payload;                            // the "screenshot" value of the reply
  std::shared_ptr<const common::RgbaImage> image;  // what the overlay shows
};

// Captures the window that the caller re-proved with window(session). Throws a Failure.
WindowScreenshot capture(Session& session, const Window& window);

}  // namespace drevon
