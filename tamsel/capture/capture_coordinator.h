#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/png.h"
#include "platform/queue.h"
#include "tamsel/capture/capture_feedback.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/one_frame_capture.h"
#include "tamsel/capture/pictav_failure.h"
#include "tamsel/capture/window_list.h"

// The centre of watch mode: captures the frontmost application's best window on a gesture, a
// window the host names by number on its request, and answers the host's window list. One
// capture at a time: a request that comes while one runs is refused with "capture_in_progress",
// never queued. A capture writes "triggered", then exactly one of "error" or "captured"; the
// PNG file is written into the private output directory and the flash plays over the window
// before "captured". Nothing here ends the process.
//
// Thread-safety: the handlers may be called from any thread and return at once. Every decision,
// event and file write runs on the coordinator's serial queue "dev.kiv.pictav.capture";
// windows are selected and the flash plays on the main thread, which never waits for that
// queue. Queued work holds the coordinator weakly. Made with create(); lives until the process
// ends. Not copyable.

namespace tamsel {

class PictavCaptureCoordinator : public std::enable_shared_from_this<PictavCaptureCoordinator> {
 public:
  // The host application's windows (excludedBundleIdentifier) are never captured or listed.
  // The encoder is the PNG encoder of the captures (a test hands in its own); by default it
  // deflates a large capture in stripes on the global queue.
  static std::shared_ptr<PictavCaptureCoordinator> create(
      NDJSONEmitter& emitter, std::string outputDirectory, std::string excludedBundleIdentifier,
      common::PngEncoder encoder = common::pngEncoder({.parallel = platform::concurrentPerform}));
  PictavCaptureCoordinator(const PictavCaptureCoordinator&) = delete;
  PictavCaptureCoordinator& operator=(const PictavCaptureCoordinator&) = delete;

  // Captures the frontmost application's window under a fresh lower-case UUID.
  void handleGesture();
  // Answers "windows" with the request id, or "error" "window_list_unavailable" with it as
  // "requestId"; also while a capture runs.
  void handleListWindows(const std::string& requestId);
  // Captures that window under the request id.
  void handleCaptureWindow(std::uint32_t windowID, const std::string& requestId);

 private:
  PictavCaptureCoordinator(NDJSONEmitter& emitter, std::string outputDirectory,
                           std::string excludedBundleIdentifier, common::PngEncoder encoder);

  // Queues a capture whose window the selection, run on the main thread, finds.
  void queueCapture(std::function<PictavResult<SelectedWindow>()> selection,
                    std::optional<std::string> requestedID);
  void beginCapture(const PictavResult<SelectedWindow>& selection,
                    const std::optional<std::string>& requestedID);
  void completeCapture(PictavResult<common::RgbaImage> outcome,
                       const SelectedWindow& selectedWindow, const std::string& id,
                       const std::string& capturedAt);

  NDJSONEmitter& emitter_;
  const std::string outputDirectory_;
  const std::string excludedBundleIdentifier_;
  const common::PngEncoder encoder_;
  const std::shared_ptr<PictavCaptureFeedback> captureFeedback_;  // main thread only
  platform::Queue queue_;
  std::shared_ptr<OneFrameWindowCapture> activeCapture_;  // on queue_ only
};

}  // namespace tamsel
