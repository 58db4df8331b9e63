#pragma once

#include <cstddef>
#include <memory>

#include "common/json.h"
#include "common/png.h"
#include "drevon/core/window_list.h"

// One PNG screenshot of a session's bound window alone, for "session.observe" with
// "screenshot" true.
//
// Thread-safety: runs on the operation queue; blocks it for at most the wait budget. The
// capture's own work runs on the system's threads and never touches the session once capture()
// has returned.

namespace drevon {

class Session;

struct WindowScreenshot {
  common::Json payload;                            // the "screenshot" value of the reply
  std::shared_ptr<const common::RgbaImage> image;  // what the overlay shows
};

// The most bytes an inline PNG may have.
inline constexpr std::size_t kScreenshotPngLimit = 3'000'000;

// Captures the window that the caller re-proved with window(session). Throws a Failure.
WindowScreenshot capture(Session& session, const Window& window);
// The same with the PNG made by encode.
WindowScreenshot capture(Session& session, const Window& window, const common::PngEncoder& encode);

}  // namespace drevon
