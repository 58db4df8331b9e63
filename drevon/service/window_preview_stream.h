#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "common/png.h"
#include "drevon/core/bounds.h"
#include "platform/queue.h"
#include "platform/screen_capture.h"

// The overlay's live picture of a session's bound window: one stream of that window, small and
// slow, whose frames reach the delivery callback on the main thread while the stream lives and
// the session is not cancelled. It reports nothing and never fails a request; any failure just
// ends it. One object serves one start and is never restarted.
//
// Thread-safety: start() on the main thread, stop() from any thread; frames arrive on the
// stream's own queue "com.kiv.drevon.preview". Owned through a shared_ptr (the platform stream
// and the main queue hold it weakly; its set-up holds it until the set-up ends). Not copyable.

namespace drevon {

class Session;

class WindowPreviewStream final : public platform::capture::StreamOutput,
                                  public platform::capture::StreamDelegate,
                                  public std::enable_shared_from_this<WindowPreviewStream> {
 public:
  using Deliver = std::function<void(std::shared_ptr<const common::RgbaImage>)>;

  WindowPreviewStream(std::shared_ptr<Session> session, Deliver deliver);
  ~WindowPreviewStream() override;
  WindowPreviewStream(const WindowPreviewStream&) = delete;
  WindowPreviewStream& operator=(const WindowPreviewStream&) = delete;

  // Starts the stream in the background and returns at once; nothing without Screen Recording.
  // REQUIRES: the object is owned by a shared_ptr.
  void start();
  // Ends the stream for good; no frame is delivered after it. Any number of times, any thread.
  void stop() noexcept;

  // The frame size for a window of the given points: long side at most 640 pixels, never
  // enlarged; at most 5 frames a second, 3 queued, no cursor, no audio.
  static platform::capture::StreamConfiguration configuration(const Rect& points);

  void streamDidOutputSampleBuffer(const platform::capture::SampleBuffer& sample,
                                   platform::capture::StreamOutputType type) override;
  void streamDidStopWithError(const platform::capture::CaptureError& error) override;

 private:
  void contentArrived(const std::optional<platform::capture::ShareableContent>& content);
  void started(const std::shared_ptr<platform::capture::Stream>& stream);
  bool ended();

  const std::shared_ptr<Session> session_;
  const Deliver deliver_;
  // Shared so that the object may end on its own queue's thread (the queue then ends elsewhere).
  std::shared_ptr<platform::Queue> sampleQueue_;
  std::mutex stateLock_;  // guards stream_ and ended_ only, never held across a platform call
  std::shared_ptr<platform::capture::Stream> stream_;
  bool ended_ = false;
};

}  // namespace drevon
