#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/jpeg.h"
#include "platform/queue.h"
#include "platform/screen_capture.h"
#include "tamsel/capture/frame_socket.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/pictav_failure.h"
#include "tamsel/capture/window_frame_stream.h"

// Computer-frames mode's one component: connects to the host's frame socket, writes "ready",
// and streams one window at 15 frames a second, its longer side at most 960 pixels, as JPEG
// records on the socket. While one frame is encoded or written, newer ones are dropped. The
// first failure of any kind writes one "error" event and ends the process with status 1; the
// tap has no other way of stopping.
//
// Thread-safety: create() and start() on the main thread. Connecting, encoding, writing and
// failure handling run on the tap's serial queue "dev.kiv.computer-frame-tap"; frames arrive on
// the stream's queue. One lock guards the in-flight and stopped flags between the two. Never
// destroyed while the process runs.

namespace tamsel {

class ComputerFrameTap : public std::enable_shared_from_this<ComputerFrameTap> {
 public:
  static std::shared_ptr<ComputerFrameTap> create(NDJSONEmitter& emitter, std::uint32_t windowID,
                                                  std::optional<std::int32_t> ownerPID,
                                                  std::string socketPath);
  ComputerFrameTap(const ComputerFrameTap&) = delete;
  ComputerFrameTap& operator=(const ComputerFrameTap&) = delete;

  // Returns at once; connects and starts the stream on the queue. Called once.
  void start();

 private:
  ComputerFrameTap(NDJSONEmitter& emitter, std::uint32_t windowID,
                   std::optional<std::int32_t> ownerPID, std::string socketPath);

  void startOnQueue();
  void receive(const platform::capture::SampleBuffer& sample);
  void encodeAndWrite(const platform::capture::SampleBuffer& sample);
  // The frame's JPEG, or "frame_encode_failed" (saying so when memory ran out).
  PictavResult<std::vector<std::uint8_t>> encodeJPEG(const platform::capture::SampleBuffer& sample);
  // From any thread; handled on the queue.
  void fail(PictavFailure failure);
  void failOnQueue(const PictavFailure& failure);

  NDJSONEmitter& emitter_;
  const std::uint32_t windowID_;
  const std::optional<std::int32_t> ownerPID_;
  const std::string socketPath_;
  platform::Queue queue_;
  common::JpegEncoder context_;  // on queue_ only; one for every frame
  std::mutex stateLock_;
  // On queue_ only.
  std::shared_ptr<WindowFrameStream> stream_;
  std::unique_ptr<FrameSocket> socket_;
  // Under stateLock_; stopped_ is written on queue_ only, so the queue may read it without.
  bool encodeInFlight_ = false;
  bool stopped_ = false;
};

}  // namespace tamsel
