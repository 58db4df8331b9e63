#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/displays.h"
#include "platform/queue.h"
#include "platform/screen_capture.h"
#include "platform/timer_source.h"
#include "tamsel/capture/pictav_failure.h"

// The frames of one application window, scaled so that the longer side stays within a pixel
// limit: the only source of window pixels in this program. Only complete frames are delivered;
// a monitored stream follows the window's size once a second and reports its disappearance.
// Every failure stops the stream first and is reported once.
//
// Thread-safety: start() and stop() may be called from any thread and return at once. All state
// lives on the stream's own serial queue "dev.kiv.window-frame-stream", where onFrame and
// onFailure run. Made with create() (platform callbacks hold it weakly). Not copyable.

namespace tamsel {

class WindowFrameStream final : public platform::capture::StreamOutput,
                                public platform::capture::StreamDelegate,
                                public std::enable_shared_from_this<WindowFrameStream> {
 public:
  struct Options {
    std::uint32_t windowID = 0;
    std::optional<pid_t> ownerPID;  // present: the window must belong to this process
    std::int64_t maximumDimension = 8192;
    double scaleFactor = 2.0;
    // REQUIRES: positive and within a signed 32-bit integer.
    std::int64_t framesPerSecond = 60;
    bool monitorsWindow = false;
  };
  using FrameHandler = std::function<void(const platform::capture::SampleBuffer&)>;
  using FailureHandler = std::function<void(const PictavFailure&)>;

  static std::shared_ptr<WindowFrameStream> create(Options options, FrameHandler onFrame,
                                                   FailureHandler onFailure);
  ~WindowFrameStream() override;
  WindowFrameStream(const WindowFrameStream&) = delete;
  WindowFrameStream& operator=(const WindowFrameStream&) = delete;

  // Checks Screen Recording, arms the first-frame watchdog, finds the window and starts the
  // platform stream, on the queue. Called once.
  void start();
  // Ends the stream without reporting anything. Harmless when repeated or after a failure.
  void stop();

  // The output size of a window of w x h points: the longer side within maximumDimension pixels,
  // at most scaleFactor pixels per point, each side rounded half away from zero and at least 2.
  static platform::capture::StreamConfiguration configuration(double width, double height,
                                                              const Options& options);

  void streamDidOutputSampleBuffer(const platform::capture::SampleBuffer& sample,
                                   platform::capture::StreamOutputType type) override;
  void streamDidStopWithError(const platform::capture::CaptureError& error) override;

 private:
  WindowFrameStream(Options options, FrameHandler onFrame, FailureHandler onFailure);

  void startOnQueue();
  void contentArrived(const std::optional<platform::capture::ShareableContent>& content,
                      const std::optional<platform::capture::CaptureError>& error);
  void startWindowMonitor();
  void tick();
  void updateConfiguration();
  void stopOnQueue();
  void fail(std::string code, std::string message);
  // Runs block on the queue while this object lives.
  void hop(std::function<void(WindowFrameStream&)> block);

  const Options options_;
  const FrameHandler onFrame_;
  const FailureHandler onFailure_;
  // Shared so the stream can be released from one of its own blocks (the queue then ends
  // elsewhere).
  std::shared_ptr<platform::Queue> queue_;
  // On queue_ only.
  std::unique_ptr<platform::capture::Stream> stream_;
  bool stopped_ = false;
  std::unique_ptr<platform::TimerSource> timer_;
  platform::DisplayRect sourceSize_;  // width and height only
  bool receivedFrame_ = false;
};

}  // namespace tamsel
