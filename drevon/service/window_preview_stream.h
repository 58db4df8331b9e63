#pragma once

#include <functional>
#include <memory>

#include "common/png.h"

// The overlay's live picture of a session's bound window: one stream of that window, small and
// slow, whose frames reach the delivery callback on the main thread while the stream lives and
// the session is not cancelled. It reports nothing and never fails a request; any failure just
// ends it. One object serves one start and is never restarted.
//
// Thread-safety: start() and stop() on the main thread; frames arrive on the stream's own queue.

namespace drevon {

class Session;

class WindowPreviewStream {
 public:
  using Deliver = std::function<void(std::shared_ptr<const common::RgbaImage>)>;

  WindowPreviewStream(std::shared_ptr<Session> session, Deliver deliver);
  ~WindowPreviewStream();
  WindowPreviewStream(const WindowPreviewStream&) = delete;
  WindowPreviewStream& operator=(const WindowPreviewStream&) = delete;

  // Starts the stream in the background and returns at once; nothing without Screen Recording.
  void start();
  // Ends the stream for good; no frame is delivered after it.
  void stop();

 private:
  std::shared_ptr<Session> session_;
  Deliver deliver_;
};

}  // namespace drevon
